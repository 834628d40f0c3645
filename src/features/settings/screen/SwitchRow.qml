pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A label with a switch at its right. The switch shows `checked` and calls `action` with the
// new state when the user flips it.
RowLayout {
    id: row

    required property string label
    required property bool checked
    // function(bool)
    required property var action

    spacing: 12

    Label {
        objectName: "switchLabel"
        Layout.fillWidth: true
        text: row.label
        color: "white"
        font.pixelSize: 14
        wrapMode: Text.WordWrap
    }

    Switch {
        objectName: "switch"
        checked: row.checked
        Accessible.name: row.label
        onToggled: row.action(checked)
    }
}
