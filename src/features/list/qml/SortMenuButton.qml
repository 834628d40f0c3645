pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kvt.Theme
import Kvt.List

// "Sort: Added ↓": the list's order as a menu of every column, for the orders no column header
// stands over (the order downloads were added in) and for the card layout, which has no headers.
// Choosing the order in use again turns its direction.
AbstractButton {
    id: button
    objectName: "sortMenuButton"

    required property string sortColumn
    required property bool sortDescending

    signal sortRequested(string column)
    readonly property alias menu: menu

    readonly property var columns: [
        { column: "added", text: "Added" },
        { column: "name", text: "Name" },
        { column: "size", text: "Size" },
        { column: "progress", text: "Progress" },
        { column: "speed", text: "Speed" },
        { column: "timeleft", text: "Time left" },
        { column: "status", text: "Status" }
    ]
    readonly property string currentText: {
        for (const entry of button.columns)
            if (entry.column === button.sortColumn)
                return entry.text;
        return "";
    }

    text: "Sort: " + button.currentText
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    implicitHeight: 30
    leftPadding: 8
    rightPadding: 8
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: "Sort by " + button.currentText + (button.sortDescending ? ", descending" : ", ascending")

    onClicked: menu.popup(button, 0, button.height)

    background: Rectangle {
        radius: AppTheme.dark.radiusSmall
        color: button.hovered || button.down || menu.visible ? AppTheme.dark.hover : "transparent"
        border.width: button.visualFocus ? 2 : 0
        border.color: AppTheme.dark.text
    }
    contentItem: Row {
        spacing: 4

        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "sort"
            size: 16
            color: AppTheme.dark.textDim
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: button.text
            color: AppTheme.dark.textSecondary
            font.pixelSize: AppTheme.dark.fontCaption
            font.bold: true
        }
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: button.sortDescending ? "arrow_downward" : "arrow_upward"
            size: 14
            color: AppTheme.dark.accentText
        }
    }

    Menu {
        id: menu
        objectName: "sortMenu"
        // Popups live in the window's overlay, outside the frame's theme, so they take it here.
        Material.theme: Material.Dark
        Material.accent: AppTheme.dark.accent
        Material.foreground: AppTheme.dark.text
        Material.background: AppTheme.dark.surface
        topPadding: 6
        bottomPadding: 6
        background: Rectangle {
            implicitWidth: 180
            radius: AppTheme.dark.radius
            color: AppTheme.dark.surface
            border.width: 1
            border.color: AppTheme.dark.raisedBorder
        }

        Repeater {
            model: button.columns

            MenuItem {
                required property var modelData
                implicitHeight: 34
                objectName: "sortBy_" + modelData.column
                text: modelData.text
                checkable: true
                checked: modelData.column === button.sortColumn
                onTriggered: button.sortRequested(modelData.column)
            }
        }
    }
}
