pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.Settings

// The proxy every download goes through: the system's, none, or an HTTP or SOCKS5 proxy with
// its host, port, user and password, and a test that fetches a link through it.
SettingsCard {
    id: card
    objectName: "proxyCard"

    required property SettingsStore settings
    readonly property bool manual: card.settings.proxyMode === "http" || card.settings.proxyMode === "socks5"
    readonly property alias actions: proxy

    title: "Proxy"
    description: "Every request of every download goes through the proxy chosen here. New transfers use a change at once."
    iconName: "vpn_lock"

    ProxyActions {
        id: proxy
        objectName: "proxyActions"
        settings: card.settings
    }

    Flow {
        objectName: "proxyModes"
        Layout.fillWidth: true
        spacing: 4

        Repeater {
            model: [
                { mode: "system", text: "System proxy" },
                { mode: "none", text: "No proxy" },
                { mode: "http", text: "HTTP" },
                { mode: "socks5", text: "SOCKS5" }
            ]

            RadioButton {
                id: modeButton
                required property var modelData

                objectName: "proxyMode_" + modeButton.modelData.mode
                text: modeButton.modelData.text
                checked: card.settings.proxyMode === modeButton.modelData.mode
                font.pixelSize: AppTheme.dark.fontLabel
                Accessible.name: modeButton.modelData.text
                onClicked: proxy.setMode(modeButton.modelData.mode)
            }
        }
    }

    GridLayout {
        objectName: "proxyFields"
        Layout.fillWidth: true
        visible: card.manual
        columns: card.width >= 620 ? 2 : 1
        columnSpacing: AppTheme.dark.spacing
        rowSpacing: AppTheme.dark.spacing

        FormField {
            Layout.fillWidth: true
            label: "Host"
            message: proxy.problem

            TextField {
                id: hostField
                objectName: "proxyHostField"
                // The text in the middle of its box, clear of the edge.
                leftPadding: 12
                rightPadding: 12
                topPadding: 0
                bottomPadding: 0
                verticalAlignment: TextInput.AlignVCenter
                width: parent.width
                selectByMouse: true
                placeholderText: "proxy.example.net"
                color: AppTheme.dark.text
                font.pixelSize: AppTheme.dark.fontLabel
                Accessible.name: "Proxy host"
                background: FieldBackground {
                    focused: hostField.activeFocus
                    error: proxy.problem.length > 0
                }
                Component.onCompleted: hostField.text = card.settings.proxyHost
                onEditingFinished: proxy.setHost(hostField.text)
            }
        }
        FormField {
            Layout.fillWidth: true
            label: "Port"
            message: proxy.portError

            TextField {
                id: portField
                objectName: "proxyPortField"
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
                Accessible.name: "Proxy port"
                background: FieldBackground {
                    focused: portField.activeFocus
                    error: proxy.portError.length > 0
                }
                Component.onCompleted: portField.text = String(card.settings.proxyPort)
                onEditingFinished: proxy.applyPort(portField.text)
            }
        }
        FormField {
            Layout.fillWidth: true
            label: "User (optional)"

            TextField {
                id: userField
                objectName: "proxyUserField"
                // The text in the middle of its box, clear of the edge.
                leftPadding: 12
                rightPadding: 12
                topPadding: 0
                bottomPadding: 0
                verticalAlignment: TextInput.AlignVCenter
                width: parent.width
                selectByMouse: true
                color: AppTheme.dark.text
                font.pixelSize: AppTheme.dark.fontLabel
                Accessible.name: "Proxy user"
                background: FieldBackground {
                    focused: userField.activeFocus
                }
                Component.onCompleted: userField.text = card.settings.proxyUser
                onEditingFinished: proxy.setUser(userField.text)
            }
        }
        FormField {
            Layout.fillWidth: true
            label: "Password (optional)"
            message: card.settings.proxyPasswordNote
            messageIsError: false

            TextField {
                id: passwordField
                objectName: "proxyPasswordField"
                // The text in the middle of its box, clear of the edge.
                leftPadding: 12
                rightPadding: 12
                topPadding: 0
                bottomPadding: 0
                verticalAlignment: TextInput.AlignVCenter
                width: parent.width
                echoMode: TextInput.Password
                selectByMouse: true
                placeholderText: card.settings.hasProxyPassword ? "•••••• (kept)" : ""
                color: AppTheme.dark.text
                font.pixelSize: AppTheme.dark.fontLabel
                Accessible.name: "Proxy password"
                background: FieldBackground {
                    focused: passwordField.activeFocus
                }
                onEditingFinished: {
                    if (passwordField.text.length > 0) {
                        proxy.setPassword(passwordField.text);
                        passwordField.clear();
                    }
                }
            }
        }
    }

    RowLayout {
        objectName: "proxyTestRow"
        Layout.fillWidth: true
        spacing: AppTheme.dark.spacing

        TextField {
            id: testLink
            objectName: "proxyTestLink"
            // The text in the middle of its box, clear of the edge.
            leftPadding: 12
            rightPadding: 12
            topPadding: 0
            bottomPadding: 0
            verticalAlignment: TextInput.AlignVCenter
            Layout.fillWidth: true
            selectByMouse: true
            text: "https://www.example.com/"
            color: AppTheme.dark.text
            font.pixelSize: AppTheme.dark.fontLabel
            Accessible.name: "Link to test the proxy with"
            background: FieldBackground {
                focused: testLink.activeFocus
            }
        }
        FilledButton {
            objectName: "proxyTestButton"
            text: proxy.testing ? "Testing…" : "Test"
            iconName: "network_check"
            enabled: !proxy.testing
            onClicked: proxy.test(testLink.text)
        }
    }

    Label {
        objectName: "proxyTestResult"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: proxy.testResult.length > 0
        text: proxy.testResult
        color: proxy.testing ? AppTheme.dark.textSecondary
                             : proxy.testPassed ? AppTheme.dark.success : AppTheme.dark.dangerText
        font.pixelSize: AppTheme.dark.fontSmall
        wrapMode: Text.WordWrap
    }
}
