pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme
import Kvt.List

// A rounded square with the state's badge icon in the state's colour; it carries no text.
IconTile {
    id: badge
    objectName: "fileBadge"

    required property int status

    StatusLook {
        id: look
        status: badge.status
    }

    iconName: look.icon
    tint: look.color
    edge: 38
    iconSize: 22
    fillOpacity: 0.14
    Accessible.ignored: true
}
