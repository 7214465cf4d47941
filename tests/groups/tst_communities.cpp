// Communities against the fake server: the row of the info pages that puts a
// chat into a community, creates one or takes the chat out; a community's
// page with joining, taking chats out, renaming and deleting; refusals; and
// the screens drawn with realistic data.
#include "FakeChannels.h"
#include "ScreenShot.h"
#include "features/channels/CommunityNameDialog.h"
#include "features/channels/CommunityScreen.h"
#include "features/channels/CommunityTile.h"
#include "features/groups/GroupDetailScreen.h"
#include "features/thread/ChatThreadScreen.h"
#include "groups/GroupsHarness.h"
#include "models/CommunityChatsModel.h"
#include "models/ListRowRoles.h"
#include "widgets/access/RowPart.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/theme/AppTheme.h"

#include <QtTest/QAbstractItemModelTester>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>

namespace {

// Searches the widgets of the whole application, so a test needs no knowledge of where a thread
// screen is placed. The visibility check matters because a hidden thread of the same chat does not
// count as opened.
bool opened(const QString &chatId)
{
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *thread = qobject_cast<ChatThreadScreen *>(widget);
            thread && thread->isVisible() && thread->chatId() == chatId)
            return true;
    return false;
}

// One chat as a community's page receives it. The name is a QJsonValue rather than a string so
// that a caller can pass null, as the community below does for cg-closed. The member flag and the
// can-join flag together decide the button of the row: Open, Join, or the note "Invite only".
QJsonObject listed(const QString &id, const QString &type, const QJsonValue &name, qint64 members,
                   bool member, bool canJoin)
{
    return {{"id", id},
            {"type", type},
            {"name", name},
            {"avatar_url", QJsonValue::Null},
            {"member_count", members},
            {"is_member", member},
            {"can_join", canJoin},
            {"description", "read, not kept"}};
}

// Adds communities to the groups harness and gathers the steps the tests repeat. Tests add their
// communities before calling start(), then open a page and drive it through these helpers. The
// helpers return null or false when something doesn't turn up, so the failure is reported at the
// calling test's own line.
struct CommunityHarness : GroupsHarness {
    // Built from the server, chats and groups of the base. As a member of the derived struct it is
    // destroyed before them, so it never outlives what it was given.
    std::unique_ptr<FakeChannels> channels;

    CommunityHarness() { channels = std::make_unique<FakeChannels>(server, *conv, groups.get()); }

    QJsonObject lastBody(const QByteArray &method, const QString &pattern) const
    {
        // With no matching request the result is an empty object, so a comparison of its values
        // fails normally instead of last() being called on an empty list.
        const QList<FakeRequest> sent = server.requests(method, pattern);
        return sent.isEmpty() ? QJsonObject() : sent.last().jsonObject();
    }

    // The tile of the group's page, once the page has loaded.
    CommunityTile *tile(GroupDetailScreen **page = nullptr)
    {
        // The page counts as open only once its load has ended, because the row is looked up right
        // after this.
        auto *shown = open(new GroupDetailScreen(chatId), [](auto *s) { return !s->loading(); });
        if (page)
            *page = shown;
        // The caller's pointer is already set above, so it holds null too when the page did not
        // open.
        if (!shown)
            return nullptr;
        // The row lives in the page's edit mode.
        shown->startEditing();
        // Null here is a normal result: a page without the community row has no such child, and
        // tileShowsForCommunityOrTheRight tests for just that.
        return shown->template findChild<CommunityTile *>("community-tile");
    }

    // The page's community row that shows a community of that name, once the
    // page has drawn itself again after a change (the old row goes later).
    static CommunityTile *shownTile(GroupDetailScreen *page, const QString &named)
    {
        // Several tiles can exist for a moment after a change, so taking the first child could
        // give the old one. Visible, idle and showing the right name together single out the
        // current tile. The name is matched as a part of the label: "Climbing" finds "Community:
        // Climbing 🧗".
        for (CommunityTile *shown : page->findChildren<CommunityTile *>("community-tile"))
            if (shown->isVisible() && !shown->working() &&
                shown->findChild<QWidget *>("community-row")->accessibleName().contains(named))
                return shown;
        return nullptr;
    }

    // Picks a row of the community chooser.
    bool pick(const QString &row)
    {
        // The row is the object name of a button, such as "new-community", "leave-community" or
        // "choose-community-" followed by an id. A chooser that never appears and a row that isn't
        // in it both give false.
        QDialog *sheet = waitForDialog("community-chooser");
        auto *button = sheet ? sheet->findChild<QPushButton *>(row) : nullptr;
        if (!button)
            return false;
        button->click();
        return true;
    }

    // Types a name into the community name dialog and presses its action.
    bool name(const QString &text, const QString &action)
    {
        auto *dialog = waitForDialog<CommunityNameDialog>("community-name-dialog");
        if (!dialog)
            return false;
        // Replaces the whole text, so a name already in the field, as when renaming, is not left
        // in front of the new one. The action is the object name of any button in the dialog, the
        // cancel button included.
        dialog->field()->input()->setText(text);
        auto *button = dialog->findChild<QPushButton *>(action);
        if (!button)
            return false;
        button->click();
        return true;
    }

    // A community of five chats (one of each kind the page draws) owned by `owner`.
    QString community(const QString &owner)
    {
        // The ids of the chats made here must match those listed below, since joining and opening
        // act on the chats themselves while the page draws from the listing. The counts on the
        // page come from the listing alone: 48 members are shown for the first chat although it is
        // created with one.
        conv->addGroupChat("Trail maintenance volunteers", {"u2"}, "cg-open");
        conv->addGroupChat("Hut wardens", {"u2"}, "cg-approval");
        channels->approval.append("cg-approval");
        conv->addGroupChat("Summit photos 📷", {"u2"}, "cc-open");
        conv->setChatType("cc-open", "channel");
        groups->manage("cc-open", "u2");
        conv->addGroupChat("Rescue team", {"u2"}, "cg-closed");
        conv->addGroupChat("Gear swap", {"u1", "u2"}, "cg-member");
        // The number after the list is how many private chats the page reports without showing
        // them. With the five listed ones, 2 gives a title of "7 chats".
        return channels->addCommunity(
            owner, "Northern ranges hiking club 🏔️",
            {listed("cg-open", "group", "Trail maintenance volunteers", 48, false, true),
             listed("cg-approval", "group", "Hut wardens", 1, false, true),
             listed("cc-open", "channel", "Summit photos 📷", 1203, false, true),
             listed("cg-closed", "group", QJsonValue::Null, 7, false, false),
             listed("cg-member", "group", "Gear swap", 2, true, true)},
            2, "Walks, huts and trail work across the northern ranges.");
    }
};

} // namespace

// Each test builds its own harness, so no server state, chats or windows pass from one to the
// next. The theme is the exception, being one instance for the application.
class TestCommunities : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so a dark row of screens() does not
    // leave its theme to whatever runs next.
    void init() { AppTheme::instance().apply(Brightness::Light); }
    void tileShowsForCommunityOrTheRight_data();
    void tileShowsForCommunityOrTheRight();
    void chooserPutsInTakesOutAndSendsNothingForThePresent();
    void newCommunityFromTheTile();
    void tileRefusalsAreSaid();
    void pageListsChatsWithTheirButtons();
    void joiningAGroupOrAChannelSubscribes();
    void failedJoinOpensNothing();
    void ownerTakesOutRenamesAndDeletes();
    void strangerSeesNoOwnerControls();
    void pageLoadFailures_data();
    void pageLoadFailures();
    void screens_data();
    void screens();
};

void TestCommunities::tileShowsForCommunityOrTheRight_data()
{
    // The row is expected when either condition holds: a community the chat is already in, or the
    // right to change it. Only the case with neither has no row.
    QTest::addColumn<bool>("inCommunity");
    QTest::addColumn<bool>("changeInfo");
    QTest::addColumn<bool>("shown");
    QTest::newRow("neither") << false << false << false;
    QTest::newRow("right only") << false << true << true;
    QTest::newRow("community only") << true << false << true;
}

void TestCommunities::tileShowsForCommunityOrTheRight()
{
    QFETCH(bool, inCommunity);
    QFETCH(bool, changeInfo);
    QFETCH(bool, shown);
    CommunityHarness h;
    // Both cases are an admin with exactly one right. So it is change_info itself that brings the
    // row, not the role or the having of some right.
    h.makeMe("admin", changeInfo ? QStringList{"change_info"} : QStringList{"invite_users"});
    if (inCommunity)
        h.conv->updateChat(h.chatId, {{"community", QJsonObject{{"id", "k1"}, {"name", "Outdoors"}}}});
    QVERIFY(h.start(700, 800));
    CommunityTile *tile = h.tile();
    // In the "neither" case a null tile is the expected outcome, and the early return below keeps
    // the remaining checks from using it.
    QCOMPARE(tile != nullptr, shown);
    if (!tile)
        return;
    // The button follows the right alone. In the "community only" case the row is there to read
    // but has no button to change it.
    QCOMPARE(tile->findChild<QToolButton *>("change-community") != nullptr, changeInfo);
    auto *row = tile->findChild<QWidget *>("community-row");
    QCOMPARE(row->accessibleName(),
             inCommunity ? QString("Community: Outdoors") : QString("Community: Not in a community"));
}

void TestCommunities::chooserPutsInTakesOutAndSendsNothingForThePresent()
{
    CommunityHarness h;
    const QString one = h.channels->addCommunity("u1", "Outdoors");
    const QString two =
        h.channels->addCommunity("u1", "Climbing 🧗", {listed("x", "group", "X", 1, true, true)});
    // A community of another account, which the chooser must leave out. The count of two rows
    // further down fails if it is offered.
    h.channels->addCommunity("u2", "Someone else's");
    QVERIFY(h.start(700, 800));
    GroupDetailScreen *page = nullptr;
    CommunityTile *tile = h.tile(&page);
    QVERIFY(tile);
    // A chat without a community: a tap on the row opens the chooser.
    QTest::keyClick(tile->findChild<QWidget *>("community-row"), Qt::Key_Return);
    // The chooser opens after the list of communities has been fetched, so it is waited for rather
    // than looked up at once.
    QDialog *sheet = h.waitForDialog("community-chooser");
    QVERIFY(sheet);
    QVERIFY(sheet->findChild<QPushButton *>("choose-community-" + one));
    QVERIFY(sheet->findChild<QPushButton *>("new-community"));
    QVERIFY(!sheet->findChild<QPushButton *>("leave-community"));
    QCOMPARE(sheet->findChildren<QPushButton *>(QRegularExpression("^choose-community-")).size(), 2);
    QVERIFY(h.pick("choose-community-" + two));
    QTRY_COMPARE(h.server.requestCount("PUT", "/api/v1/chats/{id}/community"), 1);
    QCOMPARE(h.lastBody("PUT", "/api/v1/chats/{id}/community").value("community_id").toString(), two);
    // The optional is read through value_or, so while the change is under way the comparison sees
    // an empty name and is tried again. The open page and the store are checked separately,
    // because both have to take the change.
    QTRY_COMPARE(page->chat().value()->more().community.value_or(ChatCommunity{}).name,
                 QString("Climbing 🧗"));
    QTRY_COMPARE(h.store->chatById(h.chatId).value()->more().community.value_or(ChatCommunity{}).id, two);

    // The present community changes nothing; taking it out sends null.
    // The page redraws itself with a new row; the old one goes.
    QTRY_VERIFY((tile = h.shownTile(page, "Climbing")) != nullptr);
    // Gives the event loop time to finish redrawing and drop replaced rows. The tile is then
    // looked up again, because the pointer found a moment ago may already be out of date.
    QTest::qWait(20);
    QVERIFY((tile = h.shownTile(page, "Climbing")) != nullptr);
    // choose() goes on until its dialog is answered, so it is started without waiting for it. Run
    // synchronously, it would keep the test from reaching the line that presses a row.
    runDetached(tile->choose(), "test", "choose");
    QVERIFY(h.pick("choose-community-" + two));
    // That nothing is sent can't be polled for, since the count is right from the start. A fixed
    // wait gives a wrong request the time to show up before the count is compared with the earlier
    // 1.
    QTest::qWait(50);
    QCOMPARE(h.server.requestCount("PUT", "/api/v1/chats/{id}/community"), 1);
    runDetached(tile->choose(), "test", "choose");
    QVERIFY(h.pick("leave-community"));
    QTRY_COMPARE(h.server.requestCount("PUT", "/api/v1/chats/{id}/community"), 2);
    const QJsonObject body = h.lastBody("PUT", "/api/v1/chats/{id}/community");
    QVERIFY(body.contains("community_id") && body.value("community_id").isNull());
    QTRY_VERIFY(!page->chat().value()->more().community);
}

void TestCommunities::newCommunityFromTheTile()
{
    // No community exists here, yet the chooser must still open and offer to create one.
    CommunityHarness h;
    QVERIFY(h.start(700, 800));
    CommunityTile *tile = h.tile();
    QVERIFY(tile);
    // Blanks, then a dismissal, change nothing.
    runDetached(tile->choose(), "test", "choose");
    QVERIFY(h.pick("new-community"));
    auto *asked = h.waitForDialog<CommunityNameDialog>("community-name-dialog");
    QVERIFY(asked);
    QCOMPARE(asked->field()->input()->placeholderText(), QString("Riverside School"));
    QVERIFY(h.name("    ", "create-community"));
    QTest::qWait(50);
    runDetached(tile->choose(), "test", "choose");
    QVERIFY(h.pick("new-community"));
    QVERIFY(h.name("Kept?", "community-name-cancel"));
    QTest::qWait(50);
    // Counted once for both attempts above, the blank name and the cancelled dialog. Neither may
    // create a community or touch the chat.
    QCOMPARE(h.server.requestCount("POST", "/api/v1/communities"), 0);
    QCOMPARE(h.server.requestCount("PUT", "/api/v1/chats/{id}/community"), 0);

    runDetached(tile->choose(), "test", "choose");
    QVERIFY(h.pick("new-community"));
    QVERIFY(h.name("  Riverside School 🏫  ", "create-community"));
    // Putting the chat in needs the id of the new community, so the POST comes first. Once this
    // PUT has arrived, the body of the POST can be read without waiting.
    QTRY_COMPARE(h.server.requestCount("PUT", "/api/v1/chats/{id}/community"), 1);
    QCOMPARE(h.lastBody("POST", "/api/v1/communities").value("name").toString(),
             QString("Riverside School 🏫"));
    QTRY_COMPARE(h.store->chatById(h.chatId).value()->more().community.value_or(ChatCommunity{}).name,
                 QString("Riverside School 🏫"));
}

void TestCommunities::tileRefusalsAreSaid()
{
    CommunityHarness h;
    const QString one = h.channels->addCommunity("u1", "Outdoors");
    QVERIFY(h.start(700, 800));
    CommunityTile *tile = h.tile();
    QVERIFY(tile);
    // Only the next request is refused. The choose() further down loads the list normally and gets
    // its chooser.
    h.channels->refuseNext("communities", 503, "Communities are resting.");
    // Run to its end, which works here because the refused list opens no dialog that would need an
    // answer.
    runSync(tile->choose());
    QCOMPARE(h.snackText(), QString("Communities are resting."));
    // A short limit, since this wait is meant to run out. The default one would only slow the test
    // down.
    QVERIFY(!h.waitForDialog("community-chooser", 50));
    h.channels->refuseNext("set-community", 403, "You can't move this chat.");
    runDetached(tile->choose(), "test", "choose");
    QVERIFY(h.pick("choose-community-" + one));
    // The text differs from the first refusal, so a message left over from before can't satisfy
    // this.
    QTRY_COMPARE(h.snackText(), QString("You can't move this chat."));
    // The store is read only once the tile is idle again, when a wrongly kept change would be
    // there to see.
    QTRY_VERIFY(!tile->working());
    QVERIFY(!h.store->chatById(h.chatId).value()->more().community);
}

void TestCommunities::pageListsChatsWithTheirButtons()
{
    QCOMPARE(CommunityScreen::chatCountTitle(1), QString("1 chat"));
    QCOMPARE(CommunityScreen::chatCountTitle(0), QString("0 chats"));
    // With no private chats there is no footer at all, rather than a line that counts zero.
    QCOMPARE(CommunityScreen::privateFooter(0), std::nullopt);
    QCOMPARE(CommunityScreen::privateFooter(1).value_or(""), QString("And 1 private chat you are not in."));
    QCOMPARE(CommunityScreen::privateFooter(2).value_or(""), QString("And 2 private chats you are not in."));
    CommunityHarness h;
    const QString id = h.community("u1");
    // No listed chats but two private ones, for the end of this test.
    const QString empty = h.channels->addCommunity("u1", "Quiet", {}, 2);
    QVERIFY(h.start(700, 800));
    auto *screen = h.open(new CommunityScreen(id), [](auto *s) { return s->page().has_value(); });
    QVERIFY(screen);
    // Checks the model against the general rules of Qt item models for as long as it lives, and
    // reports a breach as a failure of this test.
    QAbstractItemModelTester tester(screen->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(screen->title(), QString("Northern ranges hiking club 🏔️"));
    // Private chats are part of the count: five listed and two private make 7.
    QCOMPARE(screen->findChild<QLabel *>("community-count")->text(), QString("7 chats"));
    QCOMPARE(screen->findChild<QLabel *>("community-private")->text(),
             QString("And 2 private chats you are not in."));
    QVERIFY(screen->findChild<QWidget *>("community-about")->isVisible());
    struct Row {
        QString name, subtitle, action, note;
    };
    // In the order of the listing, which the model must keep. The rows cover the singular of one
    // member, subscribers for a channel, and the title given to a chat whose name is null. A row
    // has either an action or a note, with the other one empty.
    const QList<Row> rows{{"Trail maintenance volunteers", "Group · 48 members", "Join", ""},
                          {"Hut wardens", "Group · 1 member", "Join", ""},
                          {"Summit photos 📷", "Channel · 1203 subscribers", "Join", ""},
                          {"Untitled group", "Group · 7 members", "", "Invite only"},
                          {"Gear swap", "Group · 2 members", "Open", ""}};
    const CommunityChatsModel *model = screen->model();
    QCOMPARE(model->rowCount(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const QModelIndex index = model->index(i);
        QCOMPARE(index.data(Qt::DisplayRole).toString(), rows[i].name);
        QCOMPARE(index.data(ListRowRoles::SubtitleRole).toString(), rows[i].subtitle);
        QCOMPARE(index.data(ListRowRoles::ActionRole).toString(), rows[i].action);
        QCOMPARE(index.data(ListRowRoles::NoteRole).toString(), rows[i].note);
        QCOMPARE(index.data(ListRowRoles::KeyRole).toString(),
                 "community-chat-" + index.data(ListRowRoles::IdRole).toString());
        // The owner may take out every chat, the invite-only one too.
        QVERIFY(index.data(ListRowRoles::RemovableRole).toBool());
    }
    // An invite-only chat does nothing when tapped.
    runSync(screen->open(3));
    QCOMPARE(h.server.requestCount("POST", "/api/v1/groups/{id}/join"), 0);

    // No listed chats but private ones: only the footer, no empty state.
    auto *quiet = h.open(new CommunityScreen(empty), [](auto *s) { return s->page().has_value(); });
    QVERIFY(quiet);
    // The widgets exist on every page and only their visibility changes, so each is looked up and
    // asked whether it shows.
    QVERIFY(!quiet->findChild<QWidget *>("community-empty")->isVisible());
    QVERIFY(!quiet->findChild<QWidget *>("community-chats")->isVisible());
    QVERIFY(quiet->findChild<QWidget *>("community-private")->isVisible());
    QVERIFY(!quiet->findChild<QWidget *>("community-about")->isVisible());
}

void TestCommunities::joiningAGroupOrAChannelSubscribes()
{
    CommunityHarness h;
    const QString id = h.community("u2");
    h.groups->manage("cg-open", "u2");
    QVERIFY(h.start(700, 800));
    auto *screen = h.open(new CommunityScreen(id), [](auto *s) { return s->page().has_value(); });
    QVERIFY(screen);
    // A group of the community is joined by subscribing, as a channel is, and opens.
    runSync(screen->open(0));
    QCOMPARE(h.server.requestCount("POST", "/api/v1/channels/{id}/subscribe"), 1);
    QCOMPARE(h.server.requests("POST", "/api/v1/channels/{id}/subscribe").last().params.value("id"),
             QString("cg-open"));
    QCOMPARE(h.server.requestCount("POST", "/api/v1/groups/{id}/join"), 0);
    // The joined chat has to be in the store as well as on screen.
    QVERIFY(h.store->chatById("cg-open").has_value());
    QTRY_VERIFY(opened("cg-open"));
    runSync(screen->open(2));
    QCOMPARE(h.server.requestCount("POST", "/api/v1/channels/{id}/subscribe"), 2);
    QTRY_VERIFY(opened("cc-open"));
    // A chat the account is in opens without a request.
    const int asked = h.server.requests().size();
    runSync(screen->open(4));
    QTRY_VERIFY(opened("cg-member"));
    QCOMPARE(h.server.requests().size(), asked);
}

void TestCommunities::failedJoinOpensNothing()
{
    CommunityHarness h;
    const QString id = h.community("u2");
    QVERIFY(h.start(700, 800));
    auto *screen = h.open(new CommunityScreen(id), [](auto *s) { return s->page().has_value(); });
    QVERIFY(screen);
    // Answers the subscription itself with an error, while the community's page has already loaded
    // normally.
    h.server.route("POST", "/api/v1/channels/{id}/subscribe",
                   FakeResponse::error(403, "forbidden", "You were removed from this group."));
    runSync(screen->open(0));
    QCOMPARE(h.snackText(), QString("You were removed from this group."));
    // After the failure the row must be usable again: the model is idle and the button still reads
    // Join, so the user can try once more.
    QVERIFY(!screen->model()->working());
    QCOMPARE(screen->model()->index(0).data(ListRowRoles::ActionRole).toString(), QString("Join"));
    QTest::qWait(50);
    QVERIFY(!opened("cg-open"));
}

void TestCommunities::ownerTakesOutRenamesAndDeletes()
{
    CommunityHarness h;
    const QString id = h.community("u1");
    QVERIFY(h.start(700, 800));
    auto *screen = h.open(new CommunityScreen(id), [](auto *s) { return s->page().has_value(); });
    QVERIFY(screen);
    // The private chats' line stands right under the rows, not at the foot of the page.
    auto *footer = screen->findChild<QLabel *>("community-private");
    QTRY_VERIFY(footer->isVisible());
    QCOMPARE(footer->text(), QString("And 2 private chats you are not in."));
    // The end of the last row is in viewport coordinates and the footer's position is in those of
    // its parent, so the corner is mapped to that parent before the two are compared. A gap of 16
    // pixels or more fails and prints both values.
    const QModelIndex last = screen->model()->index(screen->model()->rowCount() - 1);
    const int rowsEnd = screen->view()
                            ->viewport()
                            ->mapTo(footer->parentWidget(), screen->view()->visualRect(last).bottomLeft())
                            .y();
    QVERIFY2(footer->y() - rowsEnd < 16, qPrintable(QString("%1 under %2").arg(footer->y()).arg(rowsEnd)));
    // The remove button says what it does under the pointer; the rest of the row does not.
    {
        QWidget *viewport = screen->view()->viewport();
        const QModelIndex row = screen->model()->index(3);
        // Stays a null rectangle if the delegate reports no part of that name, which the check
        // after the loop catches before the centre is used.
        QRect remove;
        for (const RowPart &part : dynamic_cast<RowPartSource *>(screen->view()->itemDelegate())
                                       ->rowParts(screen->view()->visualRect(row), row))
            if (part.name == "Take out of the community")
                remove = part.rect;
        QVERIFY(!remove.isNull());
        // Sends the tooltip event straight to the viewport, which needs neither a real pointer nor
        // the usual hover delay.
        const auto hover = [&](const QPoint &at) {
            QHelpEvent tip(QEvent::ToolTip, at, viewport->mapToGlobal(at));
            QApplication::sendEvent(viewport, &tip);
        };
        hover(remove.center());
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QString("Take out of the community"));
        // A point inside the same row but away from the button. The tip is polled for because
        // QToolTip may hide after a short delay.
        hover(screen->view()->visualRect(row).topLeft() + QPoint(80, 20));
        QTRY_VERIFY(!QToolTip::isVisible());
    }
    // The remove button of a row, by keyboard.
    screen->view()->setFocus();
    // The Delete key acts on the current row, so both the focus and the index must be set first.
    // Row 3 is the invite-only chat, which shows that an owner can take out a chat without being
    // in it.
    screen->view()->setCurrentIndex(screen->model()->index(3));
    QTest::keyClick(screen->view(), Qt::Key_Delete);
    QTRY_COMPARE(h.server.requestCount("DELETE", "/api/v1/communities/{id}/chats/{cid}"), 1);
    QCOMPARE(h.server.requests("DELETE", "/api/v1/communities/{id}/chats/{cid}").last().params.value("cid"),
             QString("cg-closed"));
    // The listing had five rows and one has been taken out.
    QTRY_COMPARE(screen->model()->rowCount(), 4);
    QTRY_VERIFY(!screen->model()->working());

    // Renaming: blanks change nothing; a name is sent trimmed and the page reloads.
    runDetached(screen->rename(), "test", "rename");
    QVERIFY(h.name("  ", "community-name-action"));
    QTest::qWait(50);
    QCOMPARE(h.server.requestCount("PATCH", "/api/v1/communities/{id}"), 0);
    runDetached(screen->rename(), "test", "rename");
    auto *dialog = h.waitForDialog<CommunityNameDialog>("community-name-dialog");
    QVERIFY(dialog);
    // Renaming starts from the present name, so the dialog opens with it filled in.
    QCOMPARE(dialog->field()->text(), QString("Northern ranges hiking club 🏔️"));
    QVERIFY(h.name(" Northern ranges club ", "community-name-action"));
    QTRY_COMPARE(screen->title(), QString("Northern ranges club"));
    QCOMPARE(h.lastBody("PATCH", "/api/v1/communities/{id}").value("name").toString(),
             QString("Northern ranges club"));

    // A refused delete stays; a confirmed one closes the page.
    h.channels->refuseNext("community", 409, "Take the chats out first.");
    runDetached(screen->remove(), "test", "delete");
    QVERIFY(h.answer("delete-community-dialog", "confirm-delete-community"));
    QTRY_COMPARE(h.snackText(), QString("Take the chats out first."));
    QVERIFY(h.channels->hasCommunity(id));
    // A successful delete destroys the screen, and the guarded pointer turns null when that
    // happens. The plain pointer must not be used from then on.
    QPointer<CommunityScreen> guard(screen);
    runDetached(screen->remove(), "test", "delete");
    QVERIFY(h.answer("delete-community-dialog", "confirm-delete-community"));
    QTRY_VERIFY(!guard);
    QVERIFY(!h.channels->hasCommunity(id));
}

void TestCommunities::strangerSeesNoOwnerControls()
{
    CommunityHarness h;
    const QString id = h.community("u2");
    QVERIFY(h.start(700, 800));
    auto *screen = h.open(new CommunityScreen(id), [](auto *s) { return s->page().has_value(); });
    QVERIFY(screen);
    // The menu button is present but hidden for a stranger, so finding it proves nothing and its
    // visibility is what counts.
    QVERIFY(!screen->findChild<QToolButton *>("community-menu")->isVisible());
    for (int row = 0; row < screen->model()->rowCount(); ++row)
        QVERIFY(!screen->model()->index(row).data(ListRowRoles::RemovableRole).toBool());
    // Called directly, past the missing button: the screen itself has to turn down an account that
    // does not own the community.
    runSync(screen->takeOut(0));
    QCOMPARE(h.server.requestCount("DELETE", "/api/v1/communities/{id}/chats/{cid}"), 0);
}

void TestCommunities::pageLoadFailures_data()
{
    // The second column is the exact error text. Left empty, as for the malformed answer, it means
    // that any error will do and only its presence is checked.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("shown");
    QTest::newRow("refused") << "refused"
                             << "No such community.";
    QTest::newRow("malformed") << "malformed"
                               << "";
}

void TestCommunities::pageLoadFailures()
{
    QFETCH(QString, fault);
    QFETCH(QString, shown);
    CommunityHarness h;
    const QString id = h.community("u1");
    QVERIFY(h.start(700, 800));
    // The refused case asks for an id that no community has. The wait ends on a page or an error,
    // since waiting for a page alone would never succeed in that case.
    auto *screen = h.open(new CommunityScreen(fault == "refused" ? "nope" : id),
                          [](auto *s) { return s->page() || s->error(); });
    QVERIFY(screen);
    if (fault == "malformed") {
        // Over a loaded page: the error state shows, the page stays behind it.
        QVERIFY(screen->page());
        // A string where an object is expected, so the answer arrives but can't be read. Only the
        // next answer is spoiled, which is why F5 at the end brings the page back.
        h.channels->garbleNext("community", QJsonObject{{"community", "not an object"}});
        runSync(screen->load());
        QVERIFY(screen->page());
    }
    // The error takes over the view even while page() still holds the earlier data, so the two
    // have to be checked apart.
    QCOMPARE(screen->body(), CommunityScreen::Body::Error);
    QVERIFY(screen->error().has_value());
    if (!shown.isEmpty())
        QCOMPARE(*screen->error(), shown);
    // F5 loads again.
    if (fault == "malformed") {
        QTest::keyClick(screen, Qt::Key_F5);
        QTRY_COMPARE(screen->body(), CommunityScreen::Body::Page);
    }
}

void TestCommunities::screens_data()
{
    // Supplies the rows for the four screens named here. The test reads the theme, the width and
    // the screen from each.
    screenRows({"page", "private-only", "chooser", "name"});
}

void TestCommunities::screens()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    QFETCH(QString, screen);
    // Set before the harness builds any widget, so everything is drawn in the theme of this row
    // from the start.
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    CommunityHarness h;
    const QString id = h.community("u1");
    const QString quiet = h.channels->addCommunity("u1", "Quiet valley walkers", {}, 2);
    h.channels->addCommunity("u1", "Climbing 🧗 and bouldering in the eastern quarries, weekday evenings");
    QVERIFY(h.start(width, 800));
    if (screen == "page" || screen == "private-only") {
        QVERIFY(h.open(new CommunityScreen(screen == "page" ? id : quiet),
                       [](auto *s) { return s->page().has_value(); }));
    } else {
        GroupDetailScreen *page = nullptr;
        // Guarded, because putting the chat into a community makes the page replace its row, and
        // the tile held here may then be deleted.
        QPointer<CommunityTile> tile = h.tile(&page);
        QVERIFY(tile);
        // The chooser of a chat in a community: its mark and the row that takes it out.
        if (screen == "chooser") {
            // Puts the chat in directly, without the chooser. The new tile has to be found before
            // the chooser is opened from it, as the old one is on its way out.
            runSync(tile->set(quiet));
            QTRY_VERIFY((tile = h.shownTile(page, "Quiet")) != nullptr);
        }
        runDetached(tile->choose(), "test", "choose");
        if (screen == "name")
            QVERIFY(h.pick("new-community"));
        QDialog *dialog = h.waitForDialog(screen == "name" ? "community-name-dialog" : "community-chooser");
        QVERIFY(dialog);
        if (screen == "name")
            qobject_cast<CommunityNameDialog *>(dialog)->field()->input()->setText("Riverside School 🏫");
        // Only the dialog is drawn, under a name made of the screen, the theme and the width:
        // "communities-chooser-dark-" and then the width, for example.
        QVERIFY(saveScreenShot(
            dialog, QString("communities-%1-%2-%3").arg(screen, dark ? "dark" : "light").arg(width)));
        // Closes the dialog so that the choose() still waiting on it can end before the harness is
        // destroyed.
        dialog->reject();
        return;
    }
    // The page screens have no dialog, so the whole window is saved instead.
    QVERIFY(saveScreenShot(h.window.get(),
                           QString("communities-%1-%2-%3").arg(screen, dark ? "dark" : "light").arg(width)));
}

QTEST_MAIN(TestCommunities)
#include "tst_communities.moc"
