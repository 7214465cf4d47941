/*
 * Suspends a coroutine on a single-shot timer and reads the source folder from the environment.
 */
#include "TestUtil.h"

#include <QCoro/QCoroTimer>
#include <QtCore/QTimer>

QCoro::Task<> sleepMs(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

QString sourceDir()
{
    return qEnvironmentVariable("KESTRANO_SOURCE_DIR", QString());
}
