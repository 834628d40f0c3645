pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme
import Kvt.Shared

// "When all downloads are done": a button naming the choice, and its menu of the four choices.
// The choice lasts until KVT quits.
AbstractButton {
    id: button

    required property WhenDone whenDone

    readonly property var choices: [
        { key: "nothing", text: "Do nothing" },
        { key: "quit", text: "Quit KVT" },
        { key: "sleep", text: "Sleep" },
        { key: "shutdown", text: "Shut down" }
    ]
    readonly property bool chosen: button.whenDone !== null && button.whenDone.choice !== "nothing"

    text: button.chosen ? "When done: " + button.whenDone.labelOf(button.whenDone.choice)
                        : "When done…"
    implicitHeight: 38
    implicitWidth: implicitContentWidth + 28
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.name: "When all downloads are done"
    Accessible.description: button.text
    Accessible.role: Accessible.ButtonMenu
    onClicked: choiceMenu.open()
    TextToolTip {
        visible: button.hovered
        text: "What KVT does when all downloads are done"
    }

    // Drawn as the bar's buttons beside it; its icon lights up while a choice stands.
    background: Rectangle {
        radius: AppTheme.dark.radius
        color: Qt.tint(AppTheme.dark.controlFill,
                       AppTheme.dark.alpha(AppTheme.dark.accent, button.down ? 0.18 : button.hovered ? 0.14 : 0))
        border.color: button.visualFocus ? AppTheme.dark.accent : AppTheme.dark.divider
        border.width: button.visualFocus ? 2 : 1
    }
    contentItem: ButtonContent {
        text: button.text
        iconName: "power_settings_new"
        color: AppTheme.dark.textStrong
        iconColor: button.chosen ? AppTheme.dark.accent : AppTheme.dark.textSecondary
        font.pixelSize: AppTheme.dark.fontBody
        font.weight: Font.Medium
    }

    Menu {
        id: choiceMenu
        objectName: "whenDoneMenu"
        y: button.height

        Repeater {
            model: button.choices

            MenuItem {
                id: choiceItem
                required property var modelData

                objectName: "whenDone_" + choiceItem.modelData.key
                text: choiceItem.modelData.text
                checkable: true
                checked: button.whenDone !== null && button.whenDone.choice === choiceItem.modelData.key
                Accessible.name: choiceItem.modelData.text
                onTriggered: button.whenDone.choice = choiceItem.modelData.key
            }
        }
    }
}
