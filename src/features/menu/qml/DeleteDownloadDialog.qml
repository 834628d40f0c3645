pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Menu

// Asks whether downloads leave the list only or take their files with them; the answer goes to
// the screen's dialogs, nothing when cancelled or dismissed.
DialogFrame {
    id: dialog
    objectName: "deleteDownloadDialog"

    required property ScreenDialogs dialogs
    property int count: 1
    property bool answered: false
    readonly property string plural: dialog.count === 1 ? "" : "s"
    readonly property string question: "Remove the selected download" + dialog.plural + " from KVT, or also delete the file" + dialog.plural + " from the download location?"

    function openFor(count: int): void {
        dialog.count = count;
        dialog.answered = false;
        dialog.open();
    }

    function choose(choice: int): void {
        dialog.answered = true;
        dialog.dialogs.chooseDelete(choice);
        dialog.close();
    }

    preferredWidth: 520
    title: "Delete download" + dialog.plural + "?"

    onOpened: cancelButton.forceActiveFocus()
    onAboutToHide: {
        if (!dialog.answered)
            dialog.dialogs.cancelDelete();
        dialog.answered = true;
    }

    Label {
        objectName: "deleteDialogQuestion"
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
            objectName: "deleteDialogCancel"
            text: "Cancel"
            onClicked: dialog.close()
        },
        TextButton {
            objectName: "deleteDialogAppOnly"
            text: "From app only"
            onClicked: dialog.choose(DeleteChoice.AppOnly)
        },
        FilledButton {
            objectName: "deleteDialogAlsoFile"
            text: "Also from location"
            tone: FilledButton.Danger
            onClicked: dialog.choose(DeleteChoice.AppAndFile)
        }
    ]
}
