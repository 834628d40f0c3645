pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme

// The maker badge: the logo and "Powered By Quillstone"; compact in the sidebar, large in About.
Row {
    id: badge
    objectName: "poweredByBadge"

    property bool compact: true
    // The logo image; when it cannot be loaded a lightning bolt stands in for it.
    property url logoSource: "qrc:/assets/icons/speed.png"
    readonly property real logoSize: badge.compact ? 16 : 22
    readonly property bool logoShown: logo.status === Image.Ready
    // The width the badge may take; its text is cut with an ellipsis beyond it.
    readonly property real room: badge.parent ? badge.parent.width : makerText.implicitWidth

    spacing: AppTheme.dark.spacingSmall
    Accessible.role: Accessible.StaticText
    Accessible.name: makerText.text

    Item {
        width: badge.logoSize
        height: badge.logoSize
        anchors.verticalCenter: parent.verticalCenter

        Image {
            id: logo
            objectName: "badgeLogo"
            anchors.fill: parent
            source: badge.logoSource
            fillMode: Image.PreserveAspectCrop
            smooth: true
            mipmap: true
            visible: badge.logoShown
        }
        Icon {
            objectName: "badgeFallback"
            anchors.centerIn: parent
            visible: !badge.logoShown
            name: "bolt"
            size: badge.logoSize
            color: AppTheme.dark.accent
        }
    }
    Label {
        id: makerText
        objectName: "makerText"
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, Math.max(0, badge.room - badge.logoSize - badge.spacing))
        text: "Powered By Quillstone"
        elide: Text.ElideRight
        color: AppTheme.dark.alpha(AppTheme.dark.text, badge.compact ? 0.5 : 0.62)
        font.pixelSize: badge.compact ? AppTheme.dark.fontSmall : AppTheme.dark.fontLabel
    }
}
