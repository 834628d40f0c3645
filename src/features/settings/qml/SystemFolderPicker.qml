pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Dialogs
import Kvt.Settings

// The folder picker the settings screen uses outside tests. On Windows it is the system's
// folder dialog; elsewhere the application's own folder browser, in the window's dark look,
// since the stand-in dialog Qt draws where the desktop offers none ignores the theme.
FolderPicker {
    id: picker

    // The window the system dialog belongs to (a QWindow).
    property var parentWindow: null
    // The item the folder browser is shown over.
    property Item parentItem: null
    // Where browsing starts (the folder downloads go to now); empty for the Downloads folder.
    property string startPath: ""
    property bool useSystemDialog: Qt.platform.os === "windows"

    readonly property FolderDialog dialog: FolderDialog {
        id: folderDialog
        title: "Choose folder"
        parentWindow: picker.parentWindow
        currentFolder: picker.startFolder(picker.startPath)
        onAccepted: picker.chooseUrl(folderDialog.selectedFolder)
        onRejected: picker.cancel()
    }

    readonly property FolderBrowserDialog browser: FolderBrowserDialog {
        parent: picker.parentItem
        picker: picker
    }

    onRequested: acceptLabel => {
        if (!picker.useSystemDialog) {
            if (!picker.parentItem) {
                picker.fail("The folder dialog could not be shown.");
                return;
            }
            picker.browser.acceptLabel = acceptLabel;
            picker.browser.openAt(picker.startPath);
            return;
        }
        folderDialog.acceptLabel = acceptLabel;
        folderDialog.currentFolder = picker.startFolder(picker.startPath);
        folderDialog.open();
        // Neither a native dialog nor the built-in one could be shown.
        if (!folderDialog.visible)
            picker.fail("The folder dialog could not be shown.");
    }
}
