// Creating groups and channels, finding public channels, the comments under a
// post, a channel's direct-message inbox and its figures, against the fake
// server, and the screens drawn with realistic data.
#include "FakeActions.h"
#include "FakeChannels.h"
#include "FakeFault.h"
#include "ScreenShot.h"
#include "features/actions/ReportScreen.h"
#include "features/channels/ChannelAnalyticsScreen.h"
#include "features/channels/ChannelInboxScreen.h"
#include "features/channels/DiscoverChannelsScreen.h"
#include "features/channels/NewChannelScreen.h"
#include "features/channels/NewGroupScreen.h"
#include "features/channels/PostCommentsScreen.h"
#include "features/groups/ChannelDetailScreen.h"
#include "features/groups/MemberTagsDialog.h"
#include "features/groups/TagChips.h"
#include "features/home/ChatListView.h"
#include "features/links/JoinChatSheet.h"
#include "features/thread/ChatThreadScreen.h"
#include "groups/GroupsHarness.h"
#include "models/ChannelInboxModel.h"
#include "models/ChannelInboxSort.h"
#include "models/CommentsModel.h"
#include "models/DiscoverChannelsModel.h"
#include "models/ListRowRoles.h"
#include "services/groups/GroupRules.h"
#include "widgets/settings/SectionTextArea.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsChoiceRow.h"
#include "widgets/settings/SettingsSwitchRow.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/theme/AppTheme.h"

#include <QtTest/QAbstractItemModelTester>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

namespace {

// Drives the group, channel, discovery, comments, inbox and analytics screens against a fake
// server, and checks both what they show and which requests they send. A typical test builds a
// harness, seeds the fakes, calls start to bring up the window, opens a screen, and then runs its
// submit, send or load through runSync or polls for the result. Faults are queued on the fakes
// before the request they are meant to hit. The theme belongs to the whole process rather than to
// a harness, so it is set back to light before each test.
template <typename T> QList<T *> visible()
{
    QList<T *> found;
    // Looks through all widgets of the application, not just one window, so sheets and dialogs are
    // found too. A widget counts as visible only if its ancestors are shown as well.
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *typed = qobject_cast<T *>(widget); typed && typed->isVisible())
            found.append(typed);
    return found;
}

// The chat a screen opened: a conversation showing it anywhere in the window.
bool opened(const QString &chatId)
{
    // Threads that exist but are hidden do not count, so a true result means that the chat is on
    // show now.
    for (ChatThreadScreen *thread : visible<ChatThreadScreen>())
        if (thread->chatId() == chatId)
            return true;
    return false;
}

// Adds the channel and action routes to the same fake server that the group harness uses. Members
// of a derived struct are destroyed before those of its base, so these fakes go before the groups
// and conversations they were given.
struct ChannelsHarness : GroupsHarness {
    std::unique_ptr<FakeChannels> channels;
    std::unique_ptr<FakeActions> actions;

    ChannelsHarness()
    {
        // The pointer is borrowed: the base harness keeps ownership of the groups fake.
        channels = std::make_unique<FakeChannels>(server, *conv, groups.get());
        conv->serveUsers();
        actions = std::make_unique<FakeActions>(server, *conv);
    }

    // Gives the body of the newest request that matches the route pattern. With no such request it
    // gives an empty object, so a test fails on its comparison instead of reading from an empty
    // list.
    QJsonObject lastBody(const QByteArray &method, const QString &pattern) const
    {
        const QList<FakeRequest> sent = server.requests(method, pattern);
        return sent.isEmpty() ? QJsonObject() : sent.last().jsonObject();
    }

    // A channel the account runs, with a post; gives the post's id.
    QString channelWithPost(const QString &channelId, bool comments = true)
    {
        // Made as a group first and then turned into a channel by its type, so members and rights
        // are set up in the same way for both.
        conv->addGroupChat("Morning trail notes 🌄", {"u1", "u2", "u3"}, channelId);
        conv->setChatType(channelId, "channel");
        conv->updateChat(channelId, {{"comments_enabled", comments}});
        groups->manage(channelId, "u1");
        return conv->addMessage(channelId, "u1", "Frost on the ridge this morning ❄️ — take spikes.")
            .value("id")
            .toString();
    }

    QJsonObject comment(const QString &sender, const QString &body, const QJsonObject &extra = {}) const
    {
        // The extra keys go in first, so the sender and body given as arguments win if extra holds
        // the same keys.
        QJsonObject c = extra;
        c.insert("sender_id", sender);
        c.insert("body", body);
        return c;
    }
};

// The description is a QJsonValue rather than a string so that a test can pass null, which the
// list must treat as no description.
QJsonObject discoverJson(const QString &id, const QString &name, const QJsonValue &description, qint64 count,
                         bool member)
{
    return {{"id", id},
            {"name", name},
            {"description", description},
            {"avatar_url", QJsonValue::Null},
            {"subscriber_count", count},
            {"is_member", member},
            {"created_at", "2026-01-02T10:00:00Z"}};
}

// The harness's chat as a channel the account owns, its info page loaded.
ChannelDetailScreen *openChannelPage(GroupsHarness &h)
{
    // The type is changed on the fake before the window starts, so the account loads g1 as a
    // channel from the outset.
    h.conv->setChatType("g1", "channel");
    if (!h.start(700, 800))
        return nullptr;
    // Ready means that loading has ended and a chat is there; a load that ended without a chat
    // runs into the time limit. Callers must check for null, which stands for a failed start as
    // well as for that timeout.
    return h.open(new ChannelDetailScreen("g1"), [](auto *s) { return !s->loading() && s->chat(); });
}

} // namespace

// Each test makes its own harness, so requests, chats and queued faults do not carry over from one
// to the next.
class TestChannels : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test and every data row. Some tests switch to dark, and a failed check
    // returns early without switching back.
    void init() { AppTheme::instance().apply(Brightness::Light); }
    void newGroupPublicNameTakenThenAnotherMakesOneGroup();
    void newGroupChecksTheLinkLocallyAndStaysPrivateByDefault();
    void newChannelIsPublicByDefaultAndKeepsTextOnRefusal();
    void discoveryJoinsOrOpens();
    void discoveryFailuresShowTheErrorState_data();
    void discoveryFailuresShowTheErrorState();
    void commentsLoadSendAndStay();
    void longPostScrollsToItsEnd();
    void failedSendWithoutCommentsShowsTheRetry();
    void commentsAuthorsAndReporting();
    void failedBlockAfterAReportSaysNothing();
    void inboxFollowsTheStoreAndRefreshes();
    void analyticsNotesAndSingulars();
    void analyticsFailureShowsNoFigures();
    void channelSwitchesMoveWithTheServer();
    void channelSaveGoesOnAfterLeavingEditMode();
    void tagsPreviewTakesNoRoomWithoutTags();
    void screens_data();
    void screens();
};

void TestChannels::newGroupPublicNameTakenThenAnotherMakesOneGroup()
{
    // Creating a public group takes two requests, a POST for the group and a PUT for its name.
    // This follows the case where the first succeeds and the second is refused: the next submit
    // has to carry on with the same group.
    ChannelsHarness h;
    QVERIFY(h.start(700, 800));
    // The form has nothing to load, so it is ready as soon as it is pushed.
    auto *form = h.open(new NewGroupScreen(), [](auto *) { return true; });
    QVERIFY(form);
    auto *name = form->findChild<SectionTextField *>("new-group-name");
    name->input()->setText("Trail crew 🥾");
    QVERIFY(form->canSubmit());
    // Must come before the link field is used, since the field is expected on screen once the
    // group is public.
    form->choosePublic(true);
    auto *link = form->findChild<SectionTextField *>("new-group-link");
    QVERIFY(link && link->isVisible());
    // Typed key by key, as a person would, so the input's own key handling runs.
    QTest::keyClicks(link->input(), "taken_name");
    runSync(form->submit());
    QCOMPARE(form->linkError().value_or(""),
             QString("That name is taken. Try another, or make the group private."));
    QCOMPARE(h.server.requestCount("POST", "/api/v1/groups"), 1);
    const QJsonObject created = h.lastBody("POST", "/api/v1/groups");
    QCOMPARE(created.value("name").toString(), QString("Trail crew 🥾"));
    // True only if the key was sent with an explicit null. A key that is left out reads as
    // undefined, for which isNull is false.
    QVERIFY(created.value("description").isNull());
    QVERIFY(form->created().has_value());
    const QString groupId = (*form->created())->id;
    // The group is made and listed although its public name was refused.
    QVERIFY(h.store->chatById(groupId).has_value());
    // The form has to be free again, or the second submit below could not start.
    QVERIFY(!form->submitting());

    // A change of the name after creation is not sent; only the link is.
    name->input()->setText("Another name");
    link->input()->clear();
    QTest::keyClicks(link->input(), "trail_crew_2");
    runSync(form->submit());
    // Still one POST: the second submit reused the group that exists. The two PUTs counted next
    // are the refused name and the accepted one.
    QCOMPARE(h.server.requestCount("POST", "/api/v1/groups"), 1);
    QCOMPARE(h.server.requestCount("PUT", "/api/v1/chats/{id}/username"), 2);
    QCOMPARE(h.lastBody("PUT", "/api/v1/chats/{id}/username").value("username").toString(),
             QString("trail_crew_2"));
    // Polled, because the new name may reach the store after the submit has returned.
    QTRY_COMPARE(h.store->chatById(groupId).value()->more().username.value_or(""), QString("trail_crew_2"));
    QTRY_VERIFY(opened(groupId));
}

void TestChannels::newGroupChecksTheLinkLocallyAndStaysPrivateByDefault()
{
    ChannelsHarness h;
    QVERIFY(h.start(1280, 800));
    auto *form = h.open(new NewGroupScreen(), [](auto *) { return true; });
    QVERIFY(form);
    auto *name = form->findChild<SectionTextField *>("new-group-name");
    // Looks the button up on each call instead of keeping a pointer, so a rebuilt app bar does not
    // leave a stale one behind.
    const auto check = [&] { return form->findChild<QToolButton *>("app-bar-check"); };
    // Blanks only keep the check disabled.
    name->input()->setText("   ");
    QVERIFY(!form->canSubmit());
    QTRY_VERIFY(check() && !check()->isEnabled());
    name->input()->setText("  Weekend climbers  ");
    QTRY_VERIFY(check() && check()->isEnabled());
    QVERIFY(!form->isPublic());
    form->choosePublic(true);
    // Counts requests of every kind. The three refused submits below must not add a single one,
    // which shows that the name is checked locally.
    const int before = h.server.requests().size();
    struct Case {
        QString typed;
        QString error;
    };
    // An empty field and a lone "@" both count as no name. For "abc" the expected text is taken
    // from the rule itself, so the form must pass that message on unchanged; the dereference
    // relies on the rule refusing "abc".
    for (const Case &c :
         {Case{"", "Choose a name for the public link."}, Case{"@", "Choose a name for the public link."},
          Case{"abc", *GroupRules::publicNameProblem("abc")}}) {
        auto *link = form->findChild<SectionTextField *>("new-group-link");
        link->input()->setText(c.typed);
        runSync(form->submit());
        QCOMPARE(form->linkError().value_or(""), c.error);
    }
    QCOMPARE(h.server.requests().size(), before);
    // Switching back to private clears the error and creates a private group.
    form->choosePublic(false);
    QVERIFY(!form->linkError());
    runSync(form->submit());
    QCOMPARE(h.server.requestCount("POST", "/api/v1/groups"), 1);
    // The name was typed with two blanks on either side and is sent without them.
    QCOMPARE(h.lastBody("POST", "/api/v1/groups").value("name").toString(), QString("Weekend climbers"));
    // Going back to private also drops the second request: no public name is sent.
    QCOMPARE(h.server.requestCount("PUT", "/api/v1/chats/{id}/username"), 0);
    QTRY_VERIFY(opened((*form->created())->id));
}

void TestChannels::newChannelIsPublicByDefaultAndKeepsTextOnRefusal()
{
    ChannelsHarness h;
    QVERIFY(h.start(700, 800));
    auto *form = h.open(new NewChannelScreen(), [](auto *) { return true; });
    QVERIFY(form);
    QCOMPARE(form->visibility(), QString("public"));
    auto *name = form->findChild<SectionTextField *>("new-channel-name");
    name->input()->setText("North ridge conditions");
    // Refuses one request only, so the same form can be submitted again below without changing
    // anything.
    h.channels->refuseNext("create-channel", 400, "Channel names must be unique here.");
    runSync(form->submit());
    QCOMPARE(form->error().value_or(""), QString("Channel names must be unique here."));
    QCOMPARE(name->text(), QString("North ridge conditions"));
    QVERIFY(!form->submitting());

    runSync(form->submit());
    // Unlike with groups, a refusal here leaves nothing half made, so the retry sends the whole
    // POST again: one refused and one accepted.
    QCOMPARE(h.server.requestCount("POST", "/api/v1/channels"), 2);
    const QJsonObject body = h.lastBody("POST", "/api/v1/channels");
    QCOMPARE(body.value("visibility").toString(), QString("public"));
    QVERIFY(body.contains("description") && body.value("description").isNull());
    // The id the fake gives to the first channel it makes; the refused attempt did not use up a
    // number.
    const QString id = "new-channel-1";
    QTRY_VERIFY(h.store->chatById(id).has_value());
    // The form opens the new channel by itself, with no further step from the test.
    QTRY_VERIFY(opened(id));

    // Private is sent as chosen, with the description trimmed.
    auto *second = h.open(new NewChannelScreen(), [](auto *) { return true; });
    QVERIFY(second);
    second->findChild<SettingsChoiceRow *>("channel-type-private")->setFocus();
    // Chooses the row by keyboard, which checks that Space works on it as a click would.
    QTest::keyClick(second->findChild<SettingsChoiceRow *>("channel-type-private"), Qt::Key_Space);
    QCOMPARE(second->visibility(), QString("private"));
    second->findChild<SectionTextField *>("new-channel-name")->input()->setText("Hut bookings");
    runSync(second->submit());
    QCOMPARE(h.lastBody("POST", "/api/v1/channels").value("visibility").toString(), QString("private"));
}

void TestChannels::discoveryJoinsOrOpens()
{
    ChannelsHarness h;
    // One the account has in its list although the server says otherwise.
    h.conv->addGroupChat("Avalanche bulletin", {"u1"}, "ch-listed");
    // Three cases are set up here. ch-listed is in the account's list while the server says it is
    // not a member, ch-member is a member on both sides, and ch-new is in neither.
    h.conv->setChatType("ch-listed", "channel");
    h.conv->addGroupChat("Gear swap", {"u1", "u2"}, "ch-member");
    h.conv->setChatType("ch-member", "channel");
    h.conv->addGroupChat("Summit photos", {"u2"}, "ch-new");
    h.conv->setChatType("ch-new", "channel");
    h.groups->manage("ch-new", "u2");
    // The rows appear in this order, so in the checks below row 0 is ch-new, row 1 is ch-listed
    // and row 2 is ch-member.
    h.channels->discover = {
        discoverJson("ch-new", "Summit photos", "  ", 1, false),
        discoverJson("ch-listed", "Avalanche bulletin", "Daily danger ratings", 12, false),
        discoverJson("ch-member", "Gear swap", QJsonValue::Null, 0, true)};
    QVERIFY(h.start(700, 800));
    auto *screen = h.open(new DiscoverChannelsScreen(),
                          [](auto *s) { return s->body() != LoadedListScreen::Body::Loading; });
    QVERIFY(screen);
    // Watches the model until the end of the test and reports a broken model rule as a test
    // failure at the moment it happens.
    QAbstractItemModelTester tester(screen->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(screen->body(), LoadedListScreen::Body::List);
    // No cursor is sent: only the first page is read.
    QVERIFY(!h.server.lastRequest().rawQuery.contains("cursor"));
    const DiscoverChannelsModel *model = screen->model();
    QCOMPARE(model->rowCount(), 3);
    const auto cell = [&](int row, int role) { return model->index(row).data(role).toString(); };
    // A description of blanks counts as none, so the row falls back to the subscriber count, with
    // the singular for 1. Row 2 does the same for null, and row 1 shows its description.
    QCOMPARE(cell(0, ListRowRoles::SubtitleRole), QString("1 subscriber"));
    QCOMPARE(cell(1, ListRowRoles::SubtitleRole), QString("Daily danger ratings"));
    QCOMPARE(cell(2, ListRowRoles::SubtitleRole), QString("0 subscribers"));
    // Only a channel the account is not in offers to join; for a member the action is empty.
    QCOMPARE(cell(0, ListRowRoles::ActionRole), QString("Join"));
    QCOMPARE(cell(2, ListRowRoles::ActionRole), QString());
    QCOMPARE(cell(1, ListRowRoles::KeyRole), QString("discover-ch-listed"));

    // In the store already: opens at once.
    screen->openRow(1);
    QTRY_VERIFY(opened("ch-listed"));
    // The sheet must not appear, so a short wait has to run out here before the test can go on.
    QVERIFY(!h.waitForDialog("join-chat-sheet", 50));
    screen->openRow(2);
    QTRY_VERIFY(opened("ch-member"));

    // Not joined: the join sheet subscribes and opens the channel.
    screen->openRow(0);
    auto *sheet = h.waitForDialog<JoinChatSheet>("join-chat-sheet");
    QVERIFY(sheet);
    // The preview in the sheet comes from the row that was opened: same chat, a channel, and its
    // one subscriber.
    QCOMPARE(sheet->preview()->chatId.value_or(""), QString("ch-new"));
    QVERIFY(sheet->preview()->isChannel());
    QCOMPARE(sheet->preview()->memberCount, 1);
    auto *join = sheet->findChild<QPushButton *>("join-button");
    QVERIFY(join);
    join->click();
    QTRY_COMPARE(h.server.requestCount("POST", "/api/v1/channels/{id}/subscribe"), 1);
    // Joining must put the channel into the store, since that is what decides between the sheet
    // and the thread on the next tap.
    QTRY_VERIFY(h.store->chatById("ch-new").has_value());
    // The list is not reloaded; a later tap opens the channel now in the store.
    QCOMPARE(h.server.requestCount("GET", "/api/v1/channels/discover"), 1);
    // The same row as before, with the same loaded data, now leads to the thread and not to the
    // sheet.
    screen->openRow(0);
    QTRY_VERIFY(opened("ch-new"));
}

void TestChannels::discoveryFailuresShowTheErrorState_data()
{
    // The fault picks what the fake does, and shown is the text expected on the screen. In the
    // refused row that text is also what the server sends, so the screen must repeat it; in the
    // malformed row the app has to supply its own.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("shown");
    QTest::newRow("refused") << "refused"
                             << "Discovery is off on this server.";
    QTest::newRow("malformed") << "malformed"
                               << "The server's answer couldn't be read. Please try again.";
}

void TestChannels::discoveryFailuresShowTheErrorState()
{
    QFETCH(QString, fault);
    QFETCH(QString, shown);
    ChannelsHarness h;
    if (fault == "refused")
        h.channels->refuseNext("discover", 503, shown);
    else if (fault == "malformed")
        h.channels->garbleNext("discover", QJsonValue("not a page"));
    // Started only after the fault is queued, so that the screen's first load is the one that
    // fails.
    QVERIFY(h.start(700, 800));
    auto *screen = h.open(new DiscoverChannelsScreen(),
                          [](auto *s) { return s->body() != LoadedListScreen::Body::Loading; });
    QVERIFY(screen);
    QCOMPARE(screen->body(), LoadedListScreen::Body::Error);
    // A failure must not look like an empty result: the empty state may not exist beside the
    // error.
    QVERIFY(!screen->findChild<QWidget *>("discover-channels-screen-empty"));
    auto *error = screen->findChild<ErrorStateView *>();
    QVERIFY(error);
    if (!shown.isEmpty())
        QVERIFY(error->findChild<QLabel *>() && [&] {
            // Any label inside the error view may carry the text, so the check does not depend on
            // how the view is laid out.
            for (QLabel *label : error->findChildren<QLabel *>())
                if (label->text() == shown)
                    return true;
            return false;
        }());
    // The retry loads again and shows the list.
    h.channels->discover = {discoverJson("c9", "Lakes", "Swims", 4, false)};
    // The queued fault was used up by the first load, so this one gets through and the error gives
    // way to the list.
    runSync(screen->load());
    QCOMPARE(screen->body(), LoadedListScreen::Body::List);
}

void TestChannels::commentsLoadSendAndStay()
{
    ChannelsHarness h;
    const QString post = h.channelWithPost("ch1");
    h.channels->addComment("ch1", post, h.comment("u2", "Thanks, heading up at 6."));
    QVERIFY(h.start(700, 800));
    // The screen takes a parsed message, so the fake's JSON goes through the same parsing as a
    // server answer.
    const Message postMessage = Message::fromJson(JsonValue::fromQt(*h.conv->message("ch1", post)));
    // The last argument says whether comments are switched on; the screen opened near the end of
    // this test passes false.
    auto *screen = h.open(new PostCommentsScreen("ch1", postMessage, true),
                          [](auto *s) { return s->body() != PostCommentsScreen::Body::Loading; });
    QVERIFY(screen);
    QAbstractItemModelTester tester(screen->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(screen->model()->rowCount(), 1);
    // Blanks are not sent; nor is a second Enter while the first is on its way.
    screen->field()->setText("   ");
    runSync(screen->send());
    QCOMPARE(h.server.requestCount("POST", "/api/v1/chats/{id}/messages/{mid}/comments"), 0);
    screen->field()->setText("  Spikes and poles, got it 👍  ");
    QTest::keyClick(screen->field(), Qt::Key_Return);
    // Checked before the event loop runs again, so the flag has to be set within the key press
    // itself. Otherwise the second Return would get through and send the text twice.
    QVERIFY(screen->sending());
    QTest::keyClick(screen->field(), Qt::Key_Return);
    QTRY_VERIFY(!screen->sending());
    QCOMPARE(h.server.requestCount("POST", "/api/v1/chats/{id}/messages/{mid}/comments"), 1);
    // The blanks around the text are trimmed before sending, while the emoji stays intact.
    QCOMPARE(h.lastBody("POST", "/api/v1/chats/{id}/messages/{mid}/comments").value("body").toString(),
             QString("Spikes and poles, got it 👍"));
    QCOMPARE(screen->model()->rowCount(), 2);
    // The new comment is row 1, after the one that was there: comments are added at the end.
    QCOMPARE(screen->model()->index(1).data(CommentsModel::TextRole).toString(),
             QString("Spikes and poles, got it 👍"));
    QVERIFY(screen->field()->text().isEmpty());

    // A refused send keeps the text and shows the message under the list.
    h.channels->refuseNext("comment", 403, "Comments are for subscribers.");
    screen->field()->setText("One more");
    runSync(screen->send());
    QCOMPARE(screen->error().value_or(""), QString("Comments are for subscribers."));
    QCOMPARE(screen->field()->text(), QString("One more"));
    // There are rows to keep, so the refusal leaves the list in place and is shown beside it.
    // Without rows the whole body turns into the error state, which
    // failedSendWithoutCommentsShowsTheRetry covers.
    QCOMPARE(screen->body(), PostCommentsScreen::Body::List);
    QVERIFY(screen->findChild<QLabel *>("comments-error")->isVisible());

    // With comments switched off the list stays and the field goes.
    auto *off = h.open(new PostCommentsScreen("ch1", postMessage, false),
                       [](auto *s) { return s->body() != PostCommentsScreen::Body::Loading; });
    QVERIFY(off);
    // The seeded comment and the one that was sent; the refused one was never stored.
    QCOMPARE(off->model()->rowCount(), 2);
    // The field is not made at all when comments are off, so code that uses field() must expect
    // null.
    QVERIFY(!off->field());
    QVERIFY(off->findChild<QLabel *>("comments-off"));
}

void TestChannels::longPostScrollsToItsEnd()
{
    ChannelsHarness h;
    h.channelWithPost("ch1");
    QStringList lines;
    // 40 lines plus a closing one are far taller than the cap on the post's height, so scrolling
    // is needed.
    for (int i = 1; i <= 40; ++i)
        lines.append(QString("Day %1: up the ridge, down by the lake 🥾").arg(i));
    lines.append("The end of the trip.");
    const QString post = h.conv->addMessage("ch1", "u1", lines.join('\n')).value("id").toString();
    QVERIFY(h.start(700, 800));
    const Message postMessage = Message::fromJson(JsonValue::fromQt(*h.conv->message("ch1", post)));
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        auto *screen = h.open(new PostCommentsScreen("ch1", postMessage, true),
                              [](auto *s) { return s->body() != PostCommentsScreen::Body::Loading; });
        QVERIFY(screen);
        // Capped in height, the post scrolls: its last line can be brought into view.
        QScrollArea *area = screen->postArea();
        QVERIFY(area);
        // Polled, because the height settles only after the layout has run.
        QTRY_COMPARE(area->height(), PostCommentsScreen::kPostMaxHeight);
        QScrollBar *bar = area->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        auto *text = area->widget();
        // At the end of the scroll range, what lies below the scroll offset must fill the viewport
        // exactly. If the text were 900 high in a viewport of 300, the offset would be 600 and 900
        // - 600 = 300; a larger remainder would mean that the last line stays out of reach.
        QCOMPARE(text->height() - bar->value(), area->viewport()->height());
        QVERIFY(
            saveScreenShot(h.window.get(), QString("channels-long-post-%1").arg(dark ? "dark" : "light")));
        // Takes the screen off again, so the pass for the next theme opens its own on the same
        // stack.
        h.navigator->pop();
    }
    AppTheme::instance().apply(Brightness::Light);
    // A short post takes only its own height.
    const QString shortId = h.conv->addMessage("ch1", "u1", "Frost on the ridge.").value("id").toString();
    const Message small = Message::fromJson(JsonValue::fromQt(*h.conv->message("ch1", shortId)));
    auto *screen = h.open(new PostCommentsScreen("ch1", small, true),
                          [](auto *s) { return s->body() != PostCommentsScreen::Body::Loading; });
    QVERIFY(screen);
    QTRY_VERIFY(screen->postArea()->height() < 80);
    // A range of 0 means there is nothing to scroll: the area has shrunk to the text instead of
    // cutting it off.
    QCOMPARE(screen->postArea()->verticalScrollBar()->maximum(), 0);
}

void TestChannels::failedSendWithoutCommentsShowsTheRetry()
{
    ChannelsHarness h;
    const QString post = h.channelWithPost("ch1");
    QVERIFY(h.start(700, 800));
    const Message postMessage = Message::fromJson(JsonValue::fromQt(*h.conv->message("ch1", post)));
    auto *screen = h.open(new PostCommentsScreen("ch1", postMessage, true),
                          [](auto *s) { return s->body() != PostCommentsScreen::Body::Loading; });
    QVERIFY(screen);
    // The channel's post starts without comments, which is what makes the failure below different
    // from the one in commentsLoadSendAndStay.
    QCOMPARE(screen->body(), PostCommentsScreen::Body::Empty);
    h.channels->refuseNext("comment", 500, "The comments service is down.");
    screen->field()->setText("First!");
    runSync(screen->send());
    // There is no list to keep, so the error takes the whole body. The typed text must still
    // survive it.
    QCOMPARE(screen->body(), PostCommentsScreen::Body::Error);
    QCOMPARE(screen->field()->text(), QString("First!"));
    // Its retry loads the list again.
    h.channels->addComment("ch1", post, h.comment("u2", "Someone else was first"));
    auto *error = screen->findChild<ErrorStateView *>();
    QVERIFY(error);
    // Counted just before the click, so that exactly one more load can be asked for below.
    const int loads = h.server.requestCount("GET", "/api/v1/chats/{id}/messages/{mid}/comments");
    // Looked up by type alone: the first push button in the error view is taken to be the retry.
    auto *retry = error->findChild<QPushButton *>();
    QVERIFY(retry);
    retry->click();
    QTRY_COMPARE(screen->body(), PostCommentsScreen::Body::List);
    QCOMPARE(h.server.requestCount("GET", "/api/v1/chats/{id}/messages/{mid}/comments"), loads + 1);
}

void TestChannels::commentsAuthorsAndReporting()
{
    ChannelsHarness h;
    const QString post = h.channelWithPost("ch1");
    // One comment for each case, and the order here is the order of the rows: own, deleted,
    // removed, hidden, anonymous, and plain with an unreadable time.
    h.channels->addComment("ch1", post, h.comment("u1", "Mine"));
    h.channels->addComment("ch1", post, h.comment("u2", "Deleted", {{"deleted_at", "2026-03-04T10:00:00Z"}}));
    h.channels->addComment("ch1", post, h.comment("u2", "Moderated", {{"moderation", "removed"}}));
    h.channels->addComment("ch1", post, h.comment("u2", "Hidden", {{"moderation", "hidden"}}));
    h.channels->addComment("ch1", post, h.comment("u3", "Anon", {{"anonymous", true}}));
    h.channels->addComment("ch1", post, h.comment("u2", "Plain", {{"created_at", "not a time"}}));
    QVERIFY(h.start(700, 800));
    const Message postMessage = Message::fromJson(JsonValue::fromQt(*h.conv->message("ch1", post)));
    auto *screen = h.open(new PostCommentsScreen("ch1", postMessage, true),
                          [](auto *s) { return s->body() != PostCommentsScreen::Body::Loading; });
    QVERIFY(screen);
    const CommentsModel *model = screen->model();
    QCOMPARE(model->rowCount(), 6);
    struct Row {
        QString text;
        bool gone;
        bool reportable;
    };
    // A comment can be reported if it is still there and someone else wrote it. The account's own
    // is not gone but not reportable either, and an anonymous one is reportable although its
    // author is not shown.
    const QList<Row> rows{{"Mine", false, false},
                          {"This message was deleted", true, false},
                          {"This message was removed by a moderator", true, false},
                          {"This message is hidden pending review", true, false},
                          {"Anon", false, true},
                          {"Plain", false, true}};
    for (int i = 0; i < rows.size(); ++i) {
        const QModelIndex index = model->index(i);
        QCOMPARE(index.data(CommentsModel::TextRole).toString(), rows[i].text);
        QCOMPARE(index.data(CommentsModel::GoneRole).toBool(), rows[i].gone);
        QCOMPARE(index.data(CommentsModel::ReportableRole).toBool(), rows[i].reportable);
    }
    // Authors come from the store (fetched on a miss); an anonymous one is the channel.
    QTRY_COMPARE(model->index(5).data(CommentsModel::AuthorRole).toString(), QString("Bo Brown 🦊"));
    QCOMPARE(model->index(4).data(CommentsModel::AuthorRole).toString(), QString("Morning trail notes 🌄"));
    // A time that cannot be parsed gives an empty text rather than a wrong date. A deleted
    // comment, checked next, still shows its time.
    QCOMPARE(model->index(5).data(CommentsModel::TimeRole).toString(), QString());
    QVERIFY(!model->index(1).data(CommentsModel::TimeRole).toString().isEmpty());
    // A row whose author arrived late grows by the author line, as its
    // delegate measures it; dividers stand between rows, none under the last.
    auto *view = screen->findChild<QListView *>("comments-list");
    QVERIFY(view);
    QStyleOptionViewItem option;
    // The width matters although the height is 0: the delegate needs it to know where the text
    // wraps, and so how tall the row is.
    option.rect = QRect(0, 0, view->viewport()->width(), 0);
    QTRY_COMPARE(view->visualRect(model->index(5)).height(),
                 view->itemDelegate()->sizeHint(option, model->index(5)).height());
    // Taken only after the row heights have settled, because the pixel positions below are read
    // from the current row rectangles.
    const QImage painted = view->viewport()->grab().toImage();
    // The last pixel line of a row against the line above it, at the row's
    // end where no text is drawn.
    const auto dividerUnder = [&](int row) {
        // QRect::bottom() is the last pixel line inside the row, so the divider is expected within
        // the row itself and not in a gap after it.
        const QRect rect = view->visualRect(model->index(row));
        return painted.pixelColor(rect.right() - 4, rect.bottom()) !=
               painted.pixelColor(rect.right() - 4, rect.bottom() - 2);
    };
    QVERIFY(dividerUnder(4));
    QVERIFY(!dividerUnder(5));

    // Unreportable rows open nothing; an anonymous one offers no block.
    screen->reportRow(0);
    screen->reportRow(1);
    // Something that must not happen cannot be polled for, so the loop gets a moment in which a
    // wrongly opened form would appear.
    QTest::qWait(50);
    QVERIFY(visible<ReportScreen>().isEmpty());
    screen->reportRow(4);
    QTRY_COMPARE(visible<ReportScreen>().size(), 1);
    ReportScreen *form = visible<ReportScreen>().first();
    QCOMPARE(form->title(), QString("Report comment"));
    form->chooseReason("spam");
    form->send();
    QTRY_COMPARE(h.server.requestCount("POST", "/api/v1/chats/{id}/messages/{mid}/report"), 1);
    // The comment is reported through the message route under its own id, not under the id of the
    // post it belongs to.
    QCOMPARE(h.server.requests("POST", "/api/v1/chats/{id}/messages/{mid}/report").last().params.value("mid"),
             model->commentAt(4)->id);
    QTRY_COMPARE(h.snackText(), QString("Thanks, we'll review it."));
}

void TestChannels::failedBlockAfterAReportSaysNothing()
{
    ChannelsHarness h;
    const QString post = h.channelWithPost("ch1");
    h.channels->addComment("ch1", post, h.comment("u2", "Buy cheap boots at spam.example"));
    QVERIFY(h.start(700, 800));
    const Message postMessage = Message::fromJson(JsonValue::fromQt(*h.conv->message("ch1", post)));
    auto *screen = h.open(new PostCommentsScreen("ch1", postMessage, true),
                          [](auto *s) { return s->body() != PostCommentsScreen::Body::Loading; });
    QVERIFY(screen);
    // Queued for the block alone: the report itself succeeds, and that is what brings up the
    // follow-up sheet.
    h.actions->refuseNext("block", 429, "Too many blocks today.");
    screen->reportRow(0);
    QTRY_COMPARE(visible<ReportScreen>().size(), 1);
    ReportScreen *form = visible<ReportScreen>().first();
    form->chooseReason("spam");
    form->send();
    // The author is named here, so the sheet can offer to block. The refusal that follows belongs
    // to this second, optional step.
    QDialog *sheet = h.waitForDialog("report-followups");
    QVERIFY(sheet);
    auto *block = sheet->findChild<QWidget *>("report-followup-Block user");
    QVERIFY(block);
    QTest::mouseClick(block, Qt::LeftButton);
    // Makes sure that the block request was really sent, as otherwise the silence checked below
    // would prove nothing.
    QTRY_COMPARE(h.server.requestCount("PUT", "/api/v1/blocks/{user}"), 1);
    // Its refusal arrives within a few turns of the loop; nothing is shown for it.
    QTest::qWait(500);
    QCOMPARE(h.snackText(), QString());
}

void TestChannels::inboxFollowsTheStoreAndRefreshes()
{
    ChannelsHarness h;
    h.channelWithPost("ch1");
    h.conv->updateChat("ch1", {{"direct_messages", true}});
    const QString bo = h.channels->addInboxChat("ch1", "u2", "u1");
    const QString cy = h.channels->addInboxChat("ch1", "u3", "u1");
    // Bo writes first and Cyrille second. The inbox puts the newest first, hence cy before bo in
    // the first check.
    h.conv->postAs("u2", bo, "Is the north trail open?");
    h.conv->postAs("u3", cy, "Can I send a photo for the channel? 📸");
    QVERIFY(h.start(700, 800));
    auto *screen = h.open(new ChannelInboxScreen("ch1", "Morning trail notes 🌄"),
                          [](auto *s) { return s->body() != ChannelInboxScreen::Body::Loading; });
    QVERIFY(screen);
    // Attached to the sorted rows that the view shows, so the move caused by a new message is
    // checked for correct signals too.
    QAbstractItemModelTester tester(screen->rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto ids = [&] {
        QStringList shown;
        // Reads the ids through the sorted rows, so the result is the order seen on screen.
        for (int row = 0; row < screen->rows()->rowCount(); ++row)
            shown.append(screen->rows()->index(row, 0).data(ListRowRoles::IdRole).toString());
        return shown;
    };
    QCOMPARE(ids(), (QStringList{cy, bo}));
    QCOMPARE(screen->rows()->index(1, 0).data(Qt::DisplayRole).toString(), QString("Bo Brown 🦊"));
    QCOMPARE(screen->rows()->index(1, 0).data(ChannelInboxModel::KeyRole).toString(), "inbox-row-" + bo);
    // A message on the socket moves its chat up and raises its pill, without a reload.
    const int loads = h.server.requestCount("GET", "/api/v1/chats/{id}/direct-messages");
    h.conv->postAs("u2", bo, "Also: is there snow at the hut?");
    QTRY_COMPARE(ids(), (QStringList{bo, cy}));
    // Two unread: the question from before the start and the one just posted.
    QTRY_COMPARE(screen->rows()->index(0, 0).data(ListRowRoles::UnreadRole).toLongLong(), 2);
    QCOMPARE(screen->rows()->index(0, 0).data(ListRowRoles::SubtitleRole).toString(),
             QString("Also: is there snow at the hut?"));
    QCOMPARE(h.server.requestCount("GET", "/api/v1/chats/{id}/direct-messages"), loads);

    // F5 reloads; a failed refresh replaces the list with the error state.
    h.channels->refuseNext("inbox", 403, "Only the channel's admins read its direct messages.");
    QTest::keyClick(screen, Qt::Key_F5);
    // Unlike a refused comment, a failed refresh does not keep the old rows on show.
    QTRY_COMPARE(screen->body(), ChannelInboxScreen::Body::Error);
    // The refresh button has to stay within reach in the error state, since it is the way back to
    // the list here.
    screen->findChild<QToolButton *>("channel-inbox-refresh")->click();
    QTRY_COMPARE(screen->body(), ChannelInboxScreen::Body::List);

    // A row opens its chat.
    screen->view()->setCurrentIndex(screen->rows()->index(0, 0));
    QTest::keyClick(screen->view(), Qt::Key_Return);
    // Row 0 is Bo's chat, which the second message moved to the top.
    QTRY_VERIFY(opened(bo));
}

void TestChannels::analyticsNotesAndSingulars()
{
    // These helpers are static and need no window, so the wording is checked before the harness is
    // built.
    QCOMPARE(ChannelAnalyticsScreen::joinedNote(0), QString("none joined this week"));
    QCOMPARE(ChannelAnalyticsScreen::joinedNote(3), QString("+3 this week"));
    struct Case {
        qint64 views, comments;
        QString line;
    };
    // Each number picks its own form: 1 takes the singular and 0 the plural, whatever the other
    // one is.
    for (const Case &c : {Case{1, 1, "1 view · 1 comment"}, Case{0, 2, "0 views · 2 comments"},
                          Case{12, 0, "12 views · 0 comments"}}) {
        TopPost post;
        post.viewCount = c.views;
        post.commentCount = c.comments;
        QCOMPARE(ChannelAnalyticsScreen::postLine(post), c.line);
    }
    ChannelsHarness h;
    h.channelWithPost("ch1");
    h.channels->analytics.insert("ch1", {{"subscriber_count", 1204},
                                         {"joined_last_7_days", 0},
                                         {"post_count", 88},
                                         {"total_views", 40210},
                                         {"average_views", 457},
                                         {"top_posts", QJsonArray{QJsonObject{{"message_id", "m1"},
                                                                              {"preview", ""},
                                                                              {"type", "photo"},
                                                                              {"view_count", 1},
                                                                              {"comment_count", 1}}}}});
    QVERIFY(h.start(700, 800));
    auto *screen = h.open(new ChannelAnalyticsScreen("ch1"), [](auto *s) { return !s->loading(); });
    QVERIFY(screen);
    QCOMPARE(screen->findChild<QLabel *>("stat-subscribers-note")->text(), QString("none joined this week"));
    auto *top = screen->findChild<QWidget *>("top-post-0");
    QVERIFY(top);
    // The post has an empty preview, so its type stands in for it and a screen reader still has
    // something to say.
    QCOMPARE(top->accessibleName(), QString("photo, 1 view · 1 comment"));
    // A preview is what someone wrote: markup in it is shown as typed.
    for (QLabel *label : top->findChildren<QLabel *>())
        QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(!screen->findChild<QWidget *>("analytics-no-posts"));

    // Without top posts the empty line takes their place.
    h.channels->analytics["ch1"].remove("top_posts");
    // The key is removed altogether rather than set to an empty list, so the screen must take a
    // missing list as no posts.
    runSync(screen->load());
    QVERIFY(screen->findChild<QWidget *>("analytics-no-posts"));
}

void TestChannels::analyticsFailureShowsNoFigures()
{
    ChannelsHarness h;
    h.channelWithPost("ch1");
    h.channels->analytics.insert("ch1", {{"subscriber_count", 5}});
    QVERIFY(h.start(700, 800));
    auto *screen = h.open(new ChannelAnalyticsScreen("ch1"), [](auto *s) { return !s->loading(); });
    // One figure is enough for a valid answer; the other keys are missing and the load still
    // succeeds.
    QVERIFY(screen && screen->figures());
    // The answer is valid JSON but a list where an object is expected, so it fails while being
    // read and not as a refused request.
    h.channels->garbleNext("analytics", QJsonArray{1, 2});
    runSync(screen->load());
    // The figures of the earlier load are dropped, so old numbers do not stand beside an error.
    QVERIFY(!screen->figures());
    QVERIFY(screen->error().has_value());
    QVERIFY(screen->findChild<QWidget *>("analytics-error"));
    QVERIFY(!screen->findChild<QWidget *>("stat-subscribers"));
    h.channels->refuseNext("analytics", 403, "Only admins can see analytics.");
    runSync(screen->load());
    // A refusal shows the server's own words, and it replaces the error left by the load before.
    QCOMPARE(screen->error().value_or(""), QString("Only admins can see analytics."));
}

// A channel switch moves only with the chat the server gives back after the
// change; a refused change leaves it where it was and says why.
void TestChannels::channelSwitchesMoveWithTheServer()
{
    GroupsHarness h;
    auto *page = openChannelPage(h);
    QVERIFY(page);
    // Found anew on every call, as the page may rebuild its rows when the chat changes.
    const auto row = [page](const QString &key) { return page->findChild<SettingsSwitchRow *>(key); };
    // The server's answer to a held change.
    const auto hold = [&h](const QString &path, const QString &key) -> std::optional<int> {
        // Both switches under "controls" use the same route, so the wait below is for one request
        // more than before and not for any request at all.
        const int before = h.server.requestCount("PUT", path);
        // The request reaches the server but gets no answer until answerPending, which leaves time
        // to look at the switch in between.
        h.server.failNextOn("PUT", path, FakeFault::hang());
        auto *pressed = h.window->findChild<SettingsSwitchRow *>(key);
        if (!pressed)
            return std::nullopt;
        pressed->click();
        if (!h.server.waitForRequests("PUT", path, before + 1))
            return std::nullopt;
        // The newest waiting request is the one the click has just caused; its number is what
        // answerPending needs.
        return h.server.pendingRequests().last();
    };
    // The two switches go to different routes, so both ways of saving are covered.
    for (const auto &[key, path] :
         {std::pair{QString("direct-messages"), QString("/api/v1/chats/{id}/direct-messages")},
          std::pair{QString("sign-messages"), QString("/api/v1/chats/{id}/controls")}}) {
        QVERIFY(row(key) && !row(key)->isChecked());
        const std::optional<int> held = hold(path, key);
        QVERIFY(held);
        // With the answer still out, the switch must not have moved ahead of the server.
        QVERIFY(!row(key)->isChecked());
        // Without a response of its own, the held request gets the fake's normal answer, and that
        // one carries the changed chat.
        QVERIFY(h.server.answerPending(*held));
        QTRY_VERIFY(row(key) && row(key)->isChecked());
    }
    const std::optional<int> refused = hold("/api/v1/chats/{id}/controls", "protected-content");
    QVERIFY(refused);
    QVERIFY(h.server.answerPending(
        *refused, FakeResponse::error(403, "forbidden", "Only the owner can restrict saving content.")));
    QTRY_COMPARE(page->error().value_or(""), QString("Only the owner can restrict saving content."));
    QVERIFY(!row("protected-content")->isChecked());
    // The chat held by the page must be unchanged as well, not just the switch drawn from it.
    QVERIFY(!page->chat().value()->protectedContent);
}

// A save goes on when edit mode is left while it runs: a welcome message
// changed alone still sends the name and description first, then the
// welcome, and the page shows the saved chat when the answers come.
void TestChannels::channelSaveGoesOnAfterLeavingEditMode()
{
    GroupsHarness h;
    auto *page = openChannelPage(h);
    QVERIFY(page);
    page->startEditing();
    page->welcomeField()->setText("  Welcome to the trail notes 🌄 ");
    QVERIFY(page->infoDirty());
    // Holds the first of the two requests, so that edit mode can be left in the middle of the
    // save.
    h.server.failNextOn("PATCH", "/api/v1/channels/{id}", FakeFault::hang());
    // Started without waiting. With the answer held back, runSync would keep the test here and the
    // Escape below would never be sent.
    runDetached(page->saveInfo(), "test", "save");
    QVERIFY(h.server.waitForRequests("PATCH", "/api/v1/channels/{id}"));
    QVERIFY(page->saving());
    QTest::keyClick(page, Qt::Key_Escape);
    QVERIFY(!page->editing());
    // Leaving edit mode closes the fields but does not cancel the save.
    QVERIFY(page->saving());
    const QJsonObject info = h.server.requests("PATCH", "/api/v1/channels/{id}").last().jsonObject();
    // The name was not touched, yet it is sent. The description must be text too, not null or left
    // out.
    QCOMPARE(info.value("name").toString(), QString("Hikers of the far north ⛰️"));
    QVERIFY(info.value("description").isString());
    // Answering the first request lets the save go on to the welcome message, with edit mode
    // already left.
    QVERIFY(h.server.answerPending(h.server.pendingRequests().last()));
    QTRY_VERIFY(!page->saving());
    // Safe to read the last request here only because saving has ended; before that the list could
    // still be empty.
    QCOMPARE(h.server.requests("PUT", "/api/v1/chats/{id}/welcome")
                 .last()
                 .jsonObject()
                 .value("message")
                 .toString(),
             QString("Welcome to the trail notes 🌄"));
    QCOMPARE(page->chat().value()->more().welcomeMessage.value_or(""),
             QString("Welcome to the trail notes 🌄"));
    // The store has to hold the new text as well as the page, since other screens read the chat
    // from there.
    QCOMPARE(h.store->chatById("g1").value()->more().welcomeMessage.value_or(""),
             QString("Welcome to the trail notes 🌄"));
    QVERIFY(!page->editing());
}

// No tags, no chips: the preview takes no room in the dialog until a tag is typed.
void TestChannels::tagsPreviewTakesNoRoomWithoutTags()
{
    GroupsHarness h;
    QVERIFY(h.start(700, 800));
    GroupMember member;
    member.user.id = "u2";
    // The window is the parent and would delete the dialog if a check returned early. On the
    // normal path it is deleted by hand, before the next one is made.
    auto *dialog = new MemberTagsDialog(h.window.get(), "g1", member);
    dialog->show();
    auto *preview = dialog->findChild<TagChips *>("tags-preview");
    QVERIFY(preview);
    QVERIFY(!preview->isVisible());
    dialog->field()->setText("designer, on call");
    QVERIFY(preview->isVisible());
    // The text is split at the commas and trimmed, which gives "designer" and "on call"; the blank
    // inside a tag is kept.
    QVERIFY(dialog->findChild<QWidget *>("member-tag-on call"));
    // A lone comma between blanks gives two empty parts. They count as no tags, so the preview
    // goes away again.
    dialog->field()->setText(" , ");
    QVERIFY(!preview->isVisible());
    QVERIFY(saveScreenShot(dialog, "member-tags-dialog-empty-light"));
    delete dialog;
    AppTheme::instance().apply(Brightness::Dark);
    dialog = new MemberTagsDialog(h.window.get(), "g1", member);
    dialog->show();
    QVERIFY(saveScreenShot(dialog, "member-tags-dialog-empty-dark"));
    delete dialog;
}

void TestChannels::screens_data()
{
    // Eight screens, each drawn twice by screenRows, make 16 rows.
    screenRows({"new-group", "new-channel", "discover", "discover-empty", "comments", "comments-empty",
                "inbox", "analytics"});
}

void TestChannels::screens()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    QFETCH(QString, screen);
    // Applied before the harness exists, so the window and its widgets are built in the right
    // colours from the start.
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    ChannelsHarness h;
    const QString post = h.channelWithPost("ch1");
    // The names, counts and missing description are chosen to strain the layout: a very long
    // title, the singular, and one channel already joined.
    h.channels->discover = {
        discoverJson("d1",
                     "Alpine huts of the eastern ranges — openings, closures and booking tips 🏔️",
                     "Every hut, every season. Updated by wardens.", 48210, false),
        discoverJson("d2", "Bo's trail cams 🦊", QJsonValue::Null, 1, false),
        discoverJson("d3", "Gear swap", "Buy, sell and lend kit", 312, true),
        discoverJson("d4", "Wildflowers 🌸🌼", "What's blooming where, with photos from the week", 9, false)};
    // Everything up to start only seeds the fakes, so the screens find their data on the first
    // load.
    if (screen == "discover-empty")
        h.channels->discover = {};
    if (screen == "comments") {
        h.channels->addComment("ch1", post, h.comment("u2", "Thanks, heading up at 6."));
        h.channels->addComment(
            "ch1", post,
            h.comment("u3", "Were the spikes enough on the upper switchbacks, or would you take crampons? "
                            "Last year the ice near the saddle was glassy until noon 🧊"));
        // Covers the look of a removed comment, whose own text must not be drawn, and the next one
        // that of an anonymous author.
        h.channels->addComment("ch1", post, h.comment("u2", "x", {{"moderation", "removed"}}));
        h.channels->addComment("ch1", post, h.comment("u4", "Posting as the channel", {{"anonymous", true}}));
    }
    if (screen == "inbox") {
        const QString bo = h.channels->addInboxChat("ch1", "u2", "u1");
        const QString cy = h.channels->addInboxChat("ch1", "u3", "u1");
        h.conv->postAs("u3", cy, "Can I send a photo for the channel? It's of the frozen lake at dawn 📸");
        // Bo writes last and twice, so this chat stands on top with two unread, above the long
        // message from Cyrille.
        h.conv->postAs("u2", bo, "Is the north trail open?");
        h.conv->postAs("u2", bo, "Also: snow at the hut?");
    }
    // One preview is long enough to need cutting or wrapping, and the other is empty so that its
    // type is shown instead.
    h.channels->analytics.insert(
        "ch1",
        {{"subscriber_count", 1204},
         {"joined_last_7_days", 37},
         {"post_count", 88},
         {"total_views", 40210},
         {"average_views", 457},
         {"top_posts",
          QJsonArray{QJsonObject{{"message_id", "m1"},
                                 {"preview", "Frost on the ridge this morning ❄️ — take spikes, the "
                                             "upper switchbacks stay icy until the sun reaches them, "
                                             "and the saddle keeps its glassy patches well past noon "
                                             "on the north side, so poles help on the way down too"},
                                 {"view_count", 2310},
                                 {"comment_count", 41}},
                     QJsonObject{{"message_id", "m2"},
                                 {"preview", ""},
                                 {"type", "photo"},
                                 {"view_count", 1},
                                 {"comment_count", 1}}}}});
    QVERIFY(h.start(width, 800));
    const Message postMessage = Message::fromJson(JsonValue::fromQt(*h.conv->message("ch1", post)));
    QWidget *shown = nullptr;
    if (screen == "new-group") {
        auto *form = h.open(new NewGroupScreen(), [](auto *) { return true; });
        form->findChild<SectionTextField *>("new-group-name")
            ->input()
            ->setText("Hikers of the far north ⛰️");
        form->choosePublic(true);
        QTest::keyClicks(form->findChild<SectionTextField *>("new-group-link")->input(), "hik");
        shown = form;
    } else if (screen == "new-channel") {
        auto *form = h.open(new NewChannelScreen(), [](auto *) { return true; });
        form->findChild<SectionTextField *>("new-channel-name")->input()->setText("Morning trail notes 🌄");
        shown = form;
    } else if (screen.startsWith("discover")) {
        shown = h.open(new DiscoverChannelsScreen(),
                       [](auto *s) { return s->body() != LoadedListScreen::Body::Loading; });
    } else if (screen.startsWith("comments")) {
        auto *comments = h.open(new PostCommentsScreen("ch1", postMessage, true),
                                [](auto *s) { return s->body() != PostCommentsScreen::Body::Loading; });
        QVERIFY(comments);
        // The authors' names arrive from the directory.
        const auto named = [model = comments->model()] {
            for (int row = 0; row < model->rowCount(); ++row)
                if (!model->index(row).data(CommentsModel::AuthorRole).isValid())
                    return false;
            return true;
        };
        QTRY_VERIFY(named());
        shown = comments;
    } else if (screen == "inbox") {
        shown = h.open(new ChannelInboxScreen("ch1", "Morning trail notes 🌄"),
                       [](auto *s) { return s->body() != ChannelInboxScreen::Body::Loading; });
    } else if (screen == "analytics") {
        shown = h.open(new ChannelAnalyticsScreen("ch1"), [](auto *s) { return !s->loading(); });
    }
    // Null if the screen did not get ready within the limit, or if a row names a screen that no
    // branch above handles.
    QVERIFY(shown);
    // Saved before the checks below, so a picture exists even when one of them fails. A name
    // reads, for example, channels-inbox-dark-700.
    QVERIFY(saveScreenShot(h.window.get(),
                           QString("channels-%1-%2-%3").arg(screen, dark ? "dark" : "light").arg(width)));
    // Each screen shows what it is for: the form's name, the list or its
    // empty state, the figures.
    if (screen == "new-group" || screen == "new-channel")
        QVERIFY(showsChild(h.window.get(), screen + "-name"));
    else if (screen == "discover" || screen == "discover-empty")
        QCOMPARE(static_cast<DiscoverChannelsScreen *>(shown)->body(),
                 screen == "discover" ? LoadedListScreen::Body::List : LoadedListScreen::Body::Empty);
    else if (screen == "comments" || screen == "comments-empty")
        QCOMPARE(static_cast<PostCommentsScreen *>(shown)->body(),
                 screen == "comments" ? PostCommentsScreen::Body::List : PostCommentsScreen::Body::Empty);
    else if (screen == "inbox")
        QCOMPARE(static_cast<ChannelInboxScreen *>(shown)->body(), ChannelInboxScreen::Body::List);
    else
        QVERIFY(showsChild(h.window.get(), "stat-subscribers"));
}

// Makes a full QApplication, which the widgets here need, unlike a test that runs without a GUI.
QTEST_MAIN(TestChannels)
#include "tst_channels.moc"
