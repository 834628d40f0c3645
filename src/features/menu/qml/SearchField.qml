pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme

// The search box of a download view: narrows the list to matching file names and links.
TextField {
    id: field
    objectName: "searchField"

    required property string sectionLabel

    implicitWidth: 230
    leftPadding: 38
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    placeholderText: "Search " + field.sectionLabel.toLowerCase()
    placeholderTextColor: AppTheme.dark.fieldHint
    selectByMouse: true
    color: AppTheme.dark.text
    font.pixelSize: AppTheme.dark.fontBody
    Accessible.name: field.placeholderText

    background: FieldBackground {
        focused: field.activeFocus
    }

    Icon {
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        name: "search"
        color: AppTheme.dark.textDim
    }
}
