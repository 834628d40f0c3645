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
        HeaderLabel {
            width: 84
            height: header.height
            text: "Speed"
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
        HeaderLabel {
            objectName: "timeLeftCaption"
            visible: header.showTimeLeft
            width: 84
            height: header.height
            text: "Time left"
        }
        SortHeader {
            objectName: "statusHeader"
            width: 92
            height: header.height
            text: "Status"
            column: "status"
            sortColumn: header.sortColumn
            sortDescending: header.sortDescending
            onClicked: header.sortRequested("status")
        }
        // Above the rows' buttons: the order the downloads were added in.
        SortHeader {
            objectName: "addedHeader"
            width: 132
            height: header.height
            text: "Added"
            column: "added"
            sortColumn: header.sortColumn
            sortDescending: header.sortDescending
            onClicked: header.sortRequested("added")
        }
    }
}
