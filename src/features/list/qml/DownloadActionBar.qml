pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.List

// The four bulk buttons, Start, Pause, Stop and Delete, sharing the bar's width equally.
// It knows nothing of downloads: its user hands it the actions (or null for an inert button).
RowLayout {
    id: bar
    objectName: "downloadActionBar"

    property Action startAction: null
    property Action pauseAction: null
    property Action stopAction: null
    property Action deleteAction: null
    property bool showLabels: true

    spacing: AppTheme.dark.spacingSmall

    DownloadButtons {
        objectName: "actionStart"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        label: "Start"
        iconName: "play_arrow"
        tint: AppTheme.dark.success
        showLabels: bar.showLabels
        action: bar.startAction
    }
    DownloadButtons {
        objectName: "actionPause"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        label: "Pause"
        iconName: "pause"
        tint: AppTheme.dark.warning
        showLabels: bar.showLabels
        action: bar.pauseAction
    }
    DownloadButtons {
        objectName: "actionStop"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        label: "Stop"
        iconName: "stop"
        tint: AppTheme.dark.danger
        showLabels: bar.showLabels
        action: bar.stopAction
    }
    DownloadButtons {
        objectName: "actionDelete"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        label: "Delete"
        iconName: "delete_outline"
        tint: AppTheme.dark.danger
        showLabels: bar.showLabels
        action: bar.deleteAction
    }
}
