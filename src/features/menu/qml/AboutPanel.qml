pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.List
import Kvt.Settings
import Kvt.Menu

// The About section: logo, name, version, a short description and the maker badge on one card.
Flickable {
    id: panel
    objectName: "aboutPanel"

    readonly property bool compact: panel.width < 560
    readonly property string description: "A fast, clean download manager built with Qt Quick. Queue links, pause and resume, and keep transfers running in the background."
    property url logoSource: "qrc:/assets/icons/speed.png"

    clip: true
    contentWidth: width
    contentHeight: card.height
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    Rectangle {
        id: card
        objectName: "aboutCard"
        x: (panel.width - width) / 2
        width: Math.min(panel.width, 720)
        height: column.implicitHeight + 2 * column.margin
        radius: 20
        color: Qt.rgba(0.09, 0.12, 0.18, 0.72)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.10)

        ColumnLayout {
            id: column
            readonly property real margin: panel.compact ? 20 : 36
            x: margin
            y: margin
            width: card.width - 2 * margin
            spacing: 12

            Logo {
                Layout.alignment: Qt.AlignHCenter
                size: panel.compact ? 132 : 168
                source: panel.logoSource
            }
            Label {
                objectName: "aboutTitle"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                text: "KVT"
                font.pixelSize: panel.compact ? 30 : 36
                font.weight: Font.ExtraBold
                color: "white"
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "Download Accelerator"
                font.pixelSize: 15
                color: Qt.rgba(1, 1, 1, 0.5)
            }
            VersionChip {
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "aboutDescription"
                Layout.fillWidth: true
                Layout.topMargin: 4
                horizontalAlignment: Text.AlignHCenter
                text: panel.description
                wrapMode: Text.Wrap
                font.pixelSize: 14
                lineHeight: 1.2
                color: Qt.rgba(1, 1, 1, 0.6)
            }
            PoweredByBadge {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                compact: false
                logoSource: panel.logoSource
            }
        }
    }
}
