pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme
import Kvt.Shared
import Kvt.Menu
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
    // Given by the application: what went wrong keeping the list or the preferences is told at
    // the top of the window until it is read (clicked away) or resolved.
    property KvtApp app: null

    readonly property alias band: bands.band
    // The frame now shown, and the band it was built for.
    property Frame frame: null
    property int frameBand: -1

    // Builds the frame once the window has given the root its width, and again whenever the band
    // changes; not while the width is still unknown, so a start builds it once.
    function ensureFrame(): void {
        // Set here rather than bound, so the band is up to date before it is compared.
        bands.width = root.width;
        if (root.width <= 0 || (root.frame && root.frameBand === bands.band))
            return;
        root.frameBand = bands.band;
        const previous = root.frame;
        root.frame = frameComponent.createObject(root) as Frame;
        if (previous)
            previous.destroy();
    }

    onWidthChanged: ensureFrame()

    WidthBands {
        id: bands
    }

    Component {
        id: frameComponent

        Frame {
            anchors.fill: parent
            settings: root.settings
            manager: root.manager
            server: root.server
            schedule: root.app ? root.app.schedule : null
            whenDone: root.app ? root.app.whenDone : null
        }
    }

    BottomNotice {
        objectName: "storageNotice"
        y: 24
        text: root.app ? root.app.storageProblem : ""
        visible: text.length > 0

        TapHandler {
            onTapped: root.app.dismissStorageProblem()
        }
    }

    Connections {
        target: root.app

        function onNotice(text: string): void {
            if (root.frame)
                root.frame.notice.show(text);
        }
    }

    Component.onCompleted: ensureFrame()
}
