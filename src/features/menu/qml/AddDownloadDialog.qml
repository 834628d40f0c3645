pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.List
import Kvt.Settings
import Kvt.Menu

// Where links are pasted, one per line. All are checked before anything is added; the answer
// goes to the screen's dialogs, nothing when the dialog is cancelled or dismissed.
Dialog {
    id: dialog
    objectName: "addDownloadDialog"

    required property ScreenDialogs dialogs
    readonly property alias form: form
    property bool answered: false

    // Opens the dialog with the link field holding the text given, selected.
    function openWith(links: string): void {
        form.reset(links);
        dialog.answered = false;
        dialog.open();
    }

    function submit(): void {
        if (!form.submit())
            return;
        dialog.answered = true;
        dialog.dialogs.acceptAdd(form);
        dialog.close();
    }

    // Popups live in the window's overlay, outside the frame's theme, so they take it here.
    Material.theme: Material.Dark
    Material.accent: AppTheme.dark.primary
    Material.primary: AppTheme.dark.primary
    Material.foreground: AppTheme.dark.text
    Material.background: AppTheme.dark.surface

    modal: true
    Overlay.modal: Rectangle {
        color: AppTheme.dark.scrim
    }
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(560, (parent ? parent.width : 560) - 32)
    padding: 24
    topPadding: 22
    title: "Add Download"

    onOpened: {
        linkField.forceActiveFocus();
        linkField.selectAll();
    }
    onAboutToHide: {
        if (!dialog.answered)
            dialog.dialogs.cancelAdd();
        dialog.answered = true;
    }

    AddDownloadForm {
        id: form
    }

    background: Rectangle {
        radius: 16
        color: AppTheme.dark.surface
        border.width: 1
        border.color: AppTheme.dark.divider
    }

    header: Label {
        objectName: "addDialogTitle"
        text: dialog.title
        leftPadding: 24
        rightPadding: 24
        topPadding: 22
        font.pixelSize: 20
        font.weight: Font.Bold
        color: "white"
    }

    contentItem: ColumnLayout {
        spacing: 10

        Label {
            objectName: "addDialogHelp"
            Layout.fillWidth: true
            text: "Paste one link per line. The download starts as soon as you add it."
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Qt.rgba(1, 1, 1, 0.55)
        }
        Label {
            Layout.topMargin: 6
            text: "File name (optional)"
            font.pixelSize: 12
            color: AppTheme.dark.fieldLabel
        }
        TextField {
            id: fileNameField
            objectName: "fileNameField"
            Layout.fillWidth: true
            placeholderText: "Leave empty to use the name from the link"
            placeholderTextColor: AppTheme.dark.fieldHint
            selectByMouse: true
            font.pixelSize: 13
            color: AppTheme.dark.text
            text: form.fileNameText
            onTextEdited: form.fileNameText = text
            Accessible.name: "File name (optional)"
            background: Rectangle {
                implicitHeight: 42
                radius: 10
                color: AppTheme.dark.fieldFill
                border.width: 1
                border.color: fileNameField.activeFocus ? AppTheme.dark.fieldFocusedBorder : AppTheme.dark.fieldBorder
            }
        }
        Label {
            Layout.topMargin: 6
            text: "Download link"
            font.pixelSize: 12
            color: AppTheme.dark.fieldLabel
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: 120

            TextArea {
                id: linkField
                objectName: "linkField"
                placeholderText: "https://example.com/files/archive.zip"
                placeholderTextColor: AppTheme.dark.fieldHint
                selectByMouse: true
                wrapMode: TextEdit.NoWrap
                leftPadding: 12
                rightPadding: 12
                topPadding: 10
                bottomPadding: 10
                font.pixelSize: 13
                color: AppTheme.dark.text
                text: form.linkText
                onTextChanged: form.linkText = text
                KeyNavigation.priority: KeyNavigation.BeforeItem
                KeyNavigation.tab: addButton
                KeyNavigation.backtab: fileNameField
                Accessible.name: "Download link"
                background: Rectangle {
                    radius: 10
                    color: AppTheme.dark.fieldFill
                    border.width: 1
                    border.color: linkField.activeFocus ? AppTheme.dark.fieldFocusedBorder : AppTheme.dark.fieldBorder
                }
            }
        }
        Label {
            objectName: "addDialogError"
            Layout.fillWidth: true
            visible: form.errorText.length > 0
            text: form.errorText
            wrapMode: Text.WrapAnywhere
            font.pixelSize: 13
            color: "#B00020"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    footer: Pane {
        padding: 16
        topPadding: 4
        background: null

        RowLayout {
            anchors.right: parent.right
            spacing: 8

            Button {
                objectName: "addDialogCancel"
                text: "Cancel"
                flat: true
                font.capitalization: Font.MixedCase
                font.pixelSize: AppTheme.dark.textButtonFontSize
                font.weight: Font.DemiBold
                Material.foreground: AppTheme.dark.textButtonForeground
                Accessible.name: text
                onClicked: dialog.close()
            }
            Button {
                id: addButton
                objectName: "addDialogSubmit"
                text: "Add Download"
                Accessible.name: text
                contentItem: Label {
                    text: addButton.text
                    color: AppTheme.dark.filledButtonForeground
                    font.pixelSize: AppTheme.dark.filledButtonFontSize
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: 40
                    implicitWidth: 64
                    radius: AppTheme.dark.filledButtonRadius
                    color: addButton.down ? "#1565C0" : AppTheme.dark.filledButtonBackground
                    border.width: addButton.visualFocus ? 2 : 0
                    border.color: "white"
                }
                onClicked: dialog.submit()
            }
        }
    }
}
