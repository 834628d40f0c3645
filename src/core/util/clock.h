#pragma once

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

} // namespace kvt
