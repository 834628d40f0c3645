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

// Asks whether downloads leave the list only or take their files with them; the answer goes to
// the screen's dialogs, nothing when cancelled or dismissed.
Dialog {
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
    width: Math.min(520, (parent ? parent.width : 520) - 32)
    padding: 24
    title: "Delete download" + dialog.plural + "?"

    onOpened: cancelButton.forceActiveFocus()
    onAboutToHide: {
        if (!dialog.answered)
            dialog.dialogs.cancelDelete();
        dialog.answered = true;
    }

    background: Rectangle {
        radius: 16
        color: AppTheme.dark.surface
        border.width: 1
        border.color: AppTheme.dark.divider
    }

    header: Label {
        objectName: "deleteDialogTitle"
        text: dialog.title
        leftPadding: 24
        rightPadding: 24
        topPadding: 22
        font.pixelSize: 20
        font.weight: Font.Bold
        color: "white"
    }

    contentItem: Label {
        objectName: "deleteDialogQuestion"
        text: dialog.question
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: Qt.rgba(1, 1, 1, 0.6)
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    footer: Pane {
        padding: 16
        topPadding: 4
        background: null

        RowLayout {
            anchors.right: parent.right
            spacing: 8

            Button {
                id: cancelButton
                objectName: "deleteDialogCancel"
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
                objectName: "deleteDialogAppOnly"
                text: "From app only"
                flat: true
                font.capitalization: Font.MixedCase
                font.pixelSize: AppTheme.dark.textButtonFontSize
                font.weight: Font.DemiBold
                Material.foreground: AppTheme.dark.textButtonForeground
                Accessible.name: text
                onClicked: dialog.choose(DeleteChoice.AppOnly)
            }
            Button {
                id: alsoButton
                objectName: "deleteDialogAlsoFile"
                text: "Also from location"
                Accessible.name: text
                onClicked: dialog.choose(DeleteChoice.AppAndFile)
                contentItem: Label {
                    text: alsoButton.text
                    color: "white"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: 40
                    implicitWidth: 64
                    radius: 10
                    color: alsoButton.down ? "#8C0019" : "#B00020"
                    border.width: alsoButton.visualFocus ? 2 : 0
                    border.color: "white"
                }
            }
        }
    }
}
