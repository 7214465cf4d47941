/*
 * Polls a condition from a coroutine, sleeping on a timer between checks, so the thread keeps
 * handling events while the caller waits.
 */
#include "services/calls/CallWait.h"

#include <QCoro/QCoroTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>

QCoro::Task<bool> waitUntil(std::function<bool()> ready, std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() >= limit.count())
            co_return false;
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(20);
        co_await pause;
    }
    co_return true;
}
