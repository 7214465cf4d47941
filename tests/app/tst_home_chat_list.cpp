// The chat lists of the home: rows in the store's order per tab and folder,
// following the socket live, paging on scroll, the archive and request rows
// and the states while the store loads or fails.
#include "HomeHarness.h"
#include "ScreenShot.h"
#include "features/home/ArchivedChatsRow.h"
#include "features/home/ArchivedChatsScreen.h"
#include "features/home/ChatFoldersScreen.h"
#include "features/home/ChatRowDelegate.h"
#include "features/home/FolderTabs.h"
#include "features/requests/MessageRequestsRow.h"
#include "models/ChatRowTexts.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/OfflineState.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

namespace {

// Two chats of Ann's with Bob, each with a message: the one kept and the
// one that goes to the archive.
std::pair<QString, QString> keptAndOld(HomeHarness &h)
{
    // Bob is registered before the chats that list him. The callers run this before start(), so
    // both chats belong to what the home loads first. The old chat gets its message last and so
    // starts out as the newer of the two.
    h.conv->addUser({"u2", "Bob"});
    const QString kept = h.conv->addGroupChat("Kept", {"u1", "u2"});
    h.conv->addMessage(kept, "u2", "hi");
    const QString old = h.conv->addGroupChat("Old times", {"u1", "u2"});
    h.conv->addMessage(old, "u2", "bye");
    return {kept, old};
}

} // namespace

// The class has no members: tests that need a server build their own HomeHarness, and the strip
// tests a bare FolderTabs, so no chat or socket state passes between them. What they do share is
// the single AppTheme instance, so a test that goes dark has to end in the light theme. Qt Test
// runs the slots in the order they are declared.
class TestHomeChatList : public QObject {
    Q_OBJECT
private slots:
    void rowsFollowTheSocketLive();
    void modelPassesTheModelTesterThroughStoreChanges();
    void tabsAndFoldersFilterInStoreOrder();
    void folderStripScrollsByItsBarAndADrag();
    void folderChipsStayChosenAndOpenTheMenuOnALongPress();
    void folderBadgeFollowsTheNameAndMenuRowsAre48High();
    void pagesInFurtherChatsOnScroll();
    void archiveAndRequestRows();
    void aChatArchivedElsewhereJoinsTheArchiveRow();
    void showsLoadingThenTheStoresError();
    void aFailedReloadWithChatsWaitsForNetwork();
    void rowsSpeakToScreenReaders();
    void onlineAndOfficialMarksAreRead();
    void theSearchFieldFollowsALiveThemeChange();
    void unreadTotalsLeaveOutArchivedAndRequests();
    // Qt Test calls the slot with the _data suffix first and then runs its namesake once for each
    // row, so the two names must stay in step.
    void keptLinesPaintAsPlainText_data();
    void keptLinesPaintAsPlainText();
};

// Changes are posted on the fake server's side and checked in the model the list shows, so each
// one has to travel through the socket and the store. That is why the checks after a post wait
// instead of comparing at once.
void TestHomeChatList::rowsFollowTheSocketLive()
{
    HomeHarness h;
    h.conv->addUser({"u2", "Bob"});
    h.conv->addUser({"u3", "Cy"});
    const QString bob = h.conv->addDirectChat("u1", "u2");
    h.conv->addMessage(bob, "u2", "hello");
    const QString team = h.conv->addGroupChat("Team", {"u1", "u2", "u3"});
    h.conv->addMessage(team, "u3", "later");
    QVERIFY(h.start());
    QCOMPARE(h.shownIds(), (QStringList{team, bob}));
    // The spies are attached after the first load, so only live changes count. The test ends with
    // zero resets: every change must arrive as a move or a data change, because a reset would
    // invalidate the view's persistent indexes.
    QSignalSpy resets(h.shell->model(), &QAbstractItemModel::modelReset);
    QSignalSpy moves(h.shell->model(), &QAbstractItemModel::rowsMoved);

    // A new message moves the chat to the top and raises its unread badge.
    h.conv->postAs("u2", bob, "are you there?");
    QTRY_COMPARE(h.shownIds(), (QStringList{bob, team}));
    // One unread message was there from the setup and the posted one makes two. The whole change
    // may cost a single row move.
    QCOMPARE(h.chat(bob)->unreadCount, 2);
    QCOMPARE(moves.size(), 1);
    const QModelIndex top = h.shown()->index(0, 0);
    QVERIFY(top.data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("2 unread messages")));

    // Reading it clears the badge.
    runSync(h.store->markRead(bob, h.chat(bob)->lastSequence));
    // The index is taken anew on each try, since a QModelIndex is not meant to be kept across
    // model changes.
    QTRY_COMPARE(h.shown()->index(0, 0).data(ChatListModel::ChatRole).value<Chat>()->unreadCount, 0);

    // Someone typing shows in the row's live state.
    h.conv->setTyping("u3", team, true);
    // Row 1 is the team chat, because Bob's message took row 0 above. Typing alone must not
    // reorder the list.
    QTRY_VERIFY(h.shown()->index(1, 0).data(ChatListModel::LiveRole).value<ChatRowLive>().typing);
    QCOMPARE(resets.size(), 0);
}

// Takes the model through a move, an insertion, a removal and a reset while model testers watch,
// and compares the rows with the store's own order after each of the first three.
void TestHomeChatList::modelPassesTheModelTesterThroughStoreChanges()
{
    HomeHarness h;
    h.conv->addUser({"u2", "Bob"});
    QStringList chats;
    for (int i = 0; i < 4; ++i) {
        chats << h.conv->addGroupChat(QStringLiteral("G%1").arg(i), {"u1", "u2"});
        h.conv->addMessage(chats.last(), "u2", QStringLiteral("m%1").arg(i));
    }
    QVERIFY(h.start());
    // The testers listen to the models' signals and check every announced change for consistency;
    // in QtTest mode a violation fails this test. Both the shell's model and the filtered one are
    // watched, because a change announced properly by the first can still be passed on wrongly by
    // the second.
    QAbstractItemModelTester tester(h.shell->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester filtered(h.shown(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // A function and not a stored list, because QTRY_COMPARE evaluates both sides again on each
    // try and the store may change in between.
    auto storeOrder = [&] {
        QStringList ids;
        for (const Chat &chat : h.store->chats())
            ids << chat->id;
        return ids;
    };
    // Moved by a new message, inserted by a new chat, removed, reset.
    h.conv->postAs("u2", chats.at(0), "up");
    QTRY_COMPARE(h.shownIds(), storeOrder());
    const QString fresh = h.conv->addGroupChat(QStringLiteral("New"), {"u1", "u2"});
    h.conv->postAs("u2", fresh, "first");
    // value(0) gives an empty string for an empty list, where at(0) would assert, so the wait is
    // harmless while rows are still missing.
    QTRY_COMPARE(h.shownIds().value(0), fresh);
    QCOMPARE(h.shownIds(), storeOrder());
    h.store->removeChat(chats.at(2));
    QTRY_COMPARE(h.shownIds(), storeOrder());
    QVERIFY(!h.shownIds().contains(chats.at(2)));
    // Attached only now, so the count below covers the store's reset alone: emptying the list must
    // be announced as exactly one model reset.
    QSignalSpy resets(h.shell->model(), &QAbstractItemModel::modelReset);
    h.store->reset();
    QTRY_COMPARE(h.shell->model()->rowCount(), 0);
    QCOMPARE(resets.size(), 1);
}

// The messages are added in the order a, b, c, so the expected order is the reverse of creation:
// channel, group, direct. Tab and folder filters may drop rows from that order but not rearrange
// it.
void TestHomeChatList::tabsAndFoldersFilterInStoreOrder()
{
    HomeHarness h;
    h.conv->addUser({"u2", "Bob"});
    const QString direct = h.conv->addDirectChat("u1", "u2");
    h.conv->addMessage(direct, "u2", "a");
    const QString group = h.conv->addGroupChat("Group", {"u1", "u2"});
    h.conv->addMessage(group, "u2", "b");
    const QString channel = h.conv->addGroupChat("News", {"u1", "u2"});
    // The chat is created as a group and then turned into a channel, so the checks below also show
    // that the tabs go by the type and not by how the chat was made.
    h.conv->setChatType(channel, "channel");
    h.conv->addMessage(channel, "u2", "c");
    // The group is left out of the folder on purpose: the folder then has something to hide in the
    // first tab and nothing to show in the groups tab.
    h.home->folders.append({"f1", "Work", {direct, channel}});
    QVERIFY(h.start(1280, 800));
    QTRY_COMPARE(h.list()->folders().size(), 1);
    // Tab 0 takes every type, tab 1 groups and tab 2 channels, so the direct chat appears in tab 0
    // only.
    QCOMPARE(h.shownIds(0), (QStringList{channel, group, direct}));
    QCOMPARE(h.shownIds(1), (QStringList{group}));
    QCOMPARE(h.shownIds(2), (QStringList{channel}));

    // A folder chip narrows the list, in the same order.
    auto *chip = h.list()->findChild<QPushButton *>(QStringLiteral("folder-tab-f1"));
    QVERIFY(chip);
    chip->click();
    QCOMPARE(h.shownIds(0), (QStringList{channel, direct}));
    // The groups tab of that folder is empty and says so.
    QTRY_COMPARE(h.list(1)->folders().size(), 1);
    // The folder holds a direct chat and a channel while this tab takes groups, so the two filters
    // together leave nothing. The message has to name the folder, which tells this state from a
    // home without chats.
    h.list(1)->selectFolder(QStringLiteral("f1"));
    QVERIFY(h.shownIds(1).isEmpty());
    auto *empty = h.list(1)->findChild<QLabel *>(QStringLiteral("empty-state-message"));
    QVERIFY(empty);
    QCOMPARE(empty->text(), QStringLiteral("Nothing in \"Work\" yet. Add chats to it from Chat folders."));
    h.list(0)->findChild<QPushButton *>(QStringLiteral("folder-tab-all"))->click();
    QCOMPARE(h.shownIds(0).size(), 3);
}

void TestHomeChatList::pagesInFurtherChatsOnScroll()
{
    HomeHarness h;
    // With ten chats a page, the 25 chats come as pages of 10, 10 and 5, so reaching the end takes
    // two further requests after the first page.
    h.conv->chatPageSize = 10;
    h.conv->addUser({"u2", "Bob"});
    for (int i = 0; i < 25; ++i) {
        const QString chat = h.conv->addGroupChat(QStringLiteral("Chat %1").arg(i), {"u1", "u2"});
        h.conv->addMessage(chat, "u2", QStringLiteral("m%1").arg(i));
    }
    QVERIFY(h.start(700, 800));
    // The first page is short of the viewport's end: the next comes at once.
    QTRY_VERIFY(h.shownIds().size() >= 20);
    QScrollBar *bar = h.list()->view()->verticalScrollBar();
    // The bar is pushed to its end on every try, because each page that arrives lengthens the list
    // and moves the end away. Setting it once could stop after a single further page.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 bar->setValue(bar->maximum());
                                 return h.shownIds().size() == 25;
                             }()),
                             kTestConditionLimitMs);
    const QStringList ids = h.shownIds();
    QCOMPARE(ids.size(), 25);
    // The set drops duplicates, so a chat delivered by two pages would make it smaller than 25
    // even though the list has the right length.
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 25);
}

void TestHomeChatList::archiveAndRequestRows()
{
    HomeHarness h;
    const auto [kept, old] = keptAndOld(h);
    h.home->requestCount = 2;
    QVERIFY(h.start());
    auto *archiveRow = h.list()->findChild<ArchivedChatsRow *>(QStringLiteral("archived-chats-row"));
    QVERIFY(archiveRow);
    // The row exists from the start and is only hidden while nothing is archived, so the pointer
    // found here can be used for the later checks.
    QVERIFY(!archiveRow->isVisible());
    auto *requests = h.list()->findChild<MessageRequestsRow *>(QStringLiteral("message-requests-row"));
    QTRY_VERIFY(requests->isVisible());
    QCOMPARE(requests->countText(), QStringLiteral("2"));

    // Archiving a chat takes it out of the list and into the archive row.
    runSync(h.store->updateChatPreferences(old, true));
    QTRY_VERIFY(archiveRow->isVisible());
    QCOMPARE(archiveRow->subtitle(), QStringLiteral("Old times"));
    QCOMPARE(h.shownIds(), QStringList{kept});
    // Only the all-chats list has the row.
    QVERIFY(!h.list(1)->findChild<ArchivedChatsRow *>()->isVisible());

    // The row opens the archive; the wide layout makes it a popup.
    archiveRow->click();
    QTRY_COMPARE(PopupRouting::openPopupCount(), 1);
    auto *screen = h.window->findChild<ArchivedChatsScreen *>();
    QVERIFY(screen);
    // The archive screen loads its own rows after it opens, so its model is counted only once it
    // reports that it has loaded.
    QTRY_VERIFY(screen->loaded());
    QCOMPARE(screen->model()->rowCount(), 1);
}

void TestHomeChatList::aChatArchivedElsewhereJoinsTheArchiveRow()
{
    HomeHarness h;
    const auto [kept, old] = keptAndOld(h);
    QVERIFY(h.start());
    auto *archiveRow = h.list()->findChild<ArchivedChatsRow *>(QStringLiteral("archived-chats-row"));
    QVERIFY(archiveRow);
    QVERIFY(!archiveRow->isVisible());
    // Another device archives it: the row stays in the store, marked, and
    // the list's number of chats does not change.
    h.conv->updateChat(old, {{"archived", true}});
    // The chat is still found in the store here, now marked as archived. A list that refreshed its
    // archive row only when the number of chats changed would miss this.
    QTRY_VERIFY(h.chat(old)->archived);
    QTRY_VERIFY(archiveRow->isVisible());
    QCOMPARE(archiveRow->subtitle(), QStringLiteral("Old times"));
    QCOMPARE(h.shownIds(), QStringList{kept});
}

// Covers the two states of a home that has no chats to show: the request still open, then the
// request refused. The empty state must not appear during the first, as it would claim something
// not yet known.
void TestHomeChatList::showsLoadingThenTheStoresError()
{
    HomeHarness h;
    // The list does not answer: the home says it is loading, not that there
    // are no chats.
    h.server.setRouteFault("GET", "/api/v1/chats", FakeFault::hang());
    // The fault is set before the start so that the very first list request hangs. The result of
    // start() is left unchecked, as the chats cannot load here.
    h.start(1280, 800, false);
    // The view is looked up on each try and tested for null first, because it may not exist yet
    // when the wait begins.
    QTRY_VERIFY(h.list()->findChild<LoadingState *>() && h.list()->findChild<LoadingState *>()->isVisible());
    QVERIFY(!h.list()->findChild<EmptyStateView *>());
    // The store's error shows once the load fails.
    h.server.clearRouteFault("GET", "/api/v1/chats");
    // The hang is cleared before this route is set, as a request that hangs would not get the 500
    // that the error view is to show.
    h.server.route(
        "GET", "/api/v1/chats",
        FakeResponse::error(500, QStringLiteral("server_error"), QStringLiteral("The server is busy.")));
    runSync(h.store->refreshChats());
    QTRY_VERIFY(h.list()->findChild<ErrorStateView *>());
    QVERIFY(h.list()->findChild<ErrorStateView *>()->isVisible());
}

void TestHomeChatList::aFailedReloadWithChatsWaitsForNetwork()
{
    HomeHarness h;
    keptAndOld(h);
    QVERIFY(h.start());
    auto *waiting = h.list()->findChild<QWidget *>(QStringLiteral("waiting-for-network"));
    QVERIFY(waiting && !waiting->isVisible());
    h.server.route(
        "GET", "/api/v1/chats",
        FakeResponse::error(500, QStringLiteral("server_error"), QStringLiteral("The server is busy.")));
    // The same 500 as in the test before, but now the store holds two chats. The error must
    // therefore not replace the list: both rows stay and only the bar changes.
    runSync(h.store->refreshChats());
    // The list stays; the title says it waits, with a turning spinner.
    QTRY_VERIFY(waiting->isVisible());
    // The waiting title takes the place of the search field, so the two are not shown together.
    QVERIFY(!h.list()->findChild<QWidget *>(QStringLiteral("desktop-search-field"))->isVisible());
    QCOMPARE(h.shown()->rowCount(), 2);
    auto *spinner = waiting->findChild<ProgressIndicator *>();
    QVERIFY(spinner && spinner->isVisible());
    QCOMPARE(spinner->size(), QSize(16, 16));
    QCOMPARE(spinner->state().kind, ProgressIndicator::State::Kind::Spinner);
    const QImage first = spinner->grab().toImage();
    // Two grabs of the spinner must differ at some point. If its animation stood still, each grab
    // would equal the first and the wait would run out.
    QTRY_VERIFY(spinner->grab().toImage() != first);
}

void TestHomeChatList::rowsSpeakToScreenReaders()
{
    HomeHarness h;
    h.conv->addUser({"u2", "Bob"});
    const QString team = h.conv->addGroupChat("Team 🚀", {"u1", "u2"});
    h.conv->addMessage(team, "u2", "ship it");
    QVERIFY(h.start());
    // The two nullopt values stand in the places of the archived and pinned flags, so only the
    // mute is set here. Its end lies in the year 9999 so that it cannot run out, whenever the test
    // is run.
    runSync(h.store->updateChatPreferences(team, std::nullopt, std::nullopt,
                                           QStringLiteral("9999-12-31T00:00:00.000Z")));
    const QModelIndex row = h.shown()->index(0, 0);
    QCOMPARE(row.data(Qt::DisplayRole).toString(), QStringLiteral("Team 🚀"));
    const QString said = row.data(Qt::AccessibleTextRole).toString();
    // In a group the preview names its sender, so the spoken text must carry "Bob: " before the
    // message, as the painted line does.
    QVERIFY2(said.contains(QStringLiteral("Bob: ship it")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("1 unread message")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("Muted")), qPrintable(said));
    // The painted marks are parts of the row, by their keys and names, over
    // the places they are drawn.
    const auto partsOf = [&h](const QModelIndex &index) {
        QHash<QString, RowPart> byKey;
        for (const RowPart &part : PaintedRows::of(h.list()->view())->partsOf(index))
            byKey.insert(part.key, part);
        return byKey;
    };
    const QRect rowRect = h.list()->view()->visualRect(row);
    QHash<QString, RowPart> parts = partsOf(row);
    // value() returns a default part for a missing key, so a mark that is not there fails on its
    // name instead of crashing the test.
    QCOMPARE(parts.value(QStringLiteral("chat-row-muted")).name, QStringLiteral("Muted"));
    QVERIFY(rowRect.contains(parts.value(QStringLiteral("chat-row-muted")).rect));
    QVERIFY(!parts.contains(QStringLiteral("chat-row-pinned")));
    QVERIFY(!parts.contains(QStringLiteral("chat-row-typing")));
    // Read and pinned, the badge gives way to the pin; someone typing is read
    // from the preview line.
    runSync(h.store->markRead(team, h.chat(team)->lastSequence));
    runSync(h.store->updateChatPreferences(team, std::nullopt, true, std::nullopt));
    h.conv->setTyping("u2", team, true);
    QTRY_VERIFY(partsOf(h.shown()->index(0, 0)).contains(QStringLiteral("chat-row-typing")));
    QTRY_VERIFY(partsOf(h.shown()->index(0, 0)).contains(QStringLiteral("chat-row-pinned")));
    parts = partsOf(h.shown()->index(0, 0));
    QCOMPARE(parts.value(QStringLiteral("chat-row-pinned")).name, QStringLiteral("Pinned"));
    const ChatRowLive live = h.shown()->index(0, 0).data(ChatListModel::LiveRole).value<ChatRowLive>();
    // The expected label is built from the names the model holds at this moment. The check of its
    // ending follows because the comparison alone would also pass if both sides were empty.
    QCOMPARE(parts.value(QStringLiteral("chat-row-typing")).name,
             ChatRowTexts::typingLabel(live.typingFirstNames));
    QVERIFY(parts.value(QStringLiteral("chat-row-typing")).name.endsWith(QStringLiteral("typing…")));
    QCOMPARE(parts.value(QStringLiteral("chat-row-pinned")).kind, RowPart::Kind::Text);
    // Every control of the bar has a name.
    for (const char *name : {"menu-button", "desktop-search-field", "new-chat-button"})
        QVERIFY(!h.list()->findChild<QWidget *>(QLatin1String(name))->accessibleName().isEmpty());
}

void TestHomeChatList::onlineAndOfficialMarksAreRead()
{
    HomeHarness h;
    h.conv->addUser({"u2", "Bob"});
    h.conv->addUser({"u5", "Kestrano"});
    h.conv->serveUsers();
    const QString bob = h.conv->addDirectChat("u1", "u2");
    h.conv->addMessage(bob, "u2", "hello");
    const QString official = h.conv->addGroupChat("Kestrano", {"u1", "u5"}, "official");
    h.conv->updateChat(official, {{"is_service", true}});
    h.conv->addMessage(official, "u5", "Your code");
    QVERIFY(h.start());
    // Presence is pushed after the start, when the socket of u1 is there to receive it. The store
    // is waited for first, which separates a lost event from a row that does not paint the dot.
    h.conv->pushToUser("u1", "user.presence", {{"user_id", "u2"}, {"is_online", true}});
    QTRY_VERIFY(h.store->isOnline("u2"));
    // The row is looked up from the chat id on each call, so the result stays right if the chats
    // change places between two checks.
    const auto namesIn = [&h](const QString &chatId) {
        QHash<QString, QString> names;
        for (const RowPart &part :
             PaintedRows::of(h.list()->view())->partsOf(h.shown()->index(h.rowOf(chatId), 0)))
            names.insert(part.key, part.name);
        return names;
    };
    QTRY_COMPARE(namesIn(bob).value(QStringLiteral("chat-row-online")), QStringLiteral("Online"));
    QVERIFY(!namesIn(bob).contains(QStringLiteral("chat-row-verified")));
    QCOMPARE(namesIn(official).value(QStringLiteral("chat-row-verified")), QStringLiteral("Official"));
    QVERIFY(!namesIn(official).contains(QStringLiteral("chat-row-online")));
    // While selecting, the selection mark stands where the dot was.
    h.list()->toggleSelected(bob);
    QVERIFY(!namesIn(bob).contains(QStringLiteral("chat-row-online")));
    h.list()->clearSelection();
    QVERIFY(namesIn(bob).contains(QStringLiteral("chat-row-online")));
}

void TestHomeChatList::theSearchFieldFollowsALiveThemeChange()
{
    HomeHarness h;
    QVERIFY(h.start());
    auto *field = h.list()->findChild<QPushButton *>(QStringLiteral("desktop-search-field"));
    QVERIFY(field);
    // The guard also runs when a failed QCOMPARE returns early, so a failure here cannot leave the
    // dark theme on for the tests that follow.
    const auto restore = qScopeGuard([] { AppTheme::instance().apply(Brightness::Light); });
    // The field's empty end shows its fill: the surface in the light theme, the
    // page's background in the dark one.
    const auto fill = [field] {
        const QImage shot = field->grab().toImage();
        return shot.pixelColor(shot.width() - 12, shot.height() / 2);
    };
    QCOMPARE(fill(), colors().surface);
    AppTheme::instance().apply(Brightness::Dark);
    // colors() is read after the switch and so gives the values of the theme just applied. grab()
    // paints the widget on the spot, so no repaint has to be waited for.
    QCOMPARE(fill(), colors().background);
    AppTheme::instance().apply(Brightness::Light);
    QCOMPARE(fill(), colors().surface);
}

// Works on chats built from JSON, without harness or store, since the functions under test take a
// plain list.
void TestHomeChatList::unreadTotalsLeaveOutArchivedAndRequests()
{
    auto chat = [](const QString &id, qint64 unread, const QJsonObject &extra = {}) {
        QJsonObject json{{"id", id},
                         {"type", "group"},
                         {"last_sequence", 9},
                         {"unread_count", unread},
                         {"created_at", "2026-01-01T00:00:00Z"}};
        // insert() replaces a key that exists, so the extras can override the defaults above as
        // well as add to them.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            json.insert(it.key(), it.value());
        return Chat::fromJson(JsonValue::fromQt(json));
    };
    const QList<Chat> chats{chat("a", 3), chat("b", 4, {{"archived", true}}),
                            chat("c", 5, {{"is_request", true}}), chat("d", 6, {{"is_muted", true}})};
    // Only chat a counts: b is archived, c is a request and d is muted, which leaves 3 of the 18
    // unread messages.
    QCOMPARE(ChatRowTexts::unreadTotal(chats), 3);
    // The listed chats are a and d. A muted chat keeps its row and is left out of the total only,
    // so the two functions do not filter alike.
    QCOMPARE(ChatRowTexts::listedChats(chats, std::nullopt).size(), 2);
    QCOMPARE(ChatRowTexts::listedUnreadTotal(chats, std::nullopt), ChatRowTexts::unreadTotal(chats));
    // All four chats are groups, so narrowing to channels must give zero.
    QCOMPARE(ChatRowTexts::listedUnreadTotal(chats, QStringLiteral("channel")), 0);
}

void TestHomeChatList::keptLinesPaintAsPlainText_data()
{
    // The width is the room for the line in logical pixels, and the ratio is the device pixel
    // ratio of the image painted on. With elide off, the text is drawn whole.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("elide");
    QTest::addColumn<qreal>("ratio");
    const QString title = QStringLiteral("Chat number 4242 with a longer title 🚀");
    QTest::newRow("latin") << QStringLiteral("Team standup") << 300 << true << 1.0;
    QTest::newRow("emoji fits") << title << 400 << true << 1.0;
    // The same text and width as the row before, at twice the resolution: a line kept for one
    // ratio must not be reused for the other.
    QTest::newRow("emoji fits, hi-dpi") << title << 400 << true << 2.0;
    QTest::newRow("emoji elided") << title << 250 << true << 1.0;
    QTest::newRow("cut before the emoji") << title << 282 << true << 2.0;
    // Each of these emoji consists of several code points, such as a pair of flag letters or a
    // family held together by joiners. Splitting one would paint separate pictures and change the
    // width.
    QTest::newRow("emoji only, flags and families")
        << QStringLiteral("🇩🇪👨‍👩‍👧❤️👍🏽") << 300 << true << 1.5;
    // The space at the end has to count in the returned advance, as with a sender label that is
    // followed by more text.
    QTest::newRow("trailing space kept") << QStringLiteral("Bob Stone: ") << 200 << false << 1.0;
    QTest::newRow("right to left") << QStringLiteral("שלום עולם 😀 hello") << 300 << true << 1.0;
    QTest::newRow("wide script elided")
        << QStringLiteral("会議の議事録をまとめました、確認してください") << 120 << true << 1.0;
    // No single-line flag is passed to drawText, so it breaks at the newline and the expected
    // picture has two lines in a box 22 high.
    QTest::newRow("two lines") << QStringLiteral("first line\nsecond 🎉") << 300 << true << 1.0;
}

// A kept line, emoji drawn from their own images included, paints what
// QPainter::drawText paints for the same (elided) text, at every resolution.
void TestHomeChatList::keptLinesPaintAsPlainText()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(bool, elide);
    QFETCH(qreal, ratio);
    for (const QFont &font : {AppTheme::font(14, QFont::DemiBold), AppTheme::font(15)}) {
        const QFontMetrics metrics(font);
        const QString shown = elide ? metrics.elidedText(text, Qt::ElideRight, width) : text;
        const int advance = metrics.horizontalAdvance(shown);
        // The plain line is painted into a pixmap of this size, which cuts off whatever lies
        // outside. Two pixels beyond the advance leave room for a glyph that reaches past it, but
        // never more than the given width: an advance of 120 in a width of 300 gives 122.
        const QRect box(0, 0, std::min(width, advance + 2), 22);
        auto canvas = [&] {
            // The image is sized in device pixels while painting stays in logical ones: a width of
            // 300 at ratio 2 gives 640 by 60. The margin around the line lets paint that strays
            // outside its box show up as a difference.
            QImage image(QSize(width + 20, 30) * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            return image;
        };
        // Drawn the plain way: the elided text by QPainter::drawText into an
        // image of the line, put in place.
        QImage expected = canvas();
        {
            QPixmap line(box.size() * ratio);
            line.setDevicePixelRatio(ratio);
            line.fill(Qt::transparent);
            QPainter lines(&line);
            lines.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            lines.setFont(font);
            lines.setPen(QColor(0x20, 0x30, 0x40));
            lines.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, shown);
            // Painting on the pixmap has to end before the pixmap is itself drawn. The enclosing
            // block likewise ends the second painter before the expected image is compared.
            lines.end();
            QPainter painter(&expected);
            painter.drawPixmap(QPoint(4, 3), line);
        }
        QImage drawn = canvas();
        for (int pass = 0; pass < 2; ++pass) { // drawn anew, then from what was kept
            drawn.fill(Qt::transparent);
            QPainter painter(&drawn);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            // The position (4, 3) must match the place where the expected line was put. The value
            // returned is the advance of the text as shown, after eliding, and not the width
            // offered.
            QCOMPARE(ChatRowDelegate::drawLine(&painter, QRect(4, 3, width, 22), text, font,
                                               QColor(0x20, 0x30, 0x40), elide),
                     advance);
            painter.end();
            QCOMPARE(drawn, expected);
        }
    }
}

// The chip strip shows a thin bar when it holds more than its width, and a
// drag with the mouse scrolls it without choosing the chip it started on.
void TestHomeChatList::folderStripScrollsByItsBarAndADrag()
{
    FolderTabs strip;
    QList<Folder> folders;
    for (int i = 0; i < 10; ++i)
        folders.append({QStringLiteral("f%1").arg(i), QStringLiteral("Weekend plans 🌄 %1").arg(i), {}});
    strip.setFolders(folders, {}, std::nullopt);
    strip.resize(320, 52);
    strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    QScrollBar *bar = strip.horizontalScrollBar();
    // The range must be well above the 60 pixels dragged below; otherwise the bar would stop at
    // its maximum and the exact comparison would fail for the wrong reason.
    QTRY_VERIFY(bar->maximum() > 100);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->height(), 4);
    QSignalSpy selected(&strip, &FolderTabs::folderSelected);
    auto *chip = strip.findChild<QPushButton *>(QStringLiteral("folder-tab-f0"));
    QVERIFY(chip);
    const QPoint from = chip->rect().center();
    QTest::mousePress(chip, Qt::LeftButton, {}, from);
    // The pointer goes 60 pixels to the left, so the content follows it and the bar moves from 0
    // to 60, one step for each pixel.
    QTest::mouseMove(chip, from - QPoint(60, 0));
    QTest::mouseRelease(chip, Qt::LeftButton, {}, from - QPoint(60, 0));
    QCOMPARE(bar->value(), 60);
    QCOMPARE(selected.count(), 0);
    // A tap still chooses.
    QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
    QCOMPARE(selected.count(), 1);
}

using namespace Qt::StringLiterals;

// Tapping the chip chosen already keeps it chosen; holding a folder chip
// opens its menu where it was pressed, and the release chooses nothing.
void TestHomeChatList::folderChipsStayChosenAndOpenTheMenuOnALongPress()
{
    FolderTabs strip;
    const QList<Folder> folders{{u"f0"_s, u"Work"_s, {}}, {u"f1"_s, u"Family"_s, {}}};
    strip.setFolders(folders, {}, u"f0"_s);
    strip.resize(480, 52);
    strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    QSignalSpy selected(&strip, &FolderTabs::folderSelected);
    QSignalSpy menu(&strip, &FolderTabs::folderMenuRequested);
    auto *chosen = strip.findChild<QPushButton *>(u"folder-tab-f0"_s);
    QVERIFY(chosen->isChecked());
    QTest::mouseClick(chosen, Qt::LeftButton, {}, chosen->rect().center());
    // A tap on the chosen chip is still reported, although nothing changes. The owner answers with
    // setFolders, which the test does by hand below.
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.last().at(0).value<std::optional<QString>>(), std::optional<QString>(u"f0"_s));
    strip.setFolders(folders, {}, u"f0"_s);
    // The same button is asked again after setFolders, so the strip has to keep its chips when the
    // folders stay the same instead of making new ones.
    QVERIFY(chosen->isChecked());

    auto *other = strip.findChild<QPushButton *>(u"folder-tab-f1"_s);
    const QPoint at = other->rect().center();
    QTest::mousePress(other, Qt::LeftButton, {}, at);
    // The button stays down while this wait runs the event loop, which gives the strip the time to
    // recognise the long press. The menu must come before any release.
    QTRY_COMPARE(menu.count(), 1);
    QCOMPARE(menu.last().at(0).value<Folder>().id, u"f1"_s);
    QCOMPARE(menu.last().at(1).toPoint(), other->mapToGlobal(at));
    QTest::mouseRelease(other, Qt::LeftButton, {}, at);
    // The count is still the one from the earlier tap: once the menu was requested, the release
    // must not count as a click.
    QCOMPARE(selected.count(), 1);
    QVERIFY(!other->isChecked());
}

// A chip's unread badge stands 4 px after the name (whatever the name's
// length), and the folder menu's entries are 48 high.
void TestHomeChatList::folderBadgeFollowsTheNameAndMenuRowsAre48High()
{
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        FolderTabs strip;
        const QList<Folder> folders{{u"f0"_s, u"Work"_s, {}},
                                    {u"f1"_s, u"Weekend plans with the family 🌄"_s, {}}};
        // The counts have four, one and two digits, so the gap is measured beside badges of
        // different widths as well as after names of different lengths.
        strip.setFolders(folders, {{QString(), 1200}, {u"f0"_s, 7}, {u"f1"_s, 42}}, u"f0"_s);
        strip.resize(640, 52);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        for (const QString &id : {u"all"_s, u"f0"_s, u"f1"_s}) {
            auto *chip = strip.findChild<QPushButton *>(u"folder-tab-"_s + id);
            auto *badge = chip ? chip->findChild<QLabel *>(u"folder-unread-"_s + id) : nullptr;
            QVERIFY(badge);
            QTRY_VERIFY(badge->isVisible());
            // The name's last drawn column, read from the pixels left of the badge.
            const QImage image = chip->grab().toImage();
            const qreal ratio = image.devicePixelRatio();
            // The reference colour is taken right of the badge, where the chip has no text.
            // Geometry is in logical pixels and pixelColor() in device pixels, hence the factor.
            const QColor plain =
                image.pixelColor(QPoint(badge->geometry().right() + 4, chip->height() / 2) * ratio);
            // A column counts as inked when one of its pixels differs from the reference by more
            // than 60, summed over red, green, blue and alpha. The top and bottom 8 pixels are
            // skipped to keep the chip's edge out of the search.
            const auto inked = [&](int x) {
                for (int y = 8; y < chip->height() - 8; ++y) {
                    const QColor at = image.pixelColor(QPoint(x, y) * ratio);
                    // A chip's fill is see-through: the alpha tells text apart too.
                    if (qAbs(at.red() - plain.red()) + qAbs(at.green() - plain.green()) +
                            qAbs(at.blue() - plain.blue()) + qAbs(at.alpha() - plain.alpha()) >
                        60)
                        return true;
                }
                return false;
            };
            // Searches leftwards from the column beside the badge. With the badge at 60 and the
            // last ink at 55, the gap is 60 - 55 - 1 = 4. The stop at 12 ends the search if no ink
            // is found, and the gap is then too wide to pass on a chip of ordinary width.
            int last = badge->x() - 1;
            while (last > 12 && !inked(last))
                --last;
            const int gap = badge->x() - last - 1;
            // The glyphs' side bearings leave a pixel or two on either side.
            QVERIFY2(gap >= 3 && gap <= 6, qPrintable(id + u" gap "_s + QString::number(gap)));
        }
        QVERIFY(saveScreenShot(&strip, u"folder-chips-badges-"_s + (dark ? u"dark"_s : u"light"_s)));
    }
    AppTheme::instance().apply(Brightness::Light);

    QWidget context;
    context.resize(300, 300);
    context.show();
    QVERIFY(QTest::qWaitForWindowExposed(&context));
    // Started detached so that the test can go on while the menu is open. The context widget is
    // the menu's parent, which is how the menu is found below.
    runDetached(ChatFoldersScreen::folderMenu(&context, {u"f0"_s, u"Work"_s, {}},
                                              context.mapToGlobal(QPoint(20, 20))),
                "test", "folder menu");
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = context.findChild<QMenu *>(u"folder-menu"_s)) != nullptr && menu->isVisible());
    QCOMPARE(menu->actions().size(), 3);
    for (QAction *entry : menu->actions())
        QCOMPARE(menu->actionGeometry(entry).height(), 48);
    menu->close();
    // The menu must also be gone from its parent after closing, or each opening would leave
    // another one behind. The pointer from above is not used past this point.
    QTRY_VERIFY(!context.findChild<QMenu *>(u"folder-menu"_s));
}

// Supplies main() with the application object and runs the slots. The moc output is included below
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestHomeChatList)
#include "tst_home_chat_list.moc"
