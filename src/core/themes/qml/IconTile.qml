pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme

// An icon in a colour on a rounded square tinted with that colour.
Rectangle {
    id: tile

    required property string iconName
    required property color tint
    property real edge: 40
    property real iconSize: AppTheme.dark.iconSizeLarge
    // The strength of the tint behind the icon.
    property real fillOpacity: 0.16

    implicitWidth: tile.edge
    implicitHeight: tile.edge
    radius: AppTheme.dark.radius
    color: AppTheme.dark.alpha(tile.tint, tile.fillOpacity)

    Icon {
        anchors.centerIn: parent
        name: tile.iconName
        size: tile.iconSize
        color: tile.tint
    }
}
