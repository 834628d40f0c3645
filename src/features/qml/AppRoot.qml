pragma ComponentBehavior: Bound

import QtQuick
import Kvt

// The window's content: the frame inside the width bands. When the window's width moves into
// another band the frame is built afresh; the objects handed to it belong to the application and
// are not affected.
Item {
    id: root
    objectName: "appRoot"

    required property SettingsStore settings
    required property DownloadManager manager
    required property ExtensionServer server

    readonly property alias band: bands.band
    readonly property alias frame: frameLoader.item

    WidthBands {
        id: bands
        width: root.width
        onBandChanged: {
            frameLoader.active = false;
            frameLoader.active = true;
        }
    }

    Loader {
        id: frameLoader
        objectName: "frameLoader"
        anchors.fill: parent
        sourceComponent: Frame {
            settings: root.settings
            manager: root.manager
            server: root.server
        }
    }
}
