pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// One button of the bulk action bar: an icon in its colour, optionally followed by its label.
// Without an action it is inert: it keeps its look and tooltip and ignores taps.
AbstractButton {
    id: button

    required property string label
    required property string iconName
    required property color tint
    property bool showLabels: true
    property var command: null

    readonly property bool inert: button.command === null || button.command === undefined

    implicitHeight: 38
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: button.label
    Accessible.role: Accessible.Button
    ToolTip.visible: button.hovered
    ToolTip.text: button.label
    ToolTip.delay: 500

    onClicked: {
        if (!button.inert)
            button.command();
    }

    background: Rectangle {
        radius: 10
        color: "#181F2D"
        border.color: "#202637"
        border.width: 1

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: button.tint
            opacity: button.inert ? 0 : button.down ? 0.18 : button.hovered ? 0.14 : 0
        }
    }

    contentItem: Item {
        Row {
            anchors.centerIn: parent
            spacing: 6

            Icon {
                id: glyph
                name: button.iconName
                color: button.tint
                size: 20
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: caption
                visible: button.showLabels
                // As wide as the label, or what the button leaves it (cut with an ellipsis).
                width: Math.max(0, Math.min(caption.implicitWidth,
                                            button.availableWidth - 8 - glyph.width - parent.spacing))
                anchors.verticalCenter: parent.verticalCenter
                text: button.label
                color: Qt.rgba(1, 1, 1, 0.85)
                elide: Text.ElideRight
                font.pixelSize: 13
                font.weight: Font.Medium
            }
        }
    }
}
