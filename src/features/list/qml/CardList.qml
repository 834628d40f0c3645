pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// The card layout: a scrolling list of cards, built only as they scroll into view, under a line
// with the select-all box and the sort menu (cards have no column headers).
ListView {
    id: list
    objectName: "cardLayout"

    required property DownloadSelection selection
    required property DownloadCommands commands
    required property DownloadListFilter downloads

    signal selectAllToggled(bool value)
    signal tapped(DownloadItem item)
    signal activated(DownloadItem item)
    signal menuRequested(DownloadItem item, Item over, real x, real y)
    // The keys came to the list.
    signal focusEntered()

    function showRow(row: int): void {
        list.positionViewAtIndex(row, ListView.Contain);
    }

    clip: true
    spacing: 8
    model: list.downloads
    reuseItems: true
    boundsBehavior: Flickable.StopAtBounds
    // One Tab stop, as the table's rows (see Table.qml).
    keyNavigationEnabled: false
    activeFocusOnTab: true
    Accessible.role: Accessible.List
    Accessible.name: "Downloads"
    ScrollBar.vertical: ScrollBar {}
    onActiveFocusChanged: {
        if (list.activeFocus && list.selection !== null)
            list.focusEntered();
    }

    header: Item {
        width: list.width - 10
        height: 40

        SelectBox {
            objectName: "cardsSelectAllBox"
            tabStop: true
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            value: list.selection !== null && list.selection.allSelected
            partial: list.selection !== null && list.selection.partiallySelected
            tooltip: value ? "Clear selection" : "Select all"
            onToggled: value => list.selectAllToggled(value)
        }
        SortMenuButton {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            sortColumn: list.downloads.sortColumn
            sortDescending: list.downloads.sortDescending
            onSortRequested: column => list.downloads.sortBy(column)
        }
    }

    delegate: DownloadCard {
        id: delegateCard
        width: list.width - 10
        commands: list.commands
        selected: list.selection !== null && list.selection.revision >= 0 && list.selection.isSelected(delegateCard.downloadId)
        focused: list.selection !== null && list.selection.revision >= 0 && list.selection.focusedId === delegateCard.downloadId
        keyFocus: delegateCard.focused && list.activeFocus
        onTicked: value => list.selection.toggle(delegateCard.item, value)
        onTapped: {
            list.forceActiveFocus(Qt.MouseFocusReason);
            list.tapped(delegateCard.item);
        }
        onActivated: list.activated(delegateCard.item)
        onMenuRequested: (x, y) => list.menuRequested(delegateCard.item, delegateCard, x, y)
    }
}
