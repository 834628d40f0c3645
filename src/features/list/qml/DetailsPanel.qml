pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// Under the list: the focused download's details, or else the selection's summary or a hint.
// At most 200 tall; what does not fit scrolls inside.
Rectangle {
    id: panel
    objectName: "detailsPanel"

    required property DownloadItem item
    required property int selectedCount
    required property string selectedBytesText
    required property DownloadCommands commands

    implicitHeight: Math.min(200, content.implicitHeight + 28)
    radius: AppTheme.dark.radiusLarge
    color: AppTheme.dark.alpha(AppTheme.dark.surface, 0.5)
    border.color: AppTheme.dark.divider
    clip: true

    Flickable {
        id: flick
        objectName: "detailsScroll"
        anchors.fill: parent
        anchors.margins: 14
        contentWidth: width
        contentHeight: content.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: content
            width: flick.width

            // One of the two, made when it is needed.
            Repeater {
                model: panel.item ? 1 : 0

                DetailsBody {
                    width: content.width
                    item: panel.item
                    commands: panel.commands
                }
            }
            Repeater {
                model: panel.item ? 0 : 1

                DetailsPlaceholder {
                    width: content.width
                    selectedCount: panel.selectedCount
                    selectedBytesText: panel.selectedBytesText
                }
            }
        }
    }
}
