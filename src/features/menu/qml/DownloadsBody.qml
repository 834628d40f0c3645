pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Shared
import Kvt.List
import Kvt.Menu

// The body of a download section or a file category: the usage-limit banner, the transfer toolbar with the speed
// tiles and the bulk buttons, and the downloads of the section.
ColumnLayout {
    id: body
    objectName: "downloadsBody"

    required property DownloadManager manager
    required property MainMenuLogic logic
    required property int section
    required property string sectionLabel
    required property string searchText
    property SettingsStore settings: null
    // The section, for its placeholder.
    property menuEntry entry
    property bool compact: false
    // Show the section's placeholder in place of the list while none of the downloads belongs to
    // the section and nothing is searched for; otherwise the list shows its own empty state.
    property bool placeholderWhenEmpty: false

    readonly property bool placeholderShown: body.placeholderWhenEmpty && downloads.isEmpty
                                             && body.searchText === ""

    spacing: 12

    // The transfer toolbar's commands, on every download.
    Action {
        id: startAll
        onTriggered: body.logic.startAll()
    }
    Action {
        id: pauseAll
        onTriggered: body.logic.pauseAll()
    }
    Action {
        id: stopAll
        onTriggered: body.logic.stopAll()
    }
    Action {
        id: deleteFinished
        onTriggered: body.logic.deleteFinished()
    }

    UsageLimitBanner {
        Layout.fillWidth: true
        text: body.logic.usageLimitText
    }
    // The toolbar, with the selection bar drawn over it while downloads are ticked.
    Item {
        id: toolbarSlot
        Layout.fillWidth: true
        implicitHeight: toolbar.implicitHeight

        TransferToolbar {
            id: toolbar
            width: toolbarSlot.width
            visible: downloads.selection.selectedCount === 0
            downloadSpeed: body.logic.downloadSpeedText
            whenDone: body.logic.whenDone
            nextChange: body.logic.schedule ? body.logic.schedule.nextChangeText : ""
            // Starting does nothing while the usage limit is reached.
            startAction: body.logic.usageLimitReached ? null : startAll
            pauseAction: pauseAll
            stopAction: stopAll
            deleteAction: deleteFinished
        }
    }
    // "Show it": the download already listed, brought into view and highlighted.
    Connections {
        target: body.logic
        function onRevealRequested(item: DownloadItem): void {
            downloads.reveal(item);
        }
    }
    DownloadsTable {
        id: downloads
        visible: !body.placeholderShown
        selectionBarHost: toolbarSlot
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.topMargin: 6
        manager: body.manager
        section: body.section
        sectionLabel: body.sectionLabel
        searchText: body.searchText
        settings: body.settings
        onAddRequested: body.logic.addDownload()
        onOpenLocationRequested: item => body.logic.openLocation(item)
        onCopySha256Requested: item => body.logic.copySha256(item)
        onOpenFailed: item => body.logic.reportOpenFailure(item)
        onDeleteRequested: items => body.logic.deleteItems(items)
        onStopRequested: items => body.logic.stopItems(items)
        onPauseRequested: items => body.logic.pauseItems(items)
    }
    Repeater {
        model: body.placeholderShown ? 1 : 0

        PlaceholderPanel {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 6
            label: body.sectionLabel
            iconName: body.entry.icon
            tint: body.entry.color
            compact: body.compact
            onAddRequested: body.logic.addDownload()
        }
    }
}
