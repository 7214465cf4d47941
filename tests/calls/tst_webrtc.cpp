// The WebRTC layer on its own: two peer connections in one process, wired
// to each other directly, exchange generated sound and pictures and bytes
// over a data channel on loopback.
#include "TestUtil.h"
#include "core/webrtc/DataChannel.h"
#include "core/webrtc/GstMediaTrack.h"
#include "core/webrtc/MediaDevices.h"
#include "core/webrtc/PeerConnection.h"
#include "core/webrtc/TestMediaDevices.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRandomGenerator>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// Two connections that hand each other their candidates as they come.
struct Pair {
    // In this pair a makes the offer and b answers. The signal handlers below capture the Pair's
    // address, so a Pair has to stay where it was constructed.
    std::unique_ptr<PeerConnection> a;
    std::unique_ptr<PeerConnection> b;
    // The lists hold shared pointers, so a track that arrived stays alive here for the test to
    // look at after the signal has passed.
    QList<std::shared_ptr<MediaTrack>> tracksAtB;
    QList<std::shared_ptr<MediaTrack>> tracksAtA;

    Pair()
    {
        // An empty configuration names no servers: the two ends find each other through the
        // candidates handed over below.
        a = std::make_unique<PeerConnection>(QJsonObject{});
        b = std::make_unique<PeerConnection>(QJsonObject{});
        // Wired up in the constructor, before negotiate() can run, so candidates found once a
        // description is set are not missed. The receiving connection is the context object, which
        // ends the wiring when it is destroyed.
        QObject::connect(a.get(), &PeerConnection::iceCandidate, b.get(),
                         [this](const IceCandidate &c) { runSync(b->addIceCandidate(c)); });
        QObject::connect(b.get(), &PeerConnection::iceCandidate, a.get(),
                         [this](const IceCandidate &c) { runSync(a->addIceCandidate(c)); });
        QObject::connect(
            a.get(), &PeerConnection::track, a.get(),
            [this](const std::shared_ptr<MediaTrack> &t, const QString &) { tracksAtA.append(t); });
        QObject::connect(
            b.get(), &PeerConnection::track, b.get(),
            [this](const std::shared_ptr<MediaTrack> &t, const QString &) { tracksAtB.append(t); });
    }

    // Runs one offer and answer round, each step finished before the next. The order matters: b
    // can answer only after it has the offer as its remote description. Tracks and channels that
    // the offer is to describe must be added to a before this call.
    void negotiate()
    {
        const SessionDescription offer = runSync(a->createOffer());
        runSync(a->setLocalDescription(offer));
        runSync(b->setRemoteDescription(offer));
        const SessionDescription answer = runSync(b->createAnswer());
        runSync(b->setLocalDescription(answer));
        runSync(a->setRemoteDescription(answer));
    }
};

// Gives the first track of the kind, or null when there is none, so callers check the result
// before they use it.
std::shared_ptr<MediaTrack> trackOf(const QList<std::shared_ptr<MediaTrack>> &tracks, MediaKind kind)
{
    for (const auto &track : tracks) {
        if (track->kind() == kind)
            return track;
    }
    return nullptr;
}

} // namespace

class TestWebRtc : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Set before the first connection is made, so that the pairs in the tests below work over
        // loopback and need no outside network.
        PeerConnection::setLocalAddresses({QStringLiteral("127.0.0.1")});
        MediaDevices::setCurrent(std::make_shared<TestMediaDevices>());
    }

    void soundAndPicturesFlowBothWays()
    {
        Pair pair;
        const QJsonObject both{{"audio", true}, {"video", true}};
        auto localA = MediaDevices::current().getUserMedia(both);
        auto localB = MediaDevices::current().getUserMedia(both);
        for (const auto &track : localA->tracks())
            pair.a->addTrack(track, localA);
        for (const auto &track : localB->tracks())
            pair.b->addTrack(track, localB);
        QCOMPARE(pair.a->senders().size(), 2);
        pair.negotiate();

        QTRY_COMPARE_WITH_TIMEOUT(pair.a->connectionState(), PeerConnectionState::Connected,
                                  kTestConditionLimitMs);
        // The connected state and the arrival of tracks are reported separately, so each is waited
        // for. Two tracks on each side are the audio and the video of the other.
        QTRY_COMPARE_WITH_TIMEOUT(pair.tracksAtB.size(), 2, kTestConditionLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(pair.tracksAtA.size(), 2, kTestConditionLimitMs);
        const auto videoAtB = trackOf(pair.tracksAtB, MediaKind::Video);
        const auto audioAtA = trackOf(pair.tracksAtA, MediaKind::Audio);
        QVERIFY(videoAtB && audioAtA);
        // The spy is in place before pictures are asked for, so the first one cannot slip by.
        QSignalSpy images(videoAtB.get(), &MediaTrack::image);
        videoAtB->setImagesWanted(true);
        QTRY_VERIFY_WITH_TIMEOUT(videoAtB->bufferCount() > 10, kTestConditionLimitMs);
        // Half of 48000 samples, which is half a second of sound at 48 kHz, shows a running flow
        // and not one stray buffer.
        QTRY_VERIFY_WITH_TIMEOUT(audioAtA->sampleCount() > 48000 / 2, kTestConditionLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!images.isEmpty(), kTestConditionLimitMs);
        const QImage frame = images.last().first().value<QImage>();
        QCOMPARE(frame.size(), QSize(320, 240));

        // A disabled track keeps sending, silence or black.
        localA->tracksOf(MediaKind::Video).first()->setEnabled(false);
        // The count is taken after the track was disabled, so the buffers waited for below have to
        // arrive at b from then on.
        const quint64 before = videoAtB->bufferCount();
        QTRY_VERIFY_WITH_TIMEOUT(videoAtB->bufferCount() > before + 5, kTestConditionLimitMs);

        // Both connections close while the local streams still exist; the capture is released
        // after nothing sends from it any more.
        pair.a->close();
        pair.b->close();
        localA->release();
        localB->release();
    }

    // Pictures are converted from what the source gives, frame rate and pixel
    // shape included (a camera states its rate; decoded video does not).
    void picturesOfEveryKindOfVideo_data()
    {
        QTest::addColumn<QString>("caps");
        QTest::newRow("no rate") << "video/x-raw,format=I420,width=64,height=48";
        QTest::newRow("30 a second") << "video/x-raw,format=I420,width=64,height=48,framerate=30/1";
        QTest::newRow("wide pixels")
            << "video/x-raw,format=I420,width=64,height=48,framerate=15/1,pixel-aspect-ratio=4/3";
    }
    void picturesOfEveryKindOfVideo()
    {
        QFETCH(QString, caps);
        // The row's caps follow the source as a filter, so the source has to deliver exactly that
        // format. A plain red picture makes the colour check independent of where the pixel is.
        const auto track = GstMediaTrack::capture(
            MediaKind::Video, QStringLiteral("videotestsrc is-live=true pattern=red ! ") + caps);
        QSignalSpy images(track.get(), &MediaTrack::image);
        track->setImagesWanted(true);
        QTRY_VERIFY_WITH_TIMEOUT(!images.isEmpty(), 60000);
        const QImage frame = images.last().first().value<QImage>();
        // The size stays 64 × 48 for the 4:3 pixels too; stretching them to square ones would have
        // given a width of about 85.
        QCOMPARE(frame.size(), QSize(64, 48));
        // The thresholds leave room for the rounding between YUV and RGB, yet would catch swapped
        // red and blue channels.
        const QColor middle = frame.pixelColor(32, 24);
        QVERIFY2(middle.red() > 200 && middle.green() < 60 && middle.blue() < 60, qPrintable(middle.name()));
        track->stop();
    }

    void aCameraThatCannotOpenRaises()
    {
        auto devices = std::make_shared<TestMediaDevices>();
        devices->refuseCamera = true;
        MediaDevices::setCurrent(devices);
        QVERIFY_THROWS_EXCEPTION(RtcError,
                                 MediaDevices::current().getUserMedia({{"audio", true}, {"video", true}}));
        // The current devices are shared by the whole process, so ones that open their camera are
        // put back for the tests that follow.
        MediaDevices::setCurrent(std::make_shared<TestMediaDevices>());
    }

    void dataChannelCarriesTenMebibytesIntact()
    {
        Pair pair;
        // Created before negotiate(), so the offer already describes a data channel; no audio or
        // video track is added here.
        DataChannel *sending = pair.a->createDataChannel(QStringLiteral("file"));
        DataChannel *receiving = nullptr;
        QByteArray received;
        // The message handler is attached while the channel is being announced, before control
        // returns to the event loop, so the first chunk is not lost.
        connect(pair.b.get(), &PeerConnection::dataChannel, this, [&](DataChannel *channel) {
            receiving = channel;
            connect(channel, &DataChannel::binaryMessage, this,
                    [&](const QByteArray &bytes) { received += bytes; });
        });
        pair.negotiate();
        QTRY_COMPARE_WITH_TIMEOUT(sending->state(), DataChannel::State::Open, kTestConditionLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(receiving, kTestConditionLimitMs);
        QCOMPARE(receiving->label(), QStringLiteral("file"));

        QByteArray file(10 * 1024 * 1024, Qt::Uninitialized);
        // The fixed seed gives the same bytes in each run. The size divides by four, so the
        // 2,621,440 numbers fill the file to its last byte.
        QRandomGenerator(27).fillRange(reinterpret_cast<quint32 *>(file.data()), file.size() / 4);
        // The file goes out as 160 messages of 64 KiB. Before each one the loop waits until at
        // most 1 MiB is queued; the wait runs the event loop, which lets the receiving end in this
        // same process make progress.
        for (qsizetype at = 0; at < file.size(); at += 65536) {
            while (sending->bufferedAmount() > 1024 * 1024)
                QTest::qWait(20);
            QVERIFY(sending->send(file.mid(at, 65536)));
        }
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), file.size(), 60000);
        // Chunks are appended as they arrive, so one out of order would keep the size right but
        // change the digest. Comparing digests also keeps a failure message short.
        QCOMPARE(QCryptographicHash::hash(received, QCryptographicHash::Sha256),
                 QCryptographicHash::hash(file, QCryptographicHash::Sha256));
    }
};

QTEST_MAIN(TestWebRtc)
#include "tst_webrtc.moc"
