pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.Menu

// The web pages' requests that wait for the user, above the section's content: the first three
// stacked, and a line that opens the rest in a short scrolling list. It takes no space while
// nothing waits.
ColumnLayout {
    id: stack
    objectName: "webPageRequests"

    required property DownloadManager manager

    readonly property int shownAtOnce: pageRequests.shownAtOnce
    readonly property alias requests: pageRequests
    // Every request is listed, the list scrolling past a few.
    property bool expanded: false

    visible: pageRequests.count > 0
    spacing: AppTheme.dark.spacingSmall

    WebPageRequests {
        id: pageRequests
        manager: stack.manager
        onRequestsChanged: {
            if (pageRequests.count <= stack.shownAtOnce)
                stack.expanded = false;
        }
    }

    ListView {
        id: list
        objectName: "requestList"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(contentHeight, stack.expanded ? 4.5 * 64 : contentHeight)
        interactive: stack.expanded
        clip: true
        spacing: AppTheme.dark.spacingSmall
        model: stack.expanded ? pageRequests.requests : pageRequests.firstRequests
        ScrollBar.vertical: ScrollBar {}

        delegate: WebPageRequestCard {
            required property DownloadItem modelData
            width: list.width
            item: modelData
            requests: pageRequests
        }
    }
    TextButton {
        objectName: "requestsMoreButton"
        visible: pageRequests.count > stack.shownAtOnce
        text: stack.expanded ? "Show fewer" : pageRequests.moreText(pageRequests.count - stack.shownAtOnce)
        onClicked: stack.expanded = !stack.expanded
    }
}
