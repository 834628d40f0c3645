#pragma once

#include "core/util/clock.h"

#include <QtGlobal>

#include <chrono>

namespace kvt {

// One budget of bytes for every transfer together, so that the cap holds for the total.
// A new limit starts with a full second's worth; once that is spent, time pays off at the
// limit's speed what the chunks overdraw, and saves up at most about a millisecond's
// worth. The debt is shared by every
// transfer: each one pauses until the whole debt is paid at the limit's speed, so
// three transfers under one cap each get about a third of it.
class RateLimiter {
public:
    // What a new limit starts with: a full second's worth, or only a reserve, for a cap that
    // must hold from the first byte on (one download's own cap, whose reserve is a tenth of a
    // second's worth rather than a millisecond's: see rate_limiter.cpp).
    enum class Start { FullSecond, Reserve };

    explicit RateLimiter(Start start = Start::FullSecond) : m_start(start) {}

    // The pause the chunk's transfer takes before it reads on (zero for none).
    std::chrono::microseconds consume(qint64 bytes, qint64 limitBytesPerSecond, TimePoint now);

    // Bytes that may still pass without a pause; below 0 while transfers owe.
    double allowance() const { return m_allowance; }
    qint64 currentLimit() const { return m_currentLimit; }

private:
    Start m_start;
    double m_allowance = 0;
    qint64 m_currentLimit = 0;
    TimePoint m_lastRefill{};
};

// The pause after `bytes` more of one download that has a cap of its own beside the global
// one: the bytes count against both budgets (the global one bounds the sum of all downloads,
// the own one this download, all its connections together), and the download waits for the
// longer pause. A limit of 0 is none; its budget is dropped, so a new cap starts afresh.
std::chrono::microseconds chainedHold(RateLimiter& global, qint64 globalLimit, RateLimiter& own,
                                      qint64 ownLimit, qint64 bytes, TimePoint now);

} // namespace kvt
