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
    // The running schedule, for its next change; none when the panel is shown on its own.
    property DownloadSchedule schedule: null

    // Who answers "Choose folder": the system's folder dialog (or the application's own folder
    // browser) unless another picker is given.
    property FolderPicker folderPicker: SystemFolderPicker {
        parentWindow: panel.Window.window
        parentItem: panel
        startPath: panel.settings.downloadDirectory
    }

    // A short outcome text for the main screen's bottom notice.
    signal notice(string text)

    readonly property bool hasFolder: panel.settings.downloadDirectory.length > 0
    readonly property real usedBytes: actions.usedBytes
    readonly property real usageLimit: actions.maxUsage

    function notify(message: string): void {
        panel.notice(message);
    }

    function applyPort(): void {
        actions.applyPort(portField.text);
    }

    function chooseFolder(): void {
        actions.chooseFolder();
    }

    // Dark controls in the accent colour, also where the panel is shown on its own.
    Material.theme: Material.Dark
    Material.accent: AppTheme.dark.accent

    SettingsActions {
        id: actions
        objectName: "settingsActions"
        settings: panel.settings
        manager: panel.manager
        folderPicker: panel.folderPicker
        server: panel.server
        onNotice: text => panel.notify(text)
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
            y: AppTheme.dark.spacingHuge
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
                    radius: AppTheme.dark.radius
                    color: AppTheme.dark.fieldFill
                    border.color: AppTheme.dark.divider

                    RowLayout {
                        id: folderRow
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 10

                        Icon {
                            objectName: "folderIcon"
                            name: panel.hasFolder ? "folder_open" : "download"
                            size: 22
                            color: AppTheme.dark.accent
                        }
                        Label {
                            objectName: "folderPath"
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: panel.hasFolder ? panel.settings.downloadDirectory : "System Downloads folder"
                            color: AppTheme.dark.text
                            font.pixelSize: AppTheme.dark.fontLabel
                            wrapMode: Text.WrapAnywhere
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10

                    FilledButton {
                        objectName: "chooseFolderButton"
                        text: "Choose folder"
                        iconName: "drive_file_move"
                        onClicked: panel.chooseFolder()
                    }
                    FilledButton {
                        objectName: "useDefaultButton"
                        text: "Use default"
                        iconName: "restore"
                        tone: FilledButton.Neutral
                        enabled: panel.hasFolder
                        onClicked: actions.useDefaultFolder()
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }

                // What a new download does when the folder already has a file of its name.
                Label {
                    objectName: "existingFileLabel"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    Layout.topMargin: AppTheme.dark.spacing
                    text: "When a file with that name exists"
                    color: AppTheme.dark.text
                    font.pixelSize: AppTheme.dark.fontLabel
                    wrapMode: Text.WordWrap
                }
                Flow {
                    objectName: "existingFilePolicies"
                    Layout.fillWidth: true
                    spacing: 4

                    Repeater {
                        model: [
                            { policy: "rename", text: "Keep both (rename)" },
                            { policy: "ask", text: "Ask me" },
                            { policy: "overwrite", text: "Overwrite" },
                            { policy: "skip", text: "Skip the download" }
                        ]

                        RadioButton {
                            id: policyButton
                            required property var modelData

                            objectName: "existingFilePolicy_" + policyButton.modelData.policy
                            text: policyButton.modelData.text
                            checked: panel.settings.existingFilePolicy === policyButton.modelData.policy
                            font.pixelSize: AppTheme.dark.fontLabel
                            Accessible.name: policyButton.modelData.text
                            onClicked: actions.setExistingFilePolicy(policyButton.modelData.policy)
                        }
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
                    tint: AppTheme.dark.success
                    value: actions.downloadLimit
                    presets: actions.speedPresets
                    presetTexts: actions.speedPresetTexts
                    actions: actions
                    onPresetChosen: preset => actions.setDownloadLimit(preset)
                }
                LimitSlider {
                    objectName: "uploadLimitSlider"
                    Layout.fillWidth: true
                    label: "Upload limit"
                    iconName: "upload"
                    tint: AppTheme.dark.secondary
                    value: actions.uploadLimit
                    presets: actions.speedPresets
                    presetTexts: actions.speedPresetTexts
                    actions: actions
                    onPresetChosen: preset => actions.setUploadLimit(preset)
                }
            }

            // 2b. How downloads use the network: connections, places, retries and stalls.
            SettingsCard {
                objectName: "connectionsCard"
                Layout.fillWidth: true
                title: "Connections"
                description: "How many connections and downloads run at once, and what KVT does when a transfer fails or goes quiet."
                iconName: "lan"

                NumberRow {
                    objectName: "connectionsRow"
                    Layout.fillWidth: true
                    label: "Connections per download"
                    description: "Several connections speed up servers that limit each one; 1 fetches over a single connection."
                    from: 1
                    to: 16
                    value: panel.settings.downloadConnections
                    onChosen: value => actions.setDownloadConnections(value)
                }
                NumberRow {
                    objectName: "downloadsAtOnceRow"
                    Layout.fillWidth: true
                    label: "Downloads at once"
                    from: 1
                    to: 64
                    value: panel.settings.maxActiveDownloads
                    onChosen: value => actions.setMaxActiveDownloads(value)
                }
                SwitchRow {
                    objectName: "autoRetryRow"
                    Layout.fillWidth: true
                    label: "Retry failed downloads automatically"
                    checked: panel.settings.autoRetry
                    onToggled: checked => actions.setAutoRetry(checked)
                }
                NumberRow {
                    objectName: "stallTimeoutRow"
                    Layout.fillWidth: true
                    label: "Reconnect after no data for"
                    description: "Seconds a download may receive nothing before it drops its connection and tries again."
                    from: 5
                    to: 600
                    value: panel.settings.stallTimeoutSeconds
                    onChosen: value => actions.setStallTimeoutSeconds(value)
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
                    tint: AppTheme.dark.caution
                    value: panel.usageLimit
                    presets: actions.usagePresets
                    presetTexts: actions.usagePresetTexts
                    actions: actions
                    onPresetChosen: preset => actions.setMaxUsage(preset)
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

                    FilledButton {
                        objectName: "resetUsageButton"
                        text: "Reset usage"
                        iconName: "restart_alt"
                        tone: FilledButton.Neutral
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
                    onToggled: checked => actions.setStartupEnabled(checked)
                }
                SwitchRow {
                    objectName: "backgroundRow"
                    Layout.fillWidth: true
                    label: "Keep running in the system tray (background)"
                    checked: panel.settings.backgroundEnabled
                    onToggled: checked => actions.setBackgroundEnabled(checked)
                }
                SwitchRow {
                    objectName: "notificationsRow"
                    Layout.fillWidth: true
                    label: "Notify me when a download finishes"
                    checked: panel.settings.notificationsEnabled
                    onToggled: checked => actions.setNotificationsEnabled(checked)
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
                    onToggled: checked => actions.setExtensionEnabled(checked)
                }
                SwitchRow {
                    objectName: "webPageDownloadsRow"
                    Layout.fillWidth: true
                    label: "Let web pages start downloads without asking"
                    description: "Otherwise a link a web page sends on its own waits here until you start it."
                    checked: panel.settings.allowWebPageDownloads
                    onToggled: checked => actions.setAllowWebPageDownloads(checked)
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: AppTheme.dark.spacing

                    FormField {
                        objectName: "portFormField"
                        Layout.fillWidth: true
                        Layout.maximumWidth: 280
                        label: "Bridge port"
                        message: actions.portError

                        TextField {
                            id: portField
                            objectName: "portField"
                            // The text in the middle of its box, clear of the edge.
                            leftPadding: 12
                            rightPadding: 12
                            topPadding: 0
                            bottomPadding: 0
                            verticalAlignment: TextInput.AlignVCenter
                            width: parent.width
                            inputMethodHints: Qt.ImhDigitsOnly
                            selectByMouse: true
                            color: AppTheme.dark.text
                            font.pixelSize: AppTheme.dark.fontLabel
                            Accessible.name: "Bridge port"
                            background: FieldBackground {
                                focused: portField.activeFocus
                                error: actions.portError.length > 0
                            }
                            // Filled once: the field keeps what the user types.
                            Component.onCompleted: portField.text = String(panel.settings.extensionPort)
                            onTextEdited: actions.clearPortError()
                            onAccepted: panel.applyPort()
                        }
                    }
                    FilledButton {
                        objectName: "applyPortButton"
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 18
                        text: "Apply"
                        iconName: "check"
                        onClicked: panel.applyPort()
                    }
                    Item {
                        Layout.fillWidth: true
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

            // 6. When downloads start and pause by themselves.
            ScheduleCard {
                Layout.fillWidth: true
                settings: panel.settings
                actions: actions
                schedule: panel.schedule
            }

            // 7. The proxy every request goes through.
            ProxyCard {
                Layout.fillWidth: true
                settings: panel.settings
            }

            // 8. What removing a download does with its file.
            RemovalCard {
                Layout.fillWidth: true
                settings: panel.settings
            }
            }
        }
    }
}
