pragma ComponentBehavior: Bound

import QtQuick
import Kvt

// The window's content: the frame inside the width bands. When the window's width moves into
// another band the frame is built afresh, so whatever the screens keep for themselves starts
// anew; the objects handed to it belong to the application and are not affected.
Item {
    id: root
    objectName: "appRoot"

    required property SettingsStore settings
    required property DownloadManager manager
    required property ExtensionServer server

    readonly property alias band: bands.band
    // The frame now shown.
    property Frame frame: null

    function rebuildFrame(): void {
        const previous = root.frame;
        root.frame = frameComponent.createObject(root) as Frame;
        if (previous)
            previous.destroy();
    }

    WidthBands {
        id: bands
        width: root.width
        onBandChanged: root.rebuildFrame()
    }

    Component {
        id: frameComponent

        Frame {
            anchors.fill: parent
            settings: root.settings
            manager: root.manager
            server: root.server
        }
    }

    Component.onCompleted: rebuildFrame()
}
