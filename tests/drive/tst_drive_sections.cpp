// The drive's sections besides the browser, against the fake server: the
// usage views and page, the shared links with their paging, the requests
// with decisions, stopped requests and restores, the screen's refresh and
// the selection bar following the theme; rendered for a person to look at.
#include "ScreenShot.h"
#include "drive/DriveHarness.h"
#include "features/attach/FilePicking.h"
#include "features/drive/DriveActionPill.h"
#include "features/drive/DriveRequestsList.h"
#include "features/drive/DriveSidebar.h"
#include "features/drive/RequestsView.h"
#include "features/drive/SharedLinksView.h"
#include "features/drive/StorageBanner.h"
#include "features/drive/UsageBar.h"
#include "features/drive/UsageHeader.h"
#include "features/drive/UsageLegendRow.h"
#include "features/drive/UsageMeter.h"
#include "models/SharedLinksModel.h"
#include "services/drive/DriveTexts.h"
#include "services/drive/DriveUsage.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtTest/QAbstractItemModelTester>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

namespace {

// Runs the storage sections against a fake server that each test starts for itself, and reads the
// outcome from widgets, models and the server's request log. A test seeds files, links or
// requests, opens the screen or a single view, acts by click or key, then polls, because answers
// arrive through the event loop. Refusals and held routes must be set before the request they are
// meant to hit. The harness is declared first and the screen deleted last, so views go while their
// service still lives. The final test saves pictures instead of judging the look.
constexpr qint64 kMiB = 1024 * 1024;

// The over flag is set apart from the figures, so a test can make usage that is over by its
// numbers, by the flag alone, or by neither.
StorageUsage usageOf(qint64 used, qint64 limit, QList<CategoryUsage> categories = {}, qint64 trash = 0,
                     bool over = false)
{
    StorageUsage usage;
    usage.used = used;
    usage.limit = limit;
    usage.categories = std::move(categories);
    usage.trashBytes = trash;
    usage.overLimit = over;
    return usage;
}

// Builds a share request as the server's JSON. Link and person ids derive from the request id, so
// r1 gives l-r1 and p-r1 and two requests never share them by accident.
QJsonObject request(const QString &id, const QString &name, const QString &item, const QString &at,
                    const QString &status = u"pending"_s)
{
    return {{"id", id},          {"link_id", u"l-"_s + id},
            {"item_name", item}, {"user", QJsonObject{{"id", u"p-"_s + id}, {"display_name", name}}},
            {"status", status},  {"created_at", at}};
}

// Builds an entry for a file its owner removed. The number of requests and whether more are taken
// are separate, since a closed file can still have old requests and an open one can have none.
QJsonObject removed(const QString &mediaId, const QString &name, const QString &mime, int requests, bool open)
{
    return {{"media", QJsonObject{{"id", mediaId},
                                  {"mime_type", mime},
                                  {"file_size", 2 * kMiB},
                                  {"status", "removed_by_owner"},
                                  {"file_name", name},
                                  {"url", u"https://files.test/"_s + mediaId},
                                  {"created_at", "2026-11-01T10:00:00Z"}}},
            {"request_count", requests},
            {"requests_open", open},
            {"removed_at", "2026-12-01T10:00:00Z"}};
}

// Waits until a named child exists and is visible. It searches again on each poll, because views
// are often built only once an answer has come. Null after the time limit, so callers check the
// result before using it.
template <typename T> T *shown(QWidget *parent, const QString &name)
{
    T *found = nullptr;
    const bool visible = QTest::qWaitFor(
        [&] {
            found = parent->findChild<T *>(name);
            return found && found->isVisible();
        },
        kTestConditionLimitMs);
    return visible ? found : nullptr;
}

using RequestKind = DriveRequestsModel::Kind;

// Clicks a row's button where the list painted it.
bool clickRow(RequestsView *view, RequestKind kind, const QString &id, const QString &action)
{
    // The buttons are painted by the list and are not widgets, so a click needs their rectangle.
    // An empty one means the row is absent or doesn't offer that action now, and the caller's
    // check fails instead of a click landing at a meaningless point.
    const QRect button = view->list()->actionRect(kind, id, action);
    if (button.isEmpty())
        return false;
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, button.center());
    return true;
}

// What a screen reader says for the row.
QString spoken(RequestsView *view, RequestKind kind, const QString &id)
{
    // A missing row yields an empty string, which then fails the caller's text check rather than
    // reading from an invalid row.
    const int row = view->model()->rowOf(kind, id);
    return row < 0 ? QString() : view->model()->index(row).data(Qt::AccessibleTextRole).toString();
}

} // namespace

// Retry delay, file picker and theme outlive a single test. init() and cleanup() take care of the
// first two around each slot; a slot that applies the dark theme has to put the light one back at
// its end.
class TestDriveSections : public QObject {
    Q_OBJECT
private slots:
    // Keeps upload retries from eating into the time limits of the waits.
    void init() { MediaUploader::setRetryDelay(std::chrono::milliseconds(1)); }
    // The picker set in the restore test holds a reference to a local variable of that test, so it
    // must be gone before another test could call it.
    void cleanup() { FilePicking::setPicker({}); }

    // ---- usage --------------------------------------------------------------------------

    void usageSegmentsAndBarWeights()
    {
        // A tiny category still shows (50 of 10,000); empty ones get no block.
        const StorageUsage some = usageOf(600 * kMiB, 1000 * kMiB,
                                          {{UsageCategory::Videos, 500 * kMiB, 3},
                                           {UsageCategory::Audio, kMiB, 1},
                                           {UsageCategory::Photos, 0, 0}});
        const QList<UsageSegment> segments = DriveUsage::segments(some);
        // Three categories go in and five segments come out, in a fixed order: Videos sits at
        // index 1 although it was given first, and kinds without data are filled in with 0 bytes.
        QCOMPARE(segments.size(), 5);
        QCOMPARE(segments.at(1).category, UsageCategory::Videos);
        QCOMPARE(segments.at(1).files, 3);
        QCOMPARE(segments.at(4).bytes, 0);
        const DriveUsage::BarWeights weights = DriveUsage::barWeights(segments);
        QCOMPARE(weights.blocks.size(), 2);
        // Weights are parts of 10,000. 500 of 1000 MiB gives 5000.
        QCOMPARE(weights.blocks.at(0).weight, 5000);
        QCOMPARE(weights.blocks.at(1).category, UsageCategory::Audio);
        // 1 of 1000 MiB would be 10 parts, too thin to see, so it is raised to the minimum of 50.
        QCOMPARE(weights.blocks.at(1).weight, 50);
        // The blank end is whatever the blocks leave, so the raised block takes its extra 40 parts
        // from there and the sum stays 10,000. It does not follow the used figure: 600 of 1000 MiB
        // would leave 4000.
        QCOMPARE(weights.blank, 10000 - 5050);
        // Over the limit: fractions of the used size, no blank end.
        const StorageUsage over =
            usageOf(200, 100, {{UsageCategory::Photos, 150, 1}, {UsageCategory::Documents, 50, 1}});
        const DriveUsage::BarWeights full = DriveUsage::barWeights(DriveUsage::segments(over));
        // 150 of the 200 used is 7500 and 50 is 2500, which fills the bar. Measured against the
        // limit of 100 they would come to 20,000.
        QCOMPARE(full.blocks.at(0).weight, 7500);
        QCOMPARE(full.blank, 0);
        // No categories at all: an empty track.
        QVERIFY(DriveUsage::barWeights(DriveUsage::segments(usageOf(0, 100))).blocks.isEmpty());
        QCOMPARE(DriveUsage::fileCount(1), u"1 file"_s);
        QCOMPARE(DriveUsage::fileCount(0), u"0 files"_s);
    }

    void usageLevelsAndTheirTexts_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("over");
        QTest::addColumn<QString>("figure");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("banner");
        QTest::newRow("ok") << 10 * kMiB << 100 * kMiB << false << u"10 MB of 100 MB"_s << u"90 MB free."_s
                            << false;
        // 90 percent already belongs to the warning level. The banner stays away all the same: it
        // is kept for usage that is full or over.
        QTest::newRow("exactly 90 %") << 90 * kMiB << 100 * kMiB << false << u"90 MB of 100 MB"_s
                                      << u"Almost full: 10 MB left."_s << false;
        // A limit of 0 that was really given is reached by 0 used bytes, so this is full rather
        // than unlimited.
        QTest::newRow("0 of 0 is full") << qint64(0) << qint64(0) << false << u"0 B of 0 B (full)"_s
                                        << u"Your storage is full. Delete some files before you upload "
                                           "anything else."_s
                                        << true;
        // The figures alone are enough: 150 against 100 is over by 50 MB without the server's
        // flag.
        QTest::newRow("over without the flag")
            << 150 * kMiB << 100 * kMiB << false << u"150 MB of 100 MB (over)"_s
            << u"You're 50 MB over your limit. Your files are safe, but uploads are paused until you delete "
               "some."_s
            << true;
        // The flag wins over figures that look fine. The overrun is held at 0 here, since 10 - 100
        // would otherwise read as a negative size.
        QTest::newRow("flagged over") << 10 * kMiB << 100 * kMiB << true << u"10 MB of 100 MB (over)"_s
                                      << u"You're 0 B over your limit. Your files are safe, but uploads are "
                                         "paused until you delete some."_s
                                      << true;
    }
    void usageLevelsAndTheirTexts()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, limit);
        QFETCH(bool, over);
        const StorageUsage usage = usageOf(used, limit, {}, 0, over);
        QTEST(DriveUsage::meterFigure(usage), "figure");
        QTEST(DriveUsage::levelMessage(usage), "message");
        StorageBanner banner(usage);
        // The banner is never shown in this test, so isVisible() would be false in each row.
        // isHidden() tells whether the banner hid itself.
        QTEST(!banner.isHidden(), "banner");
    }

    void usageHeaderPicksAndClearsCategories()
    {
        const StorageUsage usage =
            usageOf(300 * kMiB, 1000 * kMiB, {{UsageCategory::Photos, 200 * kMiB, 40}}, 5 * kMiB);
        // Both headers below report into this one list, so the comparison at the end checks the
        // number and order of picks as well as their values.
        QList<std::optional<UsageCategory>> picked;
        {
            UsageHeader header(usage, std::nullopt, true, true);
            connect(&header, &UsageHeader::categoryPicked, &header,
                    [&](std::optional<UsageCategory> c) { picked.append(c); });
            header.show();
            QTest::mouseClick(header.row(UsageCategory::Photos), Qt::LeftButton);
            // "Other" is not listed in the files: no pick, a tooltip instead.
            QTest::mouseClick(header.row(UsageCategory::Other), Qt::LeftButton);
            QVERIFY(!header.row(UsageCategory::Other)->toolTip().isEmpty());
            QVERIFY(header.findChild<QWidget *>(u"usage-trash"_s));
        }
        {
            // The picked kind again: everything is listed again; by keyboard too.
            UsageHeader header(usage, UsageCategory::Photos, false, true);
            connect(&header, &UsageHeader::categoryPicked, &header,
                    [&](std::optional<UsageCategory> c) { picked.append(c); });
            header.show();
            // The category passed in marks its row as selected, and picking a selected row reports
            // nullopt, meaning no filter.
            QVERIFY(header.row(UsageCategory::Photos)->selected());
            header.row(UsageCategory::Photos)->setFocus();
            QTest::keyClick(header.row(UsageCategory::Photos), Qt::Key_Space);
            // The short form has neither caption nor Trash line.
            QVERIFY(!header.findChild<QWidget *>(u"usage-trash"_s));
            QVERIFY(!header.findChild<QWidget *>(u"usage-caption"_s));
        }
        QCOMPARE(picked, (QList<std::optional<UsageCategory>>{UsageCategory::Photos, std::nullopt}));
        // Without Trash bytes the line is absent even where offered.
        UsageHeader bare(usageOf(1, 10), std::nullopt, true, true);
        QVERIFY(!bare.findChild<QWidget *>(u"usage-trash"_s));
    }

    // Each drawn block is found and read by its key; an empty kind has none to show.
    void usageBarBlocksCarryTheirKeys()
    {
        const StorageUsage usage =
            usageOf(300 * kMiB, 1000 * kMiB,
                    {{UsageCategory::Photos, 200 * kMiB, 40}, {UsageCategory::Videos, 100 * kMiB, 3}}, 0);
        UsageBar bar(usage, true);
        // Without a real size the blocks would have no rectangles worth comparing.
        bar.resize(300, 16);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        const auto blocks = bar.blocks();
        // Five kinds exist, but only the two with bytes are drawn.
        QCOMPARE(blocks.size(), 2);
        auto *photos = bar.findChild<QWidget *>(u"usage-segment-photos"_s);
        auto *videos = bar.findChild<QWidget *>(u"usage-segment-videos"_s);
        QVERIFY(photos && videos);
        QVERIFY(photos->isVisible() && videos->isVisible());
        // Painted blocks have fractional edges. The child that carries the name covers the
        // smallest whole-pixel rectangle around its block.
        QCOMPARE(photos->geometry(), blocks.at(0).second.toAlignedRect());
        QCOMPARE(videos->geometry(), blocks.at(1).second.toAlignedRect());
        QVERIFY(photos->accessibleName().startsWith(u"Photos, "_s));
        // The child of an empty kind exists but stays hidden, so a lookup by name finds a widget
        // rather than null.
        QVERIFY(!bar.findChild<QWidget *>(u"usage-segment-audio"_s)->isVisible());
    }

    void usageMeterStates()
    {
        // Two optionals give three states: an error means failed, neither means loading, and a
        // usage value means loaded.
        UsageMeter failed(std::nullopt, u"No connection"_s);
        QCOMPARE(failed.findChild<QLabel *>(u"usage-figure"_s)->text(), u"Couldn't load usage."_s);
        QSignalSpy retry(&failed, &UsageMeter::retryRequested);
        failed.findChild<QPushButton *>(u"usage-retry"_s)->click();
        QCOMPARE(retry.count(), 1);
        UsageMeter loading(std::nullopt, std::nullopt);
        // While loading there is no figure label at all, so a reader of the meter has to allow for
        // null.
        QVERIFY(!loading.findChild<QLabel *>(u"usage-figure"_s));
        UsageMeter full(usageOf(5, 5), std::nullopt);
        QCOMPARE(full.findChild<QLabel *>(u"usage-figure"_s)->text(), u"5 B of 5 B (full)"_s);
        QSignalSpy tapped(&full, &UsageMeter::tapped);
        full.show();
        QTest::mouseClick(&full, Qt::LeftButton);
        QCOMPARE(tapped.count(), 1);
    }

    void usagePageLoadsFailsAndFilters()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // Refuses one request only, so the reload by F5 further down succeeds without more setup.
        // It has to be in place before the screen opens and asks.
        h.drive->refuseNext(u"GET /api/v1/storage/usage"_s, 500, u"server_error"_s, u"Usage is resting."_s);
        CloudStorageScreen *screen = screenAt(h, DriveSection::Usage);
        // A first failure: the error view with its retry.
        QTRY_VERIFY(screen->usageError().has_value());
        QVERIFY(shown<QWidget>(screen->usagePage(), u"error-state"_s));
        QSignalSpy loaded(screen, &CloudStorageScreen::usageLoaded);
        // Sent straight to the screen, so the shortcut is tested without depending on focus or on
        // an active window.
        QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        QApplication::sendEvent(screen, &f5);
        QTRY_VERIFY(screen->usage().has_value());
        auto *header = shown<UsageHeader>(screen->usagePage(), u"usage-header"_s);
        QVERIFY(header);
        // Picking a kind opens the drive's top level listing only that kind.
        QTest::mouseClick(header->row(UsageCategory::Documents), Qt::LeftButton);
        QTRY_COMPARE(screen->place().section, DriveSection::All);
        QCOMPARE(screen->place().category, std::optional(UsageCategory::Documents));
        // No folder id at all means the top level; an id that is set but empty would still be a
        // folder.
        QVERIFY(!screen->place().folderId);
        // A chat folder lists every kind.
        QVERIFY(DriveHarness::loaded(screen->browser()));
        // The first row of the top level is one of the chat folders, as the next check shows.
        // Opening it has to drop the category picked above.
        screen->browser()->open(screen->browser()->filter()->index(0, 0));
        QTRY_VERIFY(screen->place().chatFolder.has_value());
        QVERIFY(!screen->place().category);
        delete screen;
    }

    void storageBannerOverTheListWhenFull()
    {
        DriveHarness h;
        // Set before the start, so that no earlier answer can carry another limit. 8 bytes against
        // 4 is over, which is one of the states that bring the banner.
        h.drive->limit = 4;
        QVERIFY(h.start());
        h.drive->addFile(u"u1"_s, u"big.pdf"_s, u"application/pdf"_s, 8);
        CloudStorageScreen *screen = screenAt(h, DriveSection::Recent);
        auto *banner = shown<StorageBanner>(screen, u"storage-banner"_s);
        QVERIFY(banner);
        // The banner's button leads to the usage section, not to a dialog over the list.
        banner->findChild<QPushButton *>(u"storage-banner-action"_s)->click();
        QTRY_COMPARE(screen->place().section, DriveSection::Usage);
        delete screen;
    }

    // ---- shared links ---------------------------------------------------------------------

    void linkRowsSayWhoWhenAndHowOften()
    {
        // A fixed moment, so that "expired" and the choice to print a year don't depend on the day
        // the test runs.
        const QDateTime now = QDateTime::fromString(u"2026-12-15T12:00:00"_s, Qt::ISODate);
        ShareLink link;
        link.access = LinkAccess::Approved;
        link.createdAt = u"2026-03-03T09:00:00Z"_s;
        QCOMPARE(DriveTexts::linkDetails(link, now), u"Approved only · Created 3 Mar"_s);
        link.expiresAt = u"2026-01-01T00:00:00Z"_s;
        link.access = LinkAccess::Password;
        // The parts keep one order: access, expiry, creation. A passed expiry becomes a single
        // word in the place where a coming one shows its date.
        QCOMPARE(DriveTexts::linkDetails(link, now), u"Password · Expired · Created 3 Mar"_s);
        // An expiry that does not parse has not passed; its date reads empty.
        link.expiresAt = u"soon"_s;
        link.access = LinkAccess::Anyone;
        QCOMPARE(DriveTexts::linkDetails(link, now), u"Anyone · Expires  · Created 3 Mar"_s);
        link.expiresAt = u"2027-02-01T00:00:00Z"_s;
        // The expiry carries its year because it differs from the year of now; the creation date
        // lies in the same year and goes without.
        QCOMPARE(DriveTexts::linkDetails(link, now), u"Anyone · Expires 1 Feb 2027 · Created 3 Mar"_s);
    }

    void linkRowsAreKeyedAndCountedInWords()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString file = h.drive->addFile(u"u1"_s, u"report.pdf"_s, u"application/pdf"_s, 100);
        const QString once =
            h.drive->addLink(u"u1"_s, file, u"anyone"_s, {{"view_count", 1}, {"download_count", 1}});
        const QString twice =
            h.drive->addLink(u"u1"_s, file, u"anyone"_s, {{"view_count", 2}, {"download_count", 0}});
        CloudStorageScreen *screen = screenAt(h, DriveSection::Links);
        SharedLinksModel *model = screen->linksView()->model();
        QTRY_COMPARE(model->rowCount(), 2);
        // Rows are looked up by key because their order is not what is tested here.
        QHash<QString, QString> spokenByKey;
        for (int row = 0; row < model->rowCount(); ++row)
            spokenByKey.insert(model->index(row).data(SharedLinksModel::KeyRole).toString(),
                               model->index(row).data(Qt::AccessibleTextRole).toString());
        // Only the end is compared, since the text begins with other details of the link.
        QVERIFY(spokenByKey.value(u"link-"_s + once).endsWith(u", 1 views, 1 downloads"_s));
        QVERIFY(spokenByKey.value(u"link-"_s + twice).endsWith(u", 2 views, 0 downloads"_s));
        delete screen;
    }

    // After the sheet closes, one file's links are replaced by the list it returns: ids missing
    // there are gone, known ids are updated where they stand, and unknown ids go to the top. Links
    // of other files, here b1, are not touched.
    void linksPatchedAfterTheSheet()
    {
        auto link = [](const QString &id, const QString &item, qint64 views = 0) {
            ShareLink l;
            l.id = id;
            l.itemId = item;
            l.viewCount = views;
            return l;
        };
        const QList<ShareLink> held{link(u"a1"_s, u"A"_s), link(u"b1"_s, u"B"_s), link(u"a2"_s, u"A"_s)};
        // a1 deleted, a2 changed, a3 new: new first, the rest in place.
        const QList<ShareLink> out =
            SharedLinksModel::patched(held, u"A"_s, {link(u"a3"_s, u"A"_s), link(u"a2"_s, u"A"_s, 7)});
        QStringList ids;
        for (const ShareLink &l : out)
            ids.append(l.id);
        QCOMPARE(ids, (QStringList{"a3", "b1", "a2"}));
        // The 7 comes from the returned list; the held copy of a2 had 0 views, so a patch that
        // kept old entries would fail here.
        QCOMPARE(out.at(2).viewCount, 7);
    }

    void linksPageUntilTheWindowFillsAndRetryTheSameCursor()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString file = h.drive->addFile(u"u1"_s, u"report.pdf"_s, u"application/pdf"_s, 100);
        // Twelve pages of five, far more than the window and its reserve need, so there is still
        // something left to ask for later.
        for (int i = 0; i < 60; ++i)
            h.drive->addLink(u"u1"_s, file);
        // Set before the screen opens, so that the first page is already a small one and filling
        // the window takes several.
        h.drive->pageSize = 5;
        CloudStorageScreen *screen = screenAt(h, DriveSection::Links);
        SharedLinksView *view = screen->linksView();
        QVERIFY(view);
        SharedLinksModel *model = view->model();
        // Without any scrolling, pages come until 600 px lie below the window.
        QTRY_VERIFY(model->loaded() && !model->loadingMore());
        // At the top of the list the bar's maximum is the height that lies below the window, so
        // this waits for the reserve itself and not for a number of rows.
        QTRY_VERIFY(view->list()->verticalScrollBar()->maximum() >= SharedLinksView::kPrefetch);
        // Another page may still be on its way when the reserve is reached. The row count is read
        // only after it has arrived, since the cursor check below relies on it.
        QTRY_VERIFY(!model->loadingMore());
        const int filled = model->rowCount();
        QVERIFY(filled < 60);
        QVERIFY(model->hasMore());
        // A failed page stops paging; scrolling asks nothing; the footer asks the same cursor.
        h.drive->refuseNext(u"GET /api/v1/drive/links"_s, 500, u"server_error"_s, u"Links are resting."_s);
        // Reaching the end uses up the reserve and asks for the next page, which meets the
        // refusal.
        view->list()->verticalScrollBar()->setValue(view->list()->verticalScrollBar()->maximum());
        QTRY_VERIFY(model->loadMoreError().has_value());
        // The number of requests so far is also the index of the next one in the server's log. The
        // check at the end uses it to read the retry's cursor, which must equal the row count
        // because the failed page added none.
        const int asked = h.server.requestCount("GET", u"/api/v1/drive/links"_s);
        // Setting the value it already has would emit nothing, so the bar moves one pixel away and
        // back to produce real scroll events.
        view->list()->verticalScrollBar()->setValue(view->list()->verticalScrollBar()->maximum() - 1);
        view->list()->verticalScrollBar()->setValue(view->list()->verticalScrollBar()->maximum());
        QCOMPARE(h.server.requestCount("GET", u"/api/v1/drive/links"_s), asked);
        auto *retry = shown<QPushButton>(view, u"links-load-more-retry"_s);
        QVERIFY(retry);
        QCOMPARE(retry->text(), u"Couldn't load more. Try again"_s);
        // While that page loads, the list's last row is a small spinner.
        h.server.setRouteFault("GET", u"/api/v1/drive/links"_s, FakeFault::hang());
        // The route was made to hang first; otherwise the answer could come before the spinner is
        // ever seen.
        retry->click();
        QTRY_VERIFY(shown<ProgressIndicator>(view, u"links-loading-more"_s));
        QVERIFY(shown<ProgressIndicator>(view, u"links-loading-more"_s)->isIndeterminate());
        // Held at the server before the route is let go, so the page cannot
        // slip through unheld.
        QTRY_COMPARE(h.server.pendingRequests().size(), 1);
        h.server.clearRouteFault("GET", u"/api/v1/drive/links"_s);
        QVERIFY(h.server.answerPending(h.server.pendingRequests().first()));
        // At least one page more, not exactly one: the list may go on filling its reserve once the
        // retry succeeds.
        QTRY_VERIFY(model->rowCount() >= filled + 5);
        // The retry is the first request after the failure; paging may go on
        // after it while the window is not yet filled.
        QCOMPARE(h.server.requests("GET", u"/api/v1/drive/links"_s).at(asked).queryItem(u"cursor"_s),
                 QString::number(filled));
        delete screen;
    }

    // An answer to an older request must not be added to a list that has been reloaded since.
    // Three links with pages of two make it visible: the late page would turn two rows into three.
    void refreshDropsALatePageAndShowsTheFirstOnly()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString file = h.drive->addFile(u"u1"_s, u"report.pdf"_s, u"application/pdf"_s, 100);
        for (int i = 0; i < 3; ++i)
            h.drive->addLink(u"u1"_s, file);
        h.drive->pageSize = 2;
        DriveService *service = h.service();
        // The model runs without a view, so nothing asks for further pages but the calls below.
        SharedLinksModel model(service);
        model.reload();
        QTRY_VERIFY(model.loaded());
        QCOMPARE(model.rowCount(), 2);
        // The next page is asked for, then a refresh starts before it arrives.
        model.loadMore();
        // Called without returning to the event loop in between, so the page asked for just above
        // cannot have been delivered yet.
        model.reload();
        // Three requests in all: the first load, the next page and the reload. Waiting for the
        // third makes sure the reload was really sent.
        QTRY_VERIFY(!model.loadingMore() && h.server.requestCount("GET", u"/api/v1/drive/links"_s) == 3);
        // The check after this one waits for a wrong count and expects the wait to run out, so a
        // passing run spends the full 300 ms there.
        QTRY_COMPARE(model.rowCount(), 2);
        // Still two after everything settled: the late page was dropped.
        QVERIFY(QTest::qWaitFor([&] { return model.rowCount() != 2; }, 300) == false);
        // The dropped page was the last one. Had its state been taken over, the model would now
        // claim there is nothing more to load.
        QVERIFY(model.hasMore());
    }

    void emptyLinksAndFirstFailure()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // Refused once only, so the refresh button gets a real answer. No links were added, which
        // makes that answer the empty state.
        h.drive->refuseNext(u"GET /api/v1/drive/links"_s, 500, u"server_error"_s, u"Links are resting."_s);
        CloudStorageScreen *screen = screenAt(h, DriveSection::Links);
        QTRY_VERIFY(screen->linksView()->model()->error().has_value());
        QVERIFY(shown<QWidget>(screen->linksView(), u"error-state"_s));
        screen->findChild<QToolButton *>(u"drive-refresh"_s)->click();
        QVERIFY(shown<QWidget>(screen->linksView(), u"links-empty"_s));
        delete screen;
    }

    // ---- requests ------------------------------------------------------------------------

    void requestsCountShowAndDecide()
    {
        DriveHarness h;
        QVERIFY(h.start());
        h.drive->addAccessRequest(u"u1"_s,
                                  request(u"r1"_s, u"Ann Lee"_s, u"Trip.pdf"_s, "2026-12-01T10:00:00Z"));
        // A request from someone without a display name, and an emoji in the item's name: both
        // must come through in the spoken text.
        h.drive->addAccessRequest(u"u1"_s, request(u"r2"_s, QString(), u"Notes 📝"_s, "2026-12-02T10:00:00Z"));
        // Of the three removed files only m1 counts: it is open and has a request. m2 has two
        // requests but is closed, and m3 is open but nobody asked.
        h.drive->addRemovedFile(u"u1"_s, removed(u"m1"_s, u"beach.jpg"_s, u"image/jpeg"_s, 1, true));
        h.drive->addRemovedFile(u"u1"_s, removed(u"m2"_s, u"plan.pdf"_s, u"application/pdf"_s, 2, false));
        h.drive->addRemovedFile(u"u1"_s, removed(u"m3"_s, u"old.pdf"_s, u"application/pdf"_s, 0, true));
        // Starts at -1 so that a reported count of 0 can be told from no report at all.
        qint64 told = -1;
        // The view has the harness window as its parent but lives on the stack. Declared after the
        // harness, it is destroyed first and leaves the window's children in time; the other way
        // round it would be deleted twice.
        RequestsView view(
            h.service(), [&](qint64 count) { told = count; }, h.window.get());
        // Watches the model through the whole test and turns broken row signals or indexes into
        // test failures.
        QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        view.show();
        // Two requests and the one removed file with open requests that someone asked for.
        QTRY_COMPARE(told, 3);
        // The store must agree with the view, since the sidebar and the chips take their count
        // from the store.
        QCOMPARE(h.scope->store()->storageRequestCount(), 3);
        QVERIFY(view.has(RequestKind::Access, u"r2"_s));
        QVERIFY(spoken(&view, RequestKind::Access, u"r2"_s).startsWith(u"Someone wants to open “Notes 📝”"_s));
        QVERIFY(spoken(&view, RequestKind::Removed, u"m1"_s).contains(u", 1 request"_s));
        QVERIFY(
            spoken(&view, RequestKind::Removed, u"m2"_s).contains(u", 2 requests, not taking requests"_s));
        QVERIFY(spoken(&view, RequestKind::Removed, u"m3"_s).contains(u", 0 requests"_s));
        // A file that takes no more requests offers no "Stop requests".
        QVERIFY(view.list()->actionRect(RequestKind::Removed, u"m2"_s, u"stop"_s).isEmpty());
        // Uploading a replacement is still offered for the closed file; only the stop action goes.
        QVERIFY(!view.list()->actionRect(RequestKind::Removed, u"m2"_s, u"upload"_s).isEmpty());
        // Headings sit above each list, in the server's order of rows.
        QCOMPARE(view.model()->rowAt(0).kind, RequestKind::AccessHeading);
        QCOMPARE(view.model()->rowAt(1).id, u"r1"_s);
        QCOMPARE(view.model()->rowAt(3).kind, RequestKind::RemovedHeading);
        QCOMPARE(view.model()->rowAt(4).kind, RequestKind::RemovedLine);
        // Row 5 follows from the seed: heading, r1, r2, heading, an extra line, then m1.
        QCOMPARE(view.model()->rowAt(5).id, u"m1"_s);

        // A refused decision stays on the row; a decision that goes through takes it away.
        h.drive->refuseNext(u"POST /api/v1/drive/access-requests/{id}/approve"_s, 409, u"gone"_s,
                            u"That person left."_s);
        QVERIFY(clickRow(&view, RequestKind::Access, u"r1"_s, u"approve"_s));
        QTRY_COMPARE(view.rowState(RequestKind::Access, u"r1"_s).error,
                     std::optional(u"That person left."_s));
        // Free again after the refusal, which is what lets the same click be repeated below.
        QVERIFY(!view.rowState(RequestKind::Access, u"r1"_s).busy);
        QVERIFY(spoken(&view, RequestKind::Access, u"r1"_s).endsWith(u"That person left."_s));
        // The refusal was for one request, so the same click succeeds now.
        QVERIFY(clickRow(&view, RequestKind::Access, u"r1"_s, u"approve"_s));
        // Busy until the reload: its buttons no longer answer.
        QVERIFY(view.rowState(RequestKind::Access, u"r1"_s).busy);
        QTRY_VERIFY(!view.has(RequestKind::Access, u"r1"_s));
        // Asked of the server as well: a row that vanished only on the screen would not prove the
        // decision arrived. Index 0 is r1, the first one added.
        QCOMPARE(h.drive->accessRequests(u"u1"_s).at(0).toObject().value("status").toString(), u"approved"_s);
        QTRY_COMPARE(told, 2);
        // By keyboard: the row's actions come as a menu.
        view.list()->setFocus();
        view.list()->setCurrentIndex(view.model()->index(view.model()->rowOf(RequestKind::Access, u"r2"_s)));
        QTest::keyClick(view.list(), Qt::Key_Return);
        QMenu *menu = nullptr;
        // The menu is looked up in each poll and kept by the assignment inside the condition,
        // since it may not exist yet right after the key press.
        QTRY_VERIFY((menu = view.list()->findChild<QMenu *>(u"requests-row-actions"_s)) && menu->isVisible());
        menu->findChild<QAction *>(u"requests-action-decline"_s)->trigger();
        // Triggering the action in code does not close the menu as a real click would.
        menu->close();
        QTRY_VERIFY(!view.has(RequestKind::Access, u"r2"_s));
        QCOMPARE(h.drive->accessRequests(u"u1"_s).at(1).toObject().value("status").toString(), u"declined"_s);
        // With its last request gone the first heading disappears too, so the second one moves up
        // to row 0.
        QTRY_COMPARE(view.model()->rowAt(0).kind, RequestKind::RemovedHeading);

        // Stopping requests leaves the file listed but no longer counted.
        QVERIFY(clickRow(&view, RequestKind::Removed, u"m1"_s, u"stop"_s));
        // m1 was the only removed file counted and both access requests are decided, so nothing is
        // left.
        QTRY_COMPARE(told, 0);
        QTRY_VERIFY(view.list()->actionRect(RequestKind::Removed, u"m1"_s, u"stop"_s).isEmpty());
        QVERIFY(view.has(RequestKind::Removed, u"m1"_s));
    }

    void restoreChecksTheKindThenUploads()
    {
        DriveHarness h;
        QVERIFY(h.start());
        h.drive->addRemovedFile(u"u1"_s, removed(u"m1"_s, u"beach.jpg"_s, u"image/jpeg"_s, 2, true));
        h.drive->addRemovedFile(u"u1"_s, removed(u"m2"_s, u"plan.pdf"_s, u"application/pdf"_s, 1, true));
        // No callback is passed here: the view has to work without anyone to tell its count to.
        RequestsView view(h.service(), {}, h.window.get());
        view.show();
        QTRY_VERIFY(view.has(RequestKind::Removed, u"m1"_s));
        // The picker reads this at the moment of each pick, so one picker serves all tries and
        // only the path changes.
        QString pick;
        FilePicking::setPicker(
            [&pick](FilePicking::Request) -> QCoro::Task<QStringList> { co_return QStringList{pick}; });
        // The starting count of uploads. Files refused on this side must leave it unchanged, which
        // is checked after both refusals.
        const int uploads = h.server.requestCount("POST", u"/api/v1/media/uploads"_s);
        auto tryWith = [&](const QString &mediaId, const QString &path) {
            pick = path;
            return clickRow(&view, RequestKind::Removed, mediaId, u"upload"_s);
        };
        auto errorOf = [&](const QString &mediaId) {
            return view.rowState(RequestKind::Removed, mediaId).error;
        };
        // A PDF for a photo: refused here, nothing uploaded.
        QVERIFY(tryWith(u"m1"_s, h.file(u"doc.pdf"_s, "%PDF")));
        QTRY_COMPARE(errorOf(u"m1"_s), std::optional(DriveTexts::restoreMismatchText()));
        // An empty file: the file check's own message.
        QVERIFY(tryWith(u"m1"_s, h.file(u"empty.jpg"_s, "")));
        QTRY_COMPARE(errorOf(u"m1"_s), std::optional(u"That file is empty."_s));
        QCOMPARE(h.server.requestCount("POST", u"/api/v1/media/uploads"_s), uploads);
        // Any document stands for a document; the server's refusal code has its text.
        h.drive->refuseNext(u"POST /api/v1/media/{id}/restore"_s, 409, u"media_encrypted"_s, u"No."_s);
        QVERIFY(tryWith(u"m2"_s, h.file(u"notes.txt"_s, "text")));
        // The text is chosen by the refusal's code; the message sent with it, "No.", is not shown.
        QTRY_COMPARE(errorOf(u"m2"_s), std::optional(u"Files from secret chats can't be put back."_s));
        // The upload itself went through before the restore was refused, so the row has to clear
        // its progress as well as set the error.
        QVERIFY(!view.rowState(RequestKind::Removed, u"m2"_s).progress);
        // A photo for the photo goes up as it is and puts it back.
        QVERIFY(tryWith(u"m1"_s, h.file(u"new beach.jpg"_s, "jpeg-bytes")));
        QTRY_VERIFY(!view.has(RequestKind::Removed, u"m1"_s));
        // The refused attempt for m2 is not recorded as a restore, so only m1 is there.
        QCOMPARE(h.drive->restores().size(), 1);
        QCOMPARE(h.drive->restores().at(0).first, u"m1"_s);
        // The second value names the upload used for the restore. Its bytes are compared to show
        // that the photo was not recompressed on the way.
        QCOMPARE(h.media->stored(h.drive->restores().at(0).second).bytes, QByteArray("jpeg-bytes"));
    }

    void requestsFollowEventsAndKeepRowsOnFailure()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // The store's count asks for the same list: every answer fails until cleared.
        h.drive->refuseAlways(u"GET /api/v1/media/requests"_s, 500, u"server_error"_s,
                              u"Requests are resting."_s);
        CloudStorageScreen *screen = screenAt(h, DriveSection::Requests);
        RequestsView *view = screen->requestsView();
        // Attached before the first load succeeds, so it also sees the change from an empty model
        // to a filled one.
        QAbstractItemModelTester tester(view->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Never loaded: the error view; its retry loads.
        QTRY_VERIFY(view->error().has_value());
        // Cleared before the retry, or the retry would fail like the first load.
        h.drive->clearRefusals();
        auto *retry = shown<QPushButton>(view, u"error-state-retry"_s);
        QVERIFY(retry);
        retry->click();
        QVERIFY(shown<QWidget>(view, u"requests-empty"_s));
        // A new request arrives while the view is open.
        h.drive->addAccessRequest(u"u1"_s, request(u"r9"_s, u"Bo"_s, u"Deck.key"_s, "2026-12-03T10:00:00Z"));
        // The record is added first and the event pushed after it. The event carries only an id,
        // so the view has to fetch the list to show the row.
        h.drive->push(u"u1"_s, u"share.access_requested"_s, {{"request_id", "r9"}});
        QTRY_VERIFY(view->has(RequestKind::Access, u"r9"_s));
        // A restore elsewhere reloads both lists.
        h.drive->addRemovedFile(u"u1"_s, removed(u"m7"_s, u"song.mp3"_s, u"audio/mpeg"_s, 1, true));
        // m0 is not in the list, which shows that the event reloads everything and is not matched
        // against the rows held.
        h.drive->push(u"u1"_s, u"media.restored"_s, {{"media_id", "m0"}});
        QTRY_VERIFY(view->has(RequestKind::Removed, u"m7"_s));
        // A failed refresh keeps the rows and says so.
        h.drive->refuseAlways(u"GET /api/v1/drive/access-requests"_s, 500, u"server_error"_s, u"Hiccup."_s);
        screen->refresh();
        // With rows to keep, the failure goes to a passing message; the error view is for a list
        // that never loaded.
        QTRY_COMPARE(DriveHarness::snackOf(screen), u"Couldn't refresh requests: Hiccup."_s);
        QVERIFY(view->has(RequestKind::Access, u"r9"_s));
        h.drive->clearRefusals();
        delete screen;
    }

    // ---- screen --------------------------------------------------------------------------

    void refreshReloadsTheListingAndF5TooWhileTheBarFollowsTheTheme()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString file = h.drive->addFile(u"u1"_s, u"a.pdf"_s, u"application/pdf"_s, 10);
        CloudStorageScreen *screen = screenAt(h, DriveSection::All, 1600);
        screen->browser()->setWide(true);
        QVERIFY(DriveHarness::loaded(screen->browser()));
        // Opening the screen has already caused requests, so the checks below count from here.
        const int before = h.server.requestCount("GET", u"/api/v1/drive/items"_s);
        screen->findChild<QToolButton *>(u"drive-refresh"_s)->click();
        QTRY_COMPARE(h.server.requestCount("GET", u"/api/v1/drive/items"_s), before + 1);
        QTest::keyClick(screen, Qt::Key_F5);
        QTRY_COMPARE(h.server.requestCount("GET", u"/api/v1/drive/items"_s), before + 2);

        // Selecting an item is what brings up the action bar.
        screen->browser()->model()->toggle(file);
        DriveActionPill *bar = screen->browser()->actionBar();
        QTRY_VERIFY(bar->isVisible());
        // On the wide screen too the bar spans the browser but for 12 px each side.
        const QSize room = screen->browser()->size();
        // Makes the next check mean something: a bar limited to 760 px would be narrower than the
        // room between the margins and fail it.
        QVERIFY(room.width() - 24 > 760);
        // The bar is 52 px high and keeps 12 px from the bottom and from each side, so its top
        // lies 64 px above the browser's lower edge.
        QCOMPARE(bar->geometry(), QRect(12, room.height() - 12 - 52, room.width() - 24, 52));
        const QColor light = bar->fill();
        AppTheme::instance().apply(Brightness::Dark);
        // Read after the switch, so it is the dark colour the bar has to reach.
        const QColor dark = colors().background;
        // The new colour is reached over time, not at once.
        QVERIFY(bar->animating());
        // No event has been processed since the switch, so the fill must still be the old colour
        // exactly.
        QCOMPARE(bar->fill(), light);
        QTRY_COMPARE(bar->fill(), dark);
        QVERIFY(!bar->animating());
        AppTheme::instance().apply(Brightness::Light);
        delete screen;
    }

    void settingsRowOpensRequests()
    {
        DriveHarness h;
        QVERIFY(h.start());
        CloudStorageScreen *screen = screenAt(h, DriveSection::Requests);
        QCOMPARE(screen->place().section, DriveSection::Requests);
        QVERIFY(screen->requestsView());
        // The browser still exists in the other sections but is hidden, so asking for it there
        // does not give null.
        QVERIFY(!screen->browser()->isVisible());
        delete screen;
    }

    void sidebarOrChipsByWidthWithTheRequestCount()
    {
        DriveHarness h;
        QVERIFY(h.start());
        h.drive->addAccessRequest(u"u1"_s, request(u"r1"_s, u"Ann"_s, u"a.pdf"_s, "2026-12-01T10:00:00Z"));
        h.drive->addAccessRequest(u"u1"_s, request(u"r2"_s, u"Bo"_s, u"b.pdf"_s, "2026-12-02T10:00:00Z"));
        h.drive->addRemovedFile(u"u1"_s, removed(u"m1"_s, u"c.jpg"_s, u"image/jpeg"_s, 1, true));
        // 720 px is the narrowest width that gets the column; one pixel less, further down,
        // changes to chips.
        CloudStorageScreen *screen = screenAt(h, DriveSection::All, 720);
        QTRY_COMPARE(screen->width(), 720);
        QVERIFY(screen->wide());
        QTRY_VERIFY(screen->sidebar()->isVisible());
        QVERIFY(!screen->sectionChips()->isVisible());
        // Usage has no entry of its own in the column: the meter leads there.
        QVERIFY(!screen->sidebar()->entry(DriveSection::Usage));
        // Two access requests and one removed file with an open request make 3. The badge fills in
        // once the count has arrived, hence the wait.
        QTRY_COMPARE(screen->sidebar()->requestsBadge()->text(), u"3"_s);
        QVERIFY(screen->sidebar()->requestsBadge()->isVisible());
        QCOMPARE(screen->sidebar()->entry(DriveSection::Requests)->accessibleName(),
                 u"Requests, 3 waiting"_s);
        // The meter is looked up anew in each try because it may be rebuilt when usage arrives; a
        // pointer to the loading one could be stale by the time of the click.
        UsageMeter *meter = nullptr;
        QTRY_VERIFY((meter = screen->sidebar()->findChild<UsageMeter *>()) &&
                    !meter->accessibleName().startsWith(u"Loading"_s));
        QTest::mouseClick(meter, Qt::LeftButton);
        QCOMPARE(screen->place().section, DriveSection::Usage);

        screen->resize(719, 800);
        QTRY_VERIFY(screen->sectionChips()->isVisible());
        QVERIFY(!screen->sidebar()->isVisible());
        QCOMPARE(screen->sectionChips()->entry(DriveSection::Requests)->text(), u"Requests 3"_s);
        // Unlike the column, the chips have an entry for usage, and it is checked because the
        // meter led there before the resize.
        QVERIFY(screen->sectionChips()->entry(DriveSection::Usage)->isChecked());
        // A tap goes to the section and keeps the category.
        screen->setCategory(UsageCategory::Photos);
        screen->sectionChips()->entry(DriveSection::Trash)->click();
        QCOMPARE(screen->place().section, DriveSection::Trash);
        QCOMPARE(screen->place().category, std::optional(UsageCategory::Photos));
        // The hidden column follows the place too, so it is right as soon as the window is widened
        // again.
        QVERIFY(screen->sidebar()->entry(DriveSection::Trash)->isChecked());

        // The count follows the store: none left reads "Requests" without a badge.
        h.scope->store()->setStorageRequests(0);
        QCOMPARE(screen->sectionChips()->entry(DriveSection::Requests)->text(), u"Requests"_s);
        // The column is hidden at this width, so isVisible() would be false even for a badge that
        // was left on. isHidden() asks about the badge itself.
        QVERIFY(screen->sidebar()->requestsBadge()->isHidden());
        delete screen;
    }

    // Four runs, each tone at a wide and a narrow width. The formatted row name, such as dark-700,
    // matches the ending of the picture names.
    void sectionsRendered_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("width");
        for (const bool dark : {false, true}) {
            for (const int width : {1280, 700})
                QTest::addRow("%s-%d", dark ? "dark" : "light", width) << dark << width;
        }
    }
    void sectionsRendered()
    {
        QFETCH(bool, dark);
        QFETCH(int, width);
        // Applied before the harness builds its window, so the widgets start in the tone and no
        // picture catches a colour halfway through its change.
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        DriveHarness h;
        // The four files below take 9, 18, 27 and 36 MiB, 90 in all, so the account is over this
        // limit and the banner shows.
        h.drive->limit = 40 * kMiB;
        QVERIFY(h.start(width, 800));
        const QString tone = dark ? u"dark"_s : u"light"_s;
        const QStringList names{u"Quarterly report — final version with every appendix (2).pdf"_s,
                                u"holiday-photo.jpg"_s, u"Budget 2027.xlsx"_s, u"clip 🎬.mp4"_s,
                                u"Trip to the mountains 🏔️"_s};
        const QStringList types{u"application/pdf"_s, u"image/jpeg"_s, u"application/vnd.ms-excel"_s,
                                u"video/mp4"_s};
        QStringList items;
        for (int i = 0; i < 4; ++i)
            items.append(h.drive->addFile(u"u1"_s, names[i], types[i], (i + 1) * 9 * kMiB));
        items.append(h.drive->addFolder(u"u1"_s, names[4]));
        // The remainder by 6 picks the link's state: plain, expired, expiring later, disabled,
        // taken down, plain. Because 3 divides 6, each state stays with one kind of access;
        // expired links, for example, are always password links.
        for (int i = 0; i < 40; ++i) {
            QJsonObject extra{{"view_count", i * 7}, {"download_count", i % 5}};
            if (i % 6 == 1)
                extra.insert(u"expires_at"_s, u"2026-01-01T00:00:00Z"_s);
            if (i % 6 == 2)
                extra.insert(u"expires_at"_s, u"2031-05-01T00:00:00Z"_s);
            if (i % 6 == 3)
                extra.insert(u"disabled"_s, true);
            if (i % 6 == 4)
                extra.insert(u"taken_down"_s, true);
            static const QStringList access{u"anyone"_s, u"password"_s, u"approved"_s};
            h.drive->addLink(u"u1"_s, items[i % items.size()], access[i % 3], extra);
        }
        h.drive->addAccessRequest(
            u"u1"_s, request(u"r1"_s, u"Ann Lee-Whitaker 🌸"_s, names[0], "2026-12-01T10:00:00Z"));
        h.drive->addAccessRequest(u"u1"_s, request(u"r2"_s, QString(), names[3], "2026-12-02T10:00:00Z"));
        h.drive->addRemovedFile(u"u1"_s, removed(u"m1"_s, u"beach sunset at the end of the summer.jpg"_s,
                                                 u"image/jpeg"_s, 1, true));
        h.drive->addRemovedFile(u"u1"_s, removed(u"m2"_s, u"plan.pdf"_s, u"application/pdf"_s, 12, false));

        CloudStorageScreen *screen = screenAt(h, DriveSection::Links, width);
        // The picture is taken only after the data is there; otherwise it would show a loading
        // state.
        QTRY_VERIFY(screen->linksView()->model()->loaded());
        // Only the saving is checked. Whether the picture looks right is for a person to say.
        QVERIFY(saveScreenShot(screen, u"drive-links-%1-%2"_s.arg(tone).arg(width)));
        screen->setPlace([] {
            DrivePlace p;
            p.section = DriveSection::Requests;
            return p;
        }());
        // m2 is in the second list, so waiting for it makes sure the removed files are there as
        // well.
        QTRY_VERIFY(screen->requestsView()->has(RequestKind::Removed, u"m2"_s));
        QVERIFY(saveScreenShot(screen, u"drive-requests-%1-%2"_s.arg(tone).arg(width)));
        screen->setPlace([] {
            DrivePlace p;
            p.section = DriveSection::Usage;
            return p;
        }());
        QTRY_VERIFY(screen->usagePage()->findChild<UsageHeader *>());
        QVERIFY(saveScreenShot(screen, u"drive-usage-%1-%2"_s.arg(tone).arg(width)));
        // A default place is the drive's top level, without section, folder or filter set by hand.
        screen->setPlace(DrivePlace{});
        QVERIFY(DriveHarness::loaded(screen->browser()));
        QVERIFY(shown<StorageBanner>(screen, u"storage-banner"_s));
        // The short usage header heads the root in the narrow layout only, and
        // the list takes the layout's form.
        QTRY_COMPARE(screen->browser()->findChildren<UsageHeader *>().size(), width < 900 ? 1 : 0);
        // 900 is where the browser changes its form; the widths 1280 and 700 lie on either side of
        // it.
        QCOMPARE(screen->browser()->isWide(), width >= 900);
        QVERIFY(saveScreenShot(screen, u"drive-full-root-%1-%2"_s.arg(tone).arg(width)));
        delete screen;
        AppTheme::instance().apply(Brightness::Light);
    }
};

// Widgets need a full QApplication, which this main creates.
QTEST_MAIN(TestDriveSections)
#include "tst_drive_sections.moc"
