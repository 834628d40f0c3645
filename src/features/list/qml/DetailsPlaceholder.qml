pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme

// Without a focused download: the selection's summary, or how to see a download's details.
Row {
    id: placeholder
    objectName: "detailsPlaceholder"

    required property int selectedCount
    required property string selectedBytesText
    readonly property string text: placeholder.selectedCount > 0
        ? placeholder.selectedCount + " downloads selected · " + placeholder.selectedBytesText + " downloaded in total."
        : "Click a download to see its details here."

    spacing: 10

    Icon {
        anchors.verticalCenter: parent.verticalCenter
        name: placeholder.selectedCount > 0 ? "check_circle" : "touch_app"
        color: placeholder.selectedCount > 0 ? AppTheme.dark.accent : AppTheme.dark.textFaint
    }
    Text {
        objectName: "placeholderText"
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        width: placeholder.width - 30
        text: placeholder.text
        color: placeholder.selectedCount > 0 ? AppTheme.dark.text : AppTheme.dark.textMuted
        font.pixelSize: AppTheme.dark.fontBody
        elide: Text.ElideRight
    }
}
