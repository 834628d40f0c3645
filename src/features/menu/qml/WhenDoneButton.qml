pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kvt.Theme
import Kvt.Shared

// "When all downloads are done": a button naming the choice, and its menu of the four choices.
// The choice lasts until KVT quits.
Button {
    id: button

    required property WhenDone whenDone

    readonly property var choices: [
        { key: "nothing", text: "Do nothing" },
        { key: "quit", text: "Quit KVT" },
        { key: "sleep", text: "Sleep" },
        { key: "shutdown", text: "Shut down" }
    ]

    flat: true
    text: button.whenDone && button.whenDone.choice !== "nothing"
          ? "When done: " + button.whenDone.labelOf(button.whenDone.choice)
          : "When done…"
    font.pixelSize: AppTheme.dark.fontSmall
    icon.source: ""
    Accessible.name: "When all downloads are done"
    Accessible.description: button.text
    onClicked: choiceMenu.open()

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
