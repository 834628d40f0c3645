pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme

// What a button shows: an icon of the symbol font before its label, the pair centred in the space
// the button gives it; a label too long for that space is cut with an ellipsis.
Item {
    id: face

    required property string text
    property string iconName: ""
    property color color: AppTheme.dark.text
    // The icon's colour, when it differs from the label's.
    property color iconColor: face.color
    property real iconSize: AppTheme.dark.iconSize
    property font font
    property bool showText: true
    property real spacing: 6

    // From the label's own width, not the row's: the row holds the label as wide as the button
    // leaves it, which would make the button as narrow as its icon.
    implicitWidth: (glyph.visible ? glyph.implicitWidth : 0)
                   + (glyph.visible && caption.visible ? face.spacing : 0)
                   + (caption.visible ? caption.implicitWidth : 0)
    implicitHeight: Math.max(glyph.implicitHeight, caption.implicitHeight)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: glyph.visible && caption.visible ? face.spacing : 0

        Icon {
            id: glyph
            anchors.verticalCenter: parent.verticalCenter
            visible: face.iconName.length > 0
            name: face.iconName
            size: face.iconSize
            color: face.iconColor
        }
        Label {
            id: caption
            objectName: "buttonCaption"
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            visible: face.showText
            // As wide as the label, or what the button leaves it.
            width: Math.max(0, Math.min(caption.implicitWidth,
                                        face.width - (glyph.visible ? glyph.width + face.spacing : 0)))
            text: face.text
            elide: Text.ElideRight
            color: face.color
            font: face.font
        }
    }
}
