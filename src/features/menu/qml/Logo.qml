pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme
import Kvt.Shared
import Kvt.List
import Kvt.Settings
import Kvt.Menu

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
    border.color: Qt.rgba(0.11, 0.49, 1, 0.6)
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop {
            position: 0
            color: "#173A74"
        }
        GradientStop {
            position: 1
            color: "#0E1E3E"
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
        color: "#1D7DFE"
    }
}
