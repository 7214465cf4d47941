#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <exception>
#include <optional>
#include <type_traits>

// Starts a task that nobody awaits. Every exception it throws is caught and
// logged as "area: what: error", so nothing escapes to the event loop. A task
// that ended because its owner went away (OwnerGone) ends quietly.
void runDetached(QCoro::Task<> task, QString area, QString what);

// The text of the exception currently being handled (for log lines).
QString currentExceptionText();

// Completes once the object is destroyed, at once when it is already gone.
// Awaiting QObject::destroyed itself through qCoro never resumes: the
// awaiter's connection goes with the object before it is delivered.
QCoro::Task<> untilDestroyed(QObject *object);

// Raised by whileAlive when the owner of a coroutine was destroyed while it
// waited: the coroutine stops there, before it touches its owner again.
class OwnerGone : public std::exception {
public:
    const char *what() const noexcept override { return "owner gone"; }
};

// How an awaited task ended: its value, or the exception it raised.
template <typename T> struct Settled {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool ok() const { return !error; }
};

// Awaits a task for an owner and hands back how it ended: its value, or its
// failure as a value to look at. Raises OwnerGone, and nothing else, when the
// owner was destroyed meanwhile.
template <typename T> QCoro::Task<Settled<T>> settleWhileAlive(const QObject *owner, QCoro::Task<T> task)
{
    QPointer<const QObject> guard(owner);
    Settled<T> settled;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            settled.value = true;
        } else {
            settled.value.emplace(co_await std::move(task));
        }
    } catch (...) {
        settled.error = std::current_exception();
    }
    if (!guard)
        throw OwnerGone();
    co_return settled;
}

// Ties a coroutine started from the UI to its owner's lifetime: awaits the
// task and hands back its value or rethrows its error while the owner still
// exists; once the owner is gone, raises OwnerGone instead, so neither the
// code after the await nor a catch block around it runs on a deleted object.
// Start such coroutines with runDetached, which ends them quietly.
template <typename T> QCoro::Task<T> whileAlive(const QObject *owner, QCoro::Task<T> task)
{
    Settled<T> settled = co_await settleWhileAlive(owner, std::move(task));
    if (settled.error)
        std::rethrow_exception(settled.error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*settled.value);
}
