pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme

// A dimmed single-line text cut with an ellipsis.
Text {
    textFormat: Text.PlainText
    color: AppTheme.dark.alpha(AppTheme.dark.text, 0.62)
    font.pixelSize: AppTheme.dark.fontSmall
    elide: Text.ElideRight
    maximumLineCount: 1
    verticalAlignment: Text.AlignVCenter
}
