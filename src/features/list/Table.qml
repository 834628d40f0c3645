pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt

// The table layout: one rounded panel with the header row, a divider and the rows, which are
// built only as they scroll into view.
Rectangle {
    id: table
    objectName: "tableLayout"

    required property DownloadsTable host
    required property bool showTimeLeft

    readonly property real fixedWidth: 26 + 84 + 104 + (table.showTimeLeft ? 84 : 0) + 92 + 132
    readonly property real gaps: (table.showTimeLeft ? 7 : 6) * 10
    readonly property real shared: Math.max(0, table.width - 28 - table.fixedWidth - table.gaps)
    readonly property real nameWidth: table.shared * 3 / 5
    readonly property real progressWidth: table.shared * 2 / 5
    readonly property alias view: list

    function showRow(row: int): void {
        list.positionViewAtIndex(row, ListView.Contain);
    }

    radius: 14
    color: Qt.rgba(0x17 / 255, 0x1E / 255, 0x2E / 255, 0.5)
    border.color: "#202637"
    clip: true

    HeaderRow {
        id: header
        width: parent.width
        showTimeLeft: table.showTimeLeft
        nameWidth: table.nameWidth
        progressWidth: table.progressWidth
        allSelected: table.host.selection.allSelected
        partiallySelected: table.host.selection.partiallySelected
        onSelectAllToggled: value => table.host.toggleAllVisible(value)
    }
    Rectangle {
        id: divider
        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: "#202637"
    }
    ListView {
        id: list
        objectName: "tableView"
        anchors.top: divider.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: table.host.visibleModel
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        ScrollBar.vertical: ScrollBar {}

        delegate: TableRow {
            id: delegateRow
            width: list.width
            manager: table.host.manager
            showTimeLeft: table.showTimeLeft
            nameWidth: table.nameWidth
            progressWidth: table.progressWidth
            selected: table.host.selection.revision >= 0 && table.host.selection.isSelected(delegateRow.downloadId)
            focused: table.host.selection.revision >= 0 && table.host.selection.focusedId === delegateRow.downloadId
            onTicked: value => table.host.selection.toggle(delegateRow.item, value)
            onTapped: table.host.tap(delegateRow.item)
            onActivated: table.host.activate(delegateRow.item)
            onMenuRequested: (x, y) => table.host.openMenu(delegateRow.item, delegateRow, x, y)
            onDeleteClicked: table.host.deleteItems([delegateRow.item])
            onOpenLocationClicked: table.host.openLocationRequested(delegateRow.item)
        }
    }
}
