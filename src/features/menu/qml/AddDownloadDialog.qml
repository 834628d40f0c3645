pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Menu

// Where links are pasted, one per line. All are checked before anything is added; the answer
// goes to the screen's dialogs, nothing when the dialog is cancelled or dismissed.
DialogFrame {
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
        if (!form.submit()) {
            // The keyboard goes to the field to mend: the checksum, or the link named.
            if (form.checksumErrorText.length > 0)
                checksumField.forceActiveFocus();
            else
                linkField.forceActiveFocus();
            return;
        }
        dialog.answered = true;
        dialog.dialogs.acceptAdd(form);
        dialog.close();
    }

    title: "Add Download"
    // Typed links go only with Cancel or Escape, not with a stray click beside the dialog.
    closePolicy: Popup.CloseOnEscape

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

    Label {
        objectName: "addDialogHelp"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: "Paste one link per line. The download starts as soon as you add it."
        wrapMode: Text.Wrap
        font.pixelSize: AppTheme.dark.fontBody
        color: AppTheme.dark.textMuted
    }
    FormField {
        objectName: "fileNameFormField"
        Layout.fillWidth: true
        label: "File name (optional)"

        TextField {
            id: fileNameField
            objectName: "fileNameField"
            width: parent.width
            placeholderText: "Leave empty to use the name from the link"
            placeholderTextColor: AppTheme.dark.fieldHint
            selectByMouse: true
            font.pixelSize: AppTheme.dark.fontBody
            color: AppTheme.dark.text
            text: form.fileNameText
            onTextEdited: form.fileNameText = text
            leftPadding: 12
            rightPadding: 12
            Accessible.name: "File name (optional)"
            background: FieldBackground {
                implicitHeight: 42
                focused: fileNameField.activeFocus
            }
        }
    }
    FormField {
        objectName: "linkFormField"
        Layout.fillWidth: true
        label: "Download link"
        message: form.errorText

        // The frame belongs to the scrolling area, not to the text: scrolled, the text moves
        // under a still frame and its first line is never cut by it.
        ScrollView {
            objectName: "linkScroller"
            width: parent.width
            height: 120
            clip: true
            background: FieldBackground {
                focused: linkField.activeFocus
            }

            TextArea {
                id: linkField
                objectName: "linkField"
                // The keyboard is in the link field from the moment the dialog opens, before
                // its opening animation ends: what is typed at once lands here.
                focus: true
                textFormat: TextEdit.PlainText
                placeholderText: "https://example.com/files/archive.zip"
                placeholderTextColor: AppTheme.dark.fieldHint
                selectByMouse: true
                wrapMode: TextEdit.NoWrap
                leftPadding: 12
                rightPadding: 12
                topPadding: 10
                bottomPadding: 10
                font.pixelSize: AppTheme.dark.fontBody
                color: AppTheme.dark.text
                text: form.linkText
                onTextChanged: form.linkText = text
                // Ctrl+Enter adds; Enter alone starts a new line.
                Keys.onPressed: event => {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                            && (event.modifiers & Qt.ControlModifier)) {
                        event.accepted = true;
                        dialog.submit();
                    }
                }
                KeyNavigation.priority: KeyNavigation.BeforeItem
                KeyNavigation.tab: checksumField
                KeyNavigation.backtab: fileNameField
                Accessible.name: "Download link"
                background: null
            }
        }
    }
    FormField {
        objectName: "checksumFormField"
        Layout.fillWidth: true
        label: "Checksum (optional)"
        message: form.checksumErrorText

        TextField {
            id: checksumField
            objectName: "checksumField"
            width: parent.width
            placeholderText: "sha256:… or the hex digits of a SHA-256, SHA-1, SHA-512 or MD5"
            placeholderTextColor: AppTheme.dark.fieldHint
            selectByMouse: true
            font.pixelSize: AppTheme.dark.fontBody
            font.family: "monospace"
            color: AppTheme.dark.text
            text: form.checksumText
            onTextEdited: form.checksumText = text
            onAccepted: dialog.submit()
            leftPadding: 12
            rightPadding: 12
            KeyNavigation.tab: addButton
            KeyNavigation.backtab: linkField
            Accessible.name: "Checksum (optional)"
            background: FieldBackground {
                implicitHeight: 42
                focused: checksumField.activeFocus
            }
        }
    }

    buttons: [
        TextButton {
            objectName: "addDialogCancel"
            text: "Cancel"
            onClicked: dialog.close()
        },
        FilledButton {
            id: addButton
            objectName: "addDialogSubmit"
            text: "Add Download"
            onClicked: dialog.submit()
        }
    ]
}
