/*
 * Tests three small helpers of the user interface: the labels for auto-delete periods, the smooth
 * wheel scrolling of a scroll bar, and the flag that tells whether the app is visible. The
 * scrolling tests drive a controller directly on a bare bar, through wheel events on a scroll
 * area, and inside the real chat list. They read the target right after a step and then wait for
 * the bar to arrive. The visibility tests and the reduced motion switch change state shared by the
 * whole process, so those tests put it back before they end.
 */
#include "core/AppLifecycle.h"
#include "core/text/AppVisibility.h"
#include "core/text/AutoDelete.h"
#include "core/text/SmoothScrollController.h"
#include "features/home/ChatListView.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QStringListModel>
#include <QtGui/QWheelEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QScrollBar>

#include <limits>

class TestSmallHelpers : public QObject {
    Q_OBJECT
private slots:
    void autoDeleteLabels_data();
    void autoDeleteLabels();
    void autoDeleteOptionsInOrder();
    void quickWheelStepsAddUp();
    void wheelStepsClampAndIgnoreNoMove();
    void wheelEventsOfAScrollArea();
    void aStepFollowsContentMovedUnderIt();
    void theChatListScrollsSmoothly();
    void wheelStepsJumpWhileMotionIsReduced();
    void appVisibleFollowsTheLifecycle();
    void appVisibleFollowsTheWindowToTheTrayAndBack();
};

// The periods are in seconds: 604800 is 7 times 86400, and 2592000 is 30 days. A period that is
// not offered reads "Off", the same as no period or zero.
void TestSmallHelpers::autoDeleteLabels_data()
{
    QTest::addColumn<std::optional<qint64>>("seconds");
    QTest::addColumn<QString>("label");
    QTest::newRow("week") << std::optional<qint64>(604800) << "1 week";
    QTest::newRow("day") << std::optional<qint64>(86400) << "1 day";
    QTest::newRow("month") << std::optional<qint64>(2592000) << "1 month";
    QTest::newRow("none") << std::optional<qint64>() << "Off";
    QTest::newRow("not offered") << std::optional<qint64>(3600) << "Off";
    QTest::newRow("zero") << std::optional<qint64>(0) << "Off";
}

void TestSmallHelpers::autoDeleteLabels()
{
    QFETCH(std::optional<qint64>, seconds);
    QFETCH(QString, label);
    QCOMPARE(autoDeleteLabel(seconds), label);
}

void TestSmallHelpers::autoDeleteOptionsInOrder()
{
    QStringList labels;
    for (const AutoDeleteOption &option : kAutoDeleteOptions())
        labels.append(option.label);
    QCOMPARE(labels, QStringList({"Off", "1 day", "1 week", "1 month"}));
    // There are three labels here against four options, so the two sizes are not meant to match.
    QCOMPARE(kAutoDeleteLabels().size(), 3);
}

// Each step adds to the pending target and not to where the bar happens to be: 0 + 100 + 100 + 100
// gives 300.
void TestSmallHelpers::quickWheelStepsAddUp()
{
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 1000);
    SmoothScrollController controller(&bar, 0);
    controller.wheelStep(100);
    // The wait lets the bar move part of the way, so a step counted from the bar's current value
    // would end short of 300.
    QTest::qWait(40);
    controller.wheelStep(100);
    QTest::qWait(40);
    controller.wheelStep(100);
    QCOMPARE(controller.pendingTarget(), std::optional(300));
    QVERIFY(bar.value() < 300);
    QTRY_COMPARE(bar.value(), 300);
    // This is waited for separately, because the bar can show its last value before the animation
    // has ended and cleared the target.
    QTRY_COMPARE(controller.pendingTarget(), std::nullopt);
    // A step after the animation ended starts from where the list is.
    controller.wheelStep(-50);
    // The bar rests at 300, so the step of -50 leads to 250.
    QCOMPARE(controller.pendingTarget(), std::optional(250));
    QTRY_COMPARE(bar.value(), 250);
}

void TestSmallHelpers::wheelStepsJumpWhileMotionIsReduced()
{
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 1000);
    SmoothScrollController controller(&bar, 0);
    SmoothScrollController::setStepsJump(true);
    // The switch is static and reaches all controllers. A failing check returns from the test at
    // once, and the guard turns the switch off even then.
    const auto motion = qScopeGuard([] { SmoothScrollController::setStepsJump(false); });
    controller.wheelStep(100);
    // Nothing is waited for: the bar must have moved by the time wheelStep returns.
    QCOMPARE(bar.value(), 100);
    QVERIFY(!controller.isAnimating());
    QCOMPARE(controller.pendingTarget(), std::nullopt);
}

void TestSmallHelpers::wheelStepsClampAndIgnoreNoMove()
{
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 500);
    SmoothScrollController controller(&bar, 50);
    // The second constructor argument is the start position, and the bar takes it at once.
    QCOMPARE(bar.value(), 50);
    controller.wheelStep(-100);
    // 50 - 100 would be -50; the target is held to the range of the bar.
    QCOMPARE(controller.pendingTarget(), std::optional(0));
    QTRY_COMPARE(bar.value(), 0);
    // The animation must be over before the bar is set by hand below, or its next tick could move
    // the bar again.
    QTRY_VERIFY(!controller.isAnimating());

    // At the end of the list a step that cannot move starts nothing.
    bar.setValue(500);
    controller.wheelStep(100);
    QVERIFY(!controller.isAnimating());
    controller.wheelStep(0);
    QVERIFY(!controller.isAnimating());
    // 500 plus the largest int does not fit in an int. A wrapped sum would turn negative and send
    // the list to its top, so the addition has to be guarded.
    controller.wheelStep(std::numeric_limits<int>::max());
    QVERIFY(!controller.isAnimating());
    QCOMPARE(bar.value(), 500);
}

void TestSmallHelpers::aStepFollowsContentMovedUnderIt()
{
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 2000);
    SmoothScrollController controller(&bar, 500);
    controller.wheelStep(-100);
    // A page put above the rows shown moves them 600 px down mid-step.
    bar.setValue(bar.value() + 600);
    // The step was heading for 500 - 100 = 400, and the shift carries that goal along to 1000. The
    // caller has already moved the bar itself; without the shift the animation would pull the list
    // back to 400.
    controller.shift(600);
    QCOMPARE(controller.pendingTarget(), std::optional(1000));
    QTRY_VERIFY(!controller.isAnimating());
    QCOMPARE(bar.value(), 1000);
    // The list's own move ends a step where it is.
    controller.wheelStep(300);
    controller.stop();
    QCOMPARE(controller.pendingTarget(), std::nullopt);
    bar.setValue(0);
    // The wait is longer than a whole animation, so one that survived stop() would have moved the
    // bar away from 0 by then.
    QTest::qWait(SmoothScrollController::kDurationMs + 50);
    QCOMPARE(bar.value(), 0);
}

void TestSmallHelpers::theChatListScrollsSmoothly()
{
    QStringList rows;
    for (int i = 0; i < 300; ++i)
        rows.append(QStringLiteral("Chat %1").arg(i));
    QStringListModel model(rows);
    ChatListView view;
    view.setModel(&model);
    view.resize(300, 300);
    view.show();
    // The list has to be laid out before its scroll bar has a range to check and to scroll in.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar *bar = view.verticalScrollBar();
    QVERIFY(bar->maximum() > 200);
    const QPointF inside(50, 50);
    // The event carries a pixel delta of -80 and an angle delta of -120. The bar ending at 80
    // shows that the pixel delta is the one used.
    QWheelEvent wheel(inside, view.viewport()->mapToGlobal(inside), QPoint(0, -80), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent returns after the event has been handled, but no animation tick has run yet, which
    // is why the bar can still be checked at 0.
    QCoreApplication::sendEvent(view.viewport(), &wheel);
    // The step glides there instead of jumping.
    QCOMPARE(bar->value(), 0);
    QTRY_COMPARE(bar->value(), 80);
}

void TestSmallHelpers::wheelEventsOfAScrollArea()
{
    QAbstractScrollArea area;
    area.resize(200, 200);
    // The area has no content that would give its bar a range, so the range is set by hand.
    area.verticalScrollBar()->setRange(0, 1000);
    auto *controller = new SmoothScrollController(&area, 10);
    QCOMPARE(area.verticalScrollBar()->value(), 10);
    const QPointF inside(50, 50);
    // A pixel delta of -80 (content pulled up) scrolls 80 pixels towards the end.
    QWheelEvent wheel(inside, area.mapToGlobal(inside), QPoint(0, -80), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(area.viewport(), &wheel);
    // The start position 10 plus 80 pixels.
    QCOMPARE(controller->pendingTarget(), std::optional(90));
    QTRY_COMPARE(area.verticalScrollBar()->value(), 90);
}

void TestSmallHelpers::appVisibleFollowsTheLifecycle()
{
    AppLifecycle &lifecycle = AppLifecycle::instance();
    lifecycle.overrideState(AppLifecycle::State::Resumed);
    QVERIFY(appVisible());
    // The spy is attached after the first state is set, so a change caused by that setup is not
    // counted.
    QSignalSpy spy(&AppVisibility::instance(), &AppVisibility::changed);
    lifecycle.overrideState(AppLifecycle::State::Inactive);
    QVERIFY(appVisible());
    lifecycle.overrideState(AppLifecycle::State::Hidden);
    QVERIFY(!appVisible());
    lifecycle.overrideState(AppLifecycle::State::Paused);
    QVERIFY(!appVisible());
    lifecycle.overrideState(AppLifecycle::State::Resumed);
    QVERIFY(appVisible());
    // Notified only when the value changed.
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).at(0).toBool(), false);
    QCOMPARE(spy.at(1).at(0).toBool(), true);
    // The lifecycle is a single shared instance, and the next test needs it to follow a real
    // window again.
    lifecycle.clearOverride();
}

void TestSmallHelpers::appVisibleFollowsTheWindowToTheTrayAndBack()
{
    QWidget window;
    window.show();
    AppLifecycle::instance().setWindow(&window);
    QVERIFY(appVisible());
    window.hide(); // closed to the notification area
    QVERIFY(!appVisible());
    window.show();
    QVERIFY(appVisible());
    // The window lives on the stack while the lifecycle outlives this test, so it has to be
    // detached before it is destroyed.
    AppLifecycle::instance().setWindow(nullptr);
}

QTEST_MAIN(TestSmallHelpers)
#include "tst_small_helpers.moc"
