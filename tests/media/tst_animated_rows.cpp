// Animations in a thread against the fake server: a GIF image plays in its
// bubble while it is on screen, pauses when scrolled away, and follows taps
// and the autoplay setting; a big emoji row plays the animated picture of
// its emoji, fetched once from the emoji source (here the fake server), and
// leaves it when motion is reduced; and both drawn in both themes.
#include "AnimatedPictures.h"
#include "FakeMedia.h"
#include "ScreenShot.h"
#include "app/ThreadHarness.h"
#include "core/storage/EncryptedStore.h"
#include "features/thread/bubble/MessageBubbleDelegate.h"
#include "records/Media.h"
#include "services/media/BubbleAnimations.h"
#include "services/media/BubbleMedia.h"
#include "services/media/EmojiAnimation.h"
#include "services/media/LimitedGif.h"
#include "services/media/MediaIndex.h"
#include "widgets/emoji/NotoEmoji.h"

#include <QtCore/QJsonArray>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <memory>

namespace {

// A small scene: the sun climbing over two hills, drawn without smoothing so
// it keeps to a few colours.
QList<QImage> sunrise(QSize size, int frames)
{
    QList<QImage> out;
    for (int i = 0; i < frames; ++i) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor("#7dd3fc"));
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor("#facc15"));
        const int sun = size.height() * (60 - 10 * i) / 100;
        painter.drawEllipse(QPoint(size.width() * 2 / 3, sun), size.height() / 8, size.height() / 8);
        painter.setBrush(QColor("#15803d"));
        painter.drawEllipse(QRect(-size.width() / 4, size.height() * 2 / 3, size.width(), size.height()));
        painter.setBrush(QColor("#166534"));
        painter.drawEllipse(QRect(size.width() / 3, size.height() * 3 / 4, size.width(), size.height()));
        out.append(image);
    }
    return out;
}

// The emoji's glyph, breathing: the frames of a stand-in animation.
QByteArray breathingEmoji(const QString &emoji, const QList<int> &durationsMs)
{
    QList<QImage> frames;
    for (qsizetype i = 0; i < durationsMs.size(); ++i) {
        QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const qreal inset = 4.0 * qreal(i);
        NotoEmoji::paint(&painter, QRectF(inset, inset, 128 - 2 * inset, 128 - 2 * inset), emoji);
        painter.end();
        frames.append(image);
    }
    return AnimatedPictures::animatedWebp(frames, durationsMs);
}

struct AnimatedThread : ThreadHarness {
    std::unique_ptr<FakeMedia> media;
    QString chat;

    AnimatedThread()
    {
        media = std::make_unique<FakeMedia>(server);
        conv->addUser({"u2", QStringLiteral("Amélie Dubois-Leclerc 🌸"), {}, "amelie"});
        chat = conv->addDirectChat("u1", "u2", "c1");
    }

    QString add(const QString &sender, const QString &body, const QJsonObject &extra = {})
    {
        return conv->addMessage(chat, sender, body, extra)["id"].toString();
    }
    QString addGif(const QString &mediaId, const QString &sender, const QByteArray &bytes, QSize size)
    {
        QJsonObject file = media->addFile(mediaId, bytes, "image/gif", mediaId + ".gif");
        file.insert("width", size.width());
        file.insert("height", size.height());
        m_files.insert(mediaId, file);
        return add(sender, {}, {{"type", "image"}, {"media", file}});
    }
    void download(const QString &mediaId)
    {
        runSync(store->mediaIndex().download(Media::fromJson(JsonValue::fromQt(m_files.value(mediaId)))));
    }
    void serveEmoji(const QString &key, const QByteArray &bytes)
    {
        server.route("GET", "/s/e/notoemoji/latest/" + key + "/512.webp",
                     FakeResponse::raw(200, bytes, "image/webp"));
    }
    int emojiRequests(const QString &key) const
    {
        return server.requestCount("GET", "/s/e/notoemoji/latest/" + key + "/512.webp");
    }

    BubbleAnimations &animations() const { return screen->delegate()->looks().media->animations(); }
    LimitedGif *gif(const QString &mediaId) const { return animations().heldGif(mediaId); }
    EmojiAnimation *emoji(const QString &messageId, int place = 0) const
    {
        return animations().heldEmoji(messageId + u'/' + QString::number(place));
    }

    int rowOf(const QString &messageId) const
    {
        for (int row = 0; row < model()->rowCount(); ++row)
            if (idAt(row) == messageId)
                return row;
        return -1;
    }
    void showAtTop(const QString &messageId)
    {
        view()->scrollTo(model()->index(rowOf(messageId)), QAbstractItemView::PositionAtTop);
    }
    // Scrolls so that only that part of a row's content box shows above
    // the list's bottom edge.
    void showFraction(const QString &messageId, qreal fraction)
    {
        const QModelIndex index = model()->index(rowOf(messageId));
        const QRect rect = view()->visualRect(index);
        const RowGeometry g = screen->delegate()->geometry(index, rect.width());
        const QRectF box = g.layout->mediaRect.translated(rect.topLeft() + g.bubble.topLeft());
        const qreal wanted = view()->viewport()->height() - fraction * box.height();
        bar()->setValue(bar()->value() + int(std::round(box.top() - wanted)));
    }
    // Clicks the middle of a row's content box.
    void tapContent(const QString &messageId)
    {
        const QModelIndex index = model()->index(rowOf(messageId));
        view()->scrollTo(index);
        QTest::qWait(100);
        const QRect rect = view()->visualRect(index);
        const RowGeometry g = screen->delegate()->geometry(index, rect.width());
        const QPointF pos = rect.topLeft() + (g.layout->mediaRect.center() + g.bubble.topLeft()).toPoint();
        QWidget *viewport = view()->viewport();
        QMouseEvent press(QEvent::MouseButtonPress, pos, viewport->mapToGlobal(pos), Qt::LeftButton,
                          Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, pos, viewport->mapToGlobal(pos), Qt::LeftButton,
                            Qt::NoButton, {});
        QCoreApplication::sendEvent(viewport, &release);
    }

private:
    QHash<QString, QJsonObject> m_files;
};

} // namespace

class TestAnimatedRows : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Each function its own support folder: a picture one function
        // downloaded is not already kept for the next.
        m_support = std::make_unique<QTemporaryDir>();
        QVERIFY(m_support->isValid());
        EncryptedStore::setDirectoryFor([root = m_support->path()] { return root; });
        AppTheme::instance().apply(Brightness::Light);
    }
    void cleanup()
    {
        EncryptedStore::setDirectoryFor({});
        m_support.reset();
    }
    void gifImagePlaysWhileOnScreen();
    void gifImageUnderPowerSavingWaitsForATap();
    void gifFramesRepaintOnlyTheirRow();
    void bigEmojiPlaysItsAnimation();
    void reactionThatJustArrivedPlaysOnce();
    void renderAnimatedRows_data();
    void renderAnimatedRows();

private:
    std::unique_ptr<QTemporaryDir> m_support;
};

void TestAnimatedRows::gifImagePlaysWhileOnScreen()
{
    AnimatedThread h;
    for (int i = 0; i < 40; ++i)
        h.add(i % 2 ? "u1" : "u2", QStringLiteral("Message number %1 of the morning").arg(i));
    const QString id =
        h.addGif("gi1", "u2", AnimatedPictures::gif(sunrise({160, 100}, 3), {8, 8, 8}), {160, 100});
    QVERIFY(h.start(1000, 900));
    // The autoplay setting is on: it downloads and plays by itself.
    QVERIFY(h.open(h.chat));
    h.view()->scrollToBottomNow();
    QTRY_VERIFY_WITH_TIMEOUT(h.gif("gi1") && h.gif("gi1")->isPlaying(), kTestConditionLimitMs);
    QCOMPARE(h.gif("gi1")->frame().size(), QSize(160, 100));
    // Scrolled away it pauses; back on screen it plays again.
    h.view()->scrollTo(h.model()->index(0), QAbstractItemView::PositionAtTop);
    QTRY_VERIFY(!h.gif("gi1")->isPlaying());
    h.view()->scrollToBottomNow();
    QTRY_VERIFY(h.gif("gi1")->isPlaying());
    // Less than half of it left on screen pauses it; more than half plays.
    h.showFraction(id, 0.3);
    QTRY_VERIFY(!h.gif("gi1")->isPlaying());
    h.showFraction(id, 0.7);
    QTRY_VERIFY(h.gif("gi1")->isPlaying());
    // A tap stops it and the next starts it; the gallery does not open.
    QSignalSpy opened(h.screen->delegate(), &MessageBubbleDelegate::mediaOpenRequested);
    h.tapContent(id);
    QVERIFY(!h.gif("gi1")->isPlaying());
    h.tapContent(id);
    QVERIFY(h.gif("gi1")->isPlaying());
    QCOMPARE(opened.size(), 0);
    // With autoplay off, coming back on screen leaves it standing.
    h.settings->setAutoplayGifs(false);
    h.view()->scrollTo(h.model()->index(0), QAbstractItemView::PositionAtTop);
    QTRY_VERIFY(!h.gif("gi1")->isPlaying());
    h.view()->scrollToBottomNow();
    QTRY_VERIFY(h.gif("gi1")->isVisible());
    QTest::qWait(300);
    QVERIFY(!h.gif("gi1")->isPlaying());
}

void TestAnimatedRows::gifImageUnderPowerSavingWaitsForATap()
{
    AnimatedThread h;
    h.add("u1", QStringLiteral("Here is the sunrise"));
    const QString id =
        h.addGif("gp1", "u2", AnimatedPictures::gif(sunrise({160, 100}, 3), {8, 8, 8}), {160, 100});
    QVERIFY(h.start(1000, 900));
    h.settings->setPowerSavingMode("on");
    QVERIFY(h.open(h.chat));
    h.view()->scrollToBottomNow();
    QTest::qWait(500);
    // Nothing downloads by itself…
    QCOMPARE(h.server.requestCount("GET", "/files/{id}"), 0);
    QVERIFY(!h.gif("gp1"));
    // … a tap downloads it, and it stands still with its badge until tapped.
    h.tapContent(id);
    QTRY_VERIFY(h.gif("gp1") && !h.gif("gp1")->frame().isNull());
    QVERIFY(h.gif("gp1")->isAnimated());
    QTest::qWait(300);
    QVERIFY(!h.gif("gp1")->isPlaying());
    h.tapContent(id);
    QVERIFY(h.gif("gp1")->isPlaying());
}

// Collects the parts of a widget each paint is asked for.
class PaintedRegions : public QObject {
public:
    QList<QRegion> regions;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            regions.append(static_cast<QPaintEvent *>(event)->region());
        return false;
    }
};

void TestAnimatedRows::gifFramesRepaintOnlyTheirRow()
{
    AnimatedThread h;
    for (int i = 0; i < 30; ++i)
        h.add(i % 2 ? "u1" : "u2", QStringLiteral("Message number %1 of the morning").arg(i));
    const QString id =
        h.addGif("gr1", "u2", AnimatedPictures::gif(sunrise({160, 100}, 3), {4, 4, 4}), {160, 100});
    QVERIFY(h.start(1000, 900));
    QVERIFY(h.open(h.chat));
    h.view()->scrollToBottomNow();
    QTRY_VERIFY_WITH_TIMEOUT(h.gif("gr1") && h.gif("gr1")->isPlaying(), kTestConditionLimitMs);
    const QRect row = h.view()->visualRect(h.model()->index(h.rowOf(id)));
    QVERIFY(h.view()->viewport()->rect().contains(row));
    PaintedRegions painted;
    h.view()->viewport()->installEventFilter(&painted);
    // Its frames keep coming, and each asks for its own row alone, not the
    // rows of text around it.
    auto inRow = [&] {
        return std::count_if(painted.regions.cbegin(), painted.regions.cend(),
                             [&](const QRegion &region) { return row.contains(region.boundingRect()); });
    };
    QTRY_VERIFY(inRow() >= 10);
    h.view()->viewport()->removeEventFilter(&painted);
}

void TestAnimatedRows::bigEmojiPlaysItsAnimation()
{
    AnimatedThread h;
    for (int i = 0; i < 30; ++i)
        h.add(i % 2 ? "u1" : "u2", QStringLiteral("Message number %1 of the morning").arg(i));
    h.serveEmoji("1f600", breathingEmoji(QStringLiteral("😀"), {0, 0, 0}));
    const QString grin = h.add("u2", QStringLiteral("😀"));
    const QString rocks = h.add("u1", QStringLiteral("🪨 🪨"));
    QVERIFY(h.start(1000, 900));
    QVERIFY(h.open(h.chat));
    h.view()->scrollToBottomNow();
    // Three rounds of three frames, shown 40 ms each, then the glyph.
    QTRY_VERIFY(h.emoji(grin) && !h.emoji(grin)->frame().isNull());
    QCOMPARE(h.emoji(grin)->frame().size(), QSize(96, 96));
    QTRY_VERIFY(h.emoji(grin)->isFinished());
    QVERIFY(h.emoji(grin)->frame().isNull());
    // An emoji without an animation is never watched.
    QVERIFY(!h.emoji(rocks, 0) && !h.emoji(rocks, 1));
    // Back on screen it plays again, from the picture it kept.
    h.showAtTop(h.idAt(0));
    QTRY_VERIFY(!h.emoji(grin)->isVisible());
    h.view()->scrollToBottomNow();
    QTRY_VERIFY(!h.emoji(grin)->frame().isNull());
    QCOMPARE(h.emojiRequests("1f600"), 1);
    // Reduced motion: the glyph, and nothing more fetched or played.
    h.settings->setReduceAnimations(true);
    h.view()->viewport()->repaint();
    QVERIFY(h.emoji(grin)->frame().isNull());
    h.showAtTop(h.idAt(0));
    QTest::qWait(700);
    h.view()->scrollToBottomNow();
    QTest::qWait(300);
    QVERIFY(h.emoji(grin)->frame().isNull());
    QCOMPARE(h.emojiRequests("1f600"), 1);
}

void TestAnimatedRows::reactionThatJustArrivedPlaysOnce()
{
    AnimatedThread h;
    for (int i = 0; i < 30; ++i)
        h.add(i % 2 ? "u1" : "u2", QStringLiteral("Message number %1 of the morning").arg(i));
    h.serveEmoji("1f389", breathingEmoji(QStringLiteral("🎉"), {300, 300}));
    QJsonObject lunch = h.conv->addMessage(
        h.chat, "u1", QStringLiteral("Lunch at noon?"),
        {{"reactions",
          QJsonArray{QJsonObject{{"emoji", "🎉"}, {"count", 1}, {"user_ids", QJsonArray{"u2"}}}}}});
    const QString id = lunch["id"].toString();
    QVERIFY(h.start(1000, 900));
    QVERIFY(h.open(h.chat));
    h.view()->scrollToBottomNow();
    QTest::qWait(300);
    // Reactions already there when the chat opened stay still.
    QVERIFY(!h.animations().heldEmoji(BubbleAnimations::chipKey(id, "🎉", 1)));
    // Another one arrives: the chip plays one round, then shows its glyph.
    lunch["reactions"] =
        QJsonArray{QJsonObject{{"emoji", "🎉"}, {"count", 2}, {"user_ids", QJsonArray{"u2", "u3"}}}};
    h.server.broadcastEvent("message.reaction", lunch);
    const QString key = BubbleAnimations::chipKey(id, "🎉", 1);
    QTRY_VERIFY(h.animations().heldEmoji(key) && !h.animations().heldEmoji(key)->frame().isNull());
    QCOMPARE(h.animations().heldEmoji(key)->frame().size(), QSize(18, 18));
    QTRY_VERIFY(h.animations().heldEmoji(key)->isFinished());
    QVERIFY(h.animations().heldEmoji(key)->frame().isNull());
    // Away and back: it does not play again.
    h.showAtTop(h.idAt(0));
    QTRY_VERIFY(!h.animations().heldEmoji(key)->isVisible());
    h.view()->scrollToBottomNow();
    QTRY_VERIFY(h.animations().heldEmoji(key)->isVisible());
    QTest::qWait(200);
    QVERIFY(h.animations().heldEmoji(key)->frame().isNull());
    QCOMPARE(h.emojiRequests("1f389"), 1);
}

void TestAnimatedRows::renderAnimatedRows_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("width");
    QTest::newRow("light-wide") << false << 1000;
    QTest::newRow("dark-wide") << true << 1000;
    QTest::newRow("light-narrow") << false << 480;
    QTest::newRow("dark-narrow") << true << 480;
}

void TestAnimatedRows::renderAnimatedRows()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    AnimatedThread h;
    // Long frames, so the pictures are caught in the middle of a round.
    h.serveEmoji("1f600", breathingEmoji(QStringLiteral("😀"), {2000, 2000}));
    h.serveEmoji("1f389", breathingEmoji(QStringLiteral("🎉"), {2000, 2000}));
    h.add("u2", QStringLiteral("Look what the morning did over the hills 🌄"));
    const QString still =
        h.addGif("gs1", "u2", AnimatedPictures::gif(sunrise({320, 200}, 3), {30, 30, 30}), {320, 200});
    h.add("u1", QStringLiteral("Wait, it moves? Tap it!"));
    const QString moving =
        h.addGif("gm1", "u1", AnimatedPictures::gif(sunrise({320, 200}, 3), {300, 300, 300}), {320, 200});
    h.addGif("gb1", "u2", QByteArray("GIF89a, but nothing after it"), {320, 200});
    const QString grin = h.add("u2", QStringLiteral("😀"));
    h.add("u2", QStringLiteral("🎉 🎉 🪨"));
    h.add("u1", QStringLiteral("🎉"));
    QVERIFY(h.start(width, 900));
    h.settings->setAutoplayGifs(false);
    h.download("gs1");
    h.download("gm1");
    h.download("gb1");
    QVERIFY(h.open(h.chat));
    h.view()->scrollToBottomNow();
    QTRY_VERIFY(h.gif("gs1") && !h.gif("gs1")->frame().isNull());
    QTRY_VERIFY(h.gif("gm1") && !h.gif("gm1")->frame().isNull());
    QTRY_VERIFY(h.gif("gb1") && h.gif("gb1")->hasFailed());
    h.tapContent(moving);
    QTRY_VERIFY(h.gif("gm1")->isPlaying());
    QVERIFY(!h.gif("gs1")->isPlaying());
    h.view()->scrollToBottomNow();
    QTRY_VERIFY(h.emoji(grin) && !h.emoji(grin)->frame().isNull());
    h.view()->viewport()->repaint();
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(saveScreenShot(h.window.get(), "animated-rows-" + tag + "-bottom"));
    h.showAtTop(still);
    QTest::qWait(300);
    QVERIFY(saveScreenShot(h.window.get(), "animated-rows-" + tag + "-top"));
    AppTheme::instance().apply(Brightness::Light);
}

QTEST_MAIN(TestAnimatedRows)
#include "tst_animated_rows.moc"
