pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.List
import Kvt.Settings
import Kvt.Menu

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
        radius: 10
        color: tile.selected ? "#16325C" : tile.hovered ? Qt.rgba(0.11, 0.49, 1, 0.10) : "transparent"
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

        Icon {
            Layout.leftMargin: 10
            name: tile.iconName
            size: 20
            color: tile.selected ? "white" : tile.tint
            opacity: tile.selected ? 1 : 0.9
        }
        Label {
            Layout.fillWidth: true
            text: tile.label
            elide: Text.ElideRight
            color: tile.selected ? "white" : Qt.rgba(1, 1, 1, 0.8)
            font.pixelSize: 14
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
