pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.Settings

// A slider that steps through a list of presets. It stands on the preset nearest to `value`
// and calls `action` with the preset of every stop the user moves to, while dragging too.
ColumnLayout {
    id: limit

    required property string label
    required property string iconName
    required property color tint
    required property real value
    required property list<real> presets
    // function(real): string, the text of a preset
    required property var formatter
    // function(real), called with the chosen preset
    required property var action
    required property SettingsActions actions

    readonly property int presetIndex: limit.actions.presetIndex(limit.presets, limit.value)
    readonly property real preset: limit.presets.length > 0 ? limit.presets[limit.presetIndex] : 0
    readonly property string presetText: limit.formatter(limit.preset)

    spacing: 4

    RowLayout {
        Layout.fillWidth: true
        spacing: 10

        Icon {
            name: limit.iconName
            color: limit.tint
            size: 20
        }
        Label {
            objectName: "sliderLabel"
            Layout.fillWidth: true
            text: limit.label
            color: "white"
            font.pixelSize: 14
            elide: Text.ElideRight
        }
        Rectangle {
            implicitWidth: badgeText.implicitWidth + 20
            implicitHeight: badgeText.implicitHeight + 8
            radius: height / 2
            color: "#0D111C"
            border.color: "#202637"

            Label {
                id: badgeText
                objectName: "sliderBadge"
                anchors.centerIn: parent
                text: limit.presetText
                color: limit.preset > 0 ? limit.tint : Qt.rgba(1, 1, 1, 0.6)
                font.pixelSize: 13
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

        onMoved: limit.action(limit.presets[slider.stop])

        ToolTip {
            parent: slider.handle
            visible: slider.pressed
            text: limit.formatter(limit.presets[slider.stop] ?? 0)
        }
    }
}
