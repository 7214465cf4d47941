// Message contents in a thread against the fake server: a photo not here,
// downloading, failed and ready; only rows on screen download by themselves;
// documents downloaded on the first tap and opened on the next, small text
// files in the app's viewer, programs only after a question naming their
// type, "Open with…" handing over the file itself; a voice note playing with
// its progress; a poll vote sent and its counts following the socket; map
// tiles and pictures of other hosts fetched without the account's token;
// a spoiler covered until tapped; a GIF video looping in place only while
// on screen, played and paused by a tap; the speed chip of a playing note
// and seeking by dragging along it; "Show in folder" for a saved document;
// files their owner removed, asked for and withdrawn; the location viewer
// following its message;
// pending media as rows with their progress, cancel, retry and remove until
// the stored copy takes the row; and the whole thread drawn in both themes.
#include "AnimatedPictures.h"
#include "FakeContents.h"
#include "FakeMedia.h"
#include "PaintedRegions.h"
#include "PngBytes.h"
#include "ScreenShot.h"
#include "ThreadHarness.h"
#include "VideoClip.h"
#include "core/storage/EncryptedStore.h"
#include "core/text/TextClock.h"
#include "features/actions/SelectionOverlay.h"
#include "features/actions/ThreadActions.h"
#include "features/thread/bubble/MessageBubbleDelegate.h"
#include "features/thread/bubble/contents/ContentPainter.h"
#include "features/thread/bubble/contents/DocumentOpening.h"
#include "features/thread/bubble/contents/FileLooks.h"
#include "features/thread/bubble/contents/OutgoingMediaBubble.h"
#include "features/thread/bubble/contents/TextFileViewer.h"
#include "features/viewers/FullScreenGallery.h"
#include "features/viewers/LocationViewerScreen.h"
#include "services/chats/ChatsStore.h"
#include "services/media/AudioPlayback.h"
#include "services/media/BubbleMedia.h"
#include "services/media/BubbleMediaLoops.h"
#include "services/media/DownloadsStore.h"
#include "services/media/DragOutRegion.h"
#include "services/media/FileOpener.h"
#include "services/media/MapTiles.h"
#include "services/media/MediaIndex.h"
#include "services/media/MediaSaving.h"
#include "services/media/OneShot.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QBuffer>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QMap>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>

namespace {

// A whole HTTP answer refusing with the server's error shape.
FakeFault refusal(int status, const QString &code, const QString &message, const QJsonObject &details = {})
{
    const QByteArray body = QJsonDocument(QJsonObject{{"error", QJsonObject{{"code", code},
                                                                            {"message", message},
                                                                            {"field", QJsonValue()},
                                                                            {"details", details}}}})
                                .toJson(QJsonDocument::Compact);
    return FakeFault::rawBytes("HTTP/1.1 " + QByteArray::number(status) +
                               " Refused\r\nContent-Type: application/json\r\nContent-Length: " +
                               QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

QPointF ringOf(const OutgoingMediaBubble &bubble, int item = 0)
{
    return bubble.rings().at(size_t(item)).rect.center();
}

QPointF buttonOf(const OutgoingMediaBubble &bubble, const QString &key)
{
    for (const OutgoingMediaBubble::Button &button : bubble.buttons())
        if (button.key == key)
            return button.rect.center();
    qWarning() << "no button" << key;
    return {-100, -100};
}

// A stand-in for the sound device: it "plays" by reporting positions.
class FakePlayer : public AudioPlayer {
public:
    void setSource(const QUrl &source) override { m_source = source; }
    void play() override
    {
        emit durationChanged(std::chrono::milliseconds(14000));
        emit positionChanged(std::chrono::milliseconds(7000));
    }
    void pause() override {}
    void stop() override {}
    void setPosition(std::chrono::milliseconds position) override { emit positionChanged(position); }
    void setPlaybackRate(double) override {}

private:
    QUrl m_source;
};

struct ContentsThread : ThreadHarness {
    std::unique_ptr<FakeMedia> media;
    std::unique_ptr<FakeContents> contents;
    FakeServer elsewhere; // another host: pictures and tiles
    std::unique_ptr<FakeContents> elsewhereContents;
    FakeConversation *elsewhereConv = nullptr;
    QString chat;

    ContentsThread()
    {
        media = std::make_unique<FakeMedia>(server);
        contents = std::make_unique<FakeContents>(server, *conv);
        elsewhere.listen();
        conv->addUser({"u2", QStringLiteral("Amélie Dubois 🌸"), {}, "amelie"});
        chat = conv->addDirectChat("u1", "u2", "c1");
    }

    QJsonObject file(const QString &id, const QByteArray &bytes, const QString &mime, const QString &name,
                     QJsonObject more = {})
    {
        QJsonObject json = media->addFile(id, bytes, mime, name);
        for (auto it = more.begin(); it != more.end(); ++it)
            json.insert(it.key(), it.value());
        return json;
    }

    // Forty lines of text, then a GIF video of the clip at the end: the
    // video's media record (its message id in `messageId`).
    QJsonObject addGifAfterLines(const QString &mediaId, const QByteArray &clip, QString &messageId)
    {
        for (int i = 0; i < 40; ++i)
            conv->addMessage(chat, i % 2 ? "u1" : "u2",
                             QStringLiteral("Message number %1 of the morning").arg(i));
        // The clip is WebM; the decoder goes by the bytes, the thread by the type.
        const QJsonObject gif = file(mediaId, clip, "video/mp4", "dance.mp4",
                                     {{"width", 160}, {"height", 120}, {"video_kind", "gif"}});
        messageId = conv->addMessage(chat, "u2", {}, {{"type", "video"}, {"media", gif}})["id"].toString();
        return gif;
    }

    bool startQuiet()
    {
        if (!start(1000, 900))
            return false;
        // Nothing downloads by itself unless a test says so.
        for (const QString network : {"wifi", "mobile"})
            for (const QString kind : {"photos", "files", "video"})
                settings->setAutoDownloadRule(network, kind, false);
        return true;
    }

    BubbleMedia *bubbleMedia() const { return screen->delegate()->looks().media; }

    // Opens the thread with a shell script from Amélie (its message id, ""
    // when the thread did not open); what is handed to another application
    // is listed in `launched`.
    QString openWithScript(const QString &mediaId, QStringList &launched)
    {
        const QJsonObject script =
            file(mediaId, "#!/bin/sh\necho hi\n", "application/x-shellscript", "setup.sh");
        const QString id =
            conv->addMessage(chat, "u2", {}, {{"type", "document"}, {"media", script}})["id"].toString();
        if (!startQuiet() || !open(chat))
            return {};
        FileOpener::setLauncher([&launched](const QString &path) {
            launched.append(path);
            return true;
        });
        return id;
    }

    int rowOf(const QString &messageId) const
    {
        for (int row = 0; row < model()->rowCount(); ++row)
            if (idAt(row) == messageId)
                return row;
        return -1;
    }
    Message messageOf(const QString &messageId) const { return model()->messageAt(rowOf(messageId)); }

    // The row that draws a message: its own, or the first row of the stack
    // of files it is folded into.
    int drawnRowOf(const QString &messageId) const
    {
        int row = rowOf(messageId);
        const int width = view()->viewport()->width();
        while (row > 0 && screen->delegate()->geometry(model()->index(row), width).height == 0)
            --row;
        return row;
    }
    // A message's content box in the row that draws it: its row of a stack
    // of files, else the row's content box.
    static QRectF boxOf(const RowGeometry &g, const QString &messageId)
    {
        if (g.layout->fileStack)
            for (const BubbleLayout::AlbumTile &row : g.layout->tiles)
                if (row.message->id == messageId)
                    return row.rect;
        return g.layout->mediaRect;
    }
    QRectF contentBox(const QString &messageId) const
    {
        const int row = drawnRowOf(messageId);
        return boxOf(screen->delegate()->geometry(model()->index(row), view()->viewport()->width()),
                     messageId);
    }
    // Clicks a point of a message's content box, chosen from the box.
    void clickContent(const QString &messageId, const std::function<QPointF(const QRectF &)> &pick)
    {
        clickRow(drawnRowOf(messageId),
                 [&](const RowGeometry &g) { return pick(boxOf(g, messageId)) + g.bubble.topLeft(); });
    }
    // Clicks a point of a row, chosen from its geometry.
    void clickRow(int row, const std::function<QPointF(const RowGeometry &)> &pick)
    {
        const QPointF pos = pointOf(row, pick);
        QWidget *viewport = view()->viewport();
        const QPointF global = viewport->mapToGlobal(pos);
        QMouseEvent press(QEvent::MouseButtonPress, pos, global, Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, pos, global, Qt::LeftButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(viewport, &release);
    }
    // A point of a content box in the list, once its row stays put.
    QPointF contentPoint(const QString &messageId, const std::function<QPointF(const QRectF &)> &pick)
    {
        return pointOf(drawnRowOf(messageId),
                       [&](const RowGeometry &g) { return pick(boxOf(g, messageId)) + g.bubble.topLeft(); });
    }
    // One event of the primary button at a point of the list: press, move
    // (with the button held) or release.
    void mouse(QEvent::Type type, QPointF pos)
    {
        QWidget *viewport = view()->viewport();
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, pos, viewport->mapToGlobal(pos),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, {});
        QCoreApplication::sendEvent(viewport, &event);
    }
    QPointF pointOf(int row, const std::function<QPointF(const RowGeometry &)> &pick)
    {
        const QModelIndex index = model()->index(row);
        view()->scrollTo(index);
        // Rows are measured as they come into view and the list settles
        // around them: wait until the row stays put.
        QRect rect;
        for (int settled = 0; settled < 3;) {
            QTest::qWait(30);
            const QRect now = view()->visualRect(index);
            settled = now == rect ? settled + 1 : 0;
            rect = now;
        }
        const RowGeometry g = screen->delegate()->geometry(index, rect.width());
        // Straight to the list, past the pills that float over its top.
        return rect.topLeft() + pick(g).toPoint();
    }
    void tapContent(const QString &messageId)
    {
        clickContent(messageId, [](const QRectF &box) { return box.center(); });
    }

    // The pending media bubble a row draws (none when it draws none).
    std::shared_ptr<const OutgoingMediaBubble> outgoingAt(int row) const
    {
        return screen->delegate()->geometry(model()->index(row), view()->viewport()->width()).outgoing;
    }
    // Clicks the bubble of a pending row at a point of its frame.
    void clickOutgoing(int row, const std::function<QPointF(const OutgoingMediaBubble &)> &pick)
    {
        clickRow(row, [&](const RowGeometry &g) { return pick(*g.outgoing) + g.bubble.topLeft(); });
    }
    // Answers the uploads held by a hang (a cancelled upload leaves its
    // request open; it would hold an upload slot until it times out).
    void releaseHeld()
    {
        for (int request : server.pendingRequests())
            server.answerPending(request, FakeResponse::error(500, "gone"));
    }
    OutgoingMedia sendPhoto(const QString &path, const std::optional<QString> &album = std::nullopt)
    {
        ChatsStore::MediaOptions options;
        options.albumId = album;
        return store->sendMediaFile(chat, path, MediaCategory::Image, "image/png", std::nullopt, false,
                                    std::nullopt, options);
    }

    BubbleMedia::Transfer transferOf(const QString &messageId) const
    {
        return bubbleMedia()->stateOf(*messageOf(messageId)->media).transfer;
    }

    // Rows draw and play their audio through this playback from now on.
    BubbleMedia *playThrough(AudioPlayback &playback)
    {
        BubbleLooks looks = screen->delegate()->looks();
        looks.media = new BubbleMedia(&store->mediaIndex(), &playback, settings.get(), screen);
        screen->delegate()->setLooks(looks);
        return looks.media;
    }

    // The row's buttons as the keyboard and screen readers get them: name → enabled.
    QMap<QString, bool> buttonsOf(const QString &messageId) const
    {
        const QModelIndex index = model()->index(rowOf(messageId));
        QMap<QString, bool> buttons;
        for (const RowPart &part : screen->delegate()->rowParts(view()->visualRect(index), index))
            if (part.kind == RowPart::Kind::Button)
                buttons.insert(part.name, part.enabled);
        return buttons;
    }

    // The row's content painted alone, on a transparent picture of its box.
    QImage paintContent(const QString &messageId, ContentKind kind) const
    {
        const QModelIndex index = model()->index(rowOf(messageId));
        const QRectF box = screen->delegate()->geometry(index, view()->viewport()->width()).layout->mediaRect;
        QImage image(box.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ContentPainter(&painter, bubbleMedia(), false, 0)
            .paint(messageOf(messageId), kind, QRectF(QPointF(), box.size()));
        return image;
    }
};

// Pixels near white and opaque in the middle of a picture: a play button's triangle.
int whiteInTheMiddle(const QImage &image)
{
    int white = 0;
    const QRect middle(image.width() / 2 - 24, image.height() / 2 - 24, 48, 48);
    for (int y = middle.top(); y <= middle.bottom(); ++y)
        for (int x = middle.left(); x <= middle.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            white += qAlpha(pixel) > 230 && qRed(pixel) > 230 && qGreen(pixel) > 230 && qBlue(pixel) > 230;
        }
    return white;
}

// A picture red on its left half and blue on its right, as PNG.
QByteArray redBlueHalves(QSize size)
{
    QImage halves(size, QImage::Format_RGB32);
    halves.fill(Qt::red);
    {
        QPainter painter(&halves);
        painter.fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), Qt::blue);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    halves.save(&buffer, "PNG");
    return bytes;
}

// Along the line at `y` of a painting of those halves: the columns that are
// neither the red nor the blue (the soft band between them), once both
// halves show; -1 before.
int softEdge(const QImage &painted, int y)
{
    int soft = 0;
    bool sawRed = false;
    bool sawBlue = false;
    for (int x = 0; x < painted.width(); ++x) {
        const QColor c = painted.pixelColor(x, y);
        const bool red = c.alpha() == 255 && c.red() > 220 && c.blue() < 35;
        const bool blue = c.alpha() == 255 && c.blue() > 220 && c.red() < 35;
        sawRed = sawRed || red;
        sawBlue = sawBlue || blue;
        soft += !red && !blue;
    }
    return sawRed && sawBlue ? soft : -1;
}

// Pixels of the middle that differ from the picture's corner (its background).
int drawnInTheMiddle(const QImage &image)
{
    int drawn = 0;
    const QRgb background = image.pixel(image.width() / 2, 4);
    const QRect middle(image.width() / 2 - 24, image.height() / 2 - 24, 48, 48);
    for (int y = middle.top(); y <= middle.bottom(); ++y)
        for (int x = middle.left(); x <= middle.right(); ++x)
            drawn += image.pixel(x, y) != background;
    return drawn;
}

// Whether the account's downloads list holds the media.
bool listed(const ContentsThread &h, const QString &mediaId)
{
    const QList<Download> &rows = h.scope->downloads()->rows();
    return std::any_of(rows.cbegin(), rows.cend(),
                       [&](const Download &row) { return row.mediaId == mediaId; });
}

// A thread whose texts read a clock the test moves, with map tiles from
// the other host.
struct ClockedMapThread : ContentsThread {
    // Whole seconds, as the times in the messages are written.
    QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    FakeConversation other{elsewhere};
    FakeContents pictures{elsewhere, other};

    ClockedMapThread()
    {
        TextClock::instance().setNow([this] { return now; });
        MapTiles::setOrigin(pictures.tileOrigin());
    }
    ~ClockedMapThread()
    {
        MapTiles::setOrigin({});
        TextClock::instance().reset();
    }
};

} // namespace

class TestMessageContents : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Each function its own support folder: what one downloads and
        // keeps is not already here for the next.
        support = std::make_unique<QTemporaryDir>();
        QVERIFY(support->isValid());
        EncryptedStore::setDirectoryFor([root = support->path()] { return root; });
        AppTheme::instance().apply(Brightness::Light);
        FileOpener::setLauncher({});
        DocumentOpening::setChooser({});
        DocumentOpening::setConfirm({});
    }
    void cleanup()
    {
        EncryptedStore::setDirectoryFor({});
        support.reset();
    }
    void photoGoesFromNotHereToReady();
    void thumbnailOfAPhotoNotHereIsBlurred();
    void onlyRowsOnScreenDownloadByThemselves();
    void spoilerCoversUntilTapped();
    void gifPlaysInPlaceWhileOnScreen();
    void gifPlaysAndPausesOnATap_data();
    void gifPlaysAndPausesOnATap();
    void unplayableGifShowsItsFailureAndTakesNoTap();
    void gifsShowWhatTheirFilesAllow_data();
    void gifsShowWhatTheirFilesAllow();
    void brokenPhotosShowTheBrokenPicture();
    void videoNotHereOffersPlayAndItsDownload();
    void audioLoadingTakesNoSecondTap();
    void albumIsOneMosaicDownloadedAsOne();
    void albumTilesShowNoProgressUnderTheRing();
    void eachAlbumTileOpensItsOwnMessagesMenu();
    void aRightClickWhileSelectingDoesNothing();
    void aPressHeldOnAStackedFileIsAboutThatFile();
    void viewersFollowTheChatsProtection_data();
    void viewersFollowTheChatsProtection();
    void documentsDownloadThenOpen();
    void filesDragOutOfTheThreadOnceHere();
    void programsAskFirstNamingTheirType();
    void fileOpeningSpinsAndOpensOnce();
    void openWithHandsOverTheFileItself();
    void filesFetchedByThemselvesAreListed();
    void voiceNotePlaysWithProgress();
    void nextVoiceNotePlaysWhenOneEnds();
    void removedFilesTellWhoRemovedThem_data();
    void removedFilesTellWhoRemovedThem();
    void removedFileIsRequestedAndWithdrawn();
    void pendingMediaIsARowUntilItsEcho();
    void pendingAlbumFailsAndWaitsByItem();
    void pollVoteIsSentAndFollowsTheSocket();
    void otherHostsGetNoToken();
    void animatedPicturesPlayInTheirBubbles();
    void liveLocationRepaintsEveryHalfMinuteUntilItEnds();
    void locationViewerFollowsTheMessage();
    void renderThread_data();
    void renderThread();
    void renderPendingMedia_data();
    void renderPendingMedia();

private:
    std::unique_ptr<QTemporaryDir> support;
};

// A photo that is not here stands in with its thumbnail stretched and
// blurred: a sharp edge in the thumbnail becomes a soft band many pixels wide.
void TestMessageContents::thumbnailOfAPhotoNotHereIsBlurred()
{
    ContentsThread h;
    FakeMedia thumbnails(h.elsewhere);
    thumbnails.addFile("edge", redBlueHalves({40, 40}), "image/png");
    QJsonObject photo = h.file("far", pngBytes({64, 64}, Qt::gray), "image/png", "far.png",
                               {{"width", 400}, {"height", 400}});
    photo.insert("thumbnail_url", h.elsewhere.origin() + thumbnails.record("edge").value("url").toString());
    const QString id =
        h.conv->addMessage(h.chat, "u2", {}, {{"type", "image"}, {"media", photo}})["id"].toString();
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    QCOMPARE(h.transferOf(id), BubbleMedia::Transfer::Remote);
    // Along a line a quarter down (clear of the ring and the menu button):
    // the columns between the red and the blue of the two halves, once both
    // halves are drawn (-1 before). Stretched alone the edge is about ten
    // pixels soft; blurred as well, about twenty.
    const auto softColumns = [&] {
        const QImage painted = h.paintContent(id, ContentKind::Photo);
        return softEdge(painted, painted.height() / 4);
    };
    QTRY_VERIFY(softColumns() >= 0);
    QVERIFY2(softColumns() >= 16, qPrintable(QString::number(softColumns())));
}

void TestMessageContents::photoGoesFromNotHereToReady()
{
    ContentsThread h;
    const QJsonObject photo = h.file("ph1", pngBytes({640, 480}, QColor("#0ea5e9")), "image/png", "lake.png",
                                     {{"width", 640}, {"height", 480}});
    const QString id =
        h.conv->addMessage(h.chat, "u2", {}, {{"type", "image"}, {"media", photo}})["id"].toString();
    QJsonObject lost = photo;
    lost.insert("id", "ph2");
    lost.insert("url", "/files/missing?sig=0");
    lost.remove("sha256");
    const QString lostId =
        h.conv->addMessage(h.chat, "u2", {}, {{"type", "image"}, {"media", lost}})["id"].toString();
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    QVERIFY(h.bubbleMedia());
    QCOMPARE(h.transferOf(id), BubbleMedia::Transfer::Remote);
    QVERIFY(!h.bubbleMedia()->pictureOf(*h.messageOf(id)->media, {320, 240}).sharp);

    // While the file is on its way the ring cancels it; a cancel is not a failure.
    const int fetched = h.server.requestCount("GET", "/files/{id}");
    h.server.failNextOn("GET", "/files/{id}", FakeFault::hang());
    h.tapContent(id);
    QTRY_COMPARE(h.transferOf(id), BubbleMedia::Transfer::Downloading);
    // Cancelled once the server holds it (the held answer is then spent).
    QVERIFY(h.server.waitForRequests("GET", "/files/{id}", fetched + 1));
    h.tapContent(id);
    QTRY_COMPARE(h.transferOf(id), BubbleMedia::Transfer::Remote);

    // A file the server does not have fails and offers to try again.
    h.tapContent(lostId);
    QTRY_COMPARE_WITH_TIMEOUT(h.transferOf(lostId), BubbleMedia::Transfer::Failed, 60000);

    h.tapContent(id);
    QTRY_COMPARE(h.transferOf(id), BubbleMedia::Transfer::Local);
    // The picture is decoded off the UI thread at the size it is drawn at.
    QTRY_VERIFY(h.bubbleMedia()->pictureOf(*h.messageOf(id)->media, {320, 240}).sharp);
    const QImage shown = h.bubbleMedia()->pictureOf(*h.messageOf(id)->media, {320, 240}).image;
    QCOMPARE(shown.size(), QSize(320, 240));
    // A tap on a photo that is here asks for its viewer.
    QSignalSpy opens(h.screen->delegate(), &MessageBubbleDelegate::mediaOpenRequested);
    h.tapContent(id);
    QCOMPARE(opens.size(), 1);
}

void TestMessageContents::onlyRowsOnScreenDownloadByThemselves()
{
    ContentsThread h;
    QStringList ids;
    for (int i = 0; i < 30; ++i) {
        const QJsonObject photo =
            h.file(QStringLiteral("p%1").arg(i), pngBytes({64, 48}, QColor::fromHsv(i * 10, 160, 220)),
                   "image/png", {}, {{"width", 640}, {"height", 480}});
        ids.append(
            h.conv->addMessage(h.chat, "u2", {}, {{"type", "image"}, {"media", photo}})["id"].toString());
    }
    QVERIFY(h.startQuiet());
    h.settings->setAutoDownloadRule("wifi", "photos", true);
    h.settings->setAutoDownloadRule("mobile", "photos", true);
    QVERIFY(h.open(h.chat));
    h.view()->viewport()->repaint();
    const QRect shown = h.view()->viewport()->rect();
    QList<int> onScreen;
    QList<int> farAway;
    for (int row = 0; row < h.model()->rowCount(); ++row) {
        const QRect rect = h.view()->visualRect(h.model()->index(row));
        if (rect.intersects(shown))
            onScreen.append(row);
        else if (rect.bottom() < shown.top() - shown.height() || rect.top() > shown.bottom() + shown.height())
            farAway.append(row);
    }
    QVERIFY(!onScreen.isEmpty());
    QVERIFY(!farAway.isEmpty());
    for (int row : onScreen)
        QTRY_COMPARE(h.transferOf(h.idAt(row)), BubbleMedia::Transfer::Local);
    QTest::qWait(200);
    // Photos far from the viewport: nobody asked for them.
    for (int row : farAway)
        QCOMPARE(h.transferOf(h.idAt(row)), BubbleMedia::Transfer::Remote);
    QVERIFY(h.server.requestCount("GET", "/files/{id}") < 30);
}

void TestMessageContents::spoilerCoversUntilTapped()
{
    ContentsThread h;
    const QJsonObject photo = h.file("sp1", pngBytes({640, 480}, QColor("#dc2626")), "image/png",
                                     "ending.png", {{"width", 640}, {"height", 480}, {"spoiler", true}});
    const QString id =
        h.conv->addMessage(h.chat, "u2", {}, {{"type", "image"}, {"media", photo}})["id"].toString();
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    QVERIFY(h.messageOf(id)->media->spoiler);
    QVERIFY(h.buttonsOf(id).contains("Show spoiler"));
    // The first tap only lifts the cover; the ring under it answers the next.
    h.tapContent(id);
    QTRY_VERIFY(h.bubbleMedia()->isRevealed("sp1"));
    QVERIFY(!h.buttonsOf(id).contains("Show spoiler"));
    QTest::qWait(100);
    QCOMPARE(h.transferOf(id), BubbleMedia::Transfer::Remote);
    h.tapContent(id);
    QTRY_COMPARE_WITH_TIMEOUT(h.transferOf(id), BubbleMedia::Transfer::Local, kTestConditionLimitMs);
}

void TestMessageContents::gifPlaysInPlaceWhileOnScreen()
{
    QTemporaryDir folder;
    const std::optional<QString> clip = makeVideoClip(folder.path(), 4);
    if (!clip)
        QSKIP("GStreamer cannot make a test clip here");
    QFile file(*clip);
    QVERIFY(file.open(QIODevice::ReadOnly));
    ContentsThread h;
    QString id;
    const QJsonObject gif = h.addGifAfterLines("gv1", file.readAll(), id);
    QVERIFY(h.startQuiet());
    runSync(h.store->mediaIndex().download(Media::fromJson(JsonValue::fromQt(gif))));
    QVERIFY(h.open(h.chat));
    h.view()->scrollToBottomNow();
    // On screen it plays muted in its bubble, frames drawn as they come.
    QTRY_VERIFY_WITH_TIMEOUT(h.bubbleMedia()->loops().isPlaying("gv1"), kTestConditionLimitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!h.bubbleMedia()->loopFrame(*h.messageOf(id)->media, {240, 180}).isNull(),
                             kTestConditionLimitMs);
    // Scrolled away it lets its player go; back on screen it plays again.
    h.view()->scrollTo(h.model()->index(0), QAbstractItemView::PositionAtTop);
    QTRY_VERIFY_WITH_TIMEOUT(!h.bubbleMedia()->loops().holds("gv1"), kTestConditionLimitMs);
    h.view()->scrollToBottomNow();
    QTRY_VERIFY_WITH_TIMEOUT(h.bubbleMedia()->loops().isPlaying("gv1"), kTestConditionLimitMs);
    // Only while more than half of it shows: cut to a third at the bottom
    // edge it holds no player, at two thirds a new one plays from the start.
    const auto showShare = [&](double share) {
        const QModelIndex index = h.model()->index(h.rowOf(id));
        const QRect row = h.view()->visualRect(index);
        const RowGeometry g = h.screen->delegate()->geometry(index, row.width());
        const QRectF box = g.layout->mediaRect.translated(g.bubble.topLeft() + row.topLeft());
        const int cut = int(h.view()->viewport()->height() + box.height() * (1 - share) - box.bottom());
        h.bar()->setValue(h.bar()->value() - cut);
        h.view()->viewport()->repaint();
    };
    showShare(1.0 / 3);
    QTRY_VERIFY_WITH_TIMEOUT(!h.bubbleMedia()->loops().holds("gv1"), kTestConditionLimitMs);
    showShare(2.0 / 3);
    QTRY_VERIFY_WITH_TIMEOUT(h.bubbleMedia()->loops().isPlaying("gv1"), kTestConditionLimitMs);
    h.view()->scrollToBottomNow();
    // The device setting off: nothing plays by itself, the loop shown pauses.
    h.settings->setAutoplayGifs(false);
    h.bubbleMedia()->loopFrame(*h.messageOf(id)->media, {240, 180});
    QVERIFY(!h.bubbleMedia()->loops().isPlaying("gv1"));
}

void TestMessageContents::gifPlaysAndPausesOnATap_data()
{
    QTest::addColumn<bool>("autoplay");
    QTest::addColumn<QString>("powerSaving");
    QTest::newRow("autoplay off") << false << "off";
    QTest::newRow("power saving") << true << "on";
}

// Whatever keeps a GIF from playing by itself, a tap plays it and the next
// pauses it; the choice lasts while the thread is open, also off screen.
void TestMessageContents::gifPlaysAndPausesOnATap()
{
    QFETCH(bool, autoplay);
    QFETCH(QString, powerSaving);
    QTemporaryDir folder;
    const std::optional<QString> clip = makeVideoClip(folder.path(), 4);
    if (!clip)
        QSKIP("GStreamer cannot make a test clip here");
    QFile file(*clip);
    QVERIFY(file.open(QIODevice::ReadOnly));
    ContentsThread h;
    QString id;
    const QJsonObject gif = h.addGifAfterLines("gv2", file.readAll(), id);
    QVERIFY(h.startQuiet());
    h.settings->setAutoplayGifs(autoplay);
    h.settings->setPowerSavingMode(powerSaving);
    runSync(h.store->mediaIndex().download(Media::fromJson(JsonValue::fromQt(gif))));
    QVERIFY(h.open(h.chat));
    h.view()->scrollToBottomNow();
    QCOMPARE(h.transferOf(id), BubbleMedia::Transfer::Local);
    const Media media = *h.messageOf(id)->media;
    QVERIFY(!h.bubbleMedia()->gifWantsPlay(media));
    QVERIFY(!h.bubbleMedia()->loops().isPlaying("gv2"));

    h.tapContent(id);
    QTRY_VERIFY_WITH_TIMEOUT(h.bubbleMedia()->loops().isPlaying("gv2"), kTestConditionLimitMs);
    h.tapContent(id);
    QTRY_VERIFY(!h.bubbleMedia()->loops().isPlaying("gv2"));
    QVERIFY(!h.bubbleMedia()->gifWantsPlay(media));
    // Played again, scrolled away (it pauses) and back: it plays on.
    h.tapContent(id);
    QTRY_VERIFY_WITH_TIMEOUT(h.bubbleMedia()->loops().isPlaying("gv2"), kTestConditionLimitMs);
    h.view()->scrollTo(h.model()->index(0), QAbstractItemView::PositionAtTop);
    QTRY_VERIFY_WITH_TIMEOUT(!h.bubbleMedia()->loops().isPlaying("gv2"), kTestConditionLimitMs);
    h.view()->scrollToBottomNow();
    QTRY_VERIFY_WITH_TIMEOUT(h.bubbleMedia()->loops().isPlaying("gv2"), kTestConditionLimitMs);
}

void TestMessageContents::gifsShowWhatTheirFilesAllow_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// GIFs as far as their files allow: a GIF image on its way shows its
// progress under the ring, as a photo does; a GIF without an address shows
// the broken picture and no ring; a GIF video here that does not play shows
// its thumbnail sharp over its box, not the blur of a picture not here.
void TestMessageContents::gifsShowWhatTheirFilesAllow()
{
    QFETCH(bool, dark);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    const auto restore = qScopeGuard([] { AppTheme::instance().apply(Brightness::Light); });
    ContentsThread h;
    FakeMedia thumbnails(h.elsewhere);
    thumbnails.addFile("edge", redBlueHalves({160, 120}), "image/png");
    const auto add = [&](const QString &type, QJsonObject media) {
        return h.conv->addMessage(h.chat, "u2", {}, {{"type", type}, {"media", media}})["id"].toString();
    };
    const QJsonObject size{{"width", 160}, {"height", 120}};
    const QByteArray wave = AnimatedPictures::gif({160, 120}, {Qt::red, Qt::blue}, {10, 10});
    const QString coming = add("image", h.file("gc", wave, "image/gif", "wave.gif", size));
    QJsonObject goneImage = h.file("gg", wave, "image/gif", "gone.gif", size);
    goneImage.insert("url", QJsonValue());
    const QString gone = add("image", goneImage);
    QJsonObject goneClip = h.file("gvg", QByteArray(6000, 'g'), "video/mp4", "gone.mp4", size);
    goneClip.insert("video_kind", "gif");
    goneClip.insert("url", QJsonValue());
    const QString goneVideo = add("video", goneClip);
    const QJsonObject hereClip =
        h.file("gh", QByteArray(6000, 'h'), "video/mp4", "dance.mp4",
               {{"video_kind", "gif"},
                {"width", 320},
                {"height", 240},
                {"thumbnail_url", h.elsewhere.origin() + thumbnails.record("edge").value("url").toString()}});
    const QString here = add("video", hereClip);
    QVERIFY(h.startQuiet());
    h.settings->setAutoplayGifs(false);
    runSync(h.store->mediaIndex().download(Media::fromJson(JsonValue::fromQt(hereClip))));
    // Other files take their time: a download started stays running.
    h.server.setRouteFault("GET", "/files/{id}", FakeFault::delay(20000));
    QVERIFY(h.open(h.chat));

    // The GIF image's download: its figures under the ring, keyed.
    h.bubbleMedia()->download(*h.messageOf(coming)->media, h.chat);
    QTRY_COMPARE(h.transferOf(coming), BubbleMedia::Transfer::Downloading);
    const QModelIndex comingRow = h.model()->index(h.rowOf(coming));
    const QList<RowPart> parts = h.screen->delegate()->rowParts(h.view()->visualRect(comingRow), comingRow);
    QVERIFY(std::any_of(parts.cbegin(), parts.cend(),
                        [](const RowPart &part) { return part.key == "media-progress-gc"; }));
    const QImage downloading = h.paintContent(coming, ContentKind::Gif);
    const QRectF ring = ContentGeometry::ring(QRectF(downloading.rect()));
    const QRect underRing = QRectF(0, ring.bottom() + 8, downloading.width(), 20).toAlignedRect();
    int letters = 0; // the pill's white words
    for (int y = underRing.top(); y <= underRing.bottom(); ++y)
        for (int x = underRing.left(); x <= underRing.right(); ++x)
            letters += qAlpha(downloading.pixel(x, y)) > 200 && qGray(downloading.pixel(x, y)) > 200;
    QVERIFY(letters > 0);

    // Without an address: the broken picture, no ring to download it with.
    for (const QString &id : {gone, goneVideo}) {
        const QImage painted = h.paintContent(id, ContentKind::Gif);
        QCOMPARE(whiteInTheMiddle(painted), 0);
        QVERIFY(drawnInTheMiddle(painted) > 0);
        QVERIFY(!h.buttonsOf(id).contains("Download"));
    }

    // Here and paused: the thumbnail's sharp edge stays a few pixels wide
    // along a line clear of the badge in the middle.
    const auto softColumns = [&] {
        const QImage painted = h.paintContent(here, ContentKind::Gif);
        return softEdge(painted, painted.height() * 3 / 4);
    };
    QTRY_VERIFY(softColumns() >= 0);
    QVERIFY2(softColumns() <= 8, qPrintable(QString::number(softColumns())));

    h.view()->scrollToBottomNow();
    QVERIFY(saveScreenShot(h.window.get(), dark ? "gifs-coming-and-here-dark" : "gifs-coming-and-here-light",
                           ScreenMotion::KeepsMoving));
}

void TestMessageContents::unplayableGifShowsItsFailureAndTakesNoTap()
{
    ContentsThread h;
    QString id;
    const QJsonObject gif = h.addGifAfterLines("gx", QByteArray(6000, 'z'), id);
    QVERIFY(h.startQuiet());
    h.settings->setAutoplayGifs(true);
    runSync(h.store->mediaIndex().download(Media::fromJson(JsonValue::fromQt(gif))));
    QVERIFY(h.open(h.chat));
    h.view()->scrollToBottomNow();
    QTRY_VERIFY_WITH_TIMEOUT(h.bubbleMedia()->loops().gifFailed("gx"), kTestConditionLimitMs);
    h.view()->viewport()->repaint();
    const QRectF box = h.screen->delegate()
                           ->geometry(h.model()->index(h.rowOf(id)), h.view()->viewport()->width())
                           .layout->mediaRect;
    QCOMPARE(ContentPainter::hit(h.messageOf(id), ContentKind::Gif, box, box.center(), h.bubbleMedia()).kind,
             ContentAction::None);
    // Painted again it stays failed: the loop is not started anew.
    h.view()->viewport()->repaint();
    QTest::qWait(100);
    QVERIFY(!h.bubbleMedia()->loops().isPlaying("gx"));
    QVERIFY(h.bubbleMedia()->loops().gifFailed("gx"));
    QVERIFY(drawnInTheMiddle(h.paintContent(id, ContentKind::Gif)) > 40);
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        h.view()->viewport()->repaint();
        QVERIFY(saveScreenShot(h.window.get(), dark ? "gif-failed-dark" : "gif-failed-light"));
    }
}

void TestMessageContents::brokenPhotosShowTheBrokenPicture()
{
    ContentsThread h;
    // A file that says it is a picture but is not one, and a photo without an address.
    const QJsonObject garbled =
        h.file("bp", QByteArray(4000, 'q'), "image/png", "scan.png", {{"width", 400}, {"height", 300}});
    const QString broken =
        h.conv->addMessage(h.chat, "u2", {}, {{"type", "image"}, {"media", garbled}})["id"].toString();
    QJsonObject lost = h.file("np", pngBytes({40, 30}, Qt::blue), "image/png", "lost.png",
                              {{"width", 400}, {"height", 300}});
    lost.remove("url");
    const QString gone =
        h.conv->addMessage(h.chat, "u2", {}, {{"type", "image"}, {"media", lost}})["id"].toString();
    QVERIFY(h.startQuiet());
    runSync(h.store->mediaIndex().download(Media::fromJson(JsonValue::fromQt(garbled))));
    QVERIFY(h.open(h.chat));
    QCOMPARE(h.transferOf(broken), BubbleMedia::Transfer::Local);
    // While the file is decoded: no play button.
    QCOMPARE(whiteInTheMiddle(h.paintContent(broken, ContentKind::Photo)), 0);
    QTRY_VERIFY(h.bubbleMedia()->undecodable(*h.messageOf(broken)->media));
    for (const QString &id : {broken, gone}) {
        const QImage painted = h.paintContent(id, ContentKind::Photo);
        QCOMPARE(whiteInTheMiddle(painted), 0);
        QVERIFY2(drawnInTheMiddle(painted) > 40, qPrintable(id));
    }
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        h.view()->scrollToBottomNow();
        h.view()->viewport()->repaint();
        QVERIFY(saveScreenShot(h.window.get(), dark ? "photo-broken-dark" : "photo-broken-light"));
    }
}

void TestMessageContents::videoNotHereOffersPlayAndItsDownload()
{
    ContentsThread h;
    // Without a known length, so the corner carries no length badge.
    const QString id =
        h.conv
            ->addMessage(h.chat, "u2", QStringLiteral("The ferry leaving Ærøskøbing ⛴️"),
                         {{"type", "video"},
                          {"media", h.file("vd", QByteArray(48000, 'v'), "video/mp4", "ferry.mp4",
                                           {{"width", 1280}, {"height", 720}})}})["id"]
            .toString();
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    QVERIFY(h.buttonsOf(id).value("Play video") && h.buttonsOf(id).value("Download"));
    const QRectF box = h.screen->delegate()
                           ->geometry(h.model()->index(h.rowOf(id)), h.view()->viewport()->width())
                           .layout->mediaRect;
    const auto hitAt = [&](QPointF at) {
        return ContentPainter::hit(h.messageOf(id), ContentKind::Video, box, at, h.bubbleMedia()).kind;
    };
    // The middle plays (streamed); only the chip downloads.
    QCOMPARE(hitAt(ContentGeometry::videoPlay(box, false).center()), ContentAction::Open);
    QCOMPARE(hitAt(ContentGeometry::videoDownload(box).center()), ContentAction::Download);

    h.server.failNextOn("GET", "/files/vd", FakeFault::hang());
    h.clickContent(id, [](const QRectF &b) { return ContentGeometry::videoDownload(b).center(); });
    QTRY_COMPARE(h.transferOf(id), BubbleMedia::Transfer::Downloading);
    QVERIFY(h.buttonsOf(id).value("Cancel download"));
    QVERIFY(!h.buttonsOf(id).contains("Download"));
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        h.view()->viewport()->repaint();
        QVERIFY(saveScreenShot(h.window.get(), dark ? "video-chip-dark" : "video-chip-light"));
    }
    AppTheme::instance().apply(Brightness::Light);
    h.clickContent(id, [](const QRectF &b) { return ContentGeometry::videoDownload(b).center(); });
    QTRY_COMPARE(h.transferOf(id), BubbleMedia::Transfer::Remote);
    h.releaseHeld();
}

void TestMessageContents::audioLoadingTakesNoSecondTap()
{
    ContentsThread h;
    const QJsonObject song =
        h.file("m1", QByteArray(5000, 'm'), "audio/mpeg", "nocturne.mp3",
               {{"audio_kind", "music"}, {"duration_seconds", 260}, {"audio_title", "Nocturne"}});
    const QString id =
        h.conv->addMessage(h.chat, "u2", {}, {{"type", "audio"}, {"media", song}})["id"].toString();
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    AudioPlayback playback(
        &h.store->mediaIndex(), [&] { return h.server.origin(); },
        [] { return std::make_unique<FakePlayer>(); });
    h.playThrough(playback);
    QCOMPARE(h.buttonsOf(id).value("Play"), true);

    const auto tapPlay = [&] {
        h.clickContent(id, [](const QRectF &box) {
            return ContentGeometry::playButton(box, ContentKind::Music).center();
        });
    };
    h.server.failNextOn("GET", "/files/m1", FakeFault::hang());
    PaintedRegions painted;
    h.view()->viewport()->installEventFilter(&painted);
    tapPlay();
    QTRY_VERIFY(playback.loading());
    // While it loads its button's spinner turns: frames differ over time,
    // and each turn repaints the button alone.
    const QImage frame = h.paintContent(id, ContentKind::Music);
    QTRY_VERIFY(h.paintContent(id, ContentKind::Music) != frame);
    const QRectF button(
        h.contentPoint(
            id, [](const QRectF &b) { return ContentGeometry::playButton(b, ContentKind::Music).topLeft(); }),
        h.contentPoint(id, [](const QRectF &b) {
            return ContentGeometry::playButton(b, ContentKind::Music).bottomRight();
        }));
    QTRY_VERIFY(painted.within(button.toAlignedRect().adjusted(-4, -4, 4, 4)) >= 3);
    h.view()->viewport()->removeEventFilter(&painted);
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        QVERIFY(saveScreenShot(h.window.get(), dark ? "audio-loading-dark" : "audio-loading-light",
                               ScreenMotion::KeepsMoving));
    }
    AppTheme::instance().apply(Brightness::Light);
    QTRY_COMPARE(h.server.requestCount("GET", "/files/{id}"), 1);
    QCOMPARE(h.buttonsOf(id).value("Play", true), false);
    const QRectF box = h.screen->delegate()
                           ->geometry(h.model()->index(h.rowOf(id)), h.view()->viewport()->width())
                           .layout->mediaRect;
    QCOMPARE(ContentPainter::hit(h.messageOf(id), ContentKind::Music, box,
                                 ContentGeometry::playButton(box, ContentKind::Music).center(),
                                 h.bubbleMedia())
                 .kind,
             ContentAction::None);
    // A second tap while it loads neither starts the load again nor stops it.
    tapPlay();
    QTest::qWait(150);
    QVERIFY(playback.loading());
    QVERIFY(playback.isCurrent("m1"));
    QCOMPARE(h.server.requestCount("GET", "/files/{id}"), 1);
    for (int request : h.server.pendingRequests())
        h.server.answerPending(request);
    QTRY_VERIFY(playback.playing());
    QCOMPARE(h.buttonsOf(id).value("Pause"), true);
}

void TestMessageContents::albumIsOneMosaicDownloadedAsOne()
{
    ContentsThread h;
    QStringList ids;
    for (int i = 0; i < 4; ++i) {
        const QJsonObject photo =
            h.file(QStringLiteral("al%1").arg(i), pngBytes({80 + i, 60}, QColor::fromHsv(i * 60, 150, 230)),
                   "image/png", {}, {{"width", 800 + i}, {"height", 600}});
        ids.append(h.conv
                       ->addMessage(h.chat, "u2", {},
                                    {{"type", "image"}, {"media", photo}, {"album_id", "trip"}})["id"]
                       .toString());
    }
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    // The first row draws the whole album; the others fold into it.
    const int first = h.rowOf(ids[0]);
    const RowGeometry lead =
        h.screen->delegate()->geometry(h.model()->index(first), h.view()->viewport()->width());
    QCOMPARE(int(lead.layout->tiles.size()), 4);
    QCOMPARE(lead.layout->tiles[0].rect.width(), lead.layout->mediaRect.width()); // the top tile
    for (int i = 1; i < 4; ++i)
        QCOMPARE(h.screen->delegate()->geometry(h.model()->index(h.rowOf(ids[i])), 600).height, 0);
    QList<Message> members;
    for (const QString &id : ids)
        members.append(h.messageOf(id));
    AlbumPill pill = AlbumPill::of(members, h.bubbleMedia());
    QVERIFY(pill.shown);
    QVERIFY(pill.text.startsWith("4 · "));
    // A tap on a tile opens nothing that is not here: it downloads that one.
    h.clickContent(ids[0], [&](const QRectF &) { return lead.layout->tiles[2].rect.center(); });
    // Downloads go through the sealed store's workers: slow on a busy machine.
    constexpr int kDownloadMs = 30000;
    QTRY_COMPARE_WITH_TIMEOUT(h.transferOf(ids[2]), BubbleMedia::Transfer::Local, kDownloadMs);
    QTRY_VERIFY(AlbumPill::of(members, h.bubbleMedia()).text.startsWith("3 · "));
    // The pill downloads the rest as one.
    h.clickContent(ids[0], [&](const QRectF &box) { return pill.box(box.topLeft()).center(); });
    for (const QString &id : ids)
        QTRY_COMPARE_WITH_TIMEOUT(h.transferOf(id), BubbleMedia::Transfer::Local, kDownloadMs);
    QVERIFY(!AlbumPill::of(members, h.bubbleMedia()).shown);
    QSignalSpy opens(h.screen->delegate(), &MessageBubbleDelegate::mediaOpenRequested);
    h.clickContent(ids[0], [&](const QRectF &) { return lead.layout->tiles[3].rect.center(); });
    QCOMPARE(opens.size(), 1);
    QCOMPARE(opens[0][0].value<Message>()->id, ids[3]);
}

// A single photo shows the download's progress under its ring; an album
// tile shows the ring alone.
void TestMessageContents::albumTilesShowNoProgressUnderTheRing()
{
    ContentsThread h;
    // An album of two photos, then a photo alone.
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        const QJsonObject photo =
            h.file(QStringLiteral("pp%1").arg(i), pngBytes({800, 600}, QColor("#0f766e")), "image/png", {},
                   {{"width", 800}, {"height", 600}});
        QJsonObject extra{{"type", "image"}, {"media", photo}};
        if (i < 2)
            extra.insert("album_id", "two");
        ids.append(h.conv->addMessage(h.chat, "u2", {}, extra)["id"].toString());
    }
    // The files take their time: the rows stay downloading.
    h.server.setRouteFault("GET", "/files/{id}", FakeFault::delay(20000));
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    // The strip 8 px under a ring, where the progress would stand.
    const auto underRing = [&](const QString &id, int tile) {
        const QModelIndex index = h.model()->index(h.rowOf(id));
        h.view()->scrollTo(index);
        const QRect row = h.view()->visualRect(index);
        const RowGeometry g = h.screen->delegate()->geometry(index, row.width());
        const QRectF box = (tile < 0 ? g.layout->mediaRect : g.layout->tiles[tile].rect)
                               .translated(g.bubble.topLeft() + row.topLeft());
        const QRectF ring = ContentGeometry::ring(box);
        const QRect strip =
            QRectF(box.left(), ring.bottom() + 8, box.width(), 20).toAlignedRect() & box.toAlignedRect();
        return h.view()->viewport()->grab(strip).toImage();
    };
    const QString album = ids[0];
    const QString single = ids[2];
    const QImage tileBefore = underRing(album, 0);
    const QImage singleBefore = underRing(single, -1);
    QVERIFY(!tileBefore.isNull() && tileBefore.height() >= 10);
    for (const QString &id : {single, album})
        h.bubbleMedia()->download(*h.messageOf(id)->media, h.chat);
    QTRY_COMPARE(h.transferOf(single), BubbleMedia::Transfer::Downloading);
    QTRY_COMPARE(h.transferOf(album), BubbleMedia::Transfer::Downloading);
    QTRY_VERIFY(underRing(single, -1) != singleBefore);
    QCOMPARE(underRing(album, 0), tileBefore);
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        QVERIFY(saveScreenShot(h.window.get(), dark ? "album-downloading-dark" : "album-downloading-light",
                               ScreenMotion::KeepsMoving));
    }
    AppTheme::instance().apply(Brightness::Light);
    h.server.clearRouteFault("GET", "/files/{id}");
    h.releaseHeld();
}

void TestMessageContents::eachAlbumTileOpensItsOwnMessagesMenu()
{
    ContentsThread h;
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        const QJsonObject photo =
            h.file(QStringLiteral("tm%1").arg(i), pngBytes({80, 60}, QColor::fromHsv(i * 90, 150, 230)),
                   "image/png", {}, {{"width", 800}, {"height", 600}});
        ids.append(h.conv
                       ->addMessage(h.chat, "u2", {},
                                    {{"type", "image"}, {"media", photo}, {"album_id", "walk"}})["id"]
                       .toString());
    }
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    // What a hit opens is the screen's business; here only what is reported.
    MessageBubbleDelegate *delegate = h.screen->delegate();
    QObject::disconnect(delegate, &MessageBubbleDelegate::actionsRequested, h.screen, nullptr);
    QSignalSpy menus(delegate, &MessageBubbleDelegate::actionsRequested);
    const int lead = h.rowOf(ids[0]);
    const RowGeometry g = delegate->geometry(h.model()->index(lead), h.view()->viewport()->width());
    QCOMPARE(int(g.layout->tiles.size()), 3);
    for (const BubbleLayout::AlbumTile &tile : g.layout->tiles)
        QVERIFY(!tile.menuButton.isEmpty() && tile.rect.contains(tile.menuButton.center()));
    // A right click on the last tile is about the last photo.
    const QPointF onLast = h.pointOf(
        lead, [&](const RowGeometry &at) { return at.layout->tiles[2].rect.center() + at.bubble.topLeft(); });
    QWidget *viewport = h.view()->viewport();
    QMouseEvent right(QEvent::MouseButtonPress, onLast, viewport->mapToGlobal(onLast), Qt::RightButton,
                      Qt::RightButton, {});
    QCoreApplication::sendEvent(viewport, &right);
    QCOMPARE(menus.size(), 1);
    QCOMPARE(menus.last().at(0).toString(), ids[2]);
    // The button in the corner of the second tile is about the second photo.
    h.clickContent(ids[0], [&](const QRectF &) { return g.layout->tiles[1].menuButton.center(); });
    QCOMPARE(menus.size(), 2);
    QCOMPARE(menus.last().at(0).toString(), ids[1]);
    QVERIFY(saveScreenShot(h.screen, "album-tile-menus"));
}

// While selecting, a right click on a message neither toggles it nor opens
// its menu.
void TestMessageContents::aRightClickWhileSelectingDoesNothing()
{
    ContentsThread h;
    QStringList ids;
    for (int i = 0; i < 2; ++i)
        ids.append(h.conv->addMessage(h.chat, "u2", QStringLiteral("line %1").arg(i))["id"].toString());
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    h.screen->actions()->toggleSelected(h.messageOf(ids[0]));
    QCOMPARE(h.screen->actions()->selection(), QStringList{ids[0]});
    const QPointF onSecond =
        h.pointOf(h.rowOf(ids[1]), [](const RowGeometry &g) { return g.bubble.center(); });
    QWidget *viewport = h.view()->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, onSecond, viewport->mapToGlobal(onSecond), Qt::RightButton,
                      Qt::RightButton, {});
    QCoreApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, onSecond, viewport->mapToGlobal(onSecond),
                        Qt::RightButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(viewport, &release);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, onSecond.toPoint(),
                           viewport->mapToGlobal(onSecond.toPoint()));
    QCoreApplication::sendEvent(viewport, &menu);
    QCoreApplication::processEvents();
    QCOMPARE(h.screen->actions()->selection(), QStringList{ids[0]});
    QVERIFY(!QApplication::activePopupWidget());
    QVERIFY(!QApplication::activeModalWidget());
}

// Files sent together are drawn by the first one's row; a press held on
// the third file opens the third message's menu, not the first's.
void TestMessageContents::aPressHeldOnAStackedFileIsAboutThatFile()
{
    ContentsThread h;
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        const QJsonObject pdf =
            h.file(QStringLiteral("sf%1").arg(i), QByteArray(3000, 's'), "application/pdf",
                   QStringLiteral("scan %1 — signed ✍️.pdf").arg(i + 1));
        ids.append(
            h.conv->addMessage(h.chat, "u2", {}, {{"type", "document"}, {"media", pdf}})["id"].toString());
    }
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    QCOMPARE(h.drawnRowOf(ids[2]), h.rowOf(ids[0]));
    auto *overlay = h.screen->findChild<SelectionOverlay *>();
    QVERIFY(overlay);
    QSignalSpy held(overlay, &SelectionOverlay::longPressed);
    const QPointF onThird = h.contentPoint(ids[2], [](const QRectF &box) { return box.center(); });
    h.mouse(QEvent::MouseButtonPress, onThird);
    QTRY_COMPARE(held.size(), 1);
    QCOMPARE(held.first().first().toString(), ids[2]);
    h.mouse(QEvent::MouseButtonRelease, onThird);
}

void TestMessageContents::viewersFollowTheChatsProtection_data()
{
    QTest::addColumn<bool>("protectedContent");
    QTest::newRow("open chat") << false;
    QTest::newRow("protected chat") << true;
}

void TestMessageContents::viewersFollowTheChatsProtection()
{
    QFETCH(bool, protectedContent);
    ContentsThread h;
    h.conv->updateChat(h.chat, {{"protected_content", protectedContent}});
    const QJsonObject photo = h.file("vp1", pngBytes({80, 60}, QColor("#0ea5e9")), "image/png", "lake.png",
                                     {{"width", 800}, {"height", 600}});
    const QString theirs =
        h.conv->addMessage(h.chat, "u2", {}, {{"type", "image"}, {"media", photo}})["id"].toString();
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    QVERIFY(h.screen->chat());
    QCOMPARE(h.screen->chat()->contentLocked(), protectedContent);
    // Opened through the thread, as a tap on the photo reports it.
    emit h.screen->delegate()->mediaOpenRequested(h.messageOf(theirs));
    FullScreenGallery *gallery = nullptr;
    QTRY_VERIFY((gallery = h.window->findChild<FullScreenGallery *>()));
    // The author line names the sender; Reply and Delete are always offered,
    // the menu (Save As) and Forward only where the content may leave.
    auto *author = gallery->findChild<QLabel *>("viewer-author");
    QVERIFY(author && !author->isHidden());
    QCOMPARE(author->text(), QStringLiteral("Amélie Dubois 🌸"));
    QVERIFY(gallery->findChild<QWidget *>("viewer-reply"));
    QVERIFY(gallery->findChild<QWidget *>("viewer-delete"));
    QCOMPARE(gallery->findChild<QWidget *>("viewer-forward") != nullptr, !protectedContent);
    QCOMPARE(gallery->findChild<QWidget *>("viewer-menu")->isHidden(), protectedContent);
    // Delete asks first and, once confirmed, deletes the message and closes the viewer.
    QPointer<FullScreenGallery> open(gallery);
    qobject_cast<QAbstractButton *>(gallery->findChild<QWidget *>("viewer-delete"))->click();
    QDialog *confirm = h.waitForDialog("delete-messages-dialog");
    QVERIFY(confirm);
    auto *forMe = confirm->findChild<QAbstractButton *>("delete-for-me");
    if (!forMe)
        forMe = confirm->findChild<QAbstractButton *>("confirm-delete");
    QVERIFY(forMe);
    forMe->click();
    QTRY_VERIFY(!open || !open->isVisible());
    QTRY_VERIFY(h.rowOf(theirs) < 0);
}

void TestMessageContents::pendingMediaIsARowUntilItsEcho()
{
    ContentsThread h;
    h.conv->addMessage(h.chat, "u2", "Send me the photo of the lake 🏞️");
    QTemporaryDir dir;
    const QString path = dir.filePath("lake.png");
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(pngBytes({600, 500}, QColor("#0ea5e9")));
    }
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    const int stored = h.model()->rowCount();

    // Queued: a row at the end at once, at 0% with a sliver of ring that cancels.
    h.server.failNextOn("PUT", "/upload/{id}", FakeFault::hang());
    const OutgoingMedia held = h.sendPhoto(path);
    QCOMPARE(h.model()->rowCount(), stored + 1);
    QVERIFY(h.model()->isPendingRow(stored));
    std::shared_ptr<const OutgoingMediaBubble> bubble = h.outgoingAt(stored);
    QVERIFY(bubble);
    QCOMPARE(bubble->key(), "outgoing-" + held.id);
    QCOMPARE(bubble->statusText(), "0%");
    QCOMPARE(bubble->rings().size(), size_t(1));
    QVERIFY(!bubble->rings()[0].failed);
    QVERIFY(h.model()->accessibleText(stored).contains("Photo"));
    // The local file is the preview, at its own shape (600 × 500 at 180 high).
    // The row may be between two states while the send is prepared: looked at only while it is there.
    QTRY_VERIFY(h.outgoingAt(stored) && h.outgoingAt(stored)->preview().width() == 216.0);
    // Cancelled once its body is on the way: cancelled sooner it would send no
    // body, and the held answer would wait for the next upload instead.
    QVERIFY(h.server.waitForRequests("PUT", "/upload/{id}"));
    h.clickOutgoing(stored, [](const OutgoingMediaBubble &b) { return ringOf(b); });
    QTRY_COMPARE(h.model()->rowCount(), stored);
    QVERIFY(h.store->outgoingFor(h.chat, std::nullopt).isEmpty());
    h.releaseHeld();

    // Refused: the error, "Details" for a full storage and "Remove"; the ring retries.
    h.server.failNextOn(
        "POST", "/api/v1/media/uploads",
        refusal(403, "storage_full", "Your storage is full.", {{"used", 5000}, {"limit", 5000}}));
    const OutgoingMedia refused = h.sendPhoto(path);
    QTRY_VERIFY_WITH_TIMEOUT(h.outgoingAt(stored) &&
                                 h.outgoingAt(stored)->status() == OutgoingMediaBubble::Status::Failed,
                             kTestConditionLimitMs);
    bubble = h.outgoingAt(stored);
    QCOMPARE(bubble->statusText(), "Your storage is full.");
    QVERIFY(bubble->rings()[0].failed);
    QCOMPARE(bubble->buttons().size(), size_t(2));
    QCOMPARE(bubble->buttons()[0].key, "outgoing-storage-full");
    QCOMPARE(bubble->buttons()[1].key, "outgoing-remove");
    // The same parts, keyed, for assistive tools.
    QStringList keys;
    for (const RowPart &part : PaintedRows::of(h.view())->partsOf(h.model()->index(stored)))
        keys.append(part.key);
    QCOMPARE(keys, (QStringList{"outgoing-" + refused.id, "outgoing-retry", "outgoing-storage-full",
                                "outgoing-remove"}));
    QCOMPARE(h.model()->index(stored).data(TimelineRoles::SendStateRole).toInt(),
             int(TimelineRoles::SendState::Failed));
    // The retried upload is posted: its stored copy takes the same row.
    h.clickOutgoing(stored, [](const OutgoingMediaBubble &b) { return ringOf(b); });
    QTRY_VERIFY_WITH_TIMEOUT(!h.model()->isPendingRow(stored), kTestConditionLimitMs);
    QCOMPARE(h.model()->rowCount(), stored + 1);
    QCOMPARE(h.model()->messageAt(stored)->clientMessageId, refused.clientMessageId);
    QVERIFY(!h.outgoingAt(stored));
}

void TestMessageContents::pendingAlbumFailsAndWaitsByItem()
{
    ContentsThread h;
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
        paths << dir.filePath(QStringLiteral("p%1.png").arg(i));
        QFile out(paths.last());
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(pngBytes({300, 200 + 40 * i}, QColor::fromHsv(40 * i, 140, 220)));
    }
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    const int stored = h.model()->rowCount();

    // Two of five refused: each failed tile retries, the line names the
    // first error, and "Remove" drops only those two.
    h.server.failNextOn("POST", "/api/v1/media/uploads",
                        refusal(400, "file_rejected", "This file cannot be sent."), 2);
    h.server.setRouteFault("PUT", "/upload/{id}", FakeFault::hang());
    QList<OutgoingMedia> items;
    for (const QString &path : paths)
        items << h.sendPhoto(path, QString("trip"));
    QCOMPARE(h.model()->rowCount(), stored + 5);
    auto failedTiles = [&] {
        int failed = 0;
        const std::shared_ptr<const OutgoingMediaBubble> bubble = h.outgoingAt(stored);
        for (const OutgoingMediaBubble::Ring &ring : bubble->rings())
            failed += ring.failed ? 1 : 0;
        return failed;
    };
    QTRY_COMPARE_WITH_TIMEOUT(failedTiles(), 2, kTestConditionLimitMs);
    std::shared_ptr<const OutgoingMediaBubble> album = h.outgoingAt(stored);
    QCOMPARE(album->status(), OutgoingMediaBubble::Status::Failed);
    QCOMPARE(album->statusText(), "This file cannot be sent.");
    QCOMPARE(album->buttons().size(), size_t(1));
    QCOMPARE(album->items().size(), 5);
    QCOMPARE(album->key(), "outgoing-album-trip");
    for (int row = stored + 1; row < stored + 5; ++row)
        QCOMPARE(h.screen->delegate()->geometry(h.model()->index(row), 600).height, 0);
    h.clickOutgoing(stored,
                    [](const OutgoingMediaBubble &b) { return buttonOf(b, "outgoing-album-remove"); });
    QTRY_COMPARE(h.model()->rowCount(), stored + 3);
    QTRY_VERIFY(h.outgoingAt(stored) && h.outgoingAt(stored)->items().size() == 3);
    QCOMPARE(h.outgoingAt(stored)->status(), OutgoingMediaBubble::Status::Progress);

    // Cancelling two tiles leaves one: drawn as a bubble of its own.
    for (int i = 0; i < 2; ++i)
        h.clickOutgoing(stored, [](const OutgoingMediaBubble &b) { return ringOf(b, 0); });
    QTRY_COMPARE(h.model()->rowCount(), stored + 1);
    QVERIFY(!h.outgoingAt(stored)->isAlbum());
    QVERIFY(h.outgoingAt(stored)->key().startsWith("outgoing-outgoing-"));
    h.server.clearRouteFault("PUT", "/upload/{id}");
    h.releaseHeld();

    // Without a connection an album waits; its "Cancel" drops all of it.
    h.server.setRouteFault("POST", "/api/v1/media/uploads", FakeFault::drop());
    h.sendPhoto(paths[0], QString("walk"));
    h.sendPhoto(paths[1], QString("walk"));
    const int walk = h.model()->rowCount() - 2;
    QTRY_COMPARE_WITH_TIMEOUT(h.outgoingAt(walk)->status(), OutgoingMediaBubble::Status::Waiting,
                              kTestConditionLimitMs);
    QCOMPARE(h.outgoingAt(walk)->statusText(), "Waiting for network…");
    const auto keysOf = [&](int row) {
        QStringList keys;
        for (const RowPart &part : PaintedRows::of(h.view())->partsOf(h.model()->index(row)))
            keys.append(part.key);
        return keys;
    };
    QVERIFY(keysOf(walk).contains("outgoing-waiting"));
    h.clickOutgoing(walk, [](const OutgoingMediaBubble &b) { return buttonOf(b, "outgoing-album-cancel"); });
    QTRY_COMPARE(h.model()->rowCount(), walk);
    h.server.clearRouteFault("POST", "/api/v1/media/uploads");

    // A GIF picked from search previews its own picture, keyed by the GIF.
    const QString gifAt = h.server.origin() + "/gifs/g42.gif";
    h.server.setRouteFault("GET", "/gifs/g42.gif", FakeFault::hang());
    const OutgoingMedia gif = h.store->sendGif(h.chat, Gif{"g42", gifAt, gifAt, 320, 240, std::nullopt},
                                               std::nullopt, std::nullopt);
    QTRY_VERIFY(h.outgoingAt(walk) && keysOf(walk).contains("outgoing-gif-g42"));
    // It carries the "GIF" label 6 in from the preview's top-left corner.
    QHash<QString, QRect> parts;
    for (const RowPart &part : PaintedRows::of(h.view())->partsOf(h.model()->index(walk)))
        parts.insert(part.key, part.rect);
    QVERIFY(parts.contains("gif-label"));
    const QPoint inset = parts.value("gif-label").topLeft() - parts.value("outgoing-gif-g42").topLeft();
    QVERIFY2((inset - QPoint(6, 6)).manhattanLength() <= 1,
             qPrintable(QString("%1,%2").arg(inset.x()).arg(inset.y())));
    QVERIFY(parts.value("outgoing-gif-g42").contains(parts.value("gif-label")));
    h.store->cancelOutgoing(gif.clientMessageId);
    QTRY_COMPARE(h.model()->rowCount(), walk);
    h.server.clearRouteFault("GET", "/gifs/g42.gif");
    h.releaseHeld();
}

void TestMessageContents::documentsDownloadThenOpen()
{
    ContentsThread h;
    const QByteArray text = "Packing list\n- boots\n- map \xff\n";
    const QString notes = h.conv
                              ->addMessage(h.chat, "u2", {},
                                           {{"type", "document"},
                                            {"media", h.file("t1", text, "text/plain", "packing.txt")}})["id"]
                              .toString();
    const QString report =
        h.conv
            ->addMessage(
                h.chat, "u2", {},
                {{"type", "document"},
                 {"media", h.file("d1", QByteArray(5000, 'x'), "application/pdf", "report 2026.pdf")}})["id"]
            .toString();
    // A document with a thumbnail shows it over its tile.
    QJsonObject scanned = h.file("d2", QByteArray(9000, 'y'), "application/pdf", "site plan — v2.pdf");
    scanned.insert("thumbnail_url", h.contents->pictureUrl("scan", {56, 56}, QColor("#0f766e")));
    h.conv->addMessage(h.chat, "u2", {}, {{"type", "document"}, {"media", scanned}});
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    QVERIFY(h.server.waitForRequests("GET", "/pictures/scan.png"));
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        h.view()->viewport()->update();
        QTest::qWait(50);
        QVERIFY(saveScreenShot(h.window.get(), dark ? "documents-dark" : "documents-light"));
    }
    AppTheme::instance().apply(Brightness::Light);
    QStringList opened;
    FileOpener::setLauncher([&](const QString &path) {
        opened.append(path);
        return true;
    });

    // A small text file opens in the app's own viewer, downloaded on the way.
    const int depth = h.navigator->depth();
    h.tapContent(notes);
    QTRY_COMPARE(h.navigator->depth(), depth + 1);
    auto *viewer = qobject_cast<TextFileViewer *>(h.navigator->top());
    QVERIFY(viewer);
    QTRY_VERIFY(viewer->text().startsWith("Packing list"));
    QVERIFY(viewer->text().contains(QChar(0xFFFD)));
    QCOMPARE(viewer->title(), QStringLiteral("packing.txt"));
    // One selectable text holds every piece: a selection runs across them.
    auto *pieces = viewer->findChild<QPlainTextEdit *>("text-viewer-pieces");
    QVERIFY(pieces && pieces->isReadOnly());
    QVERIFY(pieces->textInteractionFlags() & Qt::TextSelectableByMouse);
    QCOMPARE(pieces->toPlainText(), TextFileViewer::pieces(viewer->text()).join('\n'));
    QVERIFY(saveScreenShot(h.window.get(), "text-file-viewer"));
    h.navigator->pop();
    QVERIFY(opened.isEmpty());

    // Another person's file: the first tap only downloads; nothing opens by
    // itself, and the file joins the account's downloads.
    h.tapContent(report);
    QTRY_COMPARE(h.transferOf(report), BubbleMedia::Transfer::Local);
    QTRY_VERIFY(listed(h, "d1"));
    QTest::qWait(100);
    QVERIFY(opened.isEmpty());
    h.tapContent(report);
    QTRY_COMPARE(opened.size(), 1);
    QVERIFY(opened[0].endsWith(".pdf"));

    // Saved to Downloads, the name is followed by "Show in folder", which
    // shows the saved copy (not the app's own) and opens nothing.
    const Media file = *h.messageOf(report)->media;
    const auto folderLink = [&](const QRectF &box) {
        return ContentGeometry::folderLink(box, ContentGeometry::documentName(file)).center();
    };
    const QRectF box = h.contentBox(report);
    QCOMPARE(
        ContentPainter::hit(h.messageOf(report), ContentKind::Document, box, folderLink(box), h.bubbleMedia())
            .kind,
        ContentAction::Open);
    QTemporaryDir downloads;
    MediaSaving::setDownloadsDirectoryFor([&] { return downloads.path(); });
    QStringList shown;
    MediaSaving::setFolderShowerFor([&](const QString &path) { shown.append(path); });
    const auto restore = qScopeGuard([] {
        MediaSaving::setDownloadsDirectoryFor({});
        MediaSaving::setFolderShowerFor({});
    });
    const std::optional<QString> saved =
        runSync(h.store->mediaIndex().exportMedia(file, *h.store->mediaIndex().fileFor(file.id)));
    QVERIFY(saved && saved->startsWith(downloads.path()));
    h.view()->viewport()->repaint();
    h.clickContent(report, folderLink);
    QCOMPARE(shown, QStringList{*saved});
    QCOMPARE(opened.size(), 1);
}

void TestMessageContents::filesDragOutOfTheThreadOnceHere()
{
    ContentsThread h;
    const QString text =
        h.conv->addMessage(h.chat, "u2", QStringLiteral("Here is the plan 🗺️"))["id"].toString();
    const QJsonObject pdf = h.file("d1", QByteArray(5000, 'x'), "application/pdf", "route — final.pdf");
    const QString report =
        h.conv->addMessage(h.chat, "u2", {}, {{"type", "document"}, {"media", pdf}})["id"].toString();
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    QVERIFY(h.screen->dragOut());
    QSignalSpy drags(h.screen->dragOut(), &DragOutRegion::dragStarted);
    // A press on the row's file and a move of `distance` with the left button held.
    auto drag = [&](const QString &messageId, int distance) {
        const QModelIndex index = h.model()->index(h.rowOf(messageId));
        h.view()->scrollTo(index);
        QTest::qWait(30);
        const QRect rect = h.view()->visualRect(index);
        const RowGeometry g = h.screen->delegate()->geometry(index, rect.width());
        const QRectF box =
            g.layout->mediaRect.isEmpty() ? QRectF(QPointF(), g.bubble.size()) : g.layout->mediaRect;
        const QPointF from = rect.topLeft() + (g.bubble.topLeft() + box.center()).toPoint();
        QWidget *viewport = h.view()->viewport();
        QMouseEvent press(QEvent::MouseButtonPress, from, viewport->mapToGlobal(from), Qt::LeftButton,
                          Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport, &press);
        const QPointF to = from + QPointF(distance, 0);
        QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, viewport->mapToGlobal(to), Qt::LeftButton,
                            Qt::NoButton, {});
        QCoreApplication::sendEvent(viewport, &release);
    };
    // Never downloaded: nothing is dragged and nothing is fetched for it.
    const int fetched = h.server.requestCount("GET", "/files/{id}");
    drag(report, 30);
    QTest::qWait(100);
    QCOMPARE(drags.size(), 0);
    QCOMPARE(h.server.requestCount("GET", "/files/{id}"), fetched);
    QCOMPARE(h.transferOf(report), BubbleMedia::Transfer::Remote);

    runSync(h.store->mediaIndex().download(Media::fromJson(JsonValue::fromQt(pdf))));
    QTRY_COMPARE(h.transferOf(report), BubbleMedia::Transfer::Local);
    drag(report, 17);
    QTest::qWait(100);
    QCOMPARE(drags.size(), 0);
    // Here now: the plain copy leaves under the name a saved copy gets.
    drag(report, 18);
    QTRY_COMPARE(drags.size(), 1);
    QCOMPARE(drags.first().at(1).toString(),
             MediaSaving::savedFileName(Media::fromJson(JsonValue::fromQt(pdf))));
    QVERIFY(QFileInfo::exists(drags.first().at(0).toString()));
    // Text rows carry no file.
    drag(text, 40);
    QTest::qWait(100);
    QCOMPARE(drags.size(), 1);
}

void TestMessageContents::programsAskFirstNamingTheirType()
{
    ContentsThread h;
    QStringList opened;
    const QString script = h.openWithScript("s1", opened);
    QVERIFY(!script.isEmpty());
    QStringList asked;
    bool answer = false;
    DocumentOpening::setConfirm([&](QWidget *, QString text) -> QCoro::Task<bool> {
        asked.append(text);
        co_return answer;
    });
    h.tapContent(script);
    QTRY_COMPARE(h.transferOf(script), BubbleMedia::Transfer::Local);
    h.tapContent(script);
    QTRY_COMPARE(asked.size(), 1);
    QVERIFY2(asked[0].contains("setup.sh") && asked[0].contains("(.sh)") &&
                 asked[0].contains("script", Qt::CaseInsensitive),
             qPrintable(asked[0]));
    QTest::qWait(50);
    QVERIFY(opened.isEmpty());
    answer = true;
    h.tapContent(script);
    QTRY_COMPARE(opened.size(), 1);
}

// While a file is on its way to another application its row shows the
// spinner, and taps meanwhile open nothing more.
void TestMessageContents::fileOpeningSpinsAndOpensOnce()
{
    ContentsThread h;
    QStringList opened;
    const QString script = h.openWithScript("s2", opened);
    QVERIFY(!script.isEmpty());
    // The question stays up until the gate opens.
    int asked = 0;
    OneShot gate;
    DocumentOpening::setConfirm([&](QWidget *, QString) -> QCoro::Task<bool> {
        ++asked;
        co_await gate.wait();
        co_return true;
    });
    h.tapContent(script);
    QTRY_COMPARE(h.transferOf(script), BubbleMedia::Transfer::Local);
    const QString id = h.messageOf(script)->media->id;
    // The tile before: no mark on a file that is here.
    const auto tile = [&] {
        const QModelIndex index = h.model()->index(h.rowOf(script));
        const QRect row = h.view()->visualRect(index);
        const RowGeometry g = h.screen->delegate()->geometry(index, row.width());
        const QRectF box = g.layout->mediaRect.translated(g.bubble.topLeft() + row.topLeft());
        return h.view()->viewport()->grab(ContentGeometry::documentTile(box).toAlignedRect()).toImage();
    };
    const QImage idle = tile();
    // A tap on the tile opens the file (the link beside the size would ask
    // for the application chooser).
    const auto tapTile = [&] {
        h.clickContent(script, [](const QRectF &box) { return ContentGeometry::documentTile(box).center(); });
    };

    tapTile();
    QTRY_COMPARE(asked, 1);
    QVERIFY(h.bubbleMedia()->isOpening(id));
    QVERIFY(tile() != idle); // the spinner stands on the tile
    QVERIFY(saveScreenShot(h.window.get(), "document-opening", ScreenMotion::KeepsMoving));
    tapTile();
    tapTile();
    QTest::qWait(100);
    QCOMPARE(asked, 1);

    gate.fire();
    QTRY_COMPARE(opened.size(), 1);
    QVERIFY(!h.bubbleMedia()->isOpening(id));
    QTRY_VERIFY(tile() == idle);
    QTest::qWait(100);
    QCOMPARE(opened.size(), 1);
}

void TestMessageContents::openWithHandsOverTheFileItself()
{
    ContentsThread h;
    // A name full of what a shell would act on.
    const QString name = "plan; rm -rf ~ $(id) `x` & 'quote'.pdf";
    const QString doc =
        h.conv
            ->addMessage(h.chat, "u2", {},
                         {{"type", "document"},
                          {"media", h.file("w1", QByteArray(2000, 'p'), "application/pdf", name)}})["id"]
            .toString();
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    h.tapContent(doc);
    QTRY_COMPARE(h.transferOf(doc), BubbleMedia::Transfer::Local);
    QStringList chosen;
    DocumentOpening::setChooser([&](const QString &path) {
        chosen.append(path);
        return true;
    });
    QStringList opened;
    FileOpener::setLauncher([&](const QString &path) {
        opened.append(path);
        return true;
    });
    const Media file = *h.messageOf(doc)->media;
    h.clickContent(doc,
                   [&file](const QRectF &box) { return ContentGeometry::openWithLink(box, file).center(); });
    QTRY_VERIFY2(chosen.size() == 1, qPrintable(opened.join(u',')));
    QVERIFY(QFile::exists(chosen[0]));
    QVERIFY(opened.isEmpty());
    // Without a chooser the default application opens it.
    DocumentOpening::setChooser([](const QString &) { return false; });
    runSync(DocumentOpening::openWith(h.screen, h.bubbleMedia(), *h.messageOf(doc)->media));
    QCOMPARE(opened.size(), 1);
    // Nothing on this device takes the file: the snack bar says so.
    FileOpener::setLauncher([](const QString &) { return false; });
    runSync(DocumentOpening::openWith(h.screen, h.bubbleMedia(), *h.messageOf(doc)->media));
    QTRY_COMPARE(h.snackText(), QStringLiteral("No app on this device can open that file."));
}

void TestMessageContents::filesFetchedByThemselvesAreListed()
{
    ContentsThread h;
    const QString doc =
        h.conv
            ->addMessage(
                h.chat, "u2", {},
                {{"type", "document"},
                 {"media", h.file("a1", QByteArray(3000, 'a'), "application/pdf", "minutes.pdf")}})["id"]
            .toString();
    const QJsonObject photo = h.file("a2", pngBytes({64, 48}, QColor("#7c3aed")), "image/png", {},
                                     {{"width", 640}, {"height", 480}});
    const QString pic =
        h.conv->addMessage(h.chat, "u2", {}, {{"type", "image"}, {"media", photo}})["id"].toString();
    QVERIFY(h.startQuiet());
    for (const QString network : {"wifi", "mobile"})
        for (const QString kind : {"photos", "files"})
            h.settings->setAutoDownloadRule(network, kind, true);
    QVERIFY(h.open(h.chat));
    h.view()->viewport()->repaint();
    QTRY_COMPARE(h.transferOf(doc), BubbleMedia::Transfer::Local);
    QTRY_COMPARE(h.transferOf(pic), BubbleMedia::Transfer::Local);
    // The file the row fetched by itself is listed; a photo shown in place is not.
    QTRY_VERIFY(listed(h, "a1"));
    QTest::qWait(100);
    QVERIFY(!listed(h, "a2"));
}

void TestMessageContents::voiceNotePlaysWithProgress()
{
    ContentsThread h;
    const QJsonObject voice = h.file("v1", QByteArray(3000, 'o'), "audio/ogg", "voice_1.ogg",
                                     {{"audio_kind", "voice"}, {"duration_seconds", 14}});
    const QString id =
        h.conv->addMessage(h.chat, "u2", {}, {{"type", "audio"}, {"media", voice}})["id"].toString();
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    AudioPlayback playback(
        &h.store->mediaIndex(), [&] { return h.server.origin(); },
        [] { return std::make_unique<FakePlayer>(); });
    BubbleMedia *media = h.playThrough(playback);
    QVERIFY(!playback.listened("v1"));

    h.clickContent(
        id, [](const QRectF &box) { return ContentGeometry::playButton(box, ContentKind::Voice).center(); });
    QTRY_VERIFY(playback.playing());
    QVERIFY(playback.isCurrent("v1"));
    QTRY_COMPARE(playback.position(), std::chrono::milliseconds(7000));
    QVERIFY(playback.listened("v1"));
    // A tap on the bar seeks within the current note.
    h.clickContent(id, [](const QRectF &box) {
        const QRectF seek = ContentGeometry::seekArea(box, ContentKind::Voice);
        return QPointF(seek.left() + seek.width() * 0.25, seek.center().y());
    });
    QTRY_COMPARE(playback.position().count() / 100, 35);
    // The speed chip steps through 1, 1.5 and 2 times.
    const auto tapSpeed = [&] {
        h.clickContent(id, [](const QRectF &box) {
            return ContentGeometry::speedChip(box, ContentKind::Voice).center();
        });
    };
    tapSpeed();
    QTRY_COMPARE(playback.speed(), 1.5);
    tapSpeed();
    QTRY_COMPARE(playback.speed(), 2.0);
    QCOMPARE(playback.position().count() / 100, 35); // the chip is no part of the bar
    h.view()->viewport()->repaint();
    QVERIFY(saveScreenShot(h.window.get(), "voice-note-playing"));
    tapSpeed();
    QTRY_COMPARE(playback.speed(), 1.0);

    // A drag along the bars shows where it is without seeking; the player
    // seeks once, where the drag ends, past the end counting as the end.
    const auto along = [&](double share) {
        return h.contentPoint(id, [share](const QRectF &box) {
            const QRectF seek = ContentGeometry::seekArea(box, ContentKind::Voice);
            return QPointF(seek.left() + seek.width() * share, seek.center().y());
        });
    };
    const QPointF from = along(0.1);
    const QPointF to = along(0.9);
    h.mouse(QEvent::MouseButtonPress, from);
    h.mouse(QEvent::MouseMove, (from + to) / 2);
    QVERIFY(media->seekDrag("v1"));
    QCOMPARE(qRound(*media->seekDrag("v1") * 10), 5);
    h.mouse(QEvent::MouseMove, to);
    QCOMPARE(qRound(*media->seekDrag("v1") * 10), 9);
    QCOMPARE(playback.position().count() / 100, 35);
    h.mouse(QEvent::MouseButtonRelease, to);
    // 12.6 s, give or take the pixel the pointer stands on.
    QTRY_VERIFY(std::abs(playback.position().count() - 12600) <= 150);
    QVERIFY(!media->seekDrag("v1"));
    QCOMPARE(playback.speed(), 1.0); // the release was no tap on anything else
    const QPointF beyond = to + QPointF(400, 0);
    h.mouse(QEvent::MouseButtonPress, from);
    h.mouse(QEvent::MouseMove, beyond);
    h.mouse(QEvent::MouseButtonRelease, beyond);
    QTRY_COMPARE(playback.position().count(), qint64(14000));
    // A drag on the bars never takes the file out of the window.
    QVERIFY(!h.screen->delegate()->mediaAt(
        h.model()->index(h.rowOf(id)), h.view()->viewport()->width(),
        from - QPointF(h.view()->visualRect(h.model()->index(h.rowOf(id))).topLeft())));

    h.clickContent(
        id, [](const QRectF &box) { return ContentGeometry::playButton(box, ContentKind::Voice).center(); });
    QTRY_VERIFY(!playback.playing());
    h.screen->delegate()->setLooks({});
}

// When a voice note ends, the next voice note of the chat plays, passing a
// music track between them; after the last one nothing is current.
void TestMessageContents::nextVoiceNotePlaysWhenOneEnds()
{
    ContentsThread h;
    QHash<QString, QString> messageOf;
    for (const QString mediaId : {"note-1", "note-2", "track-1", "note-3"}) {
        const bool music = mediaId.startsWith(u't');
        const QJsonObject audio =
            h.file(mediaId, QByteArray(3000, 'o'), music ? "audio/mpeg" : "audio/ogg",
                   mediaId + (music ? ".mp3" : ".ogg"),
                   {{"audio_kind", music ? "music" : "voice"}, {"duration_seconds", 14}});
        messageOf.insert(
            mediaId,
            h.conv->addMessage(h.chat, "u2", {}, {{"type", "audio"}, {"media", audio}})["id"].toString());
    }
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    FakePlayer *player = nullptr;
    AudioPlayback playback(
        &h.store->mediaIndex(), [&] { return h.server.origin(); },
        [&player] {
            auto made = std::make_unique<FakePlayer>();
            player = made.get();
            return made;
        });
    BubbleLooks looks = h.screen->delegate()->looks();
    looks.media = new BubbleMedia(&h.store->mediaIndex(), &playback, h.settings.get(), h.screen);
    h.screen->delegate()->setLooks(looks);

    h.clickContent(messageOf["note-2"], [](const QRectF &box) {
        return ContentGeometry::playButton(box, ContentKind::Voice).center();
    });
    QTRY_VERIFY(playback.playing() && playback.isCurrent("note-2"));
    QCOMPARE(playback.currentChatId(), std::optional(h.chat));
    emit player->completed();
    QTRY_VERIFY(playback.playing() && playback.isCurrent("note-3"));
    QCOMPARE(playback.currentChatId(), std::optional(h.chat));
    emit player->completed();
    QTRY_VERIFY(!playback.current().has_value());
    QVERIFY(!playback.playing());
    QVERIFY(!playback.listened("note-1") && !playback.listened("track-1"));
    QVERIFY(playback.listened("note-2") && playback.listened("note-3"));
    h.screen->delegate()->setLooks({});
}

void TestMessageContents::removedFilesTellWhoRemovedThem_data()
{
    QTest::addColumn<bool>("own");
    QTest::addColumn<bool>("forwarded");
    QTest::addColumn<QJsonObject>("flags");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("countLine");
    QTest::addColumn<bool>("button");
    const QString mine = "You removed this file.";
    QTest::newRow("own, no requests") << true << false << QJsonObject{} << mine << QString() << false;
    QTest::newRow("own, one asked") << true << false
                                    << QJsonObject{{"request_count", 1}, {"requests_open", true}} << mine
                                    << "1 person asked for it" << false;
    QTest::newRow("own, three asked")
        << true << false << QJsonObject{{"request_count", 3}, {"requests_open", true}} << mine
        << "3 people asked for it" << false;
    QTest::newRow("own, closed") << true << false << QJsonObject{{"request_count", 3}} << mine << QString()
                                 << false;
    // A count reaches only the owner, whoever sent the message.
    QTest::newRow("count on another's message")
        << false << false << QJsonObject{{"request_count", 0}, {"requests_open", true}} << mine << QString()
        << false;
    QTest::newRow("own forward, open")
        << true << true << QJsonObject{{"requests_open", true}} << "Removed by owner" << QString() << true;
    QTest::newRow("others, open") << false << false << QJsonObject{{"requests_open", true}}
                                  << "Removed by owner" << QString() << true;
    QTest::newRow("others, closed") << false << false << QJsonObject{} << "This file was removed by the owner"
                                    << QString() << false;
}

void TestMessageContents::removedFilesTellWhoRemovedThem()
{
    QFETCH(bool, own);
    QFETCH(bool, forwarded);
    QFETCH(QJsonObject, flags);
    QJsonObject json{{"id", "m1"},
                     {"chat_id", "c1"},
                     {"sender_id", "u1"},
                     {"sequence", 1},
                     {"type", "document"},
                     {"created_at", "2026-05-01T10:00:00Z"},
                     {"media", QJsonObject{{"id", "f1"},
                                           {"mime_type", "application/pdf"},
                                           {"file_size", 100},
                                           {"status", "removed_by_owner"},
                                           {"created_at", "2026-05-01T10:00:00Z"}}}};
    QJsonObject media = json["media"].toObject();
    for (auto it = flags.begin(); it != flags.end(); ++it)
        media.insert(it.key(), it.value());
    json.insert("media", media);
    if (forwarded)
        json.insert("forwarded_from_name", "Somebody");
    const Message message = Message::fromJson(JsonValue::fromQt(json));
    QCOMPARE(MessageContents::contentKindOf(message), ContentKind::RemovedByOwner);
    const MessageContents::RemovedByOwnerText text = MessageContents::removedByOwnerText(message, own);
    QTEST(text.line, "line");
    QTEST(text.countLine, "countLine");
    QTEST(text.offersRequest, "button");
}

void TestMessageContents::removedFileIsRequestedAndWithdrawn()
{
    ContentsThread h;
    auto removed = [&](const QString &id) {
        QJsonObject media = h.file(id, QByteArray(2000, 'r'), "application/pdf", id + ".pdf");
        media.insert("status", "removed_by_owner");
        media.insert("requests_open", true);
        media.remove("url");
        return h.conv->addMessage(h.chat, "u2", {}, {{"type", "document"}, {"media", media}})["id"]
            .toString();
    };
    const QString wanted = removed("kept");
    const QString gone = removed("gone");
    h.contents->takeRequestsFor("kept");
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    const auto button = [](const QRectF &box) { return ContentGeometry::removedRequest(box).center(); };
    const auto requested = [&](const QString &messageId) {
        return h.bubbleMedia()->requestedByMe(*h.messageOf(messageId)->media);
    };
    const QString path = "/api/v1/media/kept/requests";

    // While the request is on its way the button does nothing more.
    h.server.failNextOn("POST", "/api/v1/media/{id}/requests", FakeFault::hang());
    h.clickContent(wanted, button);
    QVERIFY(h.server.waitForRequests("POST", "/api/v1/media/{id}/requests", 1));
    QVERIFY(h.bubbleMedia()->requestBusy("kept"));
    h.clickContent(wanted, button);
    QTest::qWait(50);
    QCOMPARE(h.server.requests("POST", path).size(), 1);
    h.releaseHeld();
    QTRY_VERIFY(!h.bubbleMedia()->requestBusy("kept"));
    QVERIFY(!requested(wanted)); // that one failed: nothing changed
    QVERIFY(!h.snackText().isEmpty());

    h.clickContent(wanted, button);
    QTRY_COMPARE(h.contents->fileRequests(), QSet<QString>{"kept"});
    QTRY_VERIFY(requested(wanted));
    h.view()->viewport()->repaint();
    QVERIFY(saveScreenShot(h.window.get(), "removed-file-requested"));
    h.clickContent(wanted, button);
    QTRY_COMPARE(h.server.requests("DELETE", path).size(), 1);
    QTRY_VERIFY(!requested(wanted));
    QVERIFY(h.contents->fileRequests().isEmpty());

    // A file no longer there says so and keeps its button as it was.
    h.clickContent(gone, button);
    QTRY_COMPARE(h.snackText(), QStringLiteral("This file is no longer available."));
    QVERIFY(!requested(gone));
    QVERIFY(!h.bubbleMedia()->requestBusy("gone"));
}

void TestMessageContents::pollVoteIsSentAndFollowsTheSocket()
{
    ContentsThread h;
    const QString id =
        h.contents
            ->addPoll(h.chat, "u2", "Where do we eat on Friday?", {"Pizza", "Sushi", "Ramen"}, true)["id"]
            .toString();
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    auto optionAt = [](int index) {
        return [index](const QRectF &box) { return ContentGeometry::pollOption(box, index).center(); };
    };
    h.clickContent(id, optionAt(1));
    QTRY_COMPARE(h.contents->votes().size(), 1);
    QCOMPARE(h.contents->votes()[0], QStringList{"p1-o2"});
    QTRY_VERIFY(h.messageOf(id)->poll->options[1].votedByMe);
    QCOMPARE(h.messageOf(id)->poll->totalVoters, 1);
    // Multiple answers: a second option joins the first.
    h.clickContent(id, optionAt(2));
    QTRY_COMPARE(h.contents->votes().size(), 2);
    QCOMPARE(h.contents->votes()[1], (QStringList{"p1-o2", "p1-o3"}));
    // Another member votes: the counts follow the socket, my choice stays.
    h.contents->voteAs(h.chat, "p1", "p1-o1");
    QTRY_COMPARE(h.messageOf(id)->poll->totalVoters, 2);
    QCOMPARE(h.messageOf(id)->poll->options[0].votes, 1);
    QVERIFY(h.messageOf(id)->poll->options[1].votedByMe);
    QVERIFY(!h.messageOf(id)->poll->options[0].votedByMe);
    // A screen reader reads each option as a choice with its count, and
    // pressing it votes as a tap does.
    const auto option = [&](const QString &name) -> QAccessibleInterface * {
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(h.view());
        for (int r = 0; r < list->childCount(); ++r) {
            QAccessibleInterface *row = list->child(r);
            for (int p = 0; row && p < row->childCount(); ++p)
                if (row->child(p)->text(QAccessible::Name) == name)
                    return row->child(p);
        }
        return nullptr;
    };
    QTRY_VERIFY(option("Pizza, 1 vote"));
    QAccessibleInterface *sushi = option("Sushi, 1 vote");
    QVERIFY(sushi && sushi->state().checked);
    QAccessibleInterface *pizza = option("Pizza, 1 vote");
    QCOMPARE(pizza->role(), QAccessible::CheckBox);
    QVERIFY(!pizza->state().checked && !pizza->state().disabled);
    pizza->actionInterface()->doAction(pizza->actionInterface()->actionNames().value(0));
    QTRY_COMPARE(h.contents->votes().size(), 3);
    QCOMPARE(h.contents->votes()[2], (QStringList{"p1-o1", "p1-o2", "p1-o3"}));
}

// A live location asks for a repaint 30 s on (its age and the time left
// move on), asked again by that repaint while it is live and no more once
// the end has passed. The clock is the texts' clock; the tick is the
// refresh the timer would run.
void TestMessageContents::liveLocationRepaintsEveryHalfMinuteUntilItEnds()
{
    ClockedMapThread h;
    QDateTime &now = h.now;
    const QJsonObject live{{"latitude", 48.85837},
                           {"longitude", 2.29448},
                           {"live_until", now.addSecs(40).toString(Qt::ISODate)},
                           {"live_updated_at", now.addSecs(-300).toString(Qt::ISODate)}};
    h.conv->addMessage(h.chat, "u2", {}, {{"type", "location"}, {"location", live}});
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    BubbleMedia *media = h.bubbleMedia();
    QTimer *tick = media->liveRefreshTimer();
    const auto armedForHalfAMinute = [tick] {
        return tick->isActive() && tick->isSingleShot() && tick->interval() == 30000 &&
               tick->remainingTime() > 25000;
    };
    QTRY_VERIFY(armedForHalfAMinute());
    QVERIFY(saveScreenShot(h.window.get(), "live-location-bubble"));
    // The tick comes now instead of in 30 s: the rows are painted again, and
    // that paint arms the next half minute.
    QSignalSpy repainted(media, &BubbleMedia::changed);
    tick->start(0);
    QVERIFY(repainted.wait(kTestConditionLimitMs));
    QTRY_VERIFY(armedForHalfAMinute());
    // The end passes: the tick paints the ended look and asks for no more.
    now = now.addSecs(45);
    tick->start(0);
    QVERIFY(repainted.wait(kTestConditionLimitMs));
    h.view()->viewport()->repaint();
    QVERIFY(!media->liveRefreshPending());
    QVERIFY(saveScreenShot(h.window.get(), "live-location-ended"));
}

void TestMessageContents::locationViewerFollowsTheMessage()
{
    ClockedMapThread h;
    QDateTime &now = h.now;
    QJsonObject live{{"latitude", 48.85837},
                     {"longitude", 2.29448},
                     {"live_until", now.addSecs(5400).toString(Qt::ISODate)},
                     {"live_updated_at", now.addSecs(-300).toString(Qt::ISODate)}};
    const QJsonObject sent = h.conv->addMessage(h.chat, "u2", {}, {{"type", "location"}, {"location", live}});
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    h.tapContent(sent["id"].toString());
    LocationViewerScreen *viewer = nullptr;
    QTRY_VERIFY((viewer = qobject_cast<LocationViewerScreen *>(h.navigator->top())));
    QCOMPARE(viewer->title(), QStringLiteral("Live location"));
    QCOMPARE(viewer->subtitle(), QStringLiteral("updated 5 min ago · 1 h 30 min left"));
    // It keeps no clock of its own: only the bubble's value moves it.
    for (const QTimer *timer : viewer->findChildren<QTimer *>(Qt::FindDirectChildrenOnly))
        QVERIFY(!timer->isActive());
    const auto symbol = [&] { return viewer->findChild<QLabel *>("location-symbol")->pixmap().toImage(); };
    const QImage liveSymbol = symbol();
    QVERIFY(!liveSymbol.isNull());

    // The sharer moves on: the open viewer follows the message.
    const auto push = [&](const QJsonObject &location) {
        QJsonObject message = sent;
        message.insert("location", location);
        h.conv->pushToChat(h.chat, "message.edited", message);
    };
    live.insert("latitude", 48.86);
    live.insert("live_updated_at", now.toString(Qt::ISODate));
    push(live);
    QTRY_COMPARE(viewer->subtitle(), QStringLiteral("updated just now · 1 h 30 min left"));
    // Another message's change is not this one's.
    h.conv->postAs("u2", h.chat, "Almost there");
    QTest::qWait(100);
    QCOMPARE(viewer->subtitle(), QStringLiteral("updated just now · 1 h 30 min left"));
    now = now.addSecs(5370);
    live.insert("live_updated_at", now.toString(Qt::ISODate));
    push(live);
    QTRY_COMPARE(viewer->subtitle(), QStringLiteral("updated just now · less than a minute left"));
    live.insert("live_until", now.addSecs(-1).toString(Qt::ISODate));
    push(live);
    QTRY_COMPARE(viewer->title(), QStringLiteral("Live location ended"));
    QCOMPARE(viewer->subtitle(), QStringLiteral("48.86000, 2.29448"));
    // The panel's symbol is the ordinary one now.
    QVERIFY(symbol() != liveSymbol);
}

void TestMessageContents::otherHostsGetNoToken()
{
    ContentsThread h;
    FakeConversation other(h.elsewhere);
    FakeContents pictures(h.elsewhere, other);
    MapTiles::setOrigin(pictures.tileOrigin());
    QJsonObject photo =
        h.file("ph9", pngBytes({64, 48}, Qt::darkCyan), "image/png", {}, {{"width", 640}, {"height", 480}});
    photo.insert("thumbnail_url", pictures.pictureUrl("thumb", {32, 24}, Qt::darkCyan));
    // A media address on another host.
    FakeMedia farFiles(h.elsewhere);
    farFiles.addFile("far", pngBytes({64, 48}, Qt::darkRed), "image/png");
    QJsonObject far = farFiles.record("far");
    far.insert("url", h.elsewhere.origin() + far.value("url").toString());
    h.conv->addMessage(h.chat, "u2", {}, {{"type", "image"}, {"media", photo}});
    const QString farId =
        h.conv->addMessage(h.chat, "u2", {}, {{"type", "image"}, {"media", far}})["id"].toString();
    h.conv->addMessage(
        h.chat, "u2", "Look https://example.org",
        {{"link_preview", QJsonObject{{"url", "https://example.org"},
                                      {"title", "Example"},
                                      {"image_url", pictures.pictureUrl("card", {600, 300}, Qt::darkBlue)},
                                      {"image_width", 600},
                                      {"image_height", 300}}}});
    h.conv->addMessage(
        h.chat, "u2", {},
        {{"type", "location"}, {"location", QJsonObject{{"latitude", 48.85837}, {"longitude", 2.29448}}}});
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    QTRY_VERIFY(h.elsewhere.requestCount("GET", "/pictures/thumb.png") > 0);
    h.view()->scrollToBottomNow();
    QTRY_VERIFY(pictures.tileRequests() > 0);
    QVERIFY(h.elsewhere.waitForRequests("GET", "/pictures/thumb.png"));
    QVERIFY(h.elsewhere.waitForRequests("GET", "/pictures/card.png"));
    QVERIFY(h.elsewhere.waitForRequests("GET", "/tiles/{z}/{x}/{y}"));
    h.tapContent(farId);
    QTRY_COMPARE(h.transferOf(farId), BubbleMedia::Transfer::Local);
    const QList<FakeRequest> seen = h.elsewhere.requests();
    QVERIFY(!seen.isEmpty());
    for (const FakeRequest &request : seen)
        QVERIFY2(!request.hasHeader("Authorization"), request.target.constData());
    // The API origin itself still gets it.
    QVERIFY(h.server.requests("GET", "/api/v1/chats").first().hasHeader("Authorization"));
    MapTiles::setOrigin({});
}

// An animated link preview picture and an animated video thumbnail move in
// their bubbles, and in the quote of a reply to that video, while the thread
// allows motion; with motion reduced they stand on their first frame.
void TestMessageContents::animatedPicturesPlayInTheirBubbles()
{
    ContentsThread h;
    const QList<QColor> colours{QColor("#f97316"), QColor("#0f766e")};
    h.server.route(
        "GET", "/pics/moving-card.gif",
        FakeResponse::raw(200, AnimatedPictures::gif(QSize(120, 60), colours, {4, 4}), "image/gif"));
    h.server.route(
        "GET", "/pics/moving-poster.gif",
        FakeResponse::raw(200, AnimatedPictures::gif(QSize(80, 60), colours, {4, 4}), "image/gif"));
    QJsonObject clip = h.file("vm1", QByteArray(4000, 'v'), "video/mp4", "wave.mp4",
                              {{"width", 320}, {"height", 240}, {"duration_seconds", 3}});
    clip.insert("thumbnail_url", h.server.origin() + "/pics/moving-poster.gif");
    const QString videoId =
        h.conv->addMessage(h.chat, "u2", {}, {{"type", "video"}, {"media", clip}})["id"].toString();
    const QString cardId =
        h.conv
            ->addMessage(
                h.chat, "u2", "Look https://example.org",
                {{"link_preview", QJsonObject{{"url", "https://example.org"},
                                              {"title", "Example"},
                                              {"image_url", h.server.origin() + "/pics/moving-card.gif"},
                                              {"image_width", 600},
                                              {"image_height", 300}}}})["id"]
            .toString();
    const QString replyId =
        h.conv->addMessage(h.chat, "u2", "Again!", {{"reply_to_message_id", videoId}})["id"].toString();
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    h.view()->scrollToBottomNow();
    // The frame colour shown at a point of the viewport: its index, or -1.
    const auto colourAt = [&](QPointF at) {
        const QImage shot = h.view()->viewport()->grab().toImage();
        const QColor shown = shot.pixelColor((at * h.view()->viewport()->devicePixelRatioF()).toPoint());
        return AnimatedPictures::frameColourIndex(shown, colours);
    };
    const auto placeOf = [&](const QString &id, bool card) {
        const QModelIndex index = h.model()->index(h.rowOf(id));
        const QRect row = h.view()->visualRect(index);
        const RowGeometry g = h.screen->delegate()->geometry(index, row.width());
        const QRectF box = id == replyId            ? g.layout->quoteThumb
                           : card && g.layout->link ? g.layout->link->picture
                                                    : g.layout->mediaRect;
        // Away from the centre, where a video shows its play button.
        return g.bubble.topLeft() + row.topLeft() + QPointF(box.left() + box.width() * 0.8, box.center().y());
    };
    const auto showsBothFrames = [&](const QString &id, bool card) {
        QSet<int> seen;
        QDeadlineTimer deadline(kTestConditionLimitMs);
        while (seen.size() < 2 && !deadline.hasExpired()) {
            seen.insert(colourAt(placeOf(id, card)));
            seen.remove(-1);
            QTest::qWait(10);
        }
        return seen.size() == 2;
    };
    QVERIFY(showsBothFrames(cardId, true));
    QVERIFY(showsBothFrames(videoId, false));
    QVERIFY(showsBothFrames(replyId, false));

    // Motion reduced: all stand on their first frame, over many frame times.
    h.settings->setReduceAnimations(true);
    h.view()->viewport()->update();
    QTRY_COMPARE(colourAt(placeOf(cardId, true)), 0);
    QTRY_COMPARE(colourAt(placeOf(videoId, false)), 0);
    QTRY_COMPARE(colourAt(placeOf(replyId, false)), 0);
    for (int look = 0; look < 10; ++look) {
        QCOMPARE(colourAt(placeOf(cardId, true)), 0);
        QCOMPARE(colourAt(placeOf(videoId, false)), 0);
        QCOMPARE(colourAt(placeOf(replyId, false)), 0);
        QTest::qWait(20);
    }
}

void TestMessageContents::renderThread_data()
{
    addThemeAndWidthRows();
}

void TestMessageContents::renderThread()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    ContentsThread h;
    FakeConversation other(h.elsewhere);
    FakeContents pictures(h.elsewhere, other);
    MapTiles::setOrigin(pictures.tileOrigin());
    auto add = [&](const QString &sender, const QString &body, const QJsonObject &extra) {
        return h.conv->addMessage(h.chat, sender, body, extra)["id"].toString();
    };
    QImage sunset(800, 520, QImage::Format_RGB32);
    {
        QPainter painter(&sunset);
        QLinearGradient sky(0, 0, 0, 520);
        sky.setColorAt(0, QColor("#f97316"));
        sky.setColorAt(0.6, QColor("#fde68a"));
        sky.setColorAt(1, QColor("#0f766e"));
        painter.fillRect(sunset.rect(), sky);
    }
    QByteArray sunsetBytes;
    {
        QBuffer buffer(&sunsetBytes);
        buffer.open(QIODevice::WriteOnly);
        sunset.save(&buffer, "JPEG");
    }
    QJsonObject ready =
        h.file("r1", sunsetBytes, "image/jpeg", "sunset.jpg", {{"width", 800}, {"height", 520}});
    const QString readyId = add("u2", "Sunset from the ridge 🌄", {{"type", "image"}, {"media", ready}});
    QByteArray peakBytes;
    {
        QBuffer buffer(&peakBytes);
        buffer.open(QIODevice::WriteOnly);
        sunset.save(&buffer, "PNG");
    }
    QJsonObject blurred = h.file("r2", peakBytes, "image/png", "peak.png", {{"width", 520}, {"height", 800}});
    blurred.insert("thumbnail_url", pictures.pictureUrl("peak", {26, 40}, QColor("#0f766e")));
    add("u2", {}, {{"type", "image"}, {"media", blurred}});
    QJsonObject hidden =
        h.file("r3", peakBytes, "image/png", "ending.png", {{"width", 800}, {"height", 520}});
    hidden.insert("spoiler", true);
    hidden.insert("thumbnail_url", pictures.pictureUrl("ending", {40, 26}, QColor("#b91c1c")));
    add("u2", "How the film ends", {{"type", "image"}, {"media", hidden}});
    for (int i = 0; i < 3; ++i)
        add("u2", i == 0 ? QStringLiteral("The three lakes 💙💚🖤") : QString(),
            {{"type", "image"},
             {"album_id", "lakes"},
             {"media", h.file(QStringLiteral("lk%1").arg(i),
                              pngBytes({300 + i, 200}, QColor::fromHsv(200 + i * 40, 120, 200)), "image/png",
                              {}, {{"width", i == 0 ? 1200 : 600}, {"height", 800}})}});
    add("u1", {},
        {{"type", "video"},
         {"media", h.file("g1", QByteArray(9000, 'g'), "video/mp4", "dance.mp4",
                          {{"width", 480}, {"height", 270}, {"video_kind", "gif"}})}});
    add("u2", "The descent, sped up",
        {{"type", "video"},
         {"media", h.file("v2", QByteArray(9000, 'v'), "video/mp4", "descent.mp4",
                          {{"width", 1280}, {"height", 720}, {"duration_seconds", 83}})}});
    const QString voiceId = add("u2", {},
                                {{"type", "audio"},
                                 {"media", h.file("a1", QByteArray(4000, 'a'), "audio/ogg", "voice.ogg",
                                                  {{"audio_kind", "voice"}, {"duration_seconds", 14}})}});
    add("u1", {},
        {{"type", "audio"},
         {"media", h.file("a2", QByteArray(4000, 'a'), "audio/mpeg", "debussy.mp3",
                          {{"audio_kind", "music"},
                           {"duration_seconds", 315},
                           {"audio_title", "Clair de lune"},
                           {"audio_performer", "Claude Debussy"}})}});
    const QString pdfId = add("u2", {},
                              {{"type", "document"},
                               {"media", h.file("d1", QByteArray(1250000, 'x'), "application/pdf",
                                                "Quarterly report — final version (signed).pdf")}});
    const QJsonObject zip = h.file("d2", QByteArray(3000, 'x'), "application/zip", "photos-2026.zip");
    add("u1", {}, {{"type", "document"}, {"media", zip}});
    // Files their owners removed: someone else's, and one of mine three people asked for.
    QJsonObject theirs = h.file("x1", QByteArray(10, 'x'), "application/pdf", "minutes.pdf");
    theirs.insert("status", "removed_by_owner");
    theirs.insert("requests_open", true);
    add("u2", {}, {{"type", "document"}, {"media", theirs}});
    QJsonObject mine = h.file("x2", QByteArray(10, 'x'), "video/mp4", "rehearsal.mp4");
    mine.insert("status", "removed_by_owner");
    mine.insert("requests_open", true);
    mine.insert("request_count", 3);
    add("u1", {}, {{"type", "video"}, {"media", mine}});
    add("u2", {},
        {{"type", "location"},
         {"location",
          QJsonObject{{"latitude", 48.85837}, {"longitude", 2.29448}, {"label", "Tour Eiffel"}}}});
    add("u2", {},
        {{"type", "contact"},
         {"contact", QJsonObject{{"display_name", "Jonathan Archibald Worthington"},
                                 {"phone_number", "+44 20 7946 0958"},
                                 {"user_id", "u3"}}}});
    h.contents->addPoll(h.chat, "u2", "Where do we eat on Friday? 🍜",
                        {"Pizza at Luigi's", "Sushi", "The new ramen place on Main Street"}, true);
    add("u1", "Route notes: https://example.org/trails/ridge",
        {{"link_preview",
          QJsonObject{{"url", "https://example.org/trails/ridge"},
                      {"site_name", "Trail Guide"},
                      {"title", "The Ridge Trail — a full-day loop with views of three lakes"},
                      {"description", "12 km, 900 m of climbing. Start early; the last bus leaves at 18:10."},
                      {"image_url", pictures.pictureUrl("trail", {1200, 630}, QColor("#15803d"))},
                      {"image_width", 1200},
                      {"image_height", 630}}}});
    add("u2", "```python\nfor lake in ('Blue', 'Green', 'Black'):\n    print(lake)\n```", {});
    QVERIFY(h.startQuiet());
    h.window->resize(width, 900);
    QVERIFY(h.open(h.chat));
    // One photo here, one download running, the rest not here, the zip
    // saved to Downloads.
    runSync(h.store->mediaIndex().download(Media::fromJson(JsonValue::fromQt(ready))));
    QTemporaryDir downloads;
    MediaSaving::setDownloadsDirectoryFor([&] { return downloads.path(); });
    const auto noDownloads = qScopeGuard([] { MediaSaving::setDownloadsDirectoryFor({}); });
    const Media zipMedia = Media::fromJson(JsonValue::fromQt(zip));
    runSync(h.store->mediaIndex().download(zipMedia));
    QVERIFY(runSync(h.store->mediaIndex().exportMedia(zipMedia, *h.store->mediaIndex().fileFor("d2"))));
    h.server.failNextOn("GET", "/files/{id}", FakeFault::hang());
    h.tapContent(pdfId);
    QTRY_COMPARE(h.transferOf(pdfId), BubbleMedia::Transfer::Downloading);
    h.view()->scrollTo(h.model()->index(h.rowOf(readyId)), QAbstractItemView::PositionAtTop);
    // The downloaded photo is drawn from its file, not as a placeholder.
    const Media readyMedia = *h.messageOf(readyId)->media;
    QTRY_VERIFY(h.bubbleMedia()->pictureOf(readyMedia, {320, 240}).sharp);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(saveScreenShot(h.window.get(), "message-contents-" + tag + "-top"));
    h.view()->scrollTo(h.model()->index(h.rowOf(voiceId)), QAbstractItemView::PositionAtTop);
    QVERIFY(saveScreenShot(h.window.get(), "message-contents-" + tag + "-middle"));
    h.view()->scrollToBottomNow();
    QVERIFY(saveScreenShot(h.window.get(), "message-contents-" + tag + "-bottom"));
    MapTiles::setOrigin({});
    AppTheme::instance().apply(Brightness::Light);
}

void TestMessageContents::renderPendingMedia_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestMessageContents::renderPendingMedia()
{
    QFETCH(bool, dark);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    ContentsThread h;
    h.conv->addMessage(h.chat, "u2", "Did you get to the top? Send everything 📸");
    QTemporaryDir dir;
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile out(dir.filePath(name));
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes);
        return out.fileName();
    };
    QImage summit(900, 600, QImage::Format_RGB32);
    {
        QPainter painter(&summit);
        QLinearGradient sky(0, 0, 0, 600);
        sky.setColorAt(0, QColor("#1d4ed8"));
        sky.setColorAt(0.7, QColor("#93c5fd"));
        sky.setColorAt(1, QColor("#166534"));
        painter.fillRect(summit.rect(), sky);
    }
    QByteArray summitBytes;
    {
        QBuffer buffer(&summitBytes);
        buffer.open(QIODevice::WriteOnly);
        summit.save(&buffer, "PNG");
    }
    QVERIFY(h.startQuiet());
    QVERIFY(h.open(h.chat));
    const int stored = h.model()->rowCount();

    // A photo and a video on their way, a voice note refused for a full
    // storage, and an album waiting for the network.
    h.server.setRouteFault("PUT", "/upload/{id}", FakeFault::hang());
    h.sendPhoto(write("summit of the ridge at dawn.png", summitBytes));
    QVERIFY(h.server.waitForRequests("PUT", "/upload/{id}", 1));
    h.store->sendMediaFile(h.chat, write("the descent.mp4", QByteArray(48000, 'v')), MediaCategory::Video,
                           "video/mp4", std::nullopt, false, std::nullopt, {});
    QVERIFY(h.server.waitForRequests("PUT", "/upload/{id}", 2));
    h.server.failNextOn(
        "POST", "/api/v1/media/uploads",
        refusal(403, "storage_full", "Your storage is full.", {{"used", 5000}, {"limit", 5000}}));
    ChatsStore::MediaOptions voice;
    voice.audioKind = QStringLiteral("voice");
    h.store->sendMediaFile(h.chat, write("voice.ogg", QByteArray(23000, 'a')), MediaCategory::Audio,
                           "audio/ogg", std::nullopt, false, std::nullopt, voice);
    QTRY_COMPARE(h.outgoingAt(stored + 2)->status(), OutgoingMediaBubble::Status::Failed);
    h.server.setRouteFault("POST", "/api/v1/media/uploads", FakeFault::drop());
    for (int i = 0; i < 3; ++i) {
        ChatsStore::MediaOptions album;
        album.albumId = QStringLiteral("lakes");
        if (i == 0)
            album.caption = QStringLiteral("The three lakes from the top 💙💚🖤");
        h.store->sendMediaFile(h.chat,
                               write(QStringLiteral("lake %1.png").arg(i),
                                     pngBytes({400, 300}, QColor::fromHsv(190 + 40 * i, 140, 210))),
                               MediaCategory::Image, "image/png", std::nullopt, false, std::nullopt, album);
    }
    QTRY_COMPARE(h.outgoingAt(stored + 3)->status(), OutgoingMediaBubble::Status::Waiting);
    h.view()->scrollToBottomNow();
    QTRY_VERIFY(h.view()->atBottom());
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(saveScreenShot(h.window.get(), "pending-media-" + tag + "-bottom"));
    h.view()->scrollTo(h.model()->index(stored), QAbstractItemView::PositionAtTop);
    QVERIFY(saveScreenShot(h.window.get(), "pending-media-" + tag + "-top"));
    h.server.clearRouteFault("POST", "/api/v1/media/uploads");
    h.server.clearRouteFault("PUT", "/upload/{id}");
    h.releaseHeld();
    AppTheme::instance().apply(Brightness::Light);
}

QTEST_MAIN(TestMessageContents)
#include "tst_message_contents.moc"
