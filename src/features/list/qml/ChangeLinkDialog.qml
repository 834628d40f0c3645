pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// Puts a new link in place of a download's old one. The link is asked for its file first: the
// same file keeps the bytes on disk; another one starts over only when the user says so. An
// error keeps the typed link; Escape or Cancel closes the dialog and changes nothing.
DialogFrame {
    id: dialog
    objectName: "changeLinkDialog"

    required property DownloadManager manager
    required property DownloadItem item
    readonly property alias form: form
    readonly property bool checking: form.stage === ChangeLinkForm.Checking
    readonly property bool askingStartOver: form.stage === ChangeLinkForm.AskStartOver

    title: "Change link"
    closePolicy: Popup.CloseOnEscape

    onOpened: {
        linkField.forceActiveFocus();
        linkField.selectAll();
    }

    ChangeLinkForm {
        id: form
        manager: dialog.manager
        item: dialog.item
        onDone: dialog.close()
        onStateChanged: {
            if (form.stage === ChangeLinkForm.Editing && form.errorText.length > 0)
                linkField.forceActiveFocus();
        }
    }

    Label {
        objectName: "changeLinkHelp"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: dialog.item ? "A new link for " + dialog.item.fileName + ". The bytes already on disk are kept when it gives the same file." : ""
        wrapMode: Text.Wrap
        font.pixelSize: AppTheme.dark.fontBody
        color: AppTheme.dark.textMuted
    }
    FormField {
        objectName: "changeLinkFormField"
        Layout.fillWidth: true
        label: "New link"
        message: form.errorText

        TextField {
            id: linkField
            objectName: "changeLinkField"
            width: parent.width
            enabled: !dialog.checking && !dialog.askingStartOver
            placeholderText: "https://example.com/files/archive.zip"
            placeholderTextColor: AppTheme.dark.fieldHint
            selectByMouse: true
            leftPadding: 12
            rightPadding: 12
            font.pixelSize: AppTheme.dark.fontBody
            color: AppTheme.dark.text
            Accessible.name: "New link"
            onTextEdited: form.linkText = linkField.text
            onAccepted: form.submit()
            Component.onCompleted: {
                linkField.text = dialog.item ? dialog.item.url : "";
                form.linkText = linkField.text;
            }
            background: FieldBackground {
                implicitHeight: 42
                focused: linkField.activeFocus
                error: form.errorText.length > 0
            }
        }
    }
    RowLayout {
        objectName: "changeLinkBusy"
        visible: dialog.checking
        spacing: AppTheme.dark.spacingSmall

        BusyIndicator {
            running: dialog.checking
            implicitWidth: 28
            implicitHeight: 28
        }
        Label {
            textFormat: Text.PlainText
            text: "Checking the new link…"
            font.pixelSize: AppTheme.dark.fontBody
            color: AppTheme.dark.textMuted
        }
    }
    Label {
        objectName: "startOverQuestion"
        visible: dialog.askingStartOver
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: "The new link gives a different file. Start over?"
        wrapMode: Text.Wrap
        font.pixelSize: AppTheme.dark.fontBody
        font.weight: Font.DemiBold
        color: AppTheme.dark.warning
    }

    buttons: [
        TextButton {
            objectName: "changeLinkCancel"
            text: "Cancel"
            onClicked: dialog.askingStartOver ? form.cancelStartOver() : dialog.close()
        },
        FilledButton {
            objectName: "changeLinkSubmit"
            visible: !dialog.askingStartOver
            enabled: !dialog.checking
            text: "Change"
            onClicked: form.submit()
        },
        FilledButton {
            objectName: "startOverButton"
            visible: dialog.askingStartOver
            tone: FilledButton.Danger
            text: "Start over"
            onClicked: form.startOver()
        }
    ]
}
