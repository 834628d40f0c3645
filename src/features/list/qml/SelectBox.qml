pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme

// The tick box of rows, cards and the header row: a check mark when ticked, a dash when only
// some are ticked, an empty outlined square otherwise. A tap asks for the opposite of `value`.
AbstractButton {
    id: box

    property bool value: false
    property bool partial: false
    property string tooltip: ""
    // Whether the box draws a dash, a check mark or nothing.
    readonly property string look: box.partial ? "partial" : box.value ? "checked" : "empty"

    signal toggled(bool value)

    implicitWidth: 26
    implicitHeight: 26
    hoverEnabled: true
    // Rows' boxes are reached through the list's keys (Space); the header's is a Tab stop.
    property bool tabStop: false
    focusPolicy: box.tabStop ? Qt.TabFocus : Qt.NoFocus
    Accessible.role: Accessible.CheckBox
    Accessible.name: box.tooltip
    Accessible.checkable: true
    Accessible.checked: box.value
    TextToolTip {
        visible: box.hovered && box.tooltip.length > 0
        text: box.tooltip
    }

    onClicked: box.toggled(!box.value)

    background: Item {}
    contentItem: Item {
        Rectangle {
            anchors.centerIn: parent
            width: 18
            height: 18
            radius: 4
            color: box.look === "empty" ? (box.hovered ? AppTheme.dark.alpha(AppTheme.dark.text, 0.06) : "transparent")
                                        : AppTheme.dark.accent
            border.width: box.visualFocus ? 2 : box.look === "empty" ? 1.5 : 0
            border.color: box.visualFocus ? AppTheme.dark.text : AppTheme.dark.textFaint

            Icon {
                anchors.centerIn: parent
                visible: box.look !== "empty"
                name: box.look === "partial" ? "remove" : "check"
                size: 15
                color: AppTheme.dark.onAccent
            }
        }
    }
}
