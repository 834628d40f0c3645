pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Kvt.Shared
import Kvt.Settings
import Kvt.Menu

// The selected section beside (or under) the sidebar: the header, then the body of the section —
// transfers and the downloads list (a category's files, or its placeholder while it has none), the
// settings or the about panel.
// Only the body of the selected section exists; the others are made when their section is chosen.
Item {
    id: content
    objectName: "downloadsContent"

    required property menuEntry entry
    required property int section
    required property DownloadManager manager
    required property SettingsStore settings
    required property ExtensionServer server
    // The screen's commands and state.
    required property MainMenuLogic logic
    property bool showMenuButton: false

    signal openMenuRequested()

    readonly property bool compact: content.width < 720
    readonly property int group: content.entry.group
    readonly property string label: content.entry.label
    readonly property bool isAbout: content.group === MenuGroup.App && content.label === "About"
    readonly property bool isSettings: content.group === MenuGroup.App && !content.isAbout
    // What the search field holds narrows the list, at every width (the field stays open while
    // it holds a filter).
    readonly property string searchText: header.isDownloadView ? header.searchText : ""

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: content.compact ? 16 : 28
        anchors.rightMargin: content.compact ? 16 : 28
        anchors.topMargin: content.compact ? 12 : 22
        anchors.bottomMargin: content.compact ? 16 : 24
        spacing: 0

        ContentHeader {
            id: header
            Layout.fillWidth: true
            label: content.label
            group: content.group
            compact: content.compact
            searchAllowed: content.width >= 900
            showMenuButton: content.showMenuButton
            onOpenMenuRequested: content.openMenuRequested()
            onAddRequested: content.logic.addDownload()
        }
        Item {
            implicitHeight: content.compact ? 14 : 20
        }
        // Above every section, and never over the details panel.
        WebPageRequestList {
            Layout.fillWidth: true
            Layout.bottomMargin: visible ? (content.compact ? 14 : 20) : 0
            manager: content.manager
            onNotice: text => content.logic.showMessage(text)
        }
        // The download sections and the file categories share one list, so the ticked
        // downloads stay ticked from one to another where they are shown.
        Repeater {
            model: content.group === MenuGroup.Downloads || content.group === MenuGroup.Categories ? 1 : 0

            DownloadsBody {
                Layout.fillWidth: true
                Layout.fillHeight: true
                manager: content.manager
                logic: content.logic
                section: content.section
                sectionLabel: content.label
                searchText: content.searchText
                settings: content.settings
                entry: content.entry
                compact: content.compact
                // An empty category shows its own placeholder instead of the list's empty state.
                placeholderWhenEmpty: content.group === MenuGroup.Categories
            }
        }
        Repeater {
            model: content.isSettings ? 1 : 0

            SettingsPanel {
                Layout.fillWidth: true
                Layout.fillHeight: true
                settings: content.settings
                manager: content.manager
                server: content.server
                schedule: content.logic.schedule
                onNotice: text => content.logic.showMessage(text)
            }
        }
        Repeater {
            model: content.isAbout ? 1 : 0

            AboutPanel {
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
        }
    }
}
