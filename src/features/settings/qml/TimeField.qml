pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme

// A time of day typed as "HH:mm". It shows `timeText` until the user edits it, and hands what was
// typed to `submitted` when the user presses Enter or leaves the field; the handler stores it and
// sets `invalid` when the text was no time, which turns the field red.
TextField {
    id: field
    // The text in the middle of its box, clear of the edge.
    leftPadding: 12
    rightPadding: 12
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter

    // The stored time as "HH:mm".
    required property string timeText
    required property string label
    property bool invalid: false

    signal submitted(string text)

    implicitWidth: 88
    text: field.timeText
    inputMask: "99:99"
    inputMethodHints: Qt.ImhTime
    horizontalAlignment: TextInput.AlignHCenter
    selectByMouse: true
    color: AppTheme.dark.text
    font.pixelSize: AppTheme.dark.fontLabel
    Accessible.name: field.label
    background: FieldBackground {
        focused: field.activeFocus
        error: field.invalid
    }
    onAccepted: field.submitted(field.text)
    onEditingFinished: field.submitted(field.text)
    onTextEdited: field.invalid = false
}
