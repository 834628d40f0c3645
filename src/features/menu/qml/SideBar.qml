pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Menu

// The main screen's navigation: the title block, the twelve sections in their groups with live
// counts beside the download views, and the maker badge. It keeps no state: the screen hands it
// the selection and the counts.
Rectangle {
    id: sideBar
    objectName: "sideBar"

    required property int selectedIndex
    // Badge figures of the download sections, in their order (texts).
    required property var counts
    // The close control is shown only in the opening menu.
    property bool showClose: false

    signal select(int index)
    signal closeRequested()

    // The section table (MenuEntry values), and where its categories and application pages begin.
    required property var entries
    required property int categoryStartIndex
    required property int appStartIndex

    function countAt(i: int): string {
        return i < sideBar.counts.length ? sideBar.counts[i] : "0";
    }

    color: AppTheme.dark.surface

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10

        SideBarTitle {
            Layout.fillWidth: true
            Layout.topMargin: 6
            title: "KVT"
            subtitle: "Download Accelerator"
            showClose: sideBar.showClose
            onCloseRequested: sideBar.closeRequested()
        }
        SideBarDivider {
            Layout.fillWidth: true
        }
        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: sections.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: sections
                width: scroller.width
                spacing: 2

                SectionHeader {
                    Layout.fillWidth: true
                    caption: "Downloads"
                }
                Repeater {
                    model: sideBar.categoryStartIndex

                    SideBarButtons {
                        required property int index
                        readonly property menuEntry entry: sideBar.entries[index]
                        objectName: "sectionTile" + index
                        Layout.fillWidth: true
                        label: entry.label
                        iconName: entry.icon
                        tint: entry.color
                        selected: sideBar.selectedIndex === index
                        count: sideBar.countAt(index)
                        onClicked: sideBar.select(index)
                    }
                }
                SectionHeader {
                    Layout.fillWidth: true
                    caption: "Categories"
                }
                Repeater {
                    model: 5

                    SideBarCat {
                        required property int index
                        readonly property int section: sideBar.categoryStartIndex + index
                        readonly property menuEntry entry: sideBar.entries[section]
                        objectName: "sectionTile" + section
                        Layout.fillWidth: true
                        label: entry.label
                        iconName: entry.icon
                        tint: entry.color
                        selected: sideBar.selectedIndex === section
                        onClicked: sideBar.select(section)
                    }
                }
                SideBarDivider {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    Layout.bottomMargin: 8
                }
                Repeater {
                    model: 2

                    SideBarAppButtons {
                        required property int index
                        readonly property int section: sideBar.appStartIndex + index
                        readonly property menuEntry entry: sideBar.entries[section]
                        objectName: "sectionTile" + section
                        Layout.fillWidth: true
                        label: entry.label
                        iconName: entry.icon
                        tint: entry.color
                        selected: sideBar.selectedIndex === section
                        onClicked: sideBar.select(section)
                    }
                }
            }
        }
        SideBarDivider {
            Layout.fillWidth: true
        }
        PoweredByBadge {
            Layout.fillWidth: true
            Layout.bottomMargin: 4
            compact: true
        }
    }
}
