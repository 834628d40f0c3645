pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.Settings

// Every preference on one screen. Each control writes straight through the settings store or
// the download manager, and the screen follows their announcements, so a change made
// elsewhere (usage counted by running downloads, the bridge failing to bind) shows at once.
Item {
    id: panel
    objectName: "settingsPanel"

    required property SettingsStore settings
    required property DownloadManager manager
    required property ExtensionServer server

    // Who answers "Choose folder": the system's folder dialog unless another picker is given.
    property FolderPicker folderPicker: SystemFolderPicker {
        parentWindow: panel.Window.window
    }

    // A short outcome text for the main screen's bottom notice.
    signal notice(string text)

    // Dark controls in the accent colour, also where the panel is shown on its own.
    Material.theme: Material.Dark
    Material.accent: "#1D7DFE"

    readonly property bool hasFolder: panel.settings.downloadDirectory.length > 0
    readonly property real usedBytes: panel.manager.usedBytes
    readonly property real usageLimit: panel.settings.maxUsageBytes

    function notify(message: string): void {
        panel.notice(message);
    }

    function applyPort(): void {
        actions.applyPort(portField.text);
    }

    function chooseFolder(): void {
        actions.chooseFolder();
    }

    SettingsActions {
        id: actions
        objectName: "settingsActions"
        settings: panel.settings
        folderPicker: panel.folderPicker
        onNotice: text => panel.notify(text)
    }

    // A button with an icon of the symbol font before its text.
    component IconButton: Button {
        id: iconButton

        required property string iconName

        Accessible.name: iconButton.text
        Material.background: iconButton.highlighted ? "#1D7DFE" : "#202637"
        Material.foreground: "white"
        font.capitalization: Font.MixedCase

        contentItem: Row {
            spacing: 8
            opacity: iconButton.enabled ? 1 : 0.4

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: iconButton.iconName
                color: "white"
                size: 18
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: iconButton.text
                color: "white"
                font: iconButton.font
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "settingsScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: (scroller.width - width) / 2
            y: 24
            width: Math.min(scroller.width - 48, 860)
            spacing: 20

            // 1. Where finished files go.
            SettingsCard {
                objectName: "downloadLocationCard"
                Layout.fillWidth: true
                title: "Download location"
                description: "Finished files are written to this folder."
                iconName: "folder"

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: folderRow.implicitHeight + 24
                    radius: 10
                    color: "#0D111C"
                    border.color: "#202637"

                    RowLayout {
                        id: folderRow
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 10

                        Icon {
                            objectName: "folderIcon"
                            name: panel.hasFolder ? "folder_open" : "download"
                            color: "#1D7DFE"
                            size: 22
                        }
                        Label {
                            objectName: "folderPath"
                            Layout.fillWidth: true
                            text: panel.hasFolder ? panel.settings.downloadDirectory : "System Downloads folder"
                            color: "white"
                            font.pixelSize: 14
                            wrapMode: Text.WrapAnywhere
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10

                    IconButton {
                        objectName: "chooseFolderButton"
                        text: "Choose folder"
                        iconName: "drive_file_move"
                        highlighted: true
                        onClicked: panel.chooseFolder()
                    }
                    IconButton {
                        objectName: "useDefaultButton"
                        text: "Use default"
                        iconName: "restore"
                        enabled: panel.hasFolder
                        onClicked: actions.useDefaultFolder()
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
            }

            // 2. Bandwidth caps.
            SettingsCard {
                objectName: "speedLimitsCard"
                Layout.fillWidth: true
                title: "Speed limits"
                description: "Cap how much bandwidth KVT may use. Leave a slider on Unlimited to remove the cap."
                iconName: "speed"

                LimitSlider {
                    objectName: "downloadLimitSlider"
                    Layout.fillWidth: true
                    label: "Download limit"
                    iconName: "download"
                    tint: "#4CAF50"
                    value: panel.settings.downloadLimitBytesPerSecond
                    presets: actions.speedPresets
                    formatter: value => actions.speedLimitText(value)
                    action: preset => actions.setDownloadLimit(preset)
                    actions: actions
                }
                LimitSlider {
                    objectName: "uploadLimitSlider"
                    Layout.fillWidth: true
                    label: "Upload limit"
                    iconName: "upload"
                    tint: "#03DAC6"
                    value: panel.settings.uploadLimitBytesPerSecond
                    presets: actions.speedPresets
                    formatter: value => actions.speedLimitText(value)
                    action: preset => actions.setUploadLimit(preset)
                    actions: actions
                }
            }

            // 3. The data-usage limit and what has been used against it.
            SettingsCard {
                objectName: "usageLimitCard"
                Layout.fillWidth: true
                title: "Usage limit"
                description: "Pause every download once this much data has been used. Downloads stay blocked until you raise the limit or reset the counter."
                iconName: "data_usage"

                LimitSlider {
                    objectName: "maxUsageSlider"
                    Layout.fillWidth: true
                    label: "Maximum usage"
                    iconName: "storage"
                    tint: "#FFC107"
                    value: panel.usageLimit
                    presets: actions.usagePresets
                    formatter: value => actions.usageLimitText(value)
                    action: preset => actions.setMaxUsage(preset)
                    actions: actions
                }
                UsageMeter {
                    objectName: "usageMeter"
                    Layout.fillWidth: true
                    used: panel.usedBytes
                    limit: panel.usageLimit
                    fraction: actions.usageFraction(panel.usedBytes, panel.usageLimit)
                    actions: actions
                }
                UsageWarning {
                    objectName: "usageWarning"
                    Layout.fillWidth: true
                    visible: actions.usageLimitReached(panel.usedBytes, panel.usageLimit)
                }
                RowLayout {
                    Layout.fillWidth: true

                    IconButton {
                        objectName: "resetUsageButton"
                        text: "Reset usage"
                        iconName: "restart_alt"
                        enabled: panel.usedBytes !== 0
                        onClicked: panel.manager.resetUsage()
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
            }

            // 4. How the app behaves on the desktop.
            SettingsCard {
                objectName: "desktopAppCard"
                Layout.fillWidth: true
                title: "Desktop app"
                description: "Keep downloads running while the window is hidden and get told when they finish."
                iconName: "notifications"

                SwitchRow {
                    objectName: "startupRow"
                    Layout.fillWidth: true
                    label: "Start KVT on system startup"
                    checked: panel.settings.startupEnabled
                    action: enabled => actions.setStartupEnabled(enabled)
                }
                SwitchRow {
                    objectName: "backgroundRow"
                    Layout.fillWidth: true
                    label: "Keep running in the system tray (background)"
                    checked: panel.settings.backgroundEnabled
                    action: enabled => actions.setBackgroundEnabled(enabled)
                }
                SwitchRow {
                    objectName: "notificationsRow"
                    Layout.fillWidth: true
                    label: "Notify me when a download finishes"
                    checked: panel.settings.notificationsEnabled
                    action: enabled => actions.setNotificationsEnabled(enabled)
                }
            }

            // 5. The bridge the browser extension talks to.
            SettingsCard {
                objectName: "browserExtensionCard"
                Layout.fillWidth: true
                title: "Browser extension"
                description: "Let the KVT extension send links from any website straight to this app."
                iconName: "extension"

                SwitchRow {
                    objectName: "bridgeRow"
                    Layout.fillWidth: true
                    label: "Accept links from the browser extension"
                    checked: panel.settings.extensionEnabled
                    action: enabled => actions.setExtensionEnabled(enabled)
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4

                        Label {
                            text: "Bridge port"
                            color: Qt.rgba(1, 1, 1, 0.6)
                            font.pixelSize: 12
                        }
                        TextField {
                            id: portField
                            objectName: "portField"
                            Layout.fillWidth: true
                            Layout.maximumWidth: 280
                            inputMethodHints: Qt.ImhDigitsOnly
                            selectByMouse: true
                            color: "white"
                            Accessible.name: "Bridge port"
                            Material.accent: actions.portError.length > 0 ? "#FF5470" : "#1D7DFE"
                            // Filled once: the field keeps what the user types.
                            Component.onCompleted: portField.text = String(panel.settings.extensionPort)
                            onTextEdited: actions.clearPortError()
                        }
                        Label {
                            objectName: "portError"
                            visible: actions.portError.length > 0
                            text: actions.portError
                            color: "#FF5470"
                            font.pixelSize: 12
                        }
                    }
                    IconButton {
                        objectName: "applyPortButton"
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 18
                        text: "Apply"
                        iconName: "check"
                        highlighted: true
                        onClicked: panel.applyPort()
                    }
                }

                StatusLine {
                    objectName: "statusLine"
                    Layout.fillWidth: true
                    server: panel.server
                    actions: actions
                }
                AddressRow {
                    objectName: "addressRow"
                    Layout.fillWidth: true
                    address: panel.server.baseUrl
                }
                ExtensionInstructions {
                    objectName: "extensionInstructions"
                    Layout.fillWidth: true
                    bridgeOn: panel.settings.extensionEnabled
                }
            }
        }
    }
}
