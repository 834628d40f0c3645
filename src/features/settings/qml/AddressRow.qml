pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.Settings

// The bridge's address, selectable so that it can be copied.
RowLayout {
    id: row

    required property string address

    spacing: 10

    Icon {
        name: "link"
        color: Qt.rgba(1, 1, 1, 0.6)
        size: 20
    }
    TextEdit {
        objectName: "addressText"
        Layout.fillWidth: true
        text: row.address
        readOnly: true
        selectByMouse: true
        selectByKeyboard: true
        persistentSelection: true
        color: "#03DAC6"
        selectionColor: "#1D7DFE"
        selectedTextColor: "white"
        font.family: "monospace"
        font.pixelSize: 14
        wrapMode: TextEdit.WrapAnywhere
        Accessible.name: row.address
        Accessible.role: Accessible.EditableText
    }
}
