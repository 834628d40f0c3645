pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme

// A secondary button drawn as an accent outline around an accent label, after an optional icon.
Button {
    id: button

    property string iconName: ""

    flat: true
    font.pixelSize: AppTheme.dark.fontSmall
    font.weight: Font.DemiBold
    font.capitalization: Font.MixedCase
    Accessible.name: button.text

    contentItem: ButtonContent {
        text: button.text
        iconName: button.iconName
        iconSize: AppTheme.dark.iconSizeSmall
        color: AppTheme.dark.accent
        font: button.font
    }
    background: Rectangle {
        implicitHeight: 32
        radius: AppTheme.dark.radiusSmall
        color: button.down ? AppTheme.dark.highlight : "transparent"
        border.color: AppTheme.dark.alpha(AppTheme.dark.accent, 0.7)
        border.width: button.visualFocus ? 2 : 1
    }
}
