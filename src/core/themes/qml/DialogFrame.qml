pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kvt.Theme

// The frame of every dialog: modal over a dimmed window, centred, its title at the top, its
// content (the dialog's children, stacked in a column) and its buttons in a row at the bottom
// right. Escape and a tap outside close it.
Dialog {
    id: frame

    // The dialog's body, stacked from the top.
    default property alias content: column.data
    // The buttons at the bottom, in order from left to right.
    property alias buttons: buttonRow.data
    // The width the dialog takes when the window leaves room for it.
    property real preferredWidth: 560

    // Popups live in the window's overlay, outside the frame's theme, so they take it here.
    Material.theme: Material.Dark
    Material.accent: AppTheme.dark.accent
    Material.primary: AppTheme.dark.accent
    Material.foreground: AppTheme.dark.text
    Material.background: AppTheme.dark.surface

    // The control that had the keys when the dialog opened gets them back when it closes.
    property Item returnFocusTo: null
    onAboutToShow: {
        const window = frame.parent ? frame.parent.Window.window : null;
        frame.returnFocusTo = window ? window.activeFocusItem : null;
    }
    onClosed: {
        const back = frame.returnFocusTo;
        frame.returnFocusTo = null;
        if (back && back.visible && back.enabled)
            back.forceActiveFocus(Qt.PopupFocusReason);
    }

    modal: true
    Overlay.modal: Rectangle {
        color: AppTheme.dark.scrim
    }
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(frame.preferredWidth, (frame.parent ? frame.parent.width : frame.preferredWidth) - 32)
    padding: AppTheme.dark.spacingHuge
    topPadding: 22

    background: Rectangle {
        radius: AppTheme.dark.radiusHuge
        color: AppTheme.dark.surface
        border.width: 1
        border.color: AppTheme.dark.divider
    }

    header: Label {
        objectName: "dialogTitle"
        textFormat: Text.PlainText
        text: frame.title
        leftPadding: AppTheme.dark.spacingHuge
        rightPadding: AppTheme.dark.spacingHuge
        topPadding: 22
        font.pixelSize: AppTheme.dark.fontTitle
        font.weight: Font.Bold
        color: AppTheme.dark.text
        wrapMode: Text.Wrap
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 10
    }

    footer: Pane {
        padding: AppTheme.dark.spacingLarge
        topPadding: 4
        background: null

        RowLayout {
            id: buttonRow
            anchors.right: parent.right
            spacing: AppTheme.dark.spacingSmall
        }
    }
}
