// The home screens drawn offscreen with realistic data, wide and narrow, in
// the light and dark themes, into the screens folder for a person to look at.
#include "HomeHarness.h"
#include "ScreenShot.h"
#include "features/calllog/CallLogScreen.h"
#include "features/contacts/ContactsScreen.h"
#include "features/home/ArchivedChatsScreen.h"
#include "features/home/ChatActions.h"
#include "features/home/ChatFoldersScreen.h"
#include "features/home/HomeDrawer.h"
#include "features/newchat/NewChatScreen.h"
#include "features/requests/MessageRequestsScreen.h"
#include "widgets/popup/SheetDialog.h"

#include <QtCore/QDir>
#include <QtWidgets/QToolButton>

namespace {

// An account with the chats a busy person has: long titles, emoji, a draft,
// someone typing, unread and muted chats, a pinned one, an online peer, an own
// message that failed, a photo, the official chat, an archived chat, folders.
void fill(HomeHarness &h)
{
    FakeConversation &c = *h.conv;
    c.addUser({"u2", "Amélie Dubois 🌸", {}, "amelie"});
    c.addUser({"u3", "Jonathan Archibald Worthington", {}, "jaw"});
    c.addUser({"u4", "Priya", {}, "priya"});
    c.addUser({"u5", "Kestrano", {}, "kestrano"});
    c.serveUsers();
    // The last argument is the chat's id. liven() and renderHome() name chats by these literals
    // ("family", "review", "trip"), as does the refused route for "priya", so changing an id here
    // means changing it there too.
    const QString family = c.addGroupChat("Family 👨‍👩‍👧", {"u1", "u2", "u4"}, "family");
    c.addMessage(family, "u4", "Dinner at 7 on Sunday?");
    const QString news = c.addGroupChat("Kestrano News 📣", {"u1", "u5"}, "news");
    c.setChatType(news, "channel");
    // Nothing here marks these 120 messages read for u1, unlike the official chat further down,
    // which leaves the row with a large unread count to lay out.
    for (int i = 0; i < 120; ++i)
        c.addMessage(news, "u5", QStringLiteral("Release notes, part %1: faster start, new themes").arg(i));
    const QString amelie = c.addDirectChat("u1", "u2", "amelie");
    c.addMessage(amelie, "u2", "Les photos sont magnifiques !");
    c.addMessage(amelie, "u1", "Merci ! I'll send the rest tonight 😊");
    // Has to follow both messages: the last sequence is taken at the moment of the call, so u2 has
    // then read u1's reply as well.
    c.readAs("u2", amelie, c.lastSequence(amelie));
    const QString review = c.addGroupChat("Design Review — Q3 launch planning with the whole product team 🚀",
                                          {"u1", "u2", "u3", "u4"}, "review");
    c.addMessage(review, "u3",
                 "I've pushed the new mock-ups to the shared drive, please take a look before Friday");
    c.addMessage(review, "u4", "Looks great");
    c.addMessage(review, "u3", "Thanks! Two more screens to go");
    const QString jon = c.addDirectChat("u1", "u3", "jon");
    c.addMessage(jon, "u3", "Can you call me when you're free?");
    const QString trip = c.addGroupChat("Hiking trip ⛰️", {"u1", "u3", "u4"}, "trip");
    c.addMessage(trip, "u4", "Weather looks fine for Saturday");
    const QString priya = c.addDirectChat("u1", "u4", "priya");
    c.addMessage(priya, "u4", "📷 Photo");
    const QString official = c.addGroupChat("Kestrano", {"u1", "u5"}, "official");
    // The flag is set afterwards because addGroupChat() is given just a title, members and an id;
    // the chat is otherwise an ordinary group with u5.
    c.updateChat(official, {{"is_service", true}});
    c.addMessage(official, "u5", "Your login code was used on a new device.");
    c.readAs("u1", official, c.lastSequence(official));
    const QString old = c.addGroupChat("Book club 2019", {"u1", "u2"}, "bookclub");
    c.addMessage(old, "u2", "See you next month");
    // The folders hold ids returned above, so they come after the chats. renderHome() relies on
    // "f1" being Work with review and jon, and selects "f2" for the narrow folder picture.
    h.home->folders = {{"f1", "Work", {review, jon}}, {"f2", "Friends", {amelie, trip, priya}}};
    // Stories: Amélie's and the channel's unseen, Jonathan's seen, Ann's own.
    h.home->stories = {FakeHomeRoutes::story("s1", "u2", false), FakeHomeRoutes::story("s2", "u3", true),
                       FakeHomeRoutes::story("s3", news, false), FakeHomeRoutes::story("s4", "u1", false)};
}

// Adds the states that need a running client: preferences, a draft, socket events and a refused
// send. It works through the store, so it runs after fill() has made the chats and start() has
// brought up the harness.
void liven(HomeHarness &h)
{
    // The optional arguments are, in order, archived, pinned and muted until. This call pins
    // family, the next mutes news up to the year 9999, and the one after archives bookclub;
    // nullopt marks a preference the call does not name.
    runSync(h.store->updateChatPreferences("family", std::nullopt, true));
    runSync(h.store->updateChatPreferences("news", std::nullopt, std::nullopt,
                                           QStringLiteral("9999-12-31T00:00:00.000Z")));
    runSync(h.store->updateChatPreferences("bookclub", true));
    runSync(h.store->saveDraft("jon", QStringLiteral("Sure, after 5 works for me")));
    h.conv->pushToUser("u1", "user.presence", {{"user_id", "u2"}, {"is_online", true}});
    h.conv->setTyping("u4", "trip", true);
    // The refusal must be in place before the send below. The 403 is what turns the message to
    // priya into a failed one of the user's own.
    h.server.route("POST", "/api/v1/chats/priya/messages",
                   FakeResponse::error(403, "forbidden", "You can't message this user."));
    // runSync() passes on the exception of the call it waits for, and here a failure is the wanted
    // result, so it is swallowed.
    try {
        runSync(h.store->sendText("priya", QStringLiteral("Did you get my photo?"), {}));
    } catch (...) {
    }
    // The presence and typing events have come by socket.
    QTRY_VERIFY_WITH_TIMEOUT(h.store->isOnline("u2") && h.store->typingIn("trip").contains("u4"),
                             kTestConditionLimitMs);
    h.settle();
}

} // namespace

// Both tests are driven by data rows and build a new HomeHarness for each row, so no chat or
// window carries over. The theme does carry over, being a singleton.
class TestHomeScreens : public QObject {
    Q_OBJECT
private slots:
    void renderHome_data();
    void renderHome();
    void listsReloadOnRequest_data();
    void listsReloadOnRequest();
};

void TestHomeScreens::renderHome_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Walks one window through its states, wide first and narrow afterwards. Each step undoes what it
// opened, be it a drawer, a selection or a popup, because leftovers would show in the next
// picture.
void TestHomeScreens::renderHome()
{
    QFETCH(bool, dark);
    // Set before the harness builds its window, so that the widgets start out in this theme. The
    // last line goes back to light for whatever runs next.
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    HomeHarness h;
    fill(h);
    QVERIFY(h.start(1280, 800));
    liven(h);
    // Folders, archived chats and the Updates dot arrive on their own time. Without these three
    // waits the first picture could be taken before they are there.
    QTRY_COMPARE(h.list()->folders().size(), 2);
    QTRY_VERIFY(!h.list()->archived().isEmpty());
    QTRY_VERIFY(h.shell->tabs()->updatesDot());
    h.clickRow("review");
    QVERIFY(saveScreenShot(h.window.get(), "home-wide-" + theme));

    h.list()->findChild<QToolButton *>(QStringLiteral("menu-button"))->click();
    QVERIFY(saveScreenShot(h.window.get(), "home-drawer-" + theme));
    h.list()->closeDrawer();

    h.list()->toggleSelected("amelie");
    h.list()->toggleSelected("trip");
    QVERIFY(saveScreenShot(h.window.get(), "home-selection-" + theme));
    h.list()->clearSelection();

    h.list()->openArchive();
    // The screen is looked up once, so openArchive() must have created it by the time it returns;
    // only its loading is waited for.
    auto *archive = h.window->findChild<ArchivedChatsScreen *>();
    QTRY_VERIFY(archive && archive->loaded());
    QVERIFY(saveScreenShot(h.window.get(), "home-archive-" + theme));
    PopupRouting::closeDesktopPopups();

    h.list()->openFolderSettings();
    ChatFoldersScreen *folders = nullptr;
    // The lookup is part of the polled condition because the screen may appear later than the
    // call. The && keeps loading() from being called on a null pointer until then.
    QTRY_VERIFY((folders = h.window->findChild<ChatFoldersScreen *>()) && !folders->loading());
    QVERIFY(saveScreenShot(h.window.get(), "home-folders-" + theme));
    // The call returns while its sheet is still open, which lets the test find the sheet by name,
    // picture it and reject it. The result stays in a local meanwhile; the mute sheet below is
    // handled the same way.
    auto choosing = ChatFoldersScreen::chooseFolderChats(folders, {"f1", "Work", {"review", "jon"}});
    auto *sheet = h.waitForDialog<FolderChatsSheet>("folder-chats-sheet");
    QVERIFY(sheet);
    sheet->resize(420, 640);
    QVERIFY(saveScreenShot(sheet, "home-folder-chats-" + theme));
    sheet->reject();
    PopupRouting::closeDesktopPopups();

    auto muting = ChatActions::applyChatAction(h.list(), h.chat("trip"), "mute");
    QDialog *mute = h.waitForDialog("mute-sheet");
    QVERIFY(mute);
    QVERIFY(saveScreenShot(mute, "home-mute-" + theme));
    mute->reject();

    // 700 is under the 900 at which the shell turns wide, so the list now fills the window and
    // chats open as pages. All pictures from here on are narrow.
    h.window->resize(700, 800);
    QTRY_VERIFY(!h.shell->isWide());
    QVERIFY(saveScreenShot(h.window.get(), "home-narrow-" + theme));
    h.list()->selectFolder(QStringLiteral("f2"));
    QVERIFY(saveScreenShot(h.window.get(), "home-narrow-folder-" + theme));
    // No folder means all chats again. Left on "f2", the list would still be filtered when the
    // first tab is shown again.
    h.list()->selectFolder(std::nullopt);
    h.shell->tabs()->setCurrentIndex(1);
    QVERIFY(saveScreenShot(h.window.get(), "home-narrow-groups-" + theme));
    h.shell->tabs()->setCurrentIndex(0);
    h.clickRow("amelie");
    // Depth 2 is the home page plus the chat's page. It is popped after the picture, since the
    // waiting title looked for below belongs to the list.
    QTRY_COMPARE(h.navigator->depth(), 2);
    QVERIFY(saveScreenShot(h.window.get(), "home-narrow-chat-" + theme));
    h.navigator->pop();
    // A reload that fails with chats listed: the title waits for the network.
    h.server.route("GET", "/api/v1/chats",
                   FakeResponse::error(500, QStringLiteral("server_error"), QStringLiteral("Busy.")));
    // There is no catch here although runSync() passes exceptions on: refreshChats() has to absorb
    // the 500 itself and show it through the list's title.
    runSync(h.store->refreshChats());
    QTRY_VERIFY(h.list()->findChild<QWidget *>(QStringLiteral("waiting-for-network"))->isVisible());
    QVERIFY(saveScreenShot(h.window.get(), "home-narrow-waiting-" + theme, ScreenMotion::KeepsMoving));
    AppTheme::instance().apply(Brightness::Light);
}

using ScreenMaker = std::function<QWidget *()>;
// Lets a std::function travel through the test's data table, which stores its cells by meta type.
Q_DECLARE_METATYPE(ScreenMaker)

// Each list that a phone pulls down to reload has a Refresh button and F5:
// both fetch the list again.
void TestHomeScreens::listsReloadOnRequest_data()
{
    // A row holds a factory and not a widget, as the screen can only be made once the test's
    // harness is running. An empty factory stands for the chat list that the shell already shows.
    QTest::addColumn<ScreenMaker>("make");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    // Three rows share this path, so "query" tells their requests apart: empty means a plain
    // fetch, otherwise the named query item must be present.
    QTest::newRow("chat list") << ScreenMaker() << "chat-list-refresh"
                               << "/api/v1/chats"
                               << "";
    QTest::newRow("archive") << ScreenMaker([] { return new ArchivedChatsScreen(); }) << "archive-refresh"
                             << "/api/v1/chats"
                             << "archived";
    QTest::newRow("requests") << ScreenMaker([] { return new MessageRequestsScreen(); }) << "requests-refresh"
                              << "/api/v1/chats"
                              << "requests";
    QTest::newRow("new chat") << ScreenMaker([] { return new NewChatScreen(); }) << "new-chat-refresh"
                              << "/api/v1/contacts"
                              << "";
    QTest::newRow("contacts") << ScreenMaker([] { return new ContactsScreen(); }) << "contacts-refresh"
                              << "/api/v1/contacts"
                              << "";
    QTest::newRow("call log") << ScreenMaker([] { return new CallLogScreen(); }) << "call-log-list-refresh"
                              << "/api/v1/calls"
                              << "";
}

// Counts the matching GET requests before and after each way of reloading. F5 has to raise the
// count first, then the button has to raise it once more.
void TestHomeScreens::listsReloadOnRequest()
{
    QFETCH(ScreenMaker, make);
    QFETCH(QString, button);
    QFETCH(QString, path);
    QFETCH(QString, query);
    HomeHarness h;
    fill(h);
    // Narrow: a screen opens as a page of the window, where the keys go.
    QVERIFY(h.start(420, 800));
    // The row without a factory tests the shell's own list; the others replace this with a new
    // screen opened from that list.
    QWidget *screen = h.list();
    if (make) {
        screen = make();
        PopupRouting::openScreen(h.list(), screen);
    }
    // For "chat list" the query is empty, so a GET of /api/v1/chats counts unless it carries
    // "archived" or "requests". For "archive" the same path counts only with "archived". A reload
    // of another list therefore cannot pass for this one.
    auto fetches = [&] {
        int count = 0;
        for (const FakeRequest &request : h.server.requests("GET", path)) {
            const bool special = request.hasQueryItem("archived") || request.hasQueryItem("requests");
            if (query.isEmpty() ? !special : request.hasQueryItem(query))
                ++count;
        }
        return count;
    };
    // The screen's own first load must have reached the server before the baseline is taken, or it
    // would be mistaken for the answer to F5.
    if (make)
        QTRY_VERIFY(fetches() >= 1);
    // The catch-up after the socket opened asks for calls too: let it end.
    QVERIFY(h.settle());
    QTest::qWait(50);
    // Taken after the settling and the short wait, so that requests already under way are part of
    // the baseline.
    const int before = fetches();

    h.window->activateWindow();
    // Keyboard focus needs an active window; without one focusWidget() can be null and there is
    // nothing to send the key to.
    QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
    auto *refresh = screen->findChild<QToolButton *>(button);
    QVERIFY(refresh);
    QCOMPARE(refresh->toolTip(), QStringLiteral("Refresh (F5)"));
    refresh->setFocus();
    // The key goes to whichever widget has the focus, so that widget must be inside the screen for
    // F5 to reach the screen's own handling.
    QTRY_VERIFY(screen->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    QTRY_VERIFY(fetches() > before);
    // A new baseline: measured against the first one, the click would pass on the strength of the
    // F5 fetch alone.
    const int afterKey = fetches();
    refresh->click();
    QTRY_VERIFY(fetches() > afterKey);
}

QTEST_MAIN(TestHomeScreens)
#include "tst_home_screens.moc"
