pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kvt.Theme

// The short outcome text floating above the bottom edge for four seconds; a new one replaces the
// one shown at once.
Popup {
    id: notice
    objectName: "bottomNotice"

    property string text: ""
    readonly property int duration: 4000

    function show(text: string): void {
        notice.close();
        notice.text = text;
        notice.open();
        hideTimer.restart();
    }

    parent: Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height - 24 : 0
    width: Math.min(label.implicitWidth + leftPadding + rightPadding, parent ? parent.width - 32 : 480)
    Material.theme: Material.Dark
    Material.foreground: AppTheme.dark.text

    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    padding: 14
    leftPadding: 20
    rightPadding: 20
    enter: null
    exit: null

    background: Rectangle {
        radius: AppTheme.dark.radius
        color: AppTheme.dark.raised
        border.width: 1
        border.color: AppTheme.dark.raisedBorder
    }

    Label {
        id: label
        objectName: "noticeText"
        textFormat: Text.PlainText
        width: notice.availableWidth
        text: notice.text
        wrapMode: Text.Wrap
        font.pixelSize: AppTheme.dark.fontLabel
        color: AppTheme.dark.text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Timer {
        id: hideTimer
        interval: notice.duration
        onTriggered: notice.close()
    }
}
