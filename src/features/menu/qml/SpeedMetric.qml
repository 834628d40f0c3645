pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme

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
    radius: AppTheme.dark.radius + 2
    color: AppTheme.dark.tile
    border.width: 1
    border.color: AppTheme.dark.divider
    Accessible.role: Accessible.StaticText
    Accessible.name: tile.label + ": " + tile.value + " " + tile.unit

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: tile.compact ? 8 : 12
        spacing: tile.compact ? 8 : 12

        IconTile {
            iconName: tile.iconName
            tint: tile.tint
            edge: tile.compact ? 30 : 40
            iconSize: tile.compact ? 18 : 24
            radius: AppTheme.dark.radiusSmall
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0

            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: tile.label
                elide: Text.ElideRight
                font.pixelSize: tile.compact ? AppTheme.dark.fontCaption : AppTheme.dark.fontSmall
                color: AppTheme.dark.textMuted
            }
            Row {
                Layout.fillWidth: true
                spacing: 4
                clip: true

                Label {
                    id: valueText
                    objectName: "speedValue"
                    textFormat: Text.PlainText
                    text: tile.value
                    font.pixelSize: tile.compact ? 16 : AppTheme.dark.fontTitle
                    font.weight: Font.Bold
                    color: AppTheme.dark.text
                }
                Label {
                    objectName: "speedUnit"
                    textFormat: Text.PlainText
                    anchors.baseline: valueText.baseline
                    text: tile.unit
                    font.pixelSize: tile.compact ? AppTheme.dark.fontCaption : AppTheme.dark.fontSmall
                    color: AppTheme.dark.textMuted
                }
            }
        }
    }
}
