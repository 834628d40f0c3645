pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt

// Every preference on one screen. (Placeholder until the settings screen lands.)
Item {
    id: panel
    objectName: "settingsPanel"

    required property SettingsStore settings
    required property DownloadManager manager
    required property ExtensionServer server

    // A short outcome text for the main screen's bottom notice.
    signal notice(string text)
}
