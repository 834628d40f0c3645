pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kvt.Theme

// The filled button of every screen: a white label, after an optional icon, on the accent, on red
// for a destructive action, or on the plain control fill for a secondary one.
Button {
    id: button

    enum Tone {
        Accent,
        Danger,
        Neutral
    }

    property int tone: FilledButton.Accent
    property string iconName: ""

    readonly property color fill: button.tone === FilledButton.Danger ? AppTheme.dark.danger
                                  : button.tone === FilledButton.Neutral ? AppTheme.dark.controlFillRaised
                                  : AppTheme.dark.accent
    readonly property color pressedFill: button.tone === FilledButton.Danger ? AppTheme.dark.dangerPressed
                                         : button.tone === FilledButton.Neutral ? AppTheme.dark.raised
                                         : AppTheme.dark.accentPressed

    highlighted: button.tone !== FilledButton.Neutral
    Material.accent: button.fill
    leftPadding: AppTheme.dark.filledButtonPaddingHorizontal
    rightPadding: AppTheme.dark.filledButtonPaddingHorizontal
    font.pixelSize: AppTheme.dark.fontBody
    font.weight: Font.DemiBold
    font.capitalization: Font.MixedCase
    Accessible.name: button.text

    contentItem: ButtonContent {
        text: button.text
        iconName: button.iconName
        color: AppTheme.dark.onAccent
        font: button.font
        opacity: button.enabled ? 1 : 0.4
    }
    background: Rectangle {
        implicitWidth: 64
        implicitHeight: AppTheme.dark.controlHeight
        radius: AppTheme.dark.radius
        color: button.down ? button.pressedFill : button.fill
        opacity: button.enabled ? 1 : 0.4
        border.width: button.visualFocus ? 2 : 0
        border.color: AppTheme.dark.text
    }
}
