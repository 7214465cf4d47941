#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

// Runs queued bodies one after another, in the order they were queued: a body
// starts when the one before it has finished, whether it succeeded or failed.
// Each caller gets its own body's result or error. Keeps read-modify-write
// steps of the token store from interleaving.
class TokenWriteChain {
    struct Gate {
        bool open = false;
        std::vector<std::coroutine_handle<>> waiters;
        void release()
        {
            open = true;
            auto resumed = std::move(waiters);
            for (auto handle : resumed)
                handle.resume();
        }
    };

    // A raw pointer only: GCC 12 destroys non-trivial temporaries of a
    // co_await expression twice. The awaiting frame keeps the gate alive.
    struct Waiter {
        Gate *gate;
        bool await_ready() const noexcept { return gate->open; }
        void await_suspend(std::coroutine_handle<> handle) { gate->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

public:
    // True while a body runs or waits.
    bool busy() const { return static_cast<bool>(*m_tail); }

    template <typename T>
    QCoro::Task<T> run(std::function<QCoro::Task<T>()> body)
    {
        auto tail = m_tail;
        std::shared_ptr<Gate> previous = *tail;
        auto mine = std::make_shared<Gate>();
        *tail = mine;
        if (previous)
            co_await Waiter{previous.get()};
        std::exception_ptr error;
        if constexpr (std::is_void_v<T>) {
            try {
                co_await body();
            } catch (...) {
                error = std::current_exception();
            }
            finish(tail, mine);
            if (error)
                std::rethrow_exception(error);
        } else {
            std::optional<T> value;
            try {
                value.emplace(co_await body());
            } catch (...) {
                error = std::current_exception();
            }
            finish(tail, mine);
            if (error)
                std::rethrow_exception(error);
            co_return std::move(*value);
        }
    }

private:
    static void finish(const std::shared_ptr<std::shared_ptr<Gate>> &tail, const std::shared_ptr<Gate> &mine)
    {
        // The chain is empty again when nothing was queued behind this body.
        if (*tail == mine)
            tail->reset();
        mine->release();
    }

    // Shared so that a body still running keeps the chain state alive.
    std::shared_ptr<std::shared_ptr<Gate>> m_tail = std::make_shared<std::shared_ptr<Gate>>();
};
