#pragma once

#include <QCoroTask>
#include <QCoroTimer>

#include <chrono>

namespace kvt {

// Lets the event loop run once before the caller goes on, so that other work
// (a second start, a pause, a request) can interleave at this wait.
inline QCoro::Task<> nextTick() {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

} // namespace kvt
