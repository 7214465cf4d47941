/*
 * Checks the coroutine helpers by counting starts and failures around short sleeps, and a pair of
 * linked method channels by what their calls return or throw. The tests start coroutines that
 * suspend in a sleep, act while they are suspended (a second call, or deleting the owner), and
 * then let the event loop finish them. runSync drives a task to its end and passes its exception
 * on, while detached tasks need an explicit wait. Coroutine lambdas are kept in named locals,
 * because a suspended body still reads its captures through the lambda object.
 */
#include "TestUtil.h"
#include "core/Async.h"
#include "core/SharedResult.h"
#include "core/channel/MethodChannel.h"

#include <QtTest/QTest>

class TestCoreHelpers : public QObject {
    Q_OBJECT
private slots:
    void sharedResultRunsOnceForConcurrentCallers();
    void sharedResultSharesFailureAndStartsAfresh();
    void runDetachedLogsExceptions();
    void whileAliveStopsOnceTheOwnerIsGone();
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
        // QCoro tasks start running when they are created, so the first call is already inside its
        // sleep when the second is made. The second therefore joins the running work, and
        // pending() is read while that work is under way.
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
    // The finished result is not kept: a later call starts the work again, which brings the count
    // to 2.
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
    // Each caller catches for itself, so the count of 2 shows that the one exception reached both
    // of them and not just the caller that started the work.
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
    // A failure clears the running state as well; otherwise later callers would be tied to work
    // that has already ended.
    QVERIFY(!shared.pending());
}

void TestCoreHelpers::runDetachedLogsExceptions()
{
    // Announced before the task runs. QtTest fails the test if this exact line does not appear, so
    // it checks the format too: the area, what failed, then the exception's text.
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
    // The flag is set just before the throw, so a little more time is given for the detached
    // runner to deal with the exception while the locals still exist.
    QTest::qWait(10);
}

void TestCoreHelpers::whileAliveStopsOnceTheOwnerIsGone()
{
    auto later = [](int value) -> QCoro::Task<int> {
        co_await sleepMs(20);
        co_return value;
    };
    auto failing = []() -> QCoro::Task<int> {
        co_await sleepMs(20);
        throw std::runtime_error("refused");
    };
    // A living owner gets the value, or the task's own error.
    QObject owner;
    QCOMPARE(runSync(whileAlive(&owner, later(7))), 7);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, runSync(whileAlive(&owner, failing())));
    // The settling form returns the task's error inside its result instead of throwing it, so the
    // result is neither ok nor holds a value.
    const Settled<int> settled = runSync(settleWhileAlive(&owner, failing()));
    QVERIFY(!settled.ok() && !settled.value);

    // An owner destroyed while the task runs: neither the code after the
    // await nor a handler of the task's error runs, and the detached runner
    // ends it without a log line.
    bool resumed = false;
    bool handled = false;
    auto screen = [&](QObject *self) -> QCoro::Task<> {
        try {
            co_await whileAlive(self, failing());
            resumed = true;
        } catch (const std::runtime_error &) {
            handled = true;
        }
    };
    // The task is in its 20 ms sleep when the owner is deleted. The 60 ms wait lets it run past
    // its throw, so the two flags are read after the point where either could have been set.
    auto *doomed = new QObject();
    runDetached(screen(doomed), QStringLiteral("test"), QStringLiteral("must stay quiet"));
    delete doomed;
    QTest::qWait(60);
    QVERIFY(!resumed);
    QVERIFY(!handled);
    auto *gone = new QObject();
    auto settle = settleWhileAlive(gone, later(1));
    delete gone;
    // Even the settling form throws when the owner is gone: this is not folded into the result, so
    // a caller cannot mistake it for an ordinary failure of the task.
    QVERIFY_THROWS_EXCEPTION(OwnerGone, runSync(std::move(settle)));
}

void TestCoreHelpers::channelAnswersValuesErrorsAndNotImplemented()
{
    MethodChannel host(QStringLiteral("kestrano/window")), app(QStringLiteral("kestrano/window"));
    // Equal names do not connect the two ends. Until link() joins them, a call ends in an error
    // instead of waiting for an answer.
    QVERIFY_THROWS_EXCEPTION(MethodChannelError, runSync(app.invoke(QStringLiteral("focus"))));
    MethodChannel::link(host, app);
    host.setHandler([](QString method, QVariant args) -> QCoro::Task<QVariant> {
        if (method == QLatin1String("echo"))
            co_return args;
        if (method == QLatin1String("bad"))
            throw MethodChannelError(QStringLiteral("bad_args"), QStringLiteral("a bool is required"));
        // An unknown method is refused with an error of its own kind, which the caller can tell
        // from a handler's own refusal through notImplemented().
        throw MethodChannelError::notImplementedError(method);
    });
    QCOMPARE(runSync(app.invoke(QStringLiteral("echo"), QStringLiteral("x"))).toString(),
             QStringLiteral("x"));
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
