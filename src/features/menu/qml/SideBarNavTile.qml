pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme

// The tile of a category or application section: a tinted icon circle and the label, with a
// chevron while selected.
AbstractButton {
    id: tile

    required property string label
    required property string iconName
    required property color tint
    required property bool selected

    implicitHeight: 42
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: tile.label
    Accessible.selected: tile.selected

    background: Rectangle {
        radius: AppTheme.dark.radius
        color: tile.selected ? AppTheme.dark.selectedNavTile : tile.hovered ? AppTheme.dark.hoverFill : "transparent"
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

        Rectangle {
            Layout.leftMargin: 8
            implicitWidth: 28
            implicitHeight: 28
            radius: 14
            color: AppTheme.dark.alpha(tile.tint, tile.selected ? 0.24 : 0.12)
            Behavior on color {
                ColorAnimation {
                    duration: 200
                }
            }

            Icon {
                anchors.centerIn: parent
                name: tile.iconName
                size: 17
                color: tile.tint
                opacity: tile.selected ? 1 : 0.72
            }
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: tile.label
            elide: Text.ElideRight
            color: tile.selected ? AppTheme.dark.text : AppTheme.dark.alpha(AppTheme.dark.text, 0.68)
            font.pixelSize: AppTheme.dark.fontLabel
            font.weight: tile.selected ? Font.DemiBold : Font.Normal
        }
        Icon {
            objectName: "chevron"
            Layout.rightMargin: 8
            visible: tile.selected
            name: "chevron_right"
            size: 18
            color: AppTheme.dark.alpha(AppTheme.dark.text, 0.7)
        }
    }
}
