pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The style's tool tip, its text always drawn as text: a tip may repeat a name that came from a
// server or a link, and markup in it must neither fetch nor restyle anything.
ToolTip {
    id: tip

    delay: 500

    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.Material.foreground
    }
}
