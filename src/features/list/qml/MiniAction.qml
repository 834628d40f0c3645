pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme

// A small square icon button for one of a download's commands, whose tooltip is the command's
// label. While the command cannot act the button is inactive: grey on a faint dark fill, taps do
// nothing, and the tooltip still shows.
AbstractButton {
    id: mini

    required property Action command
    readonly property bool active: mini.command !== null && mini.command.enabled
    readonly property string label: mini.command ? mini.command.text : ""
    readonly property color tint: mini.command ? mini.command.icon.color : AppTheme.dark.neutral

    implicitWidth: 30
    implicitHeight: 30
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.Button
    Accessible.name: mini.label
    TextToolTip {
        visible: mini.hovered
        text: mini.label
    }

    onClicked: {
        if (mini.active)
            mini.command.trigger();
    }

    background: Rectangle {
        radius: AppTheme.dark.radiusSmall
        color: mini.active ? AppTheme.dark.alpha(mini.tint, mini.down ? 0.26 : mini.hovered ? 0.2 : 0.12)
                           : AppTheme.dark.inactiveFill
    }
    contentItem: Icon {
        name: mini.command ? mini.command.icon.name : ""
        size: 18
        color: mini.active ? mini.tint : AppTheme.dark.alpha(AppTheme.dark.neutral, 0.6)
    }
}
