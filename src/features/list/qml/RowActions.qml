pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// The four per-download buttons: Pause or Start, Stop, Open file location, Delete.
Row {
    id: actions
    objectName: "rowActions"

    required property DownloadManager manager
    required property DownloadItem item
    required property int status
    required property bool primaryActive
    required property bool stopActive
    required property bool openActive

    signal deleteClicked()
    signal openLocationClicked()

    readonly property bool showsPause: actions.status === DownloadStatus.Downloading

    spacing: 4

    MiniAction {
        objectName: "primaryAction"
        iconName: actions.showsPause ? "pause" : "play_arrow"
        label: actions.showsPause ? "Pause" : "Start"
        tint: actions.showsPause ? "#FF9800" : "#4CAF50"
        run: !actions.primaryActive ? null : actions.showsPause
                         ? function() { actions.manager.pause(actions.item); }
                         : function() { actions.manager.start(actions.item); }
    }
    MiniAction {
        objectName: "stopAction"
        iconName: "stop"
        label: "Stop"
        tint: "#B00020"
        run: actions.stopActive ? function() { actions.manager.stop(actions.item); } : null
    }
    MiniAction {
        objectName: "openLocationAction"
        iconName: "folder_open"
        label: "Open file location"
        tint: "#1D7DFE"
        run: actions.openActive ? function() { actions.openLocationClicked(); } : null
    }
    MiniAction {
        objectName: "deleteAction"
        iconName: "delete"
        label: "Delete"
        tint: "#B00020"
        run: function() { actions.deleteClicked(); }
    }
}
