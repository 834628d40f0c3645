pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt

// The card layout: a scrolling list of cards, built only as they scroll into view.
ListView {
    id: list
    objectName: "cardLayout"

    required property DownloadsTable host

    function showRow(row: int): void {
        list.positionViewAtIndex(row, ListView.Contain);
    }

    clip: true
    spacing: 8
    model: list.host.visibleModel
    reuseItems: true
    boundsBehavior: Flickable.StopAtBounds
    keyNavigationEnabled: false
    ScrollBar.vertical: ScrollBar {}

    delegate: DownloadCard {
        id: delegateCard
        width: list.width - 10
        manager: list.host.manager
        selected: list.host.selection.revision >= 0 && list.host.selection.isSelected(delegateCard.downloadId)
        focused: list.host.selection.revision >= 0 && list.host.selection.focusedId === delegateCard.downloadId
        onTicked: value => list.host.selection.toggle(delegateCard.item, value)
        onTapped: list.host.tap(delegateCard.item)
        onActivated: list.host.activate(delegateCard.item)
        onMenuRequested: (x, y) => list.host.openMenu(delegateCard.item, delegateCard, x, y)
        onDeleteClicked: list.host.deleteItems([delegateCard.item])
        onOpenLocationClicked: list.host.openLocationRequested(delegateCard.item)
    }
}
