pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.Menu

// One web page's request: what it asked to download and from which site, with the user's two
// answers.
Rectangle {
    id: card
    objectName: "webPageRequest"

    required property DownloadItem item
    required property WebPageRequests requests

    signal notice(string text)

    implicitHeight: content.implicitHeight + 2 * AppTheme.dark.spacingSmall
    radius: AppTheme.dark.radius
    color: AppTheme.dark.alpha(AppTheme.dark.accent, 0.12)
    border.width: 1
    border.color: AppTheme.dark.alpha(AppTheme.dark.accent, 0.5)
    Accessible.role: Accessible.StaticText
    Accessible.name: requestTitle.text

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: AppTheme.dark.spacingSmall
        spacing: AppTheme.dark.spacing

        Icon {
            name: "public"
            size: 22
            color: AppTheme.dark.accent
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Label {
                id: requestTitle
                objectName: "requestTitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: card.item ? card.requests.title(card.item.fileName, card.item.askedBy) : ""
                color: AppTheme.dark.text
                font.pixelSize: AppTheme.dark.fontBody
                font.weight: Font.DemiBold
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            Label {
                objectName: "requestOrigin"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                // Who asked, where the link points, the size when known; a long host keeps its
                // end, which names the site.
                text: card.item ? card.requests.detailLine(card.item) : ""
                color: AppTheme.dark.textSecondary
                font.pixelSize: AppTheme.dark.fontSmall
                elide: Text.ElideLeft
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                maximumLineCount: 1
            }
        }
        OutlinedButton {
            objectName: "requestRemoveButton"
            text: "Remove"
            iconName: "close"
            Accessible.name: "Remove " + (card.item ? card.item.fileName : "")
            onClicked: card.notice(card.requests.remove(card.item))
        }
        FilledButton {
            objectName: "requestStartButton"
            text: "Start"
            iconName: "play_arrow"
            Accessible.name: "Start " + (card.item ? card.item.fileName : "")
            onClicked: card.requests.start(card.item)
        }
    }
}
