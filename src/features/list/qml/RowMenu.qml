pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// A download's right-click menu: its buttons' commands, "Copy link" to take the link back
// to a browser, "Copy SHA-256" for a finished file, a speed cap of its own, and its place in the
// queue. A move acts on all the ticked downloads when the download is one of them, counted among
// the downloads shown.
Menu {
    id: menu
    objectName: "rowMenu"

    required property DownloadCommands commands
    property DownloadItem item: null
    // The list's selection and what it shows; the moves are offered with it.
    property DownloadSelection selection: null
    readonly property bool canMove: menu.selection !== null && menu.item !== null
                                    && menu.selection.visibleCount > 1

    function move(how: int): void {
        if (menu.selection)
            menu.selection.move(menu.item, how);
    }

    // Popups live in the window's overlay, outside the frame's theme, so they take it here.
    Material.theme: Material.Dark
    Material.accent: AppTheme.dark.accent
    Material.foreground: AppTheme.dark.text
    Material.background: AppTheme.dark.surface
    // The interface's size, not the touch-sized default.
    font.pixelSize: AppTheme.dark.fontBody

    topPadding: 6
    bottomPadding: 6
    background: Rectangle {
        implicitWidth: 200
        radius: AppTheme.dark.radius
        color: AppTheme.dark.surface
        border.width: 1
        border.color: AppTheme.dark.raisedBorder
    }

    DownloadFigures {
        id: state
        item: menu.item
    }
    DownloadActions {
        id: actions
        commands: menu.commands
        item: menu.item
        canStart: state.canStart
        canPause: state.canPause
        canStop: state.canStop
        canOpenLocation: state.canOpenLocation
        canChangeLink: state.canChangeLink
        canRetryNow: state.canRetryNow
        canCopySha256: state.canCopySha256
        canLimit: state.canLimit
        speedLimit: state.speedLimit
        dialogHost: menu.parent
    }

    // Rows of a desktop menu's height rather than a touch screen's.
    MenuItem {
        implicitHeight: 34
        objectName: "menuCopyLink"
        action: actions.copyLink
    }
    MenuItem {
        implicitHeight: 34
        objectName: "menuCopySha256"
        visible: actions.copySha256.enabled
        height: visible ? implicitHeight : 0
        action: actions.copySha256
    }
    MenuSeparator {}
    MenuItem {
        implicitHeight: 34
        objectName: "menuRetryNow"
        visible: actions.retryNow.enabled
        height: visible ? implicitHeight : 0
        action: actions.retryNow
    }
    MenuItem {
        implicitHeight: 34
        objectName: "menuStart"
        visible: !actions.canPause
        height: visible ? implicitHeight : 0
        action: actions.start
    }
    MenuItem {
        implicitHeight: 34
        objectName: "menuPause"
        visible: actions.canPause
        height: visible ? implicitHeight : 0
        action: actions.pause
    }
    MenuItem {
        implicitHeight: 34
        objectName: "menuStop"
        action: actions.stop
    }
    MenuItem {
        implicitHeight: 34
        objectName: "menuChangeLink"
        action: actions.changeLink
    }
    MenuItem {
        implicitHeight: 34
        objectName: "menuLimit"
        action: actions.limit
    }
    MenuSeparator {}
    MenuItem {
        implicitHeight: 34
        objectName: "menuMoveToTop"
        text: "Move to top"
        enabled: menu.canMove
        onTriggered: menu.move(DownloadManager.MoveToTop)
    }
    MenuItem {
        implicitHeight: 34
        objectName: "menuMoveUp"
        text: "Move up"
        enabled: menu.canMove
        onTriggered: menu.move(DownloadManager.MoveUp)
    }
    MenuItem {
        implicitHeight: 34
        objectName: "menuMoveDown"
        text: "Move down"
        enabled: menu.canMove
        onTriggered: menu.move(DownloadManager.MoveDown)
    }
    MenuItem {
        implicitHeight: 34
        objectName: "menuMoveToBottom"
        text: "Move to bottom"
        enabled: menu.canMove
        onTriggered: menu.move(DownloadManager.MoveToBottom)
    }
    MenuSeparator {}
    MenuItem {
        implicitHeight: 34
        objectName: "menuOpen"
        visible: actions.open.enabled
        height: visible ? implicitHeight : 0
        action: actions.open
    }
    MenuItem {
        implicitHeight: 34
        objectName: "menuOpenLocation"
        action: actions.openLocation
    }
    MenuItem {
        implicitHeight: 34
        objectName: "menuDelete"
        action: actions.remove
    }
}
