/*
 * Turns the schedule and removal cards' edits into SettingsStore writes and words the values the
 * cards show. Times of day pass as minutes after midnight: parseTime reads the typed text, setTime
 * stores it in the chosen field, and timeText formats a stored minute back. Days are bits of one
 * integer, bit 0 for Monday. Every writer does nothing until setSettings has given a store, whose
 * changes are forwarded as settingsChanged so the derived texts are read again.
 */
#include "features/settings/schedule_actions.h"

#include <QRegularExpression>

namespace kvt {

ScheduleActions::ScheduleActions(QObject* parent) : QObject(parent) {}

void ScheduleActions::setSettings(SettingsStore* settings) {
    if (settings == m_settings)
        return;
    // The old store's link is cut first, so a replaced store can no longer raise settingsChanged
    // here.
    disconnect(m_settingsConnection);
    m_settings = settings;
    if (m_settings)
        m_settingsConnection =
            connect(m_settings, &SettingsStore::changed, this, &ScheduleActions::settingsChanged);
    // Emitted also when the store becomes null, so bound texts fall back to empty.
    emit settingsChanged();
}

QStringList ScheduleActions::dayNames() {
    return {QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
            QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"),
            QStringLiteral("Sun")};
}

QString ScheduleActions::rememberedRemovalText() const {
    if (!m_settings || m_settings->rememberedRemoval().isEmpty())
        return {};
    // Only "delete" reads as deleting; any other non-empty value is described as keeping the file.
    return m_settings->rememberedRemoval() == QLatin1String("delete")
               ? QStringLiteral("Removing a download also deletes its file, without asking.")
               : QStringLiteral("Removing a download keeps its file, without asking.");
}

QString ScheduleActions::timeText(int minute) {
    if (minute < 0 || minute >= SettingsStore::minutesPerDay)
        return {};
    // Each part is zero-padded to two digits: 545 gives 9 and 5, so "09:05".
    return QStringLiteral("%1:%2")
        .arg(minute / 60, 2, 10, QLatin1Char('0'))
        .arg(minute % 60, 2, 10, QLatin1Char('0'));
}

int ScheduleActions::parseTime(const QString& text) {
    // Built once for every call; the anchors allow surrounding spaces only, and minutes need two
    // digits, so "7:5" is refused.
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return -1;
    const int hours = match.captured(1).toInt();
    const int minutes = match.captured(2).toInt();
    // The pattern lets 99:99 through, so the range is checked here: " 7:30 " gives 450, "24:00"
    // gives -1.
    if (hours > 23 || minutes > 59)
        return -1;
    return hours * 60 + minutes;
}

bool ScheduleActions::setTime(Field field, const QString& text) {
    const int minute = parseTime(text);
    // A valid time is still refused without a store, so false covers both cases.
    if (minute < 0 || !m_settings)
        return false;
    switch (field) {
    case StartTime:
        m_settings->setScheduleStartMinute(minute);
        break;
    case PauseTime:
        m_settings->setSchedulePauseMinute(minute);
        break;
    case LimitFrom:
        m_settings->setScheduleLimitFromMinute(minute);
        break;
    case LimitTo:
        m_settings->setScheduleLimitToMinute(minute);
        break;
    }
    return true;
}

void ScheduleActions::toggleDay(int day) {
    if (!m_settings || day < 0 || day > 6)
        return;
    // XOR flips only that bit: days 5 (Monday and Wednesday) with day 2 gives 5 ^ 4 = 1, Monday
    // alone.
    m_settings->setScheduleDays(m_settings->scheduleDays() ^ (1 << day));
}

void ScheduleActions::setStartEnabled(bool enabled) {
    if (m_settings)
        m_settings->setScheduleStartEnabled(enabled);
}

void ScheduleActions::setPauseEnabled(bool enabled) {
    if (m_settings)
        m_settings->setSchedulePauseEnabled(enabled);
}

void ScheduleActions::setLimitEnabled(bool enabled) {
    if (m_settings)
        m_settings->setScheduleLimitEnabled(enabled);
}

void ScheduleActions::setLimit(double bytesPerSecond) {
    if (m_settings)
        m_settings->setScheduleLimit(qint64(bytesPerSecond));
}

void ScheduleActions::setKeepAwake(bool enabled) {
    if (m_settings)
        m_settings->setKeepAwake(enabled);
}

void ScheduleActions::setDeleteToTrash(bool enabled) {
    if (m_settings)
        m_settings->setDeleteToTrash(enabled);
}

void ScheduleActions::forgetRemovalChoice() {
    // The empty string is what rememberedRemovalText reads as no remembered answer.
    if (m_settings)
        m_settings->setRememberedRemoval(QString());
}

} // namespace kvt
