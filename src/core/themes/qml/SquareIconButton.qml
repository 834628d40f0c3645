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
    property real edge: 40

    implicitWidth: button.edge
    implicitHeight: button.edge
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: button.toolTip
    ToolTip.visible: button.hovered || button.visualFocus
    ToolTip.text: button.toolTip
    ToolTip.delay: 500

    background: Rectangle {
        radius: 10
        color: button.filled ? (button.down ? "#1565C0" : "#1D7DFE") : (button.hovered || button.down ? Qt.rgba(0.08, 0.4, 0.75, 0.18) : "#171E2E")
        border.width: button.visualFocus ? 2 : (button.filled ? 0 : 1)
        border.color: button.visualFocus ? "white" : "#202637"
    }

    contentItem: Icon {
        name: button.iconName
        size: 22
        color: "white"
    }
}
