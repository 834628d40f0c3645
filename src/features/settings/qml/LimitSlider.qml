pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Settings

// A slider that steps through a list of presets. It stands on the preset nearest to `value`
// and reports the preset of every stop the user moves to, while dragging too.
ColumnLayout {
    id: limit

    required property string label
    required property string iconName
    required property color tint
    required property real value
    required property list<real> presets
    // The text of each preset, in the same order (a list of strings).
    required property var presetTexts
    required property SettingsActions actions

    signal presetChosen(real preset)

    readonly property int presetIndex: limit.actions.presetIndex(limit.presets, limit.value)
    readonly property real preset: limit.presets.length > 0 ? limit.presets[limit.presetIndex] : 0
    readonly property string presetText: limit.presetTexts[limit.presetIndex] ?? ""

    spacing: 4

    RowLayout {
        Layout.fillWidth: true
        spacing: 10

        Icon {
            name: limit.iconName
            color: limit.tint
        }
        Label {
            objectName: "sliderLabel"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: limit.label
            color: AppTheme.dark.text
            font.pixelSize: AppTheme.dark.fontLabel
            elide: Text.ElideRight
        }
        Rectangle {
            implicitWidth: badgeText.implicitWidth + 20
            implicitHeight: badgeText.implicitHeight + 8
            radius: height / 2
            color: AppTheme.dark.fieldFill
            border.color: AppTheme.dark.divider

            Label {
                id: badgeText
                objectName: "sliderBadge"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: limit.presetText
                color: limit.preset > 0 ? limit.tint : AppTheme.dark.textSecondary
                font.pixelSize: AppTheme.dark.fontBody
                font.bold: true
            }
        }
    }

    Slider {
        id: slider
        objectName: "slider"
        Layout.fillWidth: true
        from: 0
        to: Math.max(limit.presets.length - 1, 0)
        stepSize: 1
        snapMode: Slider.SnapAlways
        live: true
        value: limit.presetIndex
        enabled: limit.presets.length >= 2
        Material.accent: limit.tint
        Accessible.name: limit.label

        readonly property int stop: Math.round(slider.value)

        onMoved: limit.presetChosen(limit.presets[slider.stop])

        TextToolTip {
            parent: slider.handle
            delay: 0
            visible: slider.pressed
            text: limit.presetTexts[slider.stop] ?? ""
        }
    }
}
