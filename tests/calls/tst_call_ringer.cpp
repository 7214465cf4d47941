// The call sounds: one looping sound at a time, capped at a minute, silent
// in the background when asked, and finished for good once disposed.
#include "TestUtil.h"
#include "core/AppLifecycle.h"
#include "services/calls/CallPlatform.h"
#include "services/calls/CallRinger.h"

#include <QtCore/QFile>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

// Drives real ringers through starting, stopping, disposal and the cap, and judges them by their
// state flags, not by listening for sound. Starts and stops go through runSync before the flags
// are read. The app state is forced for each test and released after it, so a test that hides the
// app can't change the next one's result.
class TestCallRinger : public QObject {
    Q_OBJECT

private slots:
    void init() { AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed); }
    void cleanup() { AppLifecycle::instance().clearOverride(); }

    void theSoundsShipWithTheApp()
    {
        // The ":/" prefix names a Qt resource, so this fails if the sound was left out of the
        // resources, even when the file exists on disk.
        QVERIFY(QFile::exists(QStringLiteral(":/sounds/ringtone.wav")));
        QVERIFY(QFile::exists(QStringLiteral(":/sounds/ringback.wav")));
    }

    void startStopAndDispose()
    {
        CallRinger ringer(QString::fromLatin1(CallRinger::kRingback));
        runSync(ringer.stop()); // idle: nothing happens
        QVERIFY(!ringer.ringing());
        runSync(ringer.start());
        // Starts are not counted: after two of them, the single stop below must end the ringing.
        runSync(ringer.start());
        QVERIFY(ringer.ringing());
        runSync(ringer.stop());
        QVERIFY(!ringer.ringing());
        QVERIFY(!ringer.playing());
        runSync(ringer.dispose());
        // A late start after disposal must return normally and leave the ringer silent.
        runSync(ringer.start());
        QVERIFY(!ringer.ringing());
        QVERIFY(ringer.disposed());
    }

    void aRingingNobodyStopsEndsAtTheCap()
    {
        std::unique_ptr<CallRinger> ringer(CallRinger::ringback());
        // Set before the start, and short enough to run out well within the five seconds
        // QTRY_VERIFY waits by default.
        ringer->setCap(std::chrono::milliseconds(200));
        runSync(ringer->start());
        QVERIFY(ringer->ringing());
        QTRY_VERIFY(!ringer->ringing());
    }

    void theRingtoneRingsOnlyInTheForeground()
    {
        std::unique_ptr<CallRinger> ringtone(CallRinger::ringtone());
        AppLifecycle::instance().overrideState(AppLifecycle::State::Hidden);
        runSync(ringtone->start());
        QVERIFY(!ringtone->ringing());
        AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
        // The start made while hidden did not ring, so the test asks again once the app is
        // resumed.
        runSync(ringtone->start());
        QVERIFY(ringtone->ringing());
        // The ringback rings whatever the state.
        std::unique_ptr<CallRinger> ringback(CallRinger::ringback());
        AppLifecycle::instance().overrideState(AppLifecycle::State::Hidden);
        runSync(ringback->start());
        QVERIFY(ringback->ringing());
    }

    void thePlatformAnswersAtOnce()
    {
        QVERIFY(CallPlatform::canRingFullScreen());
        // There is no result to compare; completing is the whole check.
        runSync(CallPlatform::showOverLockScreen());
    }
};

QTEST_MAIN(TestCallRinger)
#include "tst_call_ringer.moc"
