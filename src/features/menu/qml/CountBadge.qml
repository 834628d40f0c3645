pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls

// The figure beside a download section: a pill, bright when its tile is selected.
Rectangle {
    id: badge

    required property string count
    required property bool selected

    implicitWidth: Math.max(24, figure.implicitWidth + 14)
    implicitHeight: 20
    radius: height / 2
    color: badge.selected ? "#1D7DFE" : "#262E40"
    Accessible.role: Accessible.StaticText
    Accessible.name: badge.count

    Label {
        id: figure
        anchors.centerIn: parent
        text: badge.count
        color: badge.selected ? "white" : Qt.rgba(1, 1, 1, 0.6)
        font.pixelSize: 11
        font.weight: Font.DemiBold
    }
}
