// The drive's tiles: the extension a kind is picked by, which files get a
// picture (removed ones never, images only up to 40 MiB), a picture whose
// address expired being fetched again, the loading placeholder's bars, the
// selection tint fading in, the room below the last grid row, what a new
// place does to the browser, and the selection bar's colours.
#include "PngBytes.h"
#include "drive/DriveHarness.h"
#include "features/drive/DriveActionPill.h"
#include "features/drive/DriveSelectionFade.h"
#include "features/drive/DriveSkeleton.h"
#include "features/drive/DriveThumbnails.h"
#include "features/drive/DriveTypeTile.h"
#include "models/DriveListModel.h"
#include "services/media/CachedImage.h"
#include "widgets/access/RowPart.h"
#include "widgets/state/SkeletonList.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QScrollBar>

namespace {

// Builds a row whose media is ready and whose key and media id both derive from the name, so two
// rows with the same name would collide. No address or size is set, which leaves each test to add
// the ones it is about.
DriveRow fileRow(const QString &name, const std::optional<QString> &fileName, const QString &mime)
{
    DriveRow row;
    row.key = name;
    row.name = name;
    Media media;
    media.id = u"m-"_s + name;
    media.fileName = fileName;
    media.mimeType = mime;
    media.status = u"ready"_s;
    row.media = media;
    return row;
}

} // namespace

// Slots that need a server start a DriveHarness of their own, so no files or request counts carry
// over between them. A browser taken from the harness is deleted by the slot itself, while the
// harness and the locals its callbacks capture are still alive.
class TestDriveTiles : public QObject {
    Q_OBJECT
private slots:
    void extensionsOfRows_data()
    {
        QTest::addColumn<DriveRow>("row");
        QTest::addColumn<QString>("ext");
        // The row's own name has no dot, so the media's file name decides. Only what follows its
        // last dot counts, and its case is kept: "report.final.PDF" gives "PDF", not "final.PDF"
        // or "pdf".
        QTest::newRow("from the media's name")
            << fileRow(u"report"_s, u"report.final.PDF"_s, u"application/pdf"_s) << u"PDF"_s;
        // A dot at the very start does not begin an extension. The media is dropped so that
        // neither a file name nor a type can supply one instead, and the result is empty.
        DriveRow dotfile = fileRow(u".bashrc"_s, {}, {});
        dotfile.media.reset();
        QTest::newRow("leading dot, no media") << dotfile << QString();
        // Nothing follows the dot and the media has no file name, which leaves the MIME type as
        // the last source.
        QTest::newRow("trailing dot, from the type")
            << fileRow(u"archive."_s, std::nullopt, u"application/zip"_s) << u"zip"_s;
        // All three sources disagree here (txt, pdf, png), which pins the order in which they are
        // asked.
        QTest::newRow("own name first") << fileRow(u"a.txt"_s, u"b.pdf"_s, u"image/png"_s) << u"txt"_s;
    }
    void extensionsOfRows()
    {
        QFETCH(DriveRow, row);
        QFETCH(QString, ext);
        QCOMPARE(DriveTypeTile::extensionOf(row), ext);
    }

    void picturesOnlyForFilesThatMayShowOne()
    {
        DriveHarness h;
        QVERIFY(h.start());
        DriveThumbnails thumbs(&h.store->mediaIndex(), nullptr);
        DriveRow image = fileRow(u"big.png"_s, u"big.png"_s, u"image/png"_s);
        image.media->url = u"/files/big"_s;
        // The limit is inclusive: an image of exactly kImageLimit bytes still gets an address, and
        // one byte more loses it.
        image.media->fileSize = DriveThumbnails::kImageLimit;
        QVERIFY(thumbs.addressOf(image).has_value());
        image.media->fileSize = DriveThumbnails::kImageLimit + 1;
        QVERIFY(!thumbs.addressOf(image).has_value());
        // A thumbnail shows whatever the size, unless the file was removed.
        image.media->thumbnailUrl = u"/files/big-thumb"_s;
        QVERIFY(thumbs.addressOf(image).has_value());
        // The row still has its thumbnail address from the step above, so the status alone must
        // turn it away, both when the address is asked for and when the picture is.
        for (const QString &status : {u"removed"_s, u"removed_by_owner"_s}) {
            image.media->status = status;
            QVERIFY(!thumbs.addressOf(image).has_value());
            QVERIFY(!thumbs.picture(image, {}, 36).has_value());
        }
        // Having an address is not enough: a file that is not an image and has no thumbnail gets
        // no picture.
        DriveRow pdf = fileRow(u"doc.pdf"_s, u"doc.pdf"_s, u"application/pdf"_s);
        pdf.media->url = u"/files/doc"_s;
        QVERIFY(!thumbs.addressOf(pdf).has_value());
    }

    void expiredPictureAddressIsRenewed()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QJsonObject record =
            h.media->addFile(u"tile-renew"_s, pngBytes(QSize(64, 48)), u"image/png"_s, u"view.png"_s);
        DriveRow row;
        row.key = u"i1"_s;
        row.name = u"view.png"_s;
        row.media = Media::fromJson(JsonValue::fromQt(record));
        // The address the row holds has expired by the time the tile asks.
        h.media->expireAddresses();
        DriveThumbnails thumbs(&h.store->mediaIndex(), nullptr);
        // The spy has to exist before the first picture() call, because that call starts the fetch
        // whose end it waits for.
        QSignalSpy settled(&thumbs, &DriveThumbnails::settled);
        // The first call has nothing to show yet and only sets the loading going. Once settled has
        // fired, the same call returns the picture, brought from 64 px wide down to the 36 asked
        // for.
        QVERIFY(!thumbs.picture(row, {}, 36).has_value());
        QVERIFY(settled.wait(kTestConditionLimitMs));
        const std::optional<QImage> picture = thumbs.picture(row, {}, 36);
        QVERIFY(picture.has_value());
        QCOMPARE(picture->width(), 36);
        // A request for the media record shows that the address was looked up again, not just
        // retried as the row held it.
        QVERIFY(h.server.requestCount("GET", u"/api/v1/media/{id}"_s) >= 1);
    }

    void skeletonBarsStepThroughTheirWidths()
    {
        // The fractions follow 0.30 + (37 * i mod 45) / 100. Row 2 gives 74 mod 45 = 29, so 0.59;
        // row 6 gives 222 mod 45 = 42, so 0.72. The list needs an entry for each of the kRows
        // rows, since the loop indexes it directly.
        const QList<double> expected{0.30, 0.67, 0.59, 0.51, 0.43, 0.35, 0.72, 0.64, 0.56};
        for (int i = 0; i < DriveSkeleton::kRows; ++i)
            QVERIFY2(qFuzzyCompare(DriveSkeleton::barFraction(i), expected[i]),
                     qPrintable(QString::number(i)));
        // The bar starts 12 px after the 36 px block and shares what is left
        // before the 16 px margin.
        QCOMPARE(DriveSkeleton::barRect(1, 464), QRectF(64, 56 + 22, 384 * 0.67, 12));
        QCOMPARE(DriveSkeleton::blockRect(0), QRectF(16, 10, 36, 36));
    }

    void selectionTintFadesIn()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString id = h.drive->addFile(u"u1"_s, u"a.pdf"_s, u"application/pdf"_s, 10);
        DriveBrowser *b = h.browser(DrivePlace{});
        QVERIFY(DriveHarness::loaded(b));
        qint64 now = 1000;
        // The fade reads its time from this variable, so levels can be checked at exact moments.
        // The settled signal still comes through the event loop, which is why the test moves the
        // clock first and then waits.
        b->fade()->setClock([&now] { return now; });
        QSignalSpy settled(b->fade(), &DriveSelectionFade::settled);
        b->model()->toggle(id);
        QVERIFY(b->fade()->running());
        QCOMPARE(b->fade()->level(id), 0.0);
        // A full fade takes 200 ms, so 100 ms is half of it.
        now += 100;
        QCOMPARE(b->fade()->level(id), 0.5);
        now += 100;
        QVERIFY(settled.wait(kTestConditionLimitMs));
        QCOMPARE(b->fade()->level(id), 1.0);
        // Clearing halfway back turns round from where the tint stands.
        b->clearSelection();
        now += 50;
        // 50 of the 200 ms have gone by on the way out: 1 - 0.25 = 0.75.
        QCOMPARE(b->fade()->level(id), 0.75);
        b->model()->toggle(id);
        now += 100;
        // Selecting again starts a new 200 ms from 0.75 and covers only the remaining 0.25, so
        // halfway through the level is 0.875. Starting over from 0 would make the tint jump.
        QCOMPARE(b->fade()->level(id), 0.75 + 0.25 * 0.5);
        // This runs 100 ms past the end of the fade, and the level must stop at 1.
        now += 200;
        QVERIFY(settled.wait(kTestConditionLimitMs));
        QCOMPARE(b->fade()->level(id), 1.0);
        delete b;
    }

    // Rows are keyed by the layout they show in; the grid's More button has a key of its own.
    void rowsAndCellsCarryTheirKeys()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString id = h.drive->addFile(u"u1"_s, u"plan.pdf"_s, u"application/pdf"_s, 10);
        DriveBrowser *b = h.browser(DrivePlace{}, {}, {900, 600});
        QVERIFY(DriveHarness::loaded(b));
        // Collects the row's key from the model and then the keys of its parts from the delegate.
        // Index, rectangle and delegate are looked up afresh on each call, so a retry after a
        // layout change sees the new state.
        const auto keysOf = [b, id] {
            QModelIndex at;
            for (int row = 0; row < b->filter()->rowCount(); ++row)
                if (DriveListModel::rowOf(b->filter()->index(row, 0))->key == id)
                    at = b->filter()->index(row, 0);
            QStringList keys{at.data(DriveListModel::KeyRole).toString()};
            auto *source = dynamic_cast<RowPartSource *>(b->view()->itemDelegate());
            for (const RowPart &part : source->rowParts(b->view()->visualRect(at), at))
                keys.append(part.key);
            return keys;
        };
        // The list comes up twice so that leaving the grid is covered too. A list row has a single
        // part without a key, while a grid cell's single part is its menu button.
        const struct {
            QString layout;
            QStringList keys;
        } cases[]{{u"list"_s, {u"drive-row-"_s + id, QString()}},
                  {u"grid"_s, {u"drive-cell-"_s + id, u"drive-cell-menu-"_s + id}},
                  {u"list"_s, {u"drive-row-"_s + id, QString()}}};
        for (const auto &c : cases) {
            b->setLayoutChoice(c.layout);
            QTRY_COMPARE(keysOf(), c.keys);
        }
        delete b;
    }

    // Given the same place again, the browser keeps its rows, selection and
    // scroll position; a place that differs in the order alone loads again
    // from the top with nothing selected.
    void samePlaceKeepsTheViewAnotherOrderStartsOver()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // A page larger than the 40 files brings them all in one request, so the later count of
        // exactly one more listing holds.
        h.drive->pageSize = 100;
        for (int i = 0; i < 40; ++i)
            h.drive->addFile(u"u1"_s, u"notes %1.txt"_s.arg(i, 2, 10, QChar(u'0')), u"text/plain"_s, 10);
        bool selecting = false;
        DriveBrowser *b =
            h.browser(DrivePlace{}, {.selecting = [&](bool on) { selecting = on; }}, {900, 500});
        b->setLayoutChoice(u"list"_s);
        QVERIFY(DriveHarness::loaded(b));
        const QString first = DriveHarness::shownKeys(b).last();
        b->model()->toggle(first);
        QTRY_VERIFY(selecting);
        QScrollBar *bar = b->view()->verticalScrollBar();
        // Until the range goes past 200, setting the bar to 200 would be clamped and the position
        // check below would fail.
        QTRY_VERIFY(bar->maximum() > 200);
        bar->setValue(200);
        const int listings = h.server.requestCount("GET", u"/api/v1/drive/items"_s);

        b->setPlace(DrivePlace{});
        QCOMPARE(bar->value(), 200);
        QCOMPARE(b->model()->selection(), QSet<QString>{first});
        QVERIFY(b->model()->loaded());
        // An unchanged request count shows that the rows were kept, not fetched again into the
        // same state.
        QCOMPARE(h.server.requestCount("GET", u"/api/v1/drive/items"_s), listings);

        DrivePlace descending;
        descending.order = u"desc"_s;
        b->setPlace(descending);
        // Selection, callback and scroll position are checked without waiting: all three must be
        // reset by the time setPlace() returns, before the new listing has loaded.
        QVERIFY(b->model()->selection().isEmpty());
        QVERIFY(!selecting);
        QCOMPARE(bar->value(), 0);
        QVERIFY(DriveHarness::loaded(b));
        QCOMPARE(h.server.requestCount("GET", u"/api/v1/drive/items"_s), listings + 1);
        QCOMPARE(h.server.requests("GET", u"/api/v1/drive/items"_s).last().queryItem(u"order"_s), u"desc"_s);
        delete b;
    }

    // The selection bar takes a new theme's colours over 200 ms, or at once
    // while motion is reduced.
    void actionBarColoursFollowTheThemeUnlessMotionIsReduced()
    {
        for (const bool reduced : {false, true}) {
            // Each pass starts from the light theme, and the pill is created under it, so the
            // switch to dark is a real change both times.
            AppTheme::instance().apply(Brightness::Light);
            SkeletonList::setAnimationsDisabled(reduced);
            DriveActionPill pill;
            pill.resize(300, 52);
            const QColor light = pill.fill();
            AppTheme::instance().apply(Brightness::Dark);
            QCOMPARE(pill.animating(), !reduced);
            // Read straight after the switch, the fill is still the old colour when it animates
            // and already the new one when motion is reduced.
            QCOMPARE(pill.fill(), reduced ? colors().background : light);
            QTRY_COMPARE(pill.fill(), colors().background);
            QCOMPARE(pill.outline(), colors().divider);
        }
        // The motion setting and the theme are shared by the whole process, so they are put back
        // for the slots that run afterwards.
        SkeletonList::setAnimationsDisabled(false);
        AppTheme::instance().apply(Brightness::Light);
    }

    void lastGridRowScrollsClearOfTheFloatingBars()
    {
        DriveHarness h;
        QVERIFY(h.start());
        for (int i = 0; i < 40; ++i)
            h.drive->addFile(u"u1"_s, u"photo %1.jpg"_s.arg(i), u"image/jpeg"_s, 10);
        DriveBrowser *b = h.browser(DrivePlace{}, {}, {900, 600});
        b->setLayoutChoice(u"grid"_s);
        QVERIFY(DriveHarness::loaded(b));
        DriveListView *view = b->view();
        // The viewport reaches the bottom of the list: rows are never cut off
        // above an empty band.
        QCOMPARE(view->viewport()->geometry().bottom(), view->rect().bottom());
        QScrollBar *bar = view->verticalScrollBar();
        bar->setValue(bar->maximum());
        const QModelIndex last = b->filter()->index(b->filter()->rowCount() - 1, 0);
        // Scrolled to the very end, the last row must leave at least 96 px free below it. The
        // check is retried so that pending layout work can finish.
        QTRY_VERIFY(view->viewport()->height() - view->visualRect(last).bottom() >= 96);
        delete b;
    }
};

// The test class is declared in this source file, so its generated meta-object code has to be
// included below it.
QTEST_MAIN(TestDriveTiles)
#include "tst_drive_tiles.moc"
