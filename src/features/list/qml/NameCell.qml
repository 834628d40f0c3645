pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme

// The file name (with a folder icon once the file is saved) above what its wait says (the
// countdown to the next attempt, the site that asked for it), or else the error in red, or else
// the saved path, or else the link, dimmed.
Column {
    id: cell
    objectName: "nameCell"

    required property string fileName
    required property string url
    required property string error
    required property string savedPath
    // What the download's wait says; empty while it waits for nothing.
    property string note: ""

    readonly property string secondLine: cell.note.length > 0 ? cell.note
                                         : cell.error.length > 0 ? cell.error
                                         : cell.savedPath.length > 0 ? cell.savedPath : cell.url
    spacing: 3

    Row {
        width: cell.width
        spacing: 6

        Text {
            objectName: "fileNameText"
            textFormat: Text.PlainText
            width: Math.min(implicitWidth, cell.width - (folder.visible ? folder.width + 6 : 0))
            text: cell.fileName
            color: AppTheme.dark.text
            font.pixelSize: AppTheme.dark.fontBody
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Icon {
            id: folder
            visible: cell.savedPath.length > 0
            name: "folder_open"
            size: 14
            color: AppTheme.dark.textDim
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Text {
        objectName: "secondLineText"
        textFormat: Text.PlainText
        width: cell.width
        text: cell.secondLine
        color: cell.note.length > 0 ? AppTheme.dark.warning
               : cell.error.length > 0 ? AppTheme.dark.danger : AppTheme.dark.textDim
        font.pixelSize: AppTheme.dark.fontCaption
        elide: Text.ElideMiddle
        maximumLineCount: 1
    }
}
