pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls

// A label with a switch at its right. The switch shows `checked` and calls `action` with the
// new state when the user flips it.
Item {
    id: row

    required property string label
    required property bool checked
    // function(bool)
    required property var action

    implicitWidth: label.implicitWidth + 12 + toggle.implicitWidth
    implicitHeight: Math.max(label.implicitHeight, toggle.implicitHeight)

    Label {
        id: label
        objectName: "switchLabel"
        anchors.left: parent.left
        anchors.right: toggle.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        color: "white"
        font.pixelSize: 14
        wrapMode: Text.WordWrap
    }

    Switch {
        id: toggle
        objectName: "switch"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        checked: row.checked
        Accessible.name: row.label
        onToggled: row.action(toggle.checked)
    }
}
