pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.List
import Kvt.Settings
import Kvt.Menu

// One speed tile: a tinted icon box beside the caption and the figure with its unit.
Rectangle {
    id: tile

    required property string label
    required property string value
    required property string unit
    required property string iconName
    required property color tint
    property bool compact: false

    implicitHeight: row.implicitHeight + (tile.compact ? 16 : 24)
    implicitWidth: row.implicitWidth + (tile.compact ? 20 : 28)
    radius: 12
    color: "#141A28"
    border.width: 1
    border.color: AppTheme.dark.divider
    Accessible.role: Accessible.StaticText
    Accessible.name: tile.label + ": " + tile.value + " " + tile.unit

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: tile.compact ? 8 : 12
        spacing: tile.compact ? 8 : 12

        Rectangle {
            implicitWidth: tile.compact ? 30 : 40
            implicitHeight: implicitWidth
            radius: 8
            color: Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, 0.16)

            Icon {
                anchors.centerIn: parent
                name: tile.iconName
                size: tile.compact ? 18 : 24
                color: tile.tint
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0

            Label {
                Layout.fillWidth: true
                text: tile.label
                elide: Text.ElideRight
                font.pixelSize: tile.compact ? 11 : 12
                color: Qt.rgba(1, 1, 1, 0.55)
            }
            Row {
                Layout.fillWidth: true
                spacing: 4
                clip: true

                Label {
                    id: valueText
                    objectName: "speedValue"
                    text: tile.value
                    font.pixelSize: tile.compact ? 16 : 20
                    font.weight: Font.Bold
                    color: "white"
                }
                Label {
                    id: unitText
                    objectName: "speedUnit"
                    anchors.baseline: valueText.baseline
                    text: tile.unit
                    font.pixelSize: tile.compact ? 11 : 12
                    color: Qt.rgba(1, 1, 1, 0.55)
                }
            }
        }
    }
}
