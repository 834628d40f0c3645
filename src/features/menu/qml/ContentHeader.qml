pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Menu

// The section's header: the menu control in the narrow layout, title and subtitle, the search
// field and the add control of the views that list downloads.
RowLayout {
    id: header
    objectName: "contentHeader"

    required property string label
    required property int group
    required property bool compact
    // Wide enough for the search field to stand beside the title.
    required property bool searchAllowed
    property bool showMenuButton: false
    readonly property alias searchText: search.text
    // The download sections and the file categories list downloads.
    readonly property bool isDownloadView: header.group === MenuGroup.Downloads || header.group === MenuGroup.Categories
    // Narrower, a search control opens the field in the title's place; it stays open while it
    // holds a filter, so a filter survives any resize.
    property bool searchOpened: false
    readonly property bool searchInTitle: header.isDownloadView && !header.searchAllowed
                                          && (header.searchOpened || search.text.length > 0)
    readonly property bool searchShown: header.isDownloadView && (header.searchAllowed || header.searchInTitle)

    // Gives the search field the keys, opening it first where it is folded away (Ctrl+F).
    function openSearch(): void {
        if (!header.isDownloadView)
            return;
        header.searchOpened = true;
        search.forceActiveFocus();
        search.selectAll();
    }
    // Folds a narrow search away, when it holds no filter.
    function closeSearch(): void {
        if (search.text.length === 0)
            header.searchOpened = false;
    }

    readonly property string subtitle: {
        if (header.group === MenuGroup.Downloads)
            return "Manage and track your downloads";
        if (header.group === MenuGroup.Categories)
            return "Files in the " + header.label + " category";
        return header.label === "About" ? "About this application" : "App preferences and information";
    }

    signal openMenuRequested()
    signal addRequested()

    spacing: AppTheme.dark.spacing

    SquareIconButton {
        objectName: "openMenuButton"
        visible: header.showMenuButton
        iconName: "menu"
        toolTip: "Open menu"
        onClicked: header.openMenuRequested()
    }
    ColumnLayout {
        visible: !header.searchInTitle
        Layout.fillWidth: true
        Layout.leftMargin: header.showMenuButton ? 2 : 0
        spacing: 2

        Label {
            objectName: "contentTitle"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: header.label
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: header.compact ? AppTheme.dark.fontTitle : AppTheme.dark.fontHeadline
            font.weight: Font.Bold
            color: AppTheme.dark.text
        }
        Label {
            objectName: "contentSubtitle"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: header.subtitle
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: AppTheme.dark.fontBody
            color: AppTheme.dark.textMuted
        }
    }
    SearchField {
        id: search
        visible: header.searchShown
        Layout.fillWidth: header.searchInTitle
        sectionLabel: header.label
        Keys.onEscapePressed: event => {
            if (!header.searchInTitle) {
                event.accepted = false;
                return;
            }
            search.clear();
            header.searchOpened = false;
        }
        onActiveFocusChanged: {
            if (!search.activeFocus)
                header.closeSearch();
        }
    }
    SquareIconButton {
        objectName: "openSearchButton"
        visible: header.isDownloadView && !header.searchShown
        iconName: "search"
        toolTip: "Search " + header.label.toLowerCase() + " (Ctrl+F)"
        onClicked: header.openSearch()
    }
    Shortcut {
        sequence: "Ctrl+F"
        context: Qt.WindowShortcut
        enabled: header.isDownloadView
        onActivated: header.openSearch()
    }
    SquareIconButton {
        objectName: "addIconButton"
        visible: header.isDownloadView && header.compact
        iconName: "add"
        toolTip: "Add download"
        filled: true
        onClicked: header.addRequested()
    }
    FilledButton {
        objectName: "addButton"
        visible: header.isDownloadView && !header.compact
        text: "Add Download"
        iconName: "add"
        onClicked: header.addRequested()
    }
}
