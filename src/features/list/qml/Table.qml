pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// The table layout: one rounded panel with the header row, a divider and the rows, which are
// built only as they scroll into view.
Rectangle {
    id: table
    objectName: "tableLayout"

    required property DownloadSelection selection
    required property DownloadCommands commands
    required property DownloadListFilter downloads
    required property bool showTimeLeft

    signal selectAllToggled(bool value)
    signal tapped(DownloadItem item)
    signal tappedWith(DownloadItem item, int modifiers)
    signal activated(DownloadItem item)
    signal menuRequested(DownloadItem item, Item over, real x, real y)
    // The keys came to the list.
    signal focusEntered()

    // A narrow table (a laptop's window beside the sidebar) gives the name room: the speed moves
    // under the size instead of a column of its own, the size and the bar take less. The name is
    // what tells the rows apart.
    readonly property bool tight: table.width < 1000
    // Wide enough for "1023.9 MB / 1023.9 GB" whole; "512 KB / 80.0 MB" when tight.
    readonly property real sizeWidth: table.tight ? 112 : 136
    readonly property real speedWidth: table.tight ? 0 : 84
    readonly property real fixedWidth: 26 + table.speedWidth + table.sizeWidth + (table.showTimeLeft ? 84 : 0) + 120 + 132
    readonly property real gaps: (5 + (table.tight ? 0 : 1) + (table.showTimeLeft ? 1 : 0)) * 10
    readonly property real shared: Math.max(0, table.width - 28 - table.fixedWidth - table.gaps)
    // The bar reads as well at 200 px as wider, so the name takes whatever the window adds.
    readonly property real progressWidth: Math.min(200, Math.max(table.tight ? 96 : 110, table.shared * 0.3))
    readonly property real nameWidth: Math.max(0, table.shared - table.progressWidth)
    readonly property alias view: list

    function showRow(row: int): void {
        list.positionViewAtIndex(row, ListView.Contain);
    }

    radius: AppTheme.dark.radiusLarge
    // The list's panel is opaque: a translucent fill costs a blend of every pixel on each frame
    // of a scroll.
    color: AppTheme.dark.panel
    border.color: AppTheme.dark.divider
    clip: true

    HeaderRow {
        id: header
        width: parent.width
        showTimeLeft: table.showTimeLeft
        nameWidth: table.nameWidth
        progressWidth: table.progressWidth
        sizeWidth: table.sizeWidth
        speedInSize: table.tight
        // The selection may go first when the screen is taken down.
        allSelected: table.selection !== null && table.selection.allSelected
        partiallySelected: table.selection !== null && table.selection.partiallySelected
        sortColumn: table.downloads.sortColumn
        sortDescending: table.downloads.sortDescending
        onSelectAllToggled: value => table.selectAllToggled(value)
        onSortRequested: column => table.downloads.sortBy(column)
    }
    Rectangle {
        id: divider
        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: AppTheme.dark.divider
    }
    ListView {
        id: list
        objectName: "tableView"
        anchors.top: divider.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: table.downloads
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        // The list is one Tab stop; its keys (arrows, Space, Delete, Enter, Menu) act on the
        // focused row and are read by the downloads table around it.
        keyNavigationEnabled: false
        activeFocusOnTab: true
        Accessible.role: Accessible.List
        Accessible.name: "Downloads"
        ScrollBar.vertical: ScrollBar {}
        onActiveFocusChanged: {
            if (list.activeFocus && table.selection !== null)
                table.focusEntered();
        }

        delegate: TableRow {
            id: delegateRow
            width: list.width
            commands: table.commands
            showTimeLeft: table.showTimeLeft
            nameWidth: table.nameWidth
            progressWidth: table.progressWidth
            sizeWidth: table.sizeWidth
            speedInSize: table.tight
            selected: table.selection !== null && table.selection.revision >= 0 && table.selection.isSelected(delegateRow.downloadId)
            focused: table.selection !== null && table.selection.revision >= 0 && table.selection.focusedId === delegateRow.downloadId
            keyFocus: delegateRow.focused && list.activeFocus
            onTicked: value => table.selection.toggle(delegateRow.item, value)
            // A click on a row gives the keys to the list, from a column header too.
            onTapped: {
                list.forceActiveFocus(Qt.MouseFocusReason);
                table.tapped(delegateRow.item);
            }
            onTappedWith: modifiers => {
                list.forceActiveFocus(Qt.MouseFocusReason);
                table.tappedWith(delegateRow.item, modifiers);
            }
            onActivated: table.activated(delegateRow.item)
            onMenuRequested: (x, y) => table.menuRequested(delegateRow.item, delegateRow, x, y)
        }
    }
}
