pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// One download as a card: tick box, badge, name and buttons on top, the bar under them, then the
// state, speed, size and time left on a wrapping line.
Rectangle {
    id: card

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

    required property bool selected
    required property bool focused
    // The focused row while the list has the keys: drawn with a ring.
    property bool keyFocus: false

    // Set while the list keeps the card aside for reuse.

    signal ticked(bool value)
    signal tapped()
    signal activated()
    signal menuRequested(real x, real y)

    // Set while the view keeps this row in its pool for reuse: out of sight, and out of the
    // accessibility tree, with nothing moving.
    property bool pooled: false

    ListView.onPooled: card.pooled = true
    ListView.onReused: card.pooled = false

    objectName: "downloadCard"
    implicitHeight: content.implicitHeight + 24
    radius: AppTheme.dark.radiusLarge
    // Opaque fills for the same reason as the table's panel.
    color: card.selected ? AppTheme.dark.selectedCard : card.focused ? AppTheme.dark.focusedCard : AppTheme.dark.panel
    border.width: card.keyFocus ? 2 : 1
    border.color: card.keyFocus ? AppTheme.dark.focusRing
                  : card.selected ? AppTheme.dark.alpha(AppTheme.dark.accent, 0.5) : AppTheme.dark.divider
    Accessible.role: Accessible.ListItem
    Accessible.name: card.fileName
    Accessible.selectable: true
    Accessible.selected: card.selected
    Accessible.focusable: true
    Accessible.focused: card.keyFocus
    Accessible.ignored: card.pooled

    DownloadNote {
        id: waitNote
        item: card.item
    }
    DownloadActions {
        id: actions
        commands: card.commands
        item: card.item
        canStart: card.canStart
        canPause: card.canPause
        canStop: card.canStop
        canOpenLocation: card.canOpenLocation
    }

    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: card.tapped()
        onDoubleTapped: card.activated()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: eventPoint => card.menuRequested(eventPoint.position.x, eventPoint.position.y)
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
                note: waitNote.text
                width: Math.max(0, content.width - 26 - 38 - buttons.width - 30)
                fileName: card.fileName
                url: card.url
                error: card.error
                savedPath: card.savedPath
            }
            RowActions {
                id: buttons
                anchors.verticalCenter: parent.verticalCenter
                actions: actions
            }
        }
        ProgressCell {
            width: parent.width
            showPercent: false
            status: card.status
            progress: card.progress
            progressText: card.progressText
            active: !card.pooled
        }
        Flow {
            width: parent.width
            spacing: 12

            StatusPill {
                status: card.shownState
            }
            MetaChip {
                objectName: "cardSpeed"
                iconName: "speed"
                text: card.speedText
            }
            MetaChip {
                objectName: "cardSize"
                iconName: "save"
                text: card.sizeText
            }
            MetaChip {
                objectName: "cardSpeedLimit"
                visible: card.speedLimitText.length > 0
                iconName: "speed"
                text: "Limit " + card.speedLimitText
            }
            MetaChip {
                objectName: "cardTimeLeft"
                iconName: "schedule"
                text: card.timeLeftText
            }
        }
    }
}
