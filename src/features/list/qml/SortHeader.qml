pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme

// A column caption that sorts the list by its column: a click sorts, a second click turns the
// order; an arrow shows the order while the list is sorted by this column.
AbstractButton {
    id: button

    // The list's name for the column ("name", "added" ...).
    required property string column
    required property string sortColumn
    required property bool sortDescending
    readonly property bool sorted: button.column === button.sortColumn

    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.ColumnHeader
    Accessible.name: button.text
    Accessible.description: !button.sorted ? "" : button.sortDescending ? "Sorted descending" : "Sorted ascending"

    background: Rectangle {
        radius: AppTheme.dark.radiusSmall
        color: button.hovered || button.down ? AppTheme.dark.hover : "transparent"
        border.width: button.visualFocus ? 2 : 0
        border.color: AppTheme.dark.text
    }
    contentItem: Row {
        spacing: 2

        Text {
            textFormat: Text.PlainText
            width: Math.min(implicitWidth, button.availableWidth - (button.sorted ? 16 : 0))
            height: button.availableHeight
            text: button.text
            color: button.sorted ? AppTheme.dark.text : AppTheme.dark.textDim
            font.pixelSize: AppTheme.dark.fontCaption
            font.bold: true
            elide: Text.ElideRight
            maximumLineCount: 1
            verticalAlignment: Text.AlignVCenter
        }
        Icon {
            objectName: "sortArrow"
            visible: button.sorted
            anchors.verticalCenter: parent.verticalCenter
            name: button.sortDescending ? "arrow_downward" : "arrow_upward"
            size: 14
            color: AppTheme.dark.accentText
        }
    }
}
