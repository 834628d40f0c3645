pragma ComponentBehavior: Bound

import QtQuick

// One symbol of the icon font, named as the font names it ("play_arrow", "pause", "delete").
Text {
    id: icon

    required property string name
    property real size: 20

    text: icon.name
    font.family: "Material Icons"
    font.pixelSize: icon.size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
    Accessible.ignored: true
}
