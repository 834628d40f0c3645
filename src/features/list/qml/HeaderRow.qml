pragma ComponentBehavior: Bound

import QtQuick
import Kvt.List

// The select-all box and the column captions, laid out exactly like the rows.
Item {
    id: header
    objectName: "headerRow"

    required property bool showTimeLeft
    required property real nameWidth
    required property real progressWidth
    required property real sizeWidth
    required property bool allSelected
    required property bool partiallySelected

    signal selectAllToggled(bool value)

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
        HeaderLabel {
            width: header.nameWidth
            height: header.height
            text: "Name"
        }
        HeaderLabel {
            width: header.progressWidth
            height: header.height
            text: "Progress"
        }
        HeaderLabel {
            width: 84
            height: header.height
            text: "Speed"
        }
        HeaderLabel {
            width: header.sizeWidth
            height: header.height
            text: "Size"
        }
        HeaderLabel {
            objectName: "timeLeftCaption"
            visible: header.showTimeLeft
            width: 84
            height: header.height
            text: "Time left"
        }
        HeaderLabel {
            width: 92
            height: header.height
            text: "Status"
        }
        Item {
            width: 132
            height: 1
        }
    }
}
