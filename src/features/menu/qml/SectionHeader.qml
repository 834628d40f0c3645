pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme

// The caption of a group of sections, in capitals, dimmed and letter-spaced.
Label {
    id: header
    textFormat: Text.PlainText

    required property string caption

    text: header.caption.toUpperCase()
    color: AppTheme.dark.textFaint
    font.pixelSize: AppTheme.dark.fontCaption
    font.weight: Font.DemiBold
    font.letterSpacing: 1.4
    leftPadding: 12
    topPadding: 14
    bottomPadding: 6
    elide: Text.ElideRight
    Accessible.role: Accessible.StaticText
    Accessible.name: header.caption
}
