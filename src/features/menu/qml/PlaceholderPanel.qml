pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme

// The body of a file category while none of the downloads belongs to it: an invitation to add one.
Rectangle {
    id: panel
    objectName: "placeholderPanel"

    required property string label
    required property string iconName
    required property color tint
    property bool compact: false

    readonly property string title: "No " + panel.label.toLowerCase() + " yet"
    readonly property string message: "Files you save in this category will appear here."

    signal addRequested()

    radius: AppTheme.dark.radiusHuge
    color: AppTheme.dark.surface
    border.width: 1
    border.color: AppTheme.dark.divider

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.margins: AppTheme.dark.spacingLarge
        clip: true
        contentHeight: Math.max(height, column.implicitHeight)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: scroller.width
            anchors.verticalCenter: parent.verticalCenter
            spacing: 14

            Rectangle {
                objectName: "placeholderCircle"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: panel.compact ? 64 : 76
                implicitHeight: implicitWidth
                radius: width / 2
                border.width: 1.5
                border.color: panel.tint
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop {
                        position: 0
                        color: AppTheme.dark.alpha(panel.tint, 0.30)
                    }
                    GradientStop {
                        position: 1
                        color: AppTheme.dark.alpha(panel.tint, 0.06)
                    }
                }

                Icon {
                    anchors.centerIn: parent
                    name: panel.iconName
                    size: panel.compact ? 30 : 36
                    color: panel.tint
                }
            }
            Label {
                objectName: "placeholderTitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: panel.title
                wrapMode: Text.Wrap
                font.pixelSize: AppTheme.dark.fontTitle
                font.weight: Font.Bold
                color: AppTheme.dark.text
            }
            Label {
                objectName: "placeholderMessage"
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 340
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: panel.message
                wrapMode: Text.Wrap
                font.pixelSize: AppTheme.dark.fontBody
                color: AppTheme.dark.textMuted
            }
            FilledButton {
                objectName: "placeholderAddButton"
                Layout.alignment: Qt.AlignHCenter
                text: "Add Download"
                iconName: "add_link"
                onClicked: panel.addRequested()
            }
        }
    }
}
