pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Shared
import Kvt.List

// The downloads of one section, as a table (wide) or as cards (narrow), with the ticked
// downloads' bar above, the details panel below, and an empty state when nothing is listed.
// The selection lives as long as this list: across redraws, the switch of layout and the
// switches among the download sections; it is pruned to what is shown at every change.
FocusScope {
    id: table
    objectName: "downloadsTable"

    required property DownloadManager manager
    // Index of the section: 0 all, 1 downloading, 2 completed, 3 paused, 4 failed, 5 queued,
    // then the file categories 6 games, 7 documents, 8 movies, 9 music, 10 others.
    required property int section
    required property string sectionLabel
    // Narrows the list to downloads whose file name or link contains it, ignoring case.
    property string searchText: ""
    // Where the list's order is remembered; without it the order lasts as long as the view.
    property SettingsStore settings: null
    // Where the selection bar is drawn: over the screen's toolbar when given, so that ticking
    // shows one row of actions, not two. Otherwise it has a place kept above the list. Either
    // way the rows never move when the first download is ticked.
    property Item selectionBarHost: null

    // The main screen's commands: add downloads, reveal one download's file, delete a list of downloads.
    signal addRequested()
    signal openLocationRequested(DownloadItem item)
    // The SHA-256 of a finished download's file, for the clipboard.
    signal copySha256Requested(DownloadItem item)
    // A finished file did not open (a double-click, Enter, the row menu's Open).
    signal openFailed(DownloadItem item)
    signal deleteRequested(var items)
    // Stopping discards received data: the main screen asks first.
    signal stopRequested(var items)
    // Pausing a download whose server cannot resume starts it over: the main screen asks first.
    signal pauseRequested(var items)

    readonly property alias selection: selectionState
    readonly property alias visibleModel: visibleModel
    readonly property alias commands: commands
    readonly property alias rowMenu: rowMenu
    readonly property bool isEmpty: selectionState.visibleCount === 0
    readonly property bool cardLayout: table.width < 760
    readonly property bool showTimeLeft: table.width >= 900

    // The selection's operations, for the bars, rows and keys.
    function toggleAllVisible(value: bool): void {
        selectionState.toggleAll(selectionState.visibleItemObjects(), value);
    }
    // Highlights a download and brings it into view, with the keys on the list.
    function reveal(item: DownloadItem): void {
        const row = selectionState.rowOf(item);
        if (row < 0)
            return;
        selectionState.focus(item);
        table.showRow(row);
        table.focusList();
    }
    // Gives the keys to the list itself (not to a column header it held before), for a click
    // that highlights its own row.
    function focusList(): void {
        table.pointerEntry = true;
        const rows = rowsRepeater.itemAt(0) as Table;
        const cards = cardsRepeater.itemAt(0) as CardList;
        if (rows)
            rows.view.forceActiveFocus();
        else if (cards)
            cards.forceActiveFocus();
        table.pointerEntry = false;
    }
    // Set while a click gives the list the keys.
    property bool pointerEntry: false
    // The keys came to the list (Tab): a row is highlighted for them to act on.
    function enterList(): void {
        if (table.pointerEntry)
            return;
        if (!selectionState.focusedItem)
            table.showRow(selectionState.moveFocus(0));
        else
            table.showRow(selectionState.rowOf(selectionState.focusedItem));
    }
    // The delegate that shows a row now, for the row menu's place.
    function delegateAt(row: int): Item {
        const rows = rowsRepeater.itemAt(0) as Table;
        if (rows)
            return rows.view.itemAtIndex(row);
        const cards = cardsRepeater.itemAt(0) as CardList;
        return cards ? cards.itemAtIndex(row) : null;
    }
    function tap(item: DownloadItem): void {
        table.focusList();
        selectionState.focus(item);
    }
    // Ctrl+click adds or takes away one download, Shift+click ticks a range.
    function tapWith(item: DownloadItem, modifiers: int): void {
        table.focusList();
        if (modifiers & Qt.ShiftModifier)
            selectionState.tickRange(item);
        else
            selectionState.tickAlso(item);
    }
    function activate(item: DownloadItem): void {
        table.focusList();
        table.openOrFocus(item);
    }
    // Opens a finished file, saying so when it does not open; focuses any other download.
    function openOrFocus(item: DownloadItem): void {
        const opens = item.statusText === "completed" && item.savedPath.length > 0;
        if (!selectionState.activate(item) && opens)
            table.openFailed(item);
    }
    // The right-clicked row is highlighted while its menu is open (and after: it is the row the
    // keys and the details panel follow).
    function openMenu(item: DownloadItem, over: Item, x: real, y: real): void {
        selectionState.focus(item);
        rowMenu.item = item;
        rowMenu.returnFocusTo = table.Window.activeFocusItem;
        rowMenu.popup(over, x, y);
    }
    function showRow(row: int): void {
        if (row < 0)
            return;
        const rows = rowsRepeater.itemAt(0) as Table;
        if (rows)
            rows.showRow(row);
        const cards = cardsRepeater.itemAt(0) as CardList;
        if (cards)
            cards.showRow(row);
    }

    DownloadListModel {
        id: allDownloads
        manager: table.manager
        // A download just added is brought into view, wherever the order puts it.
        onRowsInserted: (parent, first, last) => {
            Qt.callLater(() => table.showRow(visibleModel.mapFromSource(allDownloads.index(last, 0)).row));
        }
    }
    DownloadListFilter {
        id: visibleModel
        sourceModel: allDownloads
        section: table.section
        searchText: table.searchText
        settings: table.settings
    }
    DownloadSelection {
        id: selectionState
        manager: table.manager
        model: visibleModel
        onDeleteRequested: items => table.deleteRequested(items)
    }
    DownloadCommands {
        id: commands
        manager: table.manager
        onOpenLocationRequested: item => table.openLocationRequested(item)
        onCopySha256Requested: item => table.copySha256Requested(item)
        onOpenRequested: item => table.openOrFocus(item)
        onDeleteRequested: items => table.deleteRequested(items)
        onStopRequested: items => table.stopRequested(items)
        onPauseRequested: items => table.pauseRequested(items)
    }

    // The selection bar's commands.
    Action {
        id: startSelected
        onTriggered: selectionState.startSelected()
    }
    Action {
        id: pauseSelected
        onTriggered: table.pauseRequested(selectionState.selectedVisibleObjects())
    }
    Action {
        id: stopSelected
        onTriggered: table.stopRequested(selectionState.selectedVisibleObjects())
    }
    Action {
        id: deleteSelected
        onTriggered: selectionState.requestDelete(selectionState.selectedVisibleObjects())
    }

    Keys.onPressed: event => {
        if (table.isEmpty)
            return;
        if ((event.key === Qt.Key_Down || event.key === Qt.Key_Up) && (event.modifiers & Qt.AltModifier)) {
            // Alt+Up and Alt+Down: "Move up" and "Move down" in the queue, the row's menu's moves.
            const focused = selectionState.focusedItem;
            if (focused && selectionState.move(focused, event.key === Qt.Key_Up ? DownloadManager.MoveUp : DownloadManager.MoveDown))
                table.showRow(selectionState.rowOf(focused));
        } else if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
            table.showRow(selectionState.moveFocus(event.key === Qt.Key_Down ? 1 : -1));
        } else if (event.key === Qt.Key_Space) {
            selectionState.tickFocused();
        } else if (event.key === Qt.Key_A && (event.modifiers & Qt.ControlModifier)) {
            table.toggleAllVisible(true);
        } else if (event.key === Qt.Key_Delete) {
            selectionState.requestDeleteOfCurrent();
        } else if (event.key === Qt.Key_Escape) {
            selectionState.clearSelection();
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            if (selectionState.focusedItem)
                table.openOrFocus(selectionState.focusedItem);
        } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            const focused = selectionState.focusedItem;
            const row = selectionState.rowOf(focused);
            table.showRow(row);
            const over = table.delegateAt(row);
            if (focused && over)
                table.openMenu(focused, over, 40, over.height / 2);
        } else {
            return;
        }
        event.accepted = true;
    }

    EmptyState {
        anchors.fill: parent
        visible: table.isEmpty
        noDownloads: table.manager === null || table.manager.count === 0
        sectionLabel: table.sectionLabel
        searchText: table.searchText
        onAddRequested: table.addRequested()
    }

    ColumnLayout {
        anchors.fill: parent
        visible: !table.isEmpty
        spacing: 12

        // The selection bar's place, kept while nothing is ticked, unless it is drawn elsewhere.
        Item {
            id: barSlot
            Layout.fillWidth: true
            visible: table.selectionBarHost === null
            implicitHeight: selectionBar.implicitHeight
        }
        // The table or the cards: only the one the width calls for exists.
        Repeater {
            id: rowsRepeater
            model: table.cardLayout ? 0 : 1

            Table {
                Layout.fillWidth: true
                Layout.fillHeight: true
                selection: selectionState
                commands: commands
                downloads: visibleModel
                showTimeLeft: table.showTimeLeft
                onSelectAllToggled: value => table.toggleAllVisible(value)
                onTapped: item => table.tap(item)
                onTappedWith: (item, modifiers) => table.tapWith(item, modifiers)
                onActivated: item => table.activate(item)
                onMenuRequested: (item, over, x, y) => table.openMenu(item, over, x, y)
                onFocusEntered: table.enterList()
            }
        }
        // Above the cards, which have no column headers: the select-all box and the sort menu.
        Item {
            objectName: "cardsHeader"
            Layout.fillWidth: true
            visible: table.cardLayout
            implicitHeight: 40

            SelectBox {
                objectName: "cardsSelectAllBox"
                tabStop: true
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                value: selectionState.allSelected
                partial: selectionState.partiallySelected
                tooltip: value ? "Clear selection" : "Select all"
                onToggled: value => table.toggleAllVisible(value)
            }
            SortMenuButton {
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                sortColumn: visibleModel.sortColumn
                sortDescending: visibleModel.sortDescending
                onSortRequested: column => visibleModel.sortBy(column)
            }
        }
        Repeater {
            id: cardsRepeater
            model: table.cardLayout ? 1 : 0

            CardList {
                Layout.fillWidth: true
                Layout.fillHeight: true
                selection: selectionState
                commands: commands
                downloads: visibleModel
                onTapped: item => table.tap(item)
                onActivated: item => table.activate(item)
                onMenuRequested: (item, over, x, y) => table.openMenu(item, over, x, y)
                onFocusEntered: table.enterList()
            }
        }
        DetailsPanel {
            Layout.fillWidth: true
            item: selectionState.focusedItem
            selectedCount: selectionState.selectedCount
            selectedBytesText: selectionState.selectedBytesText
            commands: commands
        }
    }

    SelectionBar {
        id: selectionBar
        parent: table.selectionBarHost === null ? barSlot : table.selectionBarHost
        width: parent.width
        anchors.verticalCenter: parent.verticalCenter
        visible: selectionState.selectedCount > 0
        count: selectionState.selectedCount
        startAction: startSelected
        pauseAction: pauseSelected
        stopAction: stopSelected
        deleteAction: deleteSelected
        onClearRequested: {
            selectionState.clearSelection();
            // The keys go back to the list: Space ticks the highlighted row again.
            table.focusList();
        }
    }

    RowMenu {
        id: rowMenu
        // The control that had the keys when the menu opened gets them back when it closes,
        // unless one of its commands opened a dialog that has them now.
        property Item returnFocusTo: null
        commands: commands
        onClosed: {
            const now = table.Window.activeFocusItem;
            if (rowMenu.returnFocusTo !== null && (now === null || now === table.Window.contentItem))
                rowMenu.returnFocusTo.forceActiveFocus(Qt.PopupFocusReason);
            rowMenu.returnFocusTo = null;
        }
        selection: selectionState
    }
}
