// The media viewers drawn offscreen with realistic content, light and dark,
// wide and narrow, into the screens folder: the gallery over an album with
// its strip and actions, the video player paused with its resume notice and
// failed, the location viewer over tiles of the fake tile server, the small
// still map of a bubble, the crop screen and the single-photo viewer.
#include "FakeResponse.h"
#include "FakeServer.h"
#include "FakeTiles.h"
#include "ScreenShot.h"
#include "TestUtil.h"
#include "VideoClip.h"
#include "core/storage/EncryptedStore.h"
#include "core/text/TextClock.h"
#include "features/thread/LiveLocationStrip.h"
#include "features/viewers/CropArea.h"
#include "features/viewers/FullScreenGallery.h"
#include "features/viewers/FullScreenPhoto.h"
#include "features/viewers/KestranoPlayer.h"
#include "features/viewers/LocationViewerScreen.h"
#include "features/viewers/PhotoCropScreen.h"
#include "features/viewers/PlaceMap.h"
#include "features/viewers/PlayerSeekBar.h"
#include "features/viewers/StripThumb.h"
#include "features/viewers/ViewerSpinner.h"
#include "features/viewers/ZoomableImage.h"
#include "services/media/MapTiles.h"
#include "widgets/icons/Icons.h"
#include "widgets/state/SkeletonList.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QBuffer>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QLinearGradient>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// A landscape: sky, sun, two ridges of mountains and a lake, tinted by hue.
// The sun of every landscape: no other part of a screen has its colour.
const QColor kSun(255, 236, 170);

// Drives the viewer widgets through Qt Test: feeds them made-up photos, clips and places, checks
// what they report and what their pixels show, and saves pictures of them. landscape() paints the
// photos; the gallery and the single-photo page fetch them from a fake HTTP server, so the tests
// poll with the QTRY macros until the content is in before they look or grab. initTestCase has to
// run first, since it starts that server, fixes the clock and points the map tiles at it. Theme,
// tile origin and the reduced-motion flag are process-wide, so inBothThemes, cleanupTestCase and
// MotionFor set them back for whatever runs next.
QByteArray landscape(int width, int height, int hue)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 250));
    // QColor::fromHsv takes hues from 0 to 359, so a shifted hue has to wrap: 345, the highest
    // used here, gives 375 % 360 = 15 for the horizon.
    sky.setColorAt(1, QColor::fromHsv((hue + 30) % 360, 60, 255));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kSun);
    // The sun ends at 0.25 + 0.08 = 0.33 of the height and the highest hill starts at 0.45, so
    // nothing painted later covers it. In a 1600 by 1000 picture it is centred on (1200, 250) with
    // a radius of 80.
    painter.drawEllipse(QPointF(width * 0.75, height * 0.25), height * 0.08, height * 0.08);
    for (int ridge = 0; ridge < 2; ++ridge) {
        QPolygonF hills;
        hills << QPointF(0, height);
        // Integer arithmetic gives the peaks an uneven outline that is the same on each run. For
        // the first ridge, i = 1 gives 37 % 5 = 2 and a height of 0.45 + 0.08 = 0.53; the second
        // ridge starts 0.1 lower and is painted over the first.
        for (int i = 0; i <= 8; ++i)
            hills << QPointF(width * i / 8.0,
                             height * (0.45 + 0.1 * ridge + ((i * 37 + ridge * 11) % 5) * 0.04));
        hills << QPointF(width, height);
        painter.setBrush(QColor::fromHsv((hue + 120) % 360, 90 + 40 * ridge, 140 - 40 * ridge));
        painter.drawPolygon(hills);
    }
    // An alpha of 200 lets the foot of the hills show faintly through the water.
    painter.setBrush(QColor(90, 150, 210, 200));
    painter.drawRect(QRectF(0, height * 0.82, width, height * 0.18));
    // Painting has to be over before the image is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file extension to tell it. PNG loses nothing, so
    // the exact colour of the sun survives for the tests that count its pixels.
    image.save(&buffer, "PNG");
    return bytes;
}

// The theme comes in with its own leading dash from inBothThemes: "-dark" and "gallery-wide" make
// "viewer-gallery-wide-dark".
QString fileName(const QString &theme, const QString &name)
{
    return u"viewer-"_s + name + theme;
}

// The rows of a test run once with animations and once with motion reduced.
void addMotionRows()
{
    // Each test using these rows reads the column with QFETCH(bool, reduced), so the name and the
    // type have to stay the same in both places.
    QTest::addColumn<bool>("reduced");
    QTest::newRow("animated") << false;
    QTest::newRow("reduced motion") << true;
}

// Reduces motion (or not) for one test, and animates again after it.
struct MotionFor {
    explicit MotionFor(bool reduced) { SkeletonList::setAnimationsDisabled(reduced); }
    // A failing QVERIFY or QCOMPARE returns from the test at once, so only a destructor is sure to
    // run. It sets the flag to false and not to the value found before, so these objects are not
    // meant to be nested.
    ~MotionFor() { SkeletonList::setAnimationsDisabled(false); }
    // A copy would clear the flag when it is destroyed, while the first object still needs it.
    MotionFor(const MotionFor &) = delete;
    MotionFor &operator=(const MotionFor &) = delete;
};

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test; it fills the table of rows for the test it is named after, which then runs once
// for each row. The helpers above the slots are no tests either.
class TestViewerScreens : public QObject {
    Q_OBJECT

    // A player showing a 20-second test clip, none when GStreamer cannot
    // make one here (the caller skips).
    static std::unique_ptr<KestranoPlayer> playingClip(const QTemporaryDir &folder)
    {
        // The clip is written into the caller's folder, which deletes its files when it is
        // destroyed. Callers declare the folder before the player, so the player goes first.
        const std::optional<QString> clip = makeVideoClip(folder.path(), 20);
        if (!clip)
            return nullptr;
        KestranoPlayer::Options options;
        options.source = VideoSource::file(*clip);
        auto player = std::make_unique<KestranoPlayer>(options);
        player->resize(640, 400);
        // Nothing here or in the callers asks for playback: the player starts by itself once
        // shown, and callers wait for isPlaying().
        player->show();
        return player;
    }

    FakeServer m_server;
    // Built from m_server in initTestCase, once that is listening. Being declared after it, this
    // is destroyed before it.
    std::unique_ptr<FakeTiles> m_tiles;

    // Registers the picture with the fake server and returns a Media pointing at it, so the
    // address answers as soon as a widget asks. Page and strip thumbnail share one address and so
    // get the same bytes. It needs the server set up by initTestCase.
    Media photo(const QString &id, int width, int height, int hue)
    {
        const QByteArray bytes = landscape(width, height, hue);
        m_server.route("GET", "/photos/" + id, FakeResponse::raw(200, bytes, "image/png"));
        Media media;
        media.id = id;
        media.mimeType = u"image/png"_s;
        media.status = u"ready"_s;
        media.url = m_server.origin() + "/photos/" + id;
        media.thumbnailUrl = media.url;
        media.fileName = id + u".png"_s;
        media.width = width;
        media.height = height;
        return media;
    }

    // Goes through JSON, so the viewers get a message parsed by Message itself. The sequence also
    // makes the id, 2 giving "m2", and messages of one album share the album id. The fixed
    // creation time is what the gallery's title prints as "12 Dec, 09:02".
    static Message messageWith(const Media &media, int sequence, const QString &album)
    {
        QJsonObject json{{"id", "m" + QString::number(sequence)},
                         {"chat_id", "c1"},
                         {"sender_id", "u2"},
                         {"sequence", sequence},
                         {"type", "image"},
                         {"album_id", album},
                         {"created_at", "2026-12-12T09:02:00Z"}};
        json.insert("media", QJsonObject{{"id", media.id},
                                         {"mime_type", media.mimeType},
                                         {"status", "ready"},
                                         {"file_size", 120000},
                                         {"url", *media.url},
                                         {"created_at", "2026-12-12T09:02:00Z"}});
        return Message::fromQt(json);
    }

    // Calls shoot once per theme with the suffix for the file name, then goes back to light. A
    // QVERIFY failing inside shoot returns from that lambda only, so the other theme is still
    // drawn and light is still restored.
    template <typename Shoot> void inBothThemes(Shoot shoot)
    {
        for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
            AppTheme::instance().apply(brightness);
            shoot(brightness == Brightness::Light ? u"-light"_s : u"-dark"_s);
        }
        AppTheme::instance().apply(Brightness::Light);
    }

private slots:
    void initTestCase()
    {
        // Has to come before the next line: test mode moves Qt's standard paths away from the
        // user's own, and the store's directory is looked up and deleted right after it.
        QStandardPaths::setTestModeEnabled(true);
        QDir(EncryptedStore::directoryFor()).removeRecursively();
        // Noon on 14 December 2026 stands still for the whole run, so texts that depend on the
        // time stay the same. The messages here date from two days earlier.
        TextClock::instance().setNow([] { return QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC); });
        // The order matters: the server listens first, the tiles are built on it, and only then is
        // their origin handed to MapTiles.
        m_server.listen();
        m_tiles = std::make_unique<FakeTiles>(m_server);
        MapTiles::setOrigin(m_tiles->origin());
    }

    void cleanupTestCase()
    {
        // The origin is process-wide, while the server it leads to dies with this object.
        MapTiles::setOrigin({});
        AppTheme::instance().apply(Brightness::Light);
    }

    // Opens the second of three items, hence "2 of 3" in the title and the strip thumbnail named
    // after "lake". That one is upright while its neighbours lie flat.
    void gallery()
    {
        const QList<Media> items{photo("alps", 1600, 1000, 200), photo("lake", 1200, 1600, 20),
                                 photo("ridge", 1400, 900, 280)};
        ViewerActions actions;
        // These actions only have to exist for the viewer to offer them: replying and forwarding
        // do nothing, each message may be deleted, and the confirmation answers no.
        actions.reply = [](const Message &) {};
        actions.forward = [](const Message &) {};
        actions.canDelete = [](const Message &) { return true; };
        actions.confirmDelete = [](Message) -> QCoro::Task<bool> { co_return false; };
        actions.authorName = [](const Message &) {
            return u"Jonathan Archibald Worthington-Smythe 🏔️ of the Saturday hiking group"_s;
        };
        FullScreenGallery::Inputs inputs;
        inputs.items = items;
        // Items and messages are parallel lists: message i carries the media of item i, so both
        // have to be filled in the same order.
        for (int i = 0; i < items.size(); ++i)
            inputs.messages.append(messageWith(items.at(i), i + 1, u"al1"_s));
        inputs.actions = actions;
        inputs.initialIndex = 1;
        inBothThemes([&](const QString &theme) {
            // The widths lie on either side of the 600 that picks the "-wide" or "-narrow" file
            // name below; the gallery is built anew for each.
            for (const QSize size : {QSize(1100, 720), QSize(420, 760)}) {
                FullScreenGallery gallery(inputs);
                gallery.resize(size);
                gallery.show();
                // The picture arrives through the event loop, which QTRY_VERIFY keeps running. The
                // pointer is tested first because there may be no current photo yet.
                QTRY_VERIFY(gallery.currentPhoto() && !gallery.currentPhoto()->image().isNull());
                QTest::qWait(150); // the strip's thumbnails
                QVERIFY(gallery.findChild<QWidget *>(u"album-strip-lake"_s));
                QCOMPARE(gallery.findChild<QLabel *>(u"viewer-title"_s)->text(), u"12 Dec, 09:02 · 2 of 3"_s);
                const QString width = size.width() > 600 ? u"-wide"_s : u"-narrow"_s;
                QVERIFY(saveScreenShot(&gallery, fileName(theme, u"gallery"_s + width)));
            }
        });
    }

    // A long album's strip scrolls to keep the current item in the middle;
    // an index outside the items opens the nearest end; an item with no
    // picture anywhere keeps its placeholder.
    void galleryStripFollowsTheCurrentItem_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("opened");
        QTest::newRow("before the first") << -5 << 0;
        QTest::newRow("middle") << 12 << 12;
        // With 24 items the indexes run from 0 to 23, so 99 ends on 23, which is also the item
        // left without a picture.
        QTest::newRow("beyond the last") << 99 << 23;
    }
    void galleryStripFollowsTheCurrentItem()
    {
        QFETCH(int, asked);
        FullScreenGallery::Inputs inputs;
        for (int i = 0; i < 24; ++i) {
            Media item = photo(u"p"_s + QString::number(i), 400, 300, i * 15);
            if (i == 23) {
                item.url.reset();
                item.thumbnailUrl.reset(); // nothing to show but its kind
            }
            // No row brings the gallery to index 5: they open 0, 12 and 23 and then take a single
            // step back.
            if (i == 5)
                item.mimeType = u"video/mp4"_s; // a video's thumbnail, never opened here
            inputs.items.append(item);
            inputs.messages.append(messageWith(item, i + 1, u"long"_s));
        }
        inputs.initialIndex = asked;
        FullScreenGallery gallery(inputs);
        gallery.resize(420, 760);
        gallery.show();
        QTEST(gallery.index(), "opened");
        auto *scroll = gallery.findChild<QScrollArea *>(u"album-strip-scroll"_s);
        QVERIFY(scroll && scroll->isVisible());
        // Looks the thumbnail up on each call, because the current item changes with step(). The
        // wanted offset puts its middle in the middle of the viewport: for a viewport 400 wide, a
        // thumbnail centred on 700 wants 500, and one centred on 150 would want -50 and gets 0.
        // One pixel is allowed for rounding.
        const auto centred = [&] {
            auto *thumb = gallery.findChild<StripThumb *>(u"album-strip-"_s + gallery.current().id);
            // At either end the strip cannot scroll further.
            const int wanted = std::clamp(thumb->geometry().center().x() - scroll->viewport()->width() / 2, 0,
                                          scroll->horizontalScrollBar()->maximum());
            return thumb->isVisible() && std::abs(gallery.stripOffset() - wanted) <= 1;
        };
        QTRY_VERIFY(centred());
        gallery.step(-1);
        QTRY_VERIFY(centred());
        // Reached by the middle row only, 12 having stepped to 11. It shows that the strip really
        // scrolled, since a strip resting at 0 could also pass centred() near its start.
        if (gallery.index() == 11)
            QVERIFY(gallery.stripOffset() > 0);
        auto *last = gallery.findChild<StripThumb *>(u"album-strip-p23"_s);
        // An absence cannot be polled for, so a picture gets 100 ms in which it could have turned
        // up.
        QTest::qWait(100);
        QVERIFY(!last->hasPicture());
        // isVisibleTo asks whether the placeholder would show along with its thumbnail, leaving
        // aside whether the thumbnail itself is on screen.
        QVERIFY(last->findChild<QWidget *>(u"strip-placeholder-p23"_s)->isVisibleTo(last));
        auto *first = gallery.findChild<StripThumb *>(u"album-strip-p1"_s);
        QTRY_VERIFY(first->hasPicture());
        QVERIFY(!first->findChild<QWidget *>(u"strip-placeholder-p1"_s)->isVisibleTo(first));
        // A picture's thumbnail has no play mark at all, while its placeholder exists and is
        // merely hidden.
        QVERIFY(!first->findChild<QWidget *>(u"strip-play-p1"_s));
        // A video's thumbnail carries its play mark once its picture is in.
        auto *video = gallery.findChild<StripThumb *>(u"album-strip-p5"_s);
        QTRY_VERIFY(video->hasPicture());
        QVERIFY(video->findChild<QWidget *>(u"strip-play-p5"_s)->isVisibleTo(video));
        QVERIFY(!video->findChild<QWidget *>(u"strip-placeholder-p5"_s)->isVisibleTo(video));
    }

    // A video's strip thumbnail carries a white rounded arrow, no circle
    // around it, with a soft black shadow that reaches past the arrow.
    void stripVideoMarkIsAShadowedArrow()
    {
        // A flat grey of 200 makes each probe below easy to judge: a lighter or darker pixel can
        // only come from what is drawn over the picture. As picture, arrow and shadow are all
        // without colour, the red channel alone tells enough.
        QImage grey(160, 90, QImage::Format_RGB32);
        grey.fill(QColor(200, 200, 200));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        grey.save(&buffer, "PNG");
        m_server.route("GET", "/photos/clip-thumb", FakeResponse::raw(200, bytes, "image/png"));
        Media clip;
        clip.id = u"clip"_s;
        clip.mimeType = u"video/mp4"_s;
        clip.status = u"ready"_s;
        clip.thumbnailUrl = m_server.origin() + "/photos/clip-thumb";
        StripThumb thumb(clip, false);
        thumb.show();
        QTRY_VERIFY(thumb.hasPicture());
        auto *mark = thumb.findChild<QWidget *>(u"strip-play-clip"_s);
        QVERIFY(mark && mark->isVisibleTo(&thumb));
        const QImage shown = thumb.grab().toImage();
        QVERIFY(shown.save(screenShotFolder() + u"/strip-video-thumb.png"_s));
        // The same thumbnail is grabbed with and without its mark, so that the shadow can be told
        // from the picture under it. Hiding the mark leaves its geometry in place for the next
        // lines.
        mark->hide();
        const QImage bare = thumb.grab().toImage();
        // Used directly as pixel positions in the grabs, which holds as long as the mark is a
        // direct child of the thumbnail and the grab has one pixel per unit.
        const QRect box = mark->geometry();
        QCOMPARE(box.size(), QSize(20, 20));
        const auto red = [](const QImage &image, QPoint at) { return image.pixelColor(at).red(); };
        // The arrow's body is white.
        QVERIFY2(red(shown, box.center()) > 245, qPrintable(shown.pixelColor(box.center()).name()));
        // Where a circle would run, above the arrow's tip: no white.
        const QPoint ring = box.center() + QPoint(6, -7);
        // For a 20 by 20 box at (0, 0), center() is (9, 9), so this probe is (15, 2), about 9
        // pixels from the middle and close to the edge. The limit of 215 leaves some room above
        // the picture's 200 but is far from white.
        QVERIFY2(red(shown, ring) < 215, qPrintable(shown.pixelColor(ring).name()));
        // Left of the arrow the picture is darkened by the shadow alone.
        const QPoint beside = QPoint(box.left() + 5, box.center().y());
        // Without the mark the pixel has to be exactly the picture's 200; only then does a value
        // under 192 with the mark prove a shadow.
        QCOMPARE(red(bare, beside), 200);
        QVERIFY2(red(shown, beside) < 192, qPrintable(shown.pixelColor(beside).name()));
    }

    // The viewers' spinners (a widget of its own, or an arc a view paints
    // while its picture loads) turn while shown; with motion reduced they
    // stand still, and one turning when motion gets reduced comes to a stop.
    void spinnersStandStillWhenMotionIsReduced_data() { addMotionRows(); }
    void spinnersStandStillWhenMotionIsReduced()
    {
        QFETCH(bool, reduced);
        // Declared before the widgets, so the flag is set when they are made and cleared after
        // they are gone.
        const MotionFor motion(reduced);
        QWidget page;
        page.setStyleSheet(u"background: black"_s);
        auto *spinner = new ViewerSpinner(24, Qt::white, &page);
        // Never given an image, so it keeps painting its loading arc for the whole test.
        auto *loading = new ZoomableImage(&page);
        loading->setGeometry(40, 0, 60, 60);
        page.resize(100, 60);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(spinner->turning(), !reduced);
        // These first frames are what the later ones are compared with; the page has to be exposed
        // before they are taken, since the spinners turn only while shown.
        const QImage spinnerFirst = spinner->grab().toImage();
        const QImage loadingFirst = loading->grab().toImage();
        if (reduced) {
            // Three frame times are enough for a running spinner to have moved on, so equal
            // pictures mean that it stands still.
            QTest::qWait(3 * ProgressIndicator::kFrameMs);
            QCOMPARE(spinner->grab().toImage(), spinnerFirst);
            QCOMPARE(loading->grab().toImage(), loadingFirst);
            return;
        }
        QTRY_VERIFY(spinner->grab().toImage() != spinnerFirst);
        QTRY_VERIFY(loading->grab().toImage() != loadingFirst);
        // Switches motion off while both are turning. The guard at the top still clears the flag
        // at the end.
        SkeletonList::setAnimationsDisabled(true);
        QTRY_VERIFY(!spinner->turning());
        // The spinner can be asked whether it turns; the arc is judged by its pixels, with two
        // grabs three frame times apart.
        const QImage stopped = loading->grab().toImage();
        QTest::qWait(3 * ProgressIndicator::kFrameMs);
        QCOMPARE(loading->grab().toImage(), stopped);
    }

    // Pages slide, strip slots resize, the strip glides and the bars fade;
    // with reduced motion every change stands at once.
    void galleryMovesUnlessMotionIsReduced_data() { addMotionRows(); }
    void galleryMovesUnlessMotionIsReduced()
    {
        QFETCH(bool, reduced);
        FullScreenGallery::Inputs inputs;
        for (int i = 0; i < 24; ++i) {
            const Media item = photo(u"m"_s + QString::number(i), 400, 300, i * 15);
            inputs.items.append(item);
            inputs.messages.append(messageWith(item, i + 1, u"long"_s));
        }
        inputs.initialIndex = 12;
        // The gallery takes its setting from its inputs, so this test needs no MotionFor.
        inputs.reduceMotion = reduced;
        FullScreenGallery gallery(inputs);
        gallery.resize(420, 760);
        gallery.show();
        QVERIFY(QTest::qWaitForWindowExposed(&gallery));
        auto *scroll = gallery.findChild<QScrollArea *>(u"album-strip-scroll"_s);
        const auto thumb = [&](int i) {
            return gallery.findChild<StripThumb *>(u"album-strip-m"_s + QString::number(i));
        };
        const auto centredOffset = [&] {
            return std::clamp(thumb(gallery.index())->geometry().center().x() -
                                  scroll->viewport()->width() / 2,
                              0, scroll->horizontalScrollBar()->maximum());
        };
        const auto centred = [&] { return std::abs(gallery.stripOffset() - centredOffset()) <= 1; };
        QTRY_VERIFY(centred());

        gallery.step(1);
        QCOMPARE(gallery.index(), 13);
        // Read straight after step(), before the event loop runs again, so an animation is still
        // at its very start. That is why these checks do not poll: the slide exists and the sizes
        // are unsettled when animated, and all is final when reduced.
        const bool sliding = gallery.findChild<QWidget *>(u"page-slide"_s) != nullptr;
        QCOMPARE(sliding, !reduced);
        // The current thumbnail is 48 wide and the others 40. Stepping from 12 to 13 makes 13 grow
        // and 12 shrink, and only with reduced motion are both there at once.
        QCOMPARE(thumb(13)->side() == 48, reduced);
        QCOMPARE(thumb(12)->side() == 40, reduced);
        QCoreApplication::processEvents(); // the strip centres after the page changed
        QCOMPARE(centred(), reduced);
        // Where every motion ends.
        QTRY_VERIFY(!gallery.findChild<QWidget *>(u"page-slide"_s));
        QTRY_COMPARE(thumb(13)->side(), 48.0);
        QTRY_COMPARE(thumb(12)->side(), 40.0);
        QTRY_VERIFY(centred());

        // A tap hides both bars: at once, or once they have faded.
        auto *top = gallery.findChild<QWidget *>(u"viewer-top-bar"_s);
        auto *bottom = gallery.findChild<QWidget *>(u"viewer-bottom-bar"_s);
        // The middle of the 420 by 760 window, on the photo and away from the bars at the top and
        // bottom.
        QTest::mouseClick(&gallery, Qt::LeftButton, {}, QPoint(210, 380));
        QVERIFY(!gallery.chromeVisible());
        // chromeVisible() changes with the tap, but the widget itself stays visible until its fade
        // is over.
        QCOMPARE(top->isVisible(), !reduced);
        QTRY_VERIFY(!top->isVisible() && !bottom->isVisible());
        QTest::mouseClick(&gallery, Qt::LeftButton, {}, QPoint(210, 380));
        QVERIFY(top->isVisible() && bottom->isVisible());
        const auto opacity = [](QWidget *bar) {
            // The cast is unchecked: each bar has to carry an opacity effect, and no other kind of
            // effect.
            return static_cast<QGraphicsOpacityEffect *>(bar->graphicsEffect())->opacity();
        };
        // The bars are visible again at once in both rows; what differs is whether they begin at
        // full opacity or have to fade up to it.
        QCOMPARE(opacity(top) == 1.0, reduced);
        QTRY_COMPARE(opacity(top), 1.0);
        QCOMPARE(opacity(bottom), 1.0);
    }

    // The speed list starts on 1x, follows the chosen speed, and like the
    // quality list it has entries 48 high.
    void playerMenusHaveTallCheckedEntries()
    {
        QTemporaryDir folder;
        const std::unique_ptr<KestranoPlayer> player = playingClip(folder);
        if (!player)
            QSKIP("GStreamer cannot make the test clip here");
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), kTestConditionLimitMs);
        struct Seen {
            QStringList checked;
            QList<int> heights;
        };
        // Opens a list, reads it, and picks the entry named `choose` (or none).
        const auto open = [&](const QString &key, const QString &choose) {
            Seen seen;
            // Queued before the click, because click() does not return until the menu has closed;
            // the timer fires while the menu is open. For the same reason the lambda may hold
            // references to this function's locals.
            QTimer::singleShot(0, player.get(), [&] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                if (!menu)
                    return;
                QAction *picked = nullptr;
                for (QAction *action : menu->actions()) {
                    seen.heights.append(menu->actionGeometry(action).height());
                    if (action->isChecked())
                        seen.checked.append(action->text());
                    if (action->text() == choose)
                        picked = action;
                }
                // With nothing to pick, the menu has to be closed here, or click() would go on
                // waiting for it.
                if (!picked) {
                    menu->close();
                    return;
                }
                // Picks the entry as a keyboard user would, by making it active and pressing
                // Return, which also closes the menu.
                menu->setActiveAction(picked);
                QTest::keyClick(menu, Qt::Key_Return);
            });
            player->findChild<QToolButton *>(key)->click();
            return seen;
        };
        const Seen speeds = open(u"speed-menu"_s, u"1.5×"_s);
        QCOMPARE(speeds.checked, QStringList{u"1×"_s});
        // Round brackets make a list of eight values of 48, one for each speed. The braces used
        // for the qualities below make a list holding the single value 48.
        QCOMPARE(speeds.heights, QList<int>(8, 48));
        QCOMPARE(player->findChild<QToolButton *>(u"speed-menu"_s)->text(), u"1.5×"_s);
        // Opens the list a second time without picking, to see that the tick has moved along with
        // the chosen speed.
        QCOMPARE(open(u"speed-menu"_s, {}).checked, QStringList{u"1.5×"_s});
        const Seen qualities = open(u"quality-menu"_s, {});
        QCOMPARE(qualities.checked, QStringList{u"Original"_s});
        QCOMPARE(qualities.heights, QList<int>{48});
    }

    // The seek bar shows the played part white, what is loaded beyond it at
    // 38 % and the rest at 12 %; a local file is loaded to its end.
    void playerSeekBarShowsTheLoadedPart()
    {
        QWidget black;
        black.setAutoFillBackground(true);
        // The second argument is the window colour. Over black, a white at some opacity shows as
        // that share of 255, which is what the checks below count on.
        black.setPalette(QPalette(Qt::white, Qt::black));
        black.resize(412, 36);
        auto *bar = new PlayerSeekBar(&black);
        bar->setGeometry(6, 0, 400, 36);
        bar->setRange(0, 1000);
        bar->setValue(200);
        bar->setBuffered(600);
        black.show();
        QVERIFY(QTest::qWaitForWindowExposed(&black));
        const QImage shot = black.grab().toImage();
        const int y = bar->geometry().center().y();
        // Just behind the handle, well inside the loaded part, and past it.
        const auto grey = [&](qreal at) { return qGray(shot.pixel(6 + qRound(400 * at), y)); };
        // The probes sit at x = 46, 186 and 326, while the value ends at 200 / 1000 of the bar (x
        // = 86) and the loaded part at 600 / 1000 (x = 246). White at 38 % is 0.38 * 255 = 97, and
        // at 12 % it is 31; four levels are allowed for rounding.
        QVERIFY2(grey(0.1) > 240, qPrintable(QString::number(grey(0.1))));
        QVERIFY2(std::abs(grey(0.45) - 97) <= 4, qPrintable(QString::number(grey(0.45))));
        QVERIFY2(std::abs(grey(0.8) - 31) <= 4, qPrintable(QString::number(grey(0.8))));
        QVERIFY(saveScreenShot(&black, "viewer-player-seek-bar"));

        // From here on a real player feeds the bar. The drawn checks come first, so they run even
        // where no clip can be made.
        QTemporaryDir folder;
        const std::unique_ptr<KestranoPlayer> player = playingClip(folder);
        if (!player)
            QSKIP("GStreamer cannot make the test clip here");
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), kTestConditionLimitMs);
        // Paused near the start: the whole file is loaded, far past the position.
        player->pause();
        player->seekTo(1s);
        // Pausing and seeking both take effect later, so the two are awaited together.
        QTRY_VERIFY(!player->isPlaying() && player->position() < 2s);
        auto *seek = player->findChild<PlayerSeekBar *>(u"player-seek"_s);
        QVERIFY(seek);
        // The bar counts in milliseconds. A clip of 20 s has to report more than 19000, which
        // leaves room for a length slightly under the one asked for.
        QTRY_VERIFY(seek->maximum() > 19000);
        QTRY_COMPARE(seek->buffered(), seek->maximum());
        QVERIFY(seek->value() < 2000);
    }

    void playerControlsFadeUnlessMotionIsReduced_data() { addMotionRows(); }
    void playerControlsFadeUnlessMotionIsReduced()
    {
        QFETCH(bool, reduced);
        const MotionFor motion(reduced);
        QTemporaryDir folder;
        const std::unique_ptr<KestranoPlayer> player = playingClip(folder);
        if (!player)
            QSKIP("GStreamer cannot make the test clip here");
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), kTestConditionLimitMs);
        player->pause();
        auto *bottom = player->findChild<QWidget *>(u"player-bottom-bar"_s);
        auto *centre = player->findChild<QWidget *>(u"player-centre-play"_s);
        const auto opacity = [](QWidget *part) {
            return static_cast<QGraphicsOpacityEffect *>(part->graphicsEffect())->opacity();
        };
        // Starts from a settled state with everything at full opacity, so that what is seen later
        // comes from the tap.
        QTRY_VERIFY(centre->isVisible() && opacity(centre) == 1.0 && opacity(bottom) == 1.0);
        // What the parts show the moment the controls hide or come back.
        struct Seen {
            bool visible;
            double opacity;
            bool takesClicks;
        };
        std::optional<Seen> seen;
        bool before = true;
        // Takes the reading inside the signal, at the first change of controlsVisible(), because a
        // polling check would come too late to see where a fade begins. Later signals are ignored
        // while seen holds a reading.
        connect(player.get(), &KestranoPlayer::stateChanged, this, [&] {
            if (!seen && player->controlsVisible() != before)
                seen = Seen{bottom->isVisible(), opacity(bottom),
                            !bottom->testAttribute(Qt::WA_TransparentForMouseEvents)};
        });
        // A tap hides them: they fade out taking no clicks, or are gone at once.
        QTest::mouseClick(player.get(), Qt::LeftButton, {}, QPoint(320, 120));
        QTRY_VERIFY(!player->controlsVisible());
        QVERIFY(seen);
        QCOMPARE(seen->visible, !reduced);
        // With reduced motion the bar is already hidden, so whether it would take clicks no longer
        // matters.
        QVERIFY(!seen->takesClicks || reduced);
        QTRY_VERIFY(bottom->isHidden() && centre->isHidden());
        // Another brings them back: from nothing to whole, or whole at once.
        seen.reset();
        // Both have to be renewed for the second tap: seen, so that a new reading is taken, and
        // before, so that the change looked for is now the one to visible.
        before = false;
        QTest::mouseClick(player.get(), Qt::LeftButton, {}, QPoint(320, 120));
        QTRY_VERIFY(player->controlsVisible());
        QVERIFY(seen);
        QCOMPARE(seen->opacity == 1.0, reduced);
        QVERIFY(seen->takesClicks);
        QTRY_VERIFY(opacity(bottom) == 1.0 && opacity(centre) == 1.0);
        QVERIFY(bottom->isVisible() && centre->isVisible());

        // The gesture layer covers the picture; a double tap on its right
        // shows the forward ripple, a sideways drag the seek label.
        auto *gestures = player->findChild<QWidget *>(u"player-gestures"_s);
        QVERIFY(gestures && gestures->isVisible());
        QCOMPARE(gestures->geometry(), player->rect());
        QVERIFY(!player->findChild<QWidget *>(u"player-buffering"_s)->isVisible());
        // x = 560 of 640 lies in the right part, which seeks forward; the ripple has to end
        // exactly at the player's right edge.
        QTest::mouseDClick(gestures, Qt::LeftButton, {}, QPoint(560, 200));
        auto *ripple = player->findChild<QWidget *>(u"ripple-forward"_s);
        QVERIFY(ripple && ripple->isVisible());
        QCOMPARE(ripple->accessibleName(), u"+10 s"_s);
        QCOMPARE(ripple->geometry().right(), player->rect().right());
        QTRY_VERIFY(!ripple->isVisible());
        auto *label = player->findChild<QWidget *>(u"player-centre-label"_s);
        QVERIFY(!label->isVisible());
        // Holds the button over a drag of 200 pixels to the right. The label shows only during the
        // drag and has to be gone right after the release, without any fade to wait for.
        QTest::mousePress(gestures, Qt::LeftButton, {}, QPoint(100, 200));
        QTest::mouseMove(gestures, QPoint(300, 200));
        QVERIFY(label->isVisible());
        QVERIFY(label->accessibleName().contains(u" / "_s));
        QTest::mouseRelease(gestures, Qt::LeftButton, {}, QPoint(300, 200));
        QVERIFY(!label->isVisible());
    }

    void mapTilesFadeInUnlessMotionIsReduced_data() { addMotionRows(); }
    void mapTilesFadeInUnlessMotionIsReduced()
    {
        QFETCH(bool, reduced);
        const MotionFor motion(reduced);
        // Every tile arrives again, from the disk or the server.
        MapTiles::instance().dropMemory();
        PlaceMap::Inputs inputs;
        inputs.centre = {64.1466, -21.9426};
        inputs.zoom = 14;
        PlaceMap map(inputs);
        map.resize(300, 200);
        // How opaque each tile is drawn the moment it arrives.
        QHash<QString, double> atArrival;
        // The tiles are kept besides their first opacity, because the last check asks the map
        // about each of them again. More may arrive while that check polls.
        QList<MapTiles::Tile> arrived;
        // MapTiles is shared by all maps, so tiles of other zoom levels are passed over. The
        // opacity is read inside the signal, when a fade has only just begun.
        connect(&MapTiles::instance(), &MapTiles::ready, &map, [&](const MapTiles::Tile &tile) {
            if (tile.z != map.zoom())
                return;
            atArrival.insert(tile.key(), map.tileOpacity(tile));
            arrived.append(tile);
        });
        map.show();
        QTRY_VERIFY_WITH_TIMEOUT(map.tilesDrawn() >= 2, kTestConditionLimitMs);
        // Without this the loop below would pass on an empty table, having checked nothing.
        QVERIFY(!atArrival.isEmpty());
        // Just begun (the clock may move a millisecond between the two slots).
        for (auto it = atArrival.cbegin(); it != atArrival.cend(); ++it)
            QVERIFY2(reduced ? it.value() == 1.0 : it.value() < 0.5, qPrintable(it.key()));
        // Where the fade ends: every tile whole.
        QTRY_VERIFY(std::all_of(arrived.cbegin(), arrived.cend(),
                                [&](const MapTiles::Tile &tile) { return map.tileOpacity(tile) == 1.0; }));
    }

    // A movable map flung by a quick drag glides on and slows to a stop
    // (not with reduced motion); a touchpad's pinch zooms the map by whole
    // levels, the photo and the crop area smoothly.
    void gesturesFlingAndPinch_data() { addMotionRows(); }
    void gesturesFlingAndPinch()
    {
        QFETCH(bool, reduced);
        const MotionFor motion(reduced);
        PlaceMap::Inputs inputs;
        inputs.centre = {48.8584, 2.2945};
        inputs.zoom = 12;
        inputs.movable = true;
        PlaceMap map(inputs);
        map.resize(400, 300);
        map.show();
        QVERIFY(QTest::qWaitForWindowExposed(&map));
        // Builds the events by hand, so the whole drag takes next to no time and counts as quick.
        // A move names no button of its own but reports the left one as held; at the release none
        // is held any more.
        const auto send = [](QWidget *target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, target->mapToGlobal(at),
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        };
        send(&map, QEvent::MouseButtonPress, {200, 150}, Qt::LeftButton);
        // Five moves of 10 pixels take the ground 50 pixels to the left, which brings the centre
        // further east and so raises its longitude.
        for (int x = 190; x >= 150; x -= 10)
            send(&map, QEvent::MouseMove, {qreal(x), 150}, Qt::LeftButton);
        send(&map, QEvent::MouseButtonRelease, {150, 150}, Qt::NoButton);
        const GeoPoint released = map.centre();
        if (reduced) {
            QVERIFY(!map.isFlinging());
        } else {
            // Frames that differ: further east while it glides, then still.
            QVERIFY(map.isFlinging());
            QTRY_VERIFY(map.centre().longitude > released.longitude);
            const double moving = map.centre().longitude;
            // A second rise, measured from a point already past the release, shows that the map
            // keeps gliding and did not just jump once.
            QTRY_VERIFY(map.centre().longitude > moving);
            QTRY_VERIFY(!map.isFlinging());
        }
        const GeoPoint rest = map.centre();
        QTest::qWait(50);
        QCOMPARE(map.centre(), rest);

        // The value is the change of scale, so each event multiplies it by 1 + value: 0.3 means
        // 1.3 times.
        const auto pinch = [](QWidget *target, qreal value) {
            const QPointF at(target->width() / 2.0, target->height() / 2.0);
            QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at,
                                      at, target->mapToGlobal(at), value, {});
            QApplication::sendEvent(target, &event);
        };
        pinch(&map, 0.3);
        QCOMPARE(map.zoom(), 12); // 1.3 times: not yet a level
        // Steps add up across events: 1.3 * 1.6 = 2.08 passes 2 and gives a level, leaving 1.04.
        // Then 1.04 * 0.7 = 0.73 stays above a half, and 0.73 * 0.6 = 0.44 falls below it and
        // gives the level back.
        pinch(&map, 0.6);
        QCOMPARE(map.zoom(), 13); // 2.08 times
        pinch(&map, -0.3);
        QCOMPARE(map.zoom(), 13); // 0.73 of that level
        pinch(&map, -0.4);
        QCOMPARE(map.zoom(), 12); // under a half
        // A step to nothing or past it, or to no number at all, moves a few
        // levels at the most and never hangs.
        pinch(&map, -1.0);
        // A factor of 0 and, below, one of -4 each cost three levels: 12 to 9, then 9 to 6.
        // Infinity and NaN leave the zoom where it is.
        QCOMPARE(map.zoom(), 9);
        pinch(&map, -5.0);
        QCOMPARE(map.zoom(), 6);
        pinch(&map, std::numeric_limits<qreal>::infinity());
        pinch(&map, std::numeric_limits<qreal>::quiet_NaN());
        QCOMPARE(map.zoom(), 6);
        // A new pinch starts from whole levels: eight times is three.
        const QPointF mid(map.width() / 2.0, map.height() / 2.0);
        // The begin event drops what earlier steps left over. A remainder below 1 would make the
        // next eight times fall short of three levels.
        QNativeGestureEvent begin(Qt::BeginNativeGesture, QPointingDevice::primaryPointingDevice(), 2, mid,
                                  mid, map.mapToGlobal(mid), 0, {});
        QApplication::sendEvent(&map, &begin);
        // 1 + 7 = 8 is two to the third, so each of these adds three levels: 6 to 9, then to 12.
        pinch(&map, 7.0);
        pinch(&map, 7.0);
        QCOMPARE(map.zoom(), 12);
        // Turning with two fingers turns the ground about the middle; a drag
        // then still moves the ground under the pointer.
        const auto near = [](QPointF a, QPointF b) { return QLineF(a, b).length() < 0.5; };
        // A fixed place on the ground, 50 pixels east of the centre: projected to map pixels,
        // moved and projected back. In the 400 by 300 window it shows at (250, 150).
        const GeoPoint east =
            PlaceMap::unproject(PlaceMap::project(map.centre(), map.zoom()) + QPointF(50, 0), map.zoom());
        QVERIFY(near(map.pointOnScreen(east), QPointF(250, 150)));
        const QPointF middle(200, 150);
        QNativeGestureEvent turn(Qt::RotateNativeGesture, QPointingDevice::primaryPointingDevice(), 2, middle,
                                 middle, map.mapToGlobal(middle), 90, {});
        QApplication::sendEvent(&map, &turn);
        QCOMPARE(map.rotation(), 90.0);
        // A quarter turn clockwise takes the offset (50, 0) from the middle to (0, 50), because y
        // grows downwards on the screen.
        QVERIFY(near(map.pointOnScreen(east), QPointF(200, 200)));
        // The pan is given in screen directions even on a turned map: 40 to the right moves the
        // place from (200, 200) to (240, 200).
        map.panBy(QPointF(40, 0));
        QVERIFY(near(map.pointOnScreen(east), QPointF(240, 200)));
        // The turned map still draws its tiles (as they arrive).
        QTRY_VERIFY_WITH_TIMEOUT((map.repaint(), map.tilesDrawn() >= 4), kTestConditionLimitMs);

        ZoomableImage photoView;
        photoView.setImage(QImage::fromData(landscape(800, 600, 200)));
        photoView.resize(400, 300);
        // The photo has no whole levels, so a single step of 1 + 0.5 shows at once as a scale of
        // 1.5.
        pinch(&photoView, 0.5);
        QCOMPARE(photoView.scale(), 1.5);

        CropArea crop;
        crop.setImage(QImage::fromData(landscape(800, 600, 200)));
        crop.resize(400, 300);
        crop.show();
        QTRY_VERIFY(crop.isReady());
        // Read only once the picture is ready, and before the pinch. Zooming in leaves less of the
        // picture inside the frame, so the rectangle's width has to drop.
        const QRect before = crop.cropRect();
        pinch(&crop, 0.5);
        QVERIFY(crop.cropRect().width() < before.width());
    }

    void player()
    {
        QTemporaryDir folder;
        const std::optional<QString> clip = makeVideoClip(folder.path(), 40);
        if (!clip)
            QSKIP("GStreamer cannot make the test clip here");
        // Stores a position of 20 s in a clip of 40 s under the same key that the options name
        // below, which makes the player resume. runSync waits for the write, so it is done before
        // a player looks for it.
        runSync(VideoPositions::write(u"f:screens"_s, 20s, 40s, true));
        inBothThemes([&](const QString &theme) {
            KestranoPlayer::Options options;
            options.source = VideoSource::file(*clip);
            options.resumeKey = u"f:screens"_s;
            options.title = u"Summit sunrise — the last 200 metres 🌄.webm"_s;
            KestranoPlayer player(options);
            player.resize(900, 560);
            player.show();
            QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), kTestConditionLimitMs);
            QVERIFY(player.resumedAt().has_value());
            player.pause();
            QTRY_VERIFY(!player.isPlaying());
            QTest::qWait(200);
            QVERIFY(saveScreenShot(&player, fileName(theme, u"player-paused"_s)));
        });
    }

    void playerFailed()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"broken.webm"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The name says WebM but the bytes hold no video, so playback has to fail.
        file.write(QByteArray(2048, 'x'));
        // Closing writes the bytes out to disk before the player opens the file.
        file.close();
        KestranoPlayer::Options options;
        options.source = VideoSource::file(path);
        int outside = 0;
        // Stands in for handing the file to another app: it counts its calls and returns a
        // message, which the player then shows as its error in place of the first one.
        options.openOutside = [&outside]() -> QCoro::Task<QString> {
            ++outside;
            co_return u"No app on this device can play this video."_s;
        };
        KestranoPlayer player(options);
        player.resize(640, 400);
        player.show();
        QTRY_VERIFY_WITH_TIMEOUT(player.error().has_value(), kTestConditionLimitMs);
        // Offered, not done: nothing opens the file until the button is pressed.
        QCOMPARE(*player.error(), u"Couldn't play this video here."_s);
        auto *offer = player.findChild<QToolButton *>(u"player-open-outside"_s);
        QVERIFY(offer && offer->isVisible());
        // Gives an unasked-for call 100 ms in which to happen, as its absence cannot be polled
        // for.
        QTest::qWait(100);
        QCOMPARE(outside, 0);
        QVERIFY(saveScreenShot(&player, u"viewer-player-failed"_s));
        QTest::mouseClick(offer, Qt::LeftButton);
        QTRY_COMPARE(*player.error(), u"No app on this device can play this video."_s);
        QCOMPARE(outside, 1);
    }

    void locationViewer()
    {
        inBothThemes([&](const QString &theme) {
            for (const QSize size : {QSize(1000, 700), QSize(400, 720)}) {
                auto value =
                    LocationValue::make({{"latitude", 45.8326},
                                         {"longitude", 6.8652},
                                         {"label", "Refuge du Goûter — meeting point for the summit ⛺"}});
                LocationViewerScreen viewer(value);
                viewer.resize(size);
                viewer.show();
                // Waits until the map has drawn some ground, so that the picture does not show it
                // empty.
                QTRY_VERIFY_WITH_TIMEOUT(viewer.map()->tilesDrawn() >= 4, kTestConditionLimitMs);
                QTest::qWait(100);
                const QString width = size.width() > 600 ? u"-wide"_s : u"-narrow"_s;
                QVERIFY(saveScreenShot(&viewer, fileName(theme, u"location"_s + width)));
            }
        });
        // A live location.
        const QString until = QDateTime(QDate(2026, 12, 14), QTime(12, 40), Qt::UTC).toString(Qt::ISODate);
        // Against the clock fixed at 12:00, the place was updated two minutes ago and stays live
        // for another 40. It carries no label, so the title falls back to "Live location".
        const QString updated = QDateTime(QDate(2026, 12, 14), QTime(11, 58), Qt::UTC).toString(Qt::ISODate);
        auto live = LocationValue::make({{"latitude", 45.8326},
                                         {"longitude", 6.8652},
                                         {"live_until", until},
                                         {"live_updated_at", updated}});
        LocationViewerScreen viewer(live);
        viewer.resize(700, 600);
        viewer.show();
        QTRY_VERIFY_WITH_TIMEOUT(viewer.map()->tilesDrawn() >= 4, kTestConditionLimitMs);
        QCOMPARE(viewer.title(), u"Live location"_s);
        QVERIFY(saveScreenShot(&viewer, u"viewer-location-live"_s));
    }

    void stillMap()
    {
        // The location bubble's map: still, with the small attribution label.
        PlaceMap::Inputs inputs;
        inputs.centre = {48.8584, 2.2945};
        inputs.zoom = 15;
        // The pin is put on the centre. movable is left unset here, unlike in the fling test.
        inputs.pin = inputs.centre;
        PlaceMap map(inputs);
        map.resize(240, 130);
        map.show();
        QTRY_VERIFY_WITH_TIMEOUT(map.tilesDrawn() >= 2, kTestConditionLimitMs);
        QVERIFY(!map.findChild<QWidget *>(u"map-attribution"_s));
        QVERIFY(saveScreenShot(&map, u"viewer-still-map"_s));
    }

    void liveLocationStrip()
    {
        // Counted from the fixed clock, this ends 3 h and 30 s later, which the strip rounds down
        // to "3 h left".
        const QString until =
            TextClock::instance().now().toUTC().addSecs(3 * 3600 + 30).toString(Qt::ISODate);
        const Message live = Message::fromQt(
            {{"id", "l1"},
             {"chat_id", "c1"},
             {"sender_id", "u1"},
             {"sequence", 3},
             {"type", "location"},
             {"location", QJsonObject{{"latitude", 48.8584}, {"longitude", 2.2945}, {"live_until", until}}},
             {"created_at", "2026-12-12T09:02:00Z"}});
        inBothThemes([&](const QString &theme) {
            for (const int width : {900, 360}) {
                LiveLocationStrip strip({}, {});
                strip.setMessages({live});
                // The height is asked for after the message is in, as the strip's contents may
                // decide it.
                strip.resize(width, strip.sizeHint().height());
                // Checked before show(): a widget without a parent starts out hidden, so this
                // holds only because setMessages has made the strip appear by itself.
                QVERIFY(!strip.isHidden());
                QCOMPARE(strip.text(), u"Sharing live location · 3 h left"_s);
                // The share-location mark in the accent colour, not the place pin.
                const QImage icon = strip.findChild<QLabel *>(u"live-location-icon"_s)->pixmap().toImage();
                // The expected icon is drawn in the accent colour of the theme just applied and at
                // the strip's own pixel ratio; with another ratio the two images would differ in
                // size.
                QCOMPARE(icon,
                         Icons::pixmap(u"share-location"_s, 20, colors().accent, strip.devicePixelRatioF())
                             .toImage());
                strip.show();
                QVERIFY(saveScreenShot(
                    &strip, fileName(theme, u"live-strip"_s + (width > 600 ? u"-wide"_s : u"-narrow"_s))));
            }
        });
    }

    void cropScreen()
    {
        inBothThemes([&](const QString &theme) {
            // Takes the encoded bytes directly, without the server. The sun has a radius of 80 in
            // this picture, about 20,000 pixels, so well over the 100 asked for below remain when
            // it is scaled down to the screen.
            PhotoCropScreen screen(landscape(1600, 1000, 190));
            screen.resize(720, 560);
            screen.show();
            QTRY_VERIFY(screen.isReady());
            QVERIFY(saveScreenShot(&screen, fileName(theme, u"crop"_s)));
            // The picture to crop (its sun) under the bar, and no error.
            QVERIFY(pixelsOfColour(screen.grab().toImage(), screen.rect(), kSun) > 100);
            // The bar has to be on screen and the error must not be, so a picture that failed to
            // open cannot pass as a crop screen.
            QVERIFY(showsChild(&screen, u"crop-bar"_s));
            QVERIFY(!showsChild(&screen, u"crop-error"_s));
        });
    }

    void singlePhoto()
    {
        const Media avatar = photo("group-avatar", 800, 800, 330);
        // The page gets only an address and a title, and fetches the picture from the fake server
        // by itself.
        FullScreenPhoto page(*avatar.url, u"Hiking trip ⛰️ — Saturday in the Alps with everyone"_s);
        page.resize(800, 600);
        page.show();
        QTRY_VERIFY(!page.image()->image().isNull());
        QVERIFY(saveScreenShot(&page, u"viewer-photo"_s));
        // The photo itself, its sun whole.
        QVERIFY(pixelsOfColour(page.grab().toImage(), page.rect(), kSun) > 100);
    }
};

// Creates the QApplication and runs the slots. The .moc file has to be included after it because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestViewerScreens)
#include "tst_viewer_screens.moc"
