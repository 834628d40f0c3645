pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme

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
        color: AppTheme.dark.alpha(AppTheme.dark.surface, 0.72)
        border.width: 1
        border.color: AppTheme.dark.subtleBorder

        ColumnLayout {
            id: column
            readonly property real margin: panel.compact ? 20 : 36
            x: margin
            y: margin
            width: card.width - 2 * margin
            spacing: AppTheme.dark.spacing

            Logo {
                Layout.alignment: Qt.AlignHCenter
                size: panel.compact ? 132 : 168
                source: panel.logoSource
            }
            Label {
                objectName: "aboutTitle"
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                text: "KVT"
                font.pixelSize: panel.compact ? AppTheme.dark.fontDisplaySmall : AppTheme.dark.fontDisplay
                font.weight: Font.ExtraBold
                color: AppTheme.dark.text
            }
            Label {
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignHCenter
                text: "Download Accelerator"
                font.pixelSize: AppTheme.dark.fontLead
                color: AppTheme.dark.textDim
            }
            VersionChip {
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "aboutDescription"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                Layout.topMargin: 4
                horizontalAlignment: Text.AlignHCenter
                text: panel.description
                wrapMode: Text.Wrap
                font.pixelSize: AppTheme.dark.fontLabel
                lineHeight: 1.2
                color: AppTheme.dark.textSecondary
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
