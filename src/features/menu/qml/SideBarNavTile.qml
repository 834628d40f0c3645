pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.List
import Kvt.Settings
import Kvt.Menu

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
        radius: 10
        color: tile.selected ? "#232B3D" : tile.hovered ? Qt.rgba(0.11, 0.49, 1, 0.10) : "transparent"
        border.width: tile.visualFocus ? 1 : 0
        border.color: "#1D7DFE"
        Behavior on color {
            ColorAnimation {
                duration: 200
            }
        }
    }

    contentItem: RowLayout {
        spacing: 12

        Rectangle {
            Layout.leftMargin: 8
            implicitWidth: 28
            implicitHeight: 28
            radius: 14
            color: Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, tile.selected ? 0.24 : 0.12)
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
            Layout.fillWidth: true
            text: tile.label
            elide: Text.ElideRight
            color: tile.selected ? "white" : Qt.rgba(1, 1, 1, 0.68)
            font.pixelSize: 14
            font.weight: tile.selected ? Font.DemiBold : Font.Normal
        }
        Icon {
            objectName: "chevron"
            Layout.rightMargin: 8
            visible: tile.selected
            name: "chevron_right"
            size: 18
            color: Qt.rgba(1, 1, 1, 0.7)
        }
    }
}
