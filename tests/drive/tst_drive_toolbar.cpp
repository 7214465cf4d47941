// The drive screen's shared controls against the fake server: the search
// with its debounce and hints, the sort menu, the grid/list switch, the
// breadcrumb, the category filter line and the close button, in both
// layouts; rendered for a person to look at.
#include "ScreenShot.h"
#include "drive/DriveHarness.h"
#include "features/drive/CloudStorageDialog.h"
#include "features/drive/DriveBreadcrumb.h"
#include "features/drive/DriveBrowser.h"
#include "features/drive/DriveListView.h"
#include "features/drive/DriveSidebar.h"
#include "features/drive/DriveToolbar.h"
#include "features/drive/UsageHeader.h"
#include "features/drive/UsageLegendRow.h"
#include "features/drive/UsageMeter.h"
#include "features/thread/ChatThreadScreen.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QUrlQuery>
#include <QtGui/QAccessible>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <functional>

namespace {

// The 64-bit type keeps products such as 10 * kMiB in qint64 whatever the other factor is. The
// usage figure is worded from the same unit: 3 * kMiB of 10 * kMiB reads "3 MB of 10 MB".
constexpr qint64 kMiB = 1024 * 1024;

// Fields not passed in, among them the folder, the category and the sort, stay at DrivePlace's
// defaults. Handing the result to setPlace() therefore replaces the whole place instead of editing
// the current one; tests that need a folder set folderId themselves.
DrivePlace placeOf(DriveSection section, std::optional<ChatFolder> chatFolder = {}, const QString &query = {})
{
    DrivePlace place;
    place.section = section;
    place.chatFolder = chatFolder;
    place.query = query;
    return place;
}

// Folds order, text and enabled state into one list, so a single compare checks all three. The
// disabled step is the current one and gets the suffix: inside Projects the list is "All files",
// "Projects (here)".
QStringList stepLabels(DriveBreadcrumb *crumbs)
{
    QStringList out;
    for (QToolButton *step : crumbs->stepButtons())
        out.append(step->text() + (step->isEnabled() ? u""_s : u" (here)"_s));
    return out;
}

// The count runs from the server's start and is not reset, so a test takes it before an action and
// compares the difference afterwards.
int listings(DriveHarness &h)
{
    return h.server.requestCount("GET", u"/api/v1/drive/items"_s);
}

// The drive's top level over a tax report and a holiday photo, once both
// are listed; none when the listing never came.
CloudStorageScreen *screenOverTwoFiles(DriveHarness &h)
{
    h.drive->addFile(u"u1"_s, u"tax report.pdf"_s, u"application/pdf"_s, kMiB);
    h.drive->addFile(u"u1"_s, u"holiday.jpg"_s, u"image/jpeg"_s, kMiB);
    // The files have to be on the server before the screen opens, so that its first listing
    // already holds both.
    CloudStorageScreen *screen = screenAt(h, DriveSection::All);
    if (DriveHarness::loaded(screen->browser()))
        return screen;
    // On success the caller owns the screen and deletes it. On failure it is freed here and the
    // caller checks for null, because QVERIFY returns without a value and cannot be used in a
    // function that returns one.
    delete screen;
    return nullptr;
}

} // namespace

// Drives the real drive screen against a fake server and checks what a user would see or reach. Qt
// Test runs each private slot as its own test, and each test starts its own harness, seeds files,
// opens a browser, page or dialog, acts on it and reads back the place, the rows or the recorded
// requests. Files are mostly seeded before the screen opens, since it lists them on opening. Plain
// compares demand that a change is made at once, while the QTRY forms wait for answers, timers and
// layout. The theme is the one state that outlives a test, so the rendering test puts it back.
class TestDriveToolbar : public QObject {
    Q_OBJECT
private slots:
    void controlsFollowTheSection()
    {
        // One place with what the bar must show there. "capable" covers search, sort and layout
        // switch together, and sortEnabled is only read when capable is true, since there is no
        // sort button on show otherwise.
        struct Case {
            DrivePlace place;
            QString hint;
            bool capable;
            bool sortEnabled;
        };
        // Recent and Shared keep the sort button on show but disabled. The last three sections
        // hide the controls, yet the hint text is still checked for them.
        const QList<Case> cases{
            {placeOf(DriveSection::All), u"Search files and folders"_s, true, true},
            {placeOf(DriveSection::Recent), u"Search Recent"_s, true, false},
            {placeOf(DriveSection::Shared), u"Search Shared with me"_s, true, false},
            {placeOf(DriveSection::Starred), u"Search Starred"_s, true, true},
            {placeOf(DriveSection::Trash), u"Search Trash"_s, true, true},
            // A chat folder has its own sort menu, always offered.
            {placeOf(DriveSection::All, ChatFolder::Received), u"Search Received in chats"_s, true, true},
            {placeOf(DriveSection::Links), u"Search Shared links"_s, false, false},
            {placeOf(DriveSection::Requests), u"Search Requests"_s, false, false},
            {placeOf(DriveSection::Usage), u"Search Usage"_s, false, false},
        };
        DriveHarness h;
        QVERIFY(h.start());
        for (const int width : {1000, 480}) {
            CloudStorageScreen *screen = screenAt(h, DriveSection::All, width);
            // The layout decides which bar is examined below, so it has to settle before the bar
            // is picked. The expectation comes from kWideFrom itself and follows if that limit
            // moves.
            QTRY_COMPARE(screen->wide(), width >= CloudStorageScreen::kWideFrom);
            DriveToolbar *bar = screen->wide() ? screen->toolbar() : screen->narrowBar();
            QVERIFY(bar->isVisible());
            for (const Case &c : cases) {
                // The checks below do not wait, so setPlace() has to bring the controls into line
                // before it returns, not when the listing arrives.
                screen->setPlace(c.place);
                QCOMPARE(screen->searchField()->placeholderText(), c.hint);
                QCOMPARE(bar->sortButton()->isVisible(), c.capable);
                QCOMPARE(bar->layoutToggle()->isVisible(), c.capable);
                // A narrow bar keeps the field hidden until the search is opened, so there the
                // button that opens it stands for the search.
                if (screen->wide())
                    QCOMPARE(screen->searchField()->isVisible(), c.capable);
                else
                    QCOMPARE(bar->searchButton()->isVisible(), c.capable);
                if (c.capable)
                    QCOMPARE(bar->sortButton()->isEnabled(), c.sortEnabled);
            }
            delete screen;
        }
    }

    void sortMenuMarksTheKeyAndSetsItsOrder()
    {
        DriveHarness h;
        QVERIFY(h.start());
        CloudStorageScreen *screen = screenAt(h, DriveSection::All);
        // The caller owns the menu that sortMenu() returns, and its check mark tells the place at
        // the time it was built. A new menu is therefore built for each reading and freed on
        // return.
        const auto entries = [&] {
            std::unique_ptr<QMenu> menu(screen->sortMenu());
            QStringList out;
            for (QAction *action : menu->actions())
                out.append(action->text() + (action->isChecked() ? u" ✓"_s : u""_s));
            return out;
        };
        QCOMPARE(entries(), (QStringList{u"Name ✓"_s, u"Upload date"_s, u"Size"_s, u"Type"_s}));
        {
            std::unique_ptr<QMenu> menu(screen->sortMenu());
            // Triggering the action by its object name picks the entry without showing the menu,
            // and keeps the test independent of the entry's position.
            menu->findChild<QAction *>(u"drive-sort-date"_s)->trigger();
        }
        QCOMPARE(screen->place().sort, u"date"_s);
        // Picking a key sets an order along with it: dates start descending.
        QCOMPARE(screen->place().order, u"desc"_s);
        QCOMPARE(entries(), (QStringList{u"Name"_s, u"Upload date ✓"_s, u"Size"_s, u"Type"_s}));
        // The mark follows the key whatever the order.
        DrivePlace ascending = screen->place();
        // Only the order changes in this copy of the place, so the mark must stay on the upload
        // date.
        ascending.order = u"asc"_s;
        screen->setPlace(ascending);
        QCOMPARE(entries(), (QStringList{u"Name"_s, u"Upload date ✓"_s, u"Size"_s, u"Type"_s}));
        {
            std::unique_ptr<QMenu> menu(screen->sortMenu());
            menu->findChild<QAction *>(u"drive-sort-type"_s)->trigger();
        }
        QCOMPARE(screen->place().order, u"asc"_s);
        // Rows a finger can hit.
        {
            std::unique_ptr<QMenu> menu(screen->sortMenu());
            // popup() returns at once, where exec() would block the test until the menu closed.
            menu->popup(QPoint(0, 0));
            QCOMPARE(menu->actionGeometry(menu->actions().first()).height(), 48);
        }
        // A chat folder sorts by its own menu.
        screen->openChatFolder(ChatFolder::Sent);
        // The object name tells the two menus apart. The temporary unique_ptr frees the menu once
        // the name has been read.
        QCOMPARE(std::unique_ptr<QMenu>(screen->sortMenu())->objectName(), u"chat-sort-menu"_s);
        delete screen;
    }

    void searchWaitsForThePause()
    {
        DriveHarness h;
        QVERIFY(h.start());
        CloudStorageScreen *screen = screenOverTwoFiles(h);
        QVERIFY(screen);
        // Taken after the first load has finished, so the later counts hold only what the typing
        // caused.
        const int before = listings(h);
        // Keys much closer than the pause make one search for the word.
        QTest::keyClicks(screen->searchField(), u"  tax "_s);
        // Right after the last key the text is waiting and the place is untouched; the query is
        // set only when the pause runs out.
        QVERIFY(screen->queryPending());
        QCOMPARE(screen->place().query, QString());
        QTRY_COMPARE(screen->place().query, u"tax"_s);
        QVERIFY(DriveHarness::loaded(screen->browser()));
        // Six keys were typed, two spaces, three letters and one space, and they cost one listing.
        // A search per key would have cost several.
        QCOMPARE(listings(h), before + 1);
        // Of the two files only "tax report.pdf" matches.
        QCOMPARE(DriveHarness::shownKeys(screen->browser()).size(), 1);
        QCOMPARE(stepLabels(screen->toolbar()->breadcrumb()),
                 (QStringList{u"All files"_s, u"Results for “tax” (here)"_s}));
        // An edit that trims to the same query searches nothing anew.
        QTest::keyClick(screen->searchField(), Qt::Key_Space);
        // The wait for the pause to run out is what gives the next count its meaning: read
        // earlier, it would be unchanged even if a second listing were about to start.
        QTRY_VERIFY(!screen->queryPending());
        QCOMPARE(listings(h), before + 1);
        // Only spaces: no query at all.
        screen->searchField()->selectAll();
        // The keys replace the selected text, so the field holds three spaces, which trim to an
        // empty query.
        QTest::keyClicks(screen->searchField(), u"   "_s);
        QTRY_VERIFY(!screen->queryPending());
        QCOMPARE(screen->place().query, QString());
        // "All files" leads back to the top without the query.
        screen->setPlace(placeOf(DriveSection::All, {}, u"tax"_s));
        screen->toolbar()->breadcrumb()->stepButtons().first()->click();
        // Comparing with a default place covers all that takes part in its equality, not the query
        // alone.
        QCOMPARE(screen->place(), DrivePlace{});
        QCOMPARE(screen->searchField()->text(), QString());

        // Narrow: the search opens in the bar and closing it clears the query.
        screen->resize(480, 800);
        // The layout follows the resize through the event loop, so the narrow bar has to be waited
        // for before its button is clicked.
        QTRY_VERIFY(screen->narrowBar()->searchButton()->isVisible());
        QVERIFY(!screen->searchField()->isVisible());
        screen->narrowBar()->searchButton()->click();
        QVERIFY(screen->searchOpen());
        // Focus may arrive only after events have been handled, hence the wait. Having it lets the
        // user type straight after opening the search.
        QTRY_VERIFY(screen->searchField()->hasFocus());
        QVERIFY(!screen->narrowBar()->searchButton()->isVisible());
        // While it is open the search field is the bar's title.
        QVERIFY(!screen->narrowBar()->findChild<QLabel *>(u"drive-bar-title"_s)->isVisible());
        QTest::keyClicks(screen->searchField(), u"holi"_s);
        QTRY_COMPARE(screen->place().query, u"holi"_s);
        // Widening keeps the search and its text.
        screen->resize(1000, 800);
        QTRY_VERIFY(screen->wide());
        QCOMPARE(screen->searchField()->text(), u"holi"_s);
        screen->resize(480, 800);
        QTRY_VERIFY(!screen->wide());
        QVERIFY(screen->narrowBar()->closeSearchButton()->isVisible());
        screen->narrowBar()->closeSearchButton()->click();
        // Closing does not go through the typing pause: the query, the field's text and its
        // visibility are all checked without waiting.
        QVERIFY(!screen->searchOpen());
        QCOMPARE(screen->place().query, QString());
        QVERIFY(!screen->searchField()->isVisible());
        QCOMPARE(screen->searchField()->text(), QString());
        delete screen;
    }

    void breadcrumbStepsAndTaps()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString projects = h.drive->addFolder(u"u1"_s, u"Projects"_s);
        const QString year = h.drive->addFolder(u"u1"_s, u"2024"_s, projects);
        h.drive->addFile(u"u1"_s, u"plan.pdf"_s, u"application/pdf"_s, kMiB, year);
        // With plan.pdf the folder holds 31 files, enough rows to overflow an 800 pixel high
        // screen. The scroll check below needs that.
        for (int i = 0; i < 30; ++i)
            h.drive->addFile(u"u1"_s, u"sheet %1.pdf"_s.arg(i), u"application/pdf"_s, kMiB, year);
        CloudStorageScreen *screen = screenAt(h, DriveSection::All);
        DrivePlace inYear;
        // Only the id is given, so the names of the folder and its parent have to come from the
        // server. That is why the steps are waited for below.
        inYear.folderId = year;
        screen->setPlace(inYear);
        DriveBreadcrumb *crumbs = screen->toolbar()->breadcrumb();
        QTRY_COMPARE(stepLabels(crumbs), (QStringList{u"All files"_s, u"Projects"_s, u"2024 (here)"_s}));
        QVERIFY(!screen->narrowBreadcrumb()->isVisible());
        // Narrow: the steps stand over the rows while a folder is open.
        screen->resize(480, 800);
        QTRY_VERIFY(screen->narrowBreadcrumb()->isVisible());
        QCOMPARE(stepLabels(screen->narrowBreadcrumb()), stepLabels(crumbs));
        // They head the rows and scroll away with them.
        QScrollBar *rows = screen->browser()->view()->verticalScrollBar();
        // The range must exceed 100, because a scroll bar clamps setValue() to its maximum and the
        // steps would then move by less than the 100 pixels expected.
        QTRY_VERIFY(rows->maximum() > 100);
        // Measured in the screen's coordinates, where scrolling shows as movement: a breadcrumb
        // starting at y = 150 would have to end at y = 50.
        const int top = screen->narrowBreadcrumb()->mapTo(screen, QPoint()).y();
        rows->setValue(100);
        QTRY_COMPARE(screen->narrowBreadcrumb()->mapTo(screen, QPoint()).y(), top - 100);
        rows->setValue(0);
        // The bar names the drive, wherever in it the screen is.
        auto *barTitle = screen->narrowBar()->findChild<QLabel *>(u"drive-bar-title"_s);
        QVERIFY(barTitle && barTitle->isVisible());
        QCOMPARE(barTitle->text(), u"Cloud Storage"_s);
        // Index 1 is "Projects" in the steps "All files", "Projects", "2024".
        screen->narrowBreadcrumb()->stepButtons().at(1)->click();
        QCOMPARE(screen->place().folderId, std::optional(projects));
        QTRY_COMPARE(stepLabels(screen->narrowBreadcrumb()),
                     (QStringList{u"All files"_s, u"Projects (here)"_s}));
        screen->resize(1000, 800);
        QTRY_VERIFY(screen->wide());

        // Trash and Starred are roots of their own and have no "All files" step before them. A
        // query adds no step in Starred or in a chat folder, unlike the "Results for" step of a
        // search in All files.
        const QList<std::pair<DrivePlace, QStringList>> cases{
            {placeOf(DriveSection::All, ChatFolder::Sent), {u"All files"_s, u"Sent in chats (here)"_s}},
            // A chat folder's search keeps its name.
            {placeOf(DriveSection::All, ChatFolder::Sent, u"x"_s),
             {u"All files"_s, u"Sent in chats (here)"_s}},
            {placeOf(DriveSection::Trash), {u"Trash (here)"_s}},
            {placeOf(DriveSection::Starred, {}, u"x"_s), {u"Starred (here)"_s}},
            {placeOf(DriveSection::All), {u"All files (here)"_s}},
        };
        for (const auto &[place, steps] : cases) {
            screen->setPlace(place);
            // Compared without waiting: these steps follow from the place alone and must not
            // depend on a listing's answer.
            QCOMPARE(stepLabels(crumbs), steps);
        }
        QVERIFY(!screen->narrowBreadcrumb()->isVisible());
        delete screen;
    }

    // A step tapped while a deeper folder is still loading: the steps show
    // the tapped folder at once, its rows come, and the deeper folder's late
    // answer changes nothing.
    void breadcrumbTapWhileADeeperFolderLoads()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString projects = h.drive->addFolder(u"u1"_s, u"Projects"_s);
        const QString year = h.drive->addFolder(u"u1"_s, u"2024"_s, projects);
        const QString quarter = h.drive->addFolder(u"u1"_s, u"Q1 reports 📊"_s, year);
        // This file lies directly in Projects, so the rows of Projects (2024 and budget.xlsx)
        // differ from those of both deeper folders and show which listing is on screen.
        const QString budget =
            h.drive->addFile(u"u1"_s, u"budget.xlsx"_s, u"application/vnd.ms-excel"_s, kMiB, projects);
        const QString report =
            h.drive->addFile(u"u1"_s, u"report.pdf"_s, u"application/pdf"_s, kMiB, quarter);
        CloudStorageScreen *screen = screenAt(h, DriveSection::All);
        DriveBrowser *b = screen->browser();
        DrivePlace inYear;
        inYear.folderId = year;
        screen->setPlace(inYear);
        DriveBreadcrumb *crumbs = screen->toolbar()->breadcrumb();
        QTRY_COMPARE(stepLabels(crumbs), (QStringList{u"All files"_s, u"Projects"_s, u"2024 (here)"_s}));
        // The row opened below exists only once this listing is in. It also has to be finished
        // before the fault is set, or the fault could hit the wrong request.
        QVERIFY(DriveHarness::loaded(b));
        QCOMPARE(DriveHarness::shownKeys(b), QStringList{quarter});

        // Opening "Q1 reports" by its row; its answer is held.
        h.server.failNextOn("GET", u"/api/v1/drive/items"_s, FakeFault::hang());
        // Row 0 is the only row, "Q1 reports". The index comes from the filter model, the one the
        // view's rows are opened by.
        b->open(b->filter()->index(0, 0));
        QCOMPARE(screen->place().folderId, std::optional(quarter));
        QTRY_COMPARE(h.server.pendingRequests().size(), 1);
        // Kept so that exactly this request can be answered later, after the user has moved on.
        const int held = h.server.pendingRequests().first();
        // The path is known this far already.
        QCOMPARE(stepLabels(crumbs),
                 (QStringList{u"All files"_s, u"Projects"_s, u"2024"_s, u"Q1 reports 📊 (here)"_s}));

        crumbs->stepButtons().at(1)->click();
        QCOMPARE(screen->place().folderId, std::optional(projects));
        QCOMPARE(stepLabels(crumbs), (QStringList{u"All files"_s, u"Projects (here)"_s}));
        QTRY_COMPARE(DriveHarness::shownKeys(b), (QStringList{year, budget}));

        // The late answer for "Q1 reports" lands now and is dropped.
        QStringList finished;
        // A dropped answer leaves nothing on screen to wait for, so the test records the parent_id
        // of replies as they finish. With the screen as context the connection ends when the
        // screen is deleted, while the captured list still exists.
        connect(h.scope->api()->client(), &QNetworkAccessManager::finished, screen,
                [&finished](QNetworkReply *reply) {
                    finished.append(QUrlQuery(reply->url()).queryItemValue(u"parent_id"_s));
                });
        // A complete answer with one file and a three-step path. If the screen took it, both the
        // rows and the breadcrumb would visibly change, so the checks below would catch it.
        const QJsonObject late{{"items", QJsonArray{h.drive->item(u"u1"_s, report)}},
                               {"path", QJsonArray{QJsonObject{{"id", projects}, {"name", "Projects"}},
                                                   QJsonObject{{"id", year}, {"name", "2024"}},
                                                   QJsonObject{{"id", quarter}, {"name", "Q1 reports 📊"}}}},
                               {"next_cursor", QJsonValue::Null}};
        QVERIFY(h.server.answerPending(held, FakeResponse::data(late)));
        // Once this reply has finished the screen has had its chance to react, and unchanged rows
        // mean the answer was ignored rather than not yet delivered.
        QTRY_VERIFY(finished.contains(quarter));
        QCOMPARE(DriveHarness::shownKeys(b), (QStringList{year, budget}));
        QCOMPARE(stepLabels(crumbs), (QStringList{u"All files"_s, u"Projects (here)"_s}));
        QCOMPARE(screen->place().folderId, std::optional(projects));
        QCOMPARE(screen->title(), u"Projects"_s);
        delete screen;
    }

    // A folder tapped in another section that lists it opens in All files,
    // where its steps lead back up.
    void folderFromStarredOpensInAllFiles()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString projects = h.drive->addFolder(u"u1"_s, u"Projects"_s);
        // Only the folder is starred, not the file in it. Seeing plan.pdf after the tap therefore
        // proves that the folder's contents are listed and the Starred condition is gone.
        h.drive->setItemField(u"u1"_s, projects, u"starred"_s, true);
        const QString plan = h.drive->addFile(u"u1"_s, u"plan.pdf"_s, u"application/pdf"_s, kMiB, projects);
        CloudStorageScreen *screen = screenAt(h, DriveSection::Starred);
        DriveBrowser *b = screen->browser();
        QVERIFY(DriveHarness::loaded(b));
        QCOMPARE(DriveHarness::shownKeys(b), QStringList{projects});
        b->open(b->filter()->index(0, 0));
        QCOMPARE(screen->place().section, DriveSection::All);
        QCOMPARE(screen->place().folderId, std::optional(projects));
        QVERIFY(DriveHarness::loaded(b));
        QCOMPARE(DriveHarness::shownKeys(b), QStringList{plan});
        // Checks the request as well as the rows: the last listing must ask for the folder by its
        // id.
        QCOMPARE(h.server.requests("GET", u"/api/v1/drive/items"_s).last().queryItem(u"parent_id"_s),
                 projects);
        QTRY_COMPARE(stepLabels(screen->toolbar()->breadcrumb()),
                     (QStringList{u"All files"_s, u"Projects (here)"_s}));
        delete screen;
    }

    void layoutSwitchAndFilterLine()
    {
        DriveHarness h;
        QVERIFY(h.start());
        h.drive->addFile(u"u1"_s, u"beach.jpg"_s, u"image/jpeg"_s, kMiB);
        CloudStorageScreen *screen = screenAt(h, DriveSection::All);
        QVERIFY(DriveHarness::loaded(screen->browser()));
        QToolButton *toggle = screen->toolbar()->layoutToggle();
        QCOMPARE(toggle->objectName(), u"layout-toggle"_s);
        // The tip names the layout a click leads to, not the one on show: "Grid" while the list is
        // visible, "List" while the grid is.
        QCOMPARE(toggle->toolTip(), u"Grid"_s);
        toggle->click();
        QCOMPARE(screen->layoutChoice(), std::optional(u"grid"_s));
        QTRY_VERIFY(screen->browser()->gridShown());
        QCOMPARE(toggle->toolTip(), u"List"_s);
        // Both layouts show the one choice.
        QCOMPARE(screen->narrowBar()->layoutToggle()->toolTip(), u"List"_s);
        toggle->click();
        // Switching back leaves an explicit "list" as the choice rather than an unset one.
        QCOMPARE(screen->layoutChoice(), std::optional(u"list"_s));
        QTRY_VERIFY(!screen->browser()->gridShown());
        QCOMPARE(toggle->toolTip(), u"Grid"_s);

        QVERIFY(!screen->findChild<QLabel *>(u"filter-label"_s));
        screen->setCategory(UsageCategory::Photos);
        QLabel *label = nullptr;
        // The label exists only while a category is set, so each retry looks it up anew and the
        // assignment keeps the one found. The null test comes first because the early tries may
        // find nothing.
        QTRY_VERIFY((label = screen->findChild<QLabel *>(u"filter-label"_s)) && label->isVisible());
        QCOMPARE(label->text(), u"Showing photos in this folder"_s);
        screen->findChild<QPushButton *>(u"filter-clear"_s)->click();
        QTRY_VERIFY(!screen->place().category);
        // The whole label has to be gone, not just hidden, since findChild() also returns hidden
        // children.
        QTRY_VERIFY(!screen->findChild<QLabel *>(u"filter-label"_s));
        delete screen;
    }

    void closeOnlyInTheDialog()
    {
        DriveHarness h;
        QVERIFY(h.start());
        CloudStorageScreen *page = screenAt(h, DriveSection::All, 480);
        // isHidden() is asked because isVisible() is also false for a child of a bar that is not
        // on show. This way the button itself has to be hidden.
        QVERIFY(page->toolbar()->closeButton()->isHidden());
        QCOMPARE(page->backButton()->toolTip(), u"Back"_s);
        delete page;

        // The dialog takes its room from the window, which has to be large enough for the wide
        // layout, the one whose toolbar carries the close button.
        h.window->resize(1400, 1000);
        QTRY_COMPARE(h.window->width(), 1400);
        CloudStorageDialog *dialog = openCloudStorage(h.shell);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->screen()->wide());
        QToolButton *close = dialog->screen()->toolbar()->closeButton();
        QTRY_VERIFY(close->isVisible());
        QCOMPARE(close->toolTip(), u"Close"_s);
        // The guard turns null when the dialog is destroyed, so the wait below asks for deletion,
        // not merely for the dialog to be closed or hidden.
        QPointer<CloudStorageDialog> guard(dialog);
        close->click();
        QTRY_VERIFY(!guard);
    }

    // Going anywhere closes the narrow search and empties its field, also
    // when only spaces were typed (no query at all).
    void goingElsewhereClosesTheSearch()
    {
        DriveHarness h;
        QVERIFY(h.start());
        CloudStorageScreen *screen = screenAt(h, DriveSection::All, 480);
        QVERIFY(DriveHarness::loaded(screen->browser()));
        // The order matters: the section chip leads to Starred, and "back" runs last from there.
        // Back must use itself up on closing the search, which is why the test ends by finding the
        // screen still in Starred.
        const QList<std::pair<QString, std::function<void()>>> moves{
            {u"a chat folder"_s, [&] { screen->openChatFolder(ChatFolder::Sent); }},
            {u"a section chip"_s, [&] { emit screen->sectionChips()->sectionPicked(DriveSection::Starred); }},
            {u"back"_s, [&] { screen->goBack(); }},
        };
        for (const auto &[move, run] : moves) {
            screen->narrowBar()->searchButton()->click();
            QTest::keyClicks(screen->searchField(), u"   "_s);
            // After the pause the spaces have been judged to be no query, yet the search is still
            // open. A move that closed the search only when a query was set would fail here.
            QTRY_VERIFY(!screen->queryPending());
            // The move's name goes into the failure message, since the three moves share these
            // lines.
            QVERIFY2(screen->searchOpen(), qPrintable(move));
            run();
            QVERIFY2(!screen->searchOpen(), qPrintable(move));
            QVERIFY2(screen->searchField()->text().isEmpty(), qPrintable(move));
            QVERIFY2(screen->narrowBar()->searchButton()->isVisible(), qPrintable(move));
        }
        QCOMPARE(screen->place().section, DriveSection::Starred);
        delete screen;
    }

    // The column's meter shows the figures last known at once, while the
    // screen's own usage load is still out.
    void meterShowsTheLastKnownUsageAtOnce()
    {
        DriveHarness h;
        QVERIFY(h.start());
        h.scope->store()->setStorageFigures(3 * kMiB, 10 * kMiB);
        // Both the stored figures and the fault have to be in place before the screen opens and
        // asks for its usage. Unlike failNextOn(), this fault is set on the route rather than on
        // one request.
        h.server.setRouteFault("GET", u"/api/v1/storage/usage"_s, FakeFault::hang());
        CloudStorageScreen *screen = screenAt(h, DriveSection::All);
        // A request being held shows that a load is under way, so the figure read next can only
        // come from the store.
        QTRY_VERIFY(!h.server.pendingRequests().isEmpty());
        auto *figure = screen->sidebar()->findChild<QLabel *>(u"usage-figure"_s);
        QVERIFY(figure);
        QCOMPARE(figure->text(), u"3 MB of 10 MB"_s);
        delete screen;
    }

    // A kind in the usage legend is a button to assistive tools, selected
    // while its files are the ones listed; pressing it through them lists
    // that kind at the drive's top. "Other" lists nothing and is no button.
    // The side column's meter leads back to the usage page the same way.
    void legendKindsAreButtonsToAssistiveTools()
    {
        DriveHarness h;
        QVERIFY(h.start());
        h.drive->addFile(u"u1"_s, u"plan.pdf"_s, u"application/pdf"_s, kMiB);
        CloudStorageScreen *screen = screenAt(h, DriveSection::Usage);
        // The spy is attached before the event loop runs again, so the first load cannot finish
        // unnoticed.
        QSignalSpy loaded(screen, &CloudStorageScreen::usageLoaded);
        // Looks the row up afresh on each call, because leaving the usage page and coming back may
        // replace its widgets. It gives null when the header or the row is not there.
        const auto legend = [&](UsageCategory category) -> QAccessibleInterface * {
            auto *header = screen->usagePage()->findChild<UsageHeader *>();
            UsageLegendRow *row = header ? header->row(category) : nullptr;
            return row ? QAccessible::queryAccessibleInterface(row) : nullptr;
        };
        const QString press = QAccessibleActionInterface::pressAction();
        QTRY_COMPARE(loaded.count(), 1);
        QAccessibleInterface *documents = legend(UsageCategory::Documents);
        QVERIFY(documents);
        QCOMPARE(documents->role(), QAccessible::Button);
        QVERIFY(!documents->state().selected);
        QVERIFY(documents->actionInterface()->actionNames().contains(press));
        QAccessibleInterface *other = legend(UsageCategory::Other);
        QVERIFY(other->role() != QAccessible::Button);
        // A row without actions may offer no action interface at all, so its absence counts as
        // "not pressable" too.
        QVERIFY(!other->actionInterface() || !other->actionInterface()->actionNames().contains(press));

        // The press goes through the accessibility interface alone, with no mouse event, as a
        // screen reader would do it.
        documents->actionInterface()->doAction(press);
        QTRY_COMPARE(screen->place().category, std::optional(UsageCategory::Documents));
        QCOMPARE(screen->place().section, DriveSection::All);
        auto *meter = screen->sidebar()->findChild<UsageMeter *>();
        QVERIFY(meter && meter->tappable());
        QAccessibleInterface *toUsage = QAccessible::queryAccessibleInterface(meter);
        QCOMPARE(toUsage->role(), QAccessible::Button);
        toUsage->actionInterface()->doAction(press);
        QTRY_COMPARE(screen->place().section, DriveSection::Usage);
        // The category chosen by the first press outlives the way back to the usage page, and that
        // marks the row as selected. The first lookup guards against null while the page is still
        // being filled.
        QTRY_VERIFY(legend(UsageCategory::Documents) && legend(UsageCategory::Documents)->state().selected);
        QVERIFY(!legend(UsageCategory::Photos)->state().selected);
        delete screen;
    }

    // Qt Test pairs this with toolbarRendered by the "_data" suffix and runs the test once for
    // each row. The rows fill the "dark" and "width" columns fetched there.
    void toolbarRendered_data() { addThemeAndWidthRows(1100, 480); }
    void toolbarRendered()
    {
        QFETCH(bool, dark);
        QFETCH(int, width);
        // Applied before the harness builds its widgets, so they are drawn in the wanted theme
        // from the start.
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        DriveHarness h;
        QVERIFY(h.start(width, 800));
        const QString tone = dark ? u"dark"_s : u"light"_s;
        // Long names with dashes and emoji put strain on the room in the breadcrumb and the rows,
        // which short names would leave untested in the picture.
        const QString projects = h.drive->addFolder(u"u1"_s, u"Client projects — archived and current 📁"_s);
        const QString year = h.drive->addFolder(u"u1"_s, u"2024 🗓️"_s, projects);
        h.drive->addFile(u"u1"_s, u"Quarterly report — final version with every appendix (2).pdf"_s,
                         u"application/pdf"_s, 9 * kMiB, year);
        h.drive->addFile(u"u1"_s, u"beach sunset 🌅.jpg"_s, u"image/jpeg"_s, 3 * kMiB, year);
        CloudStorageScreen *screen = screenAt(h, DriveSection::All, width);
        DrivePlace inYear;
        inYear.folderId = year;
        screen->setPlace(inYear);
        QVERIFY(DriveHarness::loaded(screen->browser()));
        // The three steps are "All files" and the two folders. Without the wait the picture could
        // be taken before the path has arrived.
        QTRY_COMPARE(screen->toolbar()->breadcrumb()->stepButtons().size(), 3);
        // The theme and the width go into the name, as in "drive-toolbar-folder-dark-480", so that
        // the runs do not overwrite each other's pictures.
        QVERIFY(saveScreenShot(screen, u"drive-toolbar-folder-%1-%2"_s.arg(tone).arg(width)));
        screen->setPlace(DrivePlace{});
        screen->setCategory(UsageCategory::Photos);
        // In the narrow layout the field is hidden until its button is clicked; in the wide one it
        // is always in the bar.
        if (!screen->wide())
            screen->narrowBar()->searchButton()->click();
        QTest::keyClicks(screen->searchField(), u"sunset"_s);
        // The query is set only after the typing pause. Checking for loaded rows alone could pass
        // on the listing from before the search.
        QTRY_VERIFY(!screen->place().query.isEmpty());
        QVERIFY(DriveHarness::loaded(screen->browser()));
        QVERIFY(saveScreenShot(screen, u"drive-toolbar-search-%1-%2"_s.arg(tone).arg(width)));
        delete screen;
        // The theme object is shared by the whole process, so later tests would otherwise run in
        // the dark theme.
        AppTheme::instance().apply(Brightness::Light);
    }

    void backStepsOutOfTheSearchAndTheSelectionFirst()
    {
        DriveHarness h;
        QVERIFY(h.start());
        CloudStorageScreen *screen = screenOverTwoFiles(h);
        QVERIFY(screen);
        // Back may also leave the screen altogether. The guard turns null if that deletes it, so
        // the checks on it show that a smaller step was taken instead.
        QPointer<CloudStorageScreen> alive(screen);
        // Back with a query clears it and stays at the same place.
        QTest::keyClicks(screen->searchField(), u"tax"_s);
        QTRY_COMPARE(screen->place().query, u"tax"_s);
        screen->goBack();
        QVERIFY(alive);
        QCOMPARE(screen->place(), DrivePlace{});
        QCOMPARE(screen->searchField()->text(), QString());
        // Escape with rows selected clears the selection; the screen stays.
        QVERIFY(DriveHarness::loaded(screen->browser()));
        DriveListModel *rows = screen->browser()->model();
        // Clearing the query lists the files again, so the rows are picked only after that load; a
        // key from the earlier listing might no longer be shown.
        rows->toggle(DriveHarness::shownKeys(screen->browser()).last());
        QCOMPARE(rows->selectedRows().size(), 1);
        // Sent to the screen, not to the search field, so it is the screen's own handling of
        // Escape that is tested.
        QTest::keyClick(screen, Qt::Key_Escape);
        QVERIFY(alive);
        QVERIFY(rows->selectedRows().isEmpty());
        // Escape with a query clears the query too.
        screen->setPlace(placeOf(DriveSection::All, {}, u"holiday"_s));
        QTest::keyClick(screen, Qt::Key_Escape);
        QCOMPARE(screen->place().query, QString());

        // In folder B of the path [A, B], back goes to A; with fewer than
        // two steps (A alone) it goes to the drive's root.
        const QString a = h.drive->addFolder(u"u1"_s, u"A"_s);
        const QString b = h.drive->addFolder(u"u1"_s, u"B"_s, a);
        DrivePlace inB;
        inB.folderId = b;
        screen->setPlace(inB);
        // The steps have to arrive first: the place holds only B's id, and the parent that back
        // leads to is known from the path.
        QTRY_COMPARE(stepLabels(screen->toolbar()->breadcrumb()),
                     (QStringList{u"All files"_s, u"A"_s, u"B (here)"_s}));
        screen->goBack();
        QVERIFY(alive);
        QCOMPARE(screen->place().folderId, std::optional(a));
        QTRY_COMPARE(stepLabels(screen->toolbar()->breadcrumb()),
                     (QStringList{u"All files"_s, u"A (here)"_s}));
        screen->goBack();
        QVERIFY(alive);
        QCOMPARE(screen->place(), DrivePlace{});
        delete screen;
    }

    void textTypedBeforeASectionIsPickedStaysBehind()
    {
        DriveHarness h;
        QVERIFY(h.start());
        h.drive->addFile(u"u1"_s, u"tax report.pdf"_s, u"application/pdf"_s, kMiB);
        CloudStorageScreen *screen = screenAt(h, DriveSection::All);
        QVERIFY(DriveHarness::loaded(screen->browser()));
        QTest::keyClicks(screen->searchField(), u"tax"_s);
        QVERIFY(screen->queryPending());
        // Emitting the signal stands for a tap in the side column, and it comes while the search
        // for "tax" is still waiting.
        emit screen->sidebar()->sectionPicked(DriveSection::Starred);
        // The pause the search waited for passes with nothing to search.
        QTRY_VERIFY(!screen->queryPending());
        QCOMPARE(screen->place().section, DriveSection::Starred);
        // A pause left running with the old text would have set "tax" as the query in Starred by
        // now.
        QCOMPARE(screen->place().query, QString());
        QCOMPARE(screen->searchField()->text(), QString());
        delete screen;
    }

    void wordsWaitingForThePauseOutliveARedraw()
    {
        DriveHarness h;
        QVERIFY(h.start());
        CloudStorageScreen *screen = screenOverTwoFiles(h);
        QVERIFY(screen);
        QTest::keyClicks(screen->searchField(), u"ta"_s);
        QVERIFY(screen->queryPending());
        // The screen redraws its bar (here for the grid/list switch) while
        // the search still waits: the words typed so far stay, and the next
        // key carries on from them.
        screen->toolbar()->findChild<QToolButton *>(u"layout-toggle"_s)->click();
        // Confirms that the click was taken before the text is checked, so the redraw it causes
        // has really been asked for.
        QCOMPARE(screen->layoutChoice(), std::optional<QString>(u"grid"_s));
        QCOMPARE(screen->searchField()->text(), u"ta"_s);
        QTest::keyClicks(screen->searchField(), u"x"_s);
        // The new key adds to the kept text, "ta" and "x" making "tax". Had the redraw emptied the
        // field, the query would have become "x".
        QTRY_COMPARE(screen->place().query, u"tax"_s);
        QCOMPARE(screen->searchField()->text(), u"tax"_s);
        QVERIFY(DriveHarness::loaded(screen->browser()));
        QCOMPARE(DriveHarness::shownKeys(screen->browser()).size(), 1);
        delete screen;
    }

    void escapeAtTheTopClosesTheDialogAndShowInChatLeavesIt()
    {
        DriveHarness h;
        QVERIFY(h.start());
        h.conv->addUser({"u2", "Bob Stone", {}, "bob"});
        // The direct chat joins the signed-in user u1 with u2, and the message gives "show in
        // chat" something to lead to.
        const QString chat = h.conv->addDirectChat("u1", "u2", "c-drive");
        const QString message = h.conv->addMessage(chat, "u2", "the plan")["id"].toString();
        h.window->resize(1400, 1000);
        QTRY_COMPARE(h.window->width(), 1400);
        // Escape at the drive's top closes the dialog.
        QPointer<CloudStorageDialog> first = openCloudStorage(h.shell);
        QVERIFY(first);
        QVERIFY(DriveHarness::loaded(first->screen()->browser()));
        // There is no query and no selection to step out of here, so Escape goes straight to
        // closing the dialog.
        QTest::keyClick(first->screen(), Qt::Key_Escape);
        QTRY_VERIFY(!first);
        // "Show in chat" closes the dialog before the chat opens in the window.
        QPointer<CloudStorageDialog> dialog = openCloudStorage(h.shell);
        QVERIFY(dialog);
        dialog->screen()->openChat(chat, message);
        QTRY_VERIFY(!dialog);
        ChatThreadScreen *thread = nullptr;
        // Looked up under the main window and retried, because the thread is opened only after the
        // dialog has gone.
        QTRY_VERIFY((thread = h.window->findChild<ChatThreadScreen *>()));
        QCOMPARE(thread->chatId(), chat);
        // The thread's top-level window has to be the main one, which rules out a thread opened in
        // a window of its own.
        QCOMPARE(thread->window(), h.window.get());
    }

    void aFailedReloadDuringTheNextPageEndsItsLoading()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // Far more pages than the view asks for to fill itself.
        for (int i = 0; i < 60; ++i)
            h.drive->addFile(u"u1"_s, u"file %1.pdf"_s.arg(i, 2, 10, QChar(u'0')), u"application/pdf"_s,
                             kMiB);
        // Sixty files at five a page make twelve pages, while the browser below is only 200 pixels
        // high, so pages remain after it has filled itself.
        h.drive->pageSize = 5;
        DriveBrowser *b = h.browser(DrivePlace{}, {}, {900, 200});
        DriveListModel *model = b->model();
        QTRY_VERIFY(model->loaded());
        // The browser may load further pages to fill its height. They have to be finished first,
        // or one of them would take the fault meant for the fetchMore() below.
        QTRY_VERIFY(!model->loadingMore());
        // If no page were left, fetchMore() would have nothing to ask for and the rest of the test
        // would prove nothing.
        QVERIFY(model->canFetchMore({}));
        // The next page hangs; the reload asked meanwhile fails.
        h.server.failNextOn("GET", u"/api/v1/drive/items"_s, FakeFault::hang());
        model->fetchMore({});
        QVERIFY(model->loadingMore());
        // The page's request has to be held at the server before the refusal is set up, so that
        // the refusal is left for the reload.
        QTRY_COMPARE(h.server.pendingRequests().size(), 1);
        // The paging footer turns a small spinner meanwhile.
        ProgressIndicator *more = nullptr;
        // The footer's spinner may appear only later, so it is searched for on each try.
        // isVisibleTo() asks about visibility relative to the browser and so does not depend on
        // the browser's own window being on show.
        QTRY_VERIFY((more = b->findChild<ProgressIndicator *>(u"drive-loading-more"_s)) &&
                    more->isVisibleTo(b));
        QCOMPARE(more->state().kind, ProgressIndicator::State::Kind::Spinner);
        h.drive->refuseNext(u"GET /api/v1/drive/items"_s, 500, u"server_error"_s, u"Resting."_s);
        b->reload();
        QTRY_VERIFY(model->error().has_value());
        // The held page has still not been answered, so nothing but the failed reload can have
        // ended the loading state. Were it left on, the footer would go on spinning for a page
        // that belongs to the old listing.
        QVERIFY(!model->loadingMore());
        // Requests still held are answered before the browser is deleted, so none stays open while
        // the test is taken down.
        for (int request : h.server.pendingRequests())
            h.server.answerPending(request, FakeResponse::error(500, "gone"));
        delete b;
    }
};

// Supplies the main() that runs the private slots. The moc output is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDriveToolbar)
#include "tst_drive_toolbar.moc"
