pragma ComponentBehavior: Bound

import QtQuick
import Kvt.List

// The select-all box and the column captions, laid out exactly like the rows; a caption sorts
// the list by its column.
Item {
    id: header
    objectName: "headerRow"

    required property bool showTimeLeft
    required property real nameWidth
    required property real progressWidth
    required property real sizeWidth
    // The speed reads under the size, without a column of its own.
    property bool speedInSize: false
    required property bool allSelected
    required property bool partiallySelected
    required property string sortColumn
    required property bool sortDescending

    signal selectAllToggled(bool value)
    signal sortRequested(string column)

    implicitHeight: 40

    Row {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 10

        SelectBox {
            objectName: "selectAllBox"
            tabStop: true
            anchors.verticalCenter: parent.verticalCenter
            value: header.allSelected
            partial: header.partiallySelected
            tooltip: header.allSelected ? "Clear selection" : "Select all"
            onToggled: value => header.selectAllToggled(value)
        }
        SortHeader {
            objectName: "nameHeader"
            width: header.nameWidth
            height: header.height
            text: "Name"
            column: "name"
            sortColumn: header.sortColumn
            sortDescending: header.sortDescending
            onClicked: header.sortRequested("name")
        }
        SortHeader {
            objectName: "progressHeader"
            width: header.progressWidth
            height: header.height
            text: "Progress"
            column: "progress"
            sortColumn: header.sortColumn
            sortDescending: header.sortDescending
            onClicked: header.sortRequested("progress")
        }
        SortHeader {
            objectName: "speedHeader"
            visible: !header.speedInSize
            width: 84
            height: header.height
            text: "Speed"
            column: "speed"
            sortColumn: header.sortColumn
            sortDescending: header.sortDescending
            onClicked: header.sortRequested("speed")
        }
        SortHeader {
            objectName: "sizeHeader"
            width: header.sizeWidth
            height: header.height
            text: "Size"
            column: "size"
            sortColumn: header.sortColumn
            sortDescending: header.sortDescending
            onClicked: header.sortRequested("size")
        }
        SortHeader {
            objectName: "timeLeftCaption"
            visible: header.showTimeLeft
            width: 84
            height: header.height
            text: "Time left"
            column: "timeleft"
            sortColumn: header.sortColumn
            sortDescending: header.sortDescending
            onClicked: header.sortRequested("timeleft")
        }
        SortHeader {
            objectName: "statusHeader"
            width: 120
            height: header.height
            text: "Status"
            column: "status"
            sortColumn: header.sortColumn
            sortDescending: header.sortDescending
            onClicked: header.sortRequested("status")
        }
        // Above the rows' buttons, which have no caption: every order, "Added" among them.
        Item {
            width: 132
            height: header.height

            SortMenuButton {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                sortColumn: header.sortColumn
                sortDescending: header.sortDescending
                onSortRequested: column => header.sortRequested(column)
            }
        }
    }
}
