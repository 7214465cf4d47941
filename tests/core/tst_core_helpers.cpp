#include "core/Async.h"
#include "core/SharedResult.h"
#include "core/channel/MethodChannel.h"
#include "TestUtil.h"

#include <QtTest/QTest>


class TestCoreHelpers : public QObject {
    Q_OBJECT
private slots:
    void sharedResultRunsOnceForConcurrentCallers();
    void sharedResultSharesFailureAndStartsAfresh();
    void runDetachedLogsExceptions();
    void channelAnswersValuesErrorsAndNotImplemented();
};

void TestCoreHelpers::sharedResultRunsOnceForConcurrentCallers()
{
    SharedResult<int> shared;
    int starts = 0;
    auto work = [&]() -> QCoro::Task<int> {
        ++starts;
        co_await sleepMs(20);
        co_return 42;
    };
    int a = 0, b = 0;
    bool pendingWhileRunning = false;
    auto both = [&]() -> QCoro::Task<> {
        auto first = shared.run(work);
        auto second = shared.run(work);
        pendingWhileRunning = shared.pending();
        a = co_await std::move(first);
        b = co_await std::move(second);
    };
    runSync(both());
    QCOMPARE(starts, 1);
    QVERIFY(pendingWhileRunning);
    QCOMPARE(a, 42);
    QCOMPARE(b, 42);
    QVERIFY(!shared.pending());
    QCOMPARE(runSync(shared.run(work)), 42);
    QCOMPARE(starts, 2);
}

void TestCoreHelpers::sharedResultSharesFailureAndStartsAfresh()
{
    SharedResult<void> shared;
    int failures = 0;
    auto failing = []() -> QCoro::Task<> {
        co_await sleepMs(5);
        throw std::runtime_error("boom");
    };
    auto caller = [&]() -> QCoro::Task<> {
        try {
            co_await shared.run(failing);
        } catch (const std::runtime_error &) {
            ++failures;
        }
    };
    auto both = [&]() -> QCoro::Task<> {
        auto x = caller();
        auto y = caller();
        co_await std::move(x);
        co_await std::move(y);
    };
    runSync(both());
    QCOMPARE(failures, 2);
    QVERIFY(!shared.pending());
}

void TestCoreHelpers::runDetachedLogsExceptions()
{
    QTest::ignoreMessage(QtInfoMsg, "area: what failed: bad thing");
    bool finished = false;
    // The lambda must outlive its coroutine, so it is a named local.
    auto body = [&]() -> QCoro::Task<> {
        co_await sleepMs(5);
        finished = true;
        throw std::runtime_error("bad thing");
    };
    runDetached(body(), QStringLiteral("area"), QStringLiteral("what failed"));
    QTRY_VERIFY(finished);
    QTest::qWait(10);
}

void TestCoreHelpers::channelAnswersValuesErrorsAndNotImplemented()
{
    MethodChannel host(QStringLiteral("kestrano/window")), app(QStringLiteral("kestrano/window"));
    QVERIFY_THROWS_EXCEPTION(MethodChannelError, runSync(app.invoke(QStringLiteral("focus"))));
    MethodChannel::link(host, app);
    host.setHandler([](QString method, QVariant args) -> QCoro::Task<QVariant> {
        if (method == QLatin1String("echo"))
            co_return args;
        if (method == QLatin1String("bad"))
            throw MethodChannelError(QStringLiteral("bad_args"), QStringLiteral("a bool is required"));
        throw MethodChannelError::notImplementedError(method);
    });
    QCOMPARE(runSync(app.invoke(QStringLiteral("echo"), QStringLiteral("x"))).toString(), QStringLiteral("x"));
    try {
        runSync(app.invoke(QStringLiteral("bad"), 1));
        QFAIL("expected an error");
    } catch (const MethodChannelError &e) {
        QCOMPARE(e.code(), QStringLiteral("bad_args"));
        QVERIFY(!e.notImplemented());
    }
    try {
        runSync(app.invoke(QStringLiteral("nope")));
        QFAIL("expected not implemented");
    } catch (const MethodChannelError &e) {
        QVERIFY(e.notImplemented());
    }
}

QTEST_MAIN(TestCoreHelpers)
#include "tst_core_helpers.moc"
