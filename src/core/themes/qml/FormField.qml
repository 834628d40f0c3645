pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme

// A labelled input: the label above, the input itself (the field's one child, as wide as the
// field) and, when there is one, a message below it: red for an error (the red that reads on
// the dark surface), dimmed otherwise.
ColumnLayout {
    id: field

    required property string label
    property string message: ""
    property bool messageIsError: true
    // The input control.
    default property alias input: slot.data

    spacing: 6

    Label {
        objectName: "fieldLabel"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: field.label
        color: AppTheme.dark.fieldLabel
        font.pixelSize: AppTheme.dark.fontSmall
    }
    Item {
        id: slot
        Layout.fillWidth: true
        implicitHeight: slot.childrenRect.height
    }
    Label {
        objectName: "fieldMessage"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: field.message.length > 0
        text: field.message
        wrapMode: Text.WrapAnywhere
        color: field.messageIsError ? AppTheme.dark.dangerText : AppTheme.dark.textMuted
        font.pixelSize: AppTheme.dark.fontBody
        Accessible.role: Accessible.StaticText
        Accessible.name: field.message
    }
}
