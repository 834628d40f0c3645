pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kvt.Theme

// The plain text button of every screen: an accent label without a fill.
Button {
    id: button

    flat: true
    Material.foreground: AppTheme.dark.accent
    font.pixelSize: AppTheme.dark.fontBody
    font.weight: Font.DemiBold
    font.capitalization: Font.MixedCase
    Accessible.name: button.text
}
