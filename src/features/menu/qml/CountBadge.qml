pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme

// The figure beside a download section: a pill, bright when its tile is selected.
Rectangle {
    id: badge

    required property string count
    required property bool selected

    implicitWidth: Math.max(24, figure.implicitWidth + 14)
    implicitHeight: 20
    radius: height / 2
    color: badge.selected ? AppTheme.dark.accent : AppTheme.dark.raised
    Accessible.role: Accessible.StaticText
    Accessible.name: badge.count

    Label {
        id: figure
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: badge.count
        color: badge.selected ? AppTheme.dark.onAccent : AppTheme.dark.textSecondary
        font.pixelSize: AppTheme.dark.fontCaption
        font.weight: Font.DemiBold
    }
}
