#pragma once

#include "core/downloads/retry_policy.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kvt {

// A one-shot signal that a run can wait for: the end of a body, of a close, or of
// the wait for a response head. Waiters resume from the event loop, never inside
// the call that completes it.
class Completion {
public:
    bool isDone() const { return m_done; }
    const std::optional<TransferFailure>& error() const { return m_error; }

    void complete(std::optional<TransferFailure> error = std::nullopt) {
        if (m_done)
            return;
        m_done = true;
        m_error = std::move(error);
        for (std::coroutine_handle<> waiter : std::exchange(m_waiters, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    auto operator co_await() {
        struct Awaiter {
            Completion* completion;
            bool await_ready() const noexcept { return completion->m_done; }
            void await_suspend(std::coroutine_handle<> waiter) {
                completion->m_waiters.push_back(waiter);
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    bool m_done = false;
    std::optional<TransferFailure> m_error;
    std::vector<std::coroutine_handle<>> m_waiters;
};

inline QCoro::Task<> waitFor(std::shared_ptr<Completion> completion) {
    co_await *completion;
}

} // namespace kvt
