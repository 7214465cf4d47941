// The group and channel info pages against the fake server: what each role
// is offered, member paging, member actions, edit mode and its saves, the
// switches, join requests, leaving and deleting, the live events, and the
// screens drawn with realistic data.
#include "FakeMedia.h"
#include "FakeStories.h"
#include "PngBytes.h"
#include "ScreenShot.h"
#include "features/attach/FilePicking.h"
#include "features/groups/AdminRightsScreen.h"
#include "features/groups/ChannelDetailScreen.h"
#include "features/groups/GroupDetailScreen.h"
#include "features/groups/MemberListView.h"
#include "features/groups/MemberRowDelegate.h"
#include "features/groups/TransferDialog.h"
#include "features/groups/TransferRowDelegate.h"
#include "features/stories/NewStoryScreen.h"
#include "features/thread/ChatHeader.h"
#include "features/thread/ChatThreadScreen.h"
#include "features/viewers/FullScreenPhoto.h"
#include "features/viewers/PhotoCropScreen.h"
#include "features/viewers/TappableAvatar.h"
#include "groups/GroupsHarness.h"
#include "models/GroupMembersModel.h"
#include "services/groups/GroupRules.h"
#include "services/media/MediaErrors.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/settings/SectionTextArea.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/settings/SettingsSwitchRow.h"
#include "widgets/text/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QAbstractItemModelTester>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace {

// Scrolls a page to its end: a value change even when it stood there already,
// so a page that checks its paging on each scroll checks again.
void scrollToEnd(QScrollBar *bar)
{
    // QAbstractSlider signals valueChanged only when the value differs, so the step to one short
    // of the end makes the second call count as a move. When the page fits its window (maximum 0)
    // both calls are clamped to 0 and nothing is signalled, which is why the tests repeat this
    // while they wait for a result.
    bar->setValue(bar->maximum() - 1);
    bar->setValue(bar->maximum());
}

// Reaches the page's wording of a failure.
struct InfoPageTexts : ChatInfoPage {
    using ChatInfoPage::failureText;
};

// What these tests add to GroupsHarness: opening a page on chatId and waiting for it, finding its
// widgets by object name, and filling the group. Data that the first load must bring (roles,
// members, page size, chat type) is put on the fake server before start(); chatId must be set
// before open().
struct PageHarness : GroupsHarness {
    template <typename Page> Page *open()
    {
        // The page is pushed first and waited for afterwards. If the load outlasts the limit the
        // caller gets null while the page stays on the navigator, so each test checks the pointer
        // before using it.
        auto *page = new Page(chatId);
        navigator->push(page);
        if (!QTest::qWaitFor([&] { return !page->loading(); }, kTestConditionLimitMs))
            return nullptr;
        // The chat and its members load separately; loading() covers the chat, so the members are
        // waited for here as well.
        settlePage(page);
        return page;
    }

    // The group page in edit mode. A test may hold its requests as long as it
    // needs: on a busy machine that can outlast the client's own limit.
    GroupDetailScreen *openEditing()
    {
        // Null means that either the start or the page load failed.
        if (!start())
            return nullptr;
        auto *page = open<GroupDetailScreen>();
        if (!page)
            return nullptr;
        page->startEditing();
        // Raised once the page has loaded, so the load itself still runs under the client's usual
        // limit and a stuck load is not hidden by the ten minutes.
        api->setRequestTimeout(std::chrono::minutes(10));
        return page;
    }

    // Waits until no member request is running. Running out of time is not reported: the result is
    // dropped on purpose, and the test's own checks on the rows fail instead.
    void settlePage(ChatInfoPage *page)
    {
        (void)QTest::qWaitFor([&] { return !page->membersModel()->loading(); }, kTestConditionLimitMs);
        // qWait runs the event loop, so layout requests posted when the rows arrived are handled
        // before a test measures or scrolls anything.
        QTest::qWait(30);
    }

    // Searches the whole tree below the page and gives null when no widget has both this object
    // name and the type T.
    template <typename T = QWidget> T *find(QWidget *page, const QString &name) const
    {
        return page->findChild<T *>(name);
    }

    // isVisibleTo() asks whether the widget would show if the page did, so the answer does not
    // depend on the window being on screen. A widget that was never made counts as not shown, just
    // like a hidden one; a key expected to be hidden must therefore be spelled exactly as the page
    // names it.
    bool shown(QWidget *page, const QString &name) const
    {
        QWidget *w = page->findChild<QWidget *>(name);
        return w && w->isVisibleTo(page);
    }

    // Runs a member's menu entry as the page offers it.
    QStringList menuOf(ChatInfoPage *page, const QString &userId) const
    {
        // No entry is run here: the keys are worked out from GroupRules with the page's chat and
        // the model's copy of the member, in menu order, with u1 as the person signed in. The chat
        // must be loaded. An empty list can mean either no menu or a member who is not listed, so
        // a test that expects none also has to check the row.
        const int row = page->membersModel()->rowOfUser(userId);
        if (row < 0)
            return {};
        // The row number is good only until the model changes, so the member is copied out at
        // once.
        const GroupMember member = page->membersModel()->memberAt(row);
        QStringList keys;
        const auto items = page->chat().value()->type == "channel"
                               ? GroupRules::channelMemberMenu(*page->chat(), member, QString("u1"))
                               : GroupRules::groupMemberMenu(*page->chat(), member, QString("u1"));
        for (const auto &item : items)
            keys.append(item.key);
        return keys;
    }

    // Adds members m0000, m0001 and so on, after the four the group starts with (u1 to u4). The
    // user is added before the membership that refers to it. With pages of 20 the first page is u1
    // to u4 and m0000 to m0015, so its next cursor is m0015. A count of 0 adds nobody.
    void addMembers(int count)
    {
        for (int i = 0; i < count; ++i) {
            // Padded to four digits, so 15 becomes m0015 and the ids sort as text in the order of
            // their numbers.
            const QString id = QString("m%1").arg(i, 4, 10, QChar('0'));
            conv->addUser({id, QString("Member %1 🌲").arg(i), {}, QString("member%1").arg(i)});
            groups->setMember(chatId, {id, "member"});
        }
    }
};

} // namespace

// Each test builds its own harness with its own fake server, so no chat data passes from one to
// the next. What they do share is process-wide: the theme in AppTheme and the picker in
// FilePicking. A test that sets the picker has to put it back itself.
class TestGroupPages : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and again before each data row, so a dark
    // screenshot row, or a test that stopped halfway through its dark pass, does not colour the
    // next one.
    void init() { AppTheme::instance().apply(Brightness::Light); }
    void rolesSeeWhatTheyMayDo_data();
    void rolesSeeWhatTheyMayDo();
    void membersPageInAsTheListScrolls();
    void lateNextPageAfterAReloadIsDropped();
    void failedMemberPageIsRetriedByClickAndKey();
    void memberTagsWrapAndSizeTheirRow();
    void removingAMemberAsksTheServerAndReloads();
    void banWithDeleteAllSendsBothInOrder();
    void offeredActionRefusedByTheServerShowsItsMessage();
    void editModeLeavesByEscapeAndBackAndKeepsTypedText();
    void clickBesideThePopupLeavesEditModeFirst();
    void savingSendsTrimmedInfoAndWelcome();
    void descriptionAndWelcomeTakeLinesAndTheWelcomeLimit();
    void refusedWelcomeShowsSavedNameAndItsError();
    void protectedContentFailurePutsBackOnlyThatSwitch();
    void earlierErrorStaysUntilASaveThatClearsIt();
    void lateChatReadsLeaveNewerStateShown();
    void slowModeChoiceSendsSecondsOrNull();
    void joinRequestsLoadWithTheirRowAndAreDecided();
    void liveEventsFollowTheGroup();
    void leavingAndDeleting();
    void photoGoesUpSquareOpensFullScreenAndGoes_data();
    void photoGoesUpSquareOpensFullScreenAndGoes();
    void channelPageRolesSwitchesAndUnsubscribe();
    void similarChannelJoinsAndStoryArchiveLists();
    void adminRightsPromoteEditOwnTitleAndDismiss();
    void transferNeedsTheRightPassword();
    void threadHeaderOpensTheInfoPages();
    void screens_data();
    void screens();
};

// One row per role: the rights it holds, widgets that must and must not show, and the exact menu
// on Bo (u2), a plain member. Order counts in the menu column, since the lists are compared as a
// whole.
void TestGroupPages::rolesSeeWhatTheyMayDo_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QStringList>("rights");
    QTest::addColumn<QStringList>("shownKeys");
    QTest::addColumn<QStringList>("hiddenKeys");
    QTest::addColumn<QStringList>("menuOnBo");
    // The owner has no rights listed, yet gets the full menu: the role alone is enough. This is
    // also the role the harness starts with, so the test does not call makeMe() for it.
    QTest::newRow("owner") << "owner" << QStringList{}
                           << QStringList{"group-edit", "manage-group", "transfer-ownership", "delete-group",
                                          "add-members"}
                           << QStringList{} << QStringList{"tags", "rights", "delete_all", "remove", "ban"};
    // This admin lacks delete_messages, so "delete_all" is missing from the menu, while ban_users
    // is held and both "remove" and "ban" are there.
    QTest::newRow("admin") << "admin" << QStringList{"ban_users", "change_info", "invite_users"}
                           << QStringList{"group-edit", "manage-group", "leave-group"}
                           << QStringList{"transfer-ownership", "delete-group"}
                           << QStringList{"tags", "remove", "ban"};
    // The counterpart of the admin row: with delete_messages as the one right, "delete_all" is all
    // that is offered on Bo.
    QTest::newRow("moderator") << "moderator" << QStringList{"delete_messages"}
                               << QStringList{"manage-group", "group-edit"}
                               << QStringList{"transfer-ownership", "delete-group"}
                               << QStringList{"delete_all"};
    // "group-edit" shows for a plain member too, so the missing "manage-group" is what sets this
    // role apart from the moderator, along with the empty menu.
    QTest::newRow("member") << "member" << QStringList{} << QStringList{"group-edit", "leave-group"}
                            << QStringList{"manage-group", "transfer-ownership", "delete-group"}
                            << QStringList{};
}

void TestGroupPages::rolesSeeWhatTheyMayDo()
{
    QFETCH(QString, role);
    QFETCH(QStringList, rights);
    QFETCH(QStringList, shownKeys);
    QFETCH(QStringList, hiddenKeys);
    QFETCH(QStringList, menuOnBo);
    PageHarness h;
    // Set before start(), so the first load of the chat already carries the role and the page is
    // not checked halfway through a change.
    if (role != "owner")
        h.makeMe(role, rights);
    QVERIFY(h.start());
    auto *page = h.open<GroupDetailScreen>();
    QVERIFY(page);
    // Checks the model's signals, row counts and indexes for as long as it lives, and reports a
    // broken rule as a failure of this test. It is made after the load, so it watches the changes
    // that come later.
    QAbstractItemModelTester tester(page->membersModel());
    for (const QString &key : shownKeys)
        QVERIFY2(h.shown(page, key), qPrintable(key));
    for (const QString &key : hiddenKeys)
        QVERIFY2(!h.shown(page, key), qPrintable(key));
    QCOMPARE(h.menuOf(page, "u2"), menuOnBo);
    // The row tells the delegate by MenuRole whether to offer a menu; it has to agree with the
    // rules asked above. The key check also proves that Bo is listed: without a row the index
    // would be invalid and the key empty, which an empty menu alone would not reveal.
    const QModelIndex bo = page->membersModel()->index(page->membersModel()->rowOfUser("u2"));
    QCOMPARE(bo.data(GroupMembersModel::MenuRole).toBool(), !menuOnBo.isEmpty());
    QCOMPARE(bo.data(GroupMembersModel::KeyRole).toString(), QStringLiteral("member-u2"));
}

// Walks 100 members (the 4 of the group and 96 added) in pages of 20. The server holds the second
// page, so the test can look at the time in between: one request per page however much the user
// scrolls, and none after the last.
void TestGroupPages::membersPageInAsTheListScrolls()
{
    PageHarness h;
    h.addMembers(96);
    h.groups->pageSize = 20;
    QVERIFY(h.start(700, 800));
    auto *page = h.open<GroupDetailScreen>();
    QVERIFY(page);
    QAbstractItemModelTester tester(page->membersModel());
    // The first page does not reach within 400 px of a 700×800 window's view.
    QCOMPARE(page->membersModel()->members().size(), 20);
    // Turned on after the first page has come, so that just the pages asked for by scrolling are
    // held.
    h.groups->holdPages = true;
    QScrollBar *bar = page->findChild<QScrollArea *>("group-info-scroll")->verticalScrollBar();
    // Scrolled down until the next page is asked for: a scroll that comes before the rows are
    // laid out finds the end of the list out of reach once they are.
    const auto scrolledToEnd = [bar] { scrollToEnd(bar); };
    // The comma expression scrolls again on every poll and then looks at the held count. More than
    // one request would still pass this line, so the next one checks for exactly one.
    QTRY_VERIFY_WITH_TIMEOUT((scrolledToEnd(), h.groups->heldPageCount() > 0), kTestConditionLimitMs);
    QCOMPARE(h.groups->heldPageCount(), 1);
    // Scrolling on while the page loads asks nothing more.
    bar->setValue(bar->maximum() - 10);
    bar->setValue(bar->maximum());
    QTest::qWait(100);
    QCOMPARE(h.groups->heldPageCount(), 1);
    // Holding ends before the release, so the pages asked for from here on are answered at once.
    h.groups->holdPages = false;
    QCOMPARE(h.groups->releaseHeldPages(), 1);
    QTRY_COMPARE(page->membersModel()->members().size(), 40);
    // Counts the requests for one particular page. Counting all member requests would not tell a
    // page asked for twice from two different pages.
    const auto asked = [&](const QString &cursor) {
        qsizetype n = 0;
        for (const FakeRequest &r : h.server.requests("GET", "/api/v1/groups/g1/members"))
            n += r.queryItem("cursor") == cursor ? 1 : 0;
        return n;
    };
    // The first 20 rows end with m0015, so this is the cursor of the second page. That page ends
    // with m0035 (4 + 36 = 40), and nobody has scrolled since it arrived, so the third page must
    // not have been asked for.
    QCOMPARE(asked("m0015"), 1);
    QCOMPARE(asked("m0035"), 0);
    // To the end, a page at a time: the last page leaves no spinner row and scrolling asks nothing.
    while (page->membersModel()->nextCursor()) {
        // Taken afresh in each round, so a round ends when the list has grown past it. From 40
        // rows that is at most three rounds of 20, and the loop ends when the server sends no next
        // cursor.
        const qsizetype before = page->membersModel()->members().size();
        QTRY_VERIFY_WITH_TIMEOUT((scrolledToEnd(), page->membersModel()->members().size() > before),
                                 kTestConditionLimitMs);
    }
    QCOMPARE(page->membersModel()->members().size(), 100);
    // The model can carry one row more than it has members, for the spinner or the failure; equal
    // counts prove that this row is gone.
    QCOMPARE(page->membersModel()->rowCount(), 100);
    // The first page is asked for without a cursor, so counting the requests that have one leaves
    // out reloads of the list from its start.
    const auto nextPages = [&] {
        qsizetype n = 0;
        for (const FakeRequest &r : h.server.requests("GET", "/api/v1/groups/g1/members"))
            n += r.hasQueryItem("cursor") ? 1 : 0;
        return n;
    };
    // Compared with itself after the scroll rather than with a fixed number, so the check is
    // purely that reaching the end again adds nothing.
    const qsizetype atEnd = nextPages();
    // Going to the top first makes the move to the end a real change of value.
    bar->setValue(0);
    bar->setValue(bar->maximum());
    QTest::qWait(100);
    QCOMPARE(nextPages(), atEnd);
}

// Two requests overlap: the next page of the old list, and the first page of the list reloaded
// after a member left. The model must tell which list an answer belongs to, whatever order the
// answers come in.
void TestGroupPages::lateNextPageAfterAReloadIsDropped()
{
    PageHarness h;
    h.addMembers(56);
    h.groups->pageSize = 20;
    QVERIFY(h.start(700, 800));
    auto *page = h.open<GroupDetailScreen>();
    QVERIFY(page);
    h.groups->holdPages = true;
    QScrollBar *bar = page->findChild<QScrollArea *>("group-info-scroll")->verticalScrollBar();
    bar->setValue(bar->maximum());
    // The next page must be on its way before the member leaves; otherwise there would be no late
    // answer to drop.
    QTRY_COMPARE(h.groups->heldPageCount(), 1);
    // A member leaves meanwhile: the row goes at once and the first page comes again.
    h.groups->removeLive("g1", "u2");
    QTRY_VERIFY(page->membersModel()->rowOfUser("u2") < 0);
    // The held old page and the first page of the reload. Both have to be waiting, or the release
    // below could not choose their order.
    QTRY_COMPARE(h.groups->heldPageCount(), 2);
    h.groups->holdPages = false;
    // The first page answers first and brings a next cursor of its own; the
    // late next page belongs to the old list and is dropped.
    QCOMPARE(h.groups->releaseHeldPages(true), 2);
    // The reload ends first; the extra 100 ms leave time for the late page to be added wrongly
    // before the rows are read.
    QTRY_VERIFY(!page->membersModel()->loading());
    QTest::qWait(100);
    // What the page lists is the server's list from its start, in order: the
    // late page (which would repeat a member) never joined it.
    QStringList shown, server;
    for (const GroupMember &m : page->membersModel()->members())
        shown.append(m.user.id);
    for (const FakeGroups::Member &m : h.groups->members("g1"))
        server.append(m.userId);
    // Compared over the length shown, so the check holds however many pages are loaded. With u2
    // gone the first page is u1, u3, u4 and m0000 to m0016; the late page begins after m0015, so
    // taking it in would list m0016 twice and shift everything behind it.
    QCOMPARE(shown, server.mid(0, shown.size()));
}

// Follows one failed page through its whole life: the failure stops the paging, a retry by mouse
// fails again, and a retry by keyboard gets the page once the server answers.
void TestGroupPages::failedMemberPageIsRetriedByClickAndKey()
{
    PageHarness h;
    h.addMembers(56);
    h.groups->pageSize = 20;
    QVERIFY(h.start(700, 800));
    auto *page = h.open<GroupDetailScreen>();
    QVERIFY(page);
    GroupMembersModel *model = page->membersModel();
    MemberListView *list = page->memberList();
    QScrollBar *bar = page->findChild<QScrollArea *>("group-info-scroll")->verticalScrollBar();
    const auto scrolledToEnd = [bar] { scrollToEnd(bar); };
    // Looked up at each use: the failure row is the last one, and its number moves with the rows
    // above it.
    const auto failureRow = [&] { return model->index(model->rowCount() - 1); };
    // A route fault stays until it is cleared, so the first retry fails as well. It is set after
    // the first page has loaded, so that the failure leaves 20 good rows to keep.
    h.server.setRouteFault("GET", "/api/v1/groups/g1/members", FakeFault::drop());
    QTRY_VERIFY_WITH_TIMEOUT((scrolledToEnd(), model->failure().has_value()), kTestConditionLimitMs);
    QCOMPARE(model->members().size(), 20);
    // The failure holds the paging: scrolling asks for nothing more.
    const qsizetype asked = h.server.requests("GET", "/api/v1/groups/g1/members").size();
    scrolledToEnd();
    QTest::qWait(100);
    QCOMPARE(h.server.requests("GET", "/api/v1/groups/g1/members").size(), asked);

    // "Retry" on the failure row asks for the same page again.
    const QRect row = list->visualRect(failureRow());
    QPoint retry;
    for (int x = row.right(); x > row.left() && retry.isNull(); --x) {
        if (MemberRowDelegate::hit(failureRow(), row, QPoint(x, row.center().y())) ==
            MemberRowDelegate::Part::Retry)
            retry = QPoint(x, row.center().y());
    }
    QVERIFY(!retry.isNull());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, retry);
    // The request is waited for first: the old failure still stands right after the click, so the
    // next line alone could pass before the retry had started.
    QTRY_VERIFY(h.server.requests("GET", "/api/v1/groups/g1/members").size() > asked);
    QTRY_VERIFY(!model->loading() && model->failure().has_value());
    // Cleared while nothing is loading, so the retry by keyboard is the first request to get a
    // real answer.
    h.server.clearRouteFault("GET", "/api/v1/groups/g1/members");
    QCOMPARE(model->members().size(), 20);
    // By keyboard: Enter on the failure row.
    list->setCurrentIndex(failureRow());
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_COMPARE(model->members().size(), 40);
    QVERIFY(!model->failure());
}

// The height of a tagged row depends on the width of the list. The test compares the same row in a
// narrow and a wide window, then reads its parts the way a screen reader would.
void TestGroupPages::memberTagsWrapAndSizeTheirRow()
{
    PageHarness h;
    FakeGroups::Member tagged{"u2", "member"};
    tagged.tags = {"guide", "first aid", "night navigation 🧭", "photography", "rope work and belaying"};
    h.groups->setMember("g1", tagged);
    QVERIFY(h.start(480, 800));
    auto *page = h.open<GroupDetailScreen>();
    QVERIFY(page);
    MemberListView *list = page->memberList();
    const QModelIndex row = page->membersModel()->index(page->membersModel()->rowOfUser("u2"));
    QVERIFY(row.isValid());
    // Narrow: every tag is kept, over more than one line, and the row grows to hold them.
    constexpr int kOneLine = MemberRowDelegate::kTaggedTop + 4 + 22 + MemberRowDelegate::kTaggedBottom;
    // Polled, since the row gets its final height only once the list has been laid out at its
    // width.
    QTRY_VERIFY(list->visualRect(row).height() > kOneLine);
    const int narrow = list->visualRect(row).height();
    // Wide: fewer lines, a lower row.
    h.window->resize(1280, 800);
    // The resize must make the view ask for its row heights again; a height kept from the narrow
    // layout would fail here.
    QTRY_VERIFY(list->visualRect(row).height() < narrow);
    QVERIFY(list->visualRect(row).height() >= kOneLine);
    // Each pill is a readable part of the row with its key, under the name.
    QStringList keys;
    // Painted rows have no child widgets, so their parts come from PaintedRows. Parts that are not
    // text are skipped; what is left must be the tags in the order the server gave them.
    for (const RowPart &part : PaintedRows::of(list)->partsOf(row)) {
        if (part.kind != RowPart::Kind::Text)
            continue;
        // Key and text are joined into one string, such as "member-tag-guide=guide", so one
        // comparison covers both and their order.
        keys << part.key + u'=' + part.name;
        QVERIFY(list->visualRect(row).contains(part.rect));
        QVERIFY(part.rect.top() >= list->visualRect(row).top() + MemberRowDelegate::kTaggedTop);
    }
    QStringList expected;
    for (const QString &tag : tagged.tags)
        expected << "member-tag-" + tag + u'=' + tag;
    QCOMPARE(keys, expected);
}

// Looks at the menu and at the action behind it separately: the menu is opened to check its
// entries and closed again, then the action is run directly.
void TestGroupPages::removingAMemberAsksTheServerAndReloads()
{
    PageHarness h;
    QVERIFY(h.start());
    auto *page = h.open<GroupDetailScreen>();
    QVERIFY(page);
    // The member's menu: rows 48 high, Remove then Ban.
    auto *list = page->findChild<MemberListView *>("group-members");
    QVERIFY(list);
    QTRY_VERIFY(page->membersModel()->rowOfUser("u2") >= 0);
    // The signal is sent straight from the list, so the test does not depend on where a row draws
    // its menu button.
    emit list->menuRequested("u2", list->mapToGlobal(QPoint(20, 20)));
    QMenu *menu = nullptr;
    // Searched again on each poll, since the menu does not exist until the page has handled the
    // signal.
    QTRY_VERIFY((menu = page->findChild<QMenu *>("member-menu")) && menu->isVisible());
    QStringList items;
    for (QAction *action : menu->actions()) {
        items << action->objectName();
        QCOMPARE(menu->actionGeometry(action).height(), 48);
    }
    // The tail alone is compared here; the whole menu for each role is checked in
    // rolesSeeWhatTheyMayDo.
    QCOMPARE(items.mid(items.size() - 2), (QStringList{"member-menu-remove", "member-menu-ban"}));
    menu->close();

    // Counted before the action, so the check below can tell the reload from the loads that opened
    // the page.
    const qsizetype chatLoads = h.server.requests("GET", "/api/v1/chats/g1").size();
    runSync(page->runMemberAction("u2", "remove"));
    QCOMPARE(h.server.requests("DELETE", "/api/v1/groups/g1/members/u2").size(), 1);
    QTRY_VERIFY(page->membersModel()->rowOfUser("u2") < 0);
    // More, not exactly one more: a live event about the removal may start a read of its own.
    QVERIFY(h.server.requests("GET", "/api/v1/chats/g1").size() > chatLoads);
    QVERIFY(!page->error());
}

void TestGroupPages::banWithDeleteAllSendsBothInOrder()
{
    PageHarness h;
    QVERIFY(h.start());
    auto *page = h.open<GroupDetailScreen>();
    QVERIFY(page);
    // The action waits for its dialog, so it has to run detached while the test fills the dialog
    // in. With runSync the test would stop here with nobody to answer.
    runDetached(page->runMemberAction("u2", "ban"), "test", "ban");
    QDialog *dialog = h.waitForDialog("ban-dialog");
    QVERIFY(dialog);
    dialog->findChild<SectionTextField *>("ban-reason")->setText("   ");
    dialog->findChild<QCheckBox *>("ban-delete-all")->setChecked(true);
    dialog->findChild<QPushButton *>("ban-confirm")->click();
    QVERIFY(h.server.waitForRequests("POST", "/api/v1/groups/g1/bans/u2"));
    // The full log, across all routes, is needed to compare the order of two different requests.
    const QList<FakeRequest> log = h.server.requests();
    int deleted = -1, banned = -1;
    for (int i = 0; i < log.size(); ++i) {
        if (log[i].method == "DELETE" && log[i].path == "/api/v1/chats/g1/members/u2/messages")
            deleted = i;
        if (log[i].method == "POST" && log[i].path == "/api/v1/groups/g1/bans/u2")
            banned = i;
    }
    // Both start at -1 for "not found". A missing delete fails the first half; a missing ban
    // leaves banned at -1, which no index can be below, so it fails the second.
    QVERIFY(deleted >= 0 && deleted < banned);
    // A reason of only blanks goes as no reason.
    QCOMPARE(log[banned].body, QByteArray("{}"));
    QTRY_VERIFY(page->membersModel()->rowOfUser("u2") < 0);
}

// The page offers actions from what it loaded, which can be out of date. The server has the last
// word, and its refusal must leave the row in place, free to be used again, with the message on
// the page.
void TestGroupPages::offeredActionRefusedByTheServerShowsItsMessage()
{
    PageHarness h;
    h.makeMe("admin", {"ban_users"});
    QVERIFY(h.start());
    auto *page = h.open<GroupDetailScreen>();
    QVERIFY(page);
    // Bo became an admin on the server after the page loaded its members.
    h.groups->setMember("g1", {"u2", "admin"});
    runSync(page->runMemberAction("u2", "remove"));
    QCOMPARE(page->error().value_or(QString()), QString("You can't do that here."));
    QVERIFY(page->membersModel()->rowOfUser("u2") >= 0);
    // A member whose action ended, even in a refusal, must not stay marked as busy.
    QVERIFY(!page->membersModel()->busyUser());
    auto *line = page->findChild<QLabel *>("group-error");
    QVERIFY(line && line->isVisibleTo(page));
}

// In edit mode the first Escape or close request ends editing and goes no further; the page stays
// on top of the navigator.
void TestGroupPages::editModeLeavesByEscapeAndBackAndKeepsTypedText()
{
    PageHarness h;
    QVERIFY(h.start());
    auto *page = h.open<GroupDetailScreen>();
    QVERIFY(page);
    h.find<QToolButton>(page, "group-edit")->click();
    QVERIFY(page->editing());
    QCOMPARE(page->title(), QString("Edit group"));
    // The saved name with two spaces after it. Saving trims the ends, so the comparison has to
    // trim as well, or Save would be offered for a change that sends nothing new.
    page->nameField()->setText("Hikers of the far north ⛰️  ");
    // Spaces at the ends change nothing: Save stays off.
    QVERIFY(!page->infoDirty());
    page->nameField()->setText("Hikers");
    QVERIFY(page->infoDirty());
    QTest::keyClick(page, Qt::Key_Escape);
    QVERIFY(!page->editing());
    QCOMPARE(h.navigator->top(), page);
    page->startEditing();
    page->nameField()->setText("Hikers");
    // A close request (as back or an event would send) leaves edit mode only.
    page->requestClose();
    QVERIFY(!page->editing());
    QCOMPARE(h.navigator->top(), page);
    // Leaving edit mode does not save, and it does not throw the typed name away either.
    QCOMPARE(page->nameField()->text(), QString("Hikers"));
}

// In the wide layout the page is a popup: a click beside it leaves edit mode
// and keeps the typed text; in view mode the same click closes it.
void TestGroupPages::clickBesideThePopupLeavesEditModeFirst()
{
    PageHarness h;
    // The width decides the layout; at 1280 the page opens as a popup rather than on the
    // navigator, which is why it is opened through PopupRouting here and not with open().
    QVERIFY(h.start(1280, 800));
    auto *page = new GroupDetailScreen(h.chatId);
    QPointer<QWidget> popup = PopupRouting::openScreen(h.navigator, page, {.anywhere = true});
    QVERIFY(popup);
    QTRY_VERIFY(!page->loading());
    // A QPointer becomes null when its object is deleted, so the last check proves that the second
    // click destroyed the page and the popup, and did not merely hide them.
    QPointer<GroupDetailScreen> alive(page);
    page->startEditing();
    page->nameField()->setText("Hikers");
    page->descriptionField()->setText("Up the hill 🥾");
    const QPoint beside(5, 5);
    // Makes sure the point lies outside the panel. If the panel ever grew to cover it, the click
    // would land on the page and the test would prove nothing.
    QVERIFY(!static_cast<DesktopPopup *>(popup.data())->panel()->geometry().contains(beside));
    QTest::mouseClick(popup, Qt::LeftButton, {}, beside);
    QVERIFY(alive && popup && popup->isVisible());
    QVERIFY(!page->editing());
    QCOMPARE(page->nameField()->text(), QString("Hikers"));
    QCOMPARE(page->descriptionField()->text(), QString("Up the hill 🥾"));
    QTest::mouseClick(popup, Qt::LeftButton, {}, beside);
    QTRY_VERIFY(!alive && !popup);
}

// One save sends two requests: PATCH for name and description, PUT for the welcome message. The
// text is trimmed on the way, and an emptied field differs between the two: the description goes
// as an empty string, the welcome message as null.
void TestGroupPages::savingSendsTrimmedInfoAndWelcome()
{
    PageHarness h;
    QVERIFY(h.start());
    auto *page = h.open<GroupDetailScreen>();
    QVERIFY(page);
    page->startEditing();
    page->nameField()->setText("  Hikers 🥾 ");
    page->welcomeField()->setText(" Hello! ");
    runSync(page->saveInfo());
    QVERIFY(!page->editing());
    const QJsonObject patch = h.server.requests("PATCH", "/api/v1/groups/g1").last().jsonObject();
    QCOMPARE(patch.value("name").toString(), QString("Hikers 🥾"));
    // The description was not touched, yet the PATCH carries it: name and description go together.
    QCOMPARE(patch.value("description").toString(), QString(""));
    QCOMPARE(
        h.server.requests("PUT", "/api/v1/chats/g1/welcome").last().jsonObject().value("message").toString(),
        QString("Hello!"));
    QCOMPARE(page->chat().value()->more().welcomeMessage.value_or(QString()), QString("Hello!"));
    // Cleared, the welcome message goes as null.
    page->startEditing();
    page->welcomeField()->setText("");
    runSync(page->saveInfo());
    QVERIFY(
        h.server.requests("PUT", "/api/v1/chats/g1/welcome").last().jsonObject().value("message").isNull());
    // Events of the save may bring older copies first; the last answer wins.
    QTRY_VERIFY(!page->chat().value()->more().welcomeMessage);
}

// Covers typing into the two fields of several lines, and how the welcome limit of 500 is counted:
// by visible characters rather than by the units of a QString.
void TestGroupPages::descriptionAndWelcomeTakeLinesAndTheWelcomeLimit()
{
    PageHarness h;
    QVERIFY(h.start());
    auto *page = h.open<GroupDetailScreen>();
    QVERIFY(page);
    page->startEditing();
    // Enter starts a new line in the description; the line break is saved.
    QPlainTextEdit *about = page->descriptionField()->input();
    about->setFocus();
    QTest::keyClicks(about, "Walks");
    QTest::keyClick(about, Qt::Key_Return);
    QTest::keyClicks(about, "Talks");
    QCOMPARE(page->descriptionField()->text(), QString("Walks\nTalks"));
    QVERIFY(page->infoDirty());
    // The welcome message counts what a person sees: a skin-toned thumb is one.
    QPlainTextEdit *welcome = page->welcomeField()->input();
    // One thumb is two code points and four UTF-16 units, so 479 of them are 1916 units. A count
    // by units would be far past 500 while a person sees 479 characters.
    const QString thumb = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
    welcome->setFocus();
    welcome->setPlainText(thumb.repeated(479));
    // 21 characters are left here and the counter is still empty; it appears at 20, after the next
    // key.
    QCOMPARE(page->welcomeField()->remainingText(), QString());
    // setPlainText leaves the cursor at the start, so it is moved for the keys to add to the end.
    welcome->moveCursor(QTextCursor::End);
    QTest::keyClicks(welcome, "a");
    QCOMPARE(page->welcomeField()->remainingText(), QString("20"));
    QTest::keyClicks(welcome, QString(20, QLatin1Char('b')));
    // 479 thumbs, one "a" and twenty "b" make exactly 500.
    QCOMPARE(page->welcomeField()->remainingText(), QString("0"));
    // The 501st character is refused, not cut from the end.
    QTest::keyClicks(welcome, "c");
    QCOMPARE(page->welcomeField()->text(), thumb.repeated(479) + "a" + QString(20, QLatin1Char('b')));
    runSync(page->saveInfo());
    QCOMPARE(
        h.server.requests("PATCH", "/api/v1/groups/g1").last().jsonObject().value("description").toString(),
        QString("Walks\nTalks"));
}

// The two requests of a save can end differently. Here the name is taken and the welcome message
// refused: the page has to show the new name as saved, stay in edit mode, and keep the refused
// text so that it can be corrected.
void TestGroupPages::refusedWelcomeShowsSavedNameAndItsError()
{
    PageHarness h;
    QVERIFY(h.start());
    auto *page = h.open<GroupDetailScreen>();
    QVERIFY(page);
    page->startEditing();
    page->nameField()->setText("Hikers");
    page->welcomeField()->setText("Welcome, walkers!");
    // The message in the answer is what the page is expected to show, word for word.
    h.groups->refuseWelcome =
        QJsonObject{{"status", 400}, {"code", "invalid"}, {"message", "Not allowed here."}};
    runSync(page->saveInfo());
    QVERIFY(page->editing());
    QCOMPARE(page->error().value_or(QString()), QString("Not allowed here."));
    QCOMPARE(page->chat().value()->name.value_or(QString()), QString("Hikers"));
    QCOMPARE(h.chat("g1")->name.value_or(QString()), QString("Hikers"));
    QCOMPARE(page->welcomeField()->text(), QString("Welcome, walkers!"));
}

// A switch moves before the server has answered. When the save is refused, that one field goes
// back; putting back a whole copy of the chat taken before the save would also undo the rename
// that arrived in between.
void TestGroupPages::protectedContentFailurePutsBackOnlyThatSwitch()
{
    PageHarness h;
    auto *page = h.openEditing();
    QVERIFY(page);
    // Holds the next PUT on this route until the test answers it.
    h.server.failNextOn("PUT", "/api/v1/chats/{id}/controls", FakeFault::hang());
    runDetached(page->saveProtected(true), "test", "protected");
    // Read before any answer can have come: the switch is already on.
    QVERIFY(page->chat().value()->protectedContent);
    QVERIFY(h.server.waitForRequests("PUT", "/api/v1/chats/g1/controls"));
    // A newer chat arrives while the save runs (another admin renamed the group).
    h.conv->updateChat("g1", {{"name", "Renamed meanwhile"}});
    QTRY_COMPARE(page->chat().value()->name.value_or(QString()), QString("Renamed meanwhile"));
    const QList<int> held = h.server.pendingRequests();
    // Exactly one, so the first held request is surely the save and not a read of the chat.
    QCOMPARE(held.size(), 1);
    h.server.answerPending(held.first(), FakeResponse::error(403, "forbidden", "Not now, sorry."));
    QTRY_COMPARE(page->error().value_or(QString()), QString("Not now, sorry."));
    QVERIFY(!page->chat().value()->protectedContent);
    QCOMPARE(page->chat().value()->name.value_or(QString()), QString("Renamed meanwhile"));
}

// "Restrict saving content" leaves an earlier refusal on the line, also once
// it is saved; turning topics on starts by clearing it.
void TestGroupPages::earlierErrorStaysUntilASaveThatClearsIt()
{
    PageHarness h;
    auto *page = h.openEditing();
    QVERIFY(page);
    // failNextOn covers a single request, so the second save of the same switch below goes
    // through.
    h.server.failNextOn("PUT", "/api/v1/chats/{id}/controls", FakeFault::hang());
    runDetached(page->saveProtected(true), "test", "protected");
    QVERIFY(h.server.waitForRequests("PUT", "/api/v1/chats/g1/controls"));
    h.server.answerPending(h.server.pendingRequests().first(),
                           FakeResponse::error(403, "forbidden", "Not now, sorry."));
    QTRY_COMPARE(page->error().value_or(QString()), QString("Not now, sorry."));
    // This save succeeds and still leaves the old message, which shows that the line is not
    // cleared by success in general.
    runSync(page->saveProtected(true));
    QVERIFY(page->chat().value()->protectedContent);
    QCOMPARE(page->error().value_or(QString()), QString("Not now, sorry."));
    runSync(page->saveForum(true));
    QCOMPARE(page->error(), std::nullopt);
}

// A read of the chat that answers late never puts back what is older than
// the page shows: a switch put back after a refusal, a switch whose save
// still waits, or the answer of a read begun after it.
void TestGroupPages::lateChatReadsLeaveNewerStateShown()
{
    // Paths with placeholders, as failNextOn matches them; the checks on what was requested use
    // the real path with g1.
    const QString chatPath("/api/v1/chats/{id}");
    const QString controls("/api/v1/chats/{id}/controls");
    {
        // The save reaches the server, which takes the switch and then
        // refuses (a held answer runs its route first); the read its change
        // event starts is held until the refusal is in, and brings a member
        // who joined meanwhile.
        PageHarness h;
        auto *page = h.openEditing();
        QVERIFY(page);
        h.server.failNextOn("PUT", controls, FakeFault::hang());
        // The hold on the chat read is set from within the arrival of the PUT, so reads made
        // before the save are answered as usual and the one its change starts is caught. Passing
        // the page as context ends the connection if the page goes away first.
        const QMetaObject::Connection arm =
            connect(&h.server, &FakeServer::requestReceived, page, [&h, chatPath](const FakeRequest &r) {
                if (r.method != "PUT")
                    return;
                // Raises the member count from 4 to 5, a mark by which the test can later see that
                // the late read did arrive.
                h.addMembers(1);
                h.server.failNextOn("GET", chatPath, FakeFault::hang());
            });
        runDetached(page->saveProtected(true), "test", "protected");
        QTRY_COMPARE(h.server.pendingRequests().size(), 2);
        // Removed so that no later PUT adds a member or holds another read.
        disconnect(arm);
        // The held requests are in the order they came: the save first, the read it caused last.
        const QList<int> held = h.server.pendingRequests();
        QVERIFY(
            h.server.answerPending(held.first(), FakeResponse::error(403, "forbidden", "Not now, sorry.")));
        QTRY_COMPARE(page->error().value_or(QString()), QString("Not now, sorry."));
        QVERIFY(!page->chat().value()->protectedContent);
        QVERIFY(h.server.answerPending(held.last()));
        // The count of 5 can only come from the late read, so the answer was taken in. The switch
        // in it is on, as the server took it before refusing, and the next line checks that this
        // one field was left alone.
        QTRY_COMPARE(page->chat().value()->memberCount.value_or(0), qint64(5));
        QVERIFY(!page->chat().value()->protectedContent);
    }
    {
        PageHarness h;
        auto *page = h.openEditing();
        QVERIFY(page);
        const auto name = [page] { return page->chat().value()->name.value_or(QString()); };
        // A read begun before the switch moved answers while its save waits
        // (the server never takes that save in).
        h.server.failNextOn("GET", chatPath, FakeFault::hang());
        h.conv->updateChat("g1", {{"name", "First rename"}});
        QTRY_COMPARE(h.server.pendingRequests().size(), 1);
        const int first = h.server.pendingRequests().first();
        // The save has to stay open for the rest of this block, since a waiting save is what
        // protects the switch from the reads.
        h.server.failNextOn("PUT", controls, FakeFault::stallBody());
        runDetached(page->saveProtected(true), "test", "protected");
        QTRY_COMPARE(h.server.pendingRequests().size(), 2);
        // This answer was asked for before the switch moved. Its name is shown, while its switch
        // must not replace the one still being saved.
        QVERIFY(h.server.answerPending(first));
        QTRY_COMPARE(name(), QString("First rename"));
        QVERIFY(page->chat().value()->protectedContent);
        // A read answers after one begun later.
        h.server.failNextOn("GET", chatPath, FakeFault::hang());
        h.conv->updateChat("g1", {{"name", "Second rename"}});
        QTRY_COMPARE(h.server.pendingRequests().size(), 2);
        // The stalled save is still pending, so the newest held request is the second read.
        const int second = h.server.pendingRequests().last();
        h.conv->updateChat("g1", {{"name", "Third rename"}});
        // The hold was used up by the second read, so this third one is answered at once and
        // overtakes it.
        QTRY_COMPARE(name(), QString("Third rename"));
        QStringList answered;
        // The late answer should change nothing on the page, so there is nothing on the page to
        // wait for. The finished replies are noted instead, to be sure the answer has reached the
        // client before the name is checked.
        const QMetaObject::Connection noted =
            connect(h.api->client(), &QNetworkAccessManager::finished, page,
                    [&answered](QNetworkReply *reply) { answered.append(reply->url().path()); });
        QVERIFY(h.server.answerPending(second));
        QTRY_VERIFY(answered.contains("/api/v1/chats/g1"));
        disconnect(noted);
        QCOMPARE(name(), QString("Third rename"));
        QVERIFY(page->chat().value()->protectedContent);
    }
}

// Opens the sheet three times, with the value unlisted, 300 and off, and checks the mark each
// time. "Off" is slow-mode-0 in the sheet but goes to the server as null.
void TestGroupPages::slowModeChoiceSendsSecondsOrNull()
{
    PageHarness h;
    // A value the options do not list reads "Off" and marks none of them.
    h.conv->updateChat("g1", {{"slow_mode_seconds", 20}});
    QVERIFY(h.start());
    auto *page = h.open<GroupDetailScreen>();
    QVERIFY(page);
    page->startEditing();
    // Each option carries a radio mark, filled on the value set ("Off" first).
    const auto filled = [&h] {
        QStringList on;
        QDialog *sheet = h.waitForDialog("slow-mode-sheet");
        const QList<QLabel *> marks =
            sheet ? sheet->findChildren<QLabel *>("sheet-radio") : QList<QLabel *>();
        for (QLabel *mark : marks)
            if (mark->property("on").toBool())
                on << mark->parentWidget()->objectName();
        return marks.size() == 7 ? on : QStringList{"marks missing"};
    };
    runDetached(page->chooseSlowMode(), "test", "slow");
    QCOMPARE(filled(), QStringList{});
    QVERIFY(h.answer("slow-mode-sheet", "slow-mode-300"));
    QVERIFY(h.server.waitForRequests("PUT", "/api/v1/chats/g1/controls"));
    QCOMPARE(h.server.requests("PUT", "/api/v1/chats/g1/controls")
                 .last()
                 .jsonObject()
                 .value("slow_mode_seconds")
                 .toInt(),
             300);
    // The sheet marks the value the page holds, so the new one must have arrived before it is
    // opened again.
    QTRY_COMPARE(page->chat().value()->more().slowModeSeconds.value_or(0), 300);
    runDetached(page->chooseSlowMode(), "test", "slow");
    QCOMPARE(filled(), QStringList{"slow-mode-300"});
    QVERIFY(saveScreenShot(h.waitForDialog("slow-mode-sheet"), "group-slow-mode-sheet"));
    QVERIFY(h.answer("slow-mode-sheet", "slow-mode-0"));
    // The first save is still in the log, so the test waits for a second one before it reads the
    // last.
    QVERIFY(h.server.waitForRequests("PUT", "/api/v1/chats/g1/controls", 2));
    QVERIFY(h.server.requests("PUT", "/api/v1/chats/g1/controls")
                .last()
                .jsonObject()
                .value("slow_mode_seconds")
                .isNull());
    // Off now: the sheet marks "Off".
    QTRY_VERIFY(!page->chat().value()->more().slowModeSeconds);
    runDetached(page->chooseSlowMode(), "test", "slow");
    QCOMPARE(filled(), QStringList{"slow-mode-0"});
    // Closes the sheet, so the detached choice ends before the harness is taken down.
    h.waitForDialog("slow-mode-sheet")->reject();
}

// Approves one request and declines another from the sheet, then closes the sheet while a third
// decision is still on its way. The row, the member list and the page have to follow in both
// cases.
void TestGroupPages::joinRequestsLoadWithTheirRowAndAreDecided()
{
    PageHarness h;
    h.conv->addUser({"r1", "Dana 🐝", {}, "dana"});
    // A user without a name or a username: the sheet must still list such a person and let the
    // request be decided.
    h.conv->addUser({"r2", {}, {}, {}});
    h.conv->updateChat("g1", {{"join_approval", true}});
    h.groups->requestToJoin("g1", "r1");
    h.groups->requestToJoin("g1", "r2");
    QVERIFY(h.start());
    auto *page = h.open<GroupDetailScreen>();
    QVERIFY(page);
    // Loaded with the page: the row never reads "Nobody waiting." while people wait.
    QTRY_COMPARE(page->joinRequests().size(), 2);
    page->startEditing();
    QCOMPARE(page->joinRequestsLine(), QString("2 waiting"));
    QVERIFY(h.shown(page, "join-requests"));
    runDetached(page->reviewJoinRequests(), "test", "review");
    QDialog *sheet = h.waitForDialog("join-requests-sheet");
    QVERIFY(sheet);
    sheet->findChild<QPushButton *>("decline-r2")->click();
    QTRY_COMPARE(page->joinRequests().size(), 1);
    sheet->findChild<QPushButton *>("approve-r1")->click();
    QTRY_VERIFY(page->joinRequests().isEmpty());
    // An approved person turns up among the members without the page being opened again.
    QTRY_VERIFY(page->membersModel()->rowOfUser("r1") >= 0);
    QVERIFY(sheet->findChild<QLabel *>() != nullptr);
    QCOMPARE(page->joinRequestsLine(), QString("Nobody waiting."));
    sheet->reject();

    // A decision that ends after its sheet has closed leaves the page as it is.
    h.groups->requestToJoin("g1", "r2");
    // Keeps the approval open until the sheet is gone, which is the moment this part is about.
    h.server.failNextOn("POST", "/api/v1/chats/{id}/join-requests/{user}", FakeFault::hang());
    runDetached(page->reviewJoinRequests(), "test", "review again");
    // The sheet is deleted when it closes, so it is held by a QPointer, and the test waits for it
    // to be gone before the answer is released.
    QPointer<QDialog> again = h.waitForDialog("join-requests-sheet");
    QVERIFY(again);
    QTRY_VERIFY(again->findChild<QPushButton *>("approve-r2"));
    again->findChild<QPushButton *>("approve-r2")->click();
    QTRY_COMPARE(h.server.pendingRequests().size(), 1);
    again->reject();
    QTRY_VERIFY(!again);
    QVERIFY(h.server.answerPending(h.server.pendingRequests().first()));
    // The approval's reload ends the decision, right after the members arrive.
    QTRY_VERIFY(page->membersModel()->rowOfUser("r2") >= 0 && !page->membersModel()->loading());
    QVERIFY(page->joinRequests().isEmpty());
    QVERIFY(h.navigator->top() == page);
}

// The server's events reach the open page without a reload by hand. They update what is shown, but
// must not touch what the user has typed.
void TestGroupPages::liveEventsFollowTheGroup()
{
    PageHarness h;
    h.makeMe("admin", {"invite_users", "change_info"});
    h.conv->updateChat("g1", {{"join_approval", true}});
    QVERIFY(h.start());
    auto *page = h.open<GroupDetailScreen>();
    QVERIFY(page);
    // Another chat's events change nothing.
    h.conv->addGroupChat("Other", {"u1"}, "g2");
    // Counted after the second chat was made, so reads caused by adding it are not blamed on the
    // rename.
    const qsizetype loads = h.server.requests("GET", "/api/v1/chats/g1").size();
    h.conv->updateChat("g2", {{"name", "Still other"}});
    // An event that should do nothing gives no sign to wait for, so the test allows a fixed time
    // in which a wrong reload would show up.
    QTest::qWait(150);
    QCOMPARE(h.server.requests("GET", "/api/v1/chats/g1").size(), loads);

    page->startEditing();
    page->nameField()->setText("Typed, not saved");
    h.conv->updateChat("g1", {{"name", "Renamed elsewhere"}});
    QTRY_COMPARE(page->chat().value()->name.value_or(QString()), QString("Renamed elsewhere"));
    // The chat behind the page has the new name while the field still has the typed one: an event
    // refreshes the first and leaves the second.
    QCOMPARE(page->nameField()->text(), QString("Typed, not saved"));

    h.groups->requestToJoin("g1", "u4");
    QTRY_COMPARE(page->joinRequests().size(), 1);

    h.groups->removeLive("g1", "u2");
    QTRY_VERIFY(page->membersModel()->rowOfUser("u2") < 0);

    // Removed while in edit mode: only edit mode ends; then the page closes.
    h.groups->deleteLive("g1");
    QTRY_VERIFY(!page->editing());
    QCOMPARE(h.navigator->top(), page);
}

// What "leave" asks depends on the person and the group: an owner who is the only member is asked
// about deletion, a plain member about leaving. In both cases the chat goes from the store and the
// page from the navigator.
void TestGroupPages::leavingAndDeleting()
{
    {
        // The owner alone gets the delete question, not the leave one.
        PageHarness h;
        h.conv->addGroupChat("Solo", {"u1"}, "g5");
        h.groups->manage("g5", "u1");
        // open() builds the page from chatId, so the other group has to be set before it.
        h.chatId = "g5";
        QVERIFY(h.start());
        auto *page = h.open<GroupDetailScreen>();
        QVERIFY(page);
        runDetached(page->leave(), "test", "leave");
        QDialog *dialog = h.waitForDialog("confirm-delete-chat");
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString("Delete \"Solo\"?"));
        dialog->findChild<QPushButton *>("confirm-action")->click();
        QVERIFY(h.server.waitForRequests("DELETE", "/api/v1/groups/g5"));
        QTRY_VERIFY(!h.store->chatById("g5"));
        QTRY_COMPARE(h.navigator->depth(), 1);
    }
    {
        PageHarness h;
        h.makeMe("member", {});
        // With an empty name the question must still read well, so the title falls back to "this
        // group".
        h.conv->updateChat("g1", {{"name", ""}});
        QVERIFY(h.start());
        auto *page = h.open<GroupDetailScreen>();
        QVERIFY(page);
        runDetached(page->leave(), "test", "leave");
        QDialog *dialog = h.waitForDialog("moderation-dialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString("Leave \"this group\"?"));
        // The action button carries the key.
        dialog->findChild<QPushButton *>("confirm-moderation")->click();
        QVERIFY(h.server.waitForRequests("DELETE", "/api/v1/groups/g1/members/u1"));
        QTRY_COMPARE(h.navigator->depth(), 1);
        // The page closes as part of the same action, so by now the chat must be gone from the
        // store as well.
        QVERIFY(!h.store->chatById("g1"));
    }
}

void TestGroupPages::photoGoesUpSquareOpensFullScreenAndGoes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("group") << "group";
    QTest::newRow("channel") << "channel";
}

// A wide picture is cut square on the crop screen before it goes up; the
// head's photo then opens full screen, and a removed photo leaves nothing to open.
void TestGroupPages::photoGoesUpSquareOpensFullScreenAndGoes()
{
    QFETCH(QString, kind);
    PageHarness h;
    // Puts the media side onto the same server and keeps the uploaded bytes, so the picture can be
    // read back and measured.
    FakeMedia media(h.server);
    if (kind == "channel")
        h.conv->setChatType("g1", "channel");
    QVERIFY(h.start());
    ChatInfoPage *page = kind == "channel" ? static_cast<ChatInfoPage *>(h.open<ChannelDetailScreen>())
                                           : h.open<GroupDetailScreen>();
    QVERIFY(page);
    QVERIFY(!h.find<TappableAvatar>(page, "info-photo")->tappable());
    // The head: 24 above the photo, the name 12 under it, the count 4 under that.
    QWidget *head = h.find(page, kind + "-head");
    QWidget *top = h.find(page, "info-photo");
    QLabel *name = h.find<QLabel>(page, "info-name");
    QLabel *count = h.find<QLabel>(page, kind + "-count");
    QVERIFY(head && name && count);
    QTRY_VERIFY(name->isVisible());
    // Measured from the head rather than the page, so a bar or margin above the head does not
    // matter.
    QCOMPARE(top->mapTo(head, QPoint(0, 0)).y(), 24);
    // QRect::bottom() is the last row inside the rectangle (top + height - 1), hence the extra 1.
    // A photo from 24 with a height of 100 ends at 123; a name at 136 is then 136 - 123 - 1 = 12
    // below it.
    QCOMPARE(name->geometry().top() - top->geometry().bottom() - 1, 12);
    QCOMPARE(count->geometry().top() - name->geometry().bottom() - 1, 4);

    QTemporaryDir folder;
    const QString picture = folder.filePath("wide.png");
    QVERIFY(writePng(picture, {900, 400}, Qt::darkMagenta));
    // Stands in for the system's file dialog. The picker is process-wide, so it is put back to
    // empty below, once the picture has been chosen.
    FilePicking::setPicker(
        [picture](FilePicking::Request) -> QCoro::Task<QStringList> { co_return {picture}; });
    runDetached(page->changePhoto(), "test", "photo");
    PhotoCropScreen *crop = nullptr;
    // The crop screen is on top before its picture is ready, so both are waited for; done() is
    // called only after that.
    QTRY_VERIFY((crop = qobject_cast<PhotoCropScreen *>(h.navigator->top())) && crop->isReady());
    crop->done();
    FilePicking::setPicker({});
    QVERIFY(h.server.waitForRequests("PUT", "/api/v1/chats/{id}/avatar"));
    QCOMPARE(media.completedIds().size(), 1);
    const QImage uploaded = QImage::fromData(media.stored(media.completedIds().first()).bytes);
    QVERIFY(!uploaded.isNull());
    QCOMPARE(uploaded.width(), uploaded.height());
    // The avatar request must name the very upload that was stored, not just any media id.
    QCOMPARE(h.server.requests("PUT", "/api/v1/chats/{id}/avatar").last().jsonObject().value("media_id"),
             QJsonValue(media.completedIds().first()));
    QCOMPARE(h.navigator->top(), page);

    TappableAvatar *photo = nullptr;
    // Looked up again on each poll, so the test does not depend on whether the head keeps its
    // photo widget or makes a new one when the picture changes.
    QTRY_VERIFY((photo = h.find<TappableAvatar>(page, "info-photo")) && photo->tappable());
    QTest::mouseClick(photo, Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<FullScreenPhoto *>(h.navigator->top()));
    QTest::keyClick(h.navigator->top(), Qt::Key_Escape);
    QTRY_COMPARE(h.navigator->top(), page);

    runSync(page->removePhoto());
    QVERIFY(
        h.server.requests("PUT", "/api/v1/chats/{id}/avatar").last().jsonObject().value("media_id").isNull());
    // A file the upload rejects (empty, too large) says why, not that something went wrong.
    const auto failureText = &InfoPageTexts::failureText;
    QCOMPARE(
        (page->*failureText)(std::make_exception_ptr(MediaValidationError("That file is empty.")), "photo"),
        QString("That file is empty."));
    QTRY_VERIFY((photo = h.find<TappableAvatar>(page, "info-photo")) && !photo->tappable());
}

// Two harnesses: first the owner of a public channel with its switches and similar channels, then
// a plain subscriber who sees no management and can unsubscribe.
void TestGroupPages::channelPageRolesSwitchesAndUnsubscribe()
{
    PageHarness h;
    h.conv->setChatType("g1", "channel");
    h.conv->updateChat("g1", {{"visibility", "public"}, {"slow_mode_seconds", 30}});
    const QString about =
        "Weekly long runs, race reports and gear talk from the ridges and valleys of the far "
        "north, with a map of every route we have run so far";
    h.groups->similar = QJsonArray{QJsonObject{{"id", "s1"},
                                               {"name", "Trail running"},
                                               {"subscriber_count", 12},
                                               {"description", about + "\nJoin us!"}}};
    QVERIFY(h.start());
    auto *page = h.open<ChannelDetailScreen>();
    QVERIFY(page);
    QVERIFY(h.shown(page, "channel-edit"));
    QVERIFY(h.shown(page, "recent-actions"));
    QVERIFY(h.shown(page, "sign-messages"));
    QVERIFY(h.shown(page, "similar-s1"));
    // The similar channel's line stays on one line, cut with an ellipsis.
    auto *line = page->findChild<QWidget *>("similar-s1");
    auto *aboutLine = page->findChild<ElidedLabel *>("similar-about-s1");
    QVERIFY(aboutLine);
    // The description holds a second line, "Join us!", which must not be part of the label: just
    // the first line goes into the row.
    QCOMPARE(aboutLine->fullText(), "12 subscribers · " + about);
    // The text is cut once the label knows its width, so the ellipsis (U+2026) is waited for.
    QTRY_VERIFY(aboutLine->text().endsWith(QChar(0x2026)));
    QVERIFY(line->width() <= page->width());
    // Less than two lines of its font: the text was cut, not wrapped.
    QVERIFY(aboutLine->height() < 2 * aboutLine->fontMetrics().height());
    // Compared with a group's menu, a channel offers the owner neither "tags" nor "delete_all" on
    // the same person.
    QCOMPARE(h.menuOf(page, "u2"), (QStringList{"rights", "remove", "ban"}));
    auto *footer = page->findChild<SettingsSection *>("subscribers-section");
    QVERIFY(footer);
    QCOMPARE(footer->footerText(), QString("4 subscribers · you are the owner · public"));
    // "Comments on posts" shows on without a value, so a tap sends false,
    // beside the approval and slow mode the server holds.
    runSync(page->setSwitch("comments_enabled", false));
    const QJsonObject sent = h.server.requests("PUT", "/api/v1/chats/g1/controls").last().jsonObject();
    // The default of true matters here and below: if the key were missing, toBool would give true
    // and the check for false would fail.
    QCOMPARE(sent.value("comments_enabled").toBool(true), false);
    QCOMPARE(sent.value("slow_mode_seconds").toInt(), 30);
    QCOMPARE(sent.value("join_approval").toBool(true), false);
    QVERIFY(!page->chat().value()->commentsEnabled);

    // "Add story" opens the story composer (as the channel), not a placeholder.
    auto *addStory = h.find<SettingsRow>(page, "add-channel-story");
    QVERIFY(addStory);
    QTest::mouseClick(addStory, Qt::LeftButton);
    // The composer may be a window of its own or lie inside one, so both are looked for.
    const auto composerOpen = [] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (qobject_cast<NewStoryScreen *>(top) || top->findChild<NewStoryScreen *>())
                return true;
        }
        return false;
    };
    QTRY_VERIFY(composerOpen());

    // A plain subscriber sees no menus and no management.
    PageHarness s;
    s.conv->setChatType("g1", "channel");
    s.makeMe("member", {});
    QVERIFY(s.start());
    auto *plain = s.open<ChannelDetailScreen>();
    QVERIFY(plain);
    QVERIFY(!s.shown(plain, "recent-actions"));
    QVERIFY(!s.shown(plain, "channel-edit"));
    QVERIFY(s.menuOf(plain, "u2").isEmpty());
    runDetached(plain->leave(), "test", "leave");
    QDialog *dialog = s.waitForDialog("moderation-dialog");
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QString("Unsubscribe from \"Hikers of the far north ⛰️\"?"));
    dialog->findChild<QPushButton *>("confirm-moderation")->click();
    // Leaving a channel goes through the subscribers route, where a group uses its members route.
    QVERIFY(s.server.waitForRequests("DELETE", "/api/v1/channels/g1/subscribers/u1"));
    QTRY_COMPARE(s.navigator->depth(), 1);
}

// A similar channel's Join subscribes and opens it (a refusal shows on the
// page); "Archived stories" lists the expired ones in a sheet, or says none has.
void TestGroupPages::similarChannelJoinsAndStoryArchiveLists()
{
    PageHarness h;
    h.conv->setChatType("g1", "channel");
    h.conv->addGroupChat("Trail running 🏃", {"u3"}, "s1");
    h.conv->setChatType("s1", "channel");
    h.groups->manage("s1", "u3");
    h.groups->similar =
        QJsonArray{QJsonObject{{"id", "s1"}, {"name", "Trail running 🏃"}, {"subscriber_count", 1}}};
    // The route below holds this list by reference, so filling it later changes the next answer
    // without a new route.
    QJsonArray expired;
    h.server.route("GET", "/api/v1/chats/{id}/stories/archive",
                   [&](const FakeRequest &) { return FakeResponse::data(expired); });
    QVERIFY(h.start());
    auto *page = h.open<ChannelDetailScreen>();
    QVERIFY(page);

    // Clicks the row and waits for the sheet; the title tells whether there was anything to list.
    const auto archiveSheet = [&]() -> QDialog * {
        QTest::mouseClick(h.find<SettingsRow>(page, "channel-story-archive"), Qt::LeftButton);
        return h.waitForDialog("story-archive-sheet");
    };
    QDialog *sheet = archiveSheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->windowTitle(), QString("Nothing has expired yet."));
    sheet->reject();
    expired = {
        FakeStories::story("st1", "g1", "text", {{"body", "Sunrise over the ridge 🌄"}, {"view_count", 42}})};
    // With a limit of 0 this just looks whether a sheet is open. The old one has to be gone, or
    // the next call could return it in place of the new one.
    QTRY_VERIFY(!h.waitForDialog("story-archive-sheet", 0));
    sheet = archiveSheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->windowTitle(), QString("Archived stories"));
    QStringList texts;
    for (QLabel *label : sheet->findChildren<QLabel *>())
        texts.append(label->text());
    QVERIFY2(texts.contains("Sunrise over the ridge 🌄") && texts.contains("42 views"),
             qPrintable(texts.join('|')));
    sheet->reject();

    // A refusal without a body, so there is no message from the server to show; the page must
    // still put up an error of its own.
    h.server.failNextOn("POST", "/api/v1/channels/{id}/subscribe",
                        FakeFault::rawBytes("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"));
    auto *join = h.find<QPushButton>(page, "join-s1");
    QVERIFY(join);
    join->click();
    QTRY_VERIFY(page->error().has_value());
    QVERIFY(!h.window->findChild<ChatThreadScreen *>("chat-thread-s1"));
    // While the join runs its row shows a spinner in place of the button.
    h.server.failNextOn("POST", "/api/v1/channels/{id}/subscribe", FakeFault::hang());
    // The button is looked up again, since the row may have been rebuilt when the refused join
    // ended.
    h.find<QPushButton>(page, "join-s1")->click();
    // The refused join was the first request, so the held one is the second.
    QVERIFY(h.server.waitForRequests("POST", "/api/v1/channels/{id}/subscribe", 2));
    QTRY_VERIFY(h.shown(page, "joining-s1") && !h.shown(page, "join-s1"));
    QVERIFY(h.server.answerPending(h.server.pendingRequests().constFirst()));
    QTRY_VERIFY(h.window->findChild<ChatThreadScreen *>("chat-thread-s1"));
}

// Four cases of one screen: promoting a member within the limits of my own rights, changing the
// role back and forth, dismissing a moderator, and the owner setting their own title.
void TestGroupPages::adminRightsPromoteEditOwnTitleAndDismiss()
{
    PageHarness h;
    h.makeMe("admin", {"add_admins", "ban_users", "change_info"});
    h.groups->setMember("g1", {"u4", "moderator"});
    QVERIFY(h.start());
    auto *page = h.open<GroupDetailScreen>();
    QVERIFY(page);
    // Reads the last request for this user, so it may be called only once such a request has been
    // sent: last() needs a list that is not empty.
    const auto body = [&](const QString &userId) {
        return h.server.requests("PUT", "/api/v1/chats/g1/admins/" + userId).last().jsonObject();
    };
    // The action ends when the rights screen does, so it runs detached. The result is null if the
    // screen did not come up in time.
    const auto openRights = [&](const QString &userId) {
        runDetached(page->runMemberAction(userId, "rights"), "test", "rights");
        return QTest::qWaitFor([&] { return qobject_cast<AdminRightsScreen *>(h.navigator->top()); },
                               kTestConditionLimitMs)
                   ? qobject_cast<AdminRightsScreen *>(h.navigator->top())
                   : nullptr;
    };

    // Promoting: as moderator "add_admins" starts off; back to admin it is on
    // again, since I hold it; a right I lack stays off and is sent as it is.
    AdminRightsScreen *rights = openRights("u2");
    QVERIFY(rights);
    QCOMPARE(rights->title(), QString("Promote Bo Brown 🦊"));
    rights->chooseRole("moderator");
    QCOMPARE(rights->rights().value("add_admins"), false);
    rights->chooseRole("admin");
    QCOMPARE(rights->rights().value("add_admins"), true);
    // "pin_messages" is not among the rights given to me above, so the call has no effect, and the
    // row for it is disabled.
    rights->setRight("pin_messages", true);
    QCOMPARE(rights->rights().value("pin_messages"), false);
    auto *locked = rights->findChild<SettingsSwitchRow *>("right-pin_messages");
    QVERIFY(locked && !locked->isEnabled());
    rights->titleField()->setText("  Scout  ");
    runSync(rights->save());
    QJsonObject sent = body("u2");
    QCOMPARE(sent.value("role").toString(), QString("admin"));
    QCOMPARE(sent.value("title").toString(), QString("Scout"));
    // All nine rights are sent, those that are off included, so the server gets a full set rather
    // than just the changes.
    QCOMPARE(sent.value("rights").toObject().keys().size(), 9);
    QCOMPARE(sent.value("rights").toObject().value("pin_messages").toBool(true), false);
    QTRY_VERIFY(h.navigator->top() == page);
    QTRY_COMPARE(
        page->membersModel()->memberAt(page->membersModel()->rowOfUser("u2")).badge().value_or(QString()),
        QString("Scout"));

    // Dismissing sends the role alone.
    rights = openRights("u4");
    QVERIFY(rights);
    runDetached(rights->dismiss(), "test", "dismiss");
    QVERIFY(h.answer("moderation-dialog", "confirm-moderation"));
    QVERIFY(h.server.waitForRequests("PUT", "/api/v1/chats/g1/admins/u4"));
    // The whole object is compared, so a leftover title or set of rights in the request would fail
    // here.
    QCOMPARE(body("u4"), (QJsonObject{{"role", "member"}}));

    // The owner's own entry: the role "admin", only its anonymity, and the title.
    PageHarness o;
    QVERIFY(o.start());
    auto *own = o.open<GroupDetailScreen>();
    QVERIFY(own);
    runDetached(own->runMemberAction("u1", "rights"), "test", "rights");
    QTRY_VERIFY(qobject_cast<AdminRightsScreen *>(o.navigator->top()));
    rights = qobject_cast<AdminRightsScreen *>(o.navigator->top());
    QCOMPARE(rights->title(), QString("Your title"));
    rights->setRight("remain_anonymous", true);
    runSync(rights->save());
    // The title was left empty and goes as null. Of the rights, the owner's request has nothing
    // but the one that can be set for oneself.
    QCOMPARE(o.server.requests("PUT", "/api/v1/chats/g1/admins/u1").last().jsonObject(),
             (QJsonObject{{"role", "admin"},
                          {"rights", QJsonObject{{"remain_anonymous", true}}},
                          {"title", QJsonValue()}}));
}

// Takes one dialog through a try without input, a wrong password and the real transfer. The choice
// has to survive both the error and a search that hides the chosen row.
void TestGroupPages::transferNeedsTheRightPassword()
{
    PageHarness h;
    QVERIFY(h.start());
    auto *page = h.open<GroupDetailScreen>();
    QVERIFY(page);
    runDetached(page->transferOwnership(), "test", "transfer");
    auto *dialog = h.waitForDialog<TransferDialog>("transfer-dialog");
    QVERIFY(dialog);
    // The owner is never offered; nothing happens without a choice and a password.
    QCOMPARE(dialog->candidateIds(), (QStringList{"u2", "u3", "u4"}));
    // Without a choice the call returns quietly, and the next line proves that no request went
    // out.
    runSync(dialog->transfer());
    QCOMPARE(h.server.requests("POST", "/api/v1/chats/g1/owner").size(), 0);
    // Rows are keyed by the user and chosen by a click, which marks them.
    auto *list = dialog->findChild<QListWidget *>("transfer-to");
    QCOMPARE(list->item(1)->data(TransferRowDelegate::KeyRole).toString(), QString("transfer-to-u3"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    QCOMPARE(dialog->chosen().value_or(QString()), QString("u3"));
    QVERIFY(list->item(1)->data(TransferRowDelegate::ChosenRole).toBool());
    QVERIFY(!list->item(0)->data(TransferRowDelegate::ChosenRole).toBool());
    // The mark is painted, so a screen reader learns of the choice through the row's accessible
    // text.
    QVERIFY(list->item(1)->data(Qt::AccessibleTextRole).toString().endsWith(", chosen"));
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        // A dialog of its own for the pictures, so the one being tested keeps its state.
        TransferDialog look(*page->chat(), page->membersModel()->members());
        look.choose("u3");
        look.show();
        QVERIFY(saveScreenShot(&look, dark ? "transfer_dialog_dark" : "transfer_dialog_light"));
    }
    AppTheme::instance().apply(Brightness::Light);
    dialog->findChild<QLineEdit *>("transfer-password")->setText("wrong one");
    runSync(dialog->transfer());
    QCOMPARE(dialog->errorText(), QString("Wrong password."));
    // A wrong password leaves the choice as it was; just the password has to be typed again.
    QCOMPARE(dialog->chosen().value_or(QString()), QString("u3"));
    // A search hides the chosen member; the transfer still goes to them.
    dialog->findChild<QLineEdit *>("transfer-search")->setText("@bo");
    QTRY_COMPARE(dialog->candidateIds(), QStringList{"u2"});
    dialog->findChild<QLineEdit *>("transfer-password")->setText("correct horse");
    runSync(dialog->transfer());
    const QJsonObject sent = h.server.requests("POST", "/api/v1/chats/g1/owner").last().jsonObject();
    // The id sent is u3, although the list now shows u2 alone: the choice is kept by user, not by
    // row.
    QCOMPARE(sent, (QJsonObject{{"user_id", "u3"}, {"password", "correct horse"}}));
    // The page learns of the new owner by itself and drops the old role.
    QTRY_VERIFY(!page->chat().value()->isOwner);
}

void TestGroupPages::threadHeaderOpensTheInfoPages()
{
    PageHarness h;
    QVERIFY(h.start(700, 800));
    auto *thread = new ChatThreadScreen("g1", std::nullopt, std::nullopt, std::nullopt);
    // Set up before the push, so an early signal from the thread is not missed.
    QSignalSpy opened(thread, &ChatThreadScreen::opened);
    h.navigator->push(thread);
    QVERIFY(opened.wait(kTestConditionLimitMs));
    auto *title = thread->findChild<ChatTitleWithStatus *>();
    QVERIFY(title);
    // Sent from the title widget directly; what is tested is where the tap leads, not where on the
    // header it lands.
    emit title->tapped();
    QTRY_VERIFY(qobject_cast<GroupDetailScreen *>(h.navigator->top()));
}

// Eleven rows: four states in two looks, the error state once and the loading state twice. The row
// name is built from the state, so a single picture can be run by name.
void TestGroupPages::screens_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("state");
    for (const QString &state : {QString("view"), QString("edit"), QString("channel"), QString("empty")}) {
        QTest::newRow(qPrintable(state + "-light-wide")) << false << 1280 << state;
        QTest::newRow(qPrintable(state + "-dark-narrow")) << true << 700 << state;
    }
    QTest::newRow("error-light-wide") << false << 1280 << "error";
    QTest::newRow("loading-light-wide") << false << 1280 << "loading";
    QTest::newRow("loading-dark-narrow") << true << 700 << "loading";
}

// Draws the pages with long names, tags and emoji and saves a picture of each. The checks are few:
// the part that matters in that state must be there, so a blank or wrong page does not pass as a
// picture.
void TestGroupPages::screens()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    QFETCH(QString, state);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    PageHarness h;
    // "empty" adds nobody, which still leaves the four members the group starts with.
    h.addMembers(state == "empty" ? 0 : 30);
    FakeGroups::Member tagged{"u2", "moderator"};
    tagged.title = "Trail lead 🧭";
    tagged.tags = {"guide", "first aid", "night navigation 🧭", "photography", "rope work and belaying"};
    h.groups->setMember("g1", tagged);
    h.conv->updateChat("g1",
                       {{"description", "Weekend walks above the tree line. Bring water, a map and good "
                                        "boots; we leave at 7:00 sharp from the old station."},
                        {"join_approval", true}});
    if (state == "channel")
        h.conv->setChatType("g1", "channel");
    QVERIFY(h.start(width, 800));
    // A malformed answer shows the invalid-answer message with a retry.
    if (state == "error")
        h.server.route("GET", "/api/v1/chats/{id}", FakeResponse::raw(200, "{\"data\": [1, 2"));
    ChatInfoPage *page = nullptr;
    if (state == "channel") {
        page = new ChannelDetailScreen("g1");
    } else {
        page = new GroupDetailScreen("g1");
    }
    if (state == "loading") {
        // While the chat loads the loading state stands alone, without the bar.
        h.server.failNextOn("GET", "/api/v1/chats/{id}", FakeFault::hang());
        h.navigator->push(page);
        // The request has to be waiting at the server, so the picture is taken while the page is
        // really loading.
        QTRY_COMPARE(h.server.pendingRequests().size(), 1);
        QVERIFY(showsChild(h.window.get(), "loading-state"));
        QVERIFY(!showsChild(h.window.get(), "home-page-bar"));
        // The spinner keeps turning, so the picture is taken without waiting for the window to
        // come to rest.
        QVERIFY(saveScreenShot(h.window.get(),
                               QString("group-page-loading-%1-%2").arg(dark ? "dark" : "light").arg(width),
                               ScreenMotion::KeepsMoving));
        // The held request is answered so that the page can finish; the bar that was missing must
        // now appear.
        QVERIFY(h.server.answerPending(h.server.pendingRequests().constFirst()));
        QTRY_VERIFY(!page->loading());
        QVERIFY(showsChild(h.window.get(), "home-page-bar"));
        return;
    }
    h.navigator->push(page);
    QTRY_VERIFY(!page->loading());
    h.settlePage(page);
    if (state == "edit")
        page->startEditing();
    if (state == "error") {
        // A page that never loaded its chat has a bar without a title.
        QVERIFY(!page->chat());
        QVERIFY(showsChild(h.window.get(), "home-page-bar"));
        QCOMPARE(page->title(), QString());
    }
    QVERIFY(saveScreenShot(h.window.get(),
                           QString("group-page-%1-%2-%3").arg(state, dark ? "dark" : "light").arg(width)));
    // The page's head with its description, the form's save, or the error
    // with its retry.
    const QString prefix = state == "channel" ? "channel" : "group";
    // Maps each state to the object name that proves it was drawn. "loading" has returned by now
    // and needs no entry; a new state needs one, since value() gives an empty name for a key it
    // does not know.
    const QHash<QString, QString> part{{"view", "group-description-text"},
                                       {"empty", "group-description-text"},
                                       {"channel", "channel-description-text"},
                                       {"edit", "group-save"},
                                       {"error", "error-state-retry"}};
    QVERIFY2(showsChild(h.window.get(), part.value(state)), qPrintable(part.value(state)));
    // The head is expected in every state but the error, where there is no chat to show. Edit mode
    // is left out of the check.
    if (state != "edit")
        QCOMPARE(showsChild(h.window.get(), prefix + "-head"), state != "error");
}

// Makes the QApplication and runs the slots in the order they are declared. The moc include below
// is needed because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(TestGroupPages)
#include "tst_group_pages.moc"
