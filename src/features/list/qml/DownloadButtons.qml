pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme

// One button of the bulk action bar: an icon in its colour, optionally followed by its label.
// Without an action it is inert: it keeps its look and tooltip and ignores taps.
AbstractButton {
    id: button

    required property string label
    required property string iconName
    required property color tint
    property bool showLabels: true

    readonly property bool inert: button.action === null

    text: button.label
    implicitHeight: 38
    hoverEnabled: true
    // Reached with Tab, shown by a ring; a click leaves the keys with the list, so Space never
    // presses a button the pointer left behind.
    focusPolicy: Qt.TabFocus
    Accessible.name: button.label
    Accessible.role: Accessible.Button
    TextToolTip {
        visible: button.hovered
        text: button.label
    }

    background: Rectangle {
        radius: AppTheme.dark.radius
        color: button.inert ? AppTheme.dark.controlFill
                            : Qt.tint(AppTheme.dark.controlFill,
                                      AppTheme.dark.alpha(button.tint, button.down ? 0.18 : button.hovered ? 0.14 : 0))
        border.color: button.visualFocus ? AppTheme.dark.accent : AppTheme.dark.divider
        border.width: button.visualFocus ? 2 : 1
    }

    contentItem: ButtonContent {
        text: button.label
        iconName: button.iconName
        color: AppTheme.dark.textStrong
        iconColor: button.tint
        showText: button.showLabels
        font.pixelSize: AppTheme.dark.fontBody
        font.weight: Font.Medium
    }
}
