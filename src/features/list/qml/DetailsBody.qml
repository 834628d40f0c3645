pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// The focused download's header, bar and five figures, following it live.
Column {
    id: body
    objectName: "detailsBody"

    required property DownloadItem item
    required property DownloadCommands commands

    readonly property alias figures: figures
    readonly property bool failed: body.item !== null && body.item.error.length > 0
    // A reason or a wait is read whole here, over as many lines as it needs.
    readonly property bool wraps: body.failed || waitNote.text.length > 0

    // A hash as selectable text, to copy from.
    component HashText: TextEdit {
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        selectByKeyboard: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.WrapAnywhere
        color: AppTheme.dark.text
        selectionColor: AppTheme.dark.accent
        font.family: "monospace"
        font.pixelSize: AppTheme.dark.fontSmall
        Accessible.role: Accessible.StaticText
    }

    DownloadFigures {
        id: figures
        item: body.item
    }
    DownloadNote {
        id: waitNote
        item: body.item
    }
    DownloadActions {
        id: actions
        commands: body.commands
        item: body.item
        canStart: figures.canStart
        canPause: figures.canPause
        canStop: figures.canStop
        canOpenLocation: figures.canOpenLocation
        canChangeLink: figures.canChangeLink
        canRetryNow: figures.canRetryNow
        canLimit: figures.canLimit
        speedLimit: figures.speedLimit
        dialogHost: body
    }

    spacing: AppTheme.dark.spacing

    RowLayout {
        width: body.width
        spacing: AppTheme.dark.spacing

        FileBadge {
            status: figures.status
        }
        Column {
            Layout.fillWidth: true
            spacing: 3

            Text {
                objectName: "detailsFileName"
                textFormat: Text.PlainText
                width: parent.width
                text: body.item ? body.item.fileName : ""
                color: AppTheme.dark.text
                font.pixelSize: AppTheme.dark.fontLabel
                font.bold: true
                // A long name is read whole here, over several lines.
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                elide: Text.ElideRight
                maximumLineCount: 4
            }
            Text {
                objectName: "detailsSecondLine"
                textFormat: Text.PlainText
                width: parent.width
                text: !body.item ? "" : waitNote.text.length > 0 ? waitNote.text
                      : body.failed ? figures.error : body.item.url
                color: waitNote.text.length > 0 ? AppTheme.dark.warning
                       : body.failed ? AppTheme.dark.dangerText : AppTheme.dark.textDim
                font.pixelSize: AppTheme.dark.fontSmall
                // The reason is shown whole, over as many lines as it needs.
                wrapMode: body.wraps ? Text.WrapAtWordBoundaryOrAnywhere : Text.NoWrap
                elide: body.wraps ? Text.ElideNone : Text.ElideMiddle
                maximumLineCount: body.wraps ? 4 : 1
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        StatusPill {
            status: figures.shownState
        }
        OutlinedButton {
            objectName: "retryNowButton"
            visible: actions.retryNow.enabled
            text: actions.retryNow.text
            iconName: "refresh"
            onClicked: actions.retryNow.trigger()
        }
        OutlinedButton {
            objectName: "speedLimitButton"
            visible: actions.limit.enabled
            text: actions.limit.text
            iconName: "speed"
            onClicked: actions.limit.trigger()
        }
        OutlinedButton {
            objectName: "changeLinkButton"
            visible: actions.changeLink.enabled
            text: actions.changeLink.text
            iconName: "edit"
            onClicked: actions.changeLink.trigger()
        }
        OutlinedButton {
            objectName: "openFolderButton"
            visible: actions.openLocation.enabled
            text: "Open folder"
            iconName: "folder_open"
            onClicked: actions.openLocation.trigger()
        }
    }
    ProgressCell {
        width: body.width
        status: figures.status
        progress: body.item ? body.item.progress : -1
        progressText: figures.progressText
    }
    Flow {
        width: body.width
        spacing: 18

        DetailStat {
            objectName: "statDownloaded"
            label: "Downloaded"
            value: figures.downloaded
        }
        DetailStat {
            objectName: "statRemaining"
            label: "Remaining"
            value: figures.remaining
        }
        DetailStat {
            objectName: "statTotalSize"
            label: "Total size"
            value: figures.totalSize
        }
        DetailStat {
            objectName: "statTimeSpent"
            label: "Time spent"
            value: figures.timeSpent
        }
        DetailStat {
            objectName: "statSpeed"
            label: "Speed"
            value: figures.speed
        }
        DetailStat {
            objectName: "statSpeedLimit"
            // While the download has a cap of its own.
            visible: figures.speedLimitText.length > 0
            label: "Speed limit"
            value: figures.speedLimitText
        }
        DetailStat {
            objectName: "statAdded"
            visible: figures.added.length > 0
            label: "Added"
            value: figures.added
        }
        DetailStat {
            objectName: "statResumable"
            // Once the server said.
            visible: figures.resumable.length > 0
            label: "Resumable"
            value: figures.resumable
        }
        Label {
            objectName: "detailsConnections"
            // While the download runs.
            visible: figures.canPause && body.item !== null && body.item.activeConnections > 0
            textFormat: Text.PlainText
            text: body.item ? "Connections: " + body.item.activeConnections : ""
            color: AppTheme.dark.textSecondary
            font.pixelSize: AppTheme.dark.fontSmall
        }
    }
    // The checksum given with the download, whether the file has it, and what the file's hash
    // came to when it does not: text that can be selected and copied.
    GridLayout {
        objectName: "detailsChecksum"
        visible: body.item !== null && body.item.checksumAlgorithm.length > 0
        width: body.width
        columns: 3
        columnSpacing: 12
        rowSpacing: 4

        Text {
            textFormat: Text.PlainText
            text: body.item ? body.item.checksumAlgorithm : ""
            color: AppTheme.dark.textDim
            font.pixelSize: AppTheme.dark.fontSmall
            font.bold: true
        }
        HashText {
            objectName: "checksumExpected"
            text: body.item ? body.item.expectedChecksum : ""
            Accessible.name: "Expected checksum " + text
        }
        Text {
            objectName: "checksumVerdict"
            textFormat: Text.PlainText
            text: figures.checksumVerdict
            color: figures.checksumVerified ? AppTheme.dark.success
                   : computedText.visible ? AppTheme.dark.dangerText : AppTheme.dark.textDim
            font.pixelSize: AppTheme.dark.fontSmall
            font.bold: true
        }
        Text {
            visible: computedText.visible
            textFormat: Text.PlainText
            text: "File"
            color: AppTheme.dark.textDim
            font.pixelSize: AppTheme.dark.fontSmall
            font.bold: true
        }
        // Shown when it differs from the value given.
        HashText {
            id: computedText
            objectName: "checksumComputed"
            visible: text.length > 0 && !figures.checksumVerified
            text: body.item ? body.item.computedChecksum : ""
            color: AppTheme.dark.dangerText
            Accessible.name: "File checksum " + text
        }
        Item {
            visible: computedText.visible
        }
    }
}
