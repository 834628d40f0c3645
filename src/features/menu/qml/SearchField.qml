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
    rightPadding: clear.visible ? clear.width + 8 : 12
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
    // Empties the field and gives the keys back to it.
    AbstractButton {
        id: clear
        objectName: "clearSearchButton"
        visible: field.text.length > 0
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 26
        height: 26
        hoverEnabled: true
        focusPolicy: Qt.NoFocus
        Accessible.role: Accessible.Button
        Accessible.name: "Clear search"
        onClicked: {
            field.clear();
            field.forceActiveFocus();
        }

        TextToolTip {
            visible: clear.hovered
            text: "Clear search"
        }
        background: Rectangle {
            radius: 13
            color: clear.hovered || clear.down ? AppTheme.dark.hover : "transparent"
        }
        contentItem: Icon {
            name: "close"
            size: 18
            color: AppTheme.dark.textDim
        }
    }
}
