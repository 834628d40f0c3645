pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme

// A square button showing only an icon; its tooltip names it.
AbstractButton {
    id: button

    required property string iconName
    required property string toolTip
    // Filled with the accent, or a plain dark square.
    property bool filled: false
    property real edge: AppTheme.dark.controlHeight

    implicitWidth: button.edge
    implicitHeight: button.edge
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: button.toolTip
    TextToolTip {
        visible: button.hovered || button.visualFocus
        text: button.toolTip
    }

    background: Rectangle {
        radius: AppTheme.dark.radius
        color: button.filled ? (button.down ? AppTheme.dark.accentPressed : AppTheme.dark.accent)
                             : (button.hovered || button.down ? AppTheme.dark.hover : AppTheme.dark.surface)
        border.width: button.visualFocus ? 2 : (button.filled ? 0 : 1)
        border.color: button.visualFocus ? AppTheme.dark.text : AppTheme.dark.divider
    }

    contentItem: Icon {
        name: button.iconName
        size: 22
        color: AppTheme.dark.text
    }
}
