pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme

// What the list area shows when nothing is listed: why, and with no downloads at all in
// "All Downloads", the way to add one.
Rectangle {
    id: empty
    objectName: "emptyState"

    // No download exists at all (rather than none in this section).
    required property bool noDownloads
    required property string sectionLabel
    // The search the view is narrowed by; when it hides every download, it is what is named.
    property string searchText: ""
    readonly property string search: empty.searchText.trim()

    signal addRequested()

    readonly property string title: {
        if (!empty.noDownloads && empty.search.length > 0)
            return "No downloads match \u201C" + empty.search + "\u201D";
        if (!empty.noDownloads)
            return "Nothing in this view";
        switch (empty.sectionLabel) {
        case "Downloading": return "Nothing downloading right now";
        case "Completed": return "No completed downloads";
        case "Paused": return "No paused downloads";
        case "Failed": return "No failed downloads";
        case "Queued": return "Nothing in the queue";
        default: return "No downloads yet";
        }
    }
    readonly property string message: {
        if (!empty.noDownloads && empty.search.length > 0)
            return "Check the spelling, or clear the search to see every download here.";
        if (!empty.noDownloads)
            return "Pick another section in the sidebar to see your other downloads.";
        switch (empty.sectionLabel) {
        case "Downloading": return "Active transfers will appear here with live progress.";
        case "Completed": return "Finished downloads will be listed in this section.";
        case "Paused": return "Paused transfers can be resumed from this section.";
        case "Failed": return "Transfers that need attention will show up here.";
        case "Queued": return "Downloads waiting for their turn are listed here in the order they start.";
        default: return "Paste a link and KVT will take care of the rest.";
        }
    }
    readonly property bool showsAdd: empty.noDownloads && empty.sectionLabel === "All Downloads"

    radius: AppTheme.dark.radiusLarge
    color: AppTheme.dark.alpha(AppTheme.dark.surface, 0.5)
    border.color: AppTheme.dark.divider

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 380)
        spacing: 10

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 72
            radius: 36
            color: AppTheme.dark.alpha(AppTheme.dark.accent, 0.12)

            Icon {
                objectName: "emptyIcon"
                anchors.centerIn: parent
                name: empty.noDownloads ? "inbox" : empty.search.length > 0 ? "search_off" : "filter_alt_off"
                size: 34
                color: AppTheme.dark.accent
            }
        }
        Label {
            objectName: "emptyTitle"
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: empty.title
            color: AppTheme.dark.text
            font.pixelSize: AppTheme.dark.fontHeading
            font.bold: true
        }
        Label {
            objectName: "emptyMessage"
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: empty.message
            color: AppTheme.dark.textSecondary
            font.pixelSize: AppTheme.dark.fontBody
        }
        FilledButton {
            objectName: "emptyAddButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: empty.showsAdd
            text: "Add Download"
            iconName: "add_link"
            onClicked: empty.addRequested()
        }
    }
}
