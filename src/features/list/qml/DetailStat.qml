pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme

// A figure of the details panel: its label in small dim capitals above the value in white.
Column {
    id: stat

    required property string label
    required property string value

    spacing: 3
    width: 120

    Text {
        textFormat: Text.PlainText
        text: stat.label.toUpperCase()
        color: AppTheme.dark.textDim
        font.pixelSize: AppTheme.dark.fontTiny
        font.bold: true
        font.letterSpacing: 0.6
    }
    Text {
        objectName: "statValue"
        textFormat: Text.PlainText
        text: stat.value
        color: AppTheme.dark.text
        font.pixelSize: AppTheme.dark.fontLabel
    }
}
