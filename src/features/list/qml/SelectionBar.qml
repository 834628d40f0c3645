pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.List

// Shown while downloads are ticked: the count with "Clear", and the bulk buttons acting on the
// ticked downloads. Wide, both share one line; narrow, the buttons go under the count.
Rectangle {
    id: bar
    objectName: "selectionBar"

    required property int count
    required property Action startAction
    required property Action pauseAction
    required property Action stopAction
    required property Action deleteAction

    signal clearRequested()

    readonly property bool oneLine: bar.width >= 560
    readonly property alias actionBar: actionBar

    implicitHeight: layout.implicitHeight + 20
    radius: AppTheme.dark.radius + 2
    color: AppTheme.dark.alpha(AppTheme.dark.accent, 0.10)
    border.color: AppTheme.dark.alpha(AppTheme.dark.accent, 0.35)

    GridLayout {
        id: layout
        x: 12
        y: 10
        width: bar.width - 24
        columns: bar.oneLine ? 2 : 1
        columnSpacing: AppTheme.dark.spacingLarge
        rowSpacing: AppTheme.dark.spacingSmall

        RowLayout {
            objectName: "countGroup"
            spacing: AppTheme.dark.spacingSmall
            Layout.fillWidth: !bar.oneLine

            Icon {
                name: "check_circle"
                color: AppTheme.dark.accent
            }
            Label {
                objectName: "selectedCountText"
                textFormat: Text.PlainText
                text: bar.count + " selected"
                color: AppTheme.dark.text
                font.pixelSize: AppTheme.dark.fontBody
                font.weight: Font.DemiBold
            }
            TextButton {
                objectName: "clearSelectionButton"
                text: "Clear"
                // A click leaves the keys with the list, which Space ticks rows in.
                focusPolicy: Qt.TabFocus
                font.pixelSize: AppTheme.dark.fontSmall
                topInset: 0
                bottomInset: 0
                implicitHeight: 30
                onClicked: bar.clearRequested()
            }
            Item {
                Layout.fillWidth: !bar.oneLine
            }
        }
        DownloadActionBar {
            id: actionBar
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            Layout.maximumWidth: bar.oneLine ? 440 : 100000
            startAction: bar.startAction
            pauseAction: bar.pauseAction
            stopAction: bar.stopAction
            deleteAction: bar.deleteAction
            showLabels: actionBar.width >= 420
        }
    }
}
