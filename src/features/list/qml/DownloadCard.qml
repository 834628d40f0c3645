pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// One download as a card: tick box, badge, name and buttons on top, the bar under them, then the
// state, speed, size and time left on a wrapping line.
Rectangle {
    id: card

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

    required property bool selected
    required property bool focused

    signal ticked(bool value)
    signal tapped()
    signal activated()
    signal menuRequested(real x, real y)
    signal deleteClicked()
    signal openLocationClicked()

    objectName: "downloadCard"
    implicitHeight: content.implicitHeight + 24
    radius: 14
    // The accent at 12 %, white at 4 % and the surface at 50 % over the window background,
    // given opaque: a translucent fill costs a blend of every pixel on each frame of a scroll.
    color: card.selected ? "#0F1E37" : card.focused ? "#171A25" : "#121825"
    border.width: 1
    border.color: card.selected ? Qt.rgba(0x1D / 255, 0x7D / 255, 0xFE / 255, 0.5) : "#202637"
    Accessible.role: Accessible.ListItem
    Accessible.name: card.fileName

    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: card.tapped()
        onDoubleTapped: card.activated()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (eventPoint, button) => card.menuRequested(eventPoint.position.x, eventPoint.position.y)
    }

    Column {
        id: content
        x: 12
        y: 12
        width: card.width - 24
        spacing: 10

        Row {
            width: parent.width
            spacing: 10

            SelectBox {
                objectName: "cardSelectBox"
                anchors.verticalCenter: parent.verticalCenter
                value: card.selected
                tooltip: "Select"
                onToggled: value => card.ticked(value)
            }
            FileBadge {
                anchors.verticalCenter: parent.verticalCenter
                status: card.status
            }
            NameCell {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, content.width - 26 - 38 - actions.width - 30)
                fileName: card.fileName
                url: card.url
                error: card.error
                savedPath: card.savedPath
            }
            RowActions {
                id: actions
                anchors.verticalCenter: parent.verticalCenter
                manager: card.manager
                item: card.item
                status: card.status
                primaryActive: card.primaryActive
                stopActive: card.stopActive
                openActive: card.openActive
                onDeleteClicked: card.deleteClicked()
                onOpenLocationClicked: card.openLocationClicked()
            }
        }
        ProgressCell {
            width: parent.width
            showPercent: false
            status: card.status
            progress: card.progress
            progressText: card.progressText
        }
        Flow {
            width: parent.width
            spacing: 12

            StatusPill { status: card.status }
            MetaChip { objectName: "cardSpeed"; iconName: "speed"; text: card.speedText }
            MetaChip { objectName: "cardSize"; iconName: "save"; text: card.sizeText }
            MetaChip { objectName: "cardTimeLeft"; iconName: "schedule"; text: card.timeLeftText }
        }
    }
}
