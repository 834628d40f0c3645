import QtQuick

// A column caption: small, dim, bold and on one line.
Text {
    color: Qt.rgba(1, 1, 1, 0.5)
    font.pixelSize: 11
    font.bold: true
    elide: Text.ElideRight
    maximumLineCount: 1
    verticalAlignment: Text.AlignVCenter
}
