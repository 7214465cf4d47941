// The public page of a share link against the fake server: one file with its
// countdown, download, full photo and save; waits and retries of downloads;
// refusals of downloads and pages; folders paged and browsed; password and
// approval links; the ways in (share links, notifications, the drive as a
// dialog or a page); the media info sheet's cloud part; rendered for a
// person to look at.
#include "FakePublicShare.h"
#include "FakeResponse.h"
#include "ScreenShot.h"
#include "drive/DriveHarness.h"
#include "features/actions/MediaInfoSheet.h"
#include "features/drive/CloudStorageDialog.h"
#include "features/drive/DriveSharing.h"
#include "features/drive/PublicEntryDelegate.h"
#include "features/drive/ShareLinkScreen.h"
#include "features/drive/TwoLineNameLabel.h"
#include "features/links/DeepLinkRouter.h"
#include "models/PublicEntriesModel.h"
#include "services/drive/ShareVisit.h"
#include "widgets/access/RowPart.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

namespace {

// One save the page asked for, recorded instead of carried out. The tests read from it what would
// have been saved and whether it was meant for the gallery or for the downloads.
struct Saved {
    Media media;
    MediaSaving::SaveTarget target;
};

// A drive harness with the fake share server on top and a list of the saves the page asked for.
// Start it with begin(): shares is null until then. As a member of the derived struct, shares is
// destroyed before the base's server, conv and drive, which it was built from.
struct PublicHarness : DriveHarness {
    std::unique_ptr<FakePublicShare> shares;
    QList<Saved> saved;

    bool begin(int width = 1000, int height = 800)
    {
        // The fake is built from *conv and *drive, so both have to exist before start() is called.
        shares = std::make_unique<FakePublicShare>(server, *conv, *drive);
        return start(width, height);
    }
    // The page of a code pushed on the window's page stack, its first answer in.
    ShareLinkScreen *open(const QString &code)
    {
        // The callback stands in for real saving and captures this, so the harness must stay where
        // it is and outlive the pages it opened.
        auto *screen =
            new ShareLinkScreen(code, [this](QWidget *, const Media &m, MediaSaving::SaveTarget t) {
                saved.append({m, t});
            });
        navigator->push(screen);
        // The wait ends on whatever view replaces Loading, so an error, a gone link or a password
        // form counts as opened too and the caller checks view() itself. After 30 seconds without
        // an answer the result is null, though the page stays on the stack.
        if (!QTest::qWaitFor(
                [screen] {
                    return screen->visit()->view() != ShareVisit::View::Loading && screen->upToDate();
                },
                30000))
            return nullptr;
        return screen;
    }
    int downloads(const QString &code) const
    {
        // Counts the requests that reached the server, refused ones included, since the harness
        // began. The number keeps growing through a test: a download refused once and then granted
        // adds 2.
        return int(server.requests("POST", u"/api/v1/s/"_s + code + u"/download"_s).size());
    }
    // The ticket in the body of the newest download request, or an empty string when there was no
    // request yet.
    QString lastTicket(const QString &code) const
    {
        const auto all = server.requests("POST", u"/api/v1/s/"_s + code + u"/download"_s);
        return all.isEmpty() ? QString() : all.last().jsonObject().value(u"ticket"_s).toString();
    }
};

template <typename T> T *child(QWidget *parent, const QString &name)
{
    // Searches the whole subtree and finds hidden widgets too, so a result that is not null says
    // the widget exists, not that it can be seen. Null when there is no widget of that type and
    // name.
    return parent->findChild<T *>(name);
}

// Looks for a label of that name first and then for a button. A missing widget and one without
// text both give an empty string, so a test for absence has to use child() instead.
QString textOf(QWidget *parent, const QString &name)
{
    if (auto *label = parent->findChild<QLabel *>(name))
        return label->text();
    if (auto *button = parent->findChild<QPushButton *>(name))
        return button->text();
    return {};
}

bool clickWhenEnabled(QWidget *parent, const QString &name)
{
    QPushButton *b = nullptr;
    // The button is looked up again at each poll, so one that the page replaces while it rebuilds
    // is still found. Waiting for it to be enabled matters because click() on a disabled button
    // does nothing. Gives false after 20 seconds.
    if (!QTest::qWaitFor(
            [&] {
                b = parent->findChild<QPushButton *>(name);
                return b && b->isEnabled() && b->isVisible();
            },
            20000))
        return false;
    b->click();
    return true;
}

// A share of a single file with the remaining fields at their defaults. Without a wait there is no
// countdown. Tests that need a password, an approval or another state set these fields on the
// result before they add it.
FakePublicShare::Share fileShare(const QString &code, const QJsonObject &item, qint64 wait = 0)
{
    FakePublicShare::Share s;
    s.code = code;
    s.item = item;
    s.waitSeconds = wait;
    return s;
}

// Whether the widget shows a pixel of about that colour.
bool paints(QWidget *widget, const QColor &colour)
{
    // The size is taken from the image and not from the widget, since a grab on a scaled display
    // has more pixels than the widget has units.
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor at = image.pixelColor(x, y);
            // The differences of the three channels are summed. A pixel off by 4 in each of them
            // gives 12 and still matches; off by 5, 4 and 4 gives 13 and does not. The small
            // tolerance finds the solid core of a letter and skips its blended edges.
            if (std::abs(at.red() - colour.red()) + std::abs(at.green() - colour.green()) +
                    std::abs(at.blue() - colour.blue()) <=
                12)
                return true;
        }
    }
    return false;
}

// Clicks a part of the folder entry at that row of the page's list.
void clickEntry(ShareLinkScreen *screen, int row, PublicEntryDelegate::Hit part)
{
    // The row's rectangle is of use only once the list is laid out and shown. A failed check here
    // leaves this helper, not the test that called it, so the test goes on to its own next check.
    QVERIFY(
        QTest::qWaitFor([screen] { return screen->upToDate() && screen->entryList()->isVisible(); }, 10000));
    QListView *list = screen->entryList();
    const QModelIndex index = screen->entries()->index(row, 0);
    const QRect rect = list->visualRect(index);
    // The buttons are painted and are no widgets, so the row is probed point by point through the
    // delegate's own hit test, and the first point that answers with the wanted part is clicked.
    // The grid is 4 px wide and 2 px high, so a smaller part could slip through it. The points are
    // in viewport coordinates, hence the click goes to the viewport.
    for (int y = rect.top(); y <= rect.bottom(); y += 2) {
        for (int x = rect.left(); x <= rect.right(); x += 4) {
            if (screen->entryDelegate()->hitAt(rect, index, {x, y}) == part) {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, {x, y});
                return;
            }
        }
    }
    QFAIL("no such part on the row");
}

} // namespace

// Each test makes its own harness, so shares, requests and saves do not carry over from one to the
// next. What does outlive a test is static: the length of a second, the theme and the open popups.
class TestDrivePublic : public QObject {
    Q_OBJECT
private slots:
    // The setting is static and holds for the tests that follow. With 20 ms to the second a
    // countdown of 3 lasts 60 ms, a wait of 30 lasts 600 ms and one of 1000 lasts 20 real seconds;
    // the waits chosen below rest on this.
    void initTestCase()
    {
        // Countdowns and retry waits run fifty times faster.
        ShareVisit::setSecondLength(std::chrono::milliseconds(20));
    }
    // Runs after each test, also after one that failed halfway, so that a popup left open does not
    // spoil the popup counts of a later test.
    void cleanup() { PopupRouting::closeDesktopPopups(); }

    // Follows one photo through its life on the page: countdown, the full picture, download,
    // reload, then saving to the storage with success and with a refusal. The download counts add
    // up over the whole test, so a step put in between shifts the later numbers.
    void oneFileCountdownDownloadAndSave()
    {
        PublicHarness h;
        QVERIFY(h.begin());
        h.shares->add(fileShare(u"pic"_s,
                                FakePublicShare::file(u"f1"_s, u"Sunset over the fjord 🌅.jpg"_s,
                                                      u"image/jpeg"_s, 2'400'000,
                                                      {{"thumbnail_url", "/thumbs/f1.jpg"},
                                                       {"width", 4000},
                                                       {"height", 3000},
                                                       {"view_count", 3},
                                                       {"download_count", 1}}),
                                3));
        ShareLinkScreen *screen = h.open(u"pic"_s);
        QVERIFY(screen);
        QCOMPARE(screen->visit()->view(), ShareVisit::View::Ok);
        QCOMPARE(screen->title(), u"Sunset over the fjord 🌅.jpg"_s);
        // The numbers 3 and 1 cover both the plural and the singular form.
        QCOMPARE(textOf(screen, u"share-counts"_s), u"3 views · 1 download"_s);
        // The name stops at two lines, however narrow the card.
        auto *name = child<TwoLineNameLabel>(screen, u"share-name"_s);
        QVERIFY(name);
        QCOMPARE(name->accessibleName(), u"Sunset over the fjord 🌅.jpg"_s);
        // Measured with the font the label is expected to use; another size or weight there would
        // shift the line height and fail the comparisons below.
        const int line = QFontMetrics(AppTheme::font(15, QFont::DemiBold)).height();
        QCOMPARE(name->heightForWidth(2000), line);
        QCOMPARE(name->heightForWidth(60), 2 * line);
        // At 20 px the name would need many lines; the same height as at 60 px shows that the
        // limit of two holds.
        QCOMPARE(name->heightForWidth(20), 2 * line);
        auto *download = child<QPushButton>(screen, u"share-download-f1"_s);
        QVERIFY(download);
        // Nothing is asked for until the countdown ran out; then the full
        // photo once and the button.
        // The card's buttons stand at one height.
        QCOMPARE(child<QPushButton>(screen, u"share-save-f1"_s)->height(), download->height());
        QCOMPARE(download->height(), 36);
        // Nothing between open() and this point runs the event loop, so the button still reads as
        // open() left it. A wait put before these checks could let the countdown of 60 ms run out
        // and the button change.
        QVERIFY(download->text().startsWith(u"Download in "_s));
        QVERIFY(!download->isEnabled());
        QCOMPARE(h.downloads(u"pic"_s), 0);
        QTRY_VERIFY(child<QWidget>(screen, u"share-photo-full"_s));
        // The full photo is fetched through the same download call as the file, so it counts as
        // one request although the button was not pressed yet.
        QCOMPARE(h.downloads(u"pic"_s), 1);
        QVERIFY(clickWhenEnabled(screen, u"share-download-f1"_s));
        QTRY_COMPARE(h.saved.size(), 1);
        // A reference into the list: it must not be used once another save is appended, as that
        // may move the elements.
        const Media &media = h.saved.first().media;
        QCOMPARE(media.fileName, u"Sunset over the fjord 🌅.jpg"_s);
        QCOMPARE(media.mimeType, u"image/jpeg"_s);
        QCOMPARE(media.url, u"/files/share/pic/f1"_s);
        QVERIFY(media.id != u"f1"_s); // never taken for a chat file of that id
        // The image type sends the photo to the gallery; the file without a type further down goes
        // to the downloads.
        QCOMPARE(h.saved.first().target, MediaSaving::SaveTarget::Gallery);

        // A reload brings another ticket: the first one stays, and no new countdown.
        const QString first = h.lastTicket(u"pic"_s);
        screen->visit()->load();
        // The first GET came from open(), so the second is this reload. Waiting for it first ties
        // the check on refreshing() to this reload and not to the state before it.
        QTRY_COMPARE(h.server.requests("GET", u"/api/v1/s/pic"_s).size(), 2);
        QTRY_VERIFY(!screen->visit()->refreshing());
        QCOMPARE(screen->visit()->secondsLeft(), 0);
        QVERIFY(clickWhenEnabled(screen, u"share-download-f1"_s));
        QTRY_COMPARE(h.saved.size(), 2);
        QCOMPARE(h.lastTicket(u"pic"_s), first);
        // One request for the photo and two for the presses of the button make 3. A fourth would
        // mean that the reload had fetched the picture anew.
        QCOMPARE(h.downloads(u"pic"_s), 3); // the photo was not asked for again

        // Save to my storage, then a full storage.
        QVERIFY(clickWhenEnabled(screen, u"share-save-f1"_s));
        QTRY_COMPARE(DriveHarness::snackOf(h.window.get()), u"Saved to your storage"_s);
        QCOMPARE(h.namesIn(std::nullopt), QStringList{u"Sunset over the fjord 🌅.jpg"_s});
        QCOMPARE(h.server.requests("POST", u"/api/v1/drive/save"_s).last().jsonObject(),
                 (QJsonObject{{"code", "pic"}, {"item_id", "f1"}}));
        // The code storage_full leads to a dialog of its own, and the used and limit values go
        // along as the details of the refusal.
        h.drive->refuseNext(u"POST /api/v1/drive/save"_s, 403, u"storage_full"_s, u"Full."_s,
                            QJsonObject{{"used", 100}, {"limit", 100}});
        QVERIFY(clickWhenEnabled(screen, u"share-save-f1"_s));
        QWidget *full = nullptr;
        // The lambda runs again at each poll and the assignment keeps the dialog found for the
        // reject() below. The cast on the null result is needed because both returns of the lambda
        // must have the same type, QWidget pointer.
        QTRY_VERIFY((full = [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == u"storage-full-dialog"_s && w->isVisible())
                    return w;
            return static_cast<QWidget *>(nullptr);
        }()));
        // Closed here so that the dialog does not stay open over the page that is opened next.
        qobject_cast<QDialog *>(full)->reject();

        // A file without type goes to the downloads as plain bytes.
        h.shares->add(fileShare(u"raw"_s, FakePublicShare::file(u"f2"_s, u"notes"_s, {}, 10)));
        ShareLinkScreen *raw = h.open(u"raw"_s);
        QVERIFY(raw);
        QVERIFY(!child<QWidget>(raw, u"share-preview"_s));
        QVERIFY(clickWhenEnabled(raw, u"share-download-f2"_s));
        QTRY_COMPARE(h.saved.size(), 3);
        QCOMPARE(h.saved.last().media.mimeType, u"application/octet-stream"_s);
        QCOMPARE(h.saved.last().target, MediaSaving::SaveTarget::Downloads);
    }

    // Drives the page's own retries. In the fake, waitRequired is the number of download calls
    // still to be refused as too early and waitRetryAfter the seconds named with such a refusal.
    // One press of the button can therefore make several requests, and the totals below run on
    // through the whole test.
    void downloadsWaitAndRetry()
    {
        PublicHarness h;
        QVERIFY(h.begin());
        h.shares->add(
            fileShare(u"doc"_s, FakePublicShare::file(u"f1"_s, u"Report.pdf"_s, u"application/pdf"_s, 900)));
        ShareLinkScreen *screen = h.open(u"doc"_s);
        QVERIFY(screen);
        // A long wait is cut to a minute; then the second call succeeds.
        h.shares->waitRequired = 1;
        h.shares->waitRetryAfter = 300;
        QVERIFY(clickWhenEnabled(screen, u"share-download-f1"_s));
        QTRY_VERIFY(screen->visit()->waitingToRetry());
        // The 300 seconds named by the server become 60. The lower bound leaves room for the
        // countdown, which is already running: the ten seconds between 60 and 50 are 200 ms of
        // real time.
        QVERIFY(screen->visit()->secondsLeft() > 50);
        QCOMPARE(screen->visit()->secondsLeft() <= 60, true);
        QTRY_VERIFY(child<QPushButton>(screen, u"share-cancel"_s));
        QCOMPARE(child<QPushButton>(screen, u"share-cancel"_s)->height(),
                 child<QPushButton>(screen, u"share-download-f1"_s)->height());
        QTRY_COMPARE_WITH_TIMEOUT(h.saved.size(), 1, 20000);
        // The refused call and the retry that succeeded.
        QCOMPARE(h.downloads(u"doc"_s), 2);

        // Four refusals in a row end with the notice (one call and three retries).
        h.shares->waitRequired = 10;
        // With 0 seconds to wait the retries follow at once. The ten refusals asked for are more
        // than the page makes calls, so none of them succeeds.
        h.shares->waitRetryAfter = 0;
        QVERIFY(clickWhenEnabled(screen, u"share-download-f1"_s));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(screen, u"share-notice"_s),
                                  u"Not ready yet. Try again in a moment."_s, 20000);
        // The 2 calls from before and 4 new ones: the press itself and three retries. The page
        // then gives up and is no longer busy, so the button can be pressed again.
        QCOMPARE(h.downloads(u"doc"_s), 6);
        QVERIFY(!screen->visit()->busyItem());

        // Cancel stops the wait without a notice; the countdown runs on.
        h.shares->waitRequired = 1;
        // Thirty seconds are 600 ms of real time, enough to press Cancel while the page still
        // waits.
        h.shares->waitRetryAfter = 30;
        QVERIFY(clickWhenEnabled(screen, u"share-download-f1"_s));
        QVERIFY(clickWhenEnabled(screen, u"share-cancel"_s));
        QTRY_VERIFY(!screen->visit()->busyItem());
        QVERIFY(!child<QLabel>(screen, u"share-notice"_s));
        // Cancel drops the pending retry but not the wait itself: the button goes on counting the
        // seconds the server asked for and turns back into a plain "Download" at their end.
        QVERIFY(child<QPushButton>(screen, u"share-download-f1"_s)->text().startsWith(u"Download in "_s));
        QTRY_COMPARE_WITH_TIMEOUT(child<QPushButton>(screen, u"share-download-f1"_s)->text(), u"Download"_s,
                                  20000);
        // One more than the 6 before. The end of the countdown made no call by itself, so the
        // cancelled retry did not come back, and the list of saves stays at one.
        QCOMPARE(h.downloads(u"doc"_s), 7);
        QCOMPARE(h.saved.size(), 1);
    }

    // While the video is fetched for playing, its button turns a spinner.
    void playTurnsWhileItsVideoIsFetched()
    {
        PublicHarness h;
        QVERIFY(h.begin());
        h.shares->add(fileShare(
            u"clip"_s,
            FakePublicShare::file(u"v1"_s, u"Ridge walk 🎥.mp4"_s, u"video/mp4"_s, 24'000'000,
                                  {{"poster_url", "/posters/v1.jpg"}, {"width", 1920}, {"height", 1080}})));
        ShareLinkScreen *screen = h.open(u"clip"_s);
        QVERIFY(screen);
        QToolButton *play = nullptr;
        QTRY_VERIFY((play = screen->findChild<QToolButton *>(u"share-play"_s)) && play->isEnabled());
        QVERIFY(!play->icon().isNull());
        // In the middle of the poster, whatever height it took.
        QVERIFY((play->geometry().center() - play->parentWidget()->rect().center()).manhattanLength() <= 1);
        QVERIFY(!screen->findChild<ProgressIndicator *>(u"share-play-spinner"_s));
        h.shares->waitRequired = 1;
        // The refusal keeps the fetch unfinished for about 600 ms, which gives the spinner time to
        // appear and the Cancel button time to be pressed.
        h.shares->waitRetryAfter = 30;
        play->click();
        ProgressIndicator *spinner = nullptr;
        QTRY_VERIFY((spinner = screen->findChild<ProgressIndicator *>(u"share-play-spinner"_s)) &&
                    spinner->isVisible());
        QCOMPARE(spinner->state().kind, ProgressIndicator::State::Kind::Spinner);
        QVERIFY(clickWhenEnabled(screen, u"share-cancel"_s));
        QTRY_VERIFY(!screen->visit()->busyItem());
        // The spinner has to be gone from the page, not merely hidden, since findChild() would
        // still find a hidden one.
        QTRY_VERIFY(!screen->findChild<ProgressIndicator *>(u"share-play-spinner"_s));
    }

    // Uses one open page for a row of refusals, from an old ticket over limits and a missing item
    // to a link taken down. The page survives the first ones and goes on offering its button; the
    // last one replaces it as a whole.
    void downloadRefusals()
    {
        PublicHarness h;
        QVERIFY(h.begin());
        h.shares->add(
            fileShare(u"doc"_s, FakePublicShare::file(u"f1"_s, u"Report.pdf"_s, u"application/pdf"_s, 900)));
        ShareLinkScreen *screen = h.open(u"doc"_s);
        QVERIFY(screen);
        // An old ticket: the page reloads and takes the new one.
        h.shares->expireTickets();
        // The newest ticket so far is the one this page holds. It is read before the click,
        // because the reload that follows brings another ticket and would change what last()
        // returns.
        const QString old = h.shares->tickets().last();
        QVERIFY(clickWhenEnabled(screen, u"share-download-f1"_s));
        QTRY_COMPARE(textOf(screen, u"share-notice"_s),
                     u"This page was open for a while, so it was reloaded."_s);
        QTRY_VERIFY(screen->visit()->hasTicket());
        // The reload does not repeat the download by itself; a second press is needed, and that
        // one makes the single save counted below.
        QVERIFY(clickWhenEnabled(screen, u"share-download-f1"_s));
        QTRY_COMPARE(h.saved.size(), 1);
        QVERIFY(h.lastTicket(u"doc"_s) != old);

        // One refusal and the notice it should lead to. A rate limit with a retryAfter of -1 is
        // expected to read as 1 minute, and 7200 seconds as 2 hours.
        struct Case {
            int status;
            QString code;
            int retryAfter;
            QString notice;
        };
        const QList<Case> cases{
            {429, u"rate_limited"_s, -1, u"Too many downloads from here. Try again in 1 minute."_s},
            {429, u"rate_limited"_s, 7200, u"Too many downloads from here. Try again in 2 hours."_s},
            {404, u"item_not_found"_s, -1, u"That file is no longer in this share."_s},
            {500, u"server_error"_s, -1, u"It broke."_s},
        };
        // The server's message is the same in each case, so the first three notices have to be the
        // page's own wording for the code, while the unknown code at the end shows the message as
        // it came. The four notices differ from one another, so one left over from the case before
        // cannot satisfy the comparison.
        for (const Case &c : cases) {
            h.shares->refuseNext(u"POST /api/v1/s/{code}/download"_s, c.status, c.code, u"It broke."_s, {},
                                 c.retryAfter);
            QVERIFY(clickWhenEnabled(screen, u"share-download-f1"_s));
            QTRY_COMPARE(textOf(screen, u"share-notice"_s), c.notice);
        }
        // A link taken down meanwhile.
        h.shares->share(u"doc"_s).state = u"taken_down"_s;
        QVERIFY(clickWhenEnabled(screen, u"share-download-f1"_s));
        QTRY_COMPARE(screen->visit()->view(), ShareVisit::View::Gone);
    }

    // Contrasts a failure with nothing to show yet, which fills the page as an error, with a
    // failure after the page was shown, which appears as a notice while the content stays. Links
    // that are gone come last, each under a code of its own.
    void pageFailures()
    {
        PublicHarness h;
        QVERIFY(h.begin());
        h.shares->add(
            fileShare(u"doc"_s, FakePublicShare::file(u"f1"_s, u"Report.pdf"_s, u"application/pdf"_s, 900)));
        // Set up before the page is opened, so the very first answer is the refusal. It holds for
        // one request, which is why the load() further down succeeds.
        h.shares->refuseNext(u"GET /api/v1/s/{code}"_s, 429, u"rate_limited"_s, u"Slow down."_s);
        ShareLinkScreen *screen = h.open(u"doc"_s);
        QVERIFY(screen);
        QCOMPARE(screen->visit()->view(), ShareVisit::View::Error);
        QCOMPARE(screen->visit()->errorText(), u"Too many pages opened from here. Try again in 1 minute."_s);
        QVERIFY(!child<QToolButton>(screen, u"share-report"_s)->isVisible());
        screen->visit()->load();
        QTRY_COMPARE(screen->visit()->view(), ShareVisit::View::Ok);
        // Once shown, a failed reload is a notice over what stays.
        h.shares->refuseNext(u"GET /api/v1/s/{code}"_s, 429, u"rate_limited"_s, u"Slow down."_s);
        screen->visit()->load();
        QTRY_COMPARE(textOf(screen, u"share-notice"_s),
                     u"Too many pages opened from here. Try again in 1 minute."_s);
        QVERIFY(child<QPushButton>(screen, u"share-download-f1"_s));
        // A malformed answer reads as the server's invalid answer and keeps the page.
        h.server.route("GET", u"/api/v1/s/doc"_s, FakeResponse::raw(200, "{\"data\": [1, 2"));
        screen->visit()->load();
        QTRY_VERIFY(screen->visit()->notice() && !screen->visit()->refreshing());
        QVERIFY(child<QPushButton>(screen, u"share-download-f1"_s));

        // Gone links: the visitor's own copy, a copy without a name, none, no such link.
        struct Case {
            QString state;
            QJsonValue saved;
            QString text;
        };
        const QList<Case> cases{
            {u"taken_down"_s, QJsonObject{{"id", "d9"}, {"name", "Report (mine).pdf"}},
             u"You saved it in your storage as \"Report (mine).pdf\", so it is still yours. Share it from "
             u"there "
             "with your own link."_s},
            {u"expired"_s, QJsonObject{{"id", "d9"}},
             u"You saved it in your storage as \"this file\", so it is still yours. Share it from there with "
             u"your "
             "own link."_s},
            {u"expired"_s, QJsonValue::Undefined, QString()},
        };
        int n = 0;
        for (const Case &c : cases) {
            // Gives gone1, gone2 and gone3. The first of them, the one with a named copy, is
            // opened again at the end of the test.
            const QString code = u"gone"_s + QString::number(++n);
            FakePublicShare::Share s = fileShare(code, FakePublicShare::file(u"x"_s, u"x"_s, {}, 1));
            s.state = c.state;
            s.savedItem = c.saved;
            h.shares->add(s);
            ShareLinkScreen *gone = h.open(code);
            QVERIFY(gone);
            QCOMPARE(gone->visit()->view(), ShareVisit::View::Gone);
            if (c.text.isEmpty()) {
                QVERIFY(!child<QWidget>(gone, u"share-gone-saved"_s));
                QVERIFY(gone->findChild<EmptyStateView *>());
            } else {
                QCOMPARE(textOf(gone, u"share-gone-text"_s), c.text);
            }
        }
        ShareLinkScreen *missing = h.open(u"nobody"_s);
        QVERIFY(missing);
        // A code the server does not know ends in the same view as a link that was taken down,
        // with no saved copy to offer.
        QCOMPARE(missing->visit()->view(), ShareVisit::View::Gone);
        QVERIFY(!missing->visit()->savedItem());
        // "Open my storage" opens the drive (a dialog in this wide window).
        ShareLinkScreen *saved = h.open(u"gone1"_s);
        QVERIFY(clickWhenEnabled(saved, u"share-open-saved"_s));
        CloudStorageDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = h.window->findChild<CloudStorageDialog *>()));
        dialog->reject();
    }

    // Walks one folder share through paging, row layout, busy rows, sub-folders and reloads. The
    // steps build on each other: the row numbers used below hold for the root with the folder
    // "sub" at 0, map.pdf at 1 and, once loaded, tickets.pdf at 2.
    void folderBrowsing()
    {
        PublicHarness h;
        QVERIFY(h.begin());
        FakePublicShare::Share s;
        s.code = u"trip"_s;
        s.item = FakePublicShare::folder(u"root"_s, u"Trip 2026 🏔️"_s);
        // The children are kept by folder id, and the empty key stands for the root of the share.
        s.children[QString()] = {FakePublicShare::folder(u"sub"_s, u"Day one"_s),
                                 FakePublicShare::file(u"a"_s, u"map.pdf"_s, u"application/pdf"_s, 1000),
                                 FakePublicShare::file(u"b"_s, u"tickets.pdf"_s, u"application/pdf"_s, 2000)};
        s.children[u"sub"_s] = {FakePublicShare::file(u"c"_s, u"IMG_0001.jpg"_s, u"image/jpeg"_s, 3000)};
        // The way from the root down to the sub-folder; it becomes the crumbs, so share-crumb-0 is
        // the root and share-crumb-1 the folder itself.
        s.paths[u"sub"_s] = QJsonArray{QJsonObject{{"id", "root"}, {"name", "Trip 2026 🏔️"}},
                                       QJsonObject{{"id", "sub"}, {"name", "Day one"}}};
        h.shares->add(s);
        // Three entries at two to a page: the first answer shows two rows and "Load more" brings
        // the third, after which the button has nothing left to do and goes.
        h.shares->pageSize = 2;
        ShareLinkScreen *screen = h.open(u"trip"_s);
        QVERIFY(screen);
        QCOMPARE(screen->entries()->rowCount(), 2);
        QVERIFY(child<QWidget>(screen, u"share-crumbs"_s));
        // "Load more" appends; the rows shown stay.
        QSignalSpy resets(screen->entries(), &QAbstractItemModel::modelReset);
        QVERIFY(clickWhenEnabled(screen, u"share-more"_s));
        QTRY_COMPARE(screen->entries()->rowCount(), 3);
        QCOMPARE(resets.count(), 0);
        QTRY_VERIFY(!child<QPushButton>(screen, u"share-more"_s));
        // Rows and their painted buttons carry their keys.
        const auto keysOf = [screen](int row) {
            const QModelIndex at = screen->entries()->index(row, 0);
            QStringList keys{at.data(PublicEntriesModel::KeyRole).toString()};
            for (const RowPart &part :
                 screen->entryDelegate()->rowParts(screen->entryList()->visualRect(at), at))
                keys.append(part.key + (part.enabled ? QString() : u" (off)"_s));
            return keys;
        };
        QCOMPARE(keysOf(0), QStringList{u"share-folder-sub"_s});
        // A name wrapped onto a second line makes its card a line taller.
        {
            QListView *list = screen->entryList();
            const int oneLine = list->visualRect(screen->entries()->index(1, 0)).height();
            QCOMPARE(oneLine, PublicEntryDelegate::kFileHeight);
            // A copy of the entry is renamed and put into the model alone; the visit keeps the
            // real items, from which the rows are restored at the end of this block.
            PublicItem longer = screen->entries()->itemAt(1);
            longer.name = u"Route topo for the north face with every pitch marked, final version (2).pdf"_s;
            screen->entries()->setItems({screen->entries()->itemAt(0), longer, screen->entries()->itemAt(2)});
            h.window->resize(420, 800);
            QTRY_VERIFY(list->visualRect(screen->entries()->index(1, 0)).height() > oneLine);
            h.window->resize(1000, 800);
            // The long name is still in place here: in the wide window it fits on one line again,
            // so the height follows the width of the list and not just the text.
            QTRY_COMPARE(list->visualRect(screen->entries()->index(1, 0)).height(), oneLine);
            screen->entries()->setItems(screen->visit()->items());
            QCOMPARE(screen->entries()->itemAt(1).name, u"map.pdf"_s);
        }
        QTRY_VERIFY(screen->visit()->canDownload(u"a"_s));
        QCOMPARE(keysOf(1), (QStringList{u"share-file-a"_s, u"share-download-a"_s, u"share-save-a"_s}));
        // While one file is at work only its own buttons rest; the others'
        // Download and Save stay offered.
        h.server.failNextOn("POST", u"/api/v1/s/{code}/download"_s, FakeFault::hang());
        screen->visit()->download(screen->entries()->itemAt(1));
        QTRY_VERIFY(h.server.pendingRequests().size() == 1);
        QCOMPARE(keysOf(1),
                 (QStringList{u"share-file-a"_s, u"share-download-a (off)"_s, u"share-save-a (off)"_s}));
        QCOMPARE(keysOf(2), (QStringList{u"share-file-b"_s, u"share-download-b"_s, u"share-save-b"_s}));
        // Released without a response of its own, the request gets the regular answer, and the
        // download ends in a save.
        QVERIFY(h.server.answerPending(h.server.pendingRequests().constFirst()));
        QTRY_COMPARE(h.saved.size(), 1);
        QTRY_VERIFY(!screen->visit()->busyItem());
        h.saved.clear();
        // A file of the list downloads from its painted button.
        QTRY_VERIFY(screen->visit()->canDownload(u"a"_s));
        clickEntry(screen, 1, PublicEntryDelegate::Hit::Download);
        QTRY_COMPARE(h.saved.size(), 1);
        QCOMPARE(h.saved.first().media.fileName, u"map.pdf"_s);
        // A sub-folder replaces the rows; its first crumb leads back.
        screen->activateEntry(0);
        QTRY_COMPARE(screen->visit()->folderId(), std::optional<QString>(u"sub"_s));
        QTRY_COMPARE(screen->entries()->rowCount(), 1);
        QCOMPARE(h.server.requests("GET", u"/api/v1/s/trip"_s).last().queryItem(u"folder_id"_s), u"sub"_s);
        auto *here = child<QPushButton>(screen, u"share-crumb-1"_s);
        QVERIFY(!here->isEnabled());
        // The crumb of the folder shown is muted text, the others links.
        QVERIFY(paints(child<QPushButton>(screen, u"share-crumb-0"_s), colors().accent));
        QVERIFY(!paints(here, colors().accent));
        QVERIFY(paints(here, colors().textMuted));
        // Going back loads the root afresh from its first page, so two rows are expected although
        // three had been shown before.
        QVERIFY(clickWhenEnabled(screen, u"share-crumb-0"_s));
        QTRY_COMPARE(screen->entries()->rowCount(), 2);
        // A folder that left the share returns to the root with a notice.
        screen->visit()->load(u"sub"_s);
        QTRY_COMPARE(screen->entries()->rowCount(), 1);
        // The folder disappears on the server while the page still shows it, so the next load asks
        // for an id that is gone. The page then loads the root by itself, seen in the empty folder
        // id and the two rows.
        h.shares->share(u"trip"_s).children.remove(u"sub"_s);
        screen->visit()->load(u"sub"_s);
        QTRY_COMPARE(textOf(screen, u"share-notice"_s), u"That folder is no longer in this share."_s);
        QTRY_COMPARE(screen->visit()->folderId(), std::nullopt);
        QTRY_COMPARE(screen->entries()->rowCount(), 2);
        // Keyboard: Enter on a file downloads it; Ctrl+S saves it.
        QListView *list = screen->entryList();
        list->setFocus();
        // The shortcut acts on the current row, so the row of map.pdf is made current before the
        // key is sent.
        list->setCurrentIndex(screen->entries()->index(1, 0));
        QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(h.namesIn(std::nullopt), QStringList{u"map.pdf"_s});
        // A reload over the rows shown sweeps the kit's thin bar until it answers.
        h.server.failNextOn("GET", u"/api/v1/s/{code}"_s, FakeFault::hang());
        screen->visit()->load();
        ProgressIndicator *bar = nullptr;
        QTRY_VERIFY((bar = child<ProgressIndicator>(screen, u"share-refreshing"_s)) && bar->isVisible());
        QCOMPARE(bar->state().kind, ProgressIndicator::State::Kind::Bar);
        QVERIFY(bar->isIndeterminate());
        QVERIFY(bar->height() <= 4);
        QTRY_COMPARE(h.server.pendingRequests().size(), 1);
        QVERIFY(h.server.answerPending(h.server.pendingRequests().constFirst()));
        // Once the held request is answered the bar is removed from the page and not just hidden,
        // as child() would find a hidden one.
        QTRY_VERIFY(!child<QWidget>(screen, u"share-refreshing"_s));
    }

    // A folder page scrolls as one: the head, every entry and "Load more"
    // after the last; and while the countdown runs, neither a click on a
    // file's "Download in Ns" nor Enter on its row asks for anything.
    void folderPageScrollsAndWaitsForItsCountdown()
    {
        PublicHarness h;
        // A small window, so that the ten rows of the first page are taller than it and the page
        // has to scroll.
        QVERIFY(h.begin(420, 500));
        FakePublicShare::Share s;
        s.code = u"long"_s;
        s.item = FakePublicShare::folder(u"root"_s, u"Scans"_s);
        // A thousand seconds are 20 seconds of real time, meant to outlast the checks on the
        // running countdown.
        s.waitSeconds = 1000;
        for (int i = 0; i < 12; ++i)
            s.children[QString()].append(FakePublicShare::file(u"f%1"_s.arg(i), u"scan %1.pdf"_s.arg(i),
                                                               u"application/pdf"_s, 1000 + i));
        h.shares->add(s);
        // Twelve files at ten to a page: rows 0 to 9 come first, and "Load more" brings the count
        // to 12.
        h.shares->pageSize = 10;
        ShareLinkScreen *screen = h.open(u"long"_s);
        QVERIFY(screen);
        QCOMPARE(screen->visit()->view(), ShareVisit::View::Ok);
        QTRY_VERIFY(screen->entryList()->isVisible());
        QListView *list = screen->entryList();
        auto *more = child<QPushButton>(screen, u"share-more"_s);
        QVERIFY(more);
        auto *page = child<QScrollArea>(screen, u"share-folder-page"_s);
        QVERIFY(page);
        QVERIFY(page->isAncestorOf(list) && page->isAncestorOf(more) &&
                page->isAncestorOf(child<QWidget>(screen, u"share-crumbs"_s)));
        // The list shows every row at once, and "Load more" stands below the last.
        QTRY_COMPARE(list->height(), list->visualRect(screen->entries()->index(9, 0)).bottom() + 1);
        QCOMPARE(list->verticalScrollBar()->maximum(), 0);
        // Both positions are taken in the coordinates of the page's content, so the comparison
        // holds however far the page is scrolled.
        QVERIFY(more->mapTo(page->widget(), QPoint()).y() >=
                list->mapTo(page->widget(), QPoint()).y() + list->height());
        QTRY_VERIFY(page->verticalScrollBar()->maximum() > 0);
        // Keys walk the rows and the page follows.
        list->setFocus();
        list->setCurrentIndex(screen->entries()->index(9, 0));
        QTRY_VERIFY(page->verticalScrollBar()->value() > 0);

        QVERIFY(screen->visit()->secondsLeft() > 0);
        clickEntry(screen, 9, PublicEntryDelegate::Hit::Download);
        QTest::keyClick(list, Qt::Key_Return);
        // Calls the visit directly after the click and the key, so the countdown has to be
        // respected by the visit itself and not just by the list.
        screen->visit()->download(screen->entries()->itemAt(9));
        // That something does not happen cannot be polled for. The 100 ms give a wrong request
        // time to reach the server, and use up only five seconds of the countdown.
        QTest::qWait(100);
        QVERIFY(!screen->visit()->busyItem());
        QCOMPARE(h.downloads(u"long"_s), 0);
        // A page loaded does not throw the page back to its top.
        const int at = page->verticalScrollBar()->value();
        more->click();
        QTRY_COMPARE(screen->entries()->rowCount(), 12);
        QTRY_VERIFY(screen->upToDate());
        // Looked up again instead of using the earlier pointer, so the check is about the scroll
        // area the page has after loading.
        page = child<QScrollArea>(screen, u"share-folder-page"_s);
        QTRY_VERIFY(page->verticalScrollBar()->value() >= at);
    }

    // Follows the unlock token: absent from the first read, sent along after the right password,
    // and dropped when the server asks for the password again. Reads and downloads carry it as a
    // header, while a save carries it in the body.
    void passwordLink()
    {
        PublicHarness h;
        QVERIFY(h.begin());
        FakePublicShare::Share s = fileShare(
            u"pw"_s, FakePublicShare::file(u"f1"_s, u"Payroll.xlsx"_s, u"application/vnd.ms-excel"_s, 5000));
        s.access = u"password"_s;
        s.password = u"correct horse ✓"_s;
        h.shares->add(s);
        ShareLinkScreen *screen = h.open(u"pw"_s);
        QVERIFY(screen);
        // A locked page goes by a general title; the name of the file appears there only after
        // unlocking.
        QCOMPARE(screen->title(), u"Shared file"_s);
        auto *field = child<QLineEdit>(screen, u"share-password"_s);
        QVERIFY(field && field->isVisible());
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        // Labelled above, so the name stays while a password is typed.
        QCOMPARE(textOf(screen, u"share-password-label"_s), u"Password"_s);
        QVERIFY(child<QLabel>(screen, u"share-password-label"_s)->isVisible());
        // Nothing is sent for an empty field.
        child<QPushButton>(screen, u"share-unlock"_s)->click();
        QCOMPARE(h.server.requests("POST", u"/api/v1/s/pw/unlock"_s).size(), 0);
        QTest::keyClicks(field, u"wrong"_s);
        child<QPushButton>(screen, u"share-unlock"_s)->click();
        QTRY_COMPARE(textOf(screen, u"share-password-error"_s), u"Wrong password. Try again."_s);
        // After a refusal the typed text stays, so that a slip can be corrected.
        QCOMPARE(child<QLineEdit>(screen, u"share-password"_s)->text(), u"wrong"_s);
        field->clear();
        // Put in with insert() because keyClicks() works with Latin-1 characters, and the check
        // mark is not one of them.
        field->insert(u"correct horse ✓"_s);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(child<QPushButton>(screen, u"share-download-f1"_s));
        QCOMPARE(screen->title(), u"Payroll.xlsx"_s);
        // The field is used after the page has been unlocked, so the form must keep it alive, and
        // the password must not remain in it.
        QVERIFY(field->text().isEmpty());
        const QByteArray token = h.shares->unlockTokens().last().toUtf8();
        QCOMPARE(h.server.requests("GET", u"/api/v1/s/pw"_s).last().header("X-Unlock-Token"), token);
        QVERIFY(!h.server.requests("GET", u"/api/v1/s/pw"_s).first().hasHeader("X-Unlock-Token"));
        QVERIFY(clickWhenEnabled(screen, u"share-save-f1"_s));
        QTRY_COMPARE(DriveHarness::snackOf(h.window.get()), u"Saved to your storage"_s);
        QCOMPARE(
            h.server.requests("POST", u"/api/v1/drive/save"_s).last().jsonObject().value(u"unlock_token"_s),
            QJsonValue(QString::fromUtf8(token)));
        QVERIFY(clickWhenEnabled(screen, u"share-download-f1"_s));
        QTRY_COMPARE(h.saved.size(), 1);
        QCOMPARE(h.server.requests("POST", u"/api/v1/s/pw/download"_s).last().header("X-Unlock-Token"),
                 token);
        // The server forgot the unlock: the token goes and the form is back.
        h.shares->refuseNext(u"POST /api/v1/s/{code}/download"_s, 403, u"password_required"_s, u"Locked."_s);
        // Taken before the click, so that the comparison below proves one more read and not merely
        // some read. That read goes out without the token, which shows that the page dropped it
        // first.
        const qsizetype reads = h.server.requests("GET", u"/api/v1/s/pw"_s).size();
        QVERIFY(clickWhenEnabled(screen, u"share-download-f1"_s));
        QTRY_COMPARE(h.server.requests("GET", u"/api/v1/s/pw"_s).size(), reads + 1);
        QVERIFY(!h.server.requests("GET", u"/api/v1/s/pw"_s).last().hasHeader("X-Unlock-Token"));
        QTRY_VERIFY(child<QLineEdit>(screen, u"share-password"_s)->isVisible());
        QVERIFY(!screen->visit()->unlocked());
    }

    // Takes two links that differ in their code alone, one approved and one declined. In both
    // cases the page has to change on the pushed event, as the test does not press "Check again".
    void approvalLink()
    {
        PublicHarness h;
        QVERIFY(h.begin());
        FakePublicShare::Share s =
            fileShare(u"ok"_s, FakePublicShare::file(u"f1"_s, u"Plans.pdf"_s, u"application/pdf"_s, 5000));
        s.access = u"approved"_s;
        h.shares->add(s);
        // The same struct is added a second time under another code, so both shares have the same
        // file and access.
        s.code = u"no"_s;
        h.shares->add(s);
        ShareLinkScreen *screen = h.open(u"ok"_s);
        QVERIFY(screen);
        QCOMPARE(textOf(screen, u"share-access-text"_s), u"The owner has to approve who opens this link."_s);
        QVERIFY(clickWhenEnabled(screen, u"share-request"_s));
        QTRY_COMPARE(textOf(screen, u"share-access-text"_s),
                     u"Request sent. You can open this when the owner approves it."_s);
        QVERIFY(child<QPushButton>(screen, u"share-check-again"_s));
        QVERIFY(!child<QPushButton>(screen, u"share-request"_s));
        // The owner approves: the event opens the page by itself.
        h.shares->decide(u"ok"_s, u"u1"_s, true);
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(screen, u"share-download-f1"_s), 20000);

        ShareLinkScreen *declined = h.open(u"no"_s);
        QVERIFY(declined);
        QVERIFY(clickWhenEnabled(declined, u"share-request"_s));
        QTRY_VERIFY(child<QPushButton>(declined, u"share-check-again"_s));
        // An event for another link changes nothing here.
        const qsizetype reads = h.server.requests("GET", u"/api/v1/s/no"_s).size();
        h.conv->pushToUser(u"u1"_s, u"share.access_decided"_s, QJsonObject{{"code", "elsewhere"}});
        h.shares->decide(u"no"_s, u"u1"_s, false);
        QTRY_COMPARE(textOf(declined, u"share-access-text"_s), u"The owner declined your request."_s);
        QCOMPARE(h.server.requests("GET", u"/api/v1/s/no"_s).size(), reads + 1);
        // A declined visitor is offered neither another request nor another check.
        QVERIFY(!child<QPushButton>(declined, u"share-request"_s));
        QVERIFY(!child<QPushButton>(declined, u"share-check-again"_s));
    }

    // Checks on both sides of each width limit whether a link or the drive opens as a page or in a
    // window of its own: 639 and 640 px for share links, 899 px and a wide window for the drive.
    void waysIn()
    {
        PublicHarness h;
        QVERIFY(h.begin(639, 700));
        h.shares->add(
            fileShare(u"doc"_s, FakePublicShare::file(u"f1"_s, u"Report.pdf"_s, u"application/pdf"_s, 900)));
        // A share link in a window 639 px wide is a page; at 640 a 520 px popup.
        runSync(DeepLinkRouter::openDeepLink(h.shell, ShareDeepLink{u"doc"_s}));
        QTRY_VERIFY(qobject_cast<ShareLinkScreen *>(h.navigator->top()));
        QCOMPARE(PopupRouting::openPopupCount(), 0);
        h.navigator->pop();
        h.window->resize(640, 700);
        // The new width is waited for before the next call, since the choice between page and
        // popup depends on it.
        QTRY_COMPARE(h.window->width(), 640);
        DriveSharing::openShareLink(h.shell, u"doc"_s);
        QCOMPARE(PopupRouting::openPopupCount(), 1);
        auto *popup = h.window->findChild<DesktopPopup *>();
        QVERIFY(popup && popup->findChild<ShareLinkScreen *>());
        QCOMPARE(popup->panel()->width(), 520);
        PopupRouting::closeDesktopPopups();

        // The drive: a page below 900 px, a dialog from 900 px, closed by going back.
        h.window->resize(899, 700);
        QTRY_COMPARE(h.window->width(), 899);
        // The result is null when the drive was opened as a page; the page is then found on top of
        // the navigator.
        QVERIFY(!openCloudStorage(h.shell, DriveSection::Requests));
        auto *page = qobject_cast<CloudStorageScreen *>(h.navigator->top());
        QVERIFY(page);
        QCOMPARE(page->place().section, DriveSection::Requests);
        h.navigator->pop();
        h.window->resize(1400, 1000);
        QTRY_COMPARE(h.window->width(), 1400);
        CloudStorageDialog *dialog = openCloudStorage(h.shell);
        QVERIFY(dialog);
        QCOMPARE(dialog->size(), QSize(1200, 860));
        // In a window of 1000 by 700 the dialog is 48 px narrower and 56 px lower than the window.
        // In the window of 1400 by 1000 the same margins would leave 1352 by 944, yet the dialog
        // is 1200 by 860, so there the size is capped.
        QCOMPARE(CloudStorageDialog::sizeFor({1000, 700}), QSize(952, 644));
        QCOMPARE(dialog->screen()->place().section, DriveSection::All);
        // The guarded pointer turns null when the dialog is destroyed, so the check below asks for
        // more than a hidden dialog. The plain pointer must not be used after the click.
        QPointer<CloudStorageDialog> guard(dialog);
        dialog->screen()->backButton()->click();
        QTRY_VERIFY(!guard);
    }

    // Builds sheets from hand-made messages and tells their parts apart by object name. Whether
    // the cloud part is there depends on who sent the file and whether it was forwarded; what it
    // says depends on the lookup in the drive.
    void mediaInfoCloudPart()
    {
        PublicHarness h;
        QVERIFY(h.begin());
        const auto message = [](const QJsonObject &extra) {
            QJsonObject json{{"id", "m1"},
                             {"chat_id", "c1"},
                             {"sender_id", "u1"},
                             {"sequence", 1},
                             {"type", "file"},
                             {"body", ""},
                             {"created_at", "2026-03-01T10:00:00Z"},
                             {"media", QJsonObject{{"id", "md1"},
                                                   {"status", "ready"},
                                                   {"mime_type", "application/pdf"},
                                                   {"file_name", "plan.pdf"},
                                                   {"file_size", 1000},
                                                   {"created_at", "2026-03-01T10:00:00Z"}}}};
            // insert() replaces a key that is already there, so a test can override a field such
            // as sender_id as well as add a new one.
            for (auto it = extra.begin(); it != extra.end(); ++it)
                json.insert(it.key(), it.value());
            return Message::fromQt(json);
        };
        // The sheet has the window as its parent but is owned by the returned pointer. That is
        // sound because the sheets are declared after the harness and so are destroyed first, and
        // a deleted child takes itself off its parent.
        const auto sheetOf = [&](const Message &m, bool mine, bool opener) {
            auto *sheet = new MediaInfoSheet(h.window.get(), h.store.get(), m, mine,
                                             opener ? std::function<void()>([] {}) : std::function<void()>(),
                                             mine ? u"You"_s : u"Ann"_s);
            h.scope->attach(sheet);
            return std::unique_ptr<MediaInfoSheet>(sheet);
        };
        // Someone else's file: facts, Sent and From only.
        auto received = sheetOf(message({{"sender_id", "u2"}}), false, false);
        QVERIFY(received->findChild<QWidget *>(u"media-info-Sent"_s));
        QVERIFY(!received->findChild<QWidget *>(u"media-info-Saved"_s));
        QVERIFY(!received->findChild<QWidget *>(u"media-info-seen"_s));
        // An own file forwarded from someone: "Seen by" but no cloud part.
        auto forwarded = sheetOf(message({{"forwarded_from_user_id", "u2"}}), true, true);
        // No loading row directly after construction: for a forwarded file the lookup is not even
        // started.
        QVERIFY(!forwarded->findChild<QWidget *>(u"media-info-loading"_s));
        QVERIFY(!forwarded->findChild<QWidget *>(u"media-info-Saved"_s));
        QVERIFY(forwarded->findChild<QWidget *>(u"media-info-seen"_s));
        // An own file the drive does not hold; then a failed lookup and its retry.
        auto own = sheetOf(message({}), true, true);
        QTRY_VERIFY(own->findChild<QWidget *>(u"media-info-Saved"_s));
        // The accessible name of a row ends with its value, so the answer can be checked without
        // looking for a label inside the row.
        QVERIFY(own->findChild<QWidget *>(u"media-info-Saved"_s)->accessibleName().endsWith(u": No"_s));
        QVERIFY(!own->findChild<QWidget *>(u"media-info-Links"_s));
        h.drive->refuseNext(u"GET /api/v1/drive/items"_s, 500, u"server_error"_s, u"Drive is resting."_s);
        own->loadDrive();
        QTRY_COMPARE(textOf(own.get(), u"media-info-error"_s), u"Drive is resting."_s);
        // The facts taken from the message stay while the cloud part shows the error.
        QVERIFY(own->findChild<QWidget *>(u"media-info-Name"_s));
        // The stored item gets a media record with the id md1, the same as in the message, which
        // is what ties the two together. The retry then finds it and shows the links row, with
        // "None" as there is no link yet.
        const QString item = h.drive->addFile(
            u"u1"_s, u"plan.pdf"_s, u"application/pdf"_s, 1000, {},
            {{"media", h.drive->mediaRecord(u"md1"_s, u"application/pdf"_s, 1000, u"plan.pdf"_s)}});
        QVERIFY(!item.isEmpty());
        own->findChild<QPushButton *>(u"media-info-retry"_s)->click();
        QTRY_VERIFY(own->findChild<QWidget *>(u"media-info-Links"_s));
        QVERIFY(own->findChild<QWidget *>(u"media-info-Links"_s)->accessibleName().endsWith(u": None"_s));
    }

    // ---- renders -----------------------------------------------------------------------

    void rendered_data() { addThemeAndWidthRows(1000, 420); }
    void rendered()
    {
        QFETCH(bool, dark);
        QFETCH(int, width);
        // The theme belongs to the whole application, so it is set before the harness makes its
        // window and put back to light at the end, after the block has destroyed the harness.
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        const QString tone = dark ? u"dark"_s : u"light"_s;
        // The width of 1000 gives pictures named wide and 420 gives narrow, so the runs do not
        // overwrite one another's files.
        const QString size = width >= 600 ? u"wide"_s : u"narrow"_s;
        {
            PublicHarness h;
            QVERIFY(h.begin(width, 860));
            FakePublicShare::Share folder;
            folder.code = u"trip"_s;
            folder.item = FakePublicShare::folder(
                u"root"_s, u"Trip to the mountains with the whole family 🏔️🎒"_s);
            folder.children[QString()] = {
                FakePublicShare::folder(u"sub"_s,
                                        u"Day one — the long climb to the hut above the glacier 🧗"_s),
                FakePublicShare::file(
                    u"a"_s,
                    u"Route topo for the north face with every pitch marked — final version (2).pdf"_s,
                    u"application/pdf"_s, 2'400'000),
                FakePublicShare::file(u"b"_s, u"tickets 🎟️.pdf"_s, u"application/pdf"_s, 18'000)};
            folder.waitSeconds = 40;
            h.shares->add(folder);
            // The name ends in .jpg but the type is video/mp4, and the page goes by the type: this
            // share shows a play button over its poster, which the steps below rely on.
            FakePublicShare::Share photo = fileShare(
                u"pic"_s,
                FakePublicShare::file(
                    u"f1"_s, u"Sunset over the fjord from the ferry deck, day three 🌅⛴️.jpg"_s,
                    u"video/mp4"_s, 24'000'000,
                    {{"poster_url", "/posters/f1.jpg"},
                     {"width", 1920},
                     {"height", 1080},
                     {"view_count", 1},
                     {"download_count", 12}}),
                0);
            h.shares->add(photo);
            FakePublicShare::Share locked = fileShare(u"pw"_s, FakePublicShare::file(u"x"_s, u"x"_s, {}, 1));
            locked.access = u"password"_s;
            locked.password = u"secret"_s;
            h.shares->add(locked);
            FakePublicShare::Share pending =
                fileShare(u"ask"_s, FakePublicShare::file(u"y"_s, u"y"_s, {}, 1));
            pending.access = u"approved"_s;
            h.shares->add(pending);
            FakePublicShare::Share gone = fileShare(u"gone"_s, FakePublicShare::file(u"z"_s, u"z"_s, {}, 1));
            gone.state = u"taken_down"_s;
            gone.savedItem = QJsonObject{{"name", "Grandma's 90th birthday 🎂 — all the photos.zip"}};
            h.shares->add(gone);
            FakePublicShare::Share expired =
                fileShare(u"old"_s, FakePublicShare::file(u"w"_s, u"w"_s, {}, 1));
            expired.state = u"expired"_s;
            h.shares->add(expired);

            // Takes the picture and then pops the page, so the next one opens on a clean stack.
            // Pending events are handled first to let layout and painting catch up. The name is
            // put together from its parts, for instance share-page-folder-dark-wide.
            const auto shot = [&](ShareLinkScreen *screen, const QString &name) {
                QVERIFY(screen);
                QCoreApplication::processEvents();
                QVERIFY(saveScreenShot(h.window.get(), u"share-page-%1-%2-%3"_s.arg(name, tone, size)));
                h.navigator->pop();
            };
            shot(h.open(u"trip"_s), u"folder"_s);
            shot(h.open(u"pic"_s), u"video"_s);
            {
                // Play held on its way: the button turns a spinner.
                ShareLinkScreen *playing = h.open(u"pic"_s);
                QToolButton *play = nullptr;
                QTRY_VERIFY((play = playing->findChild<QToolButton *>(u"share-play"_s)) && play->isEnabled());
                // The download is held back so that the spinner is sure to be there when the
                // picture is taken, however long that takes.
                h.server.failNextOn("POST", u"/api/v1/s/{code}/download"_s, FakeFault::hang());
                play->click();
                QTRY_VERIFY(playing->findChild<QWidget *>(u"share-play-spinner"_s));
                QTRY_COMPARE(h.server.pendingRequests().size(), 1);
                QVERIFY(saveScreenShot(h.window.get(), u"share-page-video-playing-%1-%2"_s.arg(tone, size),
                                       ScreenMotion::KeepsMoving));
                // Answering with an error ends the playing without a video to open, and waiting
                // until the page is no longer busy makes sure that the pop does not come in the
                // middle of a request.
                QVERIFY(h.server.answerPending(
                    h.server.pendingRequests().first(),
                    FakeResponse::error(404, u"item_not_found"_s, u"That file is no longer here."_s)));
                QTRY_VERIFY(!playing->visit()->busyItem());
                h.navigator->pop();
            }
            ShareLinkScreen *pw = h.open(u"pw"_s);
            // A wrong password on purpose, so that the picture shows the form together with its
            // error line.
            QTest::keyClicks(child<QLineEdit>(pw, u"share-password"_s), u"nope"_s);
            child<QPushButton>(pw, u"share-unlock"_s)->click();
            QTRY_VERIFY(child<QLabel>(pw, u"share-password-error"_s));
            shot(pw, u"password"_s);
            ShareLinkScreen *ask = h.open(u"ask"_s);
            QVERIFY(clickWhenEnabled(ask, u"share-request"_s));
            QTRY_VERIFY(child<QPushButton>(ask, u"share-check-again"_s));
            shot(ask, u"pending"_s);
            shot(h.open(u"gone"_s), u"gone-saved"_s);
            shot(h.open(u"old"_s), u"expired"_s);
        }
        AppTheme::instance().apply(Brightness::Light);
    }
};

// Makes the main function with an application object for widgets. The moc file has to be included
// below it because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestDrivePublic)
#include "tst_drive_public.moc"
