pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// A download's right-click menu: its buttons' actions, and "Copy link" to take the link back
// to a browser.
Menu {
    id: menu
    objectName: "rowMenu"

    required property DownloadManager manager
    property DownloadItem item: null

    signal copyLinkRequested(DownloadItem item)
    signal deleteRequested(DownloadItem item)
    signal openLocationRequested(DownloadItem item)

    readonly property int status: menu.item ? menu.item.status : DownloadStatus.Queued
    readonly property bool running: menu.status === DownloadStatus.Downloading

    MenuItem {
        objectName: "menuCopyLink"
        text: "Copy link"
        onTriggered: menu.copyLinkRequested(menu.item)
    }
    MenuSeparator {}
    MenuItem {
        objectName: "menuPrimary"
        text: menu.running ? "Pause" : "Start"
        enabled: menu.status !== DownloadStatus.Completed
        onTriggered: menu.running ? menu.manager.pause(menu.item) : menu.manager.start(menu.item)
    }
    MenuItem {
        objectName: "menuStop"
        text: "Stop"
        enabled: menu.running || menu.status === DownloadStatus.Paused
        onTriggered: menu.manager.stop(menu.item)
    }
    MenuItem {
        objectName: "menuOpenLocation"
        text: "Open file location"
        enabled: menu.item !== null && menu.item.savedPath.length > 0
        onTriggered: menu.openLocationRequested(menu.item)
    }
    MenuItem {
        objectName: "menuDelete"
        text: "Delete"
        onTriggered: menu.deleteRequested(menu.item)
    }
}
