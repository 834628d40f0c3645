pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme

// One symbol of the icon font, named as the font names it ("play_arrow", "pause", "delete").
Text {
    id: icon
    textFormat: Text.PlainText

    required property string name
    property real size: AppTheme.dark.iconSize

    text: icon.name
    color: AppTheme.dark.text
    font.family: "Material Icons"
    font.pixelSize: icon.size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
    Accessible.ignored: true
}
