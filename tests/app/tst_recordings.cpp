// Recordings from generated sound and pictures. Voice notes: the stages and
// gestures, the failures (no microphone, too short, a device lost on the
// way), the bar beside the main button, and a note recorded in a
// conversation, uploaded as AAC in MP4 (WAV without an AAC encoder). Video
// messages: a clip held, released and returned as an MP4 the player reads,
// and the presses, slides, missing camera and closing that keep nothing.
#include "AppScope.h"
#include "FakeMedia.h"
#include "ScreenShot.h"
#include "StoreEventHarness.h"

#include "core/Async.h"
#include "core/storage/SecurePrivateFolder.h"
#include "core/webrtc/TestMediaDevices.h"
#include "features/composer/ChatComposer.h"
#include "features/composer/ConversationComposer.h"
#include "features/composer/EntityTextController.h"
#include "features/recorder/RoundVideoRecorderScreen.h"
#include "features/recorder/VoiceRecorderBar.h"
#include "features/recorder/VoiceRecording.h"
#include "services/calls/CallEngine.h"
#include "services/media/VoiceWaveforms.h"
#include "services/settings/DeviceStorage.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <gst/gst.h>

using namespace StoreJson;
using namespace Qt::StringLiterals;
using namespace std::chrono;

namespace {

// Test sound whose source can be made to end early, as a microphone that is
// pulled out does.
struct Sounds : TestMediaDevices {
    // How many sound buffers the source gives before it ends; 0 keeps the base class's source.
    int buffersBeforeLoss = 0;
    QString recordingAudioSource() override
    {
        if (refuseMicrophone || buffersBeforeLoss == 0)
            return TestMediaDevices::recordingAudioSource();
        // One buffer holds 960 samples at 48,000 a second, which is 20 ms, so 25 buffers end the
        // sound after half a second. Being live, the source delivers them at the pace of real
        // time.
        return u"audiotestsrc is-live=true wave=sine freq=440 samplesperbuffer=960 num-buffers=%1 ! "
               "audio/x-raw,format=S16LE,rate=48000,channels=1"_s.arg(buffersBeforeLoss);
    }
};

// Folders of recordings left in the private temporary folder.
QStringList leftRecordings()
{
    // Gives bare folder names, not paths, so init() joins them to the root again before deleting.
    return QDir(SecurePrivateFolder::defaultRoot())
        .entryList({u"voice-*"_s, u"round-*"_s}, QDir::Dirs | QDir::NoDotAndDotDot);
}

// A recording with its callbacks noted.
struct Recorded {
    QStringList errors;
    QList<std::tuple<QString, microseconds, QList<int>>> sent;
    // Declared last and so destroyed first: its callbacks write to errors and sent, which have to
    // outlive it.
    std::unique_ptr<VoiceRecording> voice;

    // Both callbacks hold this object's address, so a Recorded has to stay where it was built; a
    // moved one would leave them writing to the old place.
    Recorded()
    {
        voice = std::make_unique<VoiceRecording>(
            [this](QString file, microseconds duration, QList<int> bars) -> QCoro::Task<> {
                // Just notes what was handed over. The file stays on disk until the test or the
                // next init() removes it.
                sent.append({file, duration, bars});
                co_return;
            },
            [this](const QString &text) { errors.append(text); });
    }
    // Waits until the microphone gives sound.
    bool recordingFor(milliseconds at)
    {
        // Both conditions are needed: the clock alone does not show that sound has arrived, and a
        // first sample does not show that the recording is long enough. False means that the time
        // limit passed.
        return QTest::qWaitFor([&] { return voice->samples().size() > 0 && voice->elapsed() >= at; },
                               kTestConditionLimitMs);
    }
};

// What a written voice note holds: its container, codec, rate and channels.
struct VoiceFile {
    QString container; // "mp4", "wav" or "" when neither
    int codec = -1;    // AAC audio object type (2: LC), or WAV format tag (1: PCM)
    int rate = 0;
    int channels = 0;
    // Compares all four fields, so one QCOMPARE with kAacM4a or kPcmWav covers the whole
    // description. A file that could not be read keeps codec -1 and matches neither.
    bool operator==(const VoiceFile &) const = default;
};

// Reads an MPEG-4 descriptor's length (one to four bytes of seven bits).
qsizetype descriptorBody(const QByteArray &bytes, qsizetype at)
{
    // Returns the position after the length, not the length itself. A set top bit means that
    // another byte follows: 80 80 80 22 moves on by four, a lone 22 by one. It also stops at the
    // end of the data, so the result can equal bytes.size() and has to be checked before it is
    // read.
    for (int i = 0; i < 4 && at < bytes.size(); ++i)
        if (!(uchar(bytes.at(at++)) & 0x80))
            return at;
    return at;
}

// Judges a file by its bytes and not by its name. Data it cannot place comes back with an empty
// container, which fails the comparison with either expected format.
VoiceFile voiceFileOf(const QByteArray &bytes)
{
    VoiceFile file;
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE") {
        // Counted from the "fmt " name, four bytes of chunk size come first, then the format tag
        // at 8, the channels at 10 and the rate at 12 to 15. That is why 16 bytes have to be
        // there.
        const qsizetype fmt = bytes.indexOf("fmt ");
        if (fmt < 0 || fmt + 16 > bytes.size())
            return file;
        file.container = u"wav"_s;
        file.codec = qFromLittleEndian<quint16>(bytes.constData() + fmt + 8);
        file.channels = qFromLittleEndian<quint16>(bytes.constData() + fmt + 10);
        file.rate = int(qFromLittleEndian<quint32>(bytes.constData() + fmt + 12));
        return file;
    }
    const qsizetype entry = bytes.indexOf("mp4a");
    // entry may be -1 here; the search then starts at the last byte, and the entry < 0 test below
    // rejects the file anyway.
    const qsizetype esds = bytes.indexOf("esds", entry);
    if (bytes.mid(4, 4) != "ftyp" || entry < 0 || esds < 0 || entry + 34 > bytes.size())
        return file;
    file.container = u"mp4"_s;
    // Offsets count from the "mp4a" name inside the sample entry. The rate is a 16.16 fixed-point
    // number, so its first two bytes are the whole hertz: AC 44 00 00 reads as 44100.
    file.channels = qFromBigEndian<quint16>(bytes.constData() + entry + 20);
    file.rate = qFromBigEndian<quint16>(bytes.constData() + entry + 28);
    // esds: the decoder-specific descriptor (tag 5) opens with the object type.
    for (qsizetype at = esds + 8; at < bytes.size() - 1; ++at) {
        if (bytes.at(at) == 0x05) {
            const qsizetype body = descriptorBody(bytes, at + 1);
            // The object type is the top five bits of this byte: 0x12 >> 3 is 2, AAC LC. If the
            // data ends first, codec stays -1.
            if (body < bytes.size())
                file.codec = uchar(bytes.at(body)) >> 3;
            break;
        }
        // Tags 3 and 4 wrap the wanted descriptor, so the scan goes into them and steps over their
        // fixed fields of 3 and 13 bytes; the loop's own ++at makes the last step, hence 2 and 12.
        // Without this a field byte that happens to be 0x05 would be taken for the tag.
        if (bytes.at(at) == 0x03)
            at = descriptorBody(bytes, at + 1) + 2;
        else if (bytes.at(at) == 0x04)
            at = descriptorBody(bytes, at + 1) + 12;
    }
    return file;
}

// The test sound runs at 48,000 Hz, so 44,100 here also shows that the recording was resampled on
// its way into the file.
const VoiceFile kAacM4a{u"mp4"_s, 2, 44100, 1};
const VoiceFile kPcmWav{u"wav"_s, 1, 16000, 1};

// The length an MP4 declares in its movie header, in seconds.
double mp4Seconds(const QByteArray &bytes)
{
    const qsizetype header = bytes.indexOf("mvhd");
    // Accepts version 0 of the header, where the time scale lies 16 bytes after the name and the
    // length 20; other versions use wider fields and give -1. That value lies below every range
    // the tests accept, so an unreadable file fails them.
    if (header < 0 || header + 24 > bytes.size() || bytes.at(header + 4) != 0)
        return -1;
    const quint32 scale = qFromBigEndian<quint32>(bytes.constData() + header + 16);
    const quint32 length = qFromBigEndian<quint32>(bytes.constData() + header + 20);
    // The length counts units of the scale: 1500 at a scale of 1000 is 1.5 seconds. A scale of 0
    // gives -1 instead of a division by zero.
    return scale ? double(length) / scale : -1;
}

// A file that cannot be opened reads as empty, which voiceFileOf() and mp4Seconds() both report as
// unreadable.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Tests run against sound and pictures from m_sounds, which init() renews and installs for every
// test and data row. QtTest runs the slots in the order they are declared here, and the last one
// relies on that.
class TestRecordings : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void lockedNoteStopsIntoPreviewAndSends();
    void slidesLockOrCancel_data();
    void slidesLockOrCancel();
    void failuresSayWhyAndLeaveNothing_data();
    void failuresSayWhyAndLeaveNothing();
    void pausedTimeIsNotRecorded();
    void longestRecordingStopsIntoPreview();
    void cancelWhileTheMicrophoneOpensStaysQuiet();
    void closingTheOwnerDeletesTheRecording();
    void clockAndHints_data();
    void clockAndHints();
    void conversationSendsAVoiceMessage();
    void recorderBarScreens_data();
    void recorderBarScreens();
    void roundClipIsRecordedAndPlays();
    void roundPressesThatKeepNothing_data();
    void roundPressesThatKeepNothing();
    void roundWithoutACamera();
    void roundSeconds_data();
    void roundSeconds();
    void roundScreens_data();
    void roundScreens();
    // Last: the AAC encoders it hides stay hidden for the rest of the run.
    void voiceNoteIsWavWithoutAnAacEncoder();

private:
    // The same object is installed in MediaDevices, so a flag a test sets here takes effect for
    // the next device asked for.
    std::shared_ptr<Sounds> m_sounds;
};

void TestRecordings::init()
{
    m_sounds = std::make_shared<Sounds>();
    MediaDevices::setCurrent(m_sounds);
    // Removes what a failed test or an earlier run left behind, since the tests expect
    // leftRecordings() to hold nothing, or exactly the one folder they made.
    for (const QString &left : leftRecordings())
        QDir(QDir(SecurePrivateFolder::defaultRoot()).filePath(left)).removeRecursively();
}

void TestRecordings::cleanup()
{
    // QtTest calls this after a failed test too, so neither the test devices nor a dark theme
    // carry over to the next.
    MediaDevices::setCurrent(nullptr);
    AppTheme::instance().apply(Brightness::Light);
}

void TestRecordings::lockedNoteStopsIntoPreviewAndSends()
{
    Recorded r;
    // With true the recording is hands-free from the start and the stage is Locked at once;
    // without it the recording begins as Holding.
    runDetached(r.voice->start(true), u"test"_s, u"start"_s);
    QCOMPARE(r.voice->stage(), VoiceRecording::Stage::Locked);
    QVERIFY(r.recordingFor(1200ms));
    // Clearing the temporary files spares the note being recorded (and, below,
    // its preview): it can still be sent.
    runSync(DeviceStorage::clearTemporary({}));
    // The end of the tap that started it sends nothing.
    runDetached(r.voice->release(), u"test"_s, u"release"_s);
    QCOMPARE(r.voice->stage(), VoiceRecording::Stage::Locked);

    runDetached(r.voice->stopToPreview(), u"test"_s, u"preview"_s);
    // The stage changes only after the file has been finished, so the preview and its length are
    // read after this wait.
    QTRY_COMPARE_WITH_TIMEOUT(r.voice->stage(), VoiceRecording::Stage::Preview, kTestConditionLimitMs);
    const QString preview = *r.voice->previewFile();
    const microseconds length = r.voice->previewDuration();
    QVERIFY(length >= 1200ms);
    QVERIFY(preview.endsWith(u".m4a"_s));
    QCOMPARE(voiceFileOf(readAll(preview)), kAacM4a);
    runSync(DeviceStorage::clearTemporary({}));
    QCOMPARE(voiceFileOf(readAll(preview)), kAacM4a);
    QTest::qWait(300);
    // The clock stands still in the preview: 300 ms later it still shows the length of the file.
    QCOMPARE(r.voice->elapsed(), length);

    runDetached(r.voice->send(), u"test"_s, u"send"_s);
    QTRY_COMPARE(r.sent.size(), 1);
    const auto &[file, duration, bars] = r.sent.first();
    // Sending from the preview hands over the very file that was previewed, with the same length.
    QCOMPARE(file, preview);
    QCOMPARE(duration, length);
    QCOMPARE(bars.size(), 48);
    // A steady tone gives the same high bar throughout.
    QVERIFY(std::all_of(bars.begin(), bars.end(), [](int bar) { return bar > 15 && bar <= 31; }));
    QCOMPARE(r.voice->stage(), VoiceRecording::Stage::Idle);
    QVERIFY(r.errors.isEmpty());
    // The file handed over is the owner's: still there, alone in its folder.
    QVERIFY(QFileInfo::exists(file));
    QCOMPARE(QDir(QFileInfo(file).path()).entryList(QDir::Files), QStringList{QFileInfo(file).fileName()});
    QVERIFY(QFileInfo(file).fileName().startsWith(u"voice_"_s));
    // The folder must not be readable by other users of the machine.
    QCOMPARE(QFileInfo(QFileInfo(file).path()).permissions() & QFileDevice::ReadOther,
             QFileDevice::Permissions());
}

void TestRecordings::slidesLockOrCancel_data()
{
    QTest::addColumn<QPoint>("slide");
    QTest::addColumn<VoiceRecording::Stage>("stage");
    // Left is tested first, and 100 is not more than 120.
    QTest::newRow("left 100 up 90 locks") << QPoint(-100, -90) << VoiceRecording::Stage::Locked;
    // 130 is past the 120 that cancels, so the recording goes although a rise of 200 would lock it
    // by itself.
    QTest::newRow("left 130 cancels whatever the rise") << QPoint(-130, -200) << VoiceRecording::Stage::Idle;
    // A rise of exactly 80 still holds, while the 90 in the first row locks.
    QTest::newRow("up 80 is not enough") << QPoint(0, -80) << VoiceRecording::Stage::Holding;
    QTest::newRow("right and down change nothing") << QPoint(60, 60) << VoiceRecording::Stage::Holding;
}

void TestRecordings::slidesLockOrCancel()
{
    QFETCH(QPoint, slide);
    QFETCH(VoiceRecording::Stage, stage);
    Recorded r;
    runDetached(r.voice->start(), u"test"_s, u"start"_s);
    QVERIFY(r.recordingFor(200ms));
    r.voice->dragTo(slide);
    QCOMPARE(r.voice->stage(), stage);
    // While the press is held the offset keeps its left and upward parts alone: (60, 60) is
    // reported as (0, 0), and (0, -80) stays as it is. Locking or cancelling sets it back to zero.
    if (stage == VoiceRecording::Stage::Holding)
        QCOMPARE(r.voice->dragOffset(), QPoint(std::min(slide.x(), 0), std::min(slide.y(), 0)));
    else
        QCOMPARE(r.voice->dragOffset(), QPoint());
    if (stage == VoiceRecording::Stage::Idle) {
        // The stage is Idle at once, but the folder goes a little later, hence the retry.
        QTRY_VERIFY(leftRecordings().isEmpty());
        QVERIFY(r.errors.isEmpty());
        QVERIFY(r.sent.isEmpty());
    } else {
        r.voice->cancel();
    }
}

void TestRecordings::failuresSayWhyAndLeaveNothing_data()
{
    QTest::addColumn<bool>("noMicrophone");
    QTest::addColumn<int>("buffersBeforeLoss");
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<QString>("error");
    // A hold of 0 means that the test does not release the button; the failure has to come from
    // the microphone.
    QTest::newRow("no microphone") << true << 0 << 0 << u"Microphone permission is needed to record."_s;
    QTest::newRow("released after half a second") << false << 0 << 500 << u"That recording was too short."_s;
    // 25 buffers of 20 ms are half a second of sound; then the source ends while the button is
    // still held.
    QTest::newRow("microphone lost on the way")
        << false << 25 << 0 << u"The microphone stopped, so the recording was not kept."_s;
}

void TestRecordings::failuresSayWhyAndLeaveNothing()
{
    QFETCH(bool, noMicrophone);
    QFETCH(int, buffersBeforeLoss);
    QFETCH(int, holdMs);
    QFETCH(QString, error);
    // The flags have to be set before start(), which is what asks for the microphone.
    m_sounds->refuseMicrophone = noMicrophone;
    m_sounds->buffersBeforeLoss = buffersBeforeLoss;
    Recorded r;
    QSignalSpy changes(r.voice.get(), &VoiceRecording::changed);
    runDetached(r.voice->start(), u"test"_s, u"start"_s);
    // The bar shows at once, before the microphone answers.
    QCOMPARE(r.voice->stage(), VoiceRecording::Stage::Holding);
    QCOMPARE(changes.count(), 1);
    if (holdMs > 0) {
        QVERIFY(r.recordingFor(milliseconds(holdMs)));
        runDetached(r.voice->release(), u"test"_s, u"release"_s);
    }
    // Compared with a list of one, so the same failure reported twice would not pass.
    QTRY_COMPARE_WITH_TIMEOUT(r.errors, QStringList{error}, kTestConditionLimitMs);
    QCOMPARE(r.voice->stage(), VoiceRecording::Stage::Idle);
    QVERIFY(r.sent.isEmpty());
    QTRY_VERIFY(leftRecordings().isEmpty());
}

void TestRecordings::pausedTimeIsNotRecorded()
{
    Recorded r;
    runDetached(r.voice->start(true), u"test"_s, u"start"_s);
    QVERIFY(r.recordingFor(900ms));
    r.voice->togglePause();
    QVERIFY(r.voice->paused());
    const qsizetype samples = r.voice->samples().size();
    const microseconds atPause = r.voice->elapsed();
    // Longer than the 1000 ms of slack in the upper bound below: if the pause were counted, the
    // note would be at least 1200 ms longer than at the pause and the check would fail.
    QTest::qWait(1200);
    QCOMPARE(r.voice->samples().size(), samples);
    QCOMPARE(r.voice->elapsed(), atPause);
    r.voice->togglePause();
    QVERIFY(!r.voice->paused());
    QTRY_VERIFY(r.voice->samples().size() > samples);
    runDetached(r.voice->send(), u"test"_s, u"send"_s);
    QTRY_COMPARE_WITH_TIMEOUT(r.sent.size(), 1, kTestConditionLimitMs);
    const microseconds duration = std::get<1>(r.sent.first());
    QVERIFY(duration >= atPause);
    QVERIFY2(duration < atPause + 1000ms, qPrintable(QString::number(duration.count())));
    // Fewer than 48 samples still give 48 bars.
    QCOMPARE(std::get<2>(r.sent.first()).size(), 48);
}

void TestRecordings::longestRecordingStopsIntoPreview()
{
    Recorded r;
    // Reaching the maximum ends in the preview and sends nothing, although the button was not
    // released.
    r.voice->setMaximumDuration(1000ms);
    runDetached(r.voice->start(), u"test"_s, u"start"_s);
    QTRY_COMPARE_WITH_TIMEOUT(r.voice->stage(), VoiceRecording::Stage::Preview, kTestConditionLimitMs);
    QVERIFY(r.voice->previewDuration() >= 1000ms);
    QVERIFY(QFileInfo::exists(*r.voice->previewFile()));
    // Deleting the preview deletes its file.
    const QString file = *r.voice->previewFile();
    r.voice->cancel();
    // No retry here: cancelling a finished preview has removed its file by the time cancel()
    // returns, whereas the tests wait for the folder of a running recording.
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(leftRecordings().isEmpty());
    QVERIFY(r.errors.isEmpty());
}

void TestRecordings::cancelWhileTheMicrophoneOpensStaysQuiet()
{
    Recorded r;
    runDetached(r.voice->start(), u"test"_s, u"start"_s);
    // Cancelled without a turn of the event loop in between, so the opening of the microphone can
    // finish after the recording is gone. That must neither report an error nor disturb the
    // recording started next.
    r.voice->cancel();
    QCOMPARE(r.voice->stage(), VoiceRecording::Stage::Idle);
    // A new recording may start at once and runs normally.
    runDetached(r.voice->start(true), u"test"_s, u"start again"_s);
    QVERIFY(r.recordingFor(300ms));
    r.voice->cancel();
    QTRY_VERIFY(leftRecordings().isEmpty());
    QVERIFY(r.errors.isEmpty());
}

void TestRecordings::closingTheOwnerDeletesTheRecording()
{
    Recorded r;
    runDetached(r.voice->start(), u"test"_s, u"start"_s);
    QVERIFY(r.recordingFor(300ms));
    // Shows that there is a folder to delete, so the empty list at the end means something.
    QCOMPARE(leftRecordings().size(), 1);
    // Destroys the recording alone, while it runs; the lists its callbacks write to stay alive.
    r.voice.reset();
    QTRY_VERIFY(leftRecordings().isEmpty());
}

void TestRecordings::clockAndHints_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("clock");
    QTest::newRow("start") << qint64(0) << u"0:00"_s;
    // Part seconds are cut off, not rounded: 999 ms is still 0:00, and 65,400 ms below is 65 whole
    // seconds, 1:05.
    QTest::newRow("under a second") << qint64(999) << u"0:00"_s;
    QTest::newRow("a minute and a bit") << qint64(65'400) << u"1:05"_s;
    QTest::newRow("the longest") << qint64(900'000) << u"15:00"_s;
}

void TestRecordings::clockAndHints()
{
    QFETCH(qint64, ms);
    QFETCH(QString, clock);
    QCOMPARE(VoiceRecorderBar::clock(milliseconds(ms)), clock);
    // Resting opacities, fading to the left, full at the lock distance.
    QCOMPARE(VoiceRecorderBar::hintOpacities({0, 0}), std::pair(1.0, 0.5));
    // 60 is half of the 120 that cancels, and gives half opacity; a rise of 80 brings the other
    // hint to full.
    QCOMPARE(VoiceRecorderBar::hintOpacities({-60, -80}), std::pair(0.5, 1.0));
    // Beyond both distances the values are held at 0.2 and 1.0, so the left hint does not vanish
    // altogether.
    QCOMPARE(VoiceRecorderBar::hintOpacities({-200, -300}), std::pair(0.2, 1.0));
}

void TestRecordings::conversationSendsAVoiceMessage()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"type", "direct"}})}));
    h.loadWindow("c1", {});
    FakeMedia media(h.server());
    QList<QJsonObject> posted;
    // Notes each message as it was posted and answers as the server would, returning the sender's
    // own client_message_id.
    h.server().route("POST", "/api/v1/chats/{id}/messages", [&](const FakeRequest &r) {
        posted.append(r.jsonObject());
        return FakeResponse::data(
            message("s11", r.param("id"), "u1", 11,
                    {{"type", "voice"}, {"client_message_id", r.jsonObject().value("client_message_id")}}));
    });
    ConversationComposer composer(h.store.get(), h.fx.api.get(), nullptr, "c1", std::nullopt);
    composer.setChat(*h.store->chatById("c1"));
    composer.resize(700, 200);
    composer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&composer));

    auto *button = composer.findChild<QToolButton *>("send-button");
    QVERIFY(button->isVisible());
    QCOMPARE(button->toolTip(), u"Record voice message"_s);
    // A tap records hands-free; the bar takes the field's place.
    QTest::mouseClick(button, Qt::LeftButton);
    // The composer keeps one VoiceRecording for all its notes, so this pointer serves for the
    // second note below as well.
    VoiceRecording *voice = composer.voice();
    QCOMPARE(voice->stage(), VoiceRecording::Stage::Locked);
    QVERIFY(composer.findChild<VoiceRecorderBar *>("voice-recorder-bar")->isVisible());
    QVERIFY(!composer.findChild<QWidget *>("composer-pill")->isVisible());
    QCOMPARE(button->toolTip(), u"Send voice message"_s);
    QVERIFY(QTest::qWaitFor([&] { return voice->elapsed() >= 1500ms && !voice->samples().isEmpty(); },
                            kTestConditionLimitMs));
    // The button that started the recording now sends it, as its tooltip said; no preview comes
    // between.
    QTest::mouseClick(button, Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(posted.size(), 1, kTestConditionLimitMs);
    QCOMPARE(media.uploadRequests().size(), 1);
    const QJsonObject upload = media.uploadRequests().first();
    QCOMPARE(upload.value("mime_type").toString(), u"audio/mp4"_s);
    QCOMPARE(upload.value("audio_kind").toString(), u"voice"_s);
    const double seconds = upload.value("duration_seconds").toDouble(-1);
    // At least 1.5 s were recorded and must be declared as 2 or more; a length cut down to 1 would
    // fail. The upper bound leaves room for a slow machine.
    QVERIFY2(seconds >= 2 && seconds <= 4, qPrintable(QString::number(seconds)));
    QVERIFY(QFileInfo(upload.value("file_name").toString()).fileName().startsWith(u"voice_"_s));
    const QStringList done = media.completedIds();
    QCOMPARE(done.size(), 1);
    const QByteArray bytes = media.stored(done.first()).bytes;
    QCOMPARE(voiceFileOf(bytes), kAacM4a);
    // The bar is gone and not merely hidden, while the pill, which was just hidden, shows again.
    QVERIFY(!composer.findChild<VoiceRecorderBar *>("voice-recorder-bar"));
    QVERIFY(composer.findChild<QWidget *>("composer-pill")->isVisible());
    // The recording's folder goes once the message is posted.
    QTRY_VERIFY(leftRecordings().isEmpty());

    // What went up is whole: its movie header declares the recorded length.
    const double played = mp4Seconds(bytes);
    // The lower bound is a little under the 1.5 s waited for, since the length in the file need
    // not match the clock exactly.
    QVERIFY2(played >= 1.4 && played < 4.0, qPrintable(QString::number(played)));
    // A note checked like any other file: one emptied before it goes is
    // refused on the error line, nothing is uploaded and its folder goes.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(voice->stage(), VoiceRecording::Stage::Locked);
    QVERIFY(QTest::qWaitFor([&] { return voice->elapsed() >= 1500ms && !voice->samples().isEmpty(); },
                            kTestConditionLimitMs));
    runDetached(voice->stopToPreview(), u"test"_s, u"preview"_s);
    QTRY_COMPARE_WITH_TIMEOUT(voice->stage(), VoiceRecording::Stage::Preview, kTestConditionLimitMs);
    QVERIFY(voice->previewFile());
    QFile emptied(*voice->previewFile());
    // Emptied after the preview was finished, so send() passes on a path that exists but holds no
    // bytes. It is closed before sending, so the truncated file is what gets checked.
    QVERIFY(emptied.open(QIODevice::WriteOnly | QIODevice::Truncate));
    emptied.close();
    runSync(voice->send());
    auto *error = composer.findChild<QLabel *>("composer-error");
    QTRY_VERIFY(error && error->isVisible());
    QCOMPARE(error->text(), u"That file is empty."_s);
    // Both counts still stand at 1 from the first note, so the empty one was neither uploaded nor
    // posted.
    QCOMPARE(media.uploadRequests().size(), 1);
    QCOMPARE(posted.size(), 1);
    QTRY_VERIFY(leftRecordings().isEmpty());
}

void TestRecordings::recorderBarScreens_data()
{
    addThemeAndWidthRows(900, 420);
}

void TestRecordings::recorderBarScreens()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    Recorded r;
    EntityTextController controller;
    // Declared after the recording and the controller it points to, so it is destroyed before
    // them.
    ChatComposer composer(&controller);
    composer.setVoice(r.voice.get());
    ComposerInputs inputs;
    inputs.canSendVoice = true;
    composer.setInputs(inputs);
    composer.resize(width, 72);
    composer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&composer));
    // The row's tag goes into the picture's name, so the themes and widths do not overwrite one
    // another.
    const QString suffix = QString::fromLatin1(QTest::currentDataTag());

    QVERIFY(saveScreenShot(&composer, u"voice-idle-"_s + suffix));
    runDetached(r.voice->start(), u"test"_s, u"start"_s);
    QVERIFY(r.recordingFor(600ms));
    // 70 left and 30 up stay short of both limits, so the bar is drawn in mid-slide and still
    // holding.
    r.voice->dragTo({-70, -30});
    QVERIFY(saveScreenShot(&composer, u"voice-holding-"_s + suffix));
    r.voice->dragTo({0, -90});
    QCOMPARE(r.voice->stage(), VoiceRecording::Stage::Locked);
    // Twelve samples give the live levels something to draw before the picture is taken.
    QVERIFY(QTest::qWaitFor([&] { return r.voice->samples().size() >= 12; }, kTestConditionLimitMs));
    QVERIFY(saveScreenShot(&composer, u"voice-locked-"_s + suffix));
    auto *bar = composer.findChild<VoiceRecorderBar *>("voice-recorder-bar");
    QVERIFY(bar);
    // The space from one part's right edge to the next one's left edge.
    const auto gap = [bar](const char *left, const char *right) {
        // geometry() is relative to the parent, so the two parts have to share one. The edge is
        // left + width because QRect::right() is one less, which would make each gap a pixel too
        // wide.
        const QRect a = bar->findChild<QWidget *>(left)->geometry();
        return bar->findChild<QWidget *>(right)->geometry().left() - (a.left() + a.width());
    };
    // Hands-free: the dot, 8 px, the timer, 8 px, the live levels.
    QTRY_COMPARE(gap("voice-dot", "voice-elapsed"), 8);
    QCOMPARE(gap("voice-elapsed", "voice-levels"), 8);
    runDetached(r.voice->stopToPreview(), u"test"_s, u"preview"_s);
    QTRY_COMPARE_WITH_TIMEOUT(r.voice->stage(), VoiceRecording::Stage::Preview, kTestConditionLimitMs);
    // The preview swaps the controls: listen comes in and pause goes.
    QVERIFY(bar->findChild<QToolButton *>("voice-listen")->isVisible());
    QVERIFY(!bar->findChild<QToolButton *>("voice-pause")->isVisible());
    // Listen, the waveform right after it, 8 px, the timer.
    QTRY_COMPARE(gap("voice-waveform", "voice-elapsed"), 8);
    QCOMPARE(gap("voice-listen", "voice-waveform"), 0);
    QVERIFY(saveScreenShot(&composer, u"voice-preview-"_s + suffix));
    r.voice->cancel();
    QTRY_VERIFY(leftRecordings().isEmpty());
}

// The page in a window, its clip (or none) noted when it ends.
struct RoundPage {
    QWidget window;
    // The page is a child of the window and may be deleted before the test ends; the guarded
    // pointer then reads as null.
    QPointer<RoundVideoRecorderScreen> page;
    // Two levels of optional: the outer one is empty until the page ends, and the inner one is
    // empty when it ended without a clip.
    std::optional<std::optional<RecordedRound>> result;

    explicit RoundPage(int width = 420)
    {
        window.resize(width, 760);
        page = new RoundVideoRecorderScreen(&window);
        // No layout manages the page, so it is given the window's size by hand.
        page->setGeometry(window.rect());
        QObject::connect(page, &RoundVideoRecorderScreen::done,
                         [this](const std::optional<RecordedRound> &clip) { result = clip; });
        window.show();
    }
    bool previewing()
    {
        // The page is tested first because it may already be gone. False means that no camera
        // opened in time.
        return QTest::qWaitFor([&] { return page && page->cameraOpen(); }, kTestConditionLimitMs);
    }
};

void TestRecordings::roundClipIsRecordedAndPlays()
{
    RoundPage p;
    // A white spinner turns until the camera's first picture comes.
    auto *opening = p.page->findChild<ProgressIndicator *>(u"round-opening"_s);
    QVERIFY(opening && opening->isVisible());
    QCOMPARE(opening->state().kind, ProgressIndicator::State::Kind::Spinner);
    QVERIFY(p.previewing());
    QTRY_VERIFY(!opening->isVisible());
    QVERIFY(!p.page->findChild<QLabel *>(u"round-error"_s)->isVisible());
    QCOMPARE(p.page->statusText(), u"Hold to record, release to send"_s);
    // The record button grows to its recording size over a moment.
    auto *record = p.page->findChild<QToolButton *>(u"round-record"_s);
    QCOMPARE(record->width(), 72);
    p.page->pressBegan();
    QVERIFY(p.page->recording());
    // Read straight after the press: the button has not reached 84 yet, so it grows in steps and
    // does not jump.
    QVERIFY(record->width() < 84);
    QTRY_COMPARE(record->size(), QSize(84, 84));
    QCOMPARE(p.page->statusText(), u"‹ Slide left to cancel"_s);
    QTest::qWait(1600);
    // Clearing the temporary files spares the clip being recorded.
    runSync(DeviceStorage::clearTemporary({}));
    p.page->pressEnded();
    // The text changes on release, while the clip is still being finished; the result arrives
    // later.
    QCOMPARE(p.page->statusText(), u"Sending…"_s);
    QTRY_VERIFY_WITH_TIMEOUT(p.result.has_value(), kTestConditionLimitMs);
    QVERIFY(p.result->has_value());
    const RecordedRound clip = **p.result;
    // Lengths go out in whole seconds, and 1.6 s or more rounds to at least 2.
    QVERIFY2(clip.seconds >= 2 && clip.seconds <= 8, qPrintable(QString::number(clip.seconds)));
    QVERIFY(QFileInfo(clip.file).fileName().startsWith(u"round_"_s));
    QCOMPARE(QFileInfo(clip.file).path(), clip.folder);
    QCOMPARE(readAll(clip.file).mid(4, 4), QByteArray("ftyp"));
    // The file is finished: its movie header holds the clip's length, with
    // a video and a sound track.
    const QByteArray bytes = readAll(clip.file);
    const double length = mp4Seconds(bytes);
    QVERIFY2(length >= 1.0 && length <= clip.seconds + 1, qPrintable(QString::number(length)));
    QCOMPARE(bytes.count("trak"), 2);
    QVERIFY(bytes.contains("avc1"));
    // The clip's folder belongs to whoever receives it, so the test removes it.
    QDir(clip.folder).removeRecursively();
}

void TestRecordings::roundPressesThatKeepNothing_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<QList<int>>("slides");
    QTest::addColumn<bool>("closeWhileRecording");
    // One pixel past the 100 that arms cancelling.
    QTest::newRow("slid 101 left and released") << 1200 << QList<int>{-101} << false;
    QTest::newRow("closed while recording") << 1200 << QList<int>{} << true;
}

void TestRecordings::roundPressesThatKeepNothing()
{
    QFETCH(int, holdMs);
    QFETCH(QList<int>, slides);
    QFETCH(bool, closeWhileRecording);
    RoundPage p;
    QVERIFY(p.previewing());
    p.page->pressBegan();
    QVERIFY(p.page->recording());
    // Waits until the recording has made its folder; otherwise the empty list at the end would
    // prove nothing.
    QTRY_COMPARE(leftRecordings().size(), 1);
    for (const int x : slides)
        p.page->pressMoved({x, 0});
    if (!slides.isEmpty()) {
        QVERIFY(p.page->cancelArmed());
        QCOMPARE(p.page->statusText(), u"Release to cancel"_s);
    }
    QTest::qWait(holdMs);
    if (closeWhileRecording) {
        p.page->close();
        QTRY_VERIFY(p.result.has_value());
        // Closing reports an end without a clip, whereas the cancelled press further down reports
        // no end at all.
        QVERIFY(!p.result->has_value());
    } else {
        p.page->pressEnded();
        // The page stays ready for another try.
        QVERIFY(!p.page->recording());
        QVERIFY(!p.page->cancelArmed());
        QCOMPARE(p.page->statusText(), u"Hold to record, release to send"_s);
        QVERIFY(p.previewing());
        QVERIFY(!p.result);
        QVERIFY(!p.page->error());
    }
    QTRY_VERIFY(leftRecordings().isEmpty());
}

void TestRecordings::roundWithoutACamera()
{
    // Set before the page is built, since the page opens the camera without being asked.
    m_sounds->refuseCamera = true;
    RoundPage p;
    QTRY_VERIFY(p.page->error().has_value());
    QCOMPARE(*p.page->error(), u"Can't open the camera. Check that Kestrano may use it."_s);
    // The error is a text of its own over the circle, and nothing turns.
    auto *errorText = p.page->findChild<QLabel *>(u"round-error"_s);
    QVERIFY(errorText && errorText->isVisible());
    QCOMPARE(errorText->text(), *p.page->error());
    QVERIFY(!p.page->findChild<ProgressIndicator *>(u"round-opening"_s)->isVisible());
    QVERIFY(!p.page->cameraOpen());
    // A press with no camera is ignored, so no recording begins.
    p.page->pressBegan();
    QVERIFY(!p.page->recording());
    QVERIFY(saveScreenShot(&p.window, u"round-no-camera"_s));

    // A slide back under 100 px disarms.
    m_sounds->refuseCamera = false;
    RoundPage q;
    QVERIFY(q.previewing());
    q.page->pressBegan();
    q.page->pressMoved({-101, 0});
    QVERIFY(q.page->cancelArmed());
    // Cancelling is decided by where the finger is, not by how far it has been: -101 arms it and
    // -99 takes that back.
    q.page->pressMoved({-99, 0});
    QVERIFY(!q.page->cancelArmed());
    // The press is still held and recording, so closing has to discard the clip.
    q.page->close();
    QTRY_VERIFY(leftRecordings().isEmpty());

    // Without a microphone the camera stays open and nothing records.
    m_sounds->refuseMicrophone = true;
    const auto microphoneBack = qScopeGuard([this] { m_sounds->refuseMicrophone = false; });
    RoundPage r;
    QVERIFY(r.previewing());
    r.page->pressBegan();
    QVERIFY(!r.page->recording());
    // The reason shows as soon as the press is refused, and the camera picture stays for another
    // try.
    QCOMPARE(r.page->error(), std::optional<QString>(u"Recording needs the microphone."_s));
    QVERIFY(r.page->cameraOpen());
    QVERIFY(leftRecordings().isEmpty());
}

void TestRecordings::roundSeconds_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("kept");
    // 500 ms rounds up to 1 second and is still too short to keep: the length shown and the
    // decision to send are separate rules.
    QTest::newRow("0.5 s") << qint64(500) << 1 << false;
    QTest::newRow("0.9 s") << qint64(900) << 1 << true;
    QTest::newRow("1.4 s") << qint64(1400) << 1 << true;
    // Rounds to the nearest second with halves going up, so 2.5 gives 3 while 1.4 above gives 1.
    QTest::newRow("2.5 s") << qint64(2500) << 3 << true;
}

void TestRecordings::roundSeconds()
{
    QFETCH(qint64, ms);
    QFETCH(int, seconds);
    QFETCH(bool, kept);
    QCOMPARE(RoundVideoRecorderScreen::secondsOf(ms), seconds);
    QCOMPARE(RoundVideoRecorderScreen::shouldSend(false, ms), kept);
    // With true as the first argument, a cancelled press, nothing is sent however long it lasted.
    QVERIFY(!RoundVideoRecorderScreen::shouldSend(true, ms));
}

void TestRecordings::roundScreens_data()
{
    addThemeAndWidthRows(900, 420);
}

void TestRecordings::roundScreens()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    RoundPage p(width);
    QVERIFY(p.previewing());
    QVERIFY(QTest::qWaitFor([&] { return !p.page->grab().toImage().isNull(); }, kTestConditionLimitMs));
    const QString suffix = QString::fromLatin1(QTest::currentDataTag());
    QTest::qWait(300);
    QVERIFY(saveScreenShot(&p.window, u"round-ready-"_s + suffix));
    p.page->pressBegan();
    QTest::qWait(1200);
    // 120 left is past the 100 that arms cancelling, so the picture shows the warning state.
    p.page->pressMoved({-120, 0});
    // Recording: its clock and level keep moving.
    QVERIFY(saveScreenShot(&p.window, u"round-armed-"_s + suffix, ScreenMotion::KeepsMoving));
    p.page->close();
    QTRY_VERIFY(leftRecordings().isEmpty());
}

// Where no AAC encoder is installed, a voice note is 16 kHz WAV named as
// such, and it is sent as any other.
void TestRecordings::voiceNoteIsWavWithoutAnAacEncoder()
{
    // GStreamer has to be initialised before its registry is used.
    QVERIFY(gst_init_check(nullptr, nullptr, nullptr));
    for (const char *name : {"voaacenc", "fdkaacenc", "avenc_aac"}) {
        // The lookup gives null for an encoder that is not installed, and otherwise a reference of
        // our own, which is released after the registry has dropped the feature.
        if (GstPluginFeature *feature = gst_registry_lookup_feature(gst_registry_get(), name)) {
            gst_registry_remove_feature(gst_registry_get(), feature);
            gst_object_unref(feature);
        }
    }
    // Checked before recording: an encoder still on offer would show here, and not as a wrong file
    // further down.
    QCOMPARE(CallEngine::get().voiceFormat(), RecordingSettings::VoiceFormat::Wav);
    Recorded r;
    runDetached(r.voice->start(true), u"test"_s, u"start"_s);
    QVERIFY(r.recordingFor(1000ms));
    runDetached(r.voice->send(), u"test"_s, u"send"_s);
    QTRY_COMPARE_WITH_TIMEOUT(r.sent.size(), 1, kTestConditionLimitMs);
    const QString file = std::get<0>(r.sent.first());
    QVERIFY(QFileInfo(file).fileName().startsWith(u"voice_"_s));
    QVERIFY(file.endsWith(u".wav"_s));
    const QByteArray bytes = readAll(file);
    QCOMPARE(voiceFileOf(bytes), kPcmWav);
    // 16-bit mono samples at 16 kHz: 32,000 bytes for each second recorded.
    const double seconds = double(bytes.size()) / (16000 * 2);
    // The whole file is counted, but a WAV header of a few dozen bytes adds only about a
    // millisecond at this rate.
    QVERIFY2(seconds >= 0.9 && seconds < 3.0, qPrintable(QString::number(seconds)));
    QVERIFY(r.errors.isEmpty());
    // The sent file belongs to the receiver, and no later init() comes to clear it away.
    QDir(QFileInfo(file).path()).removeRecursively();
}

QTEST_MAIN(TestRecordings)
#include "tst_recordings.moc"
