pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Kvt.Theme

// The bridge's address, selectable so that it can be copied.
RowLayout {
    id: row

    required property string address

    spacing: 10

    Icon {
        name: "link"
        color: AppTheme.dark.textSecondary
    }
    TextEdit {
        objectName: "addressText"
        Layout.fillWidth: true
        text: row.address
        readOnly: true
        selectByMouse: true
        selectByKeyboard: true
        persistentSelection: true
        color: AppTheme.dark.secondary
        selectionColor: AppTheme.dark.accent
        selectedTextColor: AppTheme.dark.onAccent
        font.family: "monospace"
        font.pixelSize: AppTheme.dark.fontLabel
        wrapMode: TextEdit.WrapAnywhere
        Accessible.name: row.address
        Accessible.role: Accessible.EditableText
    }
}
