#pragma once

#include <QtGlobal>

#include <chrono>

namespace kvt {

// One allowance of bytes shared by every transfer. It is filled with a full
// second's worth when the limit changes; past it, each chunk earns a pause as
// long as the chunk takes at the limit's speed.
class RateLimiter {
public:
    std::chrono::microseconds consume(qint64 bytes, qint64 limitBytesPerSecond);

    double allowance() const { return m_allowance; }
    qint64 currentLimit() const { return m_currentLimit; }

private:
    double m_allowance = 0;
    qint64 m_currentLimit = 0;
};

} // namespace kvt
