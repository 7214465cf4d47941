#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

// Runs queued asynchronous operations one at a time, in the order they were
// queued. An operation's error reaches only its caller; a failed operation
// never blocks the ones after it. UI thread only.
class SerialLock {
    // Holds no ownership (see SharedResult): the lock outlives its waiters.
    struct Acquire {
        SerialLock *lock;
        bool await_ready() noexcept
        {
            if (lock->m_busy)
                return false;
            lock->m_busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) { lock->m_waiters.push_back(h); }
        void await_resume() noexcept {}
    };

public:
    template <typename T> QCoro::Task<T> run(std::function<QCoro::Task<T>()> operation)
    {
        co_await Acquire{this};
        std::exception_ptr error;
        using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
        std::optional<Stored> value;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await operation();
                value = true;
            } else {
                value.emplace(co_await operation());
            }
        } catch (...) {
            error = std::current_exception();
        }
        release();
        if (error)
            std::rethrow_exception(error);
        if constexpr (!std::is_void_v<T>)
            co_return std::move(*value);
    }

    bool busy() const { return m_busy; }

private:
    // Hands the lock to the next waiter (it runs until its first suspension).
    void release()
    {
        if (m_waiters.empty()) {
            m_busy = false;
            return;
        }
        const std::coroutine_handle<> next = m_waiters.front();
        m_waiters.pop_front();
        next.resume();
    }

    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};
