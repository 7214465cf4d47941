// Round trips of the channel, invite, joining and community endpoints against
// the fake server: method, path, escaping and body of every operation, the
// decoding of their answers and the answers that are format errors.
#include "ApiWireTable.h"
#include "core/api/ApiChannels.h"
#include "core/api/ApiCommunities.h"
#include "core/api/ApiInvites.h"
#include "core/api/JsonBody.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

const QString kTime = QStringLiteral("2026-03-01T10:00:00Z");
const QJsonObject kUser{{"id", "u2"}, {"display_name", "Bo"}};
// This also answers the group join, since joining and subscribing both read a chat. The
// last_sequence of 7 is checked in answersDecode().
const QJsonObject kChannel{
    {"id", "ch1"}, {"type", "channel"}, {"last_sequence", 7}, {"unread_count", 0}, {"created_at", kTime}};
const QJsonObject kMember{{"user", kUser}, {"role", "member"}, {"joined_at", kTime}};
const QJsonObject kSimilar{{"id", "ch2"}, {"subscriber_count", 40}};
const QJsonObject kDiscover{{"id", "ch3"}, {"name", "News"}, {"created_at", kTime}};
const QJsonObject kAnalytics{{"subscriber_count", 5}, {"total_views", 90}};
const QJsonObject kInvite{{"code", "abc"}, {"use_count", 1}, {"created_at", kTime}};
const QJsonObject kPreview{{"chat_id", "ch1"}, {"type", "channel"}, {"title", "News"}, {"member_count", 3}};
const QJsonObject kCommunity{{"id", "cm1"}, {"name", "Club"}, {"owner_id", "u1"}};
const QJsonObject kCommunityPage{{"community", kCommunity},
                                 {"chats", QJsonArray{QJsonObject{{"id", "g1"}, {"type", "group"}}}}};

// Works on a copy, so the shared constants stay as they are. A key that already exists gets the
// new value instead of a second entry.
QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    object.insert(key, value);
    return object;
}

// The expected text at the top of wireCases() lists these fields in the same order and with the
// same types, so change both together. 24 and false go out without quotes.
JsonBody inviteOptions()
{
    JsonBody options;
    options.add("name", "Friends");
    options.add("expires_in_hours", 24);
    options.add("requests_approval", false);
    return options;
}

// Each case gives a label, the operation, the method, target and body expected on the wire, and
// the answer to serve. The list is built anew on each call, once for the table and again for each
// row that runs, so its order and content must not depend on state.
QList<ApiWire::TaskCase> wireCases()
{
    const QByteArray options = R"({"name":"Friends","expires_in_hours":24,"requests_approval":false})";
    // The small coroutines co_await operations with different result types and drop the result,
    // which gives them the one type Task<>. They capture nothing: a coroutine lambda's captures
    // live in the closure, not in the coroutine frame, and could be gone when it resumes. The
    // service is passed by reference and has to outlive the task.
    return {
        // channels
        {"createChannel",
         [](ApiService &a) -> QCoro::Task<> {
             // The arguments run name, visibility, description, while the expected body has the
             // description in the middle.
             co_await ApiChannels::createChannel(a, "News", "public", "Daily");
         },
         "POST", "/api/v1/channels", R"({"name":"News","description":"Daily","visibility":"public"})",
         FakeResponse::data(kChannel)},
        {"createChannel without description",
         [](ApiService &a) -> QCoro::Task<> {
             // A description that isn't given is sent as an explicit null, not left out.
             co_await ApiChannels::createChannel(a, "News", "private", std::nullopt);
         },
         "POST", "/api/v1/channels", R"({"name":"News","description":null,"visibility":"private"})",
         FakeResponse::data(kChannel)},
        {"updateChannel",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiChannels::updateChannel(a, "ch1", "", "News"); },
         "PATCH", "/api/v1/channels/ch1", R"({"name":"News","description":""})",
         FakeResponse::data(kChannel)},
        {"deleteChannel",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiChannels::deleteChannel(a, "ch1"); }, "DELETE",
         "/api/v1/channels/ch1", "", FakeResponse::noContent()},
        {"subscribeChannel",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiChannels::subscribeChannel(a, "ch1"); }, "POST",
         "/api/v1/channels/ch1/subscribe", "", FakeResponse::data(kChannel)},
        {"unsubscribeChannel",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiChannels::unsubscribeChannel(a, "ch1", "u1"); },
         "DELETE", "/api/v1/channels/ch1/subscribers/u1", "", FakeResponse::noContent()},
        {"listChannelSubscribers",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiChannels::listChannelSubscribers(a, "ch1"); },
         "GET", "/api/v1/channels/ch1/subscribers", "", FakeResponse::data(QJsonArray{kMember})},
        {"similarChannels",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiChannels::similarChannels(a, "ch1"); }, "GET",
         "/api/v1/channels/ch1/similar", "", FakeResponse::data(QJsonArray{kSimilar})},
        {"discoverChannels",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiChannels::discoverChannels(a); }, "GET",
         "/api/v1/channels/discover", "", FakeResponse::page(QJsonArray{kDiscover}, "more")},
        {"channelAnalytics",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiChannels::channelAnalytics(a, "ch1"); }, "GET",
         "/api/v1/channels/ch1/analytics", "", FakeResponse::data(kAnalytics)},
        {"reportChannel",
         [](ApiService &a) -> QCoro::Task<> {
             // Details are trimmed before sending: "\tads " goes out as "ads".
             co_await ApiChannels::reportChannel(a, "ch1", "spam", "\tads ");
         },
         "POST", "/api/v1/channels/ch1/reports", R"({"reason":"spam","details":"ads"})",
         FakeResponse::noContent()},
        {"reportChannel without details",
         [](ApiService &a) -> QCoro::Task<> {
             // Unlike the null description of createChannel, absent details leave their key out of
             // the body altogether.
             co_await ApiChannels::reportChannel(a, "ch1", "fake", std::nullopt);
         },
         "POST", "/api/v1/channels/ch1/reports", R"({"reason":"fake"})", FakeResponse::noContent()},
        // invites and joining
        {"listInvites group",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiInvites::listInvites(a, "g1", false); }, "GET",
         "/api/v1/groups/g1/invites?include_revoked=true", "", FakeResponse::data(QJsonArray{kInvite})},
        {"listInvites channel",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiInvites::listInvites(a, "ch1", true); }, "GET",
         "/api/v1/channels/ch1/invites?include_revoked=true", "", FakeResponse::data(QJsonArray{})},
        {"createInvite",
         [](ApiService &a) -> QCoro::Task<> {
             // The bool picks the path: false gives /groups/, true gives /channels/. The same
             // holds for listInvites, where both targets ask for revoked invites as well.
             co_await ApiInvites::createInvite(a, "g1", false, inviteOptions());
         },
         "POST", "/api/v1/groups/g1/invites", options, FakeResponse::data(kInvite)},
        {"updateInvite channel",
         [](ApiService &a) -> QCoro::Task<> {
             // Here the channel flag comes last, after the options, not right after the chat id as
             // in createInvite.
             co_await ApiInvites::updateInvite(a, "ch1", "abc", inviteOptions(), true);
         },
         "PUT", "/api/v1/channels/ch1/invites/abc", options, FakeResponse::data(kInvite)},
        {"revokeInvite",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiInvites::revokeInvite(a, "g1", "abc"); }, "DELETE",
         "/api/v1/groups/g1/invites/abc", "", FakeResponse::noContent()},
        {"revokeChannelInvite",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiInvites::revokeChannelInvite(a, "ch1", "abc"); },
         "DELETE", "/api/v1/channels/ch1/invites/abc", "", FakeResponse::noContent()},
        {"previewInvite escapes the code",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiInvites::previewInvite(a, "a/b c"); }, "GET",
         "/api/v1/invites/a%2Fb%20c", "", FakeResponse::data(kPreview)},
        {"joinByInvite",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiInvites::joinByInvite(a, "Ab-9_x"); }, "POST",
         "/api/v1/invites/Ab-9_x/join", "", FakeResponse::data(kChannel)},
        {"joinPublicGroup",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiInvites::joinPublicGroup(a, "g1"); }, "POST",
         "/api/v1/groups/g1/join", "", FakeResponse::data(kChannel)},
        // communities
        {"listMyCommunities",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiCommunities::listMyCommunities(a); }, "GET",
         "/api/v1/communities", "", FakeResponse::data(QJsonArray{kCommunity})},
        {"createCommunity",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiCommunities::createCommunity(a, "Club"); }, "POST",
         "/api/v1/communities", R"({"name":"Club"})", FakeResponse::data(kCommunity)},
        {"getCommunity",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiCommunities::getCommunity(a, "cm1"); }, "GET",
         "/api/v1/communities/cm1", "", FakeResponse::data(kCommunityPage)},
        {"renameCommunity",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiCommunities::renameCommunity(a, "cm1", "Club 2"); },
         "PATCH", "/api/v1/communities/cm1", R"({"name":"Club 2"})", FakeResponse::data(kCommunity)},
        {"deleteCommunity",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiCommunities::deleteCommunity(a, "cm1"); }, "DELETE",
         "/api/v1/communities/cm1", "", FakeResponse::noContent()},
        {"removeCommunityChat",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiCommunities::removeCommunityChat(a, "cm1", "g1"); },
         "DELETE", "/api/v1/communities/cm1/chats/g1", "", FakeResponse::noContent()},
        {"setChatCommunity",
         [](ApiService &a) -> QCoro::Task<> { co_await ApiCommunities::setChatCommunity(a, "g1", "cm1"); },
         "PUT", "/api/v1/chats/g1/community", R"({"community_id":"cm1"})", FakeResponse::data(QJsonObject{})},
        {"setChatCommunity out",
         [](ApiService &a) -> QCoro::Task<> {
             // Taking a chat out of its community is a PUT with an explicit null, so the key must
             // be there. The empty object in the answer is read as no community.
             co_await ApiCommunities::setChatCommunity(a, "g1", std::nullopt);
         },
         "PUT", "/api/v1/chats/g1/community", R"({"community_id":null})", FakeResponse::data(QJsonObject{})},
    };
}

} // namespace

// wireFormat() covers the requests of the whole table; the tests on answers give one reply to
// whatever is asked and look at how it is read. QtTest calls init() and cleanup() around each row,
// so a route set by one row is gone for the next.
class TestApiChannels : public QObject {
    Q_OBJECT

private:
    // Created in init() and released in cleanup(). The tests use it without a null check, since a
    // failed QVERIFY in init() keeps them from running.
    std::unique_ptr<ApiFixture> f;

    // Matches whatever method and path come in, so a test using it learns nothing about the target
    // from the match. A later call takes the place of the earlier answer, which answersDecode()
    // depends on.
    void answerAll(const FakeResponse &response) { f->server.route("*", "/*", response); }

private slots:
    void init()
    {
        f = std::make_unique<ApiFixture>();
        QVERIFY(f->start());
    }
    void cleanup() { f.reset(); }

    void wireFormat_data() { ApiWire::addIndexRows(wireCases()); }
    void wireFormat()
    {
        QFETCH(int, index);
        // The row holds just an index, so wireCases() must give the same order here as in
        // wireFormat_data(). The temporary list lives until verifyCase() returns; nothing may hold
        // on to the case beyond that.
        ApiWire::verifyCase(*f, wireCases().at(index));
    }

    void joinOutcomes_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("chatId"); // empty: pending approval
        // The chat id of a pending answer doesn't turn into a chat in the outcome: the expected id
        // is empty although the answer carries "c1".
        QTest::newRow("pending") << QJsonObject{{"pending_approval", true}, {"chat_id", "c1"}} << QString();
        // The value of pending_approval decides, not its presence: with false, the rest is read as
        // the joined chat.
        QTest::newRow("not pending reads a chat")
            << with(kChannel, "pending_approval", false) << QString("ch1");
        QTest::newRow("joined") << kChannel << QString("ch1");
    }
    void joinOutcomes()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, chatId);
        answerAll(FakeResponse::data(answer));
        // Joining by invite code and joining a public group must read the same answers alike, so
        // each row runs both.
        for (bool byInvite : {true, false}) {
            const JoinOutcome outcome = byInvite ? runSync(ApiInvites::joinByInvite(*f->api, "abc"))
                                                 : runSync(ApiInvites::joinPublicGroup(*f->api, "c1"));
            QCOMPARE(outcome.pendingApproval(), chatId.isEmpty());
            if (outcome.chat)
                QCOMPARE((*outcome.chat)->id, chatId);
        }
    }

    void answersDecode()
    {
        answerAll(FakeResponse::data(kChannel));
        QCOMPARE(runSync(ApiChannels::subscribeChannel(*f->api, "ch1"))->lastSequence, 7);

        answerAll(FakeResponse::page(QJsonArray{kDiscover}, "more", "back"));
        const Page<DiscoverChannel> page = runSync(ApiChannels::discoverChannels(*f->api));
        QCOMPARE(page.data.size(), 1);
        QCOMPARE(page.data[0].name, "News");
        QCOMPARE(page.nextCursor, QString("more"));

        answerAll(FakeResponse::data(kAnalytics));
        const ChannelAnalytics stats = runSync(ApiChannels::channelAnalytics(*f->api, "ch1"));
        QCOMPARE(stats.subscriberCount, 5);
        QCOMPARE(stats.totalViews, 90);

        // Two invites with the same code, one of them revoked, both stay in the list: nothing is
        // filtered or merged on reading.
        answerAll(FakeResponse::data(QJsonArray{kInvite, with(kInvite, "is_revoked", true)}));
        QCOMPARE(runSync(ApiInvites::listInvites(*f->api, "g1", false)).size(), 2);

        answerAll(FakeResponse::data(kPreview));
        const ChatPreview preview = runSync(ApiInvites::previewInvite(*f->api, "abc"));
        QVERIFY(preview.isChannel());
        QCOMPARE(preview.memberCount, 3);

        // The chat inside kCommunityPage has just an id and a type, which is enough for this list.
        answerAll(FakeResponse::data(kCommunityPage));
        const CommunityPage community = runSync(ApiCommunities::getCommunity(*f->api, "cm1"));
        QCOMPARE(community.community.name, "Club");
        QCOMPARE(community.chats.size(), 1);
    }

    void setChatCommunityAnswers_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<QString>("communityId"); // empty: none
        QTest::newRow("community") << FakeResponse::data(QJsonObject{
                                          {"community", QJsonObject{{"id", "cm1"}, {"name", "Club"}}}})
                                   << QString("cm1");
        // Null, a missing key and an answer without data are three ways of saying that the chat is
        // in no community.
        QTest::newRow("null") << FakeResponse::data(QJsonObject{{"community", QJsonValue::Null}})
                              << QString();
        QTest::newRow("absent") << FakeResponse::data(QJsonObject{}) << QString();
        QTest::newRow("no data") << FakeResponse::noContent() << QString();
    }
    void setChatCommunityAnswers()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(QString, communityId);
        answerAll(answer);
        // The argument is nullopt for each row, so a result of "cm1" can come from the answer
        // alone and not from an echo of the request.
        const auto community = runSync(ApiCommunities::setChatCommunity(*f->api, "g1", std::nullopt));
        QCOMPARE(community.has_value(), !communityId.isEmpty());
        if (community)
            QCOMPARE(community->id, communityId);
    }

    void formatErrors_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<FakeResponse>("answer");
        // These values index the calls array in formatErrors(), so both lists must keep the same
        // order: Join is 0, Similar is 2, ChatCommunityOf is 5. The rows cast them to int because
        // that is the type of the "operation" column.
        enum { Join, Subscribe, Similar, Discover, CommunityOf, ChatCommunityOf };
        // A pending answer needs its chat id as text even though the outcome holds no chat: a
        // missing id and the number 5 are both refused.
        QTest::newRow("pending without chat id")
            << int(Join) << FakeResponse::data(QJsonObject{{"pending_approval", true}});
        QTest::newRow("pending with numeric chat id")
            << int(Join) << FakeResponse::data(QJsonObject{{"pending_approval", true}, {"chat_id", 5}});
        QTest::newRow("join answer not a chat") << int(Join) << FakeResponse::data(QJsonObject{{"id", "c1"}});
        QTest::newRow("join without data") << int(Join) << FakeResponse::noContent();
        // The same answer is a valid outcome for a join. Subscribing knows no pending state and
        // expects a chat.
        QTest::newRow("subscribe answer pending")
            << int(Subscribe)
            << FakeResponse::data(QJsonObject{{"pending_approval", true}, {"chat_id", "c1"}});
        QTest::newRow("list is an object") << int(Similar) << FakeResponse::data(kSimilar);
        // A single broken item fails the whole list.
        QTest::newRow("list item without id")
            << int(Similar) << FakeResponse::data(QJsonArray{QJsonObject{}});
        QTest::newRow("page item broken")
            << int(Discover) << FakeResponse::page(QJsonArray{QJsonObject{{"id", "ch3"}}});
        QTest::newRow("community page without community")
            << int(CommunityOf) << FakeResponse::data(QJsonObject{{"chats", QJsonArray{}}});
        // A community that is present needs its name; leaving the community out altogether is
        // fine, as setChatCommunityAnswers_data() shows.
        QTest::newRow("chat community without name")
            << int(ChatCommunityOf)
            << FakeResponse::data(QJsonObject{{"community", QJsonObject{{"id", "cm1"}}}});
    }
    void formatErrors()
    {
        QFETCH(int, operation);
        QFETCH(FakeResponse, answer);
        answerAll(answer);
        // These lambdas do capture this, unlike those in wireCases(). That works because the array
        // keeps the closures alive until failureCode() has returned, and the coroutines reach f
        // through them.
        const std::function<QCoro::Task<>()> calls[] = {
            [this]() -> QCoro::Task<> { co_await ApiInvites::joinByInvite(*f->api, "abc"); },
            [this]() -> QCoro::Task<> { co_await ApiChannels::subscribeChannel(*f->api, "ch1"); },
            [this]() -> QCoro::Task<> { co_await ApiChannels::similarChannels(*f->api, "ch1"); },
            [this]() -> QCoro::Task<> { co_await ApiChannels::discoverChannels(*f->api); },
            [this]() -> QCoro::Task<> { co_await ApiCommunities::getCommunity(*f->api, "cm1"); },
            [this]() -> QCoro::Task<> { co_await ApiCommunities::setChatCommunity(*f->api, "g1", "cm1"); },
        };
        // The row "page item broken", for example, has operation 3 and so runs discoverChannels().
        QCOMPARE(ApiFixture::failureCode(calls[operation]()), ApiException::kInvalidResponse);
    }

    void codesAndIdsStayOneSegment()
    {
        // An invite code arrives in links other people made: it never leaves its segment.
        answerAll(FakeResponse::data(kChannel));
        // The slashes become %2F while the dots stay as they are: ".." is a step up the path only
        // when it fills a segment alone.
        runSync(ApiInvites::joinByInvite(*f->api, "x/../../users/me"));
        QCOMPARE(f->server.lastRequest().target, QByteArray("/api/v1/invites/x%2F..%2F..%2Fusers%2Fme/join"));
        // Drops the join request just recorded, so that the empty list at the end speaks for the
        // two refused calls.
        f->server.clearRequests();
        // The call fails before anything is sent, so there is no answer to call invalid, and the
        // code is kUnknownError instead of kInvalidResponse.
        QCOMPARE(ApiFixture::failureCode(ApiInvites::previewInvite(*f->api, "..")),
                 ApiException::kUnknownError);
        QCOMPARE(ApiFixture::failureCode(ApiCommunities::deleteCommunity(*f->api, ".")),
                 ApiException::kUnknownError);
        QVERIFY(f->server.requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestApiChannels)
#include "tst_api_channels.moc"
