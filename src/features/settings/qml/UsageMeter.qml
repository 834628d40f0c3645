pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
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

    spacing: AppTheme.dark.spacingSmall

    RowLayout {
        Layout.fillWidth: true

        Label {
            objectName: "usageText"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: meter.actions.usageText(meter.used, meter.limit)
            color: AppTheme.dark.text
            font.pixelSize: AppTheme.dark.fontLabel
            elide: Text.ElideRight
        }
        Label {
            objectName: "usagePercent"
            textFormat: Text.PlainText
            visible: meter.hasLimit
            text: meter.actions.usagePercentText(meter.used, meter.limit)
            color: AppTheme.dark.textSecondary
            font.pixelSize: AppTheme.dark.fontBody
        }
    }

    Rectangle {
        objectName: "usageTrack"
        Layout.fillWidth: true
        implicitHeight: 8
        radius: 4
        color: AppTheme.dark.fieldFill
        border.color: AppTheme.dark.divider

        Rectangle {
            objectName: "usageBar"
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: parent.width * meter.fraction
            radius: 4
            color: meter.reached ? AppTheme.dark.danger : AppTheme.dark.accent
        }
    }
}
