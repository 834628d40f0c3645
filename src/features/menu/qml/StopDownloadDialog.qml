pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Menu

// Asks before stopping downloads that hold received data, which the stop discards; the answer
// goes to the screen's dialogs, nothing when cancelled or dismissed. Cancel has the keyboard.
DialogFrame {
    id: dialog
    objectName: "stopDownloadDialog"

    required property ScreenDialogs dialogs
    property string question: ""
    property bool answered: false

    function openFor(question: string): void {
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
    title: "Stop download?"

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
            text: "Cancel"
            onClicked: dialog.close()
        },
        FilledButton {
            objectName: "stopDialogStop"
            text: "Stop"
            tone: FilledButton.Danger
            onClicked: dialog.confirm()
        }
    ]
}
