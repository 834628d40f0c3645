pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme

// The sidebar's title block: the bolt tile, the title and subtitle, and the close control when
// the sidebar sits in the opening menu.
RowLayout {
    id: block

    required property string title
    required property string subtitle
    property bool showClose: false

    signal closeRequested()

    spacing: AppTheme.dark.spacing

    Rectangle {
        implicitWidth: 40
        implicitHeight: 40
        radius: AppTheme.dark.radius
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: AppTheme.dark.accent
            }
            GradientStop {
                position: 1
                color: AppTheme.dark.accentDeep
            }
        }

        Icon {
            anchors.centerIn: parent
            name: "bolt"
            size: AppTheme.dark.iconSizeLarge
            color: AppTheme.dark.onAccent
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2

        Label {
            objectName: "sideBarTitle"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: block.title
            elide: Text.ElideRight
            font.pixelSize: AppTheme.dark.fontTitleSmall
            font.weight: Font.Bold
            color: AppTheme.dark.text
        }
        Label {
            objectName: "sideBarSubtitle"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: block.subtitle
            elide: Text.ElideRight
            font.pixelSize: AppTheme.dark.fontSmall
            color: AppTheme.dark.textMuted
        }
    }
    SquareIconButton {
        objectName: "closeMenuButton"
        visible: block.showClose
        iconName: "close"
        toolTip: "Close menu"
        filled: false
        onClicked: block.closeRequested()
    }
}
