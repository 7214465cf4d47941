// What lives as long as the process but owns threads or pipelines ends while
// the application object still exists, never with the statics after it.
// The checks run after the application object is gone, so this program has
// its own main.
#include "core/AppExit.h"
#include "core/webrtc/MediaDevices.h"
#include "core/webrtc/TestMediaDevices.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>
#include <QtTest/QTest>

#include <atomic>
#include <cstdio>

namespace {

// Filled while the application object is destroyed, read after it is gone.
struct AtExit {
    QStringList order;
    bool appAlive = true;
    std::weak_ptr<MediaDevices> devices;
    std::atomic<bool> workDone = false;
};

AtExit &seen()
{
    static AtExit value;
    return value;
}

} // namespace

class TestAppExit : public QObject {
    Q_OBJECT
private slots:
    void handsTeardownsOver()
    {
        AppExit::atTeardown([] { seen().order << QStringLiteral("first"); });
        AppExit::atTeardown([] {
            seen().order << QStringLiteral("second");
            seen().appAlive = seen().appAlive && QCoreApplication::instance() != nullptr;
        });
        // Installed devices are let go of at the teardown.
        auto devices = std::make_shared<TestMediaDevices>();
        seen().devices = devices;
        MediaDevices::setCurrent(devices);
        QVERIFY(!seen().devices.expired());
    }

    void drainsAPoolThatOutlivesTheApp()
    {
        // Never destroyed, as the process-wide pools are.
        auto *pool = new QThreadPool;
        AppExit::drainAtTeardown(*pool);
        // The work runs until the application object goes: the teardown
        // handed over after the drain runs before it and lets the work end,
        // so only a drain that waits sees it done.
        auto *going = new QSemaphore;
        auto *started = new QSemaphore;
        pool->start([going, started] {
            started->release();
            going->acquire();
            seen().workDone = true;
        });
        AppExit::atTeardown([going] { going->release(); });
        started->acquire();
    }
};

int main(int argc, char **argv)
{
    int failed = 0;
    {
        QCoreApplication app(argc, argv);
        TestAppExit test;
        failed = QTest::qExec(&test, argc, argv);
    }
    const AtExit &after = seen();
    const auto check = [&failed](bool ok, const char *what) {
        if (!ok) {
            std::fprintf(stderr, "FAIL after the application object went: %s\n", what);
            ++failed;
        }
    };
    check(after.order == QStringList({QStringLiteral("second"), QStringLiteral("first")}),
          "every teardown ran once, the latest handed over first");
    check(after.appAlive, "the teardowns ran while the application object existed");
    check(after.devices.expired(), "the installed media devices were released");
    check(after.workDone, "the pool's running work was waited for");
    return failed;
}

#include "tst_app_exit.moc"
