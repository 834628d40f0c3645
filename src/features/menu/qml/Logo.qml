pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme

// The application's logo on a rounded blue tile; a lightning bolt when the image is missing.
Rectangle {
    id: logo
    objectName: "logo"

    required property real size
    property url source: "qrc:/assets/icons/speed.png"
    readonly property bool imageShown: image.status === Image.Ready

    implicitWidth: logo.size
    implicitHeight: logo.size
    radius: 0.22 * logo.size
    border.width: 1
    border.color: AppTheme.dark.alpha(AppTheme.dark.accent, 0.6)
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop {
            position: 0
            color: AppTheme.dark.logoTop
        }
        GradientStop {
            position: 1
            color: AppTheme.dark.logoBottom
        }
    }

    Image {
        id: image
        objectName: "logoImage"
        anchors.fill: parent
        anchors.margins: 0.1 * logo.size
        source: logo.source
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
        visible: logo.imageShown
    }
    Icon {
        objectName: "logoFallback"
        anchors.centerIn: parent
        visible: !logo.imageShown
        name: "bolt"
        size: 64
        color: AppTheme.dark.accent
    }
}
