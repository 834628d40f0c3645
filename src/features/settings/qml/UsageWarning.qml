pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.Settings

// Shown once the usage limit is reached.
Rectangle {
    id: warning

    readonly property string text: "Usage limit reached. Downloads are paused until you raise the limit or reset the usage."

    implicitHeight: row.implicitHeight + 24
    radius: 10
    color: Qt.rgba(0.690, 0, 0.125, 0.16)
    border.color: Qt.rgba(0.690, 0, 0.125, 0.6)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        Icon {
            Layout.alignment: Qt.AlignTop
            name: "block"
            color: "#FF5470"
            size: 20
        }
        Label {
            objectName: "usageWarningText"
            Layout.fillWidth: true
            text: warning.text
            color: "white"
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }
    }
}
