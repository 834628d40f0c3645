pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme

// One section of the settings screen: an icon on an accent tile, a bold title, a dimmed
// description, then the section's own controls stacked below.
Rectangle {
    id: card

    required property string title
    required property string description
    required property string iconName
    // The section's controls; each is laid out in a column at the card's full width.
    default property alias content: body.data

    readonly property real padding: 20

    implicitHeight: column.implicitHeight + 2 * card.padding
    radius: AppTheme.dark.radiusLarge
    color: AppTheme.dark.surface
    border.color: AppTheme.dark.divider
    border.width: 1

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: card.padding
        spacing: AppTheme.dark.spacingLarge

        RowLayout {
            Layout.fillWidth: true
            spacing: 14

            IconTile {
                Layout.alignment: Qt.AlignTop
                iconName: card.iconName
                tint: AppTheme.dark.accent
                iconSize: 22
                fillOpacity: 0.18
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Label {
                    objectName: "cardTitle"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: card.title
                    color: AppTheme.dark.text
                    font.pixelSize: AppTheme.dark.fontSubtitle
                    font.bold: true
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "cardDescription"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: card.description
                    color: AppTheme.dark.textSecondary
                    font.pixelSize: AppTheme.dark.fontBody
                    wrapMode: Text.WordWrap
                }
            }
        }

        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 14
        }
    }
}
