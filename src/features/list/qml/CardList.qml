pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// The card layout: a scrolling list of cards, built only as they scroll into view. The line with
// the select-all box and the sort menu above it belongs to the downloads table.
ListView {
    id: list
    objectName: "cardLayout"

    required property DownloadSelection selection
    required property DownloadCommands commands
    required property DownloadListFilter downloads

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
