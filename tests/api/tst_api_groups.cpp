// Round trips of the group and chat administration endpoints against the fake
// server: method, path, escaping, query and body of every operation, the
// decoding of their answers and the answers that are format errors.
#include "ApiWireTable.h"
#include "core/api/ApiGroups.h"
#include "core/net/ApiCache.h"
#include "services/groups/AdminLogPage.h"

#include <QtCore/QTimeZone>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// This and kTime are nested in the constants below, and namespace-scope objects in one file are
// initialised from top to bottom, so both must stay above their users.
const QJsonObject kUser{{"id", "u2"}, {"display_name", "Bo"}};
const QString kTime = QStringLiteral("2026-03-01T10:00:00Z");
const QJsonObject kChat{
    {"id", "g1"}, {"type", "group"}, {"last_sequence", 4}, {"unread_count", 0}, {"created_at", kTime}};
const QJsonObject kMember{{"user", kUser}, {"role", "admin"}, {"joined_at", kTime}};
const QJsonObject kBan{{"user", kUser}, {"reason", "spam"}, {"banned_at", kTime}};
// The single false switch is what answersDecode later expects back from denied(), as exactly one
// name, send_photos.
const QJsonObject kRestriction{
    {"user", kUser}, {"permissions", QJsonObject{{"send_photos", false}}}, {"created_at", kTime}};
const QJsonObject kJoinRequest{{"user", kUser}, {"created_at", kTime}};
const QJsonObject kReport{{"id", "r1"}, {"created_at", kTime}};
const QJsonObject kTopic{{"id", "t1"}, {"title", "News"}, {"chat_id", "g1"}};
// It carries no actor and no details on purpose: listsAndPagesDecode uses it to check that a log
// entry without them still decodes, with no actor and an empty details object.
const QJsonObject kLogEntry{{"id", "e1"}, {"action", "member_banned"}, {"created_at", kTime}};

// Wraps one record as a page with a cursor, for the operations that return a Page. Operations that
// return a plain list are given FakeResponse::data with an array instead.
FakeResponse pageOf(const QJsonObject &item)
{
    return FakeResponse::page(QJsonArray{item}, "next");
}

// Each row holds a name, a call, the expected method, target and body, and the answer to give. The
// operations return different task types, so each call is wrapped in a coroutine that drops the
// result and gives the table one common type. The list is built anew on every call, and rows are
// found by index, so its content and order must not depend on anything that changes between calls.
QList<ApiWire::TaskCase> wireCases()
{
    // The lambdas capture this and the date below by copy, because these locals are gone by the
    // time a case runs.
    const QJsonObject rights{{"ban_users", true}, {"pin_messages", false}};
    // The offset is 3600 seconds, so 12:30 local time is 11:30 in UTC. The setRestriction case
    // expects exactly that, 2026-03-02T11:30:00.000Z, which shows that the time is converted and
    // not just given a Z.
    const QDateTime until(QDate(2026, 3, 2), QTime(12, 30), QTimeZone(3600));
    return {
        {"createGroup",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::createGroup(a, "Team", "Our team"); },
         "POST", "/api/v1/groups", R"({"name":"Team","description":"Our team"})", FakeResponse::data(kChat)},
        {"createGroup without description",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::createGroup(a, "Team", std::nullopt); },
         "POST", "/api/v1/groups", R"({"name":"Team","description":null})", FakeResponse::data(kChat)},
        {"updateGroup",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::updateGroup(a, "g1", "", "Team"); },
         "PATCH", "/api/v1/groups/g1", R"({"name":"Team","description":""})", FakeResponse::data(kChat)},
        {"deleteGroup", [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::deleteGroup(a, "g1"); },
         "DELETE", "/api/v1/groups/g1", "", FakeResponse::noContent()},
        {"listGroupMembers",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::listGroupMembers(a, "g1"); }, "GET",
         "/api/v1/groups/g1/members", "", FakeResponse::data(QJsonArray{kMember})},
        {"listGroupMembersPage first",
         [](ApiService &a) -> QCoro::Task<> {
             // Without a cursor the target has no query at all, not even an empty cursor
             // parameter. The next case gives "a b/c==", which must arrive as a+b%2Fc%3D%3D: the
             // space becomes a plus, and the slash and equals signs are percent-encoded.
             co_await ApiGroups::listGroupMembersPage(a, "g1", std::nullopt);
         },
         "GET", "/api/v1/groups/g1/members", "", pageOf(kMember)},
        {"listGroupMembersPage cursor",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::listGroupMembersPage(a, "g1", "a b/c=="); },
         "GET", "/api/v1/groups/g1/members?cursor=a+b%2Fc%3D%3D", "", pageOf(kMember)},
        {"searchGroupMembers",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::searchGroupMembers(a, "g1", "Ann & Bo"); },
         "GET", "/api/v1/groups/g1/members?q=Ann+%26+Bo&limit=20", "", FakeResponse::data(QJsonArray{})},
        {"addGroupMember",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::addGroupMember(a, "g1", "u2"); }, "POST",
         "/api/v1/groups/g1/members", R"({"user_id":"u2"})", FakeResponse::data(kMember)},
        {"removeGroupMember",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::removeGroupMember(a, "g1", "u2"); },
         "DELETE", "/api/v1/groups/g1/members/u2", "", FakeResponse::noContent()},
        {"reportGroup",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::reportGroup(a, "g1", "spam", " ads \n"); },
         "POST", "/api/v1/groups/g1/reports", R"({"reason":"spam","details":"ads"})",
         FakeResponse::noContent()},
        {"reportGroup blank details",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::reportGroup(a, "g1", "other", "  "); },
         "POST", "/api/v1/groups/g1/reports", R"({"reason":"other"})", FakeResponse::noContent()},
        {"banGroupMember",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::banGroupMember(a, "g1", "u2", " spam "); },
         "POST", "/api/v1/groups/g1/bans/u2", R"({"reason":" spam "})", FakeResponse::noContent()},
        {"banGroupMember channel without reason",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::banGroupMember(a, "ch1", "u2", "", true); },
         "POST", "/api/v1/channels/ch1/bans/u2", "{}", FakeResponse::noContent()},
        {"unbanGroupMember",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::unbanGroupMember(a, "ch1", "u2", true); },
         "DELETE", "/api/v1/channels/ch1/bans/u2", "", FakeResponse::noContent()},
        {"listGroupBans",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::listGroupBans(a, "g1", false); }, "GET",
         "/api/v1/groups/g1/bans", "", FakeResponse::data(QJsonArray{kBan})},
        {"setAdmin with rights and title",
         [rights](ApiService &a) -> QCoro::Task<> {
             // The boolean before the title decides whether the title goes into the body at all.
             // Here it is true, so "Boss" is sent along with the rights object, which goes out
             // with its false entry intact.
             co_await ApiGroups::setAdmin(a, "g1", "u2", rights, "admin", true, "Boss");
         },
         "PUT", "/api/v1/chats/g1/admins/u2",
         R"({"role":"admin","rights":{"ban_users":true,"pin_messages":false},"title":"Boss"})",
         FakeResponse::data(kMember)},
        {"setAdmin title removed",
         [](ApiService &a) -> QCoro::Task<> {
             // With the flag true and no title, the body holds an explicit null, which differs
             // from leaving the key out. Rights that are not given are left out completely and do
             // not become null.
             co_await ApiGroups::setAdmin(a, "g1", "u2", std::nullopt, "moderator", true, std::nullopt);
         },
         "PUT", "/api/v1/chats/g1/admins/u2", R"({"role":"moderator","title":null})",
         FakeResponse::data(kMember)},
        {"setAdmin demotion keeps title",
         [](ApiService &a) -> QCoro::Task<> {
             // With the flag false the title key is absent even though a text was passed, so a
             // caller can change the role without touching the title.
             co_await ApiGroups::setAdmin(a, "g1", "u2", std::nullopt, "member", false, "ignored");
         },
         "PUT", "/api/v1/chats/g1/admins/u2", R"({"role":"member"})", FakeResponse::data(kMember)},
        {"transferOwnership",
         [](ApiService &a) -> QCoro::Task<> {
             // The quote in the password must be escaped for JSON while the space stays as it is,
             // since the value travels in the body and not in the URL.
             co_await ApiGroups::transferOwnership(a, "g1", "u2", "pa ss\"");
         },
         "POST", "/api/v1/chats/g1/owner", "{\"user_id\":\"u2\",\"password\":\"pa ss\\\"\"}",
         FakeResponse::noContent()},
        {"setGroupPermissions",
         [](ApiService &a) -> QCoro::Task<> {
             // Only the switch that was passed is sent, under the permissions key; the client does
             // not fill in the other permissions.
             const QJsonObject switched{{"send_polls", false}};
             co_await ApiGroups::setGroupPermissions(a, "g1", switched);
         },
         "PUT", "/api/v1/chats/g1/permissions", R"({"permissions":{"send_polls":false}})",
         FakeResponse::data(QJsonObject{{"permissions", QJsonObject{{"send_polls", false}}}})},
        {"listRestrictions",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::listRestrictions(a, "g1"); }, "GET",
         "/api/v1/chats/g1/restrictions", "", FakeResponse::data(QJsonArray{kRestriction})},
        {"setRestriction until",
         [until](ApiService &a) -> QCoro::Task<> {
             const QJsonObject denied{{"send_photos", false}};
             // The end time goes out in UTC with milliseconds, whatever offset the caller's
             // QDateTime has.
             co_await ApiGroups::setRestriction(a, "g1", "u2", denied, until);
         },
         "PUT", "/api/v1/chats/g1/restrictions/u2",
         R"({"permissions":{"send_photos":false},"until":"2026-03-02T11:30:00.000Z"})",
         FakeResponse::data(kRestriction)},
        {"setRestriction without end",
         [](ApiService &a) -> QCoro::Task<> {
             // Nothing is dropped for being empty: the permissions are sent as {} and a missing
             // end as null. The answer has no content, which this operation accepts; answersDecode
             // checks that it then returns no restriction.
             co_await ApiGroups::setRestriction(a, "g1", "u2", QJsonObject{}, std::nullopt);
         },
         "PUT", "/api/v1/chats/g1/restrictions/u2", R"({"permissions":{},"until":null})",
         FakeResponse::noContent()},
        {"deleteRestriction",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::deleteRestriction(a, "g1", "u2"); },
         "DELETE", "/api/v1/chats/g1/restrictions/u2", "", FakeResponse::noContent()},
        {"setGroupControls one switch",
         [](ApiService &a) -> QCoro::Task<> {
             // A switch that was never set is left out of the body, while one set to false is
             // sent. The fields therefore need three states, and a plain bool would turn every
             // untouched switch into a change. Slow mode and join approval are sent in both
             // controls cases.
             GroupControlsUpdate off;
             off.signMessages = false;
             co_await ApiGroups::setGroupControls(a, "g1", false, 30, off);
         },
         "PUT", "/api/v1/chats/g1/controls",
         R"({"slow_mode_seconds":30,"join_approval":false,"sign_messages":false})",
         FakeResponse::data(QJsonObject{})},
        {"setGroupControls all switches",
         [](ApiService &a) -> QCoro::Task<> {
             // The values fill the struct by position, so the order of its fields matters here:
             // the third one, the only false, must come out as aggressive_antispam. Slow mode
             // without a value is sent as null.
             const GroupControlsUpdate all{true, true, false, true};
             co_await ApiGroups::setGroupControls(a, "g1", true, std::nullopt, all);
         },
         "PUT", "/api/v1/chats/g1/controls",
         R"({"slow_mode_seconds":null,"join_approval":true,"comments_enabled":true,"sign_messages":true,)"
         R"("aggressive_antispam":false,"protected_content":true})",
         FakeResponse::data(QJsonObject{})},
        {"setReactionSettings some",
         [](ApiService &a) -> QCoro::Task<> {
             // In the mode "some" the list goes into the body in the given order, as unescaped
             // emoji in the expected text, together with the limit per message.
             const QStringList allowed{"👍", "🔥"};
             co_await ApiGroups::setReactionSettings(a, "g1", allowed, 3, "some");
         },
         "PUT", "/api/v1/chats/g1/reaction-settings",
         R"({"mode":"some","allowed":["👍","🔥"],"max_per_message":3})",
         FakeResponse::data(QJsonObject{{"reaction_settings", QJsonObject{{"mode", "some"}}}})},
        {"setReactionSettings all drops the list",
         [](ApiService &a) -> QCoro::Task<> {
             // The list is passed here but must not be sent: with the mode "all" the allowed key
             // is missing from the body, while the limit of 11 still goes out.
             const QStringList allowed{"👍"};
             co_await ApiGroups::setReactionSettings(a, "g1", allowed, 11, "all");
         },
         "PUT", "/api/v1/chats/g1/reaction-settings", R"({"mode":"all","max_per_message":11})",
         FakeResponse::data(QJsonObject{{"reaction_settings", QJsonObject{}}})},
        {"setHistoryVisibility",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::setHistoryVisibility(a, "g1", false); },
         "PUT", "/api/v1/chats/g1/history-visibility", R"({"visible":false})",
         FakeResponse::data(QJsonObject{})},
        {"setForum", [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::setForum(a, "g1", true); },
         "PUT", "/api/v1/chats/g1/forum", R"({"enabled":true})", FakeResponse::data(QJsonObject{})},
        {"setChatUsername",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::setChatUsername(a, "g1", "team"); }, "PUT",
         "/api/v1/chats/g1/username", R"({"username":"team"})", FakeResponse::data(QJsonObject{})},
        {"setChatUsername removed",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::setChatUsername(a, "g1", std::nullopt); },
         "PUT", "/api/v1/chats/g1/username", R"({"username":null})", FakeResponse::data(QJsonObject{})},
        {"setWelcomeMessage",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::setWelcomeMessage(a, "g1", "Hi"); }, "PUT",
         "/api/v1/chats/g1/welcome", R"({"message":"Hi"})", FakeResponse::data(QJsonObject{})},
        {"setWelcomeMessage removed",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::setWelcomeMessage(a, "g1", std::nullopt); },
         "PUT", "/api/v1/chats/g1/welcome", R"({"message":null})", FakeResponse::noContent()},
        {"setChatAvatar",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::setChatAvatar(a, "g1", "m1"); }, "PUT",
         "/api/v1/chats/g1/avatar", R"({"media_id":"m1"})", FakeResponse::data(kChat)},
        {"setChatAvatar removed",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::setChatAvatar(a, "g1", std::nullopt); },
         "PUT", "/api/v1/chats/g1/avatar", R"({"media_id":null})", FakeResponse::data(kChat)},
        {"setMemberTags",
         [](ApiService &a) -> QCoro::Task<> {
             // The tags form a JSON array in the caller's order.
             const QStringList tags{"dev", "ops"};
             co_await ApiGroups::setMemberTags(a, "g1", "u2", tags);
         },
         "PUT", "/api/v1/chats/g1/members/u2/tags", R"({"tags":["dev","ops"]})", FakeResponse::data(kMember)},
        {"deleteAllFromMember",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::deleteAllFromMember(a, "g1", "u2"); },
         "DELETE", "/api/v1/chats/g1/members/u2/messages", "", FakeResponse::data(QJsonObject{})},
        {"listJoinRequests",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::listJoinRequests(a, "g1"); }, "GET",
         "/api/v1/chats/g1/join-requests", "", FakeResponse::data(QJsonArray{kJoinRequest})},
        {"approveJoinRequest",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::approveJoinRequest(a, "g1", "u2"); },
         "POST", "/api/v1/chats/g1/join-requests/u2", "", FakeResponse::noContent()},
        {"declineJoinRequest",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::declineJoinRequest(a, "g1", "u2"); },
         "DELETE", "/api/v1/chats/g1/join-requests/u2", "", FakeResponse::noContent()},
        {"countChatReports",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::countChatReports(a, "g1"); }, "GET",
         "/api/v1/chats/g1/reports/count", "", FakeResponse::data(QJsonObject{{"open", 2}})},
        {"listChatReports",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::listChatReports(a, "g1"); }, "GET",
         "/api/v1/chats/g1/reports?status=open", "", FakeResponse::data(QJsonArray{kReport})},
        {"resolveChatReport",
         [](ApiService &a) -> QCoro::Task<> {
             co_await ApiGroups::resolveChatReport(a, "g1", "r1", "ban_user");
         },
         "POST", "/api/v1/chats/g1/reports/r1/resolve", R"({"action":"ban_user"})",
         FakeResponse::noContent()},
        {"listRecentActions bare",
         [](ApiService &a) -> QCoro::Task<> {
             // An empty list of kinds counts as no filter. It must not produce an empty actions
             // parameter, so the target ends without a question mark.
             co_await ApiGroups::listRecentActions(a, "g1", QStringList(), std::nullopt);
         },
         "GET", "/api/v1/chats/g1/recent-actions", "", pageOf(kLogEntry)},
        {"listRecentActions kinds and cursor",
         [](ApiService &a) -> QCoro::Task<> {
             // The kinds are joined with a comma into one actions value and encoded afterwards, so
             // a and b give actions=a%2Cb. The slash in the cursor is encoded too, giving c%2F1.
             const QStringList kinds{"a", "b"};
             co_await ApiGroups::listRecentActions(a, "g1", kinds, "c/1");
         },
         "GET", "/api/v1/chats/g1/recent-actions?actions=a%2Cb&cursor=c%2F1", "", pageOf(kLogEntry)},
        {"listRecentActions cursor only",
         [](ApiService &a) -> QCoro::Task<> {
             // Here the filter is absent instead of empty, and the effect on the query is the
             // same: the cursor becomes the first and only parameter.
             co_await ApiGroups::listRecentActions(a, "g1", std::nullopt, "c1");
         },
         "GET", "/api/v1/chats/g1/recent-actions?cursor=c1", "", pageOf(kLogEntry)},
        {"listTopics", [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::listTopics(a, "g1"); }, "GET",
         "/api/v1/chats/g1/topics", "", FakeResponse::data(QJsonArray{kTopic})},
        {"createTopic",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::createTopic(a, "g1", "News"); }, "POST",
         "/api/v1/chats/g1/topics", R"({"title":"News"})", FakeResponse::data(kTopic)},
        {"updateTopic pinned only",
         [](ApiService &a) -> QCoro::Task<> {
             // A default TopicUpdate has nothing set, so assigning one field sends that field
             // alone and leaves the closed state out of the PATCH.
             TopicUpdate update;
             update.pinned = true;
             co_await ApiGroups::updateTopic(a, "g1", "t1", update);
         },
         "PATCH", "/api/v1/chats/g1/topics/t1", R"({"pinned":true})", FakeResponse::data(kTopic)},
        {"updateTopic both",
         [](ApiService &a) -> QCoro::Task<> {
             // Both fields are set to false, and both must be sent: false is a change of its own
             // and must not be taken for an unset field.
             const TopicUpdate update{false, false};
             co_await ApiGroups::updateTopic(a, "g1", "t1", update);
         },
         "PATCH", "/api/v1/chats/g1/topics/t1", R"({"closed":false,"pinned":false})",
         FakeResponse::data(kTopic)},
        {"deleteTopic",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiGroups::deleteTopic(a, "g1", "t1"); }, "DELETE",
         "/api/v1/chats/g1/topics/t1", "", FakeResponse::noContent()},
    };
}

} // namespace

// Runs the group operations against a local fake server. A test sets the answer or the routes,
// runs an operation to its end with runSync, or takes its error with failure or failureCode, and
// then checks the decoded result or the requests the server recorded. All tests share the fixture
// pointer, which is renewed for every test and data row, so routes and recorded requests do not
// carry over.
class TestApiGroups : public QObject {
    Q_OBJECT

private:
    // Null while the _data functions run, because Qt Test calls those before init(). They must
    // build their rows without the server or the api object.
    std::unique_ptr<ApiFixture> f;

    // Every request gets this answer.
    void answerAll(const FakeResponse &response) { f->server.route("*", "/*", response); }

private slots:
    // Qt Test runs this before every test function and again before each data row, so each row of
    // wireFormat starts with a server that has seen no requests from the row before.
    void init()
    {
        f = std::make_unique<ApiFixture>();
        // A failure here marks the test as failed and Qt Test does not run its body, so no test
        // works with a fixture that did not start.
        QVERIFY(f->start());
    }
    // Destroys the fixture now instead of at the next init(), where the new one would be
    // constructed before the assignment destroyed the old one.
    void cleanup() { f.reset(); }

    // A row carries only the index of its case; the test builds the table again and picks the case
    // from it.
    void wireFormat_data() { ApiWire::addIndexRows(wireCases()); }
    void wireFormat()
    {
        QFETCH(int, index);
        // The table is a temporary that lives until this statement ends. The case is a reference
        // into it, and some of its coroutines read values captured in their lambda, so verifyCase
        // must have finished with the call when it returns.
        ApiWire::verifyCase(*f, wireCases().at(index));
        // A failed check inside a helper returns from the helper only. Without this test the
        // function would carry on and look at a last request that may not exist.
        if (QTest::currentTestFailed())
            return;
        // Checked for every row of the table, so an operation that goes out without the bearer
        // token fails here even if its method, path and body are right.
        QCOMPARE(f->server.lastRequest().header("Authorization"), QByteArray("Bearer a1"));
    }

    // Checks what the operations return, where wireFormat looks at what they send. The steps share
    // one server, and each answerAll call takes the place of the answer set before it, so an
    // answer must be set right before the calls that need it.
    void answersDecode()
    {
        answerAll(FakeResponse::data(kChat));
        QCOMPARE(runSync(ApiGroups::createGroup(*f->api, "Team", std::nullopt))->id, QString("g1"));

        answerAll(FakeResponse::data(QJsonObject{{"permissions", QJsonObject{{"send_polls", false}}}}));
        const GroupPermissions permissions =
            runSync(ApiGroups::setGroupPermissions(*f->api, "g1", QJsonObject{{"send_polls", false}}));
        // The answer names only send_polls. A permission that the server does not mention counts
        // as allowed, which is why send_photos passes the next check.
        QVERIFY(!permissions.allows("send_polls"));
        QVERIFY(permissions.allows("send_photos"));

        // The settings lie under the reaction_settings key. formatErrors covers the counterpart,
        // the same kind of fields at the top level, which must be refused.
        answerAll(FakeResponse::data(QJsonObject{
            {"reaction_settings",
             QJsonObject{{"mode", "some"}, {"allowed", QJsonArray{"👍"}}, {"max_per_message", 2}}}}));
        const ReactionSettings reactions =
            runSync(ApiGroups::setReactionSettings(*f->api, "g1", {"👍"}, 2, "some"));
        QCOMPARE(reactions.mode, "some");
        QCOMPARE(reactions.allowed, QStringList{"👍"});
        QCOMPARE(reactions.maxPerMessage, 2);

        answerAll(FakeResponse::data(kRestriction));
        // The request denies nothing, yet the result must deny send_photos. That shows the
        // restriction is decoded from the server's answer and not put together from the arguments.
        const auto restriction = runSync(ApiGroups::setRestriction(*f->api, "g1", "u2", {}, std::nullopt));
        QVERIFY(restriction);
        QCOMPARE(restriction->denied(), QStringList{"send_photos"});
        answerAll(FakeResponse::noContent());
        // An answer without content gives an empty result here and no error, unlike setAdmin,
        // where formatErrors expects a missing record to fail.
        QVERIFY(!runSync(ApiGroups::setRestriction(*f->api, "g1", "u2", {}, std::nullopt)));

        answerAll(FakeResponse::data(QJsonObject{{"slow_mode_seconds", 30}, {"extra", "kept"}}));
        // The object comes back whole, including a key the client does not know. The call also
        // leaves out the last argument, the optional switches.
        QCOMPARE(runSync(ApiGroups::setGroupControls(*f->api, "g1", false, 30)),
                 (QJsonObject{{"slow_mode_seconds", 30}, {"extra", "kept"}}));

        answerAll(
            FakeResponse::data(QJsonObject{{"username", "team"}, {"public_link", "https://k.example/team"}}));
        const Chat::PublicName name = runSync(ApiGroups::setChatUsername(*f->api, "g1", "team"));
        QCOMPARE(name.username, QString("team"));
        QCOMPARE(name.publicLink, QString("https://k.example/team"));
        // The answer has no visibility, and the result must leave it unset instead of choosing a
        // default.
        QVERIFY(!name.visibility);

        answerAll(FakeResponse::data(QJsonObject{{"welcome_message", "Hi"}}));
        QCOMPARE(runSync(ApiGroups::setWelcomeMessage(*f->api, "g1", "Hi")), QString("Hi"));
        // A null welcome message must come back as no value at all, not as an empty text.
        answerAll(FakeResponse::data(QJsonObject{{"welcome_message", QJsonValue::Null}}));
        QVERIFY(!runSync(ApiGroups::setWelcomeMessage(*f->api, "g1", std::nullopt)));
    }

    void countsReadAbsentAsZero_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<qint64>("count");
        // Both keys are in one answer because the test gives the same answer to two operations:
        // one reads deleted, the other reads open.
        QTest::newRow("given") << FakeResponse::data(QJsonObject{{"deleted", 12}, {"open", 12}})
                               << qint64(12);
        // This number is 2^53 + 1, the first whole number a double cannot hold. Reading it through
        // a double would give 9007199254740992, so the row fails unless the count is read as an
        // integer. The raw body fixes the exact digits that are sent.
        QTest::newRow("beyond 2^53")
            << FakeResponse::raw(200, R"({"data":{"deleted":9007199254740993,"open":9007199254740993}})")
            << qint64(9007199254740993);
        QTest::newRow("absent") << FakeResponse::data(QJsonObject{}) << qint64(0);
        // For a count, an answer without any data means zero. Only a value that is present but
        // malformed is an error, as the count rows of formatErrors show.
        QTest::newRow("no data") << FakeResponse::noContent() << qint64(0);
    }
    void countsReadAbsentAsZero()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(qint64, count);
        answerAll(answer);
        QCOMPARE(runSync(ApiGroups::deleteAllFromMember(*f->api, "g1", "u2")), count);
        QCOMPARE(runSync(ApiGroups::countChatReports(*f->api, "g1")), count);
    }

    void listsAndPagesDecode()
    {
        // The first entry has only the required fields. The second has an action the client cannot
        // know and fills the optional fields; the unknown action must be kept as text and must not
        // fail the page.
        answerAll(
            FakeResponse::page(QJsonArray{kLogEntry, QJsonObject{{"id", "e2"},
                                                                 {"action", "something_new"},
                                                                 {"actor", kUser},
                                                                 {"details", QJsonObject{{"reason", "spam"}}},
                                                                 {"message_id", "m9"},
                                                                 {"created_at", kTime}}},
                               "n2"));
        const Page<AdminLogEntry> page =
            runSync(ApiGroups::listRecentActions(*f->api, "g1", std::nullopt, std::nullopt));
        QCOMPARE(page.data.size(), 2);
        QCOMPARE(page.nextCursor, QString("n2"));
        QVERIFY(!page.data[0].actor && page.data[0].details.isEmpty());
        QCOMPARE(page.data[1].action, "something_new");
        QCOMPARE(page.data[1].actor->id, "u2");
        QCOMPARE(page.data[1].details.value("reason").toString(), "spam");
        // The expected value is built in UTC, so the check holds in whatever time zone the test
        // machine runs.
        QCOMPARE(page.data[1].createdAt, QDateTime(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc()));

        // More than the limit from the server still gives at most 20.
        QJsonArray many;
        for (int i = 0; i < 25; ++i)
            many.append(kMember);
        answerAll(FakeResponse::data(many));
        // The server sends 25 records although the request asks for 20, so the cut must happen in
        // the client.
        QCOMPARE(runSync(ApiGroups::searchGroupMembers(*f->api, "g1", "b")).size(), 20);
        // The same answer read as a plain member list is not cut. All 25 records are the same
        // member, so this also shows that duplicates are kept.
        QCOMPARE(runSync(ApiGroups::listGroupMembers(*f->api, "g1")).size(), 25);
        answerAll(FakeResponse::data(QJsonArray{kBan}));
        const QList<GroupBan> bans = runSync(ApiGroups::listGroupBans(*f->api, "g1", false));
        QCOMPARE(bans.size(), 1);
        QCOMPARE(bans[0].reason, QString("spam"));
    }

    // Each row pairs an operation with an answer that it must refuse. Wrong types are not
    // converted and missing required fields are not filled in.
    void formatErrors_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<FakeResponse>("answer");
        // The values are indexes into the calls array in formatErrors, so both must keep the same
        // order; a new operation needs an entry at the same place in each. The rows cast to int
        // because the column is declared as int.
        enum { Permissions, Reactions, Admin, Topics, RecentActions, Deleted, Username };
        QTest::newRow("permissions missing") << int(Permissions) << FakeResponse::data(QJsonObject{});
        QTest::newRow("permissions not an object")
            << int(Permissions) << FakeResponse::data(QJsonObject{{"permissions", "all"}});
        QTest::newRow("reaction settings missing")
            << int(Reactions) << FakeResponse::data(QJsonObject{{"mode", "all"}});
        QTest::newRow("record is a list") << int(Admin) << FakeResponse::data(QJsonArray{kMember});
        QTest::newRow("record without role")
            << int(Admin) << FakeResponse::data(QJsonObject{{"user", kUser}});
        QTest::newRow("record without data") << int(Admin) << FakeResponse::noContent();
        QTest::newRow("list is an object") << int(Topics) << FakeResponse::data(kTopic);
        // The first topic is valid, yet the whole list must fail: a bad item is not skipped.
        QTest::newRow("list holds a text") << int(Topics) << FakeResponse::data(QJsonArray{kTopic, "t2"});
        QTest::newRow("list item without title")
            << int(Topics) << FakeResponse::data(QJsonArray{QJsonObject{{"id", "t2"}, {"chat_id", "g1"}}});
        QTest::newRow("entry without time")
            << int(RecentActions)
            << FakeResponse::page(QJsonArray{QJsonObject{{"id", "e1"}, {"action", "x"}}});
        // The number 5 must not be turned into the text "5", since a message id has to be a
        // string.
        QTest::newRow("entry with numeric message id")
            << int(RecentActions)
            << FakeResponse::page(QJsonArray{
                   QJsonObject{{"id", "e1"}, {"action", "x"}, {"message_id", 5}, {"created_at", kTime}}});
        QTest::newRow("entry with bad time")
            << int(RecentActions)
            << FakeResponse::page(
                   QJsonArray{QJsonObject{{"id", "e1"}, {"action", "x"}, {"created_at", "yesterday"}}});
        QTest::newRow("entry details not an object")
            << int(RecentActions)
            << FakeResponse::page(QJsonArray{
                   QJsonObject{{"id", "e1"}, {"action", "x"}, {"details", "d"}, {"created_at", kTime}}});
        QTest::newRow("count is a text") << int(Deleted) << FakeResponse::data(QJsonObject{{"deleted", "3"}});
        // The count 2.5 must be refused and neither rounded nor cut to 2.
        QTest::newRow("count has a fraction")
            << int(Deleted) << FakeResponse::raw(200, R"({"data":{"deleted":2.5}})");
        QTest::newRow("username not a text")
            << int(Username) << FakeResponse::data(QJsonObject{{"username", 7}});
    }
    void formatErrors()
    {
        QFETCH(int, operation);
        QFETCH(FakeResponse, answer);
        answerAll(answer);
        // The wrappers drop the different result types, as in the wire table, so that one array
        // can hold them all. Building the array sends nothing: a coroutine is created only when
        // its entry is called, and just the chosen one is.
        const std::function<QCoro::Task<>()> calls[] = {
            [this]() -> QCoro::Task<> {
                co_await ApiGroups::setGroupPermissions(*f->api, "g1", QJsonObject());
            },
            [this]() -> QCoro::Task<> {
                co_await ApiGroups::setReactionSettings(*f->api, "g1", QStringList(), 1, "all");
            },
            [this]() -> QCoro::Task<> {
                co_await ApiGroups::setAdmin(*f->api, "g1", "u2", std::nullopt, "member", false,
                                             std::nullopt);
            },
            [this]() -> QCoro::Task<> { co_await ApiGroups::listTopics(*f->api, "g1"); },
            [this]() -> QCoro::Task<> {
                co_await ApiGroups::listRecentActions(*f->api, "g1", std::nullopt, std::nullopt);
            },
            [this]() -> QCoro::Task<> { co_await ApiGroups::deleteAllFromMember(*f->api, "g1", "u2"); },
            [this]() -> QCoro::Task<> { co_await ApiGroups::setChatUsername(*f->api, "g1", "x"); },
        };
        // The HTTP status is a success in these rows, so the error has to come from decoding the
        // answer.
        QCOMPARE(ApiFixture::failureCode(calls[operation]()), ApiException::kInvalidResponse);
    }

    // The status, code and message that the server gave must reach the caller as they are, with no
    // generic text or code in their place.
    void refusalsReachTheCallerUnchanged()
    {
        answerAll(FakeResponse::error(403, "not_admin", "Only admins can do that"));
        const auto error = ApiFixture::failure(ApiGroups::banGroupMember(*f->api, "g1", "u2", ""));
        QVERIFY(error);
        QCOMPARE(error->status(), 403);
        QCOMPARE(error->code(), "not_admin");
        QCOMPARE(error->message(), "Only admins can do that");
        // Exactly one request means that the refusal was not tried again.
        QCOMPARE(f->server.requests().size(), 1);
    }

    void idsStayOneSegment()
    {
        answerAll(FakeResponse::noContent());
        // Encoded as a single segment, g/1?x becomes g%2F1%3Fx, so it can neither add a path level
        // nor start a query. In ../u2 the encoded slash keeps the dots from standing as a segment
        // of their own.
        runSync(ApiGroups::removeGroupMember(*f->api, "g/1?x", "../u2"));
        QCOMPARE(f->server.lastRequest().target, QByteArray("/api/v1/groups/g%2F1%3Fx/members/..%2Fu2"));
        // A dot segment cannot be encoded away: it is refused before anything is sent.
        f->server.clearRequests();
        QCOMPARE(ApiFixture::failureCode(ApiGroups::deleteTopic(*f->api, "g1", "..")),
                 ApiException::kUnknownError);
        // An empty id would leave two slashes in a row, /api/v1/chats//topics, and so address
        // something else. It is refused in the same way, before sending.
        QCOMPARE(ApiFixture::failureCode(ApiGroups::listTopics(*f->api, "")), ApiException::kUnknownError);
        QVERIFY(f->server.requests().isEmpty());
    }

    void offlineCopiesButNeverForSearches()
    {
        auto cache = std::make_shared<ApiCache>(QStringLiteral("u1"));
        f->api->setCache(cache);
        // Exact routes replace the usual catch-all here. The search also sends q and limit and
        // still has to be answered, so the members route has to match on the path without its
        // query.
        f->server.route("GET", "/api/v1/chats/g1/topics", FakeResponse::data(QJsonArray{kTopic}));
        f->server.route("GET", "/api/v1/groups/g1/members", FakeResponse::data(QJsonArray{kMember}));
        runSync(ApiGroups::listTopics(*f->api, "g1"));
        runSync(ApiGroups::searchGroupMembers(*f->api, "g1", "b"));
        // Waiting here keeps the offline read below from racing with the storing of the first
        // answer.
        runSync(ApiCache::settle());
        // Both steps are needed to be offline: the first ends new connections, the second drops
        // the open ones that the client might use again.
        f->server.stopListening();
        f->server.closeAllConnections();

        // The same call as before now succeeds without a server, so its topic can only come from
        // the stored copy.
        const QList<Topic> topics = runSync(ApiGroups::listTopics(*f->api, "g1"));
        QCOMPARE(topics.size(), 1);
        QCOMPARE(topics[0].title, "News");
        // The text is the same one that was searched for while online. If that answer had been
        // stored, this call would succeed instead of reporting that the network is unavailable.
        QCOMPARE(ApiFixture::failureCode(ApiGroups::searchGroupMembers(*f->api, "g1", "b")),
                 ApiException::kNetworkUnavailable);
        // The cache is detached first, so that nothing uses it while it is emptied. Emptying it
        // matters because the next test opens a cache with the same name, u1.
        f->api->setCache(nullptr);
        runSync(cache->clear());
    }

    // The log's pages are read from their text; the first one is kept, with
    // its cursor, for when the server cannot be reached.
    void recentActionsPagesAsTextAndOffline()
    {
        auto cache = std::make_shared<ApiCache>(QStringLiteral("u1"));
        f->api->setCache(cache);
        // An entry that cannot be read fails its whole page.
        f->server.route("GET", "/api/v1/chats/g2/recent-actions",
                        FakeResponse::page(QJsonArray{kLogEntry, QJsonObject{{"id", "bad"}}}, "n2"));
        // The first entry of this page is good and the second has only an id. The read must throw
        // instead of returning the good one alone.
        QVERIFY_THROWS_EXCEPTION(
            ApiException,
            AdminLogPage::read(runSync(f->api->requestPageText("/api/v1/chats/g2/recent-actions"))));
        f->server.route("GET", "/api/v1/chats/g1/recent-actions",
                        FakeResponse::page(QJsonArray{kLogEntry}, "n2"));
        // Fetches a page as text, decodes it and folds it into one string for comparing: the ids
        // joined by commas, a bar, then the cursor or a dash if there is none. One entry e1 with
        // the cursor n2 gives "e1|n2".
        const auto read = [&](const QString &path) {
            const Page<AdminLogEntry> page = AdminLogPage::read(runSync(f->api->requestPageText(path)));
            QStringList ids;
            for (const AdminLogEntry &entry : page.data)
                ids.append(entry.id);
            return ids.join(',') + '|' + page.nextCursor.value_or("-");
        };
        const QString first = "/api/v1/chats/g1/recent-actions";
        // The route answers this path as well, whatever the cursor, so both pages read the same
        // while online. The two differ only in what is left once the server is gone.
        const QString older = first + "?cursor=n2";
        QCOMPARE(read(first), "e1|n2");
        QCOMPARE(read(older), "e1|n2");
        runSync(ApiCache::settle());
        f->server.stopListening();
        f->server.closeAllConnections();

        // The cursor must survive together with the entries, so the stored copy has to hold the
        // whole page and not just its list.
        QCOMPARE(read(first), "e1|n2");
        // Only the request is made here, without decoding, so the error must come from the network
        // layer: a page reached through a cursor is not kept.
        QCOMPARE(ApiFixture::failureCode(f->api->requestPageText(older)), ApiException::kNetworkUnavailable);
        f->api->setCache(nullptr);
        runSync(cache->clear());
    }
};

// Creates a QCoreApplication, which gives the network code its event loop without needing a
// display. Because the class with Q_OBJECT is defined in this source file, its moc output has to
// be included below.
QTEST_GUILESS_MAIN(TestApiGroups)
#include "tst_api_groups.moc"
