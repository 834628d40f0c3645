pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme
import Kvt.Shared
import Kvt.Menu

// The application's one screen: the sidebar as a permanent column when wide or as an opening menu
// when narrow, the selected section's content, the dialogs and the bottom notice.
Item {
    id: screen
    objectName: "mainMenu"

    required property SettingsStore settings
    required property DownloadManager manager
    required property ExtensionServer server
    property DownloadSchedule schedule: null
    property WhenDone whenDone: null

    readonly property bool wide: screen.width >= 900
    readonly property real sideBarWidth: screen.width >= 1280 ? 288 : 264
    readonly property real menuWidth: screen.width < 400 ? 0.86 * screen.width : 300
    readonly property alias logic: logic
    readonly property alias menu: menu
    readonly property alias notice: notice
    readonly property alias addDialog: addDialog
    readonly property alias deleteDialog: deleteDialog
    readonly property alias stopDialog: stopDialog
    readonly property alias existingFileDialog: existingFileDialog

    function openMenu(): void {
        if (!screen.wide)
            menu.open();
    }

    onWideChanged: {
        if (screen.wide)
            menu.close();
    }

    ScreenDialogs {
        id: dialogs
        onAddDialogRequested: links => addDialog.openWith(links)
        onDeleteDialogRequested: (count, title, question) => deleteDialog.openFor(count, title, question)
        onStopDialogRequested: question => stopDialog.openFor(question)
        onPauseDialogRequested: question => stopDialog.openForPause(question)
        onAlreadyListedDialogRequested: question => stopDialog.openForListed(question)
        onAlreadyDownloadedDialogRequested: question => stopDialog.openForDownloaded(question)
    }

    MainMenuLogic {
        id: logic
        manager: screen.manager
        dialogs: dialogs
        settings: screen.settings
        schedule: screen.schedule
        whenDone: screen.whenDone
        onNotice: text => notice.show(text)
        onCloseMenuRequested: menu.close()
    }

    // The permanent column exists only in the wide layout.
    Repeater {
        model: screen.wide ? 1 : 0

        SideBar {
            objectName: "permanentSideBar"
            width: screen.sideBarWidth
            height: screen.height
            entries: logic.entries
            categoryStartIndex: logic.categoryStartIndex
            appStartIndex: logic.appStartIndex
            selectedIndex: logic.selectedIndex
            counts: logic.counts
            showClose: false
            onSelect: index => logic.handleSelection(index)
        }
    }

    Rectangle {
        visible: screen.wide
        x: screen.sideBarWidth
        width: 1
        height: screen.height
        color: AppTheme.dark.divider
    }

    DownloadsContent {
        x: screen.wide ? screen.sideBarWidth + 1 : 0
        width: screen.width - x
        height: screen.height
        entry: logic.selectedEntry
        section: logic.selectedIndex
        manager: screen.manager
        settings: screen.settings
        server: screen.server
        logic: logic
        showMenuButton: !screen.wide
        onOpenMenuRequested: screen.openMenu()
    }

    Drawer {
        id: menu
        objectName: "menuDrawer"
        edge: Qt.LeftEdge
        width: screen.menuWidth
        height: screen.height
        interactive: !screen.wide
        modal: true
        padding: 0
        Overlay.modal: Rectangle {
            color: AppTheme.dark.scrim
        }
        background: Rectangle {
            color: AppTheme.dark.surface
        }

        SideBar {
            objectName: "menuSideBar"
            anchors.fill: parent
            entries: logic.entries
            categoryStartIndex: logic.categoryStartIndex
            appStartIndex: logic.appStartIndex
            selectedIndex: logic.selectedIndex
            counts: logic.counts
            showClose: true
            onSelect: index => logic.handleSelection(index)
            onCloseRequested: menu.close()
        }
    }

    AddDownloadDialog {
        id: addDialog
        dialogs: dialogs
    }

    WhenDoneNotice {
        objectName: "whenDoneNotice"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 16
        width: Math.min(screen.width - 32, 560)
        whenDone: screen.whenDone
    }

    DeleteDownloadDialog {
        id: deleteDialog
        dialogs: dialogs
    }

    StopDownloadDialog {
        id: stopDialog
        dialogs: dialogs
    }

    ExistingFileDialog {
        id: existingFileDialog
        questions: screen.manager.existingFiles
    }

    BottomNotice {
        id: notice
    }

    Shortcut {
        sequence: "Ctrl+N"
        context: Qt.WindowShortcut
        onActivated: logic.addDownload()
    }

    // Links dropped onto the window open the add dialog with them.
    DropArea {
        anchors.fill: parent
        onDropped: drop => {
            const links = drop.hasUrls ? drop.urls.map(url => url.toString()).join("\n") : drop.text;
            if (links.trim().length === 0)
                return;
            drop.accept(Qt.CopyAction);
            logic.addDownload(links);
        }
    }
}
