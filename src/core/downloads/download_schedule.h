#pragma once

#include "core/util/clock.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

namespace kvt {

class DownloadManager;
class SettingsStore;

// The schedule's settings at one moment: times are minutes after midnight, local time; days a
// bit a day from Monday (bit 0) to Sunday.
struct ScheduleRules {
    std::optional<int> startMinute;
    std::optional<int> pauseMinute;
    int days = 0x7f;
    // The cap holds from `limitFrom` up to `limitTo` on the chosen days; a span past midnight
    // belongs to the day it starts on. Equal times: no span.
    bool limitEnabled = false;
    int limitFrom = 0;
    int limitTo = 0;
    qint64 limitBytesPerSecond = 0;

    static ScheduleRules from(const SettingsStore& settings);

    enum class Kind { Start, Pause, LimitOn, LimitOff };
    struct Change {
        QDateTime at;
        Kind kind;
    };
    // Whether the cap holds at `now`.
    bool limitHolds(const QDateTime& now) const;
    // The first change strictly after `after`, within a week; none when nothing is scheduled.
    std::optional<Change> nextChange(const QDateTime& after) const;
    // Start and pause times that fall in (`after`, `upTo`], in order.
    QList<Change> eventsBetween(const QDateTime& after, const QDateTime& upTo) const;
};

// Starts and pauses all downloads at the chosen times and caps the speed between two times, on
// the chosen days. It acts on what falls due after it was set going, never on a time already
// past; a clock that jumps forward (a computer waking) acts on the events it jumped over.
class DownloadSchedule : public QObject {
    Q_OBJECT
    // The next scheduled change in words ("Downloads pause at 07:00"); empty when none.
    Q_PROPERTY(QString nextChangeText READ nextChangeText NOTIFY changed)
    Q_PROPERTY(bool limitActive READ limitActive NOTIFY changed)

public:
    DownloadSchedule(DownloadManager* manager, SettingsStore* settings, WallClock clock = wallNow,
                     QObject* parent = nullptr);

    QString nextChangeText() const;
    std::optional<ScheduleRules::Change> nextChange() const { return m_next; }
    bool limitActive() const { return m_limitActive; }
    // When the timer next looks at the clock; none while nothing is scheduled.
    std::optional<std::chrono::milliseconds> nextCheckIn() const;

    // Acts on what fell due since the last check and sets the timer for the next change. The
    // timer calls it; so may anyone who knows the clock moved.
    void check();

signals:
    void changed();

private:
    QPointer<DownloadManager> m_manager;
    QPointer<SettingsStore> m_settings;
    WallClock m_clock;
    QDateTime m_lastCheck;
    std::optional<ScheduleRules::Change> m_next;
    bool m_limitActive = false;
    QTimer m_timer;
};

} // namespace kvt
