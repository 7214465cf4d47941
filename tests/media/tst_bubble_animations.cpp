// The frame animations of the thread's rows: a GIF image's frame limit, its
// timer, visibility, taps and the window's visibility; an animated emoji's
// picture fetched from the fake server, decoded at the box's size and played
// its rounds while it is on screen; an animated picture of the image cache
// played where a view draws it, by the view's motion rules.
#include "AnimatedPictures.h"
#include "FakeServer.h"
#include "PaintedRegions.h"
#include "TestUtil.h"
#include "core/AppLifecycle.h"
#include "core/text/Emoji.h"
#include "services/media/CachedImage.h"
#include "services/media/EmojiAnimation.h"
#include "services/media/FrameSource.h"
#include "services/media/LimitedGif.h"

#include <QtCore/QSet>
#include <QtCore/QStandardPaths>
#include <QtCore/QThreadPool>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

using namespace AnimatedPictures;

namespace {

const QList<QColor> kTwoColours{QColor("#f97316"), QColor("#0f766e")};

LimitedGif::Source bytesOf(QByteArray bytes)
{
    return LimitedGif::fromBytes([bytes]() -> QCoro::Task<QByteArray> { co_return bytes; });
}

// A GIF image ready to play: its first frame decoded.
std::unique_ptr<LimitedGif> readyGif(const QByteArray &bytes, bool autoplay, QThreadPool *pool)
{
    auto gif = std::make_unique<LimitedGif>(bytesOf(bytes), autoplay, pool);
    if (!QTest::qWaitFor([&] { return !gif->frame().isNull() || gif->hasFailed(); }, kTestConditionLimitMs))
        return nullptr;
    return gif;
}

// A view drawing one picture of the image cache in the boxes given, noting
// the colours of the frames it drew.
class PictureCanvas : public QWidget {
public:
    QString url;
    QList<QRectF> boxes;
    QSet<QRgb> colours;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        for (const QRectF &box : std::as_const(boxes)) {
            const QImage frame = CachedImage::instance().frame(url, 24, &painter, box, true);
            if (!frame.isNull())
                colours.insert(frame.pixel(frame.width() / 2, frame.height() / 2));
        }
    }
};

} // namespace

class TestBubbleAnimations : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_pool.setMaxThreadCount(2);
        QVERIFY(m_server.listen());
        setAnimatedEmojiOrigin(m_server.origin());
    }
    void init() { AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed); }
    void cleanup()
    {
        AppLifecycle::instance().clearOverride();
        m_server.clearRoutes();
        m_server.clearRequests();
        runSync(CachedImage::clear());
    }

    void gifFramesKeepTheirPace_data();
    void gifFramesKeepTheirPace();
    void gifIsDecodedAtMost540High();
    void gifThatDoesNotDecodeFails();
    void gifFollowsItsVisibilityAndTaps();
    void hiddenWindowPausesAndResumesAGif();
    void emojiDecodeSide_data();
    void emojiDecodeSide();
    void emojiPlaysItsRoundsWhileOnScreen();
    void emojiPlayedOnceStaysAGlyph();
    void emojiScrolledOutDuringTheDownloadKeepsTheBytes();
    void emojiWithoutAnimationHasNoUrl();
    void aFrameThatDoesNotDecodeEndsTheRun();
    void cachedPicturesPlayWhereTheyAreDrawn();
    void pictureDrawnTwiceKeepsPlaying();
    void cachedPictureFramesRepaintItsBoxOnly();
    void pausedPictureLetsItsSourceGo();
    void sourceLetGoBeforeTheFirstFrameStillShowsIt();

private:
    QThreadPool m_pool;
    FakeServer m_server;

    QString serveEmoji(const QString &key, const QByteArray &bytes)
    {
        const QString path = "/s/e/notoemoji/latest/" + key + "/512.webp";
        m_server.route("GET", path, FakeResponse::raw(200, bytes, "image/webp"));
        return path;
    }
};

void TestBubbleAnimations::gifFramesKeepTheirPace_data()
{
    QTest::addColumn<QList<int>>("delaysCs");
    QTest::addColumn<int>("shownMs");
    QTest::addColumn<bool>("animated");
    QTest::newRow("0 ms runs at 100") << QList<int>{0, 0} << 100 << true;
    QTest::newRow("10 ms runs at 100") << QList<int>{1, 1} << 100 << true;
    QTest::newRow("20 ms runs at 20") << QList<int>{2, 2} << 20 << true;
    QTest::newRow("70 ms as declared") << QList<int>{7, 7} << 70 << true;
    QTest::newRow("one frame") << QList<int>{5} << 50 << false;
}

void TestBubbleAnimations::gifFramesKeepTheirPace()
{
    QFETCH(QList<int>, delaysCs);
    QFETCH(int, shownMs);
    QFETCH(bool, animated);
    const QList<QColor> colours = kTwoColours.mid(0, delaysCs.size());
    const auto gif = readyGif(AnimatedPictures::gif(QSize(12, 8), colours, delaysCs), true, &m_pool);
    QVERIFY(gif && !gif->hasFailed());
    gif->setVisibleFraction(1);
    QCOMPARE(gif->isAnimated(), animated);
    QCOMPARE(gif->frameDuration(), shownMs);
    // One frame never plays: no timer, no badge (the look reads isAnimated).
    QCOMPARE(gif->isPlaying(), animated);
    QCOMPARE(gif->isTimerActive(), animated);
    if (!animated) {
        gif->toggle();
        QVERIFY(!gif->isPlaying() && !gif->isTimerActive());
        return;
    }
    // It moves on to the other frame, then back to the first.
    const QRgb first = gif->frame().pixel(0, 0);
    QTRY_VERIFY(gif->frame().pixel(0, 0) != first);
    QTRY_COMPARE(gif->frame().pixel(0, 0), first);
}

void TestBubbleAnimations::gifIsDecodedAtMost540High()
{
    QCOMPARE(LimitedGif::decodeSize({300, 200}), QSize(300, 200));
    QCOMPARE(LimitedGif::decodeSize({30, 540}), QSize(30, 540));
    const auto tall = readyGif(gif(QSize(40, 2000), kTwoColours, {5, 5}), false, &m_pool);
    QVERIFY(tall && !tall->hasFailed());
    QCOMPARE(tall->frame().size(), QSize(10, 540));
    QCOMPARE(tall->frame().pixelColor(5, 270), kTwoColours[0]);
}

void TestBubbleAnimations::gifThatDoesNotDecodeFails()
{
    for (const QByteArray &bytes : {QByteArray("GIF89a broken"), QByteArray(), QByteArray(300, 'x')}) {
        const auto gif = readyGif(bytes, true, &m_pool);
        QVERIFY(gif);
        QVERIFY(gif->hasFailed());
        QVERIFY(gif->frame().isNull());
        gif->setVisibleFraction(1);
        QVERIFY(!gif->isPlaying());
    }
    // A source that fails is a failure too.
    LimitedGif failing(
        LimitedGif::fromBytes([]() -> QCoro::Task<QByteArray> { throw std::runtime_error("gone"); }), true,
        &m_pool);
    QTRY_VERIFY(failing.hasFailed());
}

void TestBubbleAnimations::gifFollowsItsVisibilityAndTaps()
{
    const QByteArray bytes = gif(QSize(12, 8), kTwoColours, {5, 5});
    // Autoplay: plays when more than half shows, pauses below, plays again.
    const auto autoplay = readyGif(bytes, true, &m_pool);
    QVERIFY(autoplay);
    autoplay->setVisibleFraction(0.5);
    QVERIFY(!autoplay->isPlaying());
    autoplay->setVisibleFraction(0.51);
    QVERIFY(autoplay->isPlaying());
    autoplay->setVisibleFraction(0.4);
    QVERIFY(!autoplay->isPlaying() && !autoplay->isTimerActive());
    autoplay->setVisibleFraction(0.9);
    QVERIFY(autoplay->isPlaying());
    // Its row no longer painted counts as off screen.
    autoplay->unseen();
    QVERIFY(!autoplay->isPlaying());

    // Without autoplay it waits for a tap; a second tap stops it, and
    // scrolling back does not start it by itself.
    const auto still = readyGif(bytes, false, &m_pool);
    QVERIFY(still);
    still->setVisibleFraction(1);
    QVERIFY(!still->isPlaying());
    still->toggle();
    QVERIFY(still->isPlaying() && still->isTimerActive());
    still->toggle();
    QVERIFY(!still->isPlaying() && !still->isTimerActive());
    still->toggle();
    still->setVisibleFraction(0.2);
    QVERIFY(!still->isPlaying());
    still->setVisibleFraction(1);
    QVERIFY(!still->isPlaying());
}

void TestBubbleAnimations::hiddenWindowPausesAndResumesAGif()
{
    AppLifecycle &lifecycle = AppLifecycle::instance();
    const QByteArray bytes = gif(QSize(12, 8), kTwoColours, {5, 5});
    const auto gif = readyGif(bytes, false, &m_pool);
    QVERIFY(gif);
    gif->setVisibleFraction(1);
    gif->toggle(); // played by a tap, not by autoplay
    QVERIFY(gif->isPlaying());
    lifecycle.overrideState(AppLifecycle::State::Hidden);
    QVERIFY(!gif->isPlaying() && !gif->isTimerActive());
    // The sweep finds its row unpainted meanwhile: that is the window's doing.
    gif->unseen();
    lifecycle.overrideState(AppLifecycle::State::Resumed);
    QVERIFY(gif->isPlaying() && gif->isTimerActive());

    // Scrolled away while hidden: no resumption on return.
    lifecycle.overrideState(AppLifecycle::State::Hidden);
    gif->setVisibleFraction(0.3);
    lifecycle.overrideState(AppLifecycle::State::Resumed);
    QVERIFY(!gif->isPlaying());

    // A tap while hidden only remembers to play.
    gif->setVisibleFraction(1);
    lifecycle.overrideState(AppLifecycle::State::Paused);
    gif->toggle();
    QVERIFY(!gif->isPlaying());
    lifecycle.overrideState(AppLifecycle::State::Resumed);
    QVERIFY(gif->isPlaying());
}

void TestBubbleAnimations::emojiDecodeSide_data()
{
    QTest::addColumn<qreal>("size");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("side");
    QTest::newRow("chip at 1.5") << 18.0 << 1.5 << 27;
    QTest::newRow("tiny") << 8.0 << 1.0 << 16;
    QTest::newRow("huge") << 400.0 << 2.0 << 512;
    QTest::newRow("two big emoji") << 67.2 << 1.0 << 68;
    QTest::newRow("one big emoji at 1.25") << 96.0 << 1.25 << 120;
}

void TestBubbleAnimations::emojiDecodeSide()
{
    QFETCH(qreal, size);
    QFETCH(qreal, ratio);
    QFETCH(int, side);
    QCOMPARE(EmojiAnimation::decodeSide(size, ratio), side);
}

void TestBubbleAnimations::emojiPlaysItsRoundsWhileOnScreen()
{
    // Two frames, the first without a duration of its own.
    const QString path = serveEmoji("1f600", animatedWebp(QSize(64, 64), kTwoColours, {0, 30}));
    EmojiAnimation emoji({QStringLiteral("😀"), 24, true, 3, false}, 1.5, &m_pool);
    QSignalSpy changed(&emoji, &EmojiAnimation::changed);
    // How long each frame shown stays, taken as it is shown: a later look
    // may already see the next frame.
    QList<int> intervals;
    connect(&emoji, &EmojiAnimation::changed, this, [&emoji, &intervals] {
        if (!emoji.frame().isNull())
            intervals.append(emoji.frameInterval());
    });
    emoji.setVisibleFraction(0.5);
    QTest::qWait(50);
    QCOMPARE(m_server.requestCount("GET", path), 0);
    emoji.setVisibleFraction(0.6);
    QTRY_VERIFY(!emoji.frame().isNull());
    QCOMPARE(emoji.frame().size(), QSize(36, 36));
    // Three rounds of two frames, then the glyph again.
    QTRY_VERIFY(emoji.isFinished());
    QVERIFY(emoji.frame().isNull());
    QCOMPARE(changed.size(), 3 * 2 + 1);
    const int zero = EmojiAnimation::kZeroFrameMs;
    QCOMPARE(intervals, (QList<int>{zero, 30, zero, 30, zero, 30}));
    // Back on screen it plays its rounds again, from the kept picture.
    emoji.setVisibleFraction(0);
    changed.clear();
    emoji.setVisibleFraction(1);
    QTRY_VERIFY(!emoji.frame().isNull());
    // Leaving stops it at once: the glyph shows.
    emoji.setVisibleFraction(0.2);
    QVERIFY(emoji.frame().isNull());
    QCOMPARE(m_server.requestCount("GET", path), 1);
}

void TestBubbleAnimations::emojiPlayedOnceStaysAGlyph()
{
    const QString path = serveEmoji("1f44d", animatedWebp(QSize(32, 32), kTwoColours, {20, 20}));
    EmojiAnimation chip({QStringLiteral("👍"), 18, true, 1, true}, 1.0, &m_pool);
    QSignalSpy changed(&chip, &EmojiAnimation::changed);
    chip.setVisibleFraction(1);
    QTRY_VERIFY(chip.isFinished());
    QCOMPARE(changed.size(), 2 + 1);
    const int generation = chip.generation();
    chip.setVisibleFraction(0);
    chip.setVisibleFraction(1);
    QTest::qWait(100);
    QVERIFY(chip.frame().isNull());
    QCOMPARE(changed.size(), 3);
    // Only the clear of leaving counted a run; nothing started.
    QCOMPARE(chip.generation(), generation + 1);
    QCOMPARE(m_server.requestCount("GET", path), 1);
}

void TestBubbleAnimations::emojiScrolledOutDuringTheDownloadKeepsTheBytes()
{
    const QString path = "/s/e/notoemoji/latest/1f525/512.webp";
    m_server.route("GET", path, FakeResponse::later());
    EmojiAnimation emoji({QStringLiteral("🔥"), 96, true, 3, false}, 1.0, &m_pool);
    emoji.setVisibleFraction(1);
    QVERIFY(m_server.waitForRequests("GET", path));
    emoji.setVisibleFraction(0);
    QCOMPARE(m_server.pendingRequests().size(), 1);
    m_server.answerPending(
        m_server.pendingRequests().constFirst(),
        FakeResponse::raw(200, animatedWebp(QSize(32, 32), kTwoColours, {40, 40}), "image/webp"));
    QTRY_VERIFY(emoji.hasBytes());
    QTest::qWait(100);
    QVERIFY(emoji.frame().isNull());
    // The next time on screen plays without fetching again.
    emoji.setVisibleFraction(1);
    QTRY_VERIFY(!emoji.frame().isNull());
    QCOMPARE(m_server.requestCount("GET", path), 1);

    // A picture that does not decode leaves the glyph, and so does a refusal.
    serveEmoji("1f602", "not a picture");
    EmojiAnimation broken({QStringLiteral("😂"), 96, true, 3, false}, 1.0, &m_pool);
    broken.setVisibleFraction(1);
    QTRY_VERIFY(broken.hasBytes());
    QTest::qWait(100);
    QVERIFY(broken.frame().isNull());
    m_server.route("GET", "/s/e/notoemoji/latest/1f60d/512.webp", FakeResponse::raw(404, "no", "text/plain"));
    EmojiAnimation missing({QStringLiteral("😍"), 96, true, 3, false}, 1.0, &m_pool);
    missing.setVisibleFraction(1);
    QVERIFY(m_server.waitForRequests("GET", "/s/e/notoemoji/latest/1f60d/512.webp"));
    QTest::qWait(100);
    QVERIFY(missing.frame().isNull() && !missing.hasBytes());
}

void TestBubbleAnimations::emojiWithoutAnimationHasNoUrl()
{
    // Not in the animated set; animate off; the text form of a heart keyed
    // with its presentation selector dropped.
    QCOMPARE(EmojiAnimation::animationUrl({QStringLiteral("🪨"), 96, true, 3, false}), std::nullopt);
    QCOMPARE(EmojiAnimation::animationUrl({QStringLiteral("😀"), 96, false, 3, false}), std::nullopt);
    QCOMPARE(EmojiAnimation::animationUrl({QStringLiteral("❤"), 96, true, 3, false}),
             std::optional(m_server.origin() + "/s/e/notoemoji/latest/2764_fe0f/512.webp"));
}

void TestBubbleAnimations::aFrameThatDoesNotDecodeEndsTheRun()
{
    // Three frames of noise whose second one is damaged in the middle of its
    // picture data (its chunk and its header intact).
    QList<QImage> frames;
    for (int f = 0; f < 3; ++f) {
        QImage noise(64, 64, QImage::Format_RGB32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                noise.setPixel(x, y,
                               qRgb((x * 37 + y * 91 + f * 53) % 256, (x * y + f) % 256, (x ^ y) * 4 % 256));
        frames.append(noise);
    }
    QByteArray bytes = animatedWebp(frames, {30, 30, 30});
    const qsizetype second = bytes.indexOf("ANMF", bytes.indexOf("ANMF") + 4);
    const qsizetype third = bytes.indexOf("ANMF", second + 4);
    QVERIFY(second > 0 && third > second);
    for (qsizetype i = (second + third) / 2; i < (second + third) / 2 + 200; ++i)
        bytes[i] = char(0xff);
    // The GIF image stops on its last good frame.
    const auto gif = readyGif(bytes, true, &m_pool);
    QVERIFY(gif && !gif->hasFailed());
    gif->setVisibleFraction(1);
    QVERIFY(gif->isPlaying());
    const QImage first = gif->frame();
    QTRY_VERIFY(!gif->isTimerActive());
    QTest::qWait(200);
    QVERIFY(!gif->isTimerActive());
    QCOMPARE(gif->frame(), first);
    // The emoji goes back to its glyph, and tries again next time.
    serveEmoji("1f60e", bytes);
    EmojiAnimation emoji({QStringLiteral("😎"), 32, true, 3, false}, 1.0, &m_pool);
    QSignalSpy changed(&emoji, &EmojiAnimation::changed);
    emoji.setVisibleFraction(1);
    QTRY_COMPARE(changed.size(), 2);
    QVERIFY(emoji.frame().isNull());
    QVERIFY(!emoji.isFinished());
}

// An animated picture from the image cache moves where a view draws it with
// motion allowed and more than half of it on the device; otherwise, and once
// no view draws it, it stands still. A still picture is what peek() gives.
void TestBubbleAnimations::cachedPicturesPlayWhereTheyAreDrawn()
{
    m_server.route("GET", "/pics/moving.gif",
                   FakeResponse::raw(200, gif(QSize(24, 24), kTwoColours, {3, 3}), "image/gif"));
    m_server.route("GET", "/pics/still.gif",
                   FakeResponse::raw(200, gif(QSize(24, 24), {QColor(Qt::red)}, {3}), "image/gif"));
    const QString moving = m_server.origin() + "/pics/moving.gif";
    const QString still = m_server.origin() + "/pics/still.gif";
    CachedImage &images = CachedImage::instance();
    // The picture drawn into a 48-pixel device with its box at `left`.
    const auto draw = [&](const QString &url, qreal left, bool animate) {
        QImage device(48, 48, QImage::Format_ARGB32_Premultiplied);
        device.fill(Qt::transparent);
        QPainter painter(&device);
        return images.frame(url, 24, &painter, QRectF(left, 0, 24, 24), animate);
    };
    const auto colourOf = [](const QImage &frame) {
        return frame.isNull() ? QColor() : frame.pixelColor(frame.width() / 2, frame.height() / 2);
    };
    QTRY_VERIFY(!draw(moving, 0, true).isNull());
    QTRY_VERIFY(!draw(still, 0, true).isNull());
    QVERIFY(images.isAnimated(moving, 24));
    QVERIFY(!images.isAnimated(still, 24));
    QCOMPARE(draw(still, 0, true), images.peek(still, 24));

    // Drawn whole with motion allowed: its frames differ over time.
    QSet<QRgb> shown;
    QTRY_VERIFY((shown.insert(colourOf(draw(moving, 0, true)).rgb()), shown.size() == 2));
    QVERIFY(images.isPlaying(moving, 24));

    // Reduced motion or power saving: its first frame, and no timer.
    const QImage first = images.peek(moving, 24);
    QCOMPARE(draw(moving, 0, false), first);
    QVERIFY(!images.isPlaying(moving, 24));
    QCOMPARE(colourOf(draw(moving, 0, false)), colourOf(first));

    // Half on the device does not play; more than half does.
    draw(moving, 36, true);
    QVERIFY(!images.isPlaying(moving, 24));
    draw(moving, 30, true);
    QVERIFY(images.isPlaying(moving, 24));

    // No longer drawn: it pauses by itself.
    QTRY_VERIFY(!images.isPlaying(moving, 24));

    // Drawn on a widget, a new frame repaints it without any other help.
    struct Canvas : QWidget {
        QString url;
        QSet<QRgb> *seen = nullptr;
        std::function<QColor(const QImage &)> colour;
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            const QImage frame = CachedImage::instance().frame(url, 24, &painter, QRectF(0, 0, 24, 24), true);
            seen->insert(colour(frame).rgb());
        }
    } canvas;
    QSet<QRgb> painted;
    canvas.url = moving;
    canvas.seen = &painted;
    canvas.colour = colourOf;
    canvas.resize(48, 48);
    canvas.show();
    QTRY_COMPARE(painted.size(), 2);
}

// One picture drawn in two places of a view, one whole and one cut in half by
// the view's edge (two replies quoting one GIF), plays on: the most any of
// its places shows counts, and only the sweep pauses it, by the most shown
// since the last one. Each place setting its own share flipped it between
// play and pause on every paint, repainting for ever and never moving.
void TestBubbleAnimations::pictureDrawnTwiceKeepsPlaying()
{
    const QByteArray bytes = gif(QSize(12, 8), kTwoColours, {5, 5});
    const auto shared = readyGif(bytes, true, &m_pool);
    QVERIFY(shared);
    shared->noteShare(1.0);
    shared->noteShare(0.5);
    QVERIFY(shared->isPlaying());
    shared->swept();
    QVERIFY(shared->isPlaying());
    // Only cut places painted since: the sweep pauses it; a whole one plays it at once.
    shared->noteShare(0.5);
    shared->noteShare(0.2);
    QVERIFY(shared->isPlaying());
    shared->swept();
    QVERIFY(!shared->isPlaying());
    shared->noteShare(0.8);
    QVERIFY(shared->isPlaying());

    m_server.route("GET", "/pics/twice.gif", FakeResponse::raw(200, bytes, "image/gif"));
    PictureCanvas canvas;
    canvas.url = m_server.origin() + "/pics/twice.gif";
    canvas.boxes = {QRectF(0, 0, 24, 24), QRectF(36, 0, 24, 24)};
    QTRY_VERIFY(!CachedImage::instance().peek(canvas.url, 24).isNull()); // the still picture first
    canvas.resize(48, 48);
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    QTRY_VERIFY_WITH_TIMEOUT(canvas.colours.size() == 2, kTestConditionLimitMs);
    QVERIFY(CachedImage::instance().isPlaying(canvas.url, 24));
}

// A new frame of a small animated picture repaints the box it was drawn in,
// not the whole view around it.
void TestBubbleAnimations::cachedPictureFramesRepaintItsBoxOnly()
{
    m_server.route("GET", "/pics/small.gif",
                   FakeResponse::raw(200, gif(QSize(24, 24), kTwoColours, {3, 3}), "image/gif"));
    PictureCanvas canvas;
    canvas.url = m_server.origin() + "/pics/small.gif";
    const QRect box(100, 60, 24, 24);
    canvas.boxes = {box};
    QTRY_VERIFY(!CachedImage::instance().peek(canvas.url, 24).isNull());
    canvas.resize(300, 200);
    PaintedRegions painted;
    canvas.installEventFilter(&painted);
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    QTRY_VERIFY_WITH_TIMEOUT(canvas.colours.size() == 2, kTestConditionLimitMs);
    QTRY_VERIFY(painted.within(box.adjusted(-2, -2, 2, 2)) >= 3);
}

// Paused, an animated picture that may let its source go holds no reader
// (a picture read from memory keeps all its bytes in it): it shows its last
// frame, opens the source again when played and moves on.
void TestBubbleAnimations::pausedPictureLetsItsSourceGo()
{
    const QByteArray bytes = gif(QSize(12, 8), kTwoColours, {5, 5});
    int opened = 0;
    std::weak_ptr<FrameSource> reader;
    LimitedGif gif(
        [&](QThreadPool *pool) -> QCoro::Task<std::shared_ptr<FrameSource>> {
            ++opened;
            std::shared_ptr<FrameSource> source =
                co_await FrameSource::open(bytes, &LimitedGif::decodeSize, pool);
            reader = source;
            co_return source;
        },
        false, &m_pool);
    gif.setReleasedWhilePaused(true);
    QTRY_VERIFY(!gif.frame().isNull());
    // Standing still from the start: the first frame shows, with no reader.
    QVERIFY(gif.isAnimated());
    QTRY_VERIFY(reader.expired());
    QVERIFY(!gif.holdsSource());
    gif.setVisibleFraction(1);
    gif.toggle();
    QVERIFY(gif.isPlaying());
    QTRY_VERIFY(gif.holdsSource());
    QCOMPARE(opened, 2);
    const QRgb first = gif.frame().pixel(0, 0);
    QTRY_VERIFY(gif.frame().pixel(0, 0) != first);
    // Paused again (a tap, or scrolled away): the reader goes, the frame stays.
    gif.toggle();
    QTRY_VERIFY(reader.expired());
    QVERIFY(!gif.frame().isNull());
    // Scrolled back, it plays on from a new reader.
    gif.setVisibleFraction(0);
    gif.setAutoplay(true);
    gif.setVisibleFraction(1);
    QTRY_VERIFY(gif.holdsSource() && gif.isTimerActive());
    QCOMPARE(opened, 3);
}

QTEST_MAIN(TestBubbleAnimations)
// A source that opens at once is let go (paused, as an animation that may
// drop its source is from the start) while its first frame is still being
// read: that frame still shows.
void TestBubbleAnimations::sourceLetGoBeforeTheFirstFrameStillShowsIt()
{
    std::shared_ptr<FrameSource> opened =
        runSync(FrameSource::open(gif(QSize(12, 8), kTwoColours, {5, 5}), &LimitedGif::decodeSize, &m_pool));
    QVERIFY(opened);
    LimitedGif gif([opened](QThreadPool *) -> QCoro::Task<std::shared_ptr<FrameSource>> { co_return opened; },
                   false, &m_pool);
    opened.reset();
    gif.setReleasedWhilePaused(true);
    QVERIFY(!gif.holdsSource());
    QTRY_VERIFY(!gif.frame().isNull());
    QVERIFY(!gif.holdsSource());
}

#include "tst_bubble_animations.moc"
