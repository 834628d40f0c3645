pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme

// The version, on a rounded pill.
Rectangle {
    id: chip
    objectName: "versionChip"

    readonly property string text: "Version 1.0.0"

    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 10
    radius: height / 2
    color: AppTheme.dark.alpha(AppTheme.dark.accent, 0.16)
    border.width: 1
    border.color: AppTheme.dark.alpha(AppTheme.dark.accent, 0.45)
    Accessible.role: Accessible.StaticText
    Accessible.name: chip.text

    Label {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: chip.text
        font.pixelSize: AppTheme.dark.fontSmall
        font.weight: Font.DemiBold
        color: AppTheme.dark.accentText
    }
}
