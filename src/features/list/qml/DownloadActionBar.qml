pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// The four bulk buttons, Start, Pause, Stop and Delete, sharing the bar's width equally.
// It knows nothing of downloads: its user hands it the actions (a function, or null for an
// inert button).
RowLayout {
    id: bar
    objectName: "downloadActionBar"

    property var startAction: null
    property var pauseAction: null
    property var stopAction: null
    property var deleteAction: null
    property bool showLabels: true

    spacing: 8

    DownloadButtons {
        objectName: "actionStart"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        label: "Start"
        iconName: "play_arrow"
        tint: "#4CAF50"
        showLabels: bar.showLabels
        command: bar.startAction
    }
    DownloadButtons {
        objectName: "actionPause"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        label: "Pause"
        iconName: "pause"
        tint: "#FF9800"
        showLabels: bar.showLabels
        command: bar.pauseAction
    }
    DownloadButtons {
        objectName: "actionStop"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        label: "Stop"
        iconName: "stop"
        tint: "#B00020"
        showLabels: bar.showLabels
        command: bar.stopAction
    }
    DownloadButtons {
        objectName: "actionDelete"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        label: "Delete"
        iconName: "delete_outline"
        tint: "#B00020"
        showLabels: bar.showLabels
        command: bar.deleteAction
    }
}
