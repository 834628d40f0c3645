/*
 * Turns the schedule settings into a ScheduleRules value, which answers three questions: does the
 * speed cap hold at a moment, what is the next change, and which start and pause times fell
 * between two moments. DownloadSchedule::check ties these together. It fires the start and pause
 * events that came due since m_lastCheck, sets the manager's scheduled cap, and re-arms one
 * single-shot timer for the next change. The same check also runs whenever the settings change, so
 * the timer and the cap always reflect the current rules.
 */
#include "core/downloads/download_schedule.h"

#include "core/downloads/download_manager.h"
#include "core/settings/settings_store.h"
#include "core/util/format.h"

#include <QLocale>

#include <algorithm>

namespace kvt {

namespace {

// The timer looks at the clock at least this often, so that a clock set forward or a computer
// waking from sleep is noticed without waiting for a change a day away.
constexpr std::chrono::milliseconds longestWait{60 * 1000};
// Far enough to reach every day of the week from any moment.
constexpr int daysAhead = 8;

QDateTime at(const QDate& date, int minute) {
    // The minute splits into hour and minute of local time, so 450 becomes 07:30.
    return QDateTime(date, QTime(minute / 60, minute % 60));
}

bool isChosen(int days, const QDate& date) {
    // dayOfWeek runs from Monday 1 to Sunday 7, so Wednesday tests bit 2; the default 0x7f chooses
    // every day.
    return (days >> (date.dayOfWeek() - 1)) & 1;
}

} // namespace

ScheduleRules ScheduleRules::from(const SettingsStore& settings) {
    ScheduleRules rules;
    // A disabled start or pause stays empty, so it produces no event at all; the cap's fields are
    // copied as they are and limitEnabled gates them later.
    if (settings.scheduleStartEnabled())
        rules.startMinute = settings.scheduleStartMinute();
    if (settings.schedulePauseEnabled())
        rules.pauseMinute = settings.schedulePauseMinute();
    rules.days = settings.scheduleDays();
    rules.limitEnabled = settings.scheduleLimitEnabled();
    rules.limitFrom = settings.scheduleLimitFromMinute();
    rules.limitTo = settings.scheduleLimitToMinute();
    rules.limitBytesPerSecond = settings.scheduleLimitBytesPerSecond();
    return rules;
}

bool ScheduleRules::limitHolds(const QDateTime& now) const {
    // These are the same conditions nextChange uses to decide whether the cap produces changes.
    if (!limitEnabled || limitFrom == limitTo || limitBytesPerSecond <= 0)
        return false;
    // A span past midnight started the day before.
    for (int offset : {-1, 0}) {
        const QDate day = now.date().addDays(offset);
        if (!isChosen(days, day))
            continue;
        const QDateTime begin = at(day, limitFrom);
        // With limitFrom 1320 and limitTo 360, at 03:00 on Tuesday the Monday pass gives the span
        // 22:00 Monday to 06:00 Tuesday. The cap therefore holds only if Monday, the day the span
        // starts, is chosen.
        const QDateTime end = at(limitFrom < limitTo ? day : day.addDays(1), limitTo);
        if (begin <= now && now < end)
            return true;
    }
    return false;
}

std::optional<ScheduleRules::Change> ScheduleRules::nextChange(const QDateTime& after) const {
    std::optional<Change> best;
    const auto consider = [&](const QDateTime& when, Kind kind) {
        if (when > after && (!best || when < best->at))
            best = Change{when, kind};
    };
    const bool limits = limitEnabled && limitFrom != limitTo && limitBytesPerSecond > 0;
    // Starting a day back finds the 06:00 end of a span that began yesterday. On equal times, the
    // first change considered is kept, because the comparison is strict.
    for (int offset = -1; offset <= daysAhead; ++offset) {
        const QDate day = after.date().addDays(offset);
        if (!isChosen(days, day))
            continue;
        if (startMinute)
            consider(at(day, *startMinute), Kind::Start);
        if (pauseMinute)
            consider(at(day, *pauseMinute), Kind::Pause);
        if (limits) {
            consider(at(day, limitFrom), Kind::LimitOn);
            consider(at(limitFrom < limitTo ? day : day.addDays(1), limitTo), Kind::LimitOff);
        }
    }
    return best;
}

QList<ScheduleRules::Change> ScheduleRules::eventsBetween(const QDateTime& after,
                                                          const QDateTime& upTo) const {
    QList<Change> events;
    // An empty or reversed interval yields nothing, including when the clock has not moved.
    if (!(after < upTo))
        return events;
    // A clock that jumped further than a week acts on the last week only.
    const QDate first = std::max(after.date(), upTo.date().addDays(-daysAhead));
    for (QDate day = first; day <= upTo.date(); day = day.addDays(1)) {
        if (!isChosen(days, day))
            continue;
        // Cap changes are not events here; check recomputes the cap from limitHolds at every call
        // instead.
        for (const auto& [minute, kind] :
             {std::pair{startMinute, Kind::Start}, std::pair{pauseMinute, Kind::Pause}}) {
            if (!minute)
                continue;
            const QDateTime when = at(day, *minute);
            if (when > after && when <= upTo)
                events.append({when, kind});
        }
    }
    // The stable sort keeps a start ahead of a pause set for the same minute, so the downloads end
    // up paused.
    std::stable_sort(events.begin(), events.end(),
                     [](const Change& a, const Change& b) { return a.at < b.at; });
    return events;
}

DownloadSchedule::DownloadSchedule(DownloadManager* manager, SettingsStore* settings,
                                   WallClock clock, QObject* parent)
    : QObject(parent), m_manager(manager), m_settings(settings), m_clock(std::move(clock)) {
    // check re-arms the timer on every call; nothing runs until check is called for the first
    // time.
    m_timer.setSingleShot(true);
    // On the minute: a coarse timer may fire up to 5% of its interval late.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DownloadSchedule::check);
    // A changed schedule applies from now: times already past today do not act.
    if (m_settings)
        connect(m_settings, &SettingsStore::changed, this, &DownloadSchedule::check);
}

void DownloadSchedule::check() {
    if (!m_settings || !m_manager || m_manager->isDisposed())
        return;
    const QDateTime now = m_clock();
    if (!m_lastCheck.isValid() || now < m_lastCheck)
        m_lastCheck = now; // first look, or the clock was set back: nothing falls due
    const ScheduleRules rules = ScheduleRules::from(*m_settings);
    for (const ScheduleRules::Change& event : rules.eventsBetween(m_lastCheck, now)) {
        if (event.kind == ScheduleRules::Kind::Start)
            m_manager->startAll();
        else if (event.kind == ScheduleRules::Kind::Pause)
            m_manager->pauseAll();
    }
    m_lastCheck = now;
    m_limitActive = rules.limitHolds(now);
    // When the cap does not hold, 0 is passed to the manager.
    m_manager->setScheduledLimit(m_limitActive ? rules.limitBytesPerSecond : 0);
    m_next = rules.nextChange(now);
    if (m_next) {
        const auto until = std::chrono::milliseconds(now.msecsTo(m_next->at));
        // A next change two hours away still wakes the timer after 60000 ms, and check then
        // computes the wait afresh; a time already reached gives 0.
        m_timer.start(std::clamp(until, std::chrono::milliseconds(0), longestWait));
    } else {
        // With nothing scheduled, nextCheckIn reports none.
        m_timer.stop();
    }
    emit changed();
}

std::optional<std::chrono::milliseconds> DownloadSchedule::nextCheckIn() const {
    if (!m_timer.isActive())
        return std::nullopt;
    return std::chrono::milliseconds(m_timer.remainingTime());
}

QString DownloadSchedule::nextChangeText() const {
    if (!m_next || !m_settings)
        return {};
    const QDateTime now = m_clock();
    const QString time = m_next->at.time().toString(QStringLiteral("HH:mm"));
    // Days are counted by calendar date, so a change at 00:01 seen at 23:59 reads as tomorrow; a
    // change on the same day shows the time alone.
    const qint64 days = now.date().daysTo(m_next->at.date());
    QString when = QStringLiteral("at %1").arg(time);
    if (days == 1)
        when += QStringLiteral(" tomorrow");
    else if (days > 1)
        when += QStringLiteral(" on ") +
                QLocale(QLocale::English).dayName(m_next->at.date().dayOfWeek());
    switch (m_next->kind) {
    case ScheduleRules::Kind::Start:
        return QStringLiteral("Downloads start %1").arg(when);
    case ScheduleRules::Kind::Pause:
        return QStringLiteral("Downloads pause %1").arg(when);
    case ScheduleRules::Kind::LimitOn:
        return QStringLiteral("Speed capped to %1 %2")
            .arg(formatSpeed(double(m_settings->scheduleLimitBytesPerSecond())), when);
    case ScheduleRules::Kind::LimitOff:
        return QStringLiteral("Speed cap ends %1").arg(when);
    }
    return {};
}

} // namespace kvt
