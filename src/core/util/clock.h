#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>

namespace kvt {

// Time source of the engine. Durations are measured on a monotonic clock so
// that a change of the system time cannot produce negative or huge spans.
using TimePoint = std::chrono::steady_clock::time_point;
using Clock = std::function<TimePoint()>;

inline TimePoint systemNow() {
    return std::chrono::steady_clock::now();
}

// The local date and time, for what happens at a time of day (the schedule).
using WallClock = std::function<QDateTime()>;

inline QDateTime wallNow() {
    return QDateTime::currentDateTime();
}

} // namespace kvt
