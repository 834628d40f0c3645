pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme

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
        color: AppTheme.dark.textDim
    }
    Text {
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        text: chip.text
        color: AppTheme.dark.alpha(AppTheme.dark.text, 0.62)
        font.pixelSize: AppTheme.dark.fontSmall
    }
}
