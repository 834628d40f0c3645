pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Kvt.Theme
import Kvt.Settings

// Browses this computer's folders in the application's own look and answers the picker with
// one: the folder shown when the accept button is pressed. A click on a folder inside opens it;
// the path can also be typed. Escape, Cancel and a click outside answer as cancelled.
DialogFrame {
    id: dialog
    objectName: "folderBrowser"

    required property FolderPicker picker
    property string acceptLabel: "Use this folder"
    // The folder shown.
    property url folder
    // Why the typed path was not opened; empty when it was.
    property string pathError: ""
    property bool answered: false

    readonly property alias folders: folders

    function openAt(preferred: string): void {
        dialog.answered = false;
        dialog.show(dialog.picker.startFolder(preferred));
        dialog.open();
    }

    function show(folder: url): void {
        dialog.folder = folder;
        pathField.text = dialog.picker.folderPath(folder);
        dialog.pathError = "";
        list.currentIndex = -1;
    }

    function goUp(): void {
        if (dialog.canGoUp)
            dialog.show(dialog.picker.parentFolder(dialog.folder));
    }

    function goTo(path: string): void {
        const folder = dialog.picker.folderUrl(path);
        if (String(folder).length === 0) {
            dialog.pathError = "There is no folder " + path.trim();
            return;
        }
        dialog.show(folder);
        list.forceActiveFocus();
    }

    function accept(): void {
        dialog.answered = true;
        dialog.picker.chooseUrl(dialog.folder);
        dialog.close();
    }

    readonly property bool canGoUp: String(dialog.picker.parentFolder(dialog.folder)).length > 0

    title: "Choose folder"
    preferredWidth: 640

    onOpened: list.forceActiveFocus()
    onAboutToHide: {
        if (!dialog.answered)
            dialog.picker.cancel();
        dialog.answered = true;
    }

    FolderListModel {
        id: folders
        folder: dialog.folder
        showFiles: false
        showHidden: false
        showDotAndDotDot: false
        sortCaseSensitive: false
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: AppTheme.dark.spacingSmall

        SquareIconButton {
            objectName: "folderUp"
            iconName: "arrow_upward"
            toolTip: "Up one folder"
            edge: 42
            enabled: dialog.canGoUp
            focusPolicy: Qt.TabFocus
            onClicked: dialog.goUp()
        }
        SquareIconButton {
            objectName: "folderHome"
            iconName: "home"
            toolTip: "Home folder"
            edge: 42
            focusPolicy: Qt.TabFocus
            onClicked: dialog.goTo("~")
        }
        TextField {
            id: pathField
            objectName: "folderPath"
            Layout.fillWidth: true
            selectByMouse: true
            font.pixelSize: AppTheme.dark.fontBody
            color: AppTheme.dark.text
            leftPadding: 12
            rightPadding: 12
            topPadding: 0
            bottomPadding: 0
            verticalAlignment: TextInput.AlignVCenter
            Accessible.name: "Folder"
            onAccepted: dialog.goTo(pathField.text)
            onTextEdited: dialog.pathError = ""
            background: FieldBackground {
                implicitHeight: 42
                focused: pathField.activeFocus
                error: dialog.pathError.length > 0
            }
        }
    }

    Label {
        objectName: "folderPathError"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: dialog.pathError.length > 0
        text: dialog.pathError
        elide: Text.ElideMiddle
        color: AppTheme.dark.dangerText
        font.pixelSize: AppTheme.dark.fontBody
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 320
        radius: AppTheme.dark.radius
        color: AppTheme.dark.fieldFill
        border.width: 1
        border.color: list.activeFocus ? AppTheme.dark.fieldFocusedBorder : AppTheme.dark.fieldBorder

        ListView {
            id: list
            objectName: "folderList"
            anchors.fill: parent
            anchors.margins: 4
            clip: true
            model: folders
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationWraps: false
            highlightMoveDuration: 0
            currentIndex: -1
            activeFocusOnTab: true
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: "Folders in " + pathField.text

            // Enter opens the highlighted folder, Ctrl+Enter takes the one shown, Backspace
            // goes up.
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    if (event.modifiers & Qt.ControlModifier)
                        dialog.accept();
                    else if (list.currentIndex >= 0)
                        dialog.show(folders.get(list.currentIndex, "fileUrl"));
                    event.accepted = true;
                } else if (event.key === Qt.Key_Backspace) {
                    dialog.goUp();
                    event.accepted = true;
                }
            }

            delegate: FolderRow {
                width: ListView.view.width
                current: ListView.isCurrentItem && list.activeFocus
                onOpened: dialog.show(fileUrl)
            }
        }

        Label {
            objectName: "noFolders"
            anchors.centerIn: parent
            visible: folders.status === FolderListModel.Ready && folders.count === 0
            text: "No folders inside"
            color: AppTheme.dark.textMuted
            font.pixelSize: AppTheme.dark.fontBody
        }
    }

    buttons: [
        TextButton {
            objectName: "folderCancel"
            text: "Cancel"
            onClicked: dialog.close()
        },
        FilledButton {
            objectName: "folderAccept"
            text: dialog.acceptLabel
            onClicked: dialog.accept()
        }
    ]

    // One folder in the list: its icon and name; a click opens it.
    component FolderRow: ItemDelegate {
        id: row

        required property string fileName
        required property url fileUrl
        required property int index
        property bool current: false

        signal opened

        objectName: "folderRow_" + row.fileName
        height: 40
        leftPadding: 12
        focusPolicy: Qt.NoFocus
        onClicked: row.opened()
        Accessible.name: row.fileName

        background: Rectangle {
            radius: AppTheme.dark.radius
            color: row.down ? AppTheme.dark.hover : row.hovered ? AppTheme.dark.hoverFill
                                                                 : row.current ? AppTheme.dark.selectedFill : "transparent"
            border.width: row.current ? 1 : 0
            border.color: AppTheme.dark.accent
        }

        contentItem: RowLayout {
            spacing: 10

            Icon {
                name: "folder"
                size: 20
                color: AppTheme.dark.accentText
            }
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: row.fileName
                elide: Text.ElideMiddle
                color: AppTheme.dark.text
                font.pixelSize: AppTheme.dark.fontBody
            }
        }
    }
}
