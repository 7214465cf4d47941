#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// Admits a fixed number of jobs at once and queues the rest, first come
// first served. When a job ends (with a value or an error) its place passes
// straight to the first waiting job, so never more than the capacity run.
// Used from one thread (the UI thread) only.
class CipherLane {
public:
    explicit CipherLane(int capacity);
    CipherLane(const CipherLane &) = delete;
    CipherLane &operator=(const CipherLane &) = delete;

    int capacity() const { return m_capacity; }
    int running() const { return m_running; }
    int waiting() const { return static_cast<int>(m_waiting.size()); }

    // Runs job once a place is free; its value or error reaches the caller.
    template <typename T>
    QCoro::Task<T> run(std::function<QCoro::Task<T>()> job)
    {
        co_await Place{this};
        std::exception_ptr error;
        if constexpr (std::is_void_v<T>) {
            try {
                co_await job();
            } catch (...) {
                error = std::current_exception();
            }
            release();
            if (error)
                std::rethrow_exception(error);
        } else {
            std::optional<T> value;
            try {
                value.emplace(co_await job());
            } catch (...) {
                error = std::current_exception();
            }
            release();
            if (error)
                std::rethrow_exception(error);
            co_return std::move(*value);
        }
    }

    // For a caller that runs its own work in between: `co_await lane.enter()`
    // waits for a place, leave() gives it back (exactly once per enter).
    auto enter() { return Place{this}; }
    void leave() { release(); }

private:
    // Trivial on purpose: GCC 12 mishandles non-trivial co_await temporaries.
    struct Place {
        CipherLane *lane;
        bool await_ready() const noexcept { return lane->tryTake(); }
        void await_suspend(std::coroutine_handle<> waiter) { lane->m_waiting.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    bool tryTake();
    void release();

    int m_capacity;
    int m_running = 0;
    std::deque<std::coroutine_handle<>> m_waiting;
};
