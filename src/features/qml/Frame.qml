pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Material
import Kvt.Theme
import Kvt.Shared
import Kvt.Menu

// The application frame: the dark theme around the main area, in which the main screen is shown.
Rectangle {
    id: frame
    objectName: "frame"

    required property SettingsStore settings
    required property DownloadManager manager
    required property ExtensionServer server
    property DownloadSchedule schedule: null
    property WhenDone whenDone: null

    readonly property string title: "Kvt App"
    readonly property ThemeData theme: AppTheme.dark

    color: frame.theme.windowBackground

    // The dark theme holds whatever the system's appearance is.
    Material.theme: Material.Dark
    Material.accent: frame.theme.accent
    Material.primary: frame.theme.accent
    Material.background: frame.theme.windowBackground
    Material.foreground: frame.theme.text

    // What tells something for a moment at the bottom of the window.
    readonly property alias notice: mainMenu.notice

    Item {
        id: mainArea
        objectName: "mainArea"
        anchors.fill: parent

        MainMenu {
            id: mainMenu
            anchors.fill: parent
            settings: frame.settings
            manager: frame.manager
            server: frame.server
            schedule: frame.schedule
            whenDone: frame.whenDone
        }
    }
}
