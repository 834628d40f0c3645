pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// One download as a table row: tick box, name, progress, speed, size, time left, state, buttons.
// Selection tints it more strongly than focus.
Rectangle {
    id: row

    required property DownloadManager manager
    required property DownloadItem item
    required property string downloadId
    required property string fileName
    required property string url
    required property int status
    required property string error
    required property string savedPath
    required property real progress
    required property string progressText
    required property string sizeText
    required property string speedText
    required property string timeLeftText
    required property bool primaryActive
    required property bool stopActive
    required property bool openActive

    required property bool showTimeLeft
    required property bool selected
    required property bool focused
    required property real nameWidth
    required property real progressWidth

    signal ticked(bool value)
    signal tapped()
    signal activated()
    signal menuRequested(real x, real y)
    signal deleteClicked()
    signal openLocationClicked()

    objectName: "tableRow"
    implicitHeight: 58
    color: row.selected ? Qt.rgba(0x1D / 255, 0x7D / 255, 0xFE / 255, 0.12)
                        : row.focused ? Qt.rgba(1, 1, 1, 0.04) : "transparent"
    Accessible.role: Accessible.Row
    Accessible.name: row.fileName

    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: row.tapped()
        onDoubleTapped: row.activated()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (eventPoint, button) => row.menuRequested(eventPoint.position.x, eventPoint.position.y)
    }

    Row {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 10

        SelectBox {
            objectName: "rowSelectBox"
            anchors.verticalCenter: parent.verticalCenter
            value: row.selected
            tooltip: "Select"
            onToggled: value => row.ticked(value)
        }
        NameCell {
            anchors.verticalCenter: parent.verticalCenter
            width: row.nameWidth
            fileName: row.fileName
            url: row.url
            error: row.error
            savedPath: row.savedPath
        }
        ProgressCell {
            anchors.verticalCenter: parent.verticalCenter
            width: row.progressWidth
            status: row.status
            progress: row.progress
            progressText: row.progressText
        }
        MutedText {
            objectName: "speedText"
            width: 84
            height: row.height
            text: row.speedText
        }
        MutedText {
            objectName: "sizeText"
            width: 104
            height: row.height
            text: row.sizeText
        }
        MutedText {
            objectName: "timeLeftText"
            visible: row.showTimeLeft
            width: 84
            height: row.height
            text: row.timeLeftText
        }
        Item {
            width: 92
            height: row.height
            StatusPill {
                anchors.verticalCenter: parent.verticalCenter
                status: row.status
            }
        }
        RowActions {
            anchors.verticalCenter: parent.verticalCenter
            manager: row.manager
            item: row.item
            status: row.status
            primaryActive: row.primaryActive
            stopActive: row.stopActive
            openActive: row.openActive
            onDeleteClicked: row.deleteClicked()
            onOpenLocationClicked: row.openLocationClicked()
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: "#202637"
    }
}
