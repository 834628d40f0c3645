pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kvt.Theme

// The style's tool tip, its text always drawn as text: a tip may repeat a name that came from a
// server or a link, and markup in it must neither fetch nor restyle anything. Popups live in the
// window's overlay, outside the frame's theme, so it takes the theme here: light text on a raised
// dark surface, like every other popup.
ToolTip {
    id: tip

    delay: 500
    Material.theme: Material.Dark
    Material.foreground: AppTheme.dark.text
    Material.background: AppTheme.dark.raised

    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: AppTheme.dark.text
    }
    background: Rectangle {
        radius: AppTheme.dark.radiusSmall
        color: AppTheme.dark.raised
        border.width: 1
        border.color: AppTheme.dark.raisedBorder
    }
}
