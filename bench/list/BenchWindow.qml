pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Material
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// The downloads list alone in a window, the way the content area hosts it.
Rectangle {
    id: root

    required property DownloadManager manager
    property int section: 0
    property string sectionLabel: "All Downloads"
    readonly property alias table: table

    color: AppTheme.dark.windowBackground
    Material.theme: Material.Dark
    Material.accent: AppTheme.dark.accent

    DownloadsTable {
        id: table
        objectName: "benchTable"
        anchors.fill: parent
        anchors.margins: 16
        manager: root.manager
        section: root.section
        sectionLabel: root.sectionLabel
    }
}
