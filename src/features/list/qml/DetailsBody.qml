pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// The focused download's header, bar and five figures, following it live.
Column {
    id: body
    objectName: "detailsBody"

    required property DownloadItem item

    signal openLocationRequested(DownloadItem item)

    readonly property alias figures: figures

    DownloadFigures {
        id: figures
        item: body.item
    }

    spacing: 12

    RowLayout {
        width: body.width
        spacing: 12

        FileBadge { status: body.item ? body.item.status : DownloadStatus.Queued }
        Column {
            Layout.fillWidth: true
            spacing: 3

            Text {
                objectName: "detailsFileName"
                width: parent.width
                text: body.item ? body.item.fileName : ""
                color: "white"
                font.pixelSize: 14
                font.bold: true
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                objectName: "detailsSecondLine"
                width: parent.width
                readonly property bool failed: body.item !== null && body.item.error.length > 0
                text: !body.item ? "" : failed ? body.item.error : body.item.url
                color: failed ? "#B00020" : Qt.rgba(1, 1, 1, 0.5)
                font.pixelSize: 12
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
        }
        StatusPill { status: body.item ? body.item.status : DownloadStatus.Queued }
        Button {
            objectName: "openFolderButton"
            visible: figures.hasSavedFile
            flat: true
            text: "Open folder"
            Accessible.name: "Open folder"
            background: Rectangle {
                radius: 8
                color: "transparent"
                border.color: Qt.rgba(0x1D / 255, 0x7D / 255, 0xFE / 255, 0.7)
            }
            contentItem: Row {
                spacing: 6
                Icon { name: "folder_open"; size: 16; color: "#1D7DFE"; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Open folder"; color: "#1D7DFE"; font.pixelSize: 12; font.weight: Font.DemiBold; anchors.verticalCenter: parent.verticalCenter }
            }
            onClicked: body.openLocationRequested(body.item)
        }
    }
    ProgressCell {
        width: body.width
        status: body.item ? body.item.status : DownloadStatus.Queued
        progress: body.item ? body.item.progress : -1
        progressText: figures.progressText
    }
    Flow {
        width: body.width
        spacing: 18

        DetailStat { objectName: "statDownloaded"; label: "Downloaded"; value: figures.downloaded }
        DetailStat { objectName: "statRemaining"; label: "Remaining"; value: figures.remaining }
        DetailStat { objectName: "statTotalSize"; label: "Total size"; value: figures.totalSize }
        DetailStat { objectName: "statTimeSpent"; label: "Time spent"; value: figures.timeSpent }
        DetailStat { objectName: "statSpeed"; label: "Speed"; value: figures.speed }
    }
}
