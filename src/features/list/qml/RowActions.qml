pragma ComponentBehavior: Bound

import QtQuick
import Kvt.List

// The four per-download buttons: Pause or Start, Stop, Open file location, Delete.
Row {
    id: buttons
    objectName: "rowActions"

    required property DownloadActions actions

    spacing: 4

    MiniAction {
        objectName: "primaryAction"
        command: buttons.actions.primary
    }
    MiniAction {
        objectName: "stopAction"
        command: buttons.actions.stop
    }
    MiniAction {
        objectName: "openLocationAction"
        command: buttons.actions.openLocation
    }
    MiniAction {
        objectName: "deleteAction"
        command: buttons.actions.remove
    }
}
