pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.Settings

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
    radius: 10
    color: "#0D111C"
    border.color: "#202637"

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Icon {
                objectName: "instructionsIcon"
                name: box.bridgeOn ? "check_circle" : "info"
                color: box.bridgeOn ? "#4CAF50" : "#FF9800"
                size: 20
            }
            Label {
                objectName: "instructionsHeading"
                Layout.fillWidth: true
                text: box.bridgeOn ? "How to install the extension" : "Bridge is turned off"
                color: "white"
                font.pixelSize: 14
                font.bold: true
            }
        }

        Repeater {
            model: box.steps

            Label {
                required property int index
                required property string modelData

                objectName: "instructionsStep" + (index + 1)
                Layout.fillWidth: true
                text: (index + 1) + ". " + modelData
                color: Qt.rgba(1, 1, 1, box.bridgeOn ? 0.6 : 0.35)
                font.pixelSize: 13
                wrapMode: Text.WordWrap
            }
        }
    }
}
