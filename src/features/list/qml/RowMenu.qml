pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Shared
import Kvt.List

// A download's right-click menu: its buttons' commands, and "Copy link" to take the link back
// to a browser.
Menu {
    id: menu
    objectName: "rowMenu"

    required property DownloadCommands commands
    property DownloadItem item: null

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
        dialogHost: menu.parent
    }

    MenuItem {
        objectName: "menuCopyLink"
        action: actions.copyLink
    }
    MenuSeparator {}
    MenuItem {
        objectName: "menuPrimary"
        action: actions.primary
    }
    MenuItem {
        objectName: "menuStop"
        action: actions.stop
    }
    MenuItem {
        objectName: "menuChangeLink"
        action: actions.changeLink
    }
    MenuItem {
        objectName: "menuOpenLocation"
        action: actions.openLocation
    }
    MenuItem {
        objectName: "menuDelete"
        action: actions.remove
    }
}
