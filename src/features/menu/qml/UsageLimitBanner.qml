pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme

// Shown while the usage limit is reached; takes no space otherwise.
Rectangle {
    id: banner
    objectName: "usageLimitBanner"

    // The banner's text; empty while the limit is not reached.
    required property string text

    visible: banner.text.length > 0
    implicitHeight: visible ? content.implicitHeight + 24 : 0
    radius: AppTheme.dark.radius + 2
    color: AppTheme.dark.alpha(AppTheme.dark.danger, 0.14)
    border.width: 1
    border.color: AppTheme.dark.danger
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
            color: AppTheme.dark.danger
        }
        Label {
            objectName: "usageLimitText"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: banner.text
            wrapMode: Text.Wrap
            font.pixelSize: AppTheme.dark.fontBody
            color: AppTheme.dark.text
        }
    }
}
