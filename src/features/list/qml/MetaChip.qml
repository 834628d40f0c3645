pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// A small dimmed icon followed by a dimmed text.
Row {
    id: chip

    required property string iconName
    required property string text

    spacing: 4
    height: 22

    Icon {
        anchors.verticalCenter: parent.verticalCenter
        name: chip.iconName
        size: 15
        color: Qt.rgba(1, 1, 1, 0.5)
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: chip.text
        color: Qt.rgba(1, 1, 1, 0.62)
        font.pixelSize: 12
    }
}
