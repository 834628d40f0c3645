pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// Without a focused download: the selection's summary, or how to see a download's details.
Row {
    id: placeholder
    objectName: "detailsPlaceholder"

    required property int selectedCount
    required property string selectedBytesText
    readonly property string text: placeholder.selectedCount > 0
        ? placeholder.selectedCount + " downloads selected · " + placeholder.selectedBytesText + " downloaded in total."
        : "Tap a download to see its details here."

    spacing: 10

    Icon {
        anchors.verticalCenter: parent.verticalCenter
        name: placeholder.selectedCount > 0 ? "check_circle" : "touch_app"
        size: 20
        color: placeholder.selectedCount > 0 ? "#1D7DFE" : Qt.rgba(1, 1, 1, 0.45)
    }
    Text {
        objectName: "placeholderText"
        anchors.verticalCenter: parent.verticalCenter
        width: placeholder.width - 30
        text: placeholder.text
        color: placeholder.selectedCount > 0 ? "white" : Qt.rgba(1, 1, 1, 0.55)
        font.pixelSize: 13
        elide: Text.ElideRight
    }
}
