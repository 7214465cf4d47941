// Videos in a thread against the fake server: a round video note plays in
// its circle on a tap and pauses on the next, fails at once from a broken
// local copy, plays from the server after one fresh address when the first
// is refused, does nothing without a copy or an address, and goes with its
// row; ordinary videos play a muted preview while
// well in view (two at most, never album tiles, never once one failed),
// stop when they scroll away or the app is hidden, start when their
// download ends in view, and a tap opens one player; the rows drawn in both
// themes with the audio strip over the thread.
#include "FakeMedia.h"
#include "PaintedRegions.h"
#include "ScreenShot.h"
#include "VideoClip.h"
#include "app/ThreadHarness.h"

#include "core/AppLifecycle.h"
#include "features/thread/bubble/MessageBubbleDelegate.h"
#include "features/viewers/FullScreenVideo.h"
#include "services/chats/ChatsStore.h"
#include "services/media/AudioPlayback.h"
#include "services/media/AutoplayAction.h"
#include "services/media/BubbleMedia.h"
#include "services/media/MediaIndex.h"
#include "widgets/media/AudioMiniPlayer.h"
#include "widgets/state/SkeletonList.h"
#include "widgets/state/SpinnerTicker.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QBuffer>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>

namespace {

struct VideoThread : ThreadHarness {
    std::unique_ptr<FakeMedia> media;
    QString chat;
    QByteArray clip;
    QHash<QString, Media> files; // message id → its media

    VideoThread()
    {
        media = std::make_unique<FakeMedia>(server);
        conv->addUser({"u2", QStringLiteral("Amélie Dubois 🌸"), {}, "amelie"});
        chat = conv->addDirectChat("u1", "u2", "c1");
    }

    // Makes the test clip (`seconds` long); false when this machine cannot.
    bool makeClip(int seconds = 3)
    {
        QTemporaryDir folder;
        const std::optional<QString> path = makeVideoClip(folder.path(), seconds);
        QFile file(path.value_or(QString()));
        if (!path || !file.open(QIODevice::ReadOnly))
            return false;
        clip = file.readAll();
        return true;
    }

    // A video message; its bytes are the clip unless given.
    QString addVideo(const QString &id, QJsonObject fields, const QByteArray &bytes = {},
                     const QString &sender = "u2")
    {
        QJsonObject json = media->addFile(id, bytes.isEmpty() ? clip : bytes, "video/mp4", id + ".mp4");
        json.insert("width", 160);
        json.insert("height", 120);
        json.insert("duration_seconds", 3);
        for (auto it = fields.begin(); it != fields.end(); ++it)
            json.insert(it.key(), it.value());
        QJsonObject extra{{"type", "video"}, {"media", json}};
        if (fields.contains("album_id"))
            extra.insert("album_id", fields.value("album_id"));
        return add(sender, extra);
    }
    QString add(const QString &sender, const QJsonObject &extra)
    {
        const QString id = conv->addMessage(chat, sender, {}, extra)["id"].toString();
        files.insert(id, Media::fromJson(JsonValue::fromQt(extra.value("media").toObject())));
        return id;
    }
    void addTexts(int count)
    {
        for (int i = 0; i < count; ++i)
            conv->addMessage(chat, i % 2 ? "u1" : "u2",
                             QStringLiteral("Message number %1 of the morning").arg(i));
    }

    bool startWith(bool autoplay)
    {
        if (!start(1000, 1000))
            return false;
        settings->setAutoplayVideos(autoplay);
        for (const QString network : {"wifi", "mobile"}) {
            for (const QString kind : {"photos", "files"})
                settings->setAutoDownloadRule(network, kind, false);
            settings->setAutoDownloadRule(network, "video", true);
        }
        return true;
    }
    void download(const QString &messageId) { runSync(store->mediaIndex().download(files.value(messageId))); }

    BubbleMedia *bubbleMedia() const { return screen->delegate()->looks().media; }
    BubbleMediaLoops &loops() const { return bubbleMedia()->loops(); }
    int rowOf(const QString &messageId) const
    {
        for (int row = 0; row < model()->rowCount(); ++row)
            if (model()->messageAt(row)->id == messageId)
                return row;
        return -1;
    }
    RowGeometry geometryOf(const QString &messageId) const
    {
        return screen->delegate()->geometry(model()->index(rowOf(messageId)), view()->viewport()->width());
    }
    // Taps the middle of a row's content where it stands now.
    void tap(const QString &messageId)
    {
        const QModelIndex index = model()->index(rowOf(messageId));
        const QRect rect = view()->visualRect(index);
        const RowGeometry g = screen->delegate()->geometry(index, rect.width());
        const QPoint at = (rect.topLeft() + g.bubble.topLeft() + g.layout->mediaRect.center()).toPoint();
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, at);
    }
    void show(const QString &messageId,
              QAbstractItemView::ScrollHint hint = QAbstractItemView::PositionAtCenter)
    {
        view()->scrollTo(model()->index(rowOf(messageId)), hint);
        QTest::qWait(100);
        view()->viewport()->repaint();
    }
    BubbleMediaLoops::Clip clipOf(const QString &messageId) const
    {
        return bubbleMedia()->roundClip(files.value(messageId), {});
    }
    int freshLookups(const QString &mediaId) const
    {
        return server.requestCount("GET", "/api/v1/media/" + mediaId);
    }
};

} // namespace

class TestBubbleVideo : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        AppTheme::instance().apply(Brightness::Light);
        AppLifecycle::instance().clearOverride();
    }

    void roundVideoPlaysInItsCircle();
    void openingRoundVideoSpinnerTurns();
    void previewsPlayWhileWellInView();
    void autoplayDecisions_data();
    void autoplayDecisions();
    void renderVideoRows_data();
    void renderVideoRows();
};

void TestBubbleVideo::autoplayDecisions_data()
{
    QTest::addColumn<double>("visible");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("previewing");
    QTest::addColumn<QString>("action");
    QTest::newRow("well in view") << 0.6 << true << false << false << "AutoplayAction.start";
    QTest::newRow("just under the start share") << 0.59 << true << false << false << "AutoplayAction.none";
    QTest::newRow("not allowed") << 1.0 << false << false << false << "AutoplayAction.none";
    QTest::newRow("already starting") << 1.0 << true << true << false << "AutoplayAction.none";
    QTest::newRow("running, half in view") << 0.5 << true << true << true << "AutoplayAction.none";
    QTest::newRow("stopped, half in view") << 0.5 << true << false << false << "AutoplayAction.none";
    QTest::newRow("running, at the stop share") << 0.2 << false << true << true << "AutoplayAction.none";
    QTest::newRow("running, nearly gone") << 0.19 << false << true << true << "AutoplayAction.stop";
    QTest::newRow("starting, nearly gone") << 0.1 << true << true << false << "AutoplayAction.none";
    QTest::newRow("gone, never started") << 0.0 << true << false << false << "AutoplayAction.none";
}

// What a change of an inline video's share on screen asks for: start when
// well in view and allowed, stop when nearly gone, else leave it be.
void TestBubbleVideo::autoplayDecisions()
{
    QFETCH(double, visible);
    QFETCH(bool, allowed);
    QFETCH(bool, busy);
    QFETCH(bool, previewing);
    QFETCH(QString, action);
    QCOMPARE(Autoplay::name(Autoplay::decide(visible, allowed, busy, previewing)), action);
}

void TestBubbleVideo::roundVideoPlaysInItsCircle()
{
    VideoThread h;
    if (!h.makeClip())
        QSKIP("GStreamer cannot make a test clip here");
    h.addTexts(30);
    const QString here = h.addVideo("rv1", {{"video_kind", "round"}});
    const QString brokenHere = h.addVideo("rv2", {{"video_kind", "round"}}, QByteArray(5000, 'x'));
    const QByteArray first = h.clip;
    QVERIFY(h.makeClip(2)); // other bytes: not a copy of the first one
    const QString there = h.addVideo("rv3", {{"video_kind", "round"}});
    h.clip = first;
    const QString nowhere = h.addVideo("rv4", {{"video_kind", "round"}, {"url", QJsonValue()}});
    QVERIFY(h.startWith(false));
    QVERIFY(h.open(h.chat));
    h.download(here);
    h.download(brokenHere);

    // A circle of its own size in the bubble.
    const RowGeometry g = h.geometryOf(here);
    QCOMPARE(g.layout->content, ContentKind::RoundVideo);
    QCOMPARE(g.layout->mediaRect.size(), QSizeF(220, 220));

    // A tap plays it with its progress; the next pauses it.
    h.show(here);
    h.tap(here);
    QTRY_VERIFY_WITH_TIMEOUT(h.loops().isPlaying("rv1"), kTestConditionLimitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!h.clipOf(here).frame.isNull(), kTestConditionLimitMs);
    QVERIFY(h.clipOf(here).ready);
    QTRY_VERIFY(h.clipOf(here).duration.count() > 0);
    h.tap(here);
    QTRY_VERIFY(!h.loops().isPlaying("rv1"));
    QVERIFY(h.clipOf(here).ready);
    QVERIFY(!h.clipOf(here).playing);

    // A broken copy here fails at once, with no address asked for.
    h.show(brokenHere);
    const int asked = h.freshLookups("rv2");
    h.tap(brokenHere);
    QTRY_VERIFY_WITH_TIMEOUT(h.clipOf(brokenHere).failed, kTestConditionLimitMs);
    QCOMPARE(h.freshLookups("rv2"), asked);
    QVERIFY(!h.loops().hasClipPlayer("rv2"));

    // One from the server whose address was refused gets one more try
    // with a fresh one, and plays.
    h.media->expireAddresses();
    h.show(there);
    h.tap(there);
    QTRY_VERIFY_WITH_TIMEOUT(h.loops().isPlaying("rv3"), kTestConditionLimitMs);
    QVERIFY(h.freshLookups("rv3") >= 1);

    // Without a copy or an address a tap does nothing.
    h.show(nowhere);
    h.tap(nowhere);
    QTest::qWait(300);
    const BubbleMediaLoops::Clip none = h.clipOf(nowhere);
    QVERIFY(!none.loading && !none.failed && !h.loops().hasClipPlayer("rv4"));

    // Scrolled away, the clip goes with its row.
    QVERIFY(h.loops().holds("rv1"));
    h.view()->scrollTo(h.model()->index(0), QAbstractItemView::PositionAtTop);
    QTRY_VERIFY_WITH_TIMEOUT(!h.loops().holds("rv1"), kTestConditionLimitMs);
}

// A round video being opened turns the app's spinner in its circle: the
// ticker repaints that spot alone, frame after frame (the thread's sweep only
// repaints the whole view four times a second); with motion reduced it
// stands still. Drawn in both themes.
void TestBubbleVideo::openingRoundVideoSpinnerTurns()
{
    const auto restore = qScopeGuard([] {
        SkeletonList::setAnimationsDisabled(false);
        AppTheme::instance().apply(Brightness::Light);
    });
    VideoThread h;
    h.addTexts(12);
    const QString id = h.addVideo("ro1", {{"video_kind", "round"}}, QByteArray(5000, 'x'));
    QVERIFY(h.startWith(false));
    QVERIFY(h.open(h.chat));
    h.show(id);
    h.loops().markClip("ro1", true, false);
    QWidget *viewport = h.view()->viewport();
    const QRect row = h.view()->visualRect(h.model()->index(h.rowOf(id)));
    const RowGeometry g = h.geometryOf(id);
    const QPointF centre = g.layout->mediaRect.center() + g.bubble.topLeft() + row.topLeft();
    const QRect spot = QRectF(centre - QPointF(24, 24), QSizeF(48, 48)).toAlignedRect();
    PaintedRegions painted;
    viewport->installEventFilter(&painted);
    viewport->update();
    QTRY_VERIFY(painted.within(spot) >= 3);
    viewport->removeEventFilter(&painted);
    const QImage first = viewport->grab(spot).toImage();
    QTRY_VERIFY(viewport->grab(spot).toImage() != first);
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        QVERIFY(saveScreenShot(h.window.get(),
                               dark ? "round-video-opening-dark" : "round-video-opening-light",
                               ScreenMotion::KeepsMoving));
    }

    SkeletonList::setAnimationsDisabled(true);
    const QImage still = viewport->grab(spot).toImage();
    QTest::qWait(3 * SpinnerTicker::kFrameMs);
    QCOMPARE(viewport->grab(spot).toImage(), still);
}

void TestBubbleVideo::previewsPlayWhileWellInView()
{
    VideoThread h;
    if (!h.makeClip())
        QSKIP("GStreamer cannot make a test clip here");
    const QString tileA = h.addVideo("al1", {{"album_id", "trip"}});
    const QString tileB = h.addVideo("al2", {{"album_id", "trip"}});
    const QString broken = h.addVideo("vb", {}, QByteArray(6000, 'z'));
    h.addTexts(30);
    const QString first = h.addVideo("v1", {});
    const QString second = h.addVideo("v2", {});
    const QString third = h.addVideo("v3", {}, {}, "u1");
    h.addTexts(8);
    QVERIFY(h.startWith(true));
    for (const QString &id : {tileA, tileB, broken, first, second})
        h.download(id);
    QVERIFY(h.open(h.chat));
    h.show(third, QAbstractItemView::PositionAtBottom);

    // Two of the three in view preview (the third downloads by itself and
    // waits with its play button).
    QTRY_VERIFY_WITH_TIMEOUT(h.store->mediaIndex().fileFor("v3").has_value(), kTestConditionLimitMs);
    auto playing = [&] {
        return int(h.loops().isPlaying("v1")) + int(h.loops().isPlaying("v2")) +
               int(h.loops().isPlaying("v3"));
    };
    QTRY_COMPARE_WITH_TIMEOUT(playing(), 2, kTestConditionLimitMs);
    QTest::qWait(300);
    QCOMPARE(BubbleMediaLoops::activePreviews(), 2);
    QCOMPARE(playing(), 2);
    // The first scrolled nearly away stops: the third starts in its place.
    h.view()->scrollTo(h.model()->index(h.rowOf(second)), QAbstractItemView::PositionAtTop);
    h.bar()->setValue(h.bar()->value() - 30);
    QTRY_VERIFY_WITH_TIMEOUT(h.loops().isPlaying("v2") && h.loops().isPlaying("v3"), kTestConditionLimitMs);
    QVERIFY(!h.loops().holds("v1"));
    QCOMPARE(BubbleMediaLoops::activePreviews(), 2);
    // A tap stops the preview and opens the player.
    h.tap(second);
    QTRY_COMPARE(h.window->findChildren<FullScreenVideo *>().size(), 1);
    QVERIFY(!h.loops().holds("v2"));
    h.navigator->pop();
    QTRY_COMPARE(h.window->findChildren<FullScreenVideo *>().size(), 0);

    // Hidden, every preview stops; shown again, they start within the limit.
    AppLifecycle::instance().overrideState(AppLifecycle::State::Hidden);
    QTRY_COMPARE(BubbleMediaLoops::activePreviews(), 0);
    AppLifecycle::instance().clearOverride();
    h.view()->viewport()->repaint();
    QTRY_COMPARE_WITH_TIMEOUT(BubbleMediaLoops::activePreviews(), 2, kTestConditionLimitMs);

    // Scrolled away they stop; an album's tiles never preview; a video that
    // cannot be played says so and never tries again.
    h.show(broken, QAbstractItemView::PositionAtTop);
    QTRY_COMPARE_WITH_TIMEOUT(BubbleMediaLoops::activePreviews(), 0, kTestConditionLimitMs);
    QTRY_VERIFY_WITH_TIMEOUT(h.loops().previewFailed("vb"), kTestConditionLimitMs);
    QVERIFY(!h.loops().holds("al1") && !h.loops().holds("al2"));
    h.view()->scrollToBottomNow();
    QTRY_COMPARE_WITH_TIMEOUT(BubbleMediaLoops::activePreviews(), 2, kTestConditionLimitMs);
    h.show(broken, QAbstractItemView::PositionAtTop);
    QTRY_COMPARE_WITH_TIMEOUT(BubbleMediaLoops::activePreviews(), 0, kTestConditionLimitMs);
    QVERIFY(!h.loops().holds("vb"));

    // With the setting off nothing previews; a tap still opens the player.
    h.settings->setAutoplayVideos(false);
    h.view()->scrollToBottomNow();
    QTest::qWait(800);
    QCOMPARE(BubbleMediaLoops::activePreviews(), 0);
    // Two taps open one player.
    h.tap(third);
    h.tap(third);
    QTRY_COMPARE(h.window->findChildren<FullScreenVideo *>().size(), 1);
    QTest::qWait(300);
    QCOMPARE(h.window->findChildren<FullScreenVideo *>().size(), 1);
    h.navigator->pop();
}

void TestBubbleVideo::renderVideoRows_data()
{
    addThemeAndWidthRows();
}

void TestBubbleVideo::renderVideoRows()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    VideoThread h;
    if (!h.makeClip())
        QSKIP("GStreamer cannot make a test clip here");
    QImage cover(160, 160, QImage::Format_RGB32);
    cover.fill(QColor("#0f766e"));
    QByteArray coverBytes;
    {
        QBuffer buffer(&coverBytes);
        buffer.open(QIODevice::WriteOnly);
        cover.save(&buffer, "PNG");
    }
    h.media->addFile("thumb", coverBytes, "image/png", "thumb.png");
    const QString thumbUrl = h.media->record("thumb").value("url").toString();
    h.conv->addMessage(h.chat, "u2", QStringLiteral("Look what the dog did this morning 🐕‍🦺"));
    const QString idle = h.addVideo("rr1", {{"video_kind", "round"}, {"thumbnail_url", thumbUrl}});
    const QString playing = h.addVideo("rr2", {{"video_kind", "round"}}, {}, "u1");
    const QString failed = h.addVideo("rr3", {{"video_kind", "round"}}, QByteArray(4000, 'q'));
    QJsonObject voiceNote = h.media->addFile("vn", QByteArray(3000, 'o'), "audio/ogg", "voice.ogg");
    voiceNote.insert("audio_kind", "voice");
    voiceNote.insert("duration_seconds", 14);
    const QString voice = h.add("u2", {{"type", "audio"}, {"media", voiceNote}});
    h.conv->addMessage(h.chat, "u1", QStringLiteral("Ha! And the walk up to the ridge, sped up ⛰️"));
    const QString preview = h.addVideo("pv", {{"duration_seconds", 83}}, {}, "u1");
    QVERIFY(h.startWith(true));
    h.window->resize(width, 1000);
    for (const QString &id : {playing, failed, preview})
        h.download(id);
    QVERIFY(h.open(h.chat));
    runDetached(h.store->audio().play(h.files.value(voice), h.chat), "test", "voice");
    QTRY_VERIFY(h.screen->findChild<AudioMiniPlayer *>("audio-mini-player")->isVisible());

    h.view()->scrollToBottomNow();
    QTRY_VERIFY_WITH_TIMEOUT(h.loops().isPlaying("pv"), kTestConditionLimitMs);
    h.tap(playing);
    h.tap(failed);
    QTRY_VERIFY_WITH_TIMEOUT(h.loops().isPlaying("rr2") && h.clipOf(failed).failed, kTestConditionLimitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!h.clipOf(playing).frame.isNull(), kTestConditionLimitMs);
    QTest::qWait(600);
    h.view()->viewport()->repaint();
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    // Videos play in their rows and the voice note's clock runs.
    QVERIFY(saveScreenShot(h.window.get(), "video-rows-" + tag + "-bottom", ScreenMotion::KeepsMoving));
    h.show(idle, QAbstractItemView::PositionAtTop);
    QTest::qWait(300);
    QVERIFY(saveScreenShot(h.window.get(), "video-rows-" + tag + "-top", ScreenMotion::KeepsMoving));
    h.store->audio().stop();
    AppTheme::instance().apply(Brightness::Light);
}

QTEST_MAIN(TestBubbleVideo)
#include "tst_bubble_video.moc"
