pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme
import Kvt.List

// A thin bar in the state's colour on the dark track, optionally followed by the percentage. It
// moves without a value only while downloading with no known size.
Row {
    id: cell
    objectName: "progressCell"

    required property int status
    // 0..1, or below 0 while the size is unknown.
    required property real progress
    required property string progressText
    property bool showPercent: true
    // Off while the bar's row waits in the pool of reused rows, where nobody sees it and no
    // change of its download reaches it.
    property bool active: true

    readonly property bool indeterminate: look.movesWithoutSize && cell.progress < 0
    readonly property real shownValue: cell.progress < 0 ? 0 : Math.min(1, cell.progress)
    // Whether the bar without a value is moving now.
    readonly property bool moving: runnerMotion.running

    StatusLook {
        id: look
        status: cell.status
    }

    spacing: AppTheme.dark.spacingSmall
    height: 20

    Rectangle {
        id: track
        objectName: "progressTrack"
        anchors.verticalCenter: parent.verticalCenter
        width: cell.width - (percent.visible ? percent.width + cell.spacing : 0)
        height: 6
        radius: 3
        color: AppTheme.dark.divider
        clip: true

        Rectangle {
            objectName: "progressBar"
            visible: !cell.indeterminate
            width: track.width * cell.shownValue
            height: parent.height
            radius: 3
            color: look.color
        }
        Rectangle {
            id: runner
            visible: cell.indeterminate
            width: track.width * 0.3
            height: parent.height
            radius: 3
            color: look.color
            // It steps four times a second instead of gliding at the screen's rate: each step
            // costs the window a frame.
            x: -runner.width + (track.width + runner.width) * runnerMotion.phase

            Timer {
                id: runnerMotion
                property real phase: 0
                interval: 250
                repeat: true
                running: cell.indeterminate && cell.visible && cell.active
                onTriggered: phase = phase >= 1 ? 0 : phase + 0.2
            }
        }
    }
    Text {
        id: percent
        objectName: "percentText"
        textFormat: Text.PlainText
        visible: cell.showPercent
        anchors.verticalCenter: parent.verticalCenter
        width: 38
        horizontalAlignment: Text.AlignRight
        text: cell.progressText
        color: AppTheme.dark.alpha(AppTheme.dark.text, 0.75)
        font.pixelSize: AppTheme.dark.fontSmall
    }
}
