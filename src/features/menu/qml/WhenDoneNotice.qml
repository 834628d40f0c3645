pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared

// The countdown before the computer sleeps or shuts down once all downloads are done, with the
// button that calls it off.
Rectangle {
    id: notice

    property WhenDone whenDone: null

    visible: notice.whenDone !== null && notice.whenDone.secondsLeft > 0
    implicitHeight: row.implicitHeight + 24
    radius: AppTheme.dark.radiusLarge
    color: AppTheme.dark.surface
    border.color: AppTheme.dark.caution
    border.width: 1
    z: 10
    Accessible.role: Accessible.AlertMessage
    Accessible.name: countdown.text

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        Icon {
            name: "power_settings_new"
            size: 22
            color: AppTheme.dark.caution
        }
        Label {
            id: countdown
            objectName: "whenDoneCountdown"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: notice.whenDone ? notice.whenDone.countdownText : ""
            wrapMode: Text.WordWrap
            color: AppTheme.dark.text
            font.pixelSize: AppTheme.dark.fontLabel
        }
        FilledButton {
            objectName: "whenDoneCancel"
            text: "Cancel"
            iconName: "close"
            tone: FilledButton.Neutral
            onClicked: notice.whenDone.cancel()
        }
    }
}
