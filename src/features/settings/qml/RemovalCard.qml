pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.Settings

// What "Also delete the file" does, and the remembered answer of the remove dialog with the way
// back to being asked.
SettingsCard {
    id: card
    objectName: "removalCard"

    required property SettingsStore settings

    title: "Removing downloads"
    description: "What happens to a download's file when you remove the download from the list."
    iconName: "delete"

    ScheduleActions {
        id: removal
        settings: card.settings
    }

    SwitchRow {
        objectName: "deleteToTrashRow"
        Layout.fillWidth: true
        label: "Move deleted files to the trash"
        description: "\"Also delete the file\" then moves it to the desktop's trash, where you can get it back."
        checked: card.settings.deleteToTrash
        onToggled: checked => removal.setDeleteToTrash(checked)
    }

    RowLayout {
        objectName: "rememberedRemovalRow"
        Layout.fillWidth: true
        spacing: 12

        Label {
            objectName: "rememberedRemovalText"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: removal.rememberedRemovalText.length > 0
                  ? removal.rememberedRemovalText
                  : "KVT asks what to do with the file each time."
            color: AppTheme.dark.textSecondary
            font.pixelSize: AppTheme.dark.fontLabel
            wrapMode: Text.WordWrap
        }
        FilledButton {
            objectName: "askAgainButton"
            text: "Ask each time"
            iconName: "restore"
            tone: FilledButton.Neutral
            enabled: removal.rememberedRemovalText.length > 0
            onClicked: removal.forgetRemovalChoice()
        }
    }
}
