pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme

// A label with a switch at its right. The switch shows `checked`; flipping it reports the new
// state through `toggled`.
Item {
    id: row

    required property string label
    required property bool checked

    signal toggled(bool checked)

    implicitWidth: caption.implicitWidth + 12 + toggle.implicitWidth
    implicitHeight: Math.max(caption.implicitHeight, toggle.implicitHeight)

    Label {
        id: caption
        objectName: "switchLabel"
        textFormat: Text.PlainText
        anchors.left: parent.left
        anchors.right: toggle.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        color: AppTheme.dark.text
        font.pixelSize: AppTheme.dark.fontLabel
        wrapMode: Text.WordWrap
    }

    Switch {
        id: toggle
        objectName: "switch"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        checked: row.checked
        Accessible.name: row.label
        onToggled: row.toggled(toggle.checked)
    }
}
