pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// A small square icon button whose tooltip is its label. Without an action it is inactive: grey
// on a faint dark fill, taps do nothing, and the tooltip still shows.
AbstractButton {
    id: mini

    required property string iconName
    required property string label
    required property color tint
    // A function, or null for an inactive button.
    property var run: null
    readonly property bool active: mini.run !== null && mini.run !== undefined

    implicitWidth: 30
    implicitHeight: 30
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.Button
    Accessible.name: mini.label
    ToolTip.visible: mini.hovered
    ToolTip.text: mini.label
    ToolTip.delay: 500

    onClicked: {
        if (mini.active)
            mini.run();
    }

    background: Rectangle {
        radius: 8
        color: mini.active ? Qt.rgba(mini.tint.r, mini.tint.g, mini.tint.b,
                                     mini.down ? 0.26 : mini.hovered ? 0.2 : 0.12)
                           : Qt.rgba(0, 0, 0, 0.18)
    }
    contentItem: Icon {
        name: mini.iconName
        size: 18
        color: mini.active ? mini.tint : Qt.rgba(0x9E / 255, 0x9E / 255, 0x9E / 255, 0.6)
    }
}
