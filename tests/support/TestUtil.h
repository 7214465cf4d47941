#pragma once

#include <QtCore/QString>
#include <QtCore/QTemporaryDir>
#include <QCoro/QCoroTask>

#include <QtCore/QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

// Runs a task to completion on the event loop and returns its value or
// rethrows its exception. (QCoro::waitFor hangs on a task that throws before
// its first suspension, so tests use this instead.)
template <typename T>
T runSync(QCoro::Task<T> task)
{
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> value;
    std::exception_ptr error;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                value = true;
            } else {
                value.emplace(co_await std::move(task));
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = wrapper();
    QEventLoop loop;
    while (!done)
        loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

// A task that finishes after ms milliseconds on the event loop.
QCoro::Task<> sleepMs(int ms);

// The folder of the source tree (for test data files).
QString sourceDir();
