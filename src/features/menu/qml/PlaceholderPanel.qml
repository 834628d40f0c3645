pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.List
import Kvt.Settings
import Kvt.Menu

// The body of a file category: nothing is listed there yet, only an invitation to add a download.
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

    radius: 16
    color: AppTheme.dark.surface
    border.width: 1
    border.color: AppTheme.dark.divider

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.margins: 16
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
                        color: Qt.rgba(panel.tint.r, panel.tint.g, panel.tint.b, 0.30)
                    }
                    GradientStop {
                        position: 1
                        color: Qt.rgba(panel.tint.r, panel.tint.g, panel.tint.b, 0.06)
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
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: panel.title
                wrapMode: Text.Wrap
                font.pixelSize: 20
                font.weight: Font.Bold
                color: "white"
            }
            Label {
                objectName: "placeholderMessage"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 340
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: panel.message
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Qt.rgba(1, 1, 1, 0.55)
            }
            Button {
                id: placeholderAddButtonControl
        objectName: "placeholderAddButton"
                Layout.alignment: Qt.AlignHCenter
                text: "Add Download"
                leftPadding: 18
                rightPadding: 18
                Accessible.name: text
                onClicked: panel.addRequested()

                background: Rectangle {
                    implicitHeight: 40
                    radius: AppTheme.dark.filledButtonRadius
                    color: placeholderAddButtonControl.down ? "#1565C0" : AppTheme.dark.filledButtonBackground
                    border.width: placeholderAddButtonControl.visualFocus ? 2 : 0
                    border.color: "white"
                }
                contentItem: Row {
                    spacing: 6
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "add_link"
                        size: 20
                        color: "white"
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Add Download"
                        color: "white"
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }
}
