pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// A rounded square with the state's badge icon in the state's colour; it carries no text.
Rectangle {
    id: badge
    objectName: "fileBadge"

    required property int status
    readonly property string iconName: look.icon

    StatusLook {
        id: look
        status: badge.status
    }

    implicitWidth: 38
    implicitHeight: 38
    radius: 10
    color: Qt.rgba(look.color.r, look.color.g, look.color.b, 0.14)
    Accessible.ignored: true

    Icon {
        anchors.centerIn: parent
        name: look.icon
        size: 22
        color: look.color
    }
}
