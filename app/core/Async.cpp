#include "core/Async.h"

#include "core/Log.h"

#include <QCoro/QCoroTimer>
#include <QtCore/QTimer>

#include <exception>
#include <limits>

namespace {

QCoro::Task<> guarded(QCoro::Task<> task, QString area, QString what)
{
    try {
        co_await std::move(task);
    } catch (const OwnerGone &) {
        // The screen that started it is gone; nothing is left to do.
    } catch (...) {
        logLine(area, what, currentExceptionText());
    }
}

} // namespace

void runDetached(QCoro::Task<> task, QString area, QString what)
{
    // QCoro tasks start eagerly and keep running after their Task object is
    // gone; the guard frees itself when it finishes.
    guarded(std::move(task), std::move(area), std::move(what));
}

QString currentExceptionText()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QCoro::Task<> untilDestroyed(QObject *object)
{
    QPointer<QObject> guard(object);
    if (!guard)
        co_return;
    // A relay owned by this frame outlives the object and carries the news:
    // it waits as long as a timer can and is cut short once the object is
    // gone. (A timer must be running to be awaited.)
    constexpr int longest = std::numeric_limits<int>::max();
    QTimer relay;
    relay.setSingleShot(true);
    QObject::connect(object, &QObject::destroyed, &relay, [&relay] { relay.start(0); });
    while (guard) {
        relay.start(longest);
        co_await relay;
    }
}
