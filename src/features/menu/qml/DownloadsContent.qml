// Not a bound component: Qt 6.4's Loader cannot create bound components.

import QtQuick
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.List
import Kvt.Settings
import Kvt.Menu

// The selected section beside (or under) the sidebar: the header, then the body of the section —
// transfers and the downloads list, a category's placeholder, the settings or the about panel.
Item {
    id: content
    objectName: "downloadsContent"

    required property var entry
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
    // Only what the visible search field holds narrows the list.
    readonly property string searchText: header.searchShown ? header.searchText : ""

    ColumnLayout {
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
        Loader {
            id: body
            objectName: "contentBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: {
                if (content.group === MenuGroup.Downloads)
                    return downloadsBody;
                if (content.group === MenuGroup.Categories)
                    return placeholderBody;
                return content.label === "About" ? aboutBody : settingsBody;
            }
        }
    }

    Component {
        id: downloadsBody

        ColumnLayout {
            spacing: 12

            UsageLimitBanner {
                Layout.fillWidth: true
                text: content.logic.usageLimitText
            }
            TransferToolbar {
                Layout.fillWidth: true
                downloadSpeed: content.logic.downloadSpeedText
                // Starting does nothing while the usage limit is reached.
                startAction: content.logic.usageLimitReached ? null : () => content.logic.startAll()
                pauseAction: () => content.logic.pauseAll()
                stopAction: () => content.logic.stopAll()
                deleteAction: () => content.logic.deleteFinished()
            }
            DownloadsTable {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.topMargin: 6
                manager: content.manager
                section: content.section
                sectionLabel: content.label
                searchText: content.searchText
                onAddRequested: content.logic.addDownload()
                onOpenLocationRequested: item => content.logic.openLocation(item)
                onDeleteRequested: items => content.logic.deleteItems(items)
            }
        }
    }

    Component {
        id: placeholderBody

        PlaceholderPanel {
            label: content.label
            iconName: content.entry.icon
            tint: content.entry.color
            compact: content.compact
            onAddRequested: content.logic.addDownload()
        }
    }

    Component {
        id: settingsBody

        SettingsPanel {
            settings: content.settings
            manager: content.manager
            server: content.server
            onNotice: text => content.logic.showMessage(text)
        }
    }

    Component {
        id: aboutBody

        AboutPanel {
        }
    }
}
