pragma ComponentBehavior: Bound

import QtQuick

// A figure of the details panel: its label in small dim capitals above the value in white.
Column {
    id: stat

    required property string label
    required property string value

    spacing: 3
    width: 120

    Text {
        text: stat.label.toUpperCase()
        color: Qt.rgba(1, 1, 1, 0.5)
        font.pixelSize: 10
        font.bold: true
        font.letterSpacing: 0.6
    }
    Text {
        objectName: "statValue"
        text: stat.value
        color: "white"
        font.pixelSize: 14
    }
}
