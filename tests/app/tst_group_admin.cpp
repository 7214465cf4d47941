// Group administration without screens: who may do what to whom, the public
// name and invite option checks, and GroupAdmin against the fake server
// (controls that keep another admin's change, a refused welcome message, and
// the administration dropped with its account).
#include "FakeGroups.h"
#include "HomeHarness.h"
#include "core/net/ApiException.h"
#include "records/JsonValue.h"
#include "services/groups/GroupAdmin.h"
#include "services/groups/GroupRules.h"
#include "services/session/ServerFailure.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QTimeZone>

namespace {

// Goes through the JSON parser, so the rules see a chat as the server would describe it. Its id is
// fixed at "g1".
Chat chatAs(const QString &type, bool owner, const QString &role, const QJsonObject &rights)
{
    QJsonObject json{{"id", "g1"},
                     {"type", type},
                     {"created_at", "2026-12-01T10:00:00Z"},
                     {"is_owner", owner},
                     {"my_role", role},
                     {"last_sequence", 0},
                     {"unread_count", 0},
                     {"unread_mentions_count", 0}};
    // With no rights given the key is left out altogether, which differs from sending an empty
    // object.
    if (!rights.isEmpty())
        json.insert("my_rights", rights);
    return Chat::fromQt(json);
}

// Sets just the four fields given here; the rest of the member keeps its defaults.
GroupMember memberAs(const QString &id, const QString &role, bool owner = false,
                     const std::optional<QString> &promotedBy = std::nullopt)
{
    GroupMember member;
    member.user.id = id;
    member.role = role;
    member.isOwner = owner;
    member.promotedBy = promotedBy;
    return member;
}

// Keeps the order of the items, so comparing with an expected list also checks the order in which
// the menu shows them.
QStringList menuKeys(const QList<GroupRules::MenuItem> &items)
{
    QStringList keys;
    for (const GroupRules::MenuItem &item : items)
        keys.append(item.key);
    return keys;
}

// A home with one group, "g1", of u1 and u2, administered through the fake server. The constructor
// only prepares the server's data; a test calls start() itself, and may add members or change
// roles before that.
struct AdminHarness : HomeHarness {
    std::unique_ptr<FakeGroups> groups;
    QString chatId;
    AdminHarness()
    {
        groups = std::make_unique<FakeGroups>(server, *conv);
        conv->addUser({"u2", "Bo Brown", {}, "bo"}, "a2");
        chatId = conv->addGroupChat("Hikers ⛰️", {"u1", "u2"}, "g1");
        groups->manage(chatId, "u1");
    }
    // Asks the scope each time instead of keeping the pointer, because a change of account
    // replaces the GroupAdmin.
    GroupAdmin *admin() const { return scope->groupAdmin(); }
};

} // namespace

class TestGroupAdmin : public QObject {
    Q_OBJECT

private slots:
    void memberMenus_data();
    void memberMenus();
    void startingRightsFollowRoleAndWhatICanGrant();
    void publicNameProblems_data();
    void publicNameProblems();
    void inviteOptionsBodies_data();
    void inviteOptionsBodies();
    void slowModeLabelsOnlyListedValues();
    void controlsKeepWhatAnotherAdminChanged();
    void refusedWelcomeKeepsSavedNameAndTellsWhy();
    void lateAnswerOfADroppedAccountReachesNothing();
    void serverRefusesWhatTheRightsDoNotAllow();
};

// Each row sets my standing in the chat against the target's. The id "me" makes the target my own
// row, and an empty promotedBy stands for nobody.
void TestGroupAdmin::memberMenus_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("iOwn");
    QTest::addColumn<QString>("myRole");
    QTest::addColumn<QStringList>("myRights");
    QTest::addColumn<QString>("targetId");
    QTest::addColumn<QString>("targetRole");
    QTest::addColumn<bool>("targetOwns");
    QTest::addColumn<QString>("promotedBy");
    QTest::addColumn<QStringList>("expected");
    const QStringList all{"ban_users", "delete_messages", "add_admins"};
    QTest::newRow("owner's own row") << "group" << true << "admin" << all << "me"
                                     << "admin" << true << "" << QStringList{"tags", "rights"};
    // The owner may act on an admin whoever promoted them: "y" did here, and the full menu still
    // comes out.
    QTest::newRow("owner on an admin")
        << "group" << true << "admin" << all << "x"
        << "admin" << false << "y" << QStringList{"tags", "rights", "delete_all", "remove", "ban"};
    QTest::newRow("admin on a moderator")
        << "group" << false << "admin" << all << "x"
        << "moderator" << false << "" << QStringList{"tags", "rights", "delete_all", "remove", "ban"};
    // The same pair of roles as the next row; only the promoter differs. Promoted by "y", the
    // admin can have nothing but tags changed; promoted by "me", the rights open as well, but
    // removing and banning stay out.
    QTest::newRow("admin on an admin promoted by someone else")
        << "group" << false << "admin" << all << "x"
        << "admin" << false << "y" << QStringList{"tags"};
    QTest::newRow("admin on an admin it promoted")
        << "group" << false << "admin" << all << "x"
        << "admin" << false << "me" << QStringList{"tags", "rights"};
    QTest::newRow("admin on the owner") << "group" << false << "admin" << all << "x"
                                        << "admin" << true << "" << QStringList{"tags"};
    // The ban right alone does not reach an equal: the moderator gets only tags here, and gains
    // remove and ban on a member in the next row.
    QTest::newRow("moderator with bans on a moderator")
        << "group" << false << "moderator" << QStringList{"ban_users"} << "x"
        << "moderator" << false << "" << QStringList{"tags"};
    QTest::newRow("moderator with bans on a member")
        << "group" << false << "moderator" << QStringList{"ban_users"} << "x"
        << "member" << false << "" << QStringList{"tags", "remove", "ban"};
    // A role the rules do not know must not protect its holder, so "superuser" gives the same menu
    // as "member".
    QTest::newRow("an unknown role ranks as a member")
        << "group" << false << "moderator" << QStringList{"ban_users"} << "x"
        << "superuser" << false << "" << QStringList{"tags", "remove", "ban"};
    QTest::newRow("plain member") << "group" << false << "member" << QStringList{} << "x"
                                  << "member" << false << "" << QStringList{};
    // The admin holds delete_messages here too, yet the channel menu offers no delete_all.
    QTest::newRow("channel has no tags") << "channel" << false << "admin" << all << "x"
                                         << "member" << false << "" << QStringList{"rights", "remove", "ban"};
}

void TestGroupAdmin::memberMenus()
{
    QFETCH(QString, type);
    QFETCH(bool, iOwn);
    QFETCH(QString, myRole);
    QFETCH(QStringList, myRights);
    QFETCH(QString, targetId);
    QFETCH(QString, targetRole);
    QFETCH(bool, targetOwns);
    QFETCH(QString, promotedBy);
    QFETCH(QStringList, expected);
    // A right that is not listed is left out of the object rather than set to false.
    QJsonObject rights;
    for (const QString &key : myRights)
        rights.insert(key, true);
    const Chat chat = chatAs(type, iOwn, myRole, rights);
    // The empty text of the table becomes an absent promoter, since an empty id would be a value
    // of its own.
    const GroupMember target =
        memberAs(targetId, targetRole, targetOwns,
                 promotedBy.isEmpty() ? std::nullopt : std::optional<QString>(promotedBy));
    // Groups and channels have separate menu builders, so the type column picks which one a row
    // tests.
    const QList<GroupRules::MenuItem> items = type == "channel"
                                                  ? GroupRules::channelMemberMenu(chat, target, QString("me"))
                                                  : GroupRules::groupMemberMenu(chat, target, QString("me"));
    QCOMPARE(menuKeys(items), expected);
}

// Looks at the switches offered when somebody is promoted. A missing key also reads as false
// through value(), so contains() is used where a right must not be offered at all.
void TestGroupAdmin::startingRightsFollowRoleAndWhatICanGrant()
{
    // This owner carries no my_rights, and still ban_users starts on: ownership alone is enough to
    // grant. The role then decides add_admins, off for a moderator and on for an admin.
    const Chat owner = chatAs("group", true, "admin", {});
    QHash<QString, bool> rights = GroupRules::startingRights(owner, "moderator");
    QCOMPARE(rights.value("add_admins"), false);
    QCOMPARE(rights.value("remain_anonymous"), false);
    QCOMPARE(rights.value("ban_users"), true);
    QCOMPARE(GroupRules::startingRights(owner, "admin").value("add_admins"), true);
    QVERIFY(!rights.contains("post_messages"));

    // Holds two rights, while eight switches come back, so the set is not cut down to what this
    // admin may grant. Of the two checked, post_messages is held and starts on, ban_users is not
    // held and starts off.
    const Chat admin = chatAs("channel", false, "admin", {{"post_messages", true}, {"add_admins", true}});
    rights = GroupRules::startingRights(admin, "admin");
    QCOMPARE(rights.keys().size(), 8);
    QCOMPARE(rights.value("post_messages"), true);
    QCOMPARE(rights.value("ban_users"), false);
    QVERIFY(!rights.contains("manage_topics"));
}

// An empty problem means the name is accepted. The length limits are tested on both sides: 4 units
// fail, 32 pass and 33 fail. The emoji row has three letters and a two-unit emoji, 3 + 2 = 5, so
// it passes the length check and is refused for its characters.
void TestGroupAdmin::publicNameProblems_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem");
    QTest::newRow("empty is private") << ""
                                      << "";
    QTest::newRow("four letters") << "abcd"
                                  << "A public link needs at least 5 characters.";
    QTest::newRow("33 characters") << QString(33, 'a') << "A public link can be at most 32 characters.";
    QTest::newRow("32 characters") << QString(32, 'a') << "";
    QTest::newRow("starts with a digit") << "1hikers"
                                         << "A public link must start with a letter.";
    QTest::newRow("starts with an underscore") << "_hikers"
                                               << "A public link must start with a letter.";
    // The at sign is not stripped; it counts as a first character that is no letter.
    QTest::newRow("typed with an at sign") << "@hikers"
                                           << "A public link must start with a letter.";
    QTest::newRow("a hyphen") << "hi-kers"
                              << "Only letters, digits and underscores.";
    QTest::newRow("a blank") << "hi kers"
                             << "Only letters, digits and underscores.";
    QTest::newRow("a non-ASCII letter") << "hikérs"
                                        << "Only letters, digits and underscores.";
    // An emoji is two UTF-16 units: four letters and one emoji reach five.
    QTest::newRow("counted in UTF-16 units") << "abc😀"
                                             << "Only letters, digits and underscores.";
    QTest::newRow("fine") << "Hikers_2026"
                          << "";
}

// No problem comes back as an empty optional, which value_or turns into the empty text of the
// table.
void TestGroupAdmin::publicNameProblems()
{
    QFETCH(QString, name);
    QFETCH(QString, problem);
    QCOMPARE(GroupRules::publicNameProblem(name).value_or(QString()), problem);
}

// In these rows 0 hours means no expiry and 0 uses means no limit. The bodies are compared as
// bytes, so the order of the keys matters as well as their values.
void TestGroupAdmin::inviteOptionsBodies_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("hours");
    QTest::addColumn<bool>("custom");
    QTest::addColumn<int>("maxUses");
    QTest::addColumn<bool>("approval");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("new, never, unlimited")
        << "" << 0 << false << 0 << false << QByteArray(R"({"requests_approval":false})");
    // A name of blanks only is treated as no name, so the body has no name key.
    QTest::newRow("blank name, a day, ten")
        << "   " << 24 << false << 10 << false
        << QByteArray(R"({"expires_in_hours":24,"max_uses":10,"requests_approval":false})");
    // The 100 uses vanish because approval is on, while the 168 hours stay. The name loses its
    // outer blanks: " Team " becomes "Team".
    QTest::newRow("approval drops the limit")
        << " Team " << 168 << false << 100 << true
        << QByteArray(R"({"name":"Team","expires_in_hours":168,"requests_approval":true})");
    // Both an hour count of 1 and a fixed end are given; only expires_at is sent, in UTC with
    // milliseconds.
    QTest::newRow("a custom end wins over hours")
        << "" << 1 << true << 0 << false
        << QByteArray(R"({"expires_at":"2027-01-02T03:04:00.000Z","requests_approval":false})");
}

void TestGroupAdmin::inviteOptionsBodies()
{
    QFETCH(QString, name);
    QFETCH(int, hours);
    QFETCH(bool, custom);
    QFETCH(int, maxUses);
    QFETCH(bool, approval);
    QFETCH(QByteArray, body);
    // The end is fixed in UTC, so the expected text does not depend on the time zone of the
    // machine.
    const std::optional<QDateTime> end =
        custom ? std::optional<QDateTime>(QDateTime(QDate(2027, 1, 2), QTime(3, 4), Qt::UTC)) : std::nullopt;
    // The zeros of the table become absent values here; the rules themselves never see a 0.
    const JsonBody made =
        GroupRules::inviteOptionsBody(end, hours ? std::optional<int>(hours) : std::nullopt,
                                      maxUses ? std::optional<int>(maxUses) : std::nullopt, name, approval);
    QCOMPARE(made.text(), body);
}

// A value outside the offered list, such as 20 seconds, reads as "Off" and not as a made-up label;
// 900 seconds is 900 / 60 = 15 minutes.
void TestGroupAdmin::slowModeLabelsOnlyListedValues()
{
    QCOMPARE(GroupRules::slowModeLabel(std::nullopt), QString("Off"));
    QCOMPARE(GroupRules::slowModeLabel(20), QString("Off"));
    QCOMPARE(GroupRules::slowModeLabel(900), QString("15 minutes"));
}

// The PUT carries the controls together, so a page with old values could undo another admin's
// change. The test changes the server's chat behind the client and checks that the next PUT
// repeats those values.
void TestGroupAdmin::controlsKeepWhatAnotherAdminChanged()
{
    AdminHarness h;
    QVERIFY(h.start());
    // Another admin turned slow mode on after this page read the chat.
    h.conv->updateChat(h.chatId, {{"slow_mode_seconds", 60}, {"join_approval", true}});
    // Names a single switch. The 60 seconds and the approval in the request below are not in this
    // change, so changeControls has to fill them in.
    GroupAdmin::ControlsChange change;
    change.switches.protectedContent = true;
    runSync(h.admin()->changeControls(h.chatId, change));
    const QJsonObject sent = h.server.requests("PUT", "/api/v1/chats/g1/controls").last().jsonObject();
    QCOMPARE(sent.value("slow_mode_seconds").toInt(), 60);
    QCOMPARE(sent.value("join_approval").toBool(), true);
    QCOMPARE(sent.value("protected_content").toBool(), true);
    // A control that this group does not use is left out rather than sent as false.
    QVERIFY(!sent.contains("sign_messages"));

    // Slow mode off goes as null beside the approval the server has.
    GroupAdmin::ControlsChange off;
    // An empty optional is a value here and means "turn it off"; a field left untouched, as in the
    // first change, keeps the server's 60.
    off.slowModeSeconds = std::optional<qint64>();
    runSync(h.admin()->changeControls(h.chatId, off));
    const QJsonObject cleared = h.server.requests("PUT", "/api/v1/chats/g1/controls").last().jsonObject();
    // True only for a key that is present and null; a missing key would read as undefined and
    // fail.
    QVERIFY(cleared.value("slow_mode_seconds").isNull());
    QCOMPARE(cleared.value("join_approval").toBool(), true);
}

// Saving the info takes more than one request, and a later one can fail after the name has been
// stored. The result therefore carries the saved chat and the welcome error side by side instead
// of throwing.
void TestGroupAdmin::refusedWelcomeKeepsSavedNameAndTellsWhy()
{
    AdminHarness h;
    QVERIFY(h.start());
    const Chat before = runSync(h.admin()->getChat(h.chatId));
    // Set after the chat is read, so that only the welcome message is turned down.
    h.groups->refuseWelcome = QJsonObject{{"status", 400}, {"code", "too_long"}, {"message", "Too long."}};
    // The empty description is deliberate: it has to reach the server as an empty text, which is
    // checked at the end.
    const GroupAdmin::InfoSaved saved =
        runSync(h.admin()->saveInfo(before, "Hikers of the north 🏔️", "", QString("Welcome!")));
    QCOMPARE(saved.chat->name.value_or(QString()), QString("Hikers of the north 🏔️"));
    QVERIFY(saved.welcomeError);
    QCOMPARE(ServerFailure::messageOf(saved.welcomeError).value_or(QString()), QString("Too long."));
    // The store shows the name that was saved.
    QCOMPARE(h.chat(h.chatId)->name.value_or(QString()), QString("Hikers of the north 🏔️"));
    const QJsonObject patch = h.server.requests("PATCH", "/api/v1/groups/g1").last().jsonObject();
    // Needed beside the comparison, since a missing key would also read as an empty string.
    QVERIFY(patch.contains("description"));
    QCOMPARE(patch.value("description").toString(), QString());
}

// Holds a subscription open, changes the account, then lets the answer through. The old GroupAdmin
// must be gone by then and the channel must not turn up in the new account's store.
void TestGroupAdmin::lateAnswerOfADroppedAccountReachesNothing()
{
    AdminHarness h;
    QVERIFY(h.start());
    // The channel belongs to u2 alone, so the store can learn of "c9" only through the
    // subscription's answer.
    h.conv->addGroupChat("Announcements", {"u2"}, "c9");
    h.conv->setChatType("c9", "channel");
    h.groups->manage("c9", "u2");
    // Turns null by itself when the object is deleted, which is how the test sees the old
    // administration go.
    QPointer<GroupAdmin> first = h.admin();
    h.server.failNextOn("POST", "/api/v1/channels/{id}/subscribe", FakeFault::hang());
    bool failed = false;
    // The coroutine reads its captures through this lambda object, so it is kept in a local
    // variable that lasts to the end of the test.
    auto subscribe = [&]() -> QCoro::Task<> {
        try {
            co_await first->subscribeChannel("c9");
        } catch (...) {
            failed = true;
        }
    };
    // Runs detached because the answer is being held: waiting for the task here would block the
    // test.
    runDetached(subscribe(), "test", "subscribe");
    QVERIFY(h.server.waitForRequests("POST", "/api/v1/channels/c9/subscribe"));
    // The account stops being active: its administration goes with it.
    runSync(h.session->enter());
    // Retried, as the deletion may need a turn of the event loop.
    QTRY_VERIFY(!first);
    QVERIFY(h.admin() != nullptr);
    // Released only after the old object is gone, so the answer finds nobody to receive it.
    for (int id : h.server.pendingRequests())
        h.server.answerPending(id, FakeResponse::data(h.conv->chatJson("c9", "u2")));
    // Nothing signals that an answer was ignored, so the event loop gets 100 ms to deliver it
    // before the store is checked.
    QTest::qWait(100);
    QVERIFY(!h.store->chatById("c9"));
}

// Changes the cast before start(): u3 becomes the owner, and u1, put in charge by the harness,
// steps down to a moderator whose one right is banning.
void TestGroupAdmin::serverRefusesWhatTheRightsDoNotAllow()
{
    AdminHarness h;
    h.conv->addUser({"u3", "Cy", {}, "cy"});
    h.groups->setMember(h.chatId, {"u3", "admin", true});
    FakeGroups::Member me{"u1", "moderator"};
    me.rights = QJsonObject{{"ban_users", true}};
    h.groups->setMember(h.chatId, me);
    QVERIFY(h.start());
    // A moderator may not ban the owner, whatever the client offers.
    bool refused = false;
    // Only the code "forbidden" counts as the expected refusal; an ApiException with another code
    // leaves the flag false.
    try {
        runSync(h.admin()->ban(h.chatId, "u3", "", false));
    } catch (const ApiException &e) {
        refused = e.code() == "forbidden";
    }
    QVERIFY(refused);
    QVERIFY(h.groups->bansOf(h.chatId).isEmpty());
    // The same moderator then bans u2 with success, which shows that the refusal came from the
    // target's standing and not from a missing right.
    runSync(h.admin()->ban(h.chatId, "u2", "spam", false));
    QCOMPARE(h.groups->bansOf(h.chatId).size(), 1);
}

QTEST_MAIN(TestGroupAdmin)
#include "tst_group_admin.moc"
