#include "core/network/rate_limiter.h"

#include <cmath>

namespace kvt {

std::chrono::microseconds RateLimiter::consume(qint64 bytes, qint64 limitBytesPerSecond) {
    if (limitBytesPerSecond <= 0) {
        m_allowance = 0;
        m_currentLimit = 0;
        return std::chrono::microseconds::zero();
    }
    if (limitBytesPerSecond != m_currentLimit) {
        // A new limit starts with a full second's worth of bytes.
        m_currentLimit = limitBytesPerSecond;
        m_allowance = static_cast<double>(limitBytesPerSecond);
    }
    m_allowance -= static_cast<double>(bytes);
    if (m_allowance >= 0)
        return std::chrono::microseconds::zero();
    // Pause for as long as the deficit takes at the limit's speed.
    const double micros = std::ceil(-m_allowance * 1000000.0 / static_cast<double>(m_currentLimit));
    m_allowance = 0;
    return std::chrono::microseconds(static_cast<qint64>(micros));
}

} // namespace kvt
