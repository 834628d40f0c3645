pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt

// The downloads of one section, as a table or as cards, with selection and details.
// (Placeholder until the list lands: shows the section's label.)
Item {
    id: table
    objectName: "downloadsTable"

    required property DownloadManager manager
    // Index of the section in the downloads group: 0 all, 1 downloading, 2 completed, 3 paused, 4 failed.
    required property int section
    required property string sectionLabel
    // Narrows the list to downloads whose file name or link contains it, ignoring case.
    property string searchText: ""

    // The main screen's commands: add downloads, reveal one download's file, delete a list of downloads.
    signal addRequested()
    signal openLocationRequested(var item)
    signal deleteRequested(var items)

    Label {
        anchors.centerIn: parent
        text: table.sectionLabel
        opacity: 0.5
    }
}
