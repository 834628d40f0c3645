pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// The commands of one download, each defined once as an Action (its label, icon, colour and
// whether it can act now) for the download's row or card buttons, the row menu and the details
// panel. What can act comes from the download's rules, read by the list model or DownloadFigures.
QtObject {
    id: actions

    required property DownloadCommands commands
    required property DownloadItem item
    required property bool canStart
    required property bool canPause
    required property bool canStop
    required property bool canOpenLocation
    // "Change link…" acts where it is given a place for its dialog.
    property bool canChangeLink: false
    // Waiting to try again after a failure.
    property bool canRetryNow: false
    // A finished download whose file was saved.
    property bool canCopySha256: false
    // "Limit this download…" applies (a download not finished yet), and the cap it has now.
    property bool canLimit: false
    property real speedLimit: 0
    property Item dialogHost: null

    // The first button: Pause while the download runs, Start otherwise.
    readonly property Action primary: actions.canPause ? actions.pause : actions.start

    readonly property Action start: Action {
        text: "Start"
        icon.name: "play_arrow"
        icon.color: AppTheme.dark.success
        enabled: actions.canStart
        onTriggered: actions.commands.start(actions.item)
    }
    readonly property Action pause: Action {
        text: "Pause"
        icon.name: "pause"
        icon.color: AppTheme.dark.warning
        enabled: actions.canPause
        onTriggered: actions.commands.pause(actions.item)
    }
    // The attempt a retry wait counts down to, made now.
    readonly property Action retryNow: Action {
        text: "Retry now"
        icon.name: "refresh"
        icon.color: AppTheme.dark.success
        enabled: actions.canRetryNow
        onTriggered: actions.commands.start(actions.item)
    }
    readonly property Action stop: Action {
        text: "Stop"
        icon.name: "stop"
        icon.color: AppTheme.dark.danger
        enabled: actions.canStop
        onTriggered: actions.commands.stop(actions.item)
    }
    // The finished file, with its program.
    readonly property Action open: Action {
        text: "Open"
        icon.name: "launch"
        icon.color: AppTheme.dark.accent
        // A saved file is a finished one; the command checks the state again.
        enabled: actions.canOpenLocation
        onTriggered: actions.commands.open(actions.item)
    }
    readonly property Action openLocation: Action {
        text: "Open file location"
        icon.name: "folder_open"
        icon.color: AppTheme.dark.accent
        enabled: actions.canOpenLocation
        onTriggered: actions.commands.openLocation(actions.item)
    }
    readonly property Action remove: Action {
        text: "Delete"
        icon.name: "delete"
        icon.color: AppTheme.dark.danger
        onTriggered: actions.commands.remove(actions.item)
    }
    readonly property Action changeLink: Action {
        text: "Change link…"
        icon.name: "edit"
        icon.color: AppTheme.dark.accent
        enabled: actions.canChangeLink && actions.dialogHost !== null
        onTriggered: {
            const dialog = actions.changeLinkDialog.createObject(actions.dialogHost) as ChangeLinkDialog;
            dialog.closed.connect(dialog.destroy);
            dialog.open();
        }
    }
    // "Limit this download…" acts where it is given a place for its dialog; a finished
    // download has nothing left to limit.
    readonly property Action limit: Action {
        text: "Limit this download…"
        icon.name: "speed"
        icon.color: AppTheme.dark.accent
        enabled: actions.canLimit && actions.dialogHost !== null
        onTriggered: {
            const dialog = actions.speedLimitDialog.createObject(actions.dialogHost) as SpeedLimitDialog;
            dialog.closed.connect(dialog.destroy);
            dialog.open();
        }
    }
    readonly property Component speedLimitDialog: Component {
        SpeedLimitDialog {
            commands: actions.commands
            item: actions.item
            chosen: actions.speedLimit
        }
    }
    readonly property Component changeLinkDialog: Component {
        ChangeLinkDialog {
            manager: actions.commands.manager
            item: actions.item
        }
    }
    // The finished file's SHA-256, to compare with one published elsewhere.
    readonly property Action copySha256: Action {
        text: "Copy SHA-256"
        icon.name: "fingerprint"
        icon.color: AppTheme.dark.textSecondary
        enabled: actions.canCopySha256
        onTriggered: actions.commands.copySha256(actions.item)
    }
    readonly property Action copyLink: Action {
        text: "Copy link"
        icon.name: "link"
        icon.color: AppTheme.dark.textSecondary
        onTriggered: actions.commands.copyLink(actions.item)
    }
}
