pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Dialogs
import Kvt.Settings

// The folder picker the settings screen uses outside tests: the system's folder dialog.
FolderPicker {
    id: picker

    // The window the dialog belongs to (a QWindow).
    property var parentWindow: null

    readonly property FolderDialog dialog: FolderDialog {
        id: folderDialog
        title: "Choose folder"
        parentWindow: picker.parentWindow
        onAccepted: picker.chooseUrl(folderDialog.selectedFolder)
        onRejected: picker.cancel()
    }

    onRequested: acceptLabel => {
        folderDialog.acceptLabel = acceptLabel;
        folderDialog.open();
        // Neither a native dialog nor the built-in one could be shown.
        if (!folderDialog.visible)
            picker.fail("The folder dialog could not be shown.");
    }
}
