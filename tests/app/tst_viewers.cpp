// The media viewers against the fake server: the gallery over a chat's
// photos (opening, moving both ways, zoom and pan, save), the video player
// (pause, saved position, resume after reopening), the position store, the
// location viewer's tiles and panning, and the crop screen.
#include "AnimatedPictures.h"
#include "FakeMedia.h"
#include "FakeTiles.h"
#include "ScreenShot.h"
#include "ThreadHarness.h"
#include "VideoClip.h"
#include "core/channel/MethodChannel.h"
#include "core/storage/EncryptedStore.h"
#include "core/text/LinkOpener.h"
#include "core/text/TextClock.h"
#include "features/media/MediaSaveFlow.h"
#include "features/thread/LiveLocationStrip.h"
#include "features/thread/bubble/contents/ContentKind.h"
#include "features/thread/bubble/contents/DocumentOpening.h"
#include "features/viewers/CropArea.h"
#include "features/viewers/FullScreenGallery.h"
#include "features/viewers/FullScreenPhoto.h"
#include "features/viewers/FullScreenVideo.h"
#include "features/viewers/GalleryVideoPage.h"
#include "features/viewers/KestranoPlayer.h"
#include "features/viewers/LocationTexts.h"
#include "features/viewers/LocationViewerScreen.h"
#include "features/viewers/PhotoCropScreen.h"
#include "features/viewers/PlaceMap.h"
#include "features/viewers/PlaceMapController.h"
#include "features/viewers/PlayerTexts.h"
#include "features/viewers/ProfilePhotosViewer.h"
#include "features/viewers/TappableAvatar.h"
#include "features/viewers/ViewerOpening.h"
#include "features/viewers/ZoomableImage.h"
#include "services/location/LiveLocationSharer.h"
#include "services/media/ExternalVideo.h"
#include "services/media/HoverPicture.h"
#include "services/media/MapTiles.h"
#include "services/media/MediaIndex.h"
#include "services/media/PlayerChannel.h"
#include "services/media/StreamCache.h"
#include "services/media/VideoPositions.h"
#include "widgets/avatar/ChatAvatar.h"

#include <QtCore/QBuffer>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDirIterator>
#include <QtCore/QJsonArray>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

using namespace std::chrono_literals;

namespace {

// Builds a small PNG in memory whose top left quarter is white and the rest one colour. Calls with
// a different size or colour give different bytes, so a test can tell by width or by content which
// file it got back. Format_RGB32 has no alpha, so the colour is stored opaque.
QByteArray pngOf(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, Qt::white);
    // The painter has to let go of the image before it is encoded; it would otherwise still be
    // active on it while save() reads the pixels.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Turns plain Qt JSON into the app's message type, so that tests can describe messages with the
// field names the server uses.
Message messageOf(const QJsonObject &json)
{
    return Message::fromQt(json);
}

// Options for a player on a local file. The key is the name under which the position is stored, so
// two players made with the same path and key share one saved position. Everything else, such as
// the embedded mode, keeps its default.
KestranoPlayer::Options fileOptions(const QString &path, const QString &key)
{
    KestranoPlayer::Options options;
    options.source = VideoSource::file(path);
    options.resumeKey = key;
    return options;
}

// Reads one saved position and waits for the asynchronous read to end; it is empty when nothing is
// stored under the key. Since the store is read anew on each call, it can stand inside
// QTRY_COMPARE to wait for a save that is still under way.
std::optional<VideoPositions::Entry> storedAt(const QString &key)
{
    return runSync(VideoPositions::read(key));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, initTestCase first, and feeds a
// test from the slot of the same name ending in _data. The tests share one process, and with it
// the store on disk and singletons such as MapTiles, LinkOpener and LiveLocationSharer. A test
// that replaces a hook or a clock there therefore puts it back, and one that counts stored entries
// empties the store first.
class TestViewers : public QObject {
    Q_OBJECT

    // A chat "c1" of u1 and u2 with: photo p1, a GIF, photo p2, a video
    // without album, an album of photo p3 and video v4, a deleted photo.
    struct Chat {
        // Declared before media, so it is destroyed after it: the fake media is built on this
        // harness's server and must not outlive it.
        ThreadHarness h;
        std::unique_ptr<FakeMedia> media;
        QString chat;
        // The content served for each media id, kept so that a test can compare a saved file with
        // it. Its size also numbers the files while start() adds them, which sets their width and
        // hue.
        QHash<QString, QByteArray> bytes;

        // Quiet: nothing downloads by itself before the viewer asks.
        bool start(bool quiet = false)
        {
            // Users, files and messages are put on the fake server before the harness starts, so
            // the app finds the whole chat when it first loads. The result is false when the
            // harness does not start or the thread does not open; callers check it before they
            // touch the screen.
            h.conv->addUser({"u2", "Amélie Dubois 🌸", {}, "amelie"});
            media = std::make_unique<FakeMedia>(h.server);
            chat = h.conv->addDirectChat("u1", "u2", "c1");
            // Adds one file and the message that carries it, sent by u2. The extra fields are
            // taken by value and completed with the type and the media record, so a call only
            // names what is special about its message, such as an album or a deletion time.
            auto add = [&](const QString &id, const QString &type, QJsonObject extra, const QString &mime) {
                // The right side is evaluated before bytes[id] inserts its entry, so the count is
                // that of the files already there: p1 is 640 wide, g1 680 and p2 720. Tests that
                // check a width depend on this order and on the order of the add() calls below.
                bytes[id] = pngOf(640 + 40 * int(bytes.size()), 480,
                                  QColor::fromHsv(int(bytes.size()) * 50, 160, 200));
                // The videos get PNG content and a ".png" name as well; only the type and the mime
                // type make them videos. That is enough to test lists and paging, but a test that
                // plays something needs a clip from makeVideoClip().
                QJsonObject record = media->addFile(id, bytes[id], mime, id + QStringLiteral(".png"));
                extra.insert("type", type);
                extra.insert("media", record);
                h.conv->addMessage(chat, "u2", "", extra);
            };
            add("p1", "image", {}, "image/png");
            add("g1", "image", {}, "image/gif");
            add("p2", "image", {}, "image/png");
            add("v1", "video", {}, "video/webm");
            add("p3", "image", {{"album_id", "al"}}, "image/png");
            add("v4", "video", {{"album_id", "al"}}, "video/webm");
            add("p5", "image", {{"deleted_at", "2026-12-01T10:00:00Z"}}, "image/png");
            if (!h.start())
                return false;
            // The rules are switched off after the harness has started and before the thread
            // opens, so the bubbles of the thread fetch no file that a test wants to see
            // downloaded by the viewer.
            if (quiet) {
                h.settings->setAutoplayGifs(false);
                // Two networks times three kinds: all six combinations are set, so it does not
                // matter which network the app believes it is on.
                for (const QString network : {"wifi", "mobile"})
                    for (const QString kind : {"photos", "files", "video"})
                        h.settings->setAutoDownloadRule(network, kind, false);
            }
            return h.open(chat) != nullptr;
        }

        Media mediaOf(const QString &id) const
        {
            // Searches the messages the app's store has loaded, not the server's list. The media
            // handed to a viewer is therefore the one the app itself parsed.
            for (const Message &m : h.store->messagesOf(chat))
                if (m->media && m->media->id == id)
                    return *m->media;
            // No match gives a Media with an empty id. A test that posts a message later polls for
            // a non-empty id to learn that the message has arrived.
            return {};
        }
    };

private slots:
    void initTestCase()
    {
        // Test mode comes first, because it makes QStandardPaths answer with test locations. A
        // directory looked up through it before this call would be the user's real one, and the
        // next line deletes what it finds.
        QStandardPaths::setTestModeEnabled(true);
        QDir(EncryptedStore::directoryFor()).removeRecursively();
    }

    // --- the gallery's items ----------------------------------------------------------------

    void galleryItems()
    {
        // Counted up by each msg() call, so the messages carry rising sequence numbers in the
        // order they are written.
        int sequence = 0;
        // Makes a complete image or video message. The fixed fields are inserted over the extra
        // ones, so the extra argument can add fields such as "album_id" or "moderation" but cannot
        // replace the id, the type or the media.
        auto msg = [&sequence](const QString &id, const QString &type, const QString &mime,
                               QJsonObject extra = {}) {
            extra.insert("id", "m-" + id);
            extra.insert("sequence", ++sequence);
            extra.insert("created_at", "2026-12-01T10:00:00Z");
            extra.insert("chat_id", "c1");
            extra.insert("sender_id", "u2");
            extra.insert("type", type);
            extra.insert("media", QJsonObject{{"id", id},
                                              {"mime_type", mime},
                                              {"url", "/files/" + id},
                                              {"status", "ready"},
                                              {"file_size", 1000},
                                              {"created_at", "2026-12-01T10:00:00Z"}});
            return messageOf(extra);
        };
        // One message for each rule of the list. Elements of a braced list are evaluated from left
        // to right, so the sequence numbers run from 1 to 7 in this order.
        const QList<Message> loaded{msg("p1", "image", "image/png"),
                                    msg("g1", "image", "image/gif"),
                                    msg("v1", "video", "video/mp4"),
                                    msg("p3", "image", "image/png", {{"album_id", "al"}}),
                                    msg("v4", "video", "video/mp4", {{"album_id", "al"}}),
                                    msg("p5", "image", "image/png", {{"deleted_at", "2026-12-01T10:00:00Z"}}),
                                    msg("p6", "image", "image/png", {{"moderation", "hidden"}})};
        // Three of the seven are expected. The GIF g1 is left out, as is v1, a video outside an
        // album, while v4 is let in because it belongs to one. The deleted p5 and the hidden p6
        // are left out too.
        QStringList ids;
        for (const Media &m : ViewerOpening::galleryPhotos(loaded, *loaded.at(0)->media))
            ids.append(m.id);
        QCOMPARE(ids, (QStringList{"p1", "p3", "v4"}));
        // A photo that is not among the loaded messages opens alone.
        Media elsewhere;
        // Only the id is set, since that is what makes it absent from the loaded messages. The
        // gallery then gets this one item instead of an empty list or the chat's photos.
        elsewhere.id = "far";
        const QList<Media> alone = ViewerOpening::galleryPhotos(loaded, elsewhere);
        QCOMPARE(alone.size(), 1);
        QCOMPARE(alone.first().id, QStringLiteral("far"));
    }

    // --- the gallery ------------------------------------------------------------------------

    void galleryOpensAtTheTappedItemAndMovesBothWays()
    {
        Chat c;
        QVERIFY(c.start());
        FullScreenGallery *gallery =
            ViewerOpening::openGallery(c.h.screen, c.mediaOf("p2"), std::nullopt, c.chat);
        // Closing destroys the gallery a little later, from the event loop. The QPointer turns
        // null at that moment, so waiting for it proves the page is really gone and not just
        // hidden.
        QPointer<FullScreenGallery> guard(gallery);
        QCOMPARE(c.h.navigator->top(), gallery);
        // The chat has seven media messages. The GIF, the video without an album and the deleted
        // photo do not become pages, which leaves four, with p2 at index 1.
        QCOMPARE(gallery->count(), 4); // p1, p2, p3, v4
        QCOMPARE(gallery->index(), 1);
        QCOMPARE(gallery->positionText(), QStringLiteral("2 of 4"));
        // The photo comes from its local copy, downloaded once.
        QTRY_VERIFY(gallery->currentPhoto() && !gallery->currentPhoto()->image().isNull());
        // The object name tells which way the page got its picture: this one belongs to a page
        // that shows a file on the device.
        QCOMPARE(gallery->currentPhoto()->objectName(), QStringLiteral("viewer-local-p2"));
        // p2 was the third file added, when two were already there, so its width is 640 + 80 =
        // 720. No other file has this width, so the page shows p2 and not a neighbour.
        QCOMPARE(gallery->currentPhoto()->image().width(), 640 + 40 * 2);

        QTest::keyClick(gallery, Qt::Key_Right);
        QCOMPARE(gallery->current().id, QStringLiteral("p3"));
        // The album of p3 and v4 shows its strip with both items.
        QCOMPARE(gallery->album(), (QList<int>{2, 3}));
        auto *slot = gallery->findChild<QWidget *>("album-strip-v4");
        QVERIFY(slot);
        // The album's positions are counted within the album, from 1: v4 is item 2 of 2 there
        // although it is the fourth page of the gallery.
        QCOMPARE(slot->accessibleName(), QStringLiteral("Item 2 of 2"));
        QTest::keyClick(gallery, Qt::Key_Right);
        QCOMPARE(gallery->index(), 3);
        QTest::keyClick(gallery, Qt::Key_Right); // the end: nothing
        QCOMPARE(gallery->index(), 3);
        // Two steps back from index 3 reach index 1. Had the extra Right at the end been
        // remembered instead of dropped, this would stop at 2.
        QTest::keyClick(gallery, Qt::Key_Left);
        QTest::keyClick(gallery, Qt::Key_Left);
        QCOMPARE(gallery->index(), 1);

        // Sideways scrolling pages too, both ways.
        auto sideways = [&](int dx) {
            QWheelEvent wheel(QPointF(400, 300), gallery->mapToGlobal(QPointF(400, 300)), QPoint(),
                              QPoint(dx, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            // sendEvent() delivers the wheel event at once, so the index can be compared directly
            // after the call.
            QApplication::sendEvent(gallery, &wheel);
        };
        // One notch is 120 units of the angle delta. A negative horizontal delta goes on to the
        // next page, a positive one goes back.
        sideways(-120);
        QCOMPARE(gallery->index(), 2);
        sideways(120);
        QCOMPARE(gallery->index(), 1);

        // With "Tap to show next media" off every click toggles the bars.
        const int w = gallery->width();
        // 20 pixels from the right edge is well inside the right third, the place that would turn
        // the page with the setting on. Here the page stays and the click only hides the bars.
        QTest::mouseClick(gallery, Qt::LeftButton, {}, QPoint(w - 20, gallery->height() / 2));
        QCOMPARE(gallery->index(), 1);
        QVERIFY(!gallery->chromeVisible());
        QTest::keyClick(gallery, Qt::Key_Escape);
        QTRY_VERIFY(!guard);

        // With it on, the side thirds move and the middle third toggles the bars.
        c.h.settings->setTapToShowNextMedia(true);
        // The same item is opened again for the second setting. The width measured on the first
        // gallery is used on, which holds because both fill the same window.
        gallery = ViewerOpening::openGallery(c.h.screen, c.mediaOf("p2"), std::nullopt, c.chat);
        guard = gallery;
        // The clicks go right, left, middle, middle. The first two move from index 1 to 2 and back
        // and leave the bars alone, so the bars are still visible before the middle clicks hide
        // and show them.
        QTest::mouseClick(gallery, Qt::LeftButton, {}, QPoint(w - 20, gallery->height() / 2));
        QCOMPARE(gallery->index(), 2);
        QTest::mouseClick(gallery, Qt::LeftButton, {}, QPoint(20, gallery->height() / 2));
        QCOMPARE(gallery->index(), 1);
        QVERIFY(gallery->chromeVisible());
        QTest::mouseClick(gallery, Qt::LeftButton, {}, QPoint(w / 2, gallery->height() / 2));
        QVERIFY(!gallery->chromeVisible());
        QTest::mouseClick(gallery, Qt::LeftButton, {}, QPoint(w / 2, gallery->height() / 2));
        QVERIFY(gallery->chromeVisible());

        QTest::keyClick(gallery, Qt::Key_Escape);
        QTRY_VERIFY(!guard);
        // The thread screen is on top again, so closing took exactly the gallery off the stack and
        // left nothing of the two visits behind.
        QCOMPARE(c.h.navigator->top(), c.h.screen);
    }

    // The download the ring starts again after a failure counts in "Data
    // used" like the one the page started by itself.
    void galleryRingDownloadCountsInDataUsed()
    {
        // The quiet start matters for the count: a bubble that fetched the file by itself would
        // use up the prepared failure or add its own bytes to the total.
        Chat c;
        QVERIFY(c.start(true));
        // A photo no earlier test has downloaded, whose first download fails.
        const QByteArray bytes = pngOf(300, 200, QColor("#0f766e"));
        const QJsonObject record = c.media->addFile("fresh", bytes, "image/png", "fresh.png");
        // Posted while the app is running, so the message arrives as a live event. The next line
        // waits until the store knows it, since mediaOf() gives an empty Media before that.
        c.h.conv->postAs("u2", c.chat, "", {{"type", "image"}, {"media", record}});
        QTRY_VERIFY(!c.mediaOf("fresh").id.isEmpty());
        // The fault applies to the next request for this file only. The page's own download meets
        // it, and the one started from the ring gets the real bytes.
        c.h.server.failNextOn(
            "GET", "/files/fresh",
            FakeFault::rawBytes("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
        FullScreenGallery *gallery =
            ViewerOpening::openGallery(c.h.screen, c.mediaOf("fresh"), std::nullopt, c.chat);
        QPointer<FullScreenGallery> guard(gallery);
        QAbstractButton *ring = nullptr;
        // Both conditions are needed: the ring must exist and the index must have recorded the
        // download as stopped. A click while the first attempt is still running would not be the
        // restart this test is about.
        QTRY_VERIFY((ring = gallery->findChild<QAbstractButton *>("media-download-fresh")) &&
                    c.h.store->mediaIndex().isStopped("fresh"));
        // Read after the failed attempt has ended, so whatever that attempt counted is already in
        // the starting value and the difference belongs to the restarted download alone.
        const qint64 before = c.h.settings->bytesDownloaded();
        ring->click();
        QTRY_VERIFY(gallery->currentPhoto() && !gallery->currentPhoto()->image().isNull());
        // The increase is exactly the file's size. A download that was not counted would give 0
        // and one counted twice would give double.
        QCOMPARE(c.h.settings->bytesDownloaded() - before, qint64(bytes.size()));
        QTest::keyClick(gallery, Qt::Key_Escape);
        QTRY_VERIFY(!guard);
    }

    // Checks the zoom as the gallery depends on it: while the picture is enlarged the gestures
    // belong to the picture, and once it is back at its fitted size they belong to the pages
    // again.
    void galleryZoomsAndPans()
    {
        Chat c;
        QVERIFY(c.start());
        FullScreenGallery *gallery =
            ViewerOpening::openGallery(c.h.screen, c.mediaOf("p1"), std::nullopt, c.chat);
        QTRY_VERIFY(gallery->currentPhoto() && !gallery->currentPhoto()->image().isNull());
        ZoomableImage *photo = gallery->currentPhoto();
        // The fitted rectangle is taken before any zoom, as the measure for the five times limit
        // checked further down.
        const QRectF fitted = photo->pictureRect();
        const QPoint middle = photo->rect().center();
        // 480 units are four wheel notches of 120 each, sent at the middle of the picture so that
        // it grows evenly on all sides.
        QWheelEvent wheel(middle, photo->mapToGlobal(middle), QPoint(), QPoint(0, 480), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // The event goes to the photo, not to the gallery, so it is the picture that zooms; the
        // gallery learns of it and reports zoomed().
        QApplication::sendEvent(photo, &wheel);
        QVERIFY(photo->scale() > 1.5);
        QVERIFY(gallery->zoomed());
        // While zoomed the keys and side clicks do not change the page.
        QTest::keyClick(gallery, Qt::Key_Right);
        QCOMPARE(gallery->index(), 0);
        // Dragging pans the zoomed picture.
        const QRectF before = photo->pictureRect();
        // The drag is 60 to the right and 30 down. The picture follows the pointer, so its left
        // edge moves right compared with the rectangle taken just before.
        QTest::mousePress(photo, Qt::LeftButton, {}, middle);
        QTest::mouseMove(photo, middle + QPoint(60, 30));
        QTest::mouseRelease(photo, Qt::LeftButton, {}, middle + QPoint(60, 30));
        QVERIFY(photo->pictureRect().left() > before.left());
        // Never beyond five times the fitted size.
        for (int i = 0; i < 10; ++i)
            photo->zoomAt(2.0, middle);
        // Ten doublings would enlarge the picture about a thousand times, so the scale must have
        // stopped at its limit. The width is compared with half a pixel to spare, for rounding.
        QCOMPARE(photo->scale(), ZoomableImage::kMaxScale);
        QVERIFY(photo->pictureRect().width() <= fitted.width() * 5 + 0.5);
        // A page change clears the zoom.
        photo->resetZoom();
        // The zoom is taken off first, because the Right key is ignored while the picture is
        // enlarged, as checked above.
        QVERIFY(!gallery->zoomed());
        QTest::keyClick(gallery, Qt::Key_Right);
        QCOMPARE(gallery->index(), 1);
        QVERIFY(!gallery->zoomed());
    }

    // An animated picture plays in the viewer, from an address or from a
    // file on this device, while it is shown; hidden, it stops.
    void animatedPicturesPlayInTheViewer()
    {
        // The three colours lie far apart: the closest pair, green and blue, differs by 260 when
        // the channel differences are added up. A tolerance of 30 therefore cannot take one frame
        // for another, even if decoding or scaling shifts a colour a little.
        const QList<QColor> colours{QColor(220, 40, 40), QColor(40, 180, 60), QColor(40, 80, 220)};
        const QByteArray gif = AnimatedPictures::gif(QSize(60, 40), colours, {4, 4, 4});
        FakeServer server;
        QVERIFY(server.listen());
        // The same bytes are served from an address and written to a file, so the two ways of
        // showing them can be judged by the same three colours.
        server.route("GET", "/moving.gif", FakeResponse::raw(200, gif, "image/gif"));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("moving.gif"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(gif) == gif.size());
        // Closed before the viewer reads the file, so that no part of it is still waiting in the
        // write buffer.
        out.close();

        ZoomableImage viewer;
        viewer.resize(300, 200);
        viewer.show();
        // Counts how many of the three colours appear over time. It looks at the middle pixel of
        // the 300 × 200 viewer again and again, and ends when all were seen or after ten seconds.
        // A picture that stands still gives 1, so only a playing one reaches 3.
        const auto coloursSeen = [&] {
            QSet<QRgb> seen;
            QDeadlineTimer deadline(10000);
            while (seen.size() < colours.size() && !deadline.hasExpired()) {
                const QColor at = viewer.grab().toImage().pixelColor(150, 100);
                for (const QColor &c : colours)
                    if (std::abs(at.red() - c.red()) + std::abs(at.green() - c.green()) +
                            std::abs(at.blue() - c.blue()) <
                        30)
                        seen.insert(c.rgb());
                // Waiting runs the event loop, without which the timer behind the animation would
                // not advance and each grab would show the same frame.
                QTest::qWait(15);
            }
            return seen.size();
        };
        viewer.showUrl(server.origin() + "/moving.gif");
        QTRY_VERIFY(!viewer.image().isNull());
        QCOMPARE(coloursSeen(), colours.size());
        // The viewer is reused without a reset, so the file also has to replace an animation that
        // is already playing.
        viewer.showFile(file);
        QCOMPARE(coloursSeen(), colours.size());
        viewer.hide();
        // Hiding does more than pause: playing ends and the count of shown frames is back at 0.
        QVERIFY(!viewer.animation()->isPlaying());
        QCOMPARE(viewer.animation()->framesShown(), 0);
        // A still picture plays nothing.
        viewer.show();
        // The viewer is visible again at this point, so it is the still picture that keeps the
        // animation from playing and not the hidden state.
        viewer.setImage(QImage(QSize(60, 40), QImage::Format_RGB32));
        QVERIFY(!viewer.animation()->isPlaying());
    }

    void gallerySavesToAChosenFolder()
    {
        Chat c;
        QVERIFY(c.start());
        QTemporaryDir target;
        const QString chosen = target.filePath(QStringLiteral("from the gallery.png"));
        QString suggested;
        // Stands in for the system's file dialog, which a test could not answer. It keeps the
        // proposed name for a later check and returns a path in the temporary folder.
        MediaSaveFlow::setSaveDialog([&](QWidget *, const QString &proposal) -> std::optional<QString> {
            suggested = proposal;
            return chosen;
        });
        FullScreenGallery *gallery =
            ViewerOpening::openGallery(c.h.screen, c.mediaOf("p2"), std::nullopt, c.chat);
        // The chat's media list loads first; a save before it has nothing to save.
        QTRY_VERIFY(gallery->count() > 0);
        gallery->save();
        // A file already here may be saved before save() returns; while a
        // save runs, its menu is hidden.
        if (gallery->saving())
            QVERIFY(gallery->findChild<QToolButton *>("viewer-menu")->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(chosen), kTestConditionLimitMs);
        QFile saved(chosen);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The saved file is compared byte for byte with what the server gave out, so a picture
        // that was decoded and encoded again on the way would be noticed.
        QCOMPARE(saved.readAll(), c.bytes.value("p2"));
        // The file may exist a moment before the gallery counts the save as finished, hence the
        // separate wait.
        QTRY_VERIFY(!gallery->saving());
        QVERIFY(suggested.endsWith(QStringLiteral(".png")));
        // The function set above refers to local variables of this test, so it is taken out again
        // before they go out of scope.
        MediaSaveFlow::setSaveDialog({});
    }

    void galleryActionsCloseFirstAndRespectProtectedContent()
    {
        Chat c;
        QVERIFY(c.start());
        QStringList calls;
        // The actions write to one list, and only as far as the gallery calls them. confirmDelete
        // takes its message by value, because a coroutine that suspends could outlive a reference
        // to the caller's argument.
        ViewerActions actions;
        actions.reply = [&](const Message &m) { calls.append("reply " + m->media->id); };
        actions.forward = [&](const Message &m) { calls.append("forward " + m->media->id); };
        actions.canDelete = [](const Message &) { return true; };
        actions.confirmDelete = [&](Message) -> QCoro::Task<bool> { co_return false; };
        actions.authorName = [](const Message &) { return QStringLiteral("Amélie Dubois 🌸"); };

        FullScreenGallery *gallery = ViewerOpening::openGallery(c.h.screen, c.mediaOf("p1"), actions, c.chat);
        QPointer<FullScreenGallery> guard(gallery);
        // The author's name comes from the authorName action. The tooltip is compared, which holds
        // the full name whatever the label has room for.
        QCOMPARE(gallery->findChild<QLabel *>("viewer-author")->toolTip(), QStringLiteral("Amélie Dubois 🌸"));
        // A declined delete leaves the gallery on the same item.
        QTest::mouseClick(gallery->findChild<QToolButton *>("viewer-delete"), Qt::LeftButton);
        // The question is answered by a coroutine, so the gallery gets a moment to react. Without
        // the wait the next checks could pass simply because nothing had happened yet.
        QTest::qWait(20);
        QVERIFY(guard);
        QCOMPARE(gallery->index(), 0);
        QTest::mouseClick(gallery->findChild<QToolButton *>("viewer-forward"), Qt::LeftButton);
        // The list holds the forward alone: the declined delete did nothing that was recorded, and
        // the message passed on is that of the item shown, p1.
        QCOMPARE(calls, QStringList{"forward p1"});
        QTRY_VERIFY(!guard);

        // The same actions are used again with one flag changed, so the difference in the buttons
        // comes from the locked content alone.
        actions.contentLocked = true;
        gallery = ViewerOpening::openGallery(c.h.screen, c.mediaOf("p1"), actions, c.chat);
        // The save menu exists but is hidden, while the forward button is not created at all,
        // hence the two kinds of check. Reply and delete do not take content out of the chat and
        // stay.
        QVERIFY(gallery->findChild<QToolButton *>("viewer-menu")->isHidden());
        QVERIFY(!gallery->findChild<QToolButton *>("viewer-forward"));
        QVERIFY(gallery->findChild<QToolButton *>("viewer-reply"));
        QVERIFY(gallery->findChild<QToolButton *>("viewer-delete"));
    }

    // --- the video player -------------------------------------------------------------------

    void videoPausesAndResumesAtItsSavedPosition()
    {
        // Declared first and so destroyed last, which keeps the clip on disk for as long as a
        // player may read it.
        QTemporaryDir folder;
        const std::optional<QString> clip = makeVideoClip(folder.path(), 40);
        if (!clip)
            QSKIP("GStreamer cannot make the test clip here");
        // The prefix "f:" marks a position that belongs to a file. A position of a media item on
        // the server has a key starting with "m:", as "m:vc" in the streaming test.
        const QString key = QStringLiteral("f:file://") + *clip + QStringLiteral("|1");
        QWidget window;
        window.resize(640, 400);
        window.show();

        auto *player = new KestranoPlayer(fileOptions(*clip, key), &window);
        // The window has no layout, so the player is given its size by hand; this is needed again
        // for the second player below.
        player->resize(window.size());
        player->show();
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), kTestConditionLimitMs);
        QVERIFY(!player->resumedAt()); // nothing stored yet
        // The duration is waited for separately, since a player may report that it plays before it
        // knows how long the video is.
        QTRY_VERIFY(player->duration() > 30s);

        // Space pauses: the controls stay shown.
        QTest::keyClick(player, Qt::Key_Space);
        QTRY_VERIFY(!player->isPlaying());
        QVERIFY(player->controlsVisible());
        // The seek happens while paused, so the position stays where it was put. The stored value
        // can then be compared with exactly 20 seconds.
        player->seekTo(20s);
        QTRY_COMPARE(storedAt(key).value_or(VideoPositions::Entry{}).seconds, 20);
        QVERIFY(storedAt(key)->synced); // no media id: nothing to synchronise

        // Speed and mute from the keyboard.
        QTest::keyClick(player, Qt::Key_Greater, Qt::ShiftModifier);
        // One step up from normal speed. The greater-than sign needs Shift on many keyboards, so
        // the key is sent with that modifier.
        QCOMPARE(player->speed(), 1.25);
        QTest::keyClick(player, Qt::Key_M);
        QCOMPARE(player->volume(), 0.0);
        // The second M brings back the volume from before muting, here the full 1.0.
        QTest::keyClick(player, Qt::Key_M);
        QCOMPARE(player->volume(), 1.0);
        // Deleted and not just hidden, so the next player can know the position only from the
        // store.
        delete player;

        // Reopened, it continues where it stopped and says so.
        player = new KestranoPlayer(fileOptions(*clip, key), &window);
        player->resize(window.size());
        player->show();
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), kTestConditionLimitMs);
        QVERIFY(player->resumedAt().has_value());
        // resumedAt() is the stored position itself and can be compared exactly. The position
        // actually reached is given a second of room, as a seek in a video may land slightly
        // before its target.
        QCOMPARE(*player->resumedAt(), std::chrono::microseconds(20s));
        QVERIFY(player->position() >= 19s);
        auto *chip = player->findChild<QWidget *>("resume-chip");
        QVERIFY(chip && chip->isVisible());
        QVERIFY(chip->findChild<QLabel *>()->text().startsWith(QStringLiteral("Resumed at 0:20")));
        // "Start over" goes back to the beginning and removes the chip.
        QTest::mouseClick(player->findChild<QToolButton *>("resume-start-over"), Qt::LeftButton);
        // The mark is cleared at once, but the jump to the start takes the player a moment, so
        // only the position is waited for.
        QVERIFY(!player->resumedAt());
        QTRY_VERIFY(player->position() < 5s);
        delete player;
    }

    // An encrypted video is downloaded before it plays. Its download failed
    // and started again from the ring, the page plays the file when it
    // arrives.
    void galleryVideoPlaysTheFileOfARestartedDownload()
    {
        Chat c;
        QVERIFY(c.start());
        // The content is 3000 equal bytes, no real encrypted video. The test is about the download
        // and about the page setting up its player when the file arrives, not about the picture.
        QJsonObject record = c.media->addFile("ve", QByteArray(3000, 'v'), "video/webm", "sealed clip.webm");
        // Set in the record the page is given. This flag is what makes it fetch the whole file
        // first instead of streaming it.
        record.insert("encrypted", true);
        const Media video = Media::fromJson(JsonValue::fromQt(record));
        // This fault stays until it is cleared, unlike one for the next request only, so attempts
        // the app repeats by itself fail as well.
        c.h.server.setRouteFault("GET", "/files/ve", FakeFault::drop());
        GalleryVideoPage page(video, c.h.window.get());
        page.resize(480, 320);
        page.show();
        MediaIndex &index = c.h.store->mediaIndex();
        QTRY_VERIFY(c.h.server.requestCount("GET", "/files/{id}") >= 1);
        // No progress entry means that the download has been given up. Only then is the server
        // repaired, so a late automatic attempt cannot deliver the file in place of the ring.
        QTRY_VERIFY_WITH_TIMEOUT(!index.progressOf("ve").has_value(), kTestConditionLimitMs);
        c.h.server.clearRouteFault("GET", "/files/ve");
        // A short wait with the server working again shows that the page does not start over by
        // itself: there is still no player, and the ring is there to be clicked.
        QTest::qWait(50);
        QVERIFY(!page.video());
        auto *ring = page.findChild<QWidget *>("media-download-ve");
        QVERIFY(ring && ring->isVisible());

        QTest::mouseClick(ring, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(index.isLocal("ve"), kTestConditionLimitMs);
        // The index knows of the file first; the page hears of it afterwards and then creates its
        // player, hence the second wait.
        QTRY_VERIFY(page.video());
    }

    void videoStreamsAndKeepsItsPositionOnTheServer()
    {
        Chat c;
        QVERIFY(c.start());
        QTemporaryDir folder;
        const std::optional<QString> clip = makeVideoClip(folder.path(), 40);
        if (!clip)
            QSKIP("GStreamer cannot make the test clip here");
        QFile file(*clip);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file is put on the server after the thread was opened and no message carries it, so
        // nothing but the player can have asked for it.
        const Media video = Media::fromJson(
            JsonValue::fromQt(c.media->addFile("vc", file.readAll(), "video/webm", "clip.webm")));
        QList<QJsonObject> sent;
        // Read by the route on each request. Setting it to 503 later makes the same route refuse,
        // without registering another one.
        int status = 204;
        c.h.server.route("PUT", "/api/v1/media/{id}/progress", [&](const FakeRequest &r) {
            sent.append(r.jsonObject());
            return status == 204 ? FakeResponse::noContent() : FakeResponse::error(status, "unavailable");
        });

        // Not here and not encrypted: it streams through the local cache.
        QPointer<FullScreenVideo> page = runSync(ViewerOpening::openVideoPlayer(c.h.screen, video));
        QVERIFY(page);
        QCOMPARE(c.h.navigator->top(), page.data());
        KestranoPlayer *player = page->player();
        QCOMPARE(player->source().kind, VideoSource::Kind::Network);
        // The player is given a local address of the stream cache, not the server's, although the
        // source counts as a network one.
        QVERIFY(StreamCache::isLocal(player->source().location));
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), kTestConditionLimitMs);
        QTRY_VERIFY(player->duration() > 30s);
        // The whole file lands on disk alongside, while the player goes on
        // reading the stream cache.
        QTRY_VERIFY_WITH_TIMEOUT(c.h.store->mediaIndex().isLocal(QStringLiteral("vc")),
                                 kTestConditionLimitMs);
        // The source is checked again after the file has landed: the running player is not
        // switched over to the file in the middle of the video.
        QVERIFY(StreamCache::isLocal(player->source().location));
        QVERIFY(player->isPlaying());

        // A seek is saved at once, on the server too.
        player->seekTo(20s);
        // Exactly one request: the seek is sent without waiting for the regular interval, and it
        // is not sent twice.
        QTRY_COMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value("position_seconds").toDouble(), 20.0);
        QVERIFY(sent.first().value("duration_seconds").toDouble() > 30);
        // A key built from the media id, and the flag true because the server accepted the value.
        QTRY_COMPARE(storedAt("m:vc"), (VideoPositions::Entry{20, true}));
        // A save the server refuses stays on this device, marked unsynced.
        status = 503;
        player->seekTo(25s);
        // The new position is kept although the server refused it. The flag false records that the
        // server still has the older 20 seconds.
        QTRY_COMPARE(storedAt("m:vc"), (VideoPositions::Entry{25, false}));
        QTest::keyClick(player, Qt::Key_Escape);
        QTRY_VERIFY(!page);

        // Reopened, the unsynced local entry wins without asking the server.
        const qsizetype asked = c.h.server.requests("GET", "/api/v1/media/vc").size();
        page = runSync(ViewerOpening::openVideoPlayer(c.h.screen, video));
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->player()->isPlaying(), kTestConditionLimitMs);
        QVERIFY(page->player()->resumedAt().has_value());
        // The 25 seconds are the value only this device has. Had the server's answer been taken,
        // the video would resume at 20.
        QCOMPARE(*page->player()->resumedAt(), std::chrono::microseconds(25s));
        QCOMPARE(c.h.server.requests("GET", "/api/v1/media/vc").size(), asked);
    }

    void refusedAddressIsRenewedOnceThenFails()
    {
        QTemporaryDir folder;
        const std::optional<QString> clip = makeVideoClip(folder.path(), 20);
        if (!clip)
            QSKIP("GStreamer cannot make the test clip here");
        QFile file(*clip);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray body = file.readAll();
        FakeServer server;
        server.listen();
        // Only the signature "fresh" is served; "old" and "stale" both get 403. Which of the two
        // outcomes a renewal has is thus decided by the variable next.
        server.route("GET", "/v/{sig}", [&](const FakeRequest &r) {
            return r.param("sig") == "fresh" ? FakeResponse::raw(200, body, "video/webm")
                                             : FakeResponse::error(403, "expired");
        });
        int renewals = 0;
        QString next = "fresh";
        KestranoPlayer::Options options;
        // The source starts with an address that is already refused and brings a function to fetch
        // a new one. The function reads next and counts renewals by reference, so the same options
        // serve both halves of the test.
        options.source =
            VideoSource::network(server.origin() + "/v/old", [&]() -> QCoro::Task<std::optional<QString>> {
                ++renewals;
                co_return server.origin() + "/v/" + next;
            });
        {
            // The inner block ends this player before the counter is set back, so it cannot add a
            // renewal to the second half.
            KestranoPlayer player(options);
            player.resize(480, 320);
            player.show();
            QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), kTestConditionLimitMs);
            // One refusal costs one renewal, and the viewer sees no error in between.
            QCOMPARE(renewals, 1);
            QVERIFY(!player.error());
        }
        // A renewed address that fails too ends in the failure; Retry renews again.
        renewals = 0;
        next = "stale";
        KestranoPlayer player(options);
        player.resize(480, 320);
        player.show();
        QTRY_VERIFY_WITH_TIMEOUT(player.error().has_value(), kTestConditionLimitMs);
        QCOMPARE(*player.error(), QStringLiteral("This video couldn't be played."));
        // Still one: the second refusal does not lead to another renewal, or a server that refuses
        // each address would be asked without end.
        QCOMPARE(renewals, 1);
        next = "fresh";
        QTest::mouseClick(player.findChild<QToolButton *>("player-retry"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), kTestConditionLimitMs);
        // Retry allows one more renewal, which now yields the working address, so the total is
        // two.
        QCOMPARE(renewals, 2);
    }

    void unplayableFileShowsTheFailureWithRetry()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("broken.webm"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 4096 equal bytes carry no video header, so the name ".webm" is the only thing about the
        // file that speaks of a video.
        file.write(QByteArray(4096, 'x'));
        file.close();
        KestranoPlayer player(fileOptions(path, QStringLiteral("f:broken")));
        player.resize(480, 320);
        player.show();
        QTRY_VERIFY_WITH_TIMEOUT(player.error().has_value(), kTestConditionLimitMs);
        QCOMPARE(*player.error(), QStringLiteral("This video couldn't be played."));
        QVERIFY(player.findChild<QWidget *>("player-error")->isVisible());
        QVERIFY(player.findChild<QToolButton *>("player-retry")->isVisible());
        // The offer to open the file elsewhere depends on the content being a video, which it is
        // not here, so Retry stands alone.
        QVERIFY(!player.findChild<QToolButton *>("player-open-outside")->isVisible());
    }

    // A video that fails here may go to another application only when its
    // content is a video, and only after the question every received file
    // that could run gets (a program sent with a video's type and a ".jar"
    // name stays one answer away from running).
    void otherAppOnlyForRealVideosAfterTheRunnableQuestion()
    {
        QTemporaryDir folder;
        // Writes a file into the temporary folder and returns its path, or an empty string when
        // opening or writing failed. The empty result is checked once for both files below.
        const auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile file(folder.filePath(name));
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? file.fileName()
                                                                                        : QString();
        };
        // The start of a WebM file: EBML magic and the "webm" document type.
        const QByteArray webm = QByteArray::fromHex("1a45dfa39f4286810142f7810142f2810442f381084282847765626d"
                                                    "4287810242858102") +
                                QByteArray(4096, '\0');
        const QString video = write("v9.webm", webm);
        // "PK" followed by 3 and 4 is the start of a ZIP archive, which is also what a ".jar" is.
        // The length is passed explicitly so that exactly these four bytes are taken.
        const QString program = write("v8.mp4", QByteArray("PK\x03\x04", 4) + QByteArray(4096, 'j'));
        QVERIFY(!video.isEmpty() && !program.isEmpty());
        QStringList asked;
        bool answer = false;
        // Replaces the question dialog. The text is kept for checking, and answer is read at the
        // time of the question, so the test can first decline and then accept.
        DocumentOpening::setConfirm([&](QWidget *, QString text) -> QCoro::Task<bool> {
            asked.append(text);
            co_return answer;
        });
        QStringList opened;
        FullScreenVideo::setOpenExternally([&](const QString &path) {
            opened.append(path);
            return true;
        });
        // A failing QCOMPARE returns from the test at once. The guard takes the two hooks out on
        // that way as well, before the variables they refer to are gone.
        const auto restore = qScopeGuard([] {
            DocumentOpening::setConfirm({});
            FullScreenVideo::setOpenExternally({});
        });
        // Builds a page whose name in the chat is independent of the file on disk, and whose
        // declared type is video/mp4 in each case. What differs between the pages is thus the
        // content and the name, the two things the rule looks at.
        const auto page = [](const QString &path, const QString &name) {
            FullScreenVideo::Inputs inputs;
            inputs.file = path;
            inputs.url = QUrl::fromLocalFile(path).toString();
            Media media;
            media.id = QFileInfo(path).baseName();
            media.mimeType = QStringLiteral("video/mp4");
            media.fileName = name;
            inputs.media = media;
            return std::make_unique<FullScreenVideo>(std::move(inputs));
        };
        // Finds the button that offers another application. The pages are not shown in this test,
        // so the checks ask isHidden(); isVisible() would be false for any button here.
        const auto offer = [](FullScreenVideo &shown) {
            return shown.player()->findChild<QToolButton *>("player-open-outside");
        };

        const auto notVideo = page(program, QStringLiteral("clip.mp4"));
        // Name and declared type both say video, yet the content is an archive, so there is no
        // offer and no question to answer.
        QVERIFY(offer(*notVideo)->isHidden());

        const auto named = page(video, QStringLiteral("holiday.jar"));
        QVERIFY(!offer(*named)->isHidden());
        offer(*named)->click();
        QTRY_COMPARE(asked.size(), 1);
        QVERIFY(asked.first().contains(QStringLiteral("holiday.jar")));
        // After the declined question some time passes, so that an opening that was only delayed
        // would be noticed.
        QTest::qWait(50);
        QVERIFY(opened.isEmpty());
        answer = true;
        offer(*named)->click();
        QTRY_COMPARE(opened, QStringList{video});
        // Each click asks anew: the first answer is not remembered, so the count is two after two
        // clicks.
        QCOMPARE(asked.size(), 2);

        // A plain video name opens without a question.
        const auto plain = page(video, QStringLiteral("holiday.webm"));
        offer(*plain)->click();
        QTRY_COMPARE(opened.size(), 2);
        // Still two questions, while two files have been opened. It is the name that calls for the
        // question, since the file is the same one as before.
        QCOMPARE(asked.size(), 2);
    }

    // The player's menu: a protected chat leaves only Delete; Share closes
    // the page before it forwards; Delete asks first and closes only when the
    // message went.
    void videoMenuFollowsTheChatsRules()
    {
        QTemporaryDir folder;
        const std::optional<QString> clip = makeVideoClip(folder.path(), 20);
        QVERIFY(clip);
        // The actions, the answers and the closing of the page all write to this one list, which
        // makes their order comparable.
        QStringList log;
        bool deleteAnswer = false;
        ViewerActions actions;
        actions.forward = [&](const Message &m) { log.append("forward " + m->id); };
        actions.canDelete = [](const Message &) { return true; };
        actions.confirmDelete = [&](Message m) -> QCoro::Task<bool> {
            log.append("confirm " + m->id);
            co_return deleteAnswer;
        };
        const auto page = [&](bool locked) {
            FullScreenVideo::Inputs inputs;
            inputs.file = *clip;
            inputs.url = QUrl::fromLocalFile(*clip).toString();
            Media media;
            media.id = QStringLiteral("v1");
            media.mimeType = QStringLiteral("video/webm");
            media.url = QStringLiteral("/media/v1");
            media.fileName = QStringLiteral("clip.webm");
            inputs.media = media;
            inputs.message = Message::fromQt(QJsonObject{{"id", "m1"},
                                                         {"chat_id", "c1"},
                                                         {"sender_id", "u2"},
                                                         {"sequence", 1},
                                                         {"type", "video"},
                                                         {"created_at", "2026-12-01T10:00:00Z"}});
            // A copy for each page, so that locking one does not change the actions the next one
            // gets.
            ViewerActions given = actions;
            given.contentLocked = locked;
            inputs.actions = given;
            auto shown = std::make_unique<FullScreenVideo>(std::move(inputs));
            // The page is not on a navigator here. It only asks to be closed by this signal, which
            // is why it is still there for the later menu calls.
            QObject::connect(shown.get(), &FullScreenVideo::closeRequested, [&] { log.append("close"); });
            return shown;
        };
        // Takes the values of the menu entries without their labels, so the rules are tested apart
        // from the wording.
        const auto values = [](const FullScreenVideo &shown) {
            QStringList out;
            for (const auto &[value, label] : shown.menuItems())
                out.append(value);
            return out;
        };
        QCOMPARE(values(*page(true)), QStringList{"delete"});
        const auto open = page(false);
        QCOMPARE(values(*open), (QStringList{"save", "share", "delete"}));
        // A message's video has no title line, whatever its file is called.
        QCOMPARE(open->findChild<QLabel *>("player-title")->text(), QString());
        // Each entry of the menu carries its icon.
        QStringList shownEntries;
        QStringList withoutIcon;
        // The timer is set before the click, because click() comes back only after the menu has
        // closed. The menu runs its own event loop meanwhile, in which the timer fires, reads the
        // entries and closes it.
        QTimer::singleShot(100, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                for (QAction *action : menu->actions()) {
                    shownEntries.append(action->text());
                    if (action->icon().isNull())
                        withoutIcon.append(action->text());
                }
                menu->close();
            }
        });
        open->findChild<QToolButton *>("video-menu")->click();
        QCOMPARE(shownEntries, (QStringList{"Save As…", "Share", "Delete"}));
        QCOMPARE(withoutIcon, QStringList());

        open->runMenu("share");
        // "close" comes before "forward": the forwarding starts when the player's page has already
        // been asked to go.
        QTRY_COMPARE(log, (QStringList{"close", "forward m1"}));
        log.clear();
        open->runMenu("delete");
        // The answer is no, so the question is the only entry and no close follows.
        QTRY_COMPARE(log, QStringList{"confirm m1"});
        deleteAnswer = true;
        open->runMenu("delete");
        // The list was not cleared after the declined try, so its question is still in front. Only
        // the accepted one is followed by a close.
        QTRY_COMPARE(log, (QStringList{"confirm m1", "confirm m1", "close"}));
    }

    // A video handed over by a later start or named on the command line
    // opens in the in-app player on the app's page stack.
    void handedOverVideoOpensInThePlayer()
    {
        Chat c;
        QVERIFY(c.start());
        const auto restore = qScopeGuard([] { ExternalVideo::setOpener({}); });
        // Handed over while no opener is set, as happens when the app is still starting. The video
        // has to be kept until somebody can show it.
        ExternalVideo::open(
            ExternalVideo{QStringLiteral("/nowhere/first.webm"), QStringLiteral("first.webm"), 1});
        // The top page from before the opener is set, to tell a newly opened player from the
        // thread screen.
        QWidget *before = c.h.navigator->top();
        Navigator::setRoot(c.h.navigator);
        // Setting the opener delivers the waiting video at once: the next line already finds its
        // page on top of the stack.
        ExternalVideo::setOpener(&ViewerOpening::openExternalVideo);
        auto *waited = qobject_cast<FullScreenVideo *>(c.h.navigator->top());
        QVERIFY(waited && waited != before);
        QCOMPARE(waited->player()->source().location, QStringLiteral("/nowhere/first.webm"));
        // A real video: the page is keyed by it and never offers it back to
        // another application.
        QTemporaryDir folder;
        const QString second = folder.filePath(QStringLiteral("second 🎬.webm"));
        QFile file(second);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The header of a WebM file followed by zero bytes. It is enough for the content to count
        // as a video, though there is nothing in it to play.
        file.write(QByteArray::fromHex("1a45dfa39f4286810142f7810142f2810442f381084282847765626d"
                                       "4287810242858102") +
                   QByteArray(4096, '\0'));
        file.close();
        ExternalVideo::open(ExternalVideo{second, QStringLiteral("second 🎬.webm"), 4128});
        auto *later = qobject_cast<FullScreenVideo *>(c.h.navigator->top());
        // The second video arrives with the opener in place and gets a page of its own above the
        // first one; it does not replace the video there.
        QVERIFY(later && later != waited);
        QCOMPARE(later->player()->source().location, second);
        QCOMPARE(later->objectName(), QStringLiteral("external-") + second);
        QCOMPARE(later->findChild<QLabel *>("player-title")->text(), QStringLiteral("second 🎬.webm"));
        QVERIFY(later->player()->findChild<QToolButton *>("player-open-outside")->isHidden());
        // A file from outside belongs to no message, so there is nothing to save, share or delete.
        QVERIFY(later->menuItems().isEmpty());
        // The navigator belongs to this test's harness, so the global pointer to it is taken back
        // before the harness goes.
        Navigator::setRoot(nullptr);
    }

    void playerHandlerGoesWithThePlayer()
    {
        // The newest player answers "pipChanged"; once it is gone nobody does,
        // and no call reaches a destroyed player.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("none.webm"));
        auto *first = new KestranoPlayer(fileOptions(path, "f:a"));
        auto *second = new KestranoPlayer(fileOptions(path, "f:b"));
        // Both players use the one shared channel, and the second took the handler over when it
        // was created. If an older player cleared the handler without checking whose it is, the
        // check on the next line would fail.
        delete first; // an older player leaves the newer one's handler alone
        QVERIFY(PlayerChannel::channel().hasHandler());
        MethodChannel host(QStringLiteral("kestrano/player"));
        // Joins this end with the player's channel, so that a call made on host arrives there as
        // if the platform had sent it.
        MethodChannel::link(host, PlayerChannel::channel());
        runSync(host.invoke(QStringLiteral("pipChanged"), true));
        QVERIFY(second->pictureInPicture());
        delete second;
        QVERIFY(!PlayerChannel::channel().hasHandler());
        bool refused = false;
        // With no handler left, the call has to come back as an error that says "not implemented".
        // Catching that shows the call was answered and neither hung nor reached the deleted
        // player.
        try {
            runSync(host.invoke(QStringLiteral("pipChanged"), false));
        } catch (const MethodChannelError &error) {
            refused = error.notImplemented();
        }
        QVERIFY(refused);
    }

    void fullScreenFlagFollowsTheWindow()
    {
        QTemporaryDir folder;
        QWidget window;
        window.resize(640, 400);
        auto *player = new KestranoPlayer(fileOptions(folder.filePath("none.webm"), "f:c"), &window);
        player->resize(window.size());
        window.show();
        QTest::qWait(20);
        // Full screen is a state of the window around the player, so both are checked: the
        // window's own state and the flag the player reports.
        player->toggleFullScreen();
        QVERIFY(window.windowState().testFlag(Qt::WindowFullScreen));
        QVERIFY(player->isFullScreen());
        // The window leaves full screen by other means: the flag follows.
        window.setWindowState(window.windowState() & ~Qt::WindowFullScreen);
        // Waited for, because the player learns of the change from an event of its window and not
        // from its own call.
        QTRY_VERIFY(!player->isFullScreen());
        player->toggleFullScreen();
        QVERIFY(player->isFullScreen());
        // Escape leaves full screen and keeps the page.
        QSignalSpy closing(player, &KestranoPlayer::closeRequested);
        // Escape has two meanings in turn: in full screen it only leaves full screen, and the next
        // press asks for the page to be closed.
        QTest::keyClick(player, Qt::Key_Escape);
        QVERIFY(!player->isFullScreen());
        QCOMPARE(closing.count(), 0);
        QTest::keyClick(player, Qt::Key_Escape);
        QCOMPARE(closing.count(), 1);
        // A player that ends in full screen gives the window back.
        player->toggleFullScreen();
        // Deleted while the window is in full screen; the destructor has to undo the state, or the
        // page behind would be left filling the screen.
        delete player;
        QVERIFY(!window.windowState().testFlag(Qt::WindowFullScreen));
    }

    // Volume and speed keys step and stop at their ends; a modifier turns a
    // key off; an embedded player leaves the arrows and Escape to its page.
    void playerKeysStopAtTheirEndsAndLeaveTheArrowsWhenEmbedded()
    {
        QTemporaryDir folder;
        QWidget window;
        auto *player = new KestranoPlayer(fileOptions(folder.filePath("none.webm"), "f:k"), &window);
        window.show();
        // The volume starts at 1.0, so Up has nowhere to go and the value stays exactly there.
        QTest::keyClick(player, Qt::Key_Up);
        QCOMPARE(player->volume(), 1.0);
        // Ten steps of 0.1 leave a rounding rest above 0; the eleventh is 0.
        for (int i = 0; i < 11; ++i)
            QTest::keyClick(player, Qt::Key_Down);
        QCOMPARE(player->volume(), 0.0);
        QTest::keyClick(player, Qt::Key_Down);
        QCOMPARE(player->volume(), 0.0);
        // Never muted: M brings full volume.
        QTest::keyClick(player, Qt::Key_M);
        QCOMPARE(player->volume(), 1.0);
        // A volume other than full shows that muting remembers the earlier value: 0.7 goes to 0
        // and back to 0.7, not to 1.0.
        player->setVolume(0.7);
        QTest::keyClick(player, Qt::Key_M);
        QCOMPARE(player->volume(), 0.0);
        QTest::keyClick(player, Qt::Key_M);
        QCOMPARE(player->volume(), 0.7);
        // Shift takes the letter keys off; Ctrl, Alt and Meta take every key off.
        QTest::keyClick(player, Qt::Key_M, Qt::ShiftModifier);
        QTest::keyClick(player, Qt::Key_M, Qt::ControlModifier);
        QTest::keyClick(player, Qt::Key_Greater, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(player->volume(), 0.7);
        QCOMPARE(player->speed(), 1.0);
        // Three presses lead from 1.0 over 0.75 and 0.5 to 0.25. The other three find the lowest
        // speed and change nothing.
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(player, Qt::Key_Less, Qt::ShiftModifier);
        QCOMPARE(player->speed(), 0.25);
        player->setSpeed(2.0);
        QTest::keyClick(player, Qt::Key_Greater, Qt::ShiftModifier);
        QCOMPARE(player->speed(), 2.0);

        // Whether the player took a key, or left it to the page around it.
        auto taken = [](KestranoPlayer *target, Qt::Key key) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
            return press.isAccepted();
        };
        QVERIFY(taken(player, Qt::Key_Left));
        QVERIFY(taken(player, Qt::Key_Right));
        KestranoPlayer::Options options = fileOptions(folder.filePath("none.webm"), "f:e");
        // An embedded player sits inside a page that has its own use for some keys: Left and Right
        // turn the gallery's pages and Escape closes it.
        options.embedded = true;
        auto *embedded = new KestranoPlayer(options, &window);
        QSignalSpy closing(embedded, &KestranoPlayer::closeRequested);
        for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Escape})
            QVERIFY2(!taken(embedded, key), qPrintable(QKeySequence(key).toString()));
        // Seeking is still possible when embedded, by a key the page does not need.
        QVERIFY(taken(embedded, Qt::Key_J));
        // Full screen is left to the page as well: F has no effect here, and no request to close
        // was sent by any of these keys.
        QTest::keyClick(embedded, Qt::Key_F);
        QVERIFY(!embedded->isFullScreen());
        QCOMPARE(closing.count(), 0);
    }

    // Double taps add up on one side and start again on the other; a drag
    // spans at most two minutes over the player's width and stays within
    // the video, its label standing above the middle.
    void playerDoubleTapsAddUpAndDragsSpanTwoMinutes()
    {
        QTemporaryDir folder;
        const std::optional<QString> clip = makeVideoClip(folder.path(), 200);
        if (!clip)
            QSKIP("GStreamer cannot make the test clip here");
        QWidget window;
        window.resize(640, 400);
        window.show();
        // Without a resume key: its seeks leave nothing in the position store.
        KestranoPlayer::Options options;
        options.source = VideoSource::file(*clip);
        auto *player = new KestranoPlayer(options, &window);
        player->resize(window.size());
        player->show();
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), kTestConditionLimitMs);
        QTRY_VERIFY(player->duration() > 190s);
        // Paused, so that the position changes through the gestures alone and can be compared to
        // the second.
        player->pause();
        QTRY_VERIFY(!player->isPlaying());
        // The position in whole seconds, cut off and not rounded, so that a few milliseconds past
        // the target do not matter.
        const auto second = [player] {
            return std::chrono::duration_cast<std::chrono::seconds>(player->position()).count();
        };
        player->seekTo(40s);
        QTRY_COMPARE(second(), 40);

        auto *gestures = player->findChild<QWidget *>(QStringLiteral("player-gestures"));
        QVERIFY(gestures && gestures->isVisible());
        QStringList shown;
        // Each double tap at x = 500, in the right part of the 640 wide player, moves ten seconds
        // on: from 40 to 50, 60 and 70. The ripple shows the sum of the row, not the single step.
        for (int i = 0; i < 3; ++i) {
            QTest::mouseDClick(gestures, Qt::LeftButton, {}, QPoint(500, 200));
            shown.append(player->findChild<QWidget *>(QStringLiteral("ripple-forward"))->accessibleName());
            QTRY_COMPARE(second(), 40 + 10 * (i + 1));
        }
        QCOMPARE(shown,
                 (QStringList{QStringLiteral("+10 s"), QStringLiteral("+20 s"), QStringLiteral("+30 s")}));
        // A tap on the left side goes from 70 to 60. It starts its own sum, so the label says ten
        // seconds back and does not offset the thirty from before.
        QTest::mouseDClick(gestures, Qt::LeftButton, {}, QPoint(100, 200));
        auto *back = player->findChild<QWidget *>(QStringLiteral("ripple-back"));
        QVERIFY(back && back->isVisible());
        QCOMPARE(back->accessibleName(), QStringLiteral("\u221210 s"));
        QCOMPARE(back->geometry().left(), 0);
        // The ripple covers 35 % of the width, starting at the left edge.
        QCOMPARE(back->width(), int(640 * 0.35));
        QTRY_COMPARE(second(), 60);
        QTRY_VERIFY(!back->isVisible());

        // The whole width moves two minutes; a drag back past the start stops at 0.
        auto *label = player->findChild<QWidget *>(QStringLiteral("player-centre-label"));
        // The press at the left edge and the move to the right edge cover the whole width.
        // Starting from 60 seconds this adds 120, so the label shows 3:00 as the target and +2:00
        // as the change.
        QTest::mousePress(gestures, Qt::LeftButton, {}, QPoint(0, 200));
        QTest::mouseMove(gestures, QPoint(640, 200));
        QVERIFY(label->isVisible());
        QVERIFY2(label->accessibleName().startsWith(QStringLiteral("3:00 / 3:")),
                 qPrintable(label->accessibleName()));
        QVERIFY(label->accessibleName().endsWith(QStringLiteral("\n+2:00")));
        // The label is centred across the 640 pixels, with one pixel allowed for an odd width.
        QVERIFY(std::abs(label->x() + label->width() / 2 - 320) <= 1);
        QVERIFY(saveScreenShot(player, "viewer-player-drag-label"));
        // Centring would put the label at half of the free height; it stands at 60 % of that,
        // above the middle. With a label 40 high that is 180 × 0.6 = 108.
        QCOMPARE(label->y(), qRound((400 - label->height()) / 2.0 * 0.6));
        // From 0 to -600 is almost the whole width back, about 112 seconds, but only 60 lie before
        // the starting position. The target stops at 0:00, and the change shown is the minute
        // really gained.
        QTest::mouseMove(gestures, QPoint(-600, 200));
        QVERIFY(label->accessibleName().startsWith(QStringLiteral("0:00 / ")));
        QVERIFY(label->accessibleName().endsWith(QStringLiteral("\n\u22121:00")));
        // Half the width is one minute, counted from the position at the press and not from the
        // last move, which gives 2:00 again after the stop at 0. Only releasing the button
        // performs the seek.
        QTest::mouseMove(gestures, QPoint(320, 200));
        QVERIFY(label->accessibleName().startsWith(QStringLiteral("2:00 / ")));
        QTest::mouseRelease(gestures, Qt::LeftButton, {}, QPoint(320, 200));
        QVERIFY(!label->isVisible());
        QTRY_COMPARE(second(), 120);

        // Space on a finished video plays it again from the start.
        player->seekTo(player->duration());
        // A seek to the very end may land a little before it, so a second of room is left.
        QTRY_VERIFY(player->position() >= player->duration() - 1s);
        QTest::keyClick(player, Qt::Key_Space);
        QTRY_VERIFY(player->isPlaying());
        QVERIFY(player->position() < 5s);
        delete player;
    }

    void playerTexts_data()
    {
        // The rows cover the changes of format: seconds get two digits below a minute, minutes are
        // not padded, and from 3600 seconds an hour is put in front, after which the minutes have
        // two digits as well. For example, 3725 is 3600 + 120 + 5.
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("5 s") << 5 << "0:05";
        QTest::newRow("59 s") << 59 << "0:59";
        QTest::newRow("754 s") << 754 << "12:34";
        QTest::newRow("one hour") << 3600 << "1:00:00";
        QTest::newRow("3725 s") << 3725 << "1:02:05";
    }
    void playerTexts()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(PlayerTexts::playerTime(std::chrono::seconds(seconds)), text);
    }

    void speedSteps()
    {
        // At the fastest and the slowest speed a further step returns the same speed; it does not
        // wrap around to the other end.
        QCOMPARE(PlayerTexts::stepSpeed(2.0, +1), 2.0);
        QCOMPARE(PlayerTexts::stepSpeed(0.25, -1), 0.25);
        QCOMPARE(PlayerTexts::stepSpeed(PlayerTexts::stepSpeed(1.0, 1), 1), 1.5);
        // 1.1 is not one of the steps, so it has no neighbour to go to. The expected answer is the
        // normal speed, even though the step asked for is upwards.
        QCOMPARE(PlayerTexts::stepSpeed(1.1, 1), 1.0);
        QStringList labels;
        for (double step : PlayerTexts::speedSteps())
            labels.append(PlayerTexts::speedLabel(step));
        QCOMPARE(labels, (QStringList{"0.25×", "0.5×", "0.75×", "1×", "1.25×", "1.5×", "1.75×", "2×"}));
    }

    // --- positions --------------------------------------------------------------------------

    void resumeRules_data()
    {
        // The two answers are not opposites: at 4 seconds the video is neither watched nor worth
        // resuming, since too little has been seen. 1145 of 1200 seconds is just over 95 % and
        // counts as watched, while 1080 is 90 % with two minutes left and does not. In the 9
        // second video position 2 has only 7 seconds left and counts as the end.
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("duration");
        QTest::addColumn<bool>("watched");
        QTest::addColumn<bool>("worth");
        QTest::newRow("19:05 of 20 min") << 1145 << 1200 << true << false;
        QTest::newRow("18:00 of 20 min") << 1080 << 1200 << false << true;
        QTest::newRow("4 s") << 4 << 600 << false << false;
        QTest::newRow("40 s of 10 min") << 40 << 600 << false << true;
        QTest::newRow("last 10 s") << 591 << 600 << true << false;
        QTest::newRow("9 s video") << 2 << 9 << true << false;
    }
    void resumeRules()
    {
        QFETCH(int, position);
        QFETCH(int, duration);
        QFETCH(bool, watched);
        QFETCH(bool, worth);
        QCOMPARE(VideoPositions::watchedToEnd(std::chrono::seconds(position), std::chrono::seconds(duration)),
                 watched);
        QCOMPARE(
            VideoPositions::worthResuming(std::chrono::seconds(position), std::chrono::seconds(duration)),
            worth);
    }

    void positionsAreSealedAndSavedOneAtATime()
    {
        // Emptied first, because the count of 20 below includes whatever earlier tests have
        // stored.
        QDir(EncryptedStore::directoryFor()).removeRecursively();
        // Many players saving at once: every entry survives.
        std::vector<QCoro::Task<>> saves;
        // A QCoro task starts running when it is created, so all twenty saves are under way before
        // the first is waited for. If each read the record, added its entry and wrote it back
        // without regard to the others, entries would be lost.
        for (int i = 0; i < 20; ++i)
            saves.push_back(VideoPositions::write(QStringLiteral("m:concurrent-%1").arg(i),
                                                  std::chrono::seconds(30 + i), 600s, i % 2 == 0));
        for (QCoro::Task<> &save : saves)
            runSync(std::move(save));
        const QJsonObject all = runSync(VideoPositions::all());
        QCOMPARE(all.size(), 20);
        // Entry 7 was saved with 30 + 7 seconds and, being odd, as not synced; entry 8 with 38
        // seconds and as synced. Position and flag thus stayed together with their own key.
        QCOMPARE(storedAt("m:concurrent-7"), (VideoPositions::Entry{37, false}));
        QCOMPARE(storedAt("m:concurrent-8"), (VideoPositions::Entry{38, true}));
        // Watched to the end removes the entry.
        runSync(VideoPositions::write("m:concurrent-7", 1145s, 1200s, true));
        // 1145 of 1200 seconds counts as watched to the end, so this write deletes the entry of 37
        // seconds instead of replacing it.
        QVERIFY(!storedAt("m:concurrent-7"));
        // Nothing of it is readable on disk.
        const QString record =
            EncryptedStore(QStringLiteral("video-positions")).recordPath(QStringLiteral("video_positions"));
        // The raw file is read past the store. The keys contain the word "concurrent", so finding
        // it here would mean that the record lies on disk unencrypted.
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("concurrent"));
    }

    void positionsKeepTheNewest300()
    {
        QDir(EncryptedStore::directoryFor()).removeRecursively();
        // Each reading of the clock gives a later time, so no two entries are equally old. With
        // the real clock, fast writes could share a time and leave open which one has to go.
        qint64 now = 1'000'000;
        VideoPositions::setClock([&now] { return now++; });
        for (int i = 0; i < 301; ++i)
            runSync(VideoPositions::write(QStringLiteral("m:%1").arg(i), 60s, 600s, true));
        // The clock refers to a local variable, so it is taken out as soon as the writes are done.
        VideoPositions::setClock({});
        const QJsonObject all = runSync(VideoPositions::all());
        QCOMPARE(all.size(), 300);
        // 301 entries are one too many, and m:0 has the oldest time. The last one written is still
        // there, so it is age that decides and not the order of the keys.
        QVERIFY(!all.contains("m:0"));
        QVERIFY(all.contains("m:300"));
        // An entry is stored as an array whose first element is the position in seconds.
        QCOMPARE(all.value("m:300").toArray().at(0).toInt(), 60);
    }

    void malformedPositionsReadAsEmpty()
    {
        QDir(EncryptedStore::directoryFor()).removeRecursively();
        // Puts valid JSON of the wrong kind in place of the record: a string where an object is
        // expected.
        runSync(
            EncryptedStore(QStringLiteral("video-positions"))
                .writeJson(QStringLiteral("video_positions"), QJsonValue(QStringLiteral("not an object"))));
        QVERIFY(runSync(VideoPositions::all()).isEmpty());
        // Writing after that has to work too: the unusable record is replaced by a new one and
        // does not block later saves.
        runSync(VideoPositions::write("m:x", 42s, 600s, false));
        QCOMPARE(storedAt("m:x"), (VideoPositions::Entry{42, false}));
    }

    void progressWriterThrottles()
    {
        // The writer gets this variable as its clock, in milliseconds, so ten seconds pass by
        // setting it to 10000 and the test need not wait.
        qint64 now = 0;
        QList<qint64> saved;
        ProgressWriter writer(
            [&](std::chrono::microseconds position, std::chrono::microseconds) -> QCoro::Task<> {
                // Keeps the whole seconds the writer hands over. The coroutine ends at once, so a
                // save is complete as soon as it was started.
                saved.append(VideoPositions::wholeSeconds(position));
                co_return;
            },
            10s, [&now] { return now; });
        writer.tick(1s, 60s); // starts counting only
        now = 5000;
        // Five seconds after the first tick is only half of the interval, so nothing is saved yet.
        writer.tick(5s, 60s);
        QVERIFY(saved.isEmpty());
        now = 10000;
        writer.tick(10s, 60s);
        // At 10000 ms the interval is full and the current position, 10 seconds, is saved.
        QCOMPARE(saved, QList<qint64>{10});
        // Pausing twice in the same second saves once.
        writer.flush(std::chrono::milliseconds(12200), 60s);
        writer.flush(std::chrono::milliseconds(12900), 60s);
        QCOMPARE(saved, (QList<qint64>{10, 12}));
        // No duration: nothing.
        writer.flush(20s, 0s);
        QCOMPARE(saved.size(), 2);
    }

    // --- maps and the location viewer -------------------------------------------------------

    void locationViewerShowsTilesAndPans()
    {
        // Without this, tiles kept on disk by an earlier run could be shown without a request, and
        // the checks on the tiles asked for would fail.
        QDir(EncryptedStore::directoryFor()).removeRecursively();
        FakeServer server;
        server.listen();
        FakeTiles tiles(server);
        MapTiles::setOrigin(tiles.origin());
        QList<QUrl> opened;
        // Catches the addresses that would otherwise open in a browser, so the buttons of the
        // viewer can be clicked in the test.
        LinkOpener::instance().openExternal = [&](const QUrl &url) {
            opened.append(url);
            return true;
        };

        // The value is shared between the bubble and the viewer; the test plays the bubble's part
        // and holds one of the references.
        auto bubble =
            LocationValue::make({{"latitude", 48.8584}, {"longitude", 2.2945}, {"label", "Tour Eiffel"}});
        auto *viewer = new LocationViewerScreen(bubble);
        viewer->resize(800, 600);
        viewer->show();
        QCOMPARE(viewer->title(), QStringLiteral("Tour Eiffel"));
        QCOMPARE(viewer->subtitle(), QStringLiteral("48.85840, 2.29450"));
        PlaceMap *map = viewer->map();
        QCOMPARE(map->zoom(), 16);
        QTRY_VERIFY_WITH_TIMEOUT(map->tilesDrawn() >= 6, kTestConditionLimitMs);
        // At zoom 16 the world is 65536 tiles wide. Longitude 2.2945 lies at (2.2945 + 180) / 360
        // of that, which is 33185.7 and so in column 33185.
        QVERIFY(tiles.asked().contains(QStringLiteral("16/33185/22545")));
        QVERIFY(tiles.userAgents().first().contains("KestranoPlaceMap"));

        // Dragging pans: the centre moves west when the map is pulled east,
        // and the newly shown tiles are fetched.
        const qsizetype askedBefore = tiles.asked().size();
        const GeoPoint before = map->centre();
        const QPoint middle = map->rect().center();
        // The drag is made in ten moves of 60 pixels, as a hand would do it, 600 in all. That is
        // more than two tiles of 256 pixels, so new columns are sure to come into view.
        QTest::mousePress(map, Qt::LeftButton, {}, middle);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(map, middle + QPoint(step * 60, 0));
        QTest::mouseRelease(map, Qt::LeftButton, {}, middle + QPoint(600, 0));
        QVERIFY(map->centre().longitude < before.longitude);
        QTRY_VERIFY(tiles.asked().size() > askedBefore);
        // A tile is fetched once: kept tiles come from memory or the disk.
        QStringList unique = tiles.asked();
        unique.removeDuplicates();
        // The list has an entry for each request. Without duplicates it is as long as before, so
        // no tile was asked for twice while the map moved.
        QCOMPARE(unique.size(), tiles.asked().size());

        // The bubble's value moves on; the viewer follows without recentring.
        const GeoPoint centred = map->centre();
        // The end of the live location lies in the past, so the title changes to the ended state.
        // The coordinates change as well, but the map stays where the user has moved it.
        bubble->setValue({{"latitude", 48.86}, {"longitude", 2.30}, {"live_until", "2020-01-01T00:00:00Z"}});
        QCOMPARE(viewer->title(), QStringLiteral("Live location ended"));
        QCOMPARE(map->centre(), centred);
        // The bubble going away leaves the viewer working on the last value.
        std::weak_ptr<LocationValue> shared = bubble;
        bubble.reset();
        // The viewer holds the last reference now. That the value is freed with the viewer is
        // checked after the delete below.
        QVERIFY(!shared.expired());

        QTest::mouseClick(viewer->findChild<QToolButton *>("open-in-maps"), Qt::LeftButton);
        // The address uses the newest coordinates, not those the viewer was opened with, and
        // writes them without trailing zeros.
        QCOMPARE(opened.last(), QUrl("https://www.google.com/maps/search/?api=1&query=48.86,2.3"));
        QTest::mouseClick(map->findChild<QToolButton *>("map-attribution"), Qt::LeftButton);
        QCOMPARE(opened.last(), PlaceMap::attributionUrl());
        delete viewer;
        QVERIFY(shared.expired());
        // The catching function refers to the local list, and the opener is shared by the whole
        // process, so the default is put back here.
        LinkOpener::instance().reset();
        MapTiles::setOrigin({});
    }

    void failedTilesAreRetriedBoundedly()
    {
        QDir(EncryptedStore::directoryFor()).removeRecursively();
        FakeServer server;
        server.listen();
        FakeTiles tiles(server);
        MapTiles::setOrigin(tiles.origin());
        MapTiles &cache = MapTiles::instance();
        int readyCount = 0;
        QObject watcher;
        // The watcher is the connection's context object. The tile cache is a singleton that lives
        // on after the test, and the connection ends with the watcher, so the lambda cannot be
        // called once its variables are gone.
        connect(&cache, &MapTiles::ready, &watcher, [&](const MapTiles::Tile &tile) {
            readyCount += tile == MapTiles::Tile{3, 1, 1} ? 1 : 0;
        });
        tiles.failNext(2);
        // peek() does not wait: it returns an empty picture and starts the loading, and ready()
        // tells when a second call will find the tile.
        QVERIFY(cache.peek({3, 1, 1}).isNull());
        QTRY_COMPARE(readyCount, 1);
        // Two failures and one success make three requests, yet ready() came once: the failed
        // attempts are not announced.
        QCOMPARE(tiles.asked(), (QStringList{"3/1/1", "3/1/1", "3/1/1"}));
        QCOMPARE(cache.peek({3, 1, 1}).size(), QSize(256, 256));
        // Kept on disk: a new session reads it without the network.
        cache.dropMemory();
        // The memory is empty, so the first look finds nothing again, but this time the tile is
        // read from disk. ready() fires a second time while the number of requests stays at 3.
        QVERIFY(cache.peek({3, 1, 1}).isNull());
        QTRY_COMPARE(readyCount, 2);
        QCOMPARE(tiles.asked().size(), 3);
        // A tile that keeps failing stays empty and is not asked for again.
        tiles.failNext(10);
        cache.peek({3, 2, 2});
        // Three more attempts on top of the three before make six, after which the cache gives up.
        QTRY_COMPARE(tiles.asked().size(), 6);
        QTest::qWait(100);
        QVERIFY(cache.peek({3, 2, 2}).isNull());
        // The peek() just before could have started another round. The wait gives it time to show,
        // and the count must still be six.
        QTest::qWait(100);
        QCOMPARE(tiles.asked().size(), 6);
        MapTiles::setOrigin({});
    }

    void keptTilesStayWithinTheirRoom()
    {
        QDir(EncryptedStore::directoryFor()).removeRecursively();
        FakeServer server;
        server.listen();
        FakeTiles tiles(server);
        MapTiles::setOrigin(tiles.origin());
        MapTiles &cache = MapTiles::instance();
        QSet<int> loaded;
        QObject watcher;
        connect(&cache, &MapTiles::ready, &watcher,
                [&](const MapTiles::Tile &tile) { loaded.insert(tile.x); });
        // Lists the kept tiles by reading the folder itself instead of asking the cache. The key
        // is column and row, taken from the directory's name and the file's name, so "0/3" is tile
        // x = 0, y = 3.
        auto sizes = [] {
            QHash<QString, qint64> found;
            QDirIterator walk(MapTiles::folder(), {QStringLiteral("*.tile")}, QDir::Files,
                              QDirIterator::Subdirectories);
            while (walk.hasNext()) {
                const QFileInfo info(walk.next());
                found.insert(info.dir().dirName() + u'/' + info.completeBaseName(), info.size());
            }
            return found;
        };
        auto bytes = [](const QHash<QString, qint64> &found) {
            qint64 total = 0;
            for (qint64 size : found)
                total += size;
            return total;
        };
        for (int x = 0; x < 8; ++x) {
            // Eight tiles of one row are loaded one after the other, so x = 0 is the oldest and x
            // = 7 the newest.
            cache.peek({4, x, 3});
            QTRY_VERIFY(loaded.contains(x));
            QTest::qWait(15); // distinct use times
        }
        // A tile may be announced before its file is written, so the files are waited for on their
        // own.
        QTRY_COMPARE(sizes().size(), 8);
        const qint64 all = bytes(sizes());
        QCOMPARE(runSync(cache.prune()), 0); // within the default room

        // The first tile is used again from disk, so it counts as recent.
        cache.dropMemory();
        loaded.clear();
        // With the memory dropped the tile has to come from disk, and reading it there renews its
        // time of use. The number of requests stays at 8, which shows that the server was not
        // involved.
        cache.peek({4, 0, 3});
        QTRY_VERIFY(loaded.contains(0));
        QCOMPARE(tiles.asked().size(), 8);
        QTest::qWait(50);
        // Half of what is stored now, so pruning has to remove something.
        cache.setDiskLimit(all / 2);
        QVERIFY(runSync(cache.prune()) > 0);
        const QHash<QString, qint64> left = sizes();
        // Pruning goes below the limit, to three quarters of it, so that the next few tiles do not
        // make it necessary again. If the tiles took 8000 bytes, the limit would be 4000 and at
        // most 3000 would remain.
        QVERIFY(bytes(left) <= all / 2 / 4 * 3);
        // The least recently used go first; the tile used again stays.
        QVERIFY(left.contains(QStringLiteral("0/3")));
        QVERIFY(!left.contains(QStringLiteral("1/3")));
        QVERIFY(left.contains(QStringLiteral("7/3")));
        // The limit and the origin belong to the shared cache and would otherwise hold for later
        // tests.
        cache.setDiskLimit(MapTiles::kDiskLimit);
        MapTiles::setOrigin({});
    }

    void ownLiveLocationShowsTheStripAndStops()
    {
        // Positions for the sharer come from here, never the system.
        struct Still : PositionSource {
            QCoro::Task<LocationFix> current() override
            {
                co_return LocationFix{52.5, 13.4, 10, std::nullopt};
            }
        };
        // The sharer asks for a position while it shares. A fixed answer keeps the test away from
        // the system's location service and any permission it may need.
        LiveLocationSharer::instance().setPositionSource(std::make_shared<Still>());
        // The bubble's small map draws tiles of the fake server. The origin
        // stays on loopback afterwards: the thread's last paints may come
        // after this test.
        ThreadHarness h;
        FakeTiles tiles(h.server);
        MapTiles::setOrigin(tiles.origin());
        h.conv->addUser({"u2", "Amélie Dubois 🌸", {}, "amelie"});
        const QString chat = h.conv->addDirectChat("u1", "u2", "c1");
        // Thirty seconds more than 50 minutes: the text rounds down to whole minutes, so "50 min
        // left" stays true while the test takes some seconds to get there.
        const QString until = QDateTime::currentDateTimeUtc().addSecs(50 * 60 + 30).toString(Qt::ISODate);
        const QJsonObject live{{"latitude", 52.5}, {"longitude", 13.4}, {"live_until", until}};
        // The other user's live location runs just as long. It is there to show that the strip
        // leaves it out.
        h.conv->addMessage(chat, "u2", "", {{"type", "location"}, {"location", live}});
        // The id the server gave the user's own message; the sharer and the stop request are both
        // checked against it.
        const QString mine = h.conv->addMessage(chat, "u1", "", {{"type", "location"}, {"location", live}})
                                 .value("id")
                                 .toString();
        QList<QString> stopped;
        h.server.route(
            "POST", "/api/v1/chats/{id}/messages/{mid}/live-location/stop", [&](const FakeRequest &r) {
                stopped.append(r.param("mid"));
                // The answer is the same location with its end one second in the past, as a server
                // would report it after stopping. The strip goes away because no own location is
                // live any more.
                QJsonObject ended = live;
                ended.insert("live_until", QDateTime::currentDateTimeUtc().addSecs(-1).toString(Qt::ISODate));
                return FakeResponse::data(QJsonObject{{"id", r.param("mid")},
                                                      {"chat_id", "c1"},
                                                      {"sender_id", "u1"},
                                                      {"sequence", 2},
                                                      {"type", "location"},
                                                      {"location", ended},
                                                      {"created_at", "2026-12-01T10:00:00Z"}});
            });
        QVERIFY(h.start());
        QVERIFY(h.open(chat));
        auto *strip = h.screen->findChild<LiveLocationStrip *>();
        QTRY_VERIFY(strip && strip->isVisible());
        // Only the user's own live location, announced to the sharer.
        QCOMPARE(strip->liveNow().size(), 1);
        QCOMPARE(strip->text(), QStringLiteral("Sharing live location · 50 min left"));
        // The strip does more than show text: it tells the sharer about the message, which then
        // sends positions for it.
        QTRY_VERIFY(LiveLocationSharer::instance().sharing(mine));

        runSync(strip->stopAll());
        // One request, for the own message; the other user's location is not touched.
        QCOMPARE(stopped, QList<QString>{mine});
        QVERIFY(!LiveLocationSharer::instance().sharing(mine));
        QTRY_VERIFY(!strip->isVisible());
        // The sharer is a singleton, so it is stopped and gets its normal source back before the
        // harness it worked with goes.
        LiveLocationSharer::instance().stopAll();
        LiveLocationSharer::instance().setPositionSource({});
    }

    // The viewer of a live location reads its times as the bubble does.
    void liveLocationTimes_data()
    {
        // The rows cover both parts of the line. Hours without minutes drop the minutes, 59:30 is
        // cut to 59 and not rounded up to an hour, and 20 seconds has its own wording. An update
        // 30 seconds ago is "just now".
        QTest::addColumn<int>("leftSeconds");
        QTest::addColumn<int>("updatedSecondsAgo"); // -1: no update time
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("hours and minutes") << 90 * 60 << 5 * 60 << "updated 5 min ago · 1 h 30 min left";
        QTest::newRow("whole hour") << 60 * 60 << -1 << "1 h left";
        QTest::newRow("minutes rounded down") << 59 * 60 + 30 << 30 << "updated just now · 59 min left";
        QTest::newRow("under a minute") << 20 << 2 * 3600 << "updated 2 h ago · less than a minute left";
    }
    void liveLocationTimes()
    {
        QFETCH(int, leftSeconds);
        QFETCH(int, updatedSecondsAgo);
        QFETCH(QString, subtitle);
        // A fixed moment, from which the times in the location are counted. With the real clock a
        // row could change its text if a minute passed during the test.
        const QDateTime now(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);
        TextClock::instance().setNow([now] { return now; });
        const auto realClock = qScopeGuard([] { TextClock::instance().reset(); });
        QJsonObject location{{"latitude", 48.8584},
                             {"longitude", 2.2945},
                             {"live_until", now.addSecs(leftSeconds).toString(Qt::ISODate)}};
        // A row with -1 leaves the field out entirely, and the line then has only its second part,
        // without a separator.
        if (updatedSecondsAgo >= 0)
            location.insert("live_updated_at", now.addSecs(-updatedSecondsAgo).toString(Qt::ISODate));
        LocationViewerScreen viewer(LocationValue::make(location));
        QCOMPARE(viewer.title(), QStringLiteral("Live location"));
        QCOMPARE(viewer.subtitle(), subtitle);
        // The bubble's text is made for the same location and the same moment, so the two places
        // cannot drift apart in their wording.
        QCOMPARE(MessageContents::describeLocation(location, now).subtitle, subtitle);
    }

    void mapsSearchAddress()
    {
        // A whole number keeps one decimal: 13 is written as 13.0. Other values are written with
        // the digits they need.
        QCOMPARE(LocationTexts::mapsSearchUrl(52.5, 13).query(), QStringLiteral("api=1&query=52.5,13.0"));
        QCOMPARE(LocationTexts::mapsSearchUrl(48.8584, 2.2945).query(),
                 QStringLiteral("api=1&query=48.8584,2.2945"));
    }

    void controllerOutlivesItsMap()
    {
        // The controller is handed to the map by pointer and is used here before, during and after
        // the map's life. It has to know whether a map is attached in each of these phases.
        PlaceMapController controller;
        controller.move(1, 2); // no map yet: nothing
        auto *map = new PlaceMap(
            PlaceMap::Inputs{{10, 10}, 15, std::nullopt, false, std::nullopt, true, {}, &controller});
        QVERIFY(controller.attached());
        controller.move(48.8584, 2.2945);
        // The map was created with zoom 15, so move() does not only change the centre but also
        // sets zoom 16.
        QCOMPARE(map->zoom(), 16);
        QVERIFY(std::abs(map->centre().latitude - 48.8584) < 1e-6);
        // The map has to detach itself when it is destroyed. The controller would otherwise keep a
        // pointer to it and use it in the next move().
        delete map;
        QVERIFY(!controller.attached());
        controller.move(3, 4); // the map is gone: nothing, and no crash
    }

    // --- profile photos ---------------------------------------------------------------------

    void profilePhotosPageAndDelete()
    {
        Chat c;
        QVERIFY(c.start());
        const QString origin = c.h.server.origin();
        for (const char *id : {"a", "b", "c"})
            c.h.server.route("GET", QStringLiteral("/pics/%1").arg(id),
                             FakeResponse::raw(200, pngOf(300, 300, Qt::darkCyan), "image/png"));
        // Three photos, with the first marked as current. The list is captured by the route and is
        // not shortened after a deletion.
        QJsonArray photos;
        for (const char *id : {"a", "b", "c"})
            photos.append(
                QJsonObject{{"id", id}, {"url", origin + "/pics/" + id}, {"is_current", QString(id) == "a"}});
        c.h.server.route("GET", "/api/v1/users/{id}/photos",
                         [&](const FakeRequest &) { return FakeResponse::data(photos); });
        QStringList deleted;
        // The server answers a deletion with the changed user. The viewer passes that user to the
        // callback, which is how the count of changes rises.
        c.h.server.route("DELETE", "/api/v1/users/me/photos/{id}", [&](const FakeRequest &r) {
            deleted.append(r.param("id"));
            return FakeResponse::data(QJsonObject{{"id", "u1"},
                                                  {"phone_number", "+15550100"},
                                                  {"display_name", "Ann Lee"},
                                                  {"created_at", "2026-01-01T00:00:00Z"}});
        });
        int changes = 0;
        // No user id is given, and the viewer offers deletion. Further down another person's
        // photos are opened with the id u2, and there the button is hidden.
        auto *viewer = ProfilePhotosViewer::open(
            c.h.screen, origin + "/pics/a", [&](const User &) { ++changes; }, "Ann Lee", std::nullopt);
        QPointer<ProfilePhotosViewer> guard(viewer);
        QTRY_VERIFY(viewer->photos().has_value());
        QCOMPARE(viewer->titleText(), QStringLiteral("1 of 3"));
        QTRY_VERIFY(!viewer->findChild<ZoomableImage *>("profile-photos")->image().isNull());
        QVERIFY(saveScreenShot(viewer, QStringLiteral("viewer-profile-photos")));
        // Nothing happens before the first photo or after the last: the three presses to the right
        // end at index 2 and do not wrap around.
        QTest::keyClick(viewer, Qt::Key_Left); // the first: nothing
        QCOMPARE(viewer->index(), 0);
        QTest::keyClick(viewer, Qt::Key_Right);
        QTest::keyClick(viewer, Qt::Key_Right);
        QTest::keyClick(viewer, Qt::Key_Right); // the last: nothing
        QCOMPARE(viewer->index(), 2);

        // Deleting the last of three leaves the new last one shown.
        viewer->deleteCurrent();
        QDialog *ask = nullptr;
        // The question is looked up and stored within the waited condition, because the dialog
        // does not exist yet when deleteCurrent() returns.
        QTRY_VERIFY((ask = c.h.window->findChild<QDialog *>("delete-photo-dialog")) && ask->isVisible());
        QVERIFY(ask->findChild<QLabel *>(QString(), Qt::FindChildrenRecursively));
        bool toldItGoes = false;
        for (QLabel *label : ask->findChildren<QLabel *>())
            toldItGoes =
                toldItGoes || label->text() == QStringLiteral("It will be removed from your profile.");
        QVERIFY(toldItGoes);
        // The button is found by its text, as the user would. Nothing is sent before this click.
        for (QAbstractButton *button : ask->findChildren<QAbstractButton *>())
            if (button->text() == QStringLiteral("Delete"))
                button->click();
        QTRY_COMPARE(deleted, QStringList{"c"});
        QTRY_VERIFY(!viewer->deleting());
        QCOMPARE(changes, 1);
        // The shown photo was at index 2, which no longer exists after the deletion. The viewer
        // moves to the new last index, 1, and the title counts two photos.
        QCOMPARE(viewer->index(), 1);
        QCOMPARE(viewer->titleText(), QStringLiteral("2 of 2"));

        // Someone else's photos cannot be deleted; their avatar opens them.
        viewer->close();
        AvatarSpec look;
        look.photoUrl = origin + "/pics/b";
        TappableAvatar avatar(new ChatAvatar(look), "Amélie", QStringLiteral("u2"));
        QVERIFY(avatar.tappable());
        QTest::mouseClick(&avatar, Qt::LeftButton);
        // The click opens the viewer on the navigator found through the app and not on the avatar,
        // which is why it is looked for on top of the stack.
        auto *other = qobject_cast<ProfilePhotosViewer *>(c.h.navigator->top());
        QVERIFY(other);
        QTRY_VERIFY(other->photos().has_value());
        QVERIFY(other->findChild<QToolButton *>("photo-delete")->isHidden());
        // The path shows whose photos were asked for: those of the person behind the avatar, u2,
        // not the user's own.
        QCOMPARE(c.h.server.requests("GET", "/api/v1/users/{id}/photos").last().path,
                 QStringLiteral("/api/v1/users/u2/photos"));
        // A group's picture opens alone; an avatar without a photo opens nothing.
        TappableAvatar group(new ChatAvatar(look), "Hiking trip ⛰️", std::nullopt);
        QTest::mouseClick(&group, Qt::LeftButton);
        QVERIFY(qobject_cast<FullScreenPhoto *>(c.h.navigator->top()));
        // Without a photo address there is nothing to open, so the avatar neither reacts to clicks
        // nor opens anything when asked directly.
        TappableAvatar plain(new ChatAvatar(AvatarSpec{}), "Priya", QStringLiteral("u4"));
        QVERIFY(!plain.tappable());
        QVERIFY(!plain.openPhoto());
    }

    // The photos page sideways: keys and sideways scrolling turn them with a
    // slide (none with reduced motion); a photo without an address shows the
    // person symbol.
    void profilePhotosPageSideways()
    {
        Chat c;
        QVERIFY(c.start());
        const QString origin = c.h.server.origin();
        c.h.server.route("GET", "/pics/a",
                         FakeResponse::raw(200, pngOf(300, 300, Qt::darkCyan), "image/png"));
        // The second photo has a null address. It still counts as a page, so that the position and
        // the number of photos stay right, and shows the symbol instead of a picture.
        const QJsonArray photos{QJsonObject{{"id", "a"}, {"url", origin + "/pics/a"}, {"is_current", true}},
                                QJsonObject{{"id", "b"}, {"url", QJsonValue()}, {"is_current", false}}};
        c.h.server.route("GET", "/api/v1/users/{id}/photos", FakeResponse::data(photos));
        auto *viewer =
            ProfilePhotosViewer::open(c.h.screen, origin + "/pics/a", {}, "Amélie", QStringLiteral("u2"));
        QTRY_VERIFY(viewer->photos().has_value());
        auto *missing = viewer->findChild<QWidget *>("profile-photo-missing");
        // The symbol's widget exists from the start but is hidden while a photo with an address is
        // shown.
        QVERIFY(missing && !missing->isVisible());
        QTest::keyClick(viewer, Qt::Key_Right);
        QCOMPARE(viewer->index(), 1);
        // The widget of the slide exists only while the pages move; waiting for it to go is how
        // the test knows that the movement has ended.
        QVERIFY(viewer->findChild<QWidget *>("page-slide"));
        QTRY_VERIFY(!viewer->findChild<QWidget *>("page-slide"));
        QVERIFY(missing->isVisible());
        QVERIFY(!viewer->findChild<ZoomableImage *>("profile-photos")->isVisible());
        QVERIFY(saveScreenShot(viewer, QStringLiteral("viewer-profile-photo-missing")));

        const auto sideways = [&](int dx) {
            QWheelEvent wheel(QPointF(200, 300), viewer->mapToGlobal(QPointF(200, 300)), QPoint(),
                              QPoint(dx, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewer, &wheel);
        };
        c.h.settings->setReduceAnimations(true);
        // With reduced motion the page changes within the event, so the index is right and no
        // slide is there even directly afterwards.
        sideways(120);
        QCOMPARE(viewer->index(), 0);
        QVERIFY(!viewer->findChild<QWidget *>("page-slide"));
        sideways(-60); // half a notch: not yet
        QCOMPARE(viewer->index(), 0);
        // The second half completes the notch: -60 and -60 make -120 and the page turns. A
        // touchpad sends many small steps, which would otherwise each turn a page or be lost.
        sideways(-60);
        QCOMPARE(viewer->index(), 1);
        c.h.settings->setReduceAnimations(false);
    }

    // --- the crop screen --------------------------------------------------------------------

    void cropScreenGivesTheChosenSquare()
    {
        // A 400 × 200 picture: left half red, right half blue.
        QImage picture(400, 200, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        // The painter is a temporary and ends with this statement, so the picture is free again
        // before it is encoded below.
        QPainter(&picture).fillRect(0, 0, 200, 200, Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");

        PhotoCropScreen screen(png);
        auto *done = screen.findChild<QToolButton *>("crop-done");
        QVERIFY(done && !done->isEnabled()); // not laid out yet
        // Larger than the 400 × 200 picture, so the screen works at a scale. The crop rectangles
        // below are in the picture's own pixels and not in those of the screen.
        screen.resize(800, 456);
        screen.show();
        QTRY_VERIFY(screen.isReady());
        done = screen.findChild<QToolButton *>("crop-done");
        QVERIFY(done->isEnabled());
        // The window starts as a centred square of 90 % of the picture's height.
        QCOMPARE(screen.area()->cropRect(), QRect(110, 10, 180, 180));

        // Dragging the picture right moves the window over its left (red) part.
        CropArea *area = screen.area();
        const QPoint middle = area->rect().center();
        QTest::mousePress(area, Qt::LeftButton, {}, middle);
        // The pull is far longer than the window's way to the edge, so the result does not depend
        // on the scale but only on the stop at 0.
        QTest::mouseMove(area, middle + QPoint(400, 0));
        QTest::mouseRelease(area, Qt::LeftButton, {}, middle + QPoint(400, 0));
        QCOMPARE(area->cropRect().left(), 0); // stops at the picture's edge

        QSignalSpy finished(&screen, &PhotoCropScreen::finished);
        QTest::mouseClick(done, Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        // The signal carries an optional: the encoded picture after Done, or nothing when the
        // screen was cancelled.
        const auto bytes = finished.first().first().value<std::optional<QByteArray>>();
        QVERIFY(bytes.has_value());
        const QImage square = QImage::fromData(*bytes);
        QCOMPARE(square.size(), QSize(180, 180));
        // The window now covers columns 0 to 179, all within the red half. Without the drag it
        // would have started at 110, and the middle of the square, column 200, would be blue.
        QCOMPARE(QColor(square.pixel(90, 90)), QColor(Qt::red));
    }

    void cropFailureShowsTheErrorAndCancelGivesNothing()
    {
        QImage picture(300, 300, QImage::Format_RGB32);
        picture.fill(Qt::green);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        // Makes the encoding fail on purpose by returning no bytes, which a normal picture would
        // hardly bring about.
        PhotoCropScreen::setEncoder([](const QImage &) { return std::optional<QByteArray>(); });
        PhotoCropScreen screen(png);
        screen.resize(600, 500);
        screen.show();
        QTRY_VERIFY(screen.isReady());
        QSignalSpy finished(&screen, &PhotoCropScreen::finished);
        screen.done();
        // After the failure the screen stays open: no result is sent, the message is shown, and
        // the screen is not left busy, so the user can go on from there.
        QCOMPARE(finished.count(), 0);
        QCOMPARE(screen.errorText(), QStringLiteral("Couldn't crop that picture. Try another."));
        QVERIFY(!screen.isBusy());
        PhotoCropScreen::setEncoder({});
        // Escape sends the signal exactly once, with an empty value. Whoever waits for the screen
        // thus gets an answer and can tell a cancelled crop from a finished one.
        QTest::keyClick(&screen, Qt::Key_Escape);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!finished.first().first().value<std::optional<QByteArray>>().has_value());
    }
};

// Creates a QApplication, which the widgets need, and runs the slots of the class. As the class
// with Q_OBJECT is defined in a source file, its moc output has to be included at the end, after
// the class is known.
QTEST_MAIN(TestViewers)
#include "tst_viewers.moc"
