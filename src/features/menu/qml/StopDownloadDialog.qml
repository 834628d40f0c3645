pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Menu

// Asks before stopping downloads that hold received data, which the stop discards, and before
// pausing downloads whose server cannot resume, which the pause starts over; the answer goes to
// the screen's dialogs, nothing when cancelled or dismissed. Cancel has the keyboard. The same
// question offers "Download again" or "Show it" for links already in the list and for a file
// already in the download folder.
DialogFrame {
    id: dialog
    objectName: "stopDownloadDialog"

    required property ScreenDialogs dialogs
    property string question: ""
    property bool answered: false
    // What it asks about: "stop", "pause" (a pause that starts over), "listed" (links already
    // in the list: download again, or show the one listed) or "downloaded" (a download whose
    // file the folder already holds: download again, or show it).
    property string mode: "stop"
    readonly property bool pausing: dialog.mode === "pause"
    readonly property bool listed: dialog.mode === "listed" || dialog.mode === "downloaded"

    function openFor(question: string): void {
        dialog.openAs("stop", question);
    }
    function openForPause(question: string): void {
        dialog.openAs("pause", question);
    }
    function openForListed(question: string): void {
        dialog.openAs("listed", question);
    }
    function openForDownloaded(question: string): void {
        dialog.openAs("downloaded", question);
    }
    function openAs(mode: string, question: string): void {
        dialog.mode = mode;
        dialog.question = question;
        dialog.answered = false;
        dialog.open();
    }

    function confirm(): void {
        dialog.answered = true;
        dialog.dialogs.confirmStop();
        dialog.close();
    }

    preferredWidth: 480
    title: dialog.mode === "downloaded" ? "Already downloaded" : dialog.listed ? "Already in your list" : dialog.pausing ? "Pause download?" : "Stop download?"

    onOpened: cancelButton.forceActiveFocus()
    onAboutToHide: {
        if (!dialog.answered)
            dialog.dialogs.cancelStop();
        dialog.answered = true;
    }

    Label {
        objectName: "stopDialogQuestion"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: dialog.question
        wrapMode: Text.Wrap
        font.pixelSize: AppTheme.dark.fontLabel
        color: AppTheme.dark.textSecondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    buttons: [
        TextButton {
            id: cancelButton
            objectName: "stopDialogCancel"
            text: dialog.listed ? "Show it" : "Cancel"
            onClicked: {
                if (dialog.listed) {
                    dialog.answered = true;
                    dialog.dialogs.declineStop();
                }
                dialog.close();
            }
        },
        FilledButton {
            objectName: "stopDialogStop"
            text: dialog.listed ? "Download again" : dialog.pausing ? "Pause anyway" : "Stop"
            tone: dialog.listed ? FilledButton.Accent : FilledButton.Danger
            onClicked: dialog.confirm()
        }
    ]
}
