pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.Settings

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
    radius: 14
    color: "#171E2E"
    border.color: "#202637"
    border.width: 1

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: card.padding
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            spacing: 14

            Rectangle {
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                Layout.alignment: Qt.AlignTop
                radius: 10
                color: Qt.rgba(0.114, 0.490, 0.996, 0.18)

                Icon {
                    anchors.centerIn: parent
                    name: card.iconName
                    color: "#1D7DFE"
                    size: 22
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Label {
                    objectName: "cardTitle"
                    Layout.fillWidth: true
                    text: card.title
                    color: "white"
                    font.pixelSize: 16
                    font.bold: true
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "cardDescription"
                    Layout.fillWidth: true
                    text: card.description
                    color: Qt.rgba(1, 1, 1, 0.6)
                    font.pixelSize: 13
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
