pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.Settings

// The bridge's live state: a green dot while it listens, an orange one with its last error
// (or "Not listening.") otherwise.
RowLayout {
    id: status

    required property ExtensionServer server
    required property SettingsActions actions

    readonly property color tint: status.server.isRunning ? AppTheme.dark.success : AppTheme.dark.warning
    readonly property string text: status.actions.bridgeStatusText(status.server.isRunning,
                                                                   status.server.port,
                                                                   status.server.lastError)

    spacing: 10

    Rectangle {
        objectName: "statusDot"
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 5
        implicitWidth: 10
        implicitHeight: 10
        radius: 5
        color: status.tint
    }
    Label {
        objectName: "statusText"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: status.text
        color: status.tint
        font.pixelSize: AppTheme.dark.fontLabel
        wrapMode: Text.WordWrap
    }
}
