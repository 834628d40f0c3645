pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme

// A label, with an optional dimmed line of explanation under it, and a switch at its right. The
// switch shows `checked`; flipping it, or clicking the label, reports the new state through
// `toggled`.
Item {
    id: row

    required property string label
    required property bool checked
    property string description: ""

    signal toggled(bool checked)

    implicitWidth: texts.implicitWidth + 12 + toggle.implicitWidth
    implicitHeight: Math.max(texts.implicitHeight, toggle.implicitHeight)

    Column {
        id: texts
        anchors.left: parent.left
        anchors.right: toggle.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Label {
            id: caption
            objectName: "switchLabel"
            textFormat: Text.PlainText
            width: texts.width
            text: row.label
            color: AppTheme.dark.text
            font.pixelSize: AppTheme.dark.fontLabel
            wrapMode: Text.WordWrap

            TapHandler {
                onTapped: row.toggled(!toggle.checked)
            }
        }
        Label {
            objectName: "switchDescription"
            visible: row.description.length > 0
            textFormat: Text.PlainText
            width: texts.width
            text: row.description
            color: AppTheme.dark.textDim
            font.pixelSize: AppTheme.dark.fontSmall
            wrapMode: Text.WordWrap
        }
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
