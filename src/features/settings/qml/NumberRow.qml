pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme

// A label, with an optional dimmed line of explanation under it, and a spin box at its right
// that keeps its number between `from` and `to`. Every step the user takes reports the number
// through `chosen`.
Item {
    id: row

    required property string label
    required property int value
    required property int from
    required property int to
    property string description: ""

    signal chosen(int value)

    implicitWidth: texts.implicitWidth + 12 + spin.implicitWidth
    implicitHeight: Math.max(texts.implicitHeight, spin.implicitHeight)

    Column {
        id: texts
        anchors.left: parent.left
        anchors.right: spin.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Label {
            objectName: "numberLabel"
            textFormat: Text.PlainText
            width: texts.width
            text: row.label
            color: AppTheme.dark.text
            font.pixelSize: AppTheme.dark.fontLabel
            wrapMode: Text.WordWrap
        }
        Label {
            objectName: "numberDescription"
            visible: row.description.length > 0
            textFormat: Text.PlainText
            width: texts.width
            text: row.description
            color: AppTheme.dark.textDim
            font.pixelSize: AppTheme.dark.fontSmall
            wrapMode: Text.WordWrap
        }
    }

    SpinBox {
        id: spin
        objectName: "spinBox"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        from: row.from
        to: row.to
        value: row.value
        editable: true
        font.pixelSize: AppTheme.dark.fontLabel
        Accessible.name: row.label
        onValueModified: row.chosen(spin.value)
    }
}
