pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.List
import Kvt.Settings
import Kvt.Menu

// The sidebar's title block: the bolt tile, the title and subtitle, and the close control when
// the sidebar sits in the opening menu.
RowLayout {
    id: block

    required property string title
    required property string subtitle
    property bool showClose: false

    signal closeRequested()

    spacing: 12

    Rectangle {
        implicitWidth: 40
        implicitHeight: 40
        radius: 10
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: "#1D7DFE"
            }
            GradientStop {
                position: 1
                color: "#0B4FC4"
            }
        }

        Icon {
            anchors.centerIn: parent
            name: "bolt"
            size: 24
            color: "white"
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2

        Label {
            objectName: "sideBarTitle"
            Layout.fillWidth: true
            text: block.title
            elide: Text.ElideRight
            font.pixelSize: 18
            font.weight: Font.Bold
            color: "white"
        }
        Label {
            objectName: "sideBarSubtitle"
            Layout.fillWidth: true
            text: block.subtitle
            elide: Text.ElideRight
            font.pixelSize: 12
            color: Qt.rgba(1, 1, 1, 0.55)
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
