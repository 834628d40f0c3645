pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme

// How to install the browser extension; dimmed while the bridge switch is off.
Rectangle {
    id: box

    required property bool bridgeOn

    readonly property list<string> steps: [
        "Open chrome://extensions and turn on Developer mode.",
        "Choose \"Load unpacked\" and select the extension folder shipped with KVT.",
        "Keep the app running, then right-click any link and pick \"Download with KVT\"."
    ]

    implicitHeight: column.implicitHeight + 28
    radius: AppTheme.dark.radius
    color: AppTheme.dark.fieldFill
    border.color: AppTheme.dark.divider

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        spacing: AppTheme.dark.spacingSmall

        RowLayout {
            Layout.fillWidth: true
            spacing: AppTheme.dark.spacingSmall

            Icon {
                objectName: "instructionsIcon"
                name: box.bridgeOn ? "check_circle" : "info"
                color: box.bridgeOn ? AppTheme.dark.success : AppTheme.dark.warning
            }
            Label {
                objectName: "instructionsHeading"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: box.bridgeOn ? "How to install the extension" : "Bridge is turned off"
                color: AppTheme.dark.text
                font.pixelSize: AppTheme.dark.fontLabel
                font.bold: true
            }
        }

        Repeater {
            model: box.steps

            Label {
                textFormat: Text.PlainText
                required property int index
                required property string modelData

                objectName: "instructionsStep" + (index + 1)
                Layout.fillWidth: true
                text: (index + 1) + ". " + modelData
                color: box.bridgeOn ? AppTheme.dark.textSecondary : AppTheme.dark.textDisabled
                font.pixelSize: AppTheme.dark.fontBody
                wrapMode: Text.WordWrap
            }
        }
    }
}
