pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls

// The version, on a rounded pill.
Rectangle {
    id: chip
    objectName: "versionChip"

    readonly property string text: "Version 1.0.0"

    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 10
    radius: height / 2
    color: Qt.rgba(0.11, 0.49, 1, 0.16)
    border.width: 1
    border.color: Qt.rgba(0.11, 0.49, 1, 0.45)
    Accessible.role: Accessible.StaticText
    Accessible.name: chip.text

    Label {
        id: label
        anchors.centerIn: parent
        text: chip.text
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: "#8DBBFF"
    }
}
