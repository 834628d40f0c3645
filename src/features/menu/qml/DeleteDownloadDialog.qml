pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Menu

// Asks whether downloads leave the list only or take their files with them, naming them: the
// file name for one, the count and the first names for several. The answer goes to the screen's
// dialogs, nothing when cancelled or dismissed.
DialogFrame {
    id: dialog
    objectName: "deleteDownloadDialog"

    required property ScreenDialogs dialogs
    property int count: 1
    property bool answered: false
    property string question: ""

    function openFor(count: int, title: string, question: string): void {
        dialog.count = count;
        dialog.title = title;
        dialog.question = question;
        dialog.answered = false;
        rememberBox.checked = false;
        dialog.open();
    }

    function choose(choice: int): void {
        dialog.answered = true;
        dialog.dialogs.chooseDelete(choice, rememberBox.checked);
        dialog.close();
    }

    preferredWidth: 520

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

    CheckBox {
        id: rememberBox
        objectName: "deleteDialogRemember"
        Layout.leftMargin: -6
        text: "Remember my choice"
        font.pixelSize: AppTheme.dark.fontSmall
        Accessible.name: text
    }
    Label {
        objectName: "deleteDialogRememberHint"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: rememberBox.checked
        text: "You can have KVT ask again in Settings, under Removing downloads."
        wrapMode: Text.Wrap
        font.pixelSize: AppTheme.dark.fontSmall
        color: AppTheme.dark.textDim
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
