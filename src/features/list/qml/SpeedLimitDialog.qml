pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.List

// "Limit this download…": a cap of the download's own, from the stops of the global speed
// slider, or "No limit". The global cap still holds for all downloads together. "Apply" sets
// the chosen cap; Escape or Cancel changes nothing.
DialogFrame {
    id: dialog
    objectName: "speedLimitDialog"

    required property DownloadCommands commands
    required property DownloadItem item
    // The cap chosen, in bytes per second (0: none); the download's own at first.
    property real chosen: 0

    title: "Limit this download"
    preferredWidth: 480
    closePolicy: Popup.CloseOnEscape

    Label {
        objectName: "speedLimitHelp"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: dialog.item ? "The most " + dialog.item.fileName + " may take, over all its connections. The global limit still holds for all downloads together." : ""
        wrapMode: Text.Wrap
        font.pixelSize: AppTheme.dark.fontBody
        color: AppTheme.dark.textMuted
    }
    GridLayout {
        objectName: "speedLimitChoices"
        Layout.fillWidth: true
        columns: dialog.width >= 420 ? 3 : 2
        columnSpacing: AppTheme.dark.spacingSmall
        rowSpacing: 0

        Repeater {
            model: dialog.commands.speedLimitPresets.length

            RadioButton {
                required property int index
                readonly property real preset: dialog.commands.speedLimitPresets[index]
                objectName: "speedLimitChoice" + index
                Layout.fillWidth: true
                text: dialog.commands.speedLimitPresetTexts[index]
                font.pixelSize: AppTheme.dark.fontBody
                checked: dialog.chosen === preset
                onToggled: dialog.chosen = preset
                Accessible.name: text
            }
        }
    }

    buttons: [
        TextButton {
            objectName: "speedLimitCancel"
            text: "Cancel"
            onClicked: dialog.close()
        },
        FilledButton {
            objectName: "speedLimitApply"
            text: "Apply"
            onClicked: {
                dialog.commands.setSpeedLimit(dialog.item, dialog.chosen);
                dialog.close();
            }
        }
    ]
}
