// The home shell: its two layouts and the list pane's width, chats opened in
// the pane or as pages, popup routing, the drawer and the keyboard, the story
// feed behind the Updates dot and the rows' story rings, and shared content.
#include "HomeHarness.h"
#include "ScreenShot.h"
#include "core/channel/MethodChannel.h"
#include "core/config/AppSettings.h"
#include "core/net/ApiException.h"
#include "core/text/LinkOpener.h"
#include "features/actions/ChatPicker.h"
#include "features/drive/CloudStorageDialog.h"
#include "features/drive/CloudStorageScreen.h"
#include "features/home/ChatRowDelegate.h"
#include "features/home/ConversationPlaceholder.h"
#include "features/home/HomeDrawer.h"
#include "features/home/HomePage.h"
#include "features/home/HomeSignals.h"
#include "features/stories/StoriesFeedScreen.h"
#include "features/thread/ChatThreadScreen.h"
#include "models/ChatRowTexts.h"
#include "services/links/LinkIntake.h"
#include "services/links/ShareIntake.h"
#include "services/stories/StoryFeed.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QSettings>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolButton>

namespace {

// A screen that can close itself and push a second page, as screens do.
QWidget *screenNamed(const QString &name)
{
    // The name serves as page title and as object name. The popup tests find the page again
    // through the object name, so names must differ within a test.
    auto *page = new HomePage(name);
    page->setObjectName(name);
    return page;
}

// Builds a chat through the same JSON parsing that server answers use. The tests that call it look
// at nothing but the id, so the other fields are fixed.
Chat chatOf(const QString &id)
{
    return Chat::fromJson(JsonValue::fromQt(QJsonObject{{"id", id},
                                                        {"type", "group"},
                                                        {"last_sequence", 0},
                                                        {"unread_count", 0},
                                                        {"created_at", "2026-01-01T00:00:00Z"}}));
}

// Like chatOf(), with a choice of type and an optional peer. The peer is left out of the JSON
// altogether when none is given, as for the channel and group rows.
Chat chatWith(const QString &id, const QString &type, const std::optional<QString> &peerId = std::nullopt)
{
    QJsonObject json{{"id", id},           {"type", type},      {"title", "Ann"},
                     {"last_sequence", 0}, {"unread_count", 0}, {"created_at", "2026-01-01T00:00:00Z"}};
    if (peerId)
        json.insert("peer", QJsonObject{{"id", *peerId}, {"display_name", "Ann"}});
    return Chat::fromJson(JsonValue::fromQt(json));
}

// Uses the JSON that the fake server sends, so stories set directly and stories loaded over the
// network have the same shape.
Story storyBy(const QString &id, const QString &authorId, bool viewed)
{
    return Story::fromJson(JsonValue::fromQt(FakeHomeRoutes::story(id, authorId, viewed)));
}

// Keeps the order of the list, so comparing the result checks the order of the stories as well as
// which ones are there.
QStringList idsOf(const QList<Story> &stories)
{
    QStringList ids;
    for (const Story &story : stories)
        ids << story.id;
    return ids;
}

} // namespace

// Tests that need a window build their own HomeHarness, while the last few about rows and the feed
// work on bare objects. Singletons such as the theme, the lifecycle and the link opener outlive a
// test, so tests that change them put them back.
class TestHomeShell : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and each data row. It wipes the stored settings, so a width
    // saved by one drag test cannot become the starting width of the next, and "nothing stored"
    // really means that.
    void init() { QSettings(QSettings::IniFormat, QSettings::UserScope, "Kestrano", "Kestrano").clear(); }
    void layoutSwitchesAt900();
    void eachPaneShowsItsOwnSnackBars_data();
    void eachPaneShowsItsOwnSnackBars();
    void tabPagesAreBuiltWhenFirstShownAndKept();
    void listPaneWidthIsClamped_data();
    void listPaneWidthIsClamped();
    void draggingPastTheBoundRemembersTheDrag();
    void chatsOpenInThePaneOrAsPages();
    void popupsOpenInPanesOrForWideWindows();
    void popupsCloseWithTheirScreensAndNewestFirst();
    void openerInAPopupClosesItAndShowsThePane();
    void keyboardMovesThroughChatsAndSearches();
    void keyboardAloneOpensAChat();
    void drawerDimsTheConversationPane();
    void drawerOpensSavedMessagesCloudStorageAndTurnsTheTheme();
    void adjacentChatIdSteps();
    void storyFeedAnswers();
    void storyFeedLoadsAndKeepsItsListOnFailure();
    void updatesDotFollowsTheFeed();
    void rowsRingAvatarsWithStories_data();
    void rowsRingAvatarsWithStories();
    void ringIsPaintedAroundASmallerAvatar();
    void badgesAndPinSitJustBelowTheTime_data();
    void badgesAndPinSitJustBelowTheTime();
    void sharedContentIsTakenOnce();
    void linksFromOutsideOpenInThePane();
};

void TestHomeShell::layoutSwitchesAt900()
{
    // Starts one pixel below the boundary and then moves onto it: 899 is still narrow, 900 is
    // already wide.
    HomeHarness h;
    QVERIFY(h.start(899, 700));
    QVERIFY(!h.shell->isWide());
    QVERIFY(!h.shell->splitter()->isVisible());
    QVERIFY(h.shell->tabs()->bar()->isVisible());
    h.window->resize(900, 700);
    QTRY_VERIFY(h.shell->isWide());
    QVERIFY(h.shell->splitter()->isVisible());
    QVERIFY(h.shell->findChild<QWidget *>(QStringLiteral("chat-list-resize")));
    // No chat has been opened, so the conversation pane shows its placeholder.
    QVERIFY(h.shell->findChild<NoChatOpen *>()->isVisible());
    // The tabs keep their state across the switch.
    h.shell->tabs()->setCurrentIndex(2);
    h.window->resize(700, 700);
    QTRY_VERIFY(!h.shell->isWide());
    QCOMPARE(h.shell->tabs()->currentIndex(), 2);
}

void TestHomeShell::eachPaneShowsItsOwnSnackBars_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// A snack bar raised inside the list pane or the conversation pane shows
// centred over that pane, not over the window; a window-wide one stays on the
// window's own host.
void TestHomeShell::eachPaneShowsItsOwnSnackBars()
{
    QFETCH(bool, dark);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    // A failing QVERIFY returns from the function at once, so the light theme is restored by a
    // guard and not by a last line.
    const auto restore = qScopeGuard([] { AppTheme::instance().apply(Brightness::Light); });
    HomeHarness h;
    QVERIFY(h.start(1280, 800));
    auto *listPane = h.shell->findChild<QWidget *>(QStringLiteral("list-pane"));
    auto *conversationPane = h.shell->findChild<QWidget *>(QStringLiteral("conversation-pane"));
    SnackBarHost *windowHost = SnackBarHost::of(h.window.get());
    QVERIFY(windowHost && windowHost->parentWidget() == h.window.get());
    // Raises a bar from a widget inside a pane and reports where it ended up. The bar lasts a
    // minute, so it is still up for the later checks and for the picture.
    const auto shownOver = [](QWidget *inside, QWidget *pane, const QString &text) {
        showSnackBar(inside, text, 60000);
        SnackBarHost *host = SnackBarHost::of(inside);
        // Comes before the geometry checks because they depend on it: the host's geometry is in
        // its parent's coordinates, which can be compared with pane->rect() only when that parent
        // is the pane.
        if (!host || host->parentWidget() != pane || host->currentText() != text)
            return false;
        // Centred over the pane, and inside it.
        return pane->rect().contains(host->geometry()) &&
               qAbs(host->geometry().center().x() - pane->width() / 2) <= 1;
    };
    QVERIFY(shownOver(h.list(), listPane, QStringLiteral("Chat archived")));
    NoChatOpen *placeholder = h.shell->findChild<NoChatOpen *>();
    QVERIFY(shownOver(placeholder, conversationPane, QStringLiteral("Link copied to the clipboard")));
    // Both bars are still up, so this shows that neither was raised on the window's host as well.
    QVERIFY(!windowHost->showing());
    QVERIFY(saveScreenShot(h.window.get(), dark ? QStringLiteral("home-pane-snack-bars-dark")
                                                : QStringLiteral("home-pane-snack-bars-light")));
}

void TestHomeShell::tabPagesAreBuiltWhenFirstShownAndKept()
{
    HomeHarness h;
    h.conv->addUser({"u2", "Bob"});
    // Forty chats are more rows than the window can show, which gives both lists something to
    // scroll. All are groups, so the All and the Groups tab list the same forty.
    for (int i = 0; i < 40; ++i) {
        const QString chat = h.conv->addGroupChat(QStringLiteral("Group %1").arg(i), {"u1", "u2"});
        h.conv->addMessage(chat, "u2", QStringLiteral("m%1").arg(i));
    }
    QVERIFY(h.start(1280, 800));
    h.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
    HomeTabs *tabs = h.shell->tabs();
    // Counts widgets by object name across the whole shell, so it catches a page built too early
    // (1 in place of 0) and one built twice (2 in place of 1).
    auto built = [&h](const char *name) {
        return h.shell->findChildren<QWidget *>(QLatin1String(name)).size();
    };
    // Only the shown tab is there at start.
    QCOMPARE(built("chat-list-screen"), 1);
    QCOMPARE(built("chat-list-screen-group"), 0);
    QCOMPARE(built("chat-list-screen-channel"), 0);
    QCOMPARE(h.shell->findChildren<StoriesFeedScreen *>().size(), 0);

    QTRY_COMPARE(h.shownIds().size(), 40);
    QScrollBar *allBar = h.list(0)->view()->verticalScrollBar();
    // The scroll range is known only after the rows have been laid out; until then the maximum is
    // 0 and setting a position would do nothing.
    QTRY_VERIFY(allBar->maximum() > 0);
    allBar->setValue(allBar->maximum());
    const int allAt = allBar->value();

    // Choosing a tab builds its page once; each keeps its scroll position.
    tabs->setCurrentIndex(1);
    QCOMPARE(built("chat-list-screen-group"), 1);
    ChatListScreen *groups = h.list(1);
    QVERIFY(groups->isVisible());
    QTRY_COMPARE(h.shownIds(1).size(), 40);
    QScrollBar *groupBar = groups->view()->verticalScrollBar();
    QTRY_VERIFY(groupBar->maximum() > 0);
    // Half way down, while the first list stands at its end. The two positions must differ,
    // otherwise a scroll position shared between the tabs would go unnoticed.
    groupBar->setValue(groupBar->maximum() / 2);
    const int groupsAt = groupBar->value();
    QVERIFY(groupsAt > 0 && groupsAt != allAt);
    tabs->setCurrentIndex(0);
    QCOMPARE(allBar->value(), allAt);
    tabs->setCurrentIndex(1);
    QCOMPARE(h.list(1), groups);
    QCOMPARE(groupBar->value(), groupsAt);
    QCOMPARE(built("chat-list-screen-group"), 1);
    QCOMPARE(built("chat-list-screen-channel"), 0);

    // Index 3 is Updates and index 2 Channels. The Updates page is active only while its tab is
    // shown, and coming back must give the same object, not a new one.
    tabs->setCurrentIndex(3);
    QCOMPARE(h.shell->findChildren<StoriesFeedScreen *>().size(), 1);
    StoriesFeedScreen *updates = tabs->updates();
    QVERIFY(updates->isVisible());
    QVERIFY(updates->active());
    tabs->setCurrentIndex(2);
    QVERIFY(!updates->active());
    QCOMPARE(built("chat-list-screen-channel"), 1);
    tabs->setCurrentIndex(3);
    QCOMPARE(tabs->updates(), updates);
    QCOMPARE(h.shell->findChildren<StoriesFeedScreen *>().size(), 1);

    // Tab leads from a list built late to the tab bar and Shift+Tab back,
    // as from the one built at start.
    for (int tab : {0, 1}) {
        // Tab 0 was built at start and tab 1 later. A page added late lands at the end of Qt's
        // focus chain unless it is put in its place, which is what the second pass checks.
        tabs->setCurrentIndex(tab);
        ChatListView *view = h.list(tab)->view();
        view->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(view));
        QTest::keyClick(view, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("home-tab-chats"));
        // Going back may land on any control of the list page, not necessarily on the rows, so the
        // check asks only whether the focus is inside that page.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY2(h.list(tab)->isAncestorOf(QApplication::focusWidget()), qPrintable(QString::number(tab)));
    }

    // The selection bar, made on the first selection, stands between the
    // list's bar and its rows for Tab too.
    tabs->setCurrentIndex(0);
    ChatListScreen *all = h.list(0);
    // The bar does not exist before the first selection, so its place in the tab order has to be
    // set when it is made.
    QVERIFY(!all->findChild<QWidget *>(QStringLiteral("selection-bar")));
    all->toggleSelected(h.shownIds().first());
    auto *selectionBar = all->findChild<QWidget *>(QStringLiteral("selection-bar"));
    QVERIFY(selectionBar && selectionBar->isVisible());
    auto *cancel = selectionBar->findChild<QWidget *>(QStringLiteral("selection-cancel"));
    cancel->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), cancel);
    // Tabs through the bar's buttons until the focus leaves it. The limit of 8 turns a focus chain
    // that never leaves the bar into a failed check below in place of an endless loop.
    for (int i = 0; i < 8 && selectionBar->isAncestorOf(QApplication::focusWidget()); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(all->view()));
    // Clearing hides the bar but keeps it, which is why the pointer can still be asked whether it
    // is visible.
    all->clearSelection();
    QVERIFY(!selectionBar->isVisible());
}

void TestHomeShell::listPaneWidthIsClamped_data()
{
    // The expected widths follow from a minimum of 300 and a maximum that is the smaller of 600
    // and the window's width less 420. For 900 that gives 480, for 1000 it gives 580, and for 1280
    // the 860 left over is cut to 600.
    QTest::addColumn<int>("window");
    QTest::addColumn<double>("stored");
    QTest::addColumn<int>("shown");
    QTest::newRow("900, stored 700") << 900 << 700.0 << 480;
    QTest::newRow("900, stored 250") << 900 << 250.0 << 300;
    QTest::newRow("1000, stored 700") << 1000 << 700.0 << 580;
    QTest::newRow("1280, stored 700") << 1280 << 700.0 << 600;
    // A negative width stands for no stored setting; the test then leaves the key unset and
    // expects the default of 380.
    QTest::newRow("1280, nothing stored") << 1280 << -1.0 << 380;
}

void TestHomeShell::listPaneWidthIsClamped()
{
    QFETCH(int, window);
    QFETCH(double, stored);
    QFETCH(int, shown);
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Kestrano", "Kestrano");
    if (stored > 0)
        settings.setValue("chat_list_width", stored);
    // Written out before the harness starts, because the shell reads the width through a settings
    // object of its own.
    settings.sync();
    // Checks the calculation alone first, then the same number on a laid-out shell, so a failure
    // tells whether the sum or the layout is wrong.
    QCOMPARE(HomeShell::clampedListWidth(stored > 0 ? stored : HomeShell::kDefaultListWidth, window), shown);
    HomeHarness h;
    QVERIFY(h.start(window, 700));
    QTRY_COMPARE(h.shell->shownListWidth(), shown);
}

// Each step of a drag adds its movement to the width as shown; past the upper
// bound the pane stays put while the remembered width goes beyond it, and a
// drag back starts from the bound.
void TestHomeShell::draggingPastTheBoundRemembersTheDrag()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Kestrano", "Kestrano");
    settings.setValue("chat_list_width", 580.0);
    settings.sync();
    HomeHarness h;
    QVERIFY(h.start(1280, 700));
    QTRY_COMPARE(h.shell->shownListWidth(), 580);
    // A splitter's handle(1) is the one between its first and second widget; handle(0) exists but
    // is never shown.
    QWidget *handle = h.shell->splitter()->handle(1);
    // Sends a mouse event straight to the handle, dx pixels from the press point in the handle's
    // own coordinates. The global position is worked out when the event is sent, so it takes in
    // where the handle is by then.
    const auto send = [&](QEvent::Type type, int dx, Qt::MouseButtons held) {
        const QPointF at(2 + dx, 10);
        QMouseEvent event(type, at, handle->mapToGlobal(at), Qt::LeftButton, held, {});
        QCoreApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, 0, Qt::LeftButton);
    send(QEvent::MouseMove, 50, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, 50, Qt::NoButton);
    // 580 shown plus 50 dragged gives 630 to remember, while the pane stops at the bound of 600.
    // The 630 is what gets stored.
    QCOMPARE(h.shell->listWidth(), 630.0);
    QTRY_COMPARE(h.shell->shownListWidth(), 600);
    // Brings this settings object up to date with what the shell has saved before the value is
    // read.
    settings.sync();
    QCOMPARE(settings.value("chat_list_width").toDouble(), 630.0);
    send(QEvent::MouseButtonPress, 0, Qt::LeftButton);
    send(QEvent::MouseMove, -40, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, -40, Qt::NoButton);
    // The drag back counts from the 600 on screen: 600 - 40 = 560. Counting from the remembered
    // 630 would give 590, and the pane would lag behind the mouse.
    QCOMPARE(h.shell->listWidth(), 560.0);
    QTRY_COMPARE(h.shell->shownListWidth(), 560);
}

void TestHomeShell::chatsOpenInThePaneOrAsPages()
{
    HomeHarness h;
    h.conv->addUser({"u2", "Bob"});
    const QString bob = h.conv->addDirectChat("u1", "u2");
    h.conv->addMessage(bob, "u2", "hi");
    QVERIFY(h.start(1280, 800));
    h.clickRow(bob);
    QTRY_COMPARE(h.shell->openChatId(), std::optional<QString>(bob));
    // In the wide layout the chat sits on the conversation pane's own stack, and the window's
    // navigator stays at depth 1 with just the home page.
    auto *page = qobject_cast<ChatThreadScreen *>(h.shell->conversationStack()->top());
    QVERIFY(page);
    QCOMPARE(page->chatId(), bob);
    QCOMPARE(h.navigator->depth(), 1);

    // Narrow: the same click pushes the chat's page.
    h.window->resize(700, 800);
    QTRY_VERIFY(!h.shell->isWide());
    h.clickRow(bob);
    // The navigator now holds the home page and the chat's page. Which of the two ways is taken
    // depends on the layout at the time of the click.
    QTRY_COMPARE(h.navigator->depth(), 2);
    QCOMPARE(qobject_cast<ChatThreadScreen *>(h.navigator->top())->chatId(), bob);
}

void TestHomeShell::popupsOpenInPanesOrForWideWindows()
{
    HomeHarness h;
    // Tall enough for the popup's full height: nine tenths of 1000 is 900, more than the 760
    // expected below.
    QVERIFY(h.start(1280, 1000));
    // From the list pane: a popup of the default size.
    QWidget *popup = PopupRouting::openScreen(h.list(), screenNamed("one"));
    QVERIFY(popup);
    auto *panel = popup->findChild<QWidget *>(QStringLiteral("desktop-popup-panel"));
    QCOMPARE(panel->size(), QSize(420, 760));
    PopupRouting::closeDesktopPopups();
    h.window->resize(1280, 700);
    QTRY_COMPARE(h.window->height(), 700);
    popup = PopupRouting::openScreen(h.list(), screenNamed("two"));
    // In the lower window the height is limited to nine tenths of it: 700 * 0.9 = 630, less than
    // the usual 760.
    QCOMPARE(popup->findChild<QWidget *>(QStringLiteral("desktop-popup-panel"))->height(), 630);
    PopupRouting::closeDesktopPopups();
    // Popups go away with a delay after being closed, so the count is waited for before the next
    // part opens screens from elsewhere.
    QTRY_COMPARE(PopupRouting::openPopupCount(), 0);

    // Outside the panes only `anywhere` in a window wide enough makes a popup.
    auto *outside = new QWidget;
    // A page pushed over the home page lies in neither pane, so a screen opened from it gets no
    // popup by virtue of where it was opened.
    h.navigator->push(outside);
    h.window->resize(640, 700);
    QTRY_COMPARE(h.window->width(), 640);
    // The first option is `anywhere`. At 640 the window is just wide enough and a popup is
    // returned; at 639 openScreen() returns null and pushes the screen as a page.
    QVERIFY(PopupRouting::openScreen(outside, screenNamed("three"), {true, 520}));
    PopupRouting::closeDesktopPopups();
    h.window->resize(639, 700);
    QTRY_COMPARE(h.window->width(), 639);
    QVERIFY(!PopupRouting::openScreen(outside, screenNamed("four"), {true, 520}));
    QCOMPARE(h.navigator->top()->objectName(), QStringLiteral("four"));
    // Without the options a screen opened outside the panes becomes a page, so the result is null
    // here too.
    QVERIFY(!PopupRouting::openScreen(h.navigator->top(), screenNamed("five")));
}

void TestHomeShell::popupsCloseWithTheirScreensAndNewestFirst()
{
    HomeHarness h;
    QVERIFY(h.start(1280, 800));
    // A QPointer turns null when the popup is deleted, and that is how the test sees it go.
    QPointer<QWidget> popup = PopupRouting::openScreen(h.list(), screenNamed("first"));
    QWidget *first = popup->findChild<QWidget *>(QStringLiteral("first"));
    // A second page inside the popup: back returns to the screen, then closes.
    PopupRouting::openScreen(first, screenNamed("second"));
    // A screen opened from inside a popup goes onto the popup's own navigator and not into a
    // second popup.
    QCOMPARE(static_cast<DesktopPopup *>(popup.data())->navigator()->top()->objectName(),
             QStringLiteral("second"));
    QVERIFY(PopupRouting::closeScreen(static_cast<DesktopPopup *>(popup.data())->navigator()->top()));
    QVERIFY(popup && popup->isVisible());
    // With the second page gone, `first` is the popup's last page, so closing it closes the popup
    // as a whole.
    QVERIFY(PopupRouting::closeScreen(first));
    QTRY_VERIFY(!popup);

    QList<QPointer<QWidget>> popups;
    for (int i = 0; i < 3; ++i)
        popups << PopupRouting::openScreen(h.list(), screenNamed(QStringLiteral("p%1").arg(i)));
    QStringList closed;
    // The name is copied while the popup still has its page. When destroyed() is emitted it is too
    // late to look for the page through the popup.
    for (const auto &p : popups)
        connect(p, &QWidget::destroyed, h.window.get(),
                [&closed, name = p->findChild<HomePage *>()->objectName()] { closed << name; });
    PopupRouting::closeDesktopPopups();
    // The popups were opened as p0, p1, p2 and have to go in the opposite order, so that one
    // opened on top never outlasts the one beneath it.
    QTRY_COMPARE(closed, (QStringList{"p2", "p1", "p0"}));
    PopupRouting::closeDesktopPopups(); // nothing open: nothing happens
}

void TestHomeShell::openerInAPopupClosesItAndShowsThePane()
{
    HomeHarness h;
    h.conv->addUser({"u2", "Bob"});
    const QString bob = h.conv->addDirectChat("u1", "u2");
    h.conv->addMessage(bob, "u2", "hi");
    QVERIFY(h.start(1280, 800));
    QPointer<QWidget> popup = PopupRouting::openScreen(h.list(), screenNamed("inside"));
    QWidget *inside = popup->findChild<QWidget *>(QStringLiteral("inside"));
    // Two things must happen in one call: the popup holding the screen closes, and the chat opens
    // in the pane behind it.
    PopupRouting::openChatFromPopup(inside, bob);
    QTRY_VERIFY(!popup);
    QCOMPARE(h.shell->openChatId(), std::optional<QString>(bob));
    // With a message id the pane opener shows the chat at it.
    popup = PopupRouting::openScreen(h.list(), screenNamed("again"));
    PopupRouting::openChatFromPopup(popup->findChild<QWidget *>(QStringLiteral("again")), bob, std::nullopt,
                                    QStringLiteral("m1"));
    QTRY_VERIFY(!popup);
    QCOMPARE(h.shell->openChatId(), std::optional<QString>(bob));
    // A second shell that registered later keeps its opener when the first goes.
    auto *other = new HomeShell();
    delete h.shell;
    // The harness still holds the pointer, so it is nulled to keep the deleted shell from being
    // used through it.
    h.shell = nullptr;
    QVERIFY(PopupRouting::hasPaneChatOpener());
    delete other;
    QVERIFY(!PopupRouting::hasPaneChatOpener());
}

void TestHomeShell::keyboardMovesThroughChatsAndSearches()
{
    HomeHarness h;
    h.conv->addUser({"u2", "Bob"});
    QStringList chats;
    for (int i = 0; i < 3; ++i) {
        // The list puts the chat with the latest message first, so each new chat goes to the
        // front: the expected order is G2, G1, G0.
        chats.prepend(h.conv->addGroupChat(QStringLiteral("G%1").arg(i), {"u1", "u2"}));
        h.conv->addMessage(chats.first(), "u2", "m");
    }
    QVERIFY(h.start(1280, 800));
    QCOMPARE(h.shownIds(), chats);
    h.list()->view()->setFocus();
    // With no chat open, a step goes to the first one. Ctrl+Down then moves to the second just as
    // Alt+Down would, two more steps reach the third and stay there, and Alt+Up returns to the
    // second.
    QTest::keyClick(h.list()->view(), Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(h.shell->openChatId(), std::optional<QString>(chats.at(0)));
    QTest::keyClick(h.list()->view(), Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(h.shell->openChatId(), std::optional<QString>(chats.at(1)));
    QTest::keyClick(h.list()->view(), Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(h.list()->view(), Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(h.shell->openChatId(), std::optional<QString>(chats.at(2)));
    QTest::keyClick(h.list()->view(), Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(h.shell->openChatId(), std::optional<QString>(chats.at(1)));
    // Escape empties the pane; a second Escape changes nothing.
    QTest::keyClick(h.list()->view(), Qt::Key_Escape);
    QCOMPARE(h.shell->openChatId(), std::nullopt);
    QVERIFY(qobject_cast<NoChatOpen *>(h.shell->conversationStack()->top()));
    // Ctrl+K shows search inside the list pane.
    QTest::keyClick(h.list()->view(), Qt::Key_K, Qt::ControlModifier);
    // The search state is kept in a singleton. The close button below resets it, which also keeps
    // it from leaking into later tests.
    QVERIFY(HomeSignals::instance().paneSearch());
    QTRY_VERIFY(h.shell->findChild<QWidget *>(QStringLiteral("pane-search"))->isVisible());
    h.shell->findChild<QWidget *>(QStringLiteral("pane-search"))
        ->findChild<QToolButton *>("close-search")
        ->click();
    QVERIFY(!HomeSignals::instance().paneSearch());
    // Narrow: Ctrl+K pushes the search page.
    h.window->resize(700, 800);
    QTRY_VERIFY(!h.shell->isWide());
    // Resizing may have moved the focus, so it is put back on the rows before the shortcut is sent
    // again.
    h.list()->view()->setFocus();
    QTest::keyClick(h.list()->view(), Qt::Key_K, Qt::ControlModifier);
    QTRY_COMPARE(h.navigator->depth(), 2);
    QCOMPARE(qobject_cast<HomePage *>(h.navigator->top())->title(), QStringLiteral("Search"));
}

void TestHomeShell::keyboardAloneOpensAChat()
{
    HomeHarness h;
    h.conv->addUser({"u2", "Bob"});
    const QString a = h.conv->addGroupChat("A", {"u1", "u2"});
    h.conv->addMessage(a, "u2", "m");
    const QString b = h.conv->addGroupChat("B", {"u1", "u2"});
    h.conv->addMessage(b, "u2", "m");
    QVERIFY(h.start(1280, 800));
    ChatListView *view = h.list()->view();
    view->setFocus();
    // B has the later message and stands on top. The first Down makes B current, the second A, and
    // Return opens the current row, so A is expected.
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(h.shell->openChatId(), std::optional<QString>(a));
}

void TestHomeShell::drawerDimsTheConversationPane()
{
    HomeHarness h;
    QVERIFY(h.start(1280, 800));
    h.list()->findChild<QToolButton *>(QStringLiteral("menu-button"))->click();
    QTRY_VERIFY(h.list()->drawer());
    // The scrim is a child of the shell, outside the list that shows the drawer. The drawer covers
    // the list pane while the scrim dims the pane beside it.
    auto *scrim = h.shell->findChild<QWidget *>(QStringLiteral("menu-scrim"));
    QTRY_VERIFY(scrim->isVisible());
    QCOMPARE(h.list()->drawer()->headerTitle(), QStringLiteral("Ann Lee"));
    // A click on the dimmed pane closes the drawer. The drawer itself goes, whereas the scrim is
    // just hidden and can still be asked about.
    QTest::mouseClick(scrim, Qt::LeftButton);
    QTRY_VERIFY(!h.list()->drawer());
    QVERIFY(!scrim->isVisible());
}

// The drawer's Saved Messages asks the server for the chat and opens it (a
// refusal says why); Cloud Storage opens the drive, at its requests while
// any wait; the header's moon turns the night theme on.
void TestHomeShell::drawerOpensSavedMessagesCloudStorageAndTurnsTheTheme()
{
    HomeHarness h;
    // The chat exists in the fake, but the saved chat of the home routes is not set yet, so the
    // first press is refused.
    const QString saved = h.conv->addGroupChat("Saved Messages", {"u1"});
    QVERIFY(h.start(1280, 800));
    // Opens the drawer if it is not there and returns the entry, or null when the drawer does not
    // come in time. It uses qWaitFor() because the QTRY macros end in a plain return, which a
    // lambda with a return value cannot have.
    const auto drawerEntry = [&](const QString &name) -> QPushButton * {
        if (!h.list()->drawer())
            h.list()->findChild<QToolButton *>(QStringLiteral("menu-button"))->click();
        if (!QTest::qWaitFor([&] { return h.list()->drawer() != nullptr; }, kTestConditionLimitMs))
            return nullptr;
        return h.list()->drawer()->findChild<QPushButton *>(name);
    };

    QPushButton *entry = drawerEntry(QStringLiteral("drawer-saved"));
    QVERIFY(entry);
    entry->click();
    QTRY_COMPARE(h.snackText(), QStringLiteral("No such chat."));
    QVERIFY(!h.shell->openChatId());
    h.home->savedChat = h.conv->chatJson(saved, QStringLiteral("u1"));
    // The entry is fetched again and not reused, as the drawer may have been closed and rebuilt
    // since the first press.
    entry = drawerEntry(QStringLiteral("drawer-saved"));
    QVERIFY(entry);
    entry->click();
    QTRY_COMPARE(h.shell->openChatId(), std::optional<QString>(saved));
    QTRY_VERIFY(!h.list()->drawer());

    entry = drawerEntry(QStringLiteral("drawer-cloud-storage"));
    QVERIFY(entry);
    entry->click();
    CloudStorageDialog *drive = nullptr;
    // The dialog is searched for on every poll, since it may not exist yet when the click returns.
    QTRY_VERIFY((drive = h.window->findChild<CloudStorageDialog *>()) && drive->isVisible());
    QVERIFY(drive->screen());
    // Nothing in this test sets up waiting requests, so the drive opens at all files.
    QCOMPARE(drive->screen()->place().section, DriveSection::All);
    drive->close();

    auto *theme = h.list()->findChild<QToolButton *>(QStringLiteral("menu-button"));
    theme->click();
    QTRY_VERIFY(h.list()->drawer());
    auto *moon = h.list()->drawer()->findChild<QToolButton *>(QStringLiteral("drawer-theme"));
    QCOMPARE(moon->toolTip(), QStringLiteral("Switch to night mode"));
    // Pressing the button changes the stored theme mode; the check below reads it from the
    // settings, not from the colours on screen.
    moon->click();
    QCOMPARE(h.settings->themeMode(), AppSettings::ThemeMode::Dark);
    // The open drawer follows the new look: its button now offers day mode,
    // and pressing it goes back to light.
    if (AppTheme::instance().brightness() != Brightness::Dark)
        AppTheme::instance().apply(Brightness::Dark);
    // Looked up anew at each use, because a change of theme may replace the drawer's buttons and
    // leave an old pointer dangling.
    const auto themeButton = [&] {
        return h.list()->drawer()->findChild<QToolButton *>(QStringLiteral("drawer-theme"));
    };
    QTRY_COMPARE(themeButton()->toolTip(), QStringLiteral("Switch to day mode"));
    themeButton()->click();
    QCOMPARE(h.settings->themeMode(), AppSettings::ThemeMode::Light);
    // Puts back both the setting and the shared theme, as the theme lives on after this test.
    h.settings->setThemeMode(AppSettings::ThemeMode::System);
    AppTheme::instance().apply(Brightness::Light);
}

void TestHomeShell::adjacentChatIdSteps()
{
    const QList<Chat> chats{chatOf("a"), chatOf("b"), chatOf("c")};
    // An empty list has no neighbour to offer. With no chat open, or one that is no longer listed,
    // the answer is the first chat whatever the direction, and at either end the step stays put
    // instead of wrapping round.
    QCOMPARE(HomeShell::adjacentChatId({}, QStringLiteral("a"), 1), std::nullopt);
    QCOMPARE(HomeShell::adjacentChatId(chats, std::nullopt, 1), std::optional<QString>("a"));
    QCOMPARE(HomeShell::adjacentChatId(chats, QStringLiteral("gone"), -1), std::optional<QString>("a"));
    QCOMPARE(HomeShell::adjacentChatId(chats, QStringLiteral("c"), 1), std::optional<QString>("c"));
    QCOMPARE(HomeShell::adjacentChatId(chats, QStringLiteral("a"), -1), std::optional<QString>("a"));
    QCOMPARE(HomeShell::adjacentChatId(chats, QStringLiteral("b"), 1), std::optional<QString>("c"));
}

void TestHomeShell::storyFeedAnswers()
{
    StoryFeed feed;
    // Only the user's own stories are unviewed.
    feed.setStories({storyBy("s1", "me", false), storyBy("s2", "u2", true)});
    QVERIFY(!feed.hasUnseen(QStringLiteral("me")));
    // Without a user id the feed cannot tell whose stories are the user's own, so the unviewed s1
    // counts as unseen.
    QVERIFY(feed.hasUnseen(std::nullopt));
    // u2 now has three stories, s1, s3 and s4 in feed order, with one of u3's in between. of()
    // must pick out u2's and turn them round.
    feed.setStories({storyBy("s1", "u2", false), storyBy("s2", "u3", true), storyBy("s3", "u2", true),
                     storyBy("s4", "u2", false)});
    QVERIFY(feed.hasUnseen(QStringLiteral("me")));
    // One author's stories in viewing order: the reverse of the feed's.
    QCOMPARE(idsOf(feed.of(QStringLiteral("u2"))), (QStringList{"s4", "s3", "s1"}));
    QVERIFY(feed.of(QStringLiteral("nobody")).isEmpty());
    // Clearing always tells the listeners, also when nothing was there.
    QSignalSpy changed(&feed, &StoryFeed::changed);
    feed.clear();
    feed.clear();
    QCOMPARE(changed.count(), 2);
    QVERIFY(feed.stories().isEmpty());
}

void TestHomeShell::storyFeedLoadsAndKeepsItsListOnFailure()
{
    HomeHarness h;
    h.home->stories = {FakeHomeRoutes::story("s1", "u2", false), FakeHomeRoutes::story("s2", "u3", true)};
    QVERIFY(h.start(1280, 800));
    StoryFeed &feed = *h.session->storyFeed();
    // Waiting for a load of its own makes the feed's content certain, whatever the shell has
    // loaded by then.
    runSync(feed.load(*h.api));
    QCOMPARE(idsOf(feed.stories()), (QStringList{"s1", "s2"}));
    // The spy starts after the successful load, so the count of 0 below speaks for the failed one
    // alone.
    QSignalSpy changed(&feed, &StoryFeed::changed);
    h.home->storiesRefused = true;
    QVERIFY_THROWS_EXCEPTION(ApiException, runSync(feed.load(*h.api)));
    QCOMPARE(idsOf(feed.stories()), (QStringList{"s1", "s2"}));
    QCOMPARE(changed.count(), 0);

    // An answer asked for before the feed was cleared (by a new account's
    // shell) never shows.
    h.server.route("GET", "/api/v1/stories/feed", FakeResponse::later());
    bool done = false;
    // The coroutine reaches `feed` and `done` through the captures stored in this lambda, so the
    // lambda needs a name and must live until the load has ended. The wait for `done` below sees
    // to that.
    auto late = [&]() -> QCoro::Task<> {
        co_await feed.load(*h.api);
        done = true;
    };
    runDetached(late(), "test", "late load");
    // The request must be waiting at the server before the feed is cleared. Cleared earlier, the
    // load would belong to the new state and its answer would rightly show.
    QTRY_COMPARE(h.server.pendingRequests().size(), 1);
    feed.clear();
    QVERIFY(h.server.answerPending(h.server.pendingRequests().first(),
                                   FakeResponse::data(QJsonArray{FakeHomeRoutes::story("s9", "u7", false)})));
    // The emptiness check means something only once the late answer has been through load();
    // before that the feed would be empty in any case.
    QTRY_VERIFY(done);
    QVERIFY(feed.stories().isEmpty());
}

namespace {
// A Qt message handler is a plain function and cannot capture anything, so the count lives outside
// the test.
int refreshFailures = 0;
void countRefreshFailures(QtMsgType, const QMessageLogContext &, const QString &line)
{
    // Any other message is dropped while this handler is installed, and so nothing else is logged
    // during that stretch.
    if (line.startsWith(QStringLiteral("stories: refresh failed")))
        ++refreshFailures;
}
} // namespace

void TestHomeShell::updatesDotFollowsTheFeed()
{
    HomeHarness h;
    // Only the user's own story is unviewed: no dot.
    h.home->stories = {FakeHomeRoutes::story("s1", "u1", false), FakeHomeRoutes::story("s2", "u2", true)};
    QVERIFY(h.start(1280, 800, true));
    StoryFeed &feed = *h.session->storyFeed();
    // Waits for the shell's own load to land, so that it cannot overwrite the story set by hand
    // next.
    QTRY_COMPARE(idsOf(feed.stories()), (QStringList{"s1", "s2"}));
    // A new shell starts from an empty feed, whatever the last one showed.
    feed.setStories({storyBy("old", "u9", false)});
    // Creating a shell is enough to clear the shared feed. The check looks for the absence of
    // "old" and not for an empty feed, as the new shell may already be loading stories.
    auto *next = new HomeShell();
    QVERIFY(!idsOf(feed.stories()).contains("old"));
    delete next;
    auto *dot = h.shell->tabs()->findChild<QWidget *>(QStringLiteral("updates-dot"));
    QVERIFY(dot);
    QVERIFY(!dot->isVisible());

    // Back in the foreground the feed is read again: someone else's story shows the dot.
    h.home->stories.append(FakeHomeRoutes::story("s3", "u2", false));
    AppLifecycle::instance().overrideState(AppLifecycle::State::Hidden);
    // Only the change from Hidden to Resumed counts as coming back to the foreground, so both
    // states are set in turn.
    AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
    QTRY_VERIFY(dot->isVisible());
    QCOMPARE(h.shell->tabs()->findChild<QToolButton *>("home-tab-updates")->accessibleName(),
             QStringLiteral("Updates, new updates"));
    // A failed refresh leaves the feed, and the dot, as they were.
    // Counted once every load so far reached the server: two at start, one by
    // the second shell's Updates tab and one for the foreground.
    h.home->storiesRefused = true;
    const int asked = 4;
    QTRY_COMPARE(h.server.requestCount("GET", "/api/v1/stories/feed"), asked);
    // Reset once all earlier loads have reached the server, so that the count belongs to the
    // refresh triggered below.
    refreshFailures = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countRefreshFailures);
    AppLifecycle::instance().overrideState(AppLifecycle::State::Hidden);
    AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
    // The request arrives before its refusal is handled and logged, so the request and the log
    // line are waited for one after the other.
    QTRY_COMPARE(h.server.requestCount("GET", "/api/v1/stories/feed"), asked + 1);
    QTRY_COMPARE(refreshFailures, 1);
    qInstallMessageHandler(previous);
    QVERIFY(dot->isVisible());
    QCOMPARE(feed.stories().size(), 3);
}

void TestHomeShell::rowsRingAvatarsWithStories_data()
{
    QTest::addColumn<Chat>("chat");
    QTest::addColumn<QList<Story>>("feed");
    QTest::addColumn<std::optional<bool>>("ring"); // none, or whether all are seen
    // u2 has one seen and one unseen story, u3 a seen one, and c9 is a channel that posts under
    // its own id. The rows below differ in which of these the chat points to.
    const QList<Story> feed{storyBy("s1", "u2", true), storyBy("s2", "c9", false), storyBy("s3", "u2", false),
                            storyBy("s4", "u3", true)};
    QTest::newRow("direct, one unseen")
        << chatWith("d1", "direct", "u2") << feed << std::optional<bool>(false);
    QTest::newRow("direct, all seen") << chatWith("d2", "direct", "u3") << feed << std::optional<bool>(true);
    QTest::newRow("direct, none") << chatWith("d3", "direct", "u4") << feed << std::optional<bool>();
    QTest::newRow("channel by its own id") << chatWith("c9", "channel") << feed << std::optional<bool>(false);
    // The group's id is deliberately the same as an author with stories: matching by id alone
    // would give it a ring.
    QTest::newRow("group never") << chatWith("u2", "group") << feed << std::optional<bool>();
    QTest::newRow("empty feed") << chatWith("d1", "direct", "u2") << QList<Story>() << std::optional<bool>();
}

void TestHomeShell::rowsRingAvatarsWithStories()
{
    QFETCH(Chat, chat);
    QFETCH(QList<Story>, feed);
    QFETCH(std::optional<bool>, ring);
    StoryFeed stories;
    stories.setStories(feed);
    // An empty result means no ring, false a ring with something still unseen, and true a ring
    // whose stories are all seen. One unseen story is enough for false.
    QCOMPARE(ChatRowDelegate::storyRing(&stories, chat), ring);
    // A delegate may be without a feed, and then no row gets a ring.
    QCOMPARE(ChatRowDelegate::storyRing(nullptr, chat), std::optional<bool>());
}

void TestHomeShell::ringIsPaintedAroundASmallerAvatar()
{
    const Chat chat = chatWith("d1", "direct", "u2");
    ChatRowDelegate delegate;
    const QRect row(0, 0, 360, delegate.rowHeight());
    // The pixel 3 in from the avatar's left edge: the avatar itself without
    // a ring, the gap between ring and avatar with one.
    const QPoint gap(12 + 3, row.center().y());
    // The image is first filled with the background colour, so a pixel that still has that colour
    // was left unpainted. That is how the gap between ring and avatar is told from the avatar.
    auto paint = [&](bool selecting) {
        QImage image(row.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(colors().background);
        delegate.setSelecting(selecting, {});
        QPainter painter(&image);
        delegate.paintChat(&painter, row, chat, ChatRowLive{}, false, false);
        return image;
    };
    StoryFeed feed;
    // The feed is handed over before it has any stories. The delegate looks at it when painting,
    // so setting and clearing stories later takes effect without handing it over again.
    delegate.setStoryFeed(&feed);
    feed.setStories({storyBy("s1", "u2", false)});
    QCOMPARE(paint(false).pixelColor(gap), colors().background);
    // Selecting shows the plain avatar, as does a peer without stories.
    QVERIFY(paint(true).pixelColor(gap) != colors().background);
    feed.clear();
    QVERIFY(paint(false).pixelColor(gap) != colors().background);
}

void TestHomeShell::badgesAndPinSitJustBelowTheTime_data()
{
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<QString>("mark");
    // The distance in pixels from the time's lower edge to the mark: 2 in compact rows and 4 in
    // comfortable ones, for the pin as for the badges.
    QTest::addColumn<int>("gap");
    const QJsonObject pinned{{"pinned", true}};
    // This chat is pinned too, but has unread messages and a mention, so the row looks for the
    // mention badge in place of the pin.
    const QJsonObject mentioned{{"unread_count", 3}, {"unread_mentions_count", 1}, {"pinned", true}};
    QTest::newRow("compact pin") << true << pinned << "chat-row-pinned" << 2;
    QTest::newRow("comfortable pin") << false << pinned << "chat-row-pinned" << 4;
    QTest::newRow("compact badges") << true << mentioned << "chat-row-mention" << 2;
    QTest::newRow("comfortable badges") << false << mentioned << "chat-row-mention" << 4;
}

void TestHomeShell::badgesAndPinSitJustBelowTheTime()
{
    QFETCH(bool, compact);
    QFETCH(QJsonObject, fields);
    QFETCH(QString, mark);
    QFETCH(int, gap);
    QJsonObject json{{"id", "g1"},         {"type", "group"},   {"title", "Team"},
                     {"last_sequence", 0}, {"unread_count", 0}, {"created_at", "2026-01-01T00:00:00Z"}};
    // Inserting overwrites fields of the same name, so unread_count becomes 3 in the badge rows
    // and stays 0 in the pin rows.
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        json.insert(it.key(), it.value());
    const Chat chat = Chat::fromJson(JsonValue::fromQt(json));
    ChatRowDelegate delegate;
    // Set before the row's rectangle is made, since the row height is asked from the delegate and
    // may depend on it.
    delegate.setCompact(compact);
    const QRect row(0, 0, 360, delegate.rowHeight());
    const std::optional<QRect> time = delegate.timeBox(row, chat);
    QVERIFY(time);
    const QList<RowPart> parts = delegate.chatParts(row, chat, ChatRowLive{});
    const auto found =
        std::find_if(parts.cbegin(), parts.cend(), [&](const RowPart &p) { return p.key == mark; });
    QVERIFY(found != parts.cend());
    // Top plus height is the first pixel below the time, one more than QRect::bottom(). With the
    // time at 10 and 16 high, that is 26, and a mark starting at 28 has a gap of 2.
    QCOMPARE(found->rect.top() - (time->top() + time->height()), gap);
    QVERIFY(row.contains(found->rect));
}

void TestHomeShell::sharedContentIsTakenOnce()
{
    ShareIntake &intake = ShareIntake::instance();
    // isSupported() returns something callable, hence the second pair of brackets. Sharing is not
    // supported where the test runs, and start() must cope with that and leave the intake empty.
    QVERIFY(!ShareIntake::isSupported()());
    runSync(intake.start());
    QVERIFY(!intake.current());
    // Content that arrived before any shell waits for its first frame, then
    // asks for the chat to share to.
    SharedContent content;
    content.text = QStringLiteral("Look at this 🌅 https://example.org/lake");
    intake.offer(content);
    HomeHarness h;
    QVERIFY(h.start(1280, 800));
    // The picker is a window of its own, so it is searched for among the top-level widgets. Hidden
    // ones are left out, as a rejected picker may exist for a while longer.
    const auto pickers = [] {
        QList<ChatPicker *> shown;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *picker = qobject_cast<ChatPicker *>(w); picker && picker->isVisible())
                shown.append(picker);
        return shown;
    };
    QTRY_COMPARE(pickers().size(), 1);
    QCOMPARE(pickers().first()->findChild<QLabel *>(QStringLiteral("chat-picker-title"))->text(),
             QStringLiteral("Share to…"));
    // The content is taken as soon as the picker is shown, before a chat is chosen, so rejecting
    // the picker does not bring it up again.
    QVERIFY(!intake.current());
    pickers().first()->reject();
    QTRY_COMPARE(pickers().size(), 0);
    QCOMPARE(h.navigator->depth(), 1);
    // An empty intake does nothing; empty content is taken and asks nothing.
    QSignalSpy changed(&intake, &ShareIntake::changed);
    // Taking from an empty intake must also stay silent: a signal here could set off another
    // attempt to take.
    QVERIFY(!intake.take());
    QCOMPARE(changed.count(), 0);
    intake.offer(SharedContent{});
    QVERIFY(!intake.current());
    // Leaves time for a picker that should not come; checking right away would pass even if one
    // were about to open.
    QTest::qWait(20);
    QCOMPARE(pickers().size(), 0);
    // Content shared while the shell runs is taken at once, once.
    content.text.reset();
    // The text is dropped first, so this time the content is a file alone.
    content.files = {QStringLiteral("/tmp/lake.jpg")};
    intake.offer(content);
    QVERIFY(!intake.current());
    QTRY_COMPARE(pickers().size(), 1);
    // The first wait proves that a picker came, this pause and the next check that no second one
    // follows for the same content.
    QTest::qWait(20);
    QCOMPARE(pickers().size(), 1);
    pickers().first()->reject();
}

// Links the system hands over: an app link that does not parse is dropped
// without a notice; a chat link opens in the wide layout's pane, at the
// topic it names.
void TestHomeShell::linksFromOutsideOpenInThePane()
{
    HomeHarness h;
    h.conv->addUser({"u2", "Bob"});
    const QString bob = h.conv->addDirectChat("u1", "u2");
    h.conv->addMessage(bob, "u2", "hi");
    QVERIFY(h.start(1280, 800));
    QStringList notices;
    const LinkOpener::NoticeFn kept = LinkOpener::instance().showNotice;
    // The replacement below writes into the local list. The guard is declared after that list and
    // so runs before it is destroyed, which keeps the singleton from holding a dangling reference.
    const auto restore = qScopeGuard([&] { LinkOpener::instance().showNotice = kept; });
    LinkOpener::instance().showNotice = [&notices](QWidget *, const QString &text) { notices << text; };
    // Two ends of one channel under the same name: `host` plays the system's side and `app` is the
    // end the link intake listens on.
    MethodChannel host(QStringLiteral("kestrano/links")), app(QStringLiteral("kestrano/links"));
    MethodChannel::link(host, app);
    // Answers the question for a link the program was started with by an empty value, so the links
    // sent below are the first to arrive.
    host.setHandler([](QString method, QVariant) -> QCoro::Task<QVariant> {
        if (method == QLatin1String("initial"))
            co_return QVariant();
        throw MethodChannelError::notImplementedError(method);
    });
    LinkIntake::instance().start(&app, {});
    runSync(host.invoke(QStringLiteral("link"), QStringLiteral("kestrano://u/bob")));
    QTRY_VERIFY(LinkIntake::instance().currentLink().isEmpty());
    // currentLink() being empty shows that the link was taken; the pause gives an unwanted notice
    // the time to appear.
    QTest::qWait(50);
    QCOMPARE(notices, QStringList());
    // A web link of another scheme still says why it is refused.
    runSync(host.invoke(QStringLiteral("link"), QStringLiteral("ftp://example.org/x")));
    QTRY_COMPARE(notices.size(), 1);
    // The second argument is left empty and the third names the topic, which the opened page must
    // report back.
    QVERIFY(h.shell->openInPane(bob, std::nullopt, QStringLiteral("t7")));
    ChatThreadScreen *page = nullptr;
    QTRY_VERIFY((page = qobject_cast<ChatThreadScreen *>(h.shell->conversationStack()->top())) != nullptr);
    QCOMPARE(page->chatId(), bob);
    QCOMPARE(page->topicId(), std::optional<QString>(QStringLiteral("t7")));
    // Empties the pane first. The chat is already open from the step above, and the wait below
    // would otherwise succeed without the link doing anything.
    h.shell->show(std::nullopt);
    runSync(host.invoke(QStringLiteral("link"), QStringLiteral("kestrano://chats/") + bob));
    QTRY_COMPARE(h.shell->openChatId(), std::optional<QString>(bob));
    // The chat opened in the pane and no page was pushed over the home page.
    QCOMPARE(h.navigator->depth(), 1);
}

QTEST_MAIN(TestHomeShell)
#include "tst_home_shell.moc"
#include "widgets/theme/AppTheme.h"
