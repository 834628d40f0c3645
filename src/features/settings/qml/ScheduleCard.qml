pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kvt.Theme
import Kvt.Shared
import Kvt.Settings

// When downloads start and pause by themselves, on which days, the hours the speed is capped,
// the next change the schedule makes, and whether the computer stays awake while downloading.
SettingsCard {
    id: card
    objectName: "scheduleCard"

    required property SettingsStore settings
    required property SettingsActions actions
    // The running schedule, which knows its next change; none on a screen shown on its own.
    property DownloadSchedule schedule: null

    title: "Schedule"
    description: "Start and pause downloads at set times, and cap the speed during the hours you need the connection."
    iconName: "schedule"

    ScheduleActions {
        id: schedule
        objectName: "scheduleActions"
        settings: card.settings
    }

    component TimeRow: RowLayout {
        id: timeRow

        required property string label
        required property bool checked
        required property int minute
        required property int field
        required property ScheduleActions scheduler
        signal toggled(bool checked)

        Layout.fillWidth: true
        spacing: 12

        Switch {
            objectName: "timeRowSwitch"
            checked: timeRow.checked
            Accessible.name: timeRow.label
            onToggled: timeRow.toggled(checked)
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: timeRow.label
            color: AppTheme.dark.text
            font.pixelSize: AppTheme.dark.fontLabel
            wrapMode: Text.WordWrap
        }
        TimeField {
            id: timeRowField
            objectName: "timeRowField"
            label: timeRow.label + " (time)"
            timeText: timeRow.scheduler.timeText(timeRow.minute)
            enabled: timeRow.checked
            onSubmitted: text => timeRowField.invalid = !timeRow.scheduler.setTime(timeRow.field, text)
        }
    }

    TimeRow {
        objectName: "scheduleStartRow"
        label: "Start downloads at"
        checked: card.settings.scheduleStartEnabled
        minute: card.settings.scheduleStartMinute
        field: ScheduleActions.StartTime
        scheduler: schedule
        onToggled: checked => schedule.setStartEnabled(checked)
    }
    TimeRow {
        objectName: "schedulePauseRow"
        label: "Pause downloads at"
        checked: card.settings.schedulePauseEnabled
        minute: card.settings.schedulePauseMinute
        field: ScheduleActions.PauseTime
        scheduler: schedule
        onToggled: checked => schedule.setPauseEnabled(checked)
    }

    Flow {
        objectName: "scheduleDays"
        Layout.fillWidth: true
        spacing: 6

        Repeater {
            model: schedule.dayNames

            Button {
                id: dayButton
                required property string modelData
                required property int index

                objectName: "scheduleDay" + dayButton.index
                text: dayButton.modelData
                checkable: true
                checked: schedule.isDayChosen(card.settings.scheduleDays, dayButton.index)
                flat: !dayButton.checked
                highlighted: dayButton.checked
                font.capitalization: Font.MixedCase
                font.pixelSize: AppTheme.dark.fontLabel
                Accessible.name: dayButton.modelData
                onClicked: schedule.toggleDay(dayButton.index)
            }
        }
    }

    RowLayout {
        objectName: "scheduleLimitRow"
        Layout.fillWidth: true
        spacing: 12

        Switch {
            objectName: "scheduleLimitSwitch"
            checked: card.settings.scheduleLimitEnabled
            Accessible.name: "Limit speed between two times"
            onToggled: schedule.setLimitEnabled(checked)
        }
        Label {
            textFormat: Text.PlainText
            text: "Limit speed between"
            color: AppTheme.dark.text
            font.pixelSize: AppTheme.dark.fontLabel
        }
        TimeField {
            id: limitFromField
            objectName: "scheduleLimitFrom"
            label: "Limit speed from"
            timeText: schedule.timeText(card.settings.scheduleLimitFromMinute)
            enabled: card.settings.scheduleLimitEnabled
            onSubmitted: text => limitFromField.invalid = !schedule.setTime(ScheduleActions.LimitFrom, text)
        }
        Label {
            textFormat: Text.PlainText
            text: "and"
            color: AppTheme.dark.text
            font.pixelSize: AppTheme.dark.fontLabel
        }
        TimeField {
            id: limitToField
            objectName: "scheduleLimitTo"
            label: "Limit speed until"
            timeText: schedule.timeText(card.settings.scheduleLimitToMinute)
            enabled: card.settings.scheduleLimitEnabled
            onSubmitted: text => limitToField.invalid = !schedule.setTime(ScheduleActions.LimitTo, text)
        }
        Item {
            Layout.fillWidth: true
        }
    }

    LimitSlider {
        objectName: "scheduleLimitSlider"
        Layout.fillWidth: true
        enabled: card.settings.scheduleLimitEnabled
        label: "Scheduled speed limit"
        iconName: "speed"
        tint: AppTheme.dark.caution
        value: card.actions.scheduleLimit
        // Without "Unlimited": a scheduled cap always caps.
        presets: card.actions.cappingSpeedPresets
        presetTexts: card.actions.cappingSpeedPresetTexts
        actions: card.actions
        onPresetChosen: preset => schedule.setLimit(preset)
    }

    Label {
        objectName: "scheduleNextChange"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: card.schedule !== null
        text: card.schedule && card.schedule.nextChangeText.length > 0
              ? "Next: " + card.schedule.nextChangeText
              : "Nothing is scheduled."
        color: AppTheme.dark.textSecondary
        font.pixelSize: AppTheme.dark.fontSmall
        wrapMode: Text.WordWrap
    }

    SwitchRow {
        objectName: "keepAwakeRow"
        Layout.fillWidth: true
        label: "Keep the computer awake while downloading"
        checked: card.settings.keepAwake
        onToggled: checked => schedule.setKeepAwake(checked)
    }
}
