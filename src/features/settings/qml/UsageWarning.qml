pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme

// Shown once the usage limit is reached.
Rectangle {
    id: warning

    readonly property string text: "Usage limit reached. Downloads are paused until you raise the limit or reset the usage."

    implicitHeight: row.implicitHeight + 24
    radius: AppTheme.dark.radius
    color: AppTheme.dark.alpha(AppTheme.dark.danger, 0.16)
    border.color: AppTheme.dark.alpha(AppTheme.dark.danger, 0.6)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        Icon {
            Layout.alignment: Qt.AlignTop
            name: "block"
            color: AppTheme.dark.dangerText
        }
        Label {
            objectName: "usageWarningText"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: warning.text
            color: AppTheme.dark.text
            font.pixelSize: AppTheme.dark.fontBody
            wrapMode: Text.WordWrap
        }
    }
}
