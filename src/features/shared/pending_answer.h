#pragma once

#include <QTimer>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace kvt {

// The answer one request waits for: a dialog's choice, a picked folder. Each request has its own,
// so a second request cannot take or overwrite the first one's answer. It is given once (later
// answers are ignored), either by whoever was asked or as nothing when that one goes away first,
// and the waiting command resumes on a later turn of the event loop: never inside the call that
// answered, which may be a dialog closing or an object being destroyed.
template <typename T> class PendingAnswer {
public:
    PendingAnswer() : m_state(std::make_shared<State>()) {}

    // The first answer counts; nothing (std::nullopt) stands for a cancelled request.
    void answer(std::optional<T> value) const {
        if (m_state->answered)
            return;
        m_state->answered = true;
        m_state->value = std::move(value);
        if (m_state->waiter)
            resumeLater(m_state);
    }
    void cancel() const { answer(std::nullopt); }
    bool isAnswered() const { return m_state->answered; }

    // co_await gives the answer, or nothing when the request was cancelled.
    auto operator co_await() const {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->answered; }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiter = waiter; }
            std::optional<T> await_resume() { return std::move(state->value); }
        };
        return Awaiter{m_state};
    }

private:
    struct State {
        std::optional<T> value;
        bool answered = false;
        std::coroutine_handle<> waiter;
    };

    static void resumeLater(const std::shared_ptr<State>& state) {
        // Without a context object: the one that answered may be gone by the next turn.
        QTimer::singleShot(0, [state] {
            if (const std::coroutine_handle<> waiter = std::exchange(state->waiter, {}))
                waiter.resume();
        });
    }

    std::shared_ptr<State> m_state;
};

} // namespace kvt
