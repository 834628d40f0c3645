pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.Settings

// Data used against the usage limit: the figures, the percentage and a bar that turns red
// once the limit is reached.
ColumnLayout {
    id: meter

    required property real used
    required property real limit
    required property real fraction
    required property SettingsActions actions

    readonly property bool hasLimit: meter.limit >= 1
    readonly property bool reached: meter.actions.usageLimitReached(meter.used, meter.limit)

    spacing: 8

    RowLayout {
        Layout.fillWidth: true

        Label {
            objectName: "usageText"
            Layout.fillWidth: true
            text: meter.actions.usageText(meter.used, meter.limit)
            color: "white"
            font.pixelSize: 14
            elide: Text.ElideRight
        }
        Label {
            objectName: "usagePercent"
            visible: meter.hasLimit
            text: meter.actions.usagePercentText(meter.used, meter.limit)
            color: Qt.rgba(1, 1, 1, 0.6)
            font.pixelSize: 13
        }
    }

    Rectangle {
        objectName: "usageTrack"
        Layout.fillWidth: true
        implicitHeight: 8
        radius: 4
        color: "#0D111C"
        border.color: "#202637"

        Rectangle {
            objectName: "usageBar"
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: parent.width * meter.fraction
            radius: 4
            color: meter.reached ? "#B00020" : "#1D7DFE"
        }
    }
}
