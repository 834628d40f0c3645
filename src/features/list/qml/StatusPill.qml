pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme
import Kvt.List

// A state's label in bold, in its colour, on a faint fill of that colour.
Rectangle {
    id: pill
    objectName: "statusPill"

    required property int status
    readonly property string text: look.label

    StatusLook {
        id: look
        status: pill.status
    }

    implicitWidth: label.implicitWidth + 14
    implicitHeight: 24
    radius: 12
    color: AppTheme.dark.alpha(look.color, 0.14)
    border.width: 1
    border.color: AppTheme.dark.alpha(look.color, 0.35)
    Accessible.role: Accessible.StaticText
    Accessible.name: look.label

    Text {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: look.label
        color: look.color
        font.pixelSize: AppTheme.dark.fontCaption
        font.bold: true
    }
}
