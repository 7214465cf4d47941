#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

// Lets concurrent loads of the same thing share one pending result: the first
// caller starts the work, later callers wait for its outcome (value or
// exception). Once it is done, the next call starts afresh.
template <typename T>
class SharedResult {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

    struct State {
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

    // Holds no ownership: GCC 12 destroys non-trivial temporaries of a
    // co_await expression twice, so the awaiting frame keeps the state alive.
    struct Waiter {
        State *state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        T await_resume()
        {
            if (state->error)
                std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<T>)
                return *state->value;
        }
    };

public:
    bool pending() const { return static_cast<bool>(*m_slot); }

    QCoro::Task<T> run(std::function<QCoro::Task<T>()> start)
    {
        // The slot outlives this object if it is destroyed while work runs.
        auto slot = m_slot;
        std::shared_ptr<State> running = *slot;
        if (running) {
            if constexpr (std::is_void_v<T>) {
                co_await Waiter{running.get()};
                co_return;
            } else {
                T value = co_await Waiter{running.get()};
                co_return value;
            }
        }
        auto state = std::make_shared<State>();
        *slot = state;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await start();
                state->value = true;
            } else {
                state->value = co_await start();
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        if (*slot == state)
            slot->reset();
        auto waiters = std::move(state->waiters);
        for (auto h : waiters)
            h.resume();
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>)
            co_return *state->value;
    }

    // Forgets the pending work: the next call starts afresh; current waiters
    // still get the old outcome.
    void reset() { m_slot->reset(); }

private:
    std::shared_ptr<std::shared_ptr<State>> m_slot = std::make_shared<std::shared_ptr<State>>();
};
