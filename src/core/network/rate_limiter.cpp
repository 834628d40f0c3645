#include "core/network/rate_limiter.h"

#include <algorithm>
#include <cmath>

namespace kvt {

namespace {
// The shared budget's reserve is about a millisecond's worth: it makes up for a pause that ended
// a little late, and is too small to show as a burst above the cap.
constexpr double reserveParts = 1024.0;
// One download's own budget saves up to a tenth of a second's worth: a busy machine wakes a
// paused transfer late by more than a millisecond, and each late wake would otherwise be lost
// for good, leaving the download well below its cap. A tenth of a second's burst is small
// beside the cap's own second.
constexpr double ownReserveParts = 10.0;
} // namespace

std::chrono::microseconds RateLimiter::consume(qint64 bytes, qint64 limitBytesPerSecond,
                                               TimePoint now) {
    if (limitBytesPerSecond <= 0) {
        m_allowance = 0;
        m_currentLimit = 0;
        return std::chrono::microseconds::zero();
    }
    const auto limit = static_cast<double>(limitBytesPerSecond);
    const double reserve = limit / (m_start == Start::FullSecond ? reserveParts : ownReserveParts);
    if (limitBytesPerSecond != m_currentLimit) {
        // A new limit starts with a full second's worth of bytes, or with the reserve only.
        m_currentLimit = limitBytesPerSecond;
        m_allowance = m_start == Start::FullSecond ? limit : reserve;
    } else if (now > m_lastRefill && m_allowance < reserve) {
        // Time pays off what the transfers owe and saves up a small reserve, which makes up for
        // a pause that ended late; more saved up while nothing read would pass at once, a
        // burst above the cap.
        const double seconds = std::chrono::duration<double>(now - m_lastRefill).count();
        m_allowance = std::min(reserve, m_allowance + seconds * limit);
    }
    m_lastRefill = std::max(m_lastRefill, now);
    m_allowance -= static_cast<double>(bytes);
    if (m_allowance >= 0)
        return std::chrono::microseconds::zero();
    // Pause until everything owed has passed at the limit's speed.
    const double micros = std::ceil(-m_allowance * 1000000.0 / limit);
    return std::chrono::microseconds(static_cast<qint64>(micros));
}

std::chrono::microseconds chainedHold(RateLimiter& global, qint64 globalLimit, RateLimiter& own,
                                      qint64 ownLimit, qint64 bytes, TimePoint now) {
    return std::max(global.consume(bytes, globalLimit, now), own.consume(bytes, ownLimit, now));
}

} // namespace kvt
