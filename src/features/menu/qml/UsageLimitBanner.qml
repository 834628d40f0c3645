pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.List
import Kvt.Settings
import Kvt.Menu

// Shown while the usage limit is reached; takes no space otherwise.
Rectangle {
    id: banner
    objectName: "usageLimitBanner"

    // The banner's text; empty while the limit is not reached.
    required property string text

    visible: banner.text.length > 0
    implicitHeight: visible ? content.implicitHeight + 24 : 0
    radius: 12
    color: Qt.rgba(0.69, 0, 0.125, 0.14)
    border.width: 1
    border.color: "#B00020"
    Accessible.role: Accessible.StaticText
    Accessible.name: banner.text

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        Icon {
            Layout.alignment: Qt.AlignTop
            name: "block"
            size: 22
            color: "#B00020"
        }
        Label {
            objectName: "usageLimitText"
            Layout.fillWidth: true
            text: banner.text
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: "white"
        }
    }
}
