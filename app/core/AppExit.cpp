#include "core/AppExit.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QList>
#include <QtCore/QThreadPool>

#include <utility>

namespace {

// Never destroyed: it is read while the application object goes, and a
// static of its own could already be gone by then.
QList<std::function<void()>> &teardowns()
{
    static auto *list = new QList<std::function<void()>>();
    return *list;
}

void runTeardowns()
{
    const QList<std::function<void()>> due = std::exchange(teardowns(), {});
    for (auto it = due.rbegin(); it != due.rend(); ++it)
        (*it)();
}

} // namespace

void AppExit::atTeardown(std::function<void()> teardown)
{
    // Qt empties its list of post routines when it runs them, so the runner
    // is handed over again whenever the list starts anew.
    if (teardowns().isEmpty())
        qAddPostRoutine(runTeardowns);
    teardowns().append(std::move(teardown));
}

void AppExit::drainAtTeardown(QThreadPool &pool)
{
    atTeardown([&pool] {
        pool.clear();
        pool.waitForDone();
    });
}

QThreadPool &AppExit::drainedPool(int threads)
{
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(threads);
    drainAtTeardown(*pool);
    return *pool;
}
