pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Shared
import Kvt.List

// The card layout: a scrolling list of cards, built only as they scroll into view.
ListView {
    id: list
    objectName: "cardLayout"

    required property DownloadSelection selection
    required property DownloadCommands commands
    required property DownloadListFilter downloads

    signal tapped(DownloadItem item)
    signal activated(DownloadItem item)
    signal menuRequested(DownloadItem item, Item over, real x, real y)

    function showRow(row: int): void {
        list.positionViewAtIndex(row, ListView.Contain);
    }

    clip: true
    spacing: 8
    model: list.downloads
    reuseItems: true
    boundsBehavior: Flickable.StopAtBounds
    keyNavigationEnabled: false
    ScrollBar.vertical: ScrollBar {}

    delegate: DownloadCard {
        id: delegateCard
        width: list.width - 10
        commands: list.commands
        selected: list.selection !== null && list.selection.revision >= 0 && list.selection.isSelected(delegateCard.downloadId)
        focused: list.selection !== null && list.selection.revision >= 0 && list.selection.focusedId === delegateCard.downloadId
        onTicked: value => list.selection.toggle(delegateCard.item, value)
        onTapped: list.tapped(delegateCard.item)
        onActivated: list.activated(delegateCard.item)
        onMenuRequested: (x, y) => list.menuRequested(delegateCard.item, delegateCard, x, y)
    }
}
