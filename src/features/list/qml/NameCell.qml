pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme

// The file name (with a folder icon once the file is saved) above what its wait says (the
// countdown to the next attempt, the site that asked for it), or else the failure's reason in red,
// or else the saved path, or else the link, dimmed. A text too long for the cell ends in "…" and
// is shown whole in a tooltip while the pointer rests on the cell.
Column {
    id: cell
    objectName: "nameCell"

    required property string fileName
    required property string url
    required property string error
    required property string savedPath
    // What the download's wait says; empty while it waits for nothing.
    property string note: ""
    // The download's own speed cap ("512 KB/s"); empty while it has none.
    property string capText: ""

    readonly property string secondLine: cell.note.length > 0 ? cell.note
                                         : cell.error.length > 0 ? cell.error
                                         : cell.savedPath.length > 0 ? cell.savedPath : cell.url
    // What the tooltip shows: the name and the second line, each whole.
    readonly property string fullText: cell.fileName + "\n" + cell.secondLine
    readonly property bool cut: name.truncated || second.truncated

    spacing: 3

    HoverHandler {
        id: hover
    }
    TextToolTip {
        objectName: "nameToolTip"
        visible: hover.hovered && cell.cut
        text: cell.fullText
    }

    Row {
        width: cell.width
        spacing: 6

        Text {
            id: name
            objectName: "fileNameText"
            textFormat: Text.PlainText
            width: Math.min(implicitWidth, cell.width - (folder.visible ? folder.width + 6 : 0)
                            - (cap.visible ? cap.width + 6 : 0))
            text: cell.fileName
            color: AppTheme.dark.text
            font.pixelSize: AppTheme.dark.fontBody
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
            Accessible.ignored: true
        }
        Icon {
            id: folder
            visible: cell.savedPath.length > 0
            name: "folder_open"
            size: 14
            color: AppTheme.dark.textDim
            anchors.verticalCenter: parent.verticalCenter
        }
        Row {
            id: cap
            objectName: "speedLimitMark"
            visible: cell.capText.length > 0
            spacing: 2
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: "Limited to " + cell.capText

            Icon {
                name: "speed"
                size: 14
                color: AppTheme.dark.accent
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "speedLimitText"
                textFormat: Text.PlainText
                text: cell.capText
                color: AppTheme.dark.textSecondary
                font.pixelSize: AppTheme.dark.fontCaption
                anchors.verticalCenter: parent.verticalCenter
                Accessible.ignored: true
            }
        }
    }
    Text {
        id: second
        objectName: "secondLineText"
        textFormat: Text.PlainText
        width: cell.width
        text: cell.secondLine
        // The reason comes first, so the end is what a narrow cell gives up; a path or a link
        // keeps both its ends.
        color: cell.note.length > 0 ? AppTheme.dark.warning
               : cell.error.length > 0 ? AppTheme.dark.dangerText : AppTheme.dark.textDim
        font.pixelSize: AppTheme.dark.fontCaption
        elide: cell.error.length > 0 || cell.note.length > 0 ? Text.ElideRight : Text.ElideMiddle
        maximumLineCount: 1
        // Read whole by assistive technology, however much of it the cell shows.
        Accessible.role: Accessible.StaticText
        Accessible.name: cell.secondLine
    }
}
