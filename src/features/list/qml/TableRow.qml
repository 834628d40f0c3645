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

    required property DownloadCommands commands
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
    required property bool canStart
    required property bool canPause
    required property bool canStop
    required property bool canOpenLocation
    // The status told apart: Stopped, Waiting to retry, Needs approval (StatusLook's values).
    required property int shownState
    required property string speedLimitText

    required property bool showTimeLeft
    required property bool selected
    required property bool focused
    // The focused row while the list has the keys: drawn with a ring.
    property bool keyFocus: false
    required property real nameWidth
    required property real progressWidth
    required property real sizeWidth
    // The speed reads under the size, without a column of its own.
    property bool speedInSize: false

    // Set while the list keeps the row aside for reuse.

    signal ticked(bool value)
    signal tapped()
    // A click with Ctrl or Shift held.
    signal tappedWith(int modifiers)
    signal activated()
    signal menuRequested(real x, real y)

    // Set while the view keeps this row in its pool for reuse: out of sight, and out of the
    // accessibility tree, with nothing moving.
    property bool pooled: false

    ListView.onPooled: row.pooled = true
    ListView.onReused: row.pooled = false

    objectName: "tableRow"
    implicitHeight: 58
    color: row.selected ? AppTheme.dark.selectedFill : row.focused ? AppTheme.dark.focusedFill : "transparent"
    Accessible.role: Accessible.Row
    Accessible.name: row.fileName
    Accessible.selectable: true
    Accessible.selected: row.selected
    Accessible.focusable: true
    Accessible.focused: row.keyFocus
    Accessible.ignored: row.pooled

    DownloadNote {
        id: waitNote
        item: row.item
    }
    DownloadActions {
        id: actions
        commands: row.commands
        item: row.item
        canStart: row.canStart
        canPause: row.canPause
        canStop: row.canStop
        canOpenLocation: row.canOpenLocation
    }

    TapHandler {
        acceptedButtons: Qt.LeftButton
        acceptedModifiers: Qt.NoModifier
        onTapped: row.tapped()
        onDoubleTapped: row.activated()
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        acceptedModifiers: Qt.ControlModifier
        onTapped: row.tappedWith(Qt.ControlModifier)
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        acceptedModifiers: Qt.ShiftModifier
        onTapped: row.tappedWith(Qt.ShiftModifier)
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: eventPoint => row.menuRequested(eventPoint.position.x, eventPoint.position.y)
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
            note: waitNote.text
            capText: row.speedLimitText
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
            active: !row.pooled
        }
        MutedText {
            objectName: "speedText"
            visible: !row.speedInSize
            width: 84
            height: row.height
            text: row.speedText
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: row.sizeWidth

            MutedText {
                objectName: "sizeText"
                width: parent.width
                text: row.sizeText
            }
            MutedText {
                objectName: "speedUnderSize"
                visible: row.speedInSize && row.canPause && row.speedText !== "--"
                width: parent.width
                text: row.speedText
            }
        }
        MutedText {
            objectName: "timeLeftText"
            visible: row.showTimeLeft
            width: 84
            height: row.height
            text: row.timeLeftText
        }
        Item {
            width: 120
            height: row.height

            StatusPill {
                anchors.verticalCenter: parent.verticalCenter
                status: row.shownState
            }
        }
        RowActions {
            anchors.verticalCenter: parent.verticalCenter
            actions: actions
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: AppTheme.dark.divider
    }
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: 2
        visible: row.keyFocus
        color: "transparent"
        radius: AppTheme.dark.radiusSmall
        border.width: 2
        border.color: AppTheme.dark.focusRing
    }
}
