pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// The two speed tiles and the bulk action bar: one row when wide, otherwise tiles above the bar
// (side by side with the "when done" menu beside them, or stacked when very narrow).
GridLayout {
    id: toolbar
    objectName: "transferToolbar"

    required property string downloadSpeed
    // The bulk commands; a null start keeps Start inert.
    property Action startAction: null
    property Action pauseAction: null
    property Action stopAction: null
    property Action deleteAction: null
    // "When all downloads are done", chosen from the toolbar's menu; none hides the button.
    property WhenDone whenDone: null
    // The schedule's next change in words; empty when nothing is scheduled.
    property string nextChange: ""

    readonly property bool oneRow: toolbar.width >= 900
    readonly property bool tilesSideBySide: toolbar.width >= 340
    readonly property bool compactTiles: toolbar.width < 460
    readonly property bool showLabels: toolbar.width >= 340
    readonly property bool powerShown: toolbar.oneRow || toolbar.whenDone !== null || toolbar.nextChange.length > 0

    columns: toolbar.oneRow ? 4 : toolbar.tilesSideBySide ? (toolbar.powerShown ? 3 : 2) : 1
    columnSpacing: AppTheme.dark.spacing
    rowSpacing: AppTheme.dark.spacing

    SpeedMetric {
        objectName: "downloadSpeedTile"
        Layout.row: 0
        Layout.column: 0
        Layout.preferredWidth: toolbar.oneRow ? 220 : 1
        Layout.fillWidth: !toolbar.oneRow
        label: "Internet Speed"
        value: toolbar.downloadSpeed
        unit: "MB/sec"
        iconName: "arrow_downward"
        tint: AppTheme.dark.success
        compact: toolbar.compactTiles
    }
    SpeedMetric {
        objectName: "uploadSpeedTile"
        Layout.row: toolbar.tilesSideBySide ? 0 : 1
        Layout.column: toolbar.tilesSideBySide ? 1 : 0
        Layout.preferredWidth: toolbar.oneRow ? 220 : 1
        Layout.fillWidth: !toolbar.oneRow
        label: "Upload Speed"
        value: "0.00"
        unit: "MB/sec"
        iconName: "arrow_upward"
        tint: AppTheme.dark.secondary
        compact: toolbar.compactTiles
    }
    // The schedule's next change and the "when done" menu: between the tiles and the bar in one
    // row, beside the tiles when they sit side by side (a row of its own would take the list's
    // room), else on a row of their own.
    RowLayout {
        objectName: "toolbarPowerRow"
        Layout.row: toolbar.oneRow || toolbar.tilesSideBySide ? 0 : 3
        Layout.column: toolbar.oneRow || toolbar.tilesSideBySide ? 2 : 0
        Layout.columnSpan: toolbar.oneRow || toolbar.tilesSideBySide ? 1 : toolbar.columns
        Layout.fillWidth: toolbar.oneRow || !toolbar.tilesSideBySide
        Layout.maximumWidth: toolbar.oneRow || !toolbar.tilesSideBySide ? toolbar.width : Math.max(160, toolbar.width / 3)
        Layout.alignment: Qt.AlignVCenter
        visible: toolbar.powerShown
        spacing: AppTheme.dark.spacing

        Icon {
            visible: toolbar.nextChange.length > 0
            name: "schedule"
            size: 16
            color: AppTheme.dark.textSecondary
        }
        Label {
            objectName: "nextScheduledChange"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: toolbar.oneRow ? Text.AlignRight : Text.AlignLeft
            text: toolbar.nextChange.length > 0 ? "Next: " + toolbar.nextChange : ""
            elide: Text.ElideRight
            color: AppTheme.dark.textSecondary
            font.pixelSize: AppTheme.dark.fontSmall
            Accessible.name: text
        }
        WhenDoneButton {
            objectName: "whenDoneButton"
            visible: toolbar.whenDone !== null
            whenDone: toolbar.whenDone
        }
    }
    DownloadActionBar {
        Layout.row: toolbar.oneRow ? 0 : toolbar.tilesSideBySide ? 1 : 2
        Layout.column: toolbar.oneRow ? 3 : 0
        Layout.columnSpan: toolbar.oneRow ? 1 : toolbar.columns
        Layout.preferredWidth: toolbar.oneRow ? 380 : -1
        Layout.fillWidth: !toolbar.oneRow
        Layout.alignment: Qt.AlignVCenter
        showLabels: toolbar.showLabels
        startAction: toolbar.startAction
        pauseAction: toolbar.pauseAction
        stopAction: toolbar.stopAction
        deleteAction: toolbar.deleteAction
    }
}
