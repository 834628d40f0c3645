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

    signal openLocationRequested(DownloadItem item)

    readonly property real contentHeight: loader.item ? loader.item.implicitHeight : 0

    implicitHeight: Math.min(200, panel.contentHeight + 28)
    radius: 14
    color: Qt.rgba(0x17 / 255, 0x1E / 255, 0x2E / 255, 0.5)
    border.color: "#202637"
    clip: true

    Flickable {
        id: flick
        objectName: "detailsScroll"
        anchors.fill: parent
        anchors.margins: 14
        contentWidth: width
        contentHeight: panel.contentHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Loader {
            id: loader
            width: flick.width
            sourceComponent: panel.item ? bodyComponent : placeholderComponent
        }
    }

    Component {
        id: bodyComponent
        DetailsBody {
            item: panel.item
            onOpenLocationRequested: item => panel.openLocationRequested(item)
        }
    }
    Component {
        id: placeholderComponent
        DetailsPlaceholder {
            selectedCount: panel.selectedCount
            selectedBytesText: panel.selectedBytesText
        }
    }
}
