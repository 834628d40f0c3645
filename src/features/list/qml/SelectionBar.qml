pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// Shown while downloads are ticked: the count with "Clear", and the bulk buttons acting on the
// ticked downloads. Wide, both share one line; narrow, the buttons go under the count.
Rectangle {
    id: bar
    objectName: "selectionBar"

    required property int count
    required property var startAction
    required property var pauseAction
    required property var stopAction
    required property var deleteAction

    signal clearRequested()

    readonly property bool oneLine: bar.width >= 560
    readonly property alias actionBar: actionBar

    implicitHeight: layout.implicitHeight + 20
    radius: 12
    color: Qt.rgba(0x1D / 255, 0x7D / 255, 0xFE / 255, 0.10)
    border.color: Qt.rgba(0x1D / 255, 0x7D / 255, 0xFE / 255, 0.35)

    GridLayout {
        id: layout
        x: 12
        y: 10
        width: bar.width - 24
        columns: bar.oneLine ? 2 : 1
        columnSpacing: 16
        rowSpacing: 8

        RowLayout {
            id: countGroup
            objectName: "countGroup"
            spacing: 8
            Layout.fillWidth: !bar.oneLine

            Icon {
                name: "check_circle"
                size: 20
                color: "#1D7DFE"
            }
            Label {
                objectName: "selectedCountText"
                text: bar.count + " selected"
                color: "white"
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Button {
                objectName: "clearSelectionButton"
                text: "Clear"
                flat: true
                font.pixelSize: 12
                font.capitalization: Font.MixedCase
                topInset: 0
                bottomInset: 0
                implicitHeight: 30
                Accessible.name: "Clear"
                onClicked: bar.clearRequested()
            }
            Item { Layout.fillWidth: !bar.oneLine }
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
