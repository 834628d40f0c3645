pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme

// The tile of a download section: icon, label and the count badge.
AbstractButton {
    id: tile

    required property string label
    required property string iconName
    required property color tint
    required property bool selected
    required property string count

    implicitHeight: 42
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: tile.label
    Accessible.description: tile.count
    Accessible.selected: tile.selected

    background: Rectangle {
        radius: AppTheme.dark.radius
        color: tile.selected ? AppTheme.dark.selectedTile : tile.hovered ? AppTheme.dark.hoverFill : "transparent"
        border.width: tile.visualFocus ? 1 : 0
        border.color: AppTheme.dark.accent
        Behavior on color {
            ColorAnimation {
                duration: 200
            }
        }
    }

    contentItem: RowLayout {
        spacing: AppTheme.dark.spacing

        Icon {
            Layout.leftMargin: 10
            name: tile.iconName
            color: tile.selected ? AppTheme.dark.text : tile.tint
            opacity: tile.selected ? 1 : 0.9
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: tile.label
            elide: Text.ElideRight
            color: tile.selected ? AppTheme.dark.text : AppTheme.dark.alpha(AppTheme.dark.text, 0.8)
            font.pixelSize: AppTheme.dark.fontLabel
            font.weight: tile.selected ? Font.DemiBold : Font.Normal
        }
        CountBadge {
            objectName: "countBadge"
            Layout.rightMargin: 8
            count: tile.count
            selected: tile.selected
        }
    }
}
