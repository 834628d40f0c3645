pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme
import Kvt.Shared
import Kvt.List
import Kvt.Settings
import Kvt.Menu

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
    font.pixelSize: 13
    Accessible.name: field.placeholderText

    background: Rectangle {
        implicitHeight: 40
        radius: 10
        color: AppTheme.dark.fieldFill
        border.width: 1
        border.color: field.activeFocus ? AppTheme.dark.fieldFocusedBorder : AppTheme.dark.fieldBorder
    }

    Icon {
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        name: "search"
        size: 20
        color: Qt.rgba(1, 1, 1, 0.5)
    }
}
