import QtQuick

// A dimmed single-line text cut with an ellipsis.
Text {
    color: Qt.rgba(1, 1, 1, 0.62)
    font.pixelSize: 12
    elide: Text.ElideRight
    maximumLineCount: 1
    verticalAlignment: Text.AlignVCenter
}
