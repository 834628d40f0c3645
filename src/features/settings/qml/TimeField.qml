pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme

// A time of day typed as "HH:mm". It shows `minute` until the user edits it, and hands what was
// typed to `accept` when the user presses Enter or leaves the field; a text that is no time turns
// the field red and stores nothing.
TextField {
    id: field

    // The stored time as "HH:mm".
    required property string timeText
    required property string label
    // Answers whether the text was a time (and was stored).
    required property var accept

    property bool invalid: false

    function commit(): void {
        field.invalid = !field.accept(field.text);
    }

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
    onAccepted: field.commit()
    onEditingFinished: field.commit()
    onTextEdited: field.invalid = false
}
