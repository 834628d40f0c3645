pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme

// A column caption: small, dim, bold and on one line.
Text {
    textFormat: Text.PlainText
    color: AppTheme.dark.textDim
    font.pixelSize: AppTheme.dark.fontCaption
    font.bold: true
    elide: Text.ElideRight
    maximumLineCount: 1
    verticalAlignment: Text.AlignVCenter
}
