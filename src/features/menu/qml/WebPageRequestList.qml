pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.Menu

// The web pages' requests that wait for the user, above the section's content, in a bounded
// height whatever their number: one request is a card; several are one banner ("5 web pages
// asked to download") with Start all, Remove all and Review, which opens their cards in a short
// scrolling list. It takes no space while nothing waits.
ColumnLayout {
    id: stack
    objectName: "webPageRequests"

    required property DownloadManager manager
    // The list of cards is open (several requests only).
    property bool expanded: false
    // How many cards the open list shows before it scrolls.
    readonly property real cardsShown: 2.5

    readonly property alias requests: pageRequests
    readonly property bool banner: pageRequests.count > 1

    // What an answer did, for the screen's notice.
    signal notice(string text)

    visible: pageRequests.count > 0
    spacing: AppTheme.dark.spacingSmall

    function say(text: string): void {
        if (text.length > 0)
            stack.notice(text);
    }

    WebPageRequests {
        id: pageRequests
        manager: stack.manager
        onRequestsChanged: {
            if (pageRequests.count <= 1)
                stack.expanded = false;
        }
    }

    Rectangle {
        objectName: "requestsBanner"
        visible: stack.banner
        Layout.fillWidth: true
        implicitHeight: bannerRow.implicitHeight + 2 * AppTheme.dark.spacingSmall
        radius: AppTheme.dark.radius
        color: AppTheme.dark.alpha(AppTheme.dark.accent, 0.12)
        border.width: 1
        border.color: AppTheme.dark.alpha(AppTheme.dark.accent, 0.5)

        RowLayout {
            id: bannerRow
            anchors.fill: parent
            anchors.margins: AppTheme.dark.spacingSmall
            spacing: AppTheme.dark.spacing

            Icon {
                name: "public"
                size: 22
                color: AppTheme.dark.accent
            }
            Label {
                objectName: "requestsBannerText"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: pageRequests.bannerText(pageRequests.count)
                color: AppTheme.dark.text
                font.pixelSize: AppTheme.dark.fontBody
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            TextButton {
                objectName: "requestsReviewButton"
                text: stack.expanded ? "Hide" : "Review"
                onClicked: stack.expanded = !stack.expanded
            }
            OutlinedButton {
                objectName: "requestsRemoveAllButton"
                text: "Remove all"
                iconName: "close"
                onClicked: stack.say(pageRequests.removeAll())
            }
            FilledButton {
                objectName: "requestsStartAllButton"
                text: "Start all"
                iconName: "play_arrow"
                onClicked: stack.say(pageRequests.startAll())
            }
        }
    }

    // The cards: a plain column (its buttons are in the Tab order) in a scrolling area of a few
    // cards' height.
    ScrollView {
        id: scroller
        objectName: "requestList"
        visible: !stack.banner || stack.expanded
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(cards.implicitHeight, stack.cardsShown * 64)
        contentWidth: availableWidth
        clip: true
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        Column {
            id: cards
            width: scroller.availableWidth
            spacing: AppTheme.dark.spacingSmall

            Repeater {
                model: stack.banner && !stack.expanded ? [] : pageRequests.requests

                WebPageRequestCard {
                    required property DownloadItem modelData
                    width: cards.width
                    item: modelData
                    requests: pageRequests
                    onNotice: text => stack.say(text)
                }
            }
        }
    }
}
