pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared

// Asks what to do with a download whose name its folder already has: the file in the folder and
// the one on the server side by side (size and date, as far as the server told them), and
// "Rename" (keep both), "Overwrite" or "Skip". It shows the first download that waits and stays
// open while more wait; the download waits for one of the three answers, so the dialog does not
// close on Escape or a tap outside. "Rename" has the keyboard: it loses nothing.
DialogFrame {
    id: dialog
    objectName: "existingFileDialog"

    required property ExistingFileQuestions questions

    function choose(choice: int): void {
        dialog.questions.answer(choice);
        if (!dialog.questions.pending)
            dialog.close();
    }

    preferredWidth: 520
    title: "A file with that name exists"
    closePolicy: Popup.NoAutoClose

    Connections {
        target: dialog.questions
        function onChanged(): void {
            if (dialog.questions.pending && !dialog.opened)
                dialog.open();
            else if (!dialog.questions.pending && dialog.opened)
                dialog.close();
        }
    }
    Component.onCompleted: {
        if (dialog.questions.pending)
            dialog.open();
    }
    onOpened: renameButton.forceActiveFocus()

    Label {
        objectName: "existingFileQuestion"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: "\u201c" + dialog.questions.fileName + "\u201d is already in " + dialog.questions.folder + "."
        wrapMode: Text.WrapAnywhere
        font.pixelSize: AppTheme.dark.fontLabel
        color: AppTheme.dark.textSecondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    GridLayout {
        objectName: "existingFileFigures"
        Layout.fillWidth: true
        Layout.topMargin: 4
        columns: 2
        columnSpacing: AppTheme.dark.spacingLarge
        rowSpacing: 6

        Label {
            textFormat: Text.PlainText
            text: "In the folder"
            font.pixelSize: AppTheme.dark.fontLabel
            color: AppTheme.dark.textMuted
        }
        Label {
            objectName: "existingFileText"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: dialog.questions.existingText
            wrapMode: Text.Wrap
            font.pixelSize: AppTheme.dark.fontLabel
            color: AppTheme.dark.text
            Accessible.role: Accessible.StaticText
            Accessible.name: "In the folder: " + text
        }
        Label {
            textFormat: Text.PlainText
            text: "From the server"
            font.pixelSize: AppTheme.dark.fontLabel
            color: AppTheme.dark.textMuted
        }
        Label {
            objectName: "newFileText"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: dialog.questions.newText
            wrapMode: Text.Wrap
            font.pixelSize: AppTheme.dark.fontLabel
            color: AppTheme.dark.text
            Accessible.role: Accessible.StaticText
            Accessible.name: "From the server: " + text
        }
    }

    Label {
        objectName: "existingFileMore"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: dialog.questions.count > 1
        text: dialog.questions.count === 2 ? "1 more download waits for an answer."
                                           : (dialog.questions.count - 1) + " more downloads wait for an answer."
        font.pixelSize: AppTheme.dark.fontLabel
        color: AppTheme.dark.textMuted
    }

    buttons: [
        TextButton {
            objectName: "existingFileSkip"
            text: "Skip"
            onClicked: dialog.choose(ExistingFileQuestions.Skip)
        },
        FilledButton {
            objectName: "existingFileOverwrite"
            text: "Overwrite"
            tone: FilledButton.Danger
            onClicked: dialog.choose(ExistingFileQuestions.Overwrite)
        },
        FilledButton {
            id: renameButton
            objectName: "existingFileRename"
            text: "Rename"
            onClicked: dialog.choose(ExistingFileQuestions.Rename)
        }
    ]
}
