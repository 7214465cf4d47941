// Round trips of the message endpoints against the fake server: method, path,
// query, body, answer reading, format errors and the offline copy of kept answers.
#include "ApiWireTable.h"
#include "core/api/ApiMessages.h"
#include "core/net/ApiCache.h"
#include "net/tst_api_fixture.h"

#include <QtCore/QTimeZone>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <functional>

namespace {

// A text message that the message endpoints accept. Id and sequence can be chosen, so that cases
// can tell messages and their order apart.
QJsonObject messageJson(const QString &id, qint64 sequence = 1)
{
    return {{"id", id},          {"chat_id", "c1"},
            {"sender_id", "u1"}, {"sequence", sequence},
            {"type", "text"},    {"created_at", "2026-01-01T00:00:00Z"}};
}

// These records are the answers for operations that return a message, a poll or a scheduled
// message. The wire rows check what is sent, so the answers need not match what was asked for.
const QJsonObject kMessage = messageJson("m1");
// An empty option list is still a readable poll; without an id it is not, see formatErrors_data().
const QJsonObject kPoll{{"id", "p1"}, {"question", "Lunch?"}, {"options", QJsonArray{}}};
const QJsonObject kScheduled{
    {"id", "s1"}, {"chat_id", "c1"}, {"type", "text"}, {"send_at", "2026-05-01T08:00:00Z"}};

// Each case holds a name, the call, the expected method, target and body, and the answer the
// server gives. The answer must be readable for the operation, or the call throws. The first
// markRead case uses 2^53 + 1, a number a double cannot hold, so a sequence that passed through a
// double would go out changed.
QList<ApiWire::Case> wireCases()
{
    using A = ApiService;
    // Serves list operations and the message page alike; an empty list is a valid answer for both.
    const QJsonArray none;
    const QJsonArray one{kMessage};
    // Offset 0 and length 2 cover the whole of "hi". The three empty members leave no keys in the
    // body. Lambdas capture this by value because the cases outlive this function.
    const TextEntity bold{"bold", 0, 2, {}, {}, {}};
    return {
        {"listMessages newest", [](A &a) { runSync(ApiMessages::listMessages(a, "c1", std::nullopt)); },
         "GET", "/api/v1/chats/c1/messages", "", none},
        {"listMessages topic only", [](A &a) { runSync(ApiMessages::listMessages(a, "c1", QString("t1"))); },
         "GET", "/api/v1/chats/c1/messages?topic_id=t1", "", none},
        {"listMessages all parts in order",
         [](A &a) {
             // The query parts come in a fixed order, cursor, around, after, topic_id, although
             // the topic is passed first. The cursor keeps its "=" and "/" as they are, whereas
             // the search text further down is escaped: "&" becomes %26, a space "+" and a plus
             // sign %2B.
             runSync(ApiMessages::listMessages(a, "c1", QString("t1"),
                                               {QString("b=x/1"), QString("m9"), QString("a2")}));
         },
         "GET", "/api/v1/chats/c1/messages?cursor=b=x/1&around=m9&after=a2&topic_id=t1", "", none},
        {"getMessage", [](A &a) { runSync(ApiMessages::getMessage(a, "c1", "m1")); }, "GET",
         "/api/v1/chats/c1/messages/m1", "", kMessage},
        {"searchInChat escapes", [](A &a) { runSync(ApiMessages::searchInChat(a, "c1", "a&b c+d")); }, "GET",
         "/api/v1/chats/c1/messages/search?q=a%26b+c%2Bd", "", one},
        {"sharedMedia", [](A &a) { runSync(ApiMessages::sharedMedia(a, "c1", "files")); }, "GET",
         "/api/v1/chats/c1/shared?category=files", "", none},
        {"sharedMedia cursor",
         [](A &a) { runSync(ApiMessages::sharedMedia(a, "c1", "links", QString("k2"))); }, "GET",
         "/api/v1/chats/c1/shared?category=links&cursor=k2", "", none},
        {"listPinned", [](A &a) { runSync(ApiMessages::listPinned(a, "c1")); }, "GET",
         "/api/v1/chats/c1/pinned", "", one},
        {"listStarred", [](A &a) { runSync(ApiMessages::listStarred(a, "c1")); }, "GET",
         "/api/v1/chats/c1/messages/starred", "", one},
        {"listComments", [](A &a) { runSync(ApiMessages::listComments(a, "c1", "m1")); }, "GET",
         "/api/v1/chats/c1/messages/m1/comments", "", one},
        {"listScheduled", [](A &a) { runSync(ApiMessages::listScheduled(a, "c1")); }, "GET",
         "/api/v1/chats/c1/scheduled", "", QJsonArray{kScheduled}},
        {"unreadMentions", [](A &a) { runSync(ApiMessages::unreadMentions(a, "c1")); }, "GET",
         "/api/v1/chats/c1/mentions", "", none},
        {"seenBy", [](A &a) { runSync(ApiMessages::seenBy(a, "c1", "m1")); }, "GET",
         "/api/v1/chats/c1/messages/m1/seen-by", "", QJsonObject{}},
        {"sendText plain", [](A &a) { runSync(ApiMessages::sendText(a, "c1", "hi", std::nullopt)); }, "POST",
         "/api/v1/chats/c1/messages", R"({"type":"text","body":"hi"})", kMessage},
        {"sendText everything",
         [bold](A &a) {
             // The outer keys have a fixed order that is not alphabetical. Inside an entity they
             // are alphabetical: length, offset, type. The comparison is on the text, so both
             // orders matter. The plain case above shows that unset options leave no key at all.
             runSync(ApiMessages::sendText(a, "c1", "hi", QString("t1"),
                                           {QString("cm-1"), {bold}, true, QString("m0"), true}));
         },
         "POST", "/api/v1/chats/c1/messages",
         R"({"type":"text","body":"hi","reply_to_message_id":"m0","topic_id":"t1","client_message_id":"cm-1",)"
         R"("silent":true,"entities":[{"length":2,"offset":0,"type":"bold"}],"no_link_preview":true})",
         kMessage},
        {"sendMedia plain",
         [](A &a) { runSync(ApiMessages::sendMedia(a, "c1", "image", "md1", std::nullopt, std::nullopt)); },
         "POST", "/api/v1/chats/c1/messages", R"({"type":"image","media_id":"md1"})", kMessage},
        {"sendMedia everything",
         [](A &a) {
             // The caption "look" travels as "body", like the text of a text message. Here the
             // optional keys come in a different order than for sendText, with the flags right
             // after the media id.
             runSync(ApiMessages::sendMedia(
                 a, "c1", "video", "md1", QString("m0"), QString("t1"),
                 {QString("al1"), QString("look"), QString("cm-2"), true, true, QString("round")}));
         },
         "POST", "/api/v1/chats/c1/messages",
         R"({"type":"video","media_id":"md1","spoiler":true,"silent":true,"video_kind":"round","body":"look",)"
         R"("album_id":"al1","client_message_id":"cm-2","reply_to_message_id":"m0","topic_id":"t1"})",
         kMessage},
        {"sendSticker",
         [](A &a) { runSync(ApiMessages::sendSticker(a, "c1", "st1", QString("m0"), std::nullopt)); }, "POST",
         "/api/v1/chats/c1/messages", R"({"type":"sticker","sticker_id":"st1","reply_to_message_id":"m0"})",
         kMessage},
        {"sendContact",
         [](A &a) { runSync(ApiMessages::sendContact(a, "c1", "Ann", "+15550100", QString("t1"))); }, "POST",
         "/api/v1/chats/c1/contact", R"({"phone_number":"+15550100","display_name":"Ann","topic_id":"t1"})",
         kMessage},
        {"sendLocation still",
         [](A &a) {
             // The three absent values are accuracy, live period and topic, and none of them
             // leaves a key. The coordinates 52.5 and 13.25 are exact in binary, so their text
             // form is stable.
             runSync(
                 ApiMessages::sendLocation(a, "c1", 52.5, 13.25, std::nullopt, std::nullopt, std::nullopt));
         },
         "POST", "/api/v1/chats/c1/location", R"({"latitude":52.5,"longitude":13.25})", kMessage},
        {"sendLocation live",
         [](A &a) { runSync(ApiMessages::sendLocation(a, "c1", -33.5, 151, 12.5, 900, QString("t1"))); },
         "POST", "/api/v1/chats/c1/location",
         R"({"latitude":-33.5,"longitude":151,"accuracy":12.5,"live_period":900,"topic_id":"t1"})", kMessage},
        {"createPoll",
         [](A &a) {
             // The first flag is "anonymous", the second "multiple_choice". Here false is written
             // out, unlike the silent flag of a message, which is left out when it is not set.
             runSync(
                 ApiMessages::createPoll(a, "c1", false, true, {"Soup", "Salad"}, "Lunch?", std::nullopt));
         },
         "POST", "/api/v1/chats/c1/polls",
         R"({"question":"Lunch?","options":["Soup","Salad"],"multiple_choice":true,"anonymous":false})",
         kMessage},
        {"postComment", [](A &a) { runSync(ApiMessages::postComment(a, "c1", "m1", "nice")); }, "POST",
         "/api/v1/chats/c1/messages/m1/comments", R"({"body":"nice"})", kMessage},
        {"scheduleMessage local time to UTC",
         [](A &a) {
             // The zone is 7200 seconds, two hours, ahead of UTC, so 10:00 local time must go out
             // as 08:00Z, with milliseconds.
             const QDateTime local(QDate(2026, 5, 1), QTime(10, 0), QTimeZone(7200));
             // The options are media id, silent and topic. With no fourth one given, the type is
             // "text".
             runSync(ApiMessages::scheduleMessage(a, "c1", QString("wake up"), local,
                                                  {std::nullopt, true, QString("t1")}));
         },
         "POST", "/api/v1/chats/c1/scheduled",
         R"({"type":"text","body":"wake up","topic_id":"t1","silent":true,"send_at":"2026-05-01T08:00:00.000Z"})",
         kScheduled},
        {"scheduleMessage media without text",
         [](A &a) {
             // Already in UTC, so 8:00 stays 08:00Z and gives the same text as the local time in
             // the case above.
             const QDateTime utc(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC);
             // An empty text counts as none and leaves no "body" key. Silent is false and the
             // topic absent, so both are missing from the body too, while the type has to be named
             // for media.
             runSync(ApiMessages::scheduleMessage(a, "c1", QString(""), utc,
                                                  {QString("md1"), false, {}, "image"}));
         },
         "POST", "/api/v1/chats/c1/scheduled",
         R"({"type":"image","media_id":"md1","send_at":"2026-05-01T08:00:00.000Z"})", kScheduled},
        {"forwardMessages",
         [](A &a) {
             // The first flag becomes "hide_sender"; the second is false and adds no key. The
             // source chat is in the path, the target chat and its topic are in the body.
             runSync(ApiMessages::forwardMessages(a, "c1", {"m1", "m2"}, "c2", true, false, QString("t2")));
         },
         "POST", "/api/v1/chats/c1/messages/forward",
         R"({"message_ids":["m1","m2"],"to_chat_id":"c2","to_topic_id":"t2","hide_sender":true})", one},
        {"editMessage no entities",
         [](A &a) { runSync(ApiMessages::editMessage(a, "c1", "m1", "fixed", {})); }, "PATCH",
         "/api/v1/chats/c1/messages/m1", R"({"body":"fixed"})", kMessage},
        {"editMessage entities",
         [bold](A &a) { runSync(ApiMessages::editMessage(a, "c1", "m1", "fixed", {bold})); }, "PATCH",
         "/api/v1/chats/c1/messages/m1",
         R"({"body":"fixed","entities":[{"length":2,"offset":0,"type":"bold"}]})", kMessage},
        {"deleteMessage for me", [](A &a) { runSync(ApiMessages::deleteMessage(a, "c1", "m1", false)); },
         "DELETE", "/api/v1/chats/c1/messages/m1?for=me", "", QJsonValue::Undefined},
        {"deleteMessage for everyone", [](A &a) { runSync(ApiMessages::deleteMessage(a, "c1", "m1", true)); },
         "DELETE", "/api/v1/chats/c1/messages/m1?for=everyone", "", kMessage},
        {"pinMessage", [](A &a) { runSync(ApiMessages::pinMessage(a, "c1", "m1")); }, "PUT",
         "/api/v1/chats/c1/messages/m1/pin", "", kMessage},
        {"unpinMessage", [](A &a) { runSync(ApiMessages::unpinMessage(a, "c1", "m1")); }, "DELETE",
         "/api/v1/chats/c1/messages/m1/pin", "", kMessage},
        {"star", [](A &a) { runSync(ApiMessages::setStarred(a, "c1", "m1", true)); }, "PUT",
         "/api/v1/chats/c1/messages/m1/star", "", kMessage},
        {"unstar", [](A &a) { runSync(ApiMessages::setStarred(a, "c1", "m1", false)); }, "DELETE",
         "/api/v1/chats/c1/messages/m1/star", "", kMessage},
        {"setReaction",
         [](A &a) { runSync(ApiMessages::setReaction(a, "c1", "m1", QString::fromUtf8("👍"))); }, "PUT",
         "/api/v1/chats/c1/messages/m1/reactions", QString::fromUtf8(R"({"emoji":"👍"})").toUtf8(), kMessage},
        {"removeReaction", [](A &a) { runSync(ApiMessages::removeReaction(a, "c1", "m1")); }, "DELETE",
         "/api/v1/chats/c1/messages/m1/reactions", "", kMessage},
        {"votePoll",
         [](A &a) {
             // The answer is the poll itself and not the message, so this case needs kPoll.
             runSync(ApiMessages::votePoll(a, "c1", "p1", {"o1", "o3"}));
         },
         "POST", "/api/v1/chats/c1/polls/p1/vote", R"({"option_ids":["o1","o3"]})", kPoll},
        {"updateLiveLocation",
         [](A &a) { runSync(ApiMessages::updateLiveLocation(a, "c1", "m1", 1.5, 2.5, 10)); }, "PATCH",
         "/api/v1/chats/c1/messages/m1/live-location", R"({"latitude":1.5,"longitude":2.5,"accuracy":10})",
         kMessage},
        {"updateLiveLocation heading",
         [](A &a) { runSync(ApiMessages::updateLiveLocation(a, "c1", "m1", 1.5, 2.5, 10, 270)); }, "PATCH",
         "/api/v1/chats/c1/messages/m1/live-location",
         R"({"latitude":1.5,"longitude":2.5,"accuracy":10,"heading":270})", kMessage},
        {"stopLiveLocation", [](A &a) { runSync(ApiMessages::stopLiveLocation(a, "c1", "m1")); }, "POST",
         "/api/v1/chats/c1/messages/m1/live-location/stop", "", kMessage},
        {"cancelScheduled", [](A &a) { runSync(ApiMessages::cancelScheduled(a, "c1", "s1")); }, "DELETE",
         "/api/v1/chats/c1/scheduled/s1", "", QJsonValue::Undefined},
        {"markRead", [](A &a) { runSync(ApiMessages::markRead(a, "c1", 9007199254740993)); }, "POST",
         "/api/v1/chats/c1/read", R"({"up_to_sequence":9007199254740993})", QJsonValue::Undefined},
        {"markRead topic", [](A &a) { runSync(ApiMessages::markRead(a, "c1", 4, QString("t1"))); }, "POST",
         "/api/v1/chats/c1/read", R"({"up_to_sequence":4,"topic_id":"t1"})", QJsonValue::Undefined},
        {"recordView", [](A &a) { runSync(ApiMessages::recordView(a, "c1", "m1")); }, "POST",
         "/api/v1/chats/c1/messages/m1/view", "", QJsonValue::Undefined},
        {"reportMessages",
         [](A &a) {
             // Details are trimmed at both ends while inner spaces stay: "  bulk ads \n" becomes
             // "bulk ads". In the next case nothing is left after trimming, so the key is dropped.
             runSync(ApiMessages::reportMessages(a, "c1", {"m1"}, "spam", QString("  bulk ads \n")));
         },
         "POST", "/api/v1/chats/c1/messages/report",
         R"({"message_ids":["m1"],"reason":"spam","details":"bulk ads"})", QJsonValue::Undefined},
        {"reportMessage blank details",
         [](A &a) { runSync(ApiMessages::reportMessage(a, "c1", "m1", "violence", QString("   "))); }, "POST",
         "/api/v1/chats/c1/messages/m1/report", R"({"reason":"violence"})", QJsonValue::Undefined},
        {"translate", [](A &a) { runSync(ApiMessages::translate(a, "Hallo", "en")); }, "POST",
         "/api/v1/ai/translate", R"({"text":"Hallo","target_language":"en"})",
         QJsonObject{{"text", "Hello"}}},
        {"translateBatch",
         [](A &a) {
             // Two texts are answered by two translations, in the same order.
             runSync(ApiMessages::translateBatch(a, {"eins", "zwei"}, "en"));
         },
         "POST", "/api/v1/ai/translate-batch", R"({"texts":["eins","zwei"],"target_language":"en"})",
         QJsonObject{{"translations", QJsonArray{"one", "two"}}}},
    };
}

} // namespace

// Requests are checked through the table of wireCases(); the other tests look at what becomes of
// the answers: which gaps are tolerated, which make the response invalid and which answers are
// kept for offline use. They share one fixture per test and mostly set the answer with answerAll()
// before they call the endpoint.
class TestApiMessages : public QObject {
    Q_OBJECT

private:
    // Created in init() and deleted in cleanup(), so it is null between tests. A new server for
    // each data row keeps old routes and requests out of the next one.
    ApiFixture *f = nullptr;

    // Gives one answer to any method and path, for tests where only the reading of the answer
    // matters. A later call within the same test replaces the answer. Undefined stands for a
    // response without content.
    void answerAll(const QJsonValue &data)
    {
        f->server.route("*", "/*", data.isUndefined() ? FakeResponse::noContent() : FakeResponse::data(data));
    }

private slots:
    void init()
    {
        f = new ApiFixture;
        // If the fixture does not start, QtTest skips the test function, so the tests use it
        // without checking.
        QVERIFY(f->start());
    }
    void cleanup()
    {
        // Runs after a failed check as well, because a failing QVERIFY or QCOMPARE only returns
        // from the test function.
        delete f;
        f = nullptr;
    }

    // Adds the cases as data rows, so a failure is reported under the name of its case.
    void requestsOnTheWire_data() { ApiWire::addRows(wireCases()); }
    void requestsOnTheWire() { ApiWire::verifyRow(*f); }

    void messagePageReadsRecordsAndCursors()
    {
        // The two strings after the records are the next and the previous cursor, in that order.
        f->server.route("GET", "/api/v1/chats/c1/messages",
                        FakeResponse::page({messageJson("m2", 2), messageJson("m1", 1)}, "b1", "a2"));
        const Page<Message> page = runSync(ApiMessages::listMessages(*f->api, "c1", std::nullopt));
        QCOMPARE(page.data.size(), 2);
        // The order of the server is kept: the message with sequence 2 came first and stays first.
        QCOMPARE(page.data[0]->sequence, 2);
        QCOMPARE(page.nextCursor, QString("b1"));
        QCOMPARE(page.prevCursor, QString("a2"));
    }

    // An item is dropped when its message id is missing or not text, but a missing sequence only
    // becomes 0.
    void unreadMentionsSkipsItemsWithoutTextId()
    {
        // Of the six items three remain: the id 5, the object without an id and the bare "m9" are
        // skipped. "m2" has no sequence and gets 0, and 4.8 is cut to 4.
        answerAll(QJsonArray{QJsonObject{{"message_id", "m1"}, {"sequence", 7}},
                             QJsonObject{{"message_id", 5}}, QJsonObject{{"sequence", 3}}, "m9",
                             QJsonObject{{"message_id", "m2"}},
                             QJsonObject{{"message_id", "m3"}, {"sequence", 4.8}}});
        const QList<UnreadMention> mentions = runSync(ApiMessages::unreadMentions(*f->api, "c1"));
        QCOMPARE(mentions, (QList<UnreadMention>{{"m1", 7}, {"m2", 0}, {"m3", 4}}));
        // No content means no mentions. An object in place of the list is an error instead, see
        // formatErrors_data().
        answerAll(QJsonValue::Undefined);
        QVERIFY(runSync(ApiMessages::unreadMentions(*f->api, "c1")).isEmpty());
    }

    // A reader whose time is missing or cannot be parsed stays in the user list and is only left
    // out of readAt, so code that looks up a time must expect to find none.
    void seenByLeavesUnreadableTimesOut()
    {
        answerAll(
            QJsonObject{{"anonymous_readers", true},
                        {"users", QJsonArray{QJsonObject{{"id", "u2"}, {"read_at", "2026-03-01T10:00:00Z"}},
                                             QJsonObject{{"id", "u3"}, {"read_at", "yesterday"}},
                                             QJsonObject{{"id", "u4"}}}}});
        const SeenBy seen = runSync(ApiMessages::seenBy(*f->api, "c1", "m1"));
        QVERIFY(seen.anonymousReaders);
        QCOMPARE(seen.users.size(), 3);
        // "yesterday" of u3 and the absent time of u4 leave no entry, not even one with an invalid
        // date.
        QCOMPARE(seen.readAt.keys(), QStringList{"u2"});
        QCOMPARE(seen.readAt.value("u2"), QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
        // With both keys missing the answer still reads as no readers and not anonymous.
        answerAll(QJsonObject{});
        const SeenBy empty = runSync(ApiMessages::seenBy(*f->api, "c1", "m1"));
        QVERIFY(!empty.anonymousReaders);
        QVERIFY(empty.users.isEmpty());
    }

    // The server may answer a delete with the message or with nothing, and both are a success. The
    // caller gets an empty optional in the second case.
    void deleteYieldsTheMessageOrNone()
    {
        answerAll(QJsonValue::Undefined);
        QVERIFY(!runSync(ApiMessages::deleteMessage(*f->api, "c1", "m1", true)));
        answerAll(kMessage);
        const std::optional<Message> deleted = runSync(ApiMessages::deleteMessage(*f->api, "c1", "m1", true));
        QVERIFY(deleted);
        QCOMPARE((*deleted)->id, "m1");
    }

    void translationsAndForwards()
    {
        // A single translation without "text" yields an empty string, while a batch without
        // "translations" is a format error.
        answerAll(QJsonObject{});
        QCOMPARE(runSync(ApiMessages::translate(*f->api, "x", "en")), QString());
        // A forward answered without content is an empty list and not a failure.
        answerAll(QJsonValue::Undefined);
        QVERIFY(runSync(ApiMessages::forwardMessages(*f->api, "c1", {"m1"}, "c2", false, false, std::nullopt))
                    .isEmpty());
        answerAll(QJsonObject{{"translations", QJsonArray{"one", "two"}}});
        QCOMPARE(runSync(ApiMessages::translateBatch(*f->api, {"eins", "zwei"}, "en")),
                 QStringList({"one", "two"}));
    }

    // Each row names an operation and an answer it must refuse. The name is looked up in the table
    // of formatErrors(), so the two have to match exactly.
    void formatErrors_data()
    {
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<QString>("operation");
        QTest::newRow("batch without translations") << QJsonValue(QJsonObject{}) << "translateBatch";
        // One wrong item spoils the whole batch; skipping it would shift the later translations
        // against their texts.
        QTest::newRow("batch item not text")
            << QJsonValue(QJsonObject{{"translations", QJsonArray{"one", 2}}}) << "translateBatch";
        QTest::newRow("sent message without sequence")
            << QJsonValue(QJsonObject{{"id", "m1"}, {"chat_id", "c1"}}) << "sendText";
        QTest::newRow("sent answer not an object") << QJsonValue(QJsonArray{kMessage}) << "sendText";
        // Deleting accepts a response without content, but a send has to yield a message.
        QTest::newRow("no content for a send") << QJsonValue(QJsonValue::Undefined) << "sendText";
        QTest::newRow("pinned not a list") << QJsonValue(kMessage) << "listPinned";
        QTest::newRow("forward item broken") << QJsonValue(QJsonArray{QJsonObject{{"id", 1}}}) << "forward";
        // The missing user id is what counts here, since an unreadable time alone is tolerated.
        QTest::newRow("seen-by user not a record")
            << QJsonValue(QJsonObject{{"users", QJsonArray{QJsonObject{{"read_at", "x"}}}}}) << "seenBy";
        QTest::newRow("mentions not a list") << QJsonValue(QJsonObject{}) << "mentions";
        // A sequence that is absent reads as 0, but one given as text is refused, even if it looks
        // like a number.
        QTest::newRow("mention sequence not a number")
            << QJsonValue(QJsonArray{QJsonObject{{"message_id", "m1"}, {"sequence", "7"}}}) << "mentions";
        QTest::newRow("vote answer not a poll") << QJsonValue(QJsonObject{{"question", "q"}}) << "votePoll";
    }
    void formatErrors()
    {
        QFETCH(QJsonValue, answer);
        QFETCH(QString, operation);
        answerAll(answer);
        ApiService &api = *f->api;
        // The operations return different task types, so each is wrapped in a function that yields
        // just the failure code. Only the one the row names is run; the references captured here
        // are valid until the test function ends.
        const QHash<QString, std::function<QString()>> calls{
            {"translateBatch",
             [&] { return ApiFixture::failureCode(ApiMessages::translateBatch(api, {"a"}, "en")); }},
            {"sendText",
             [&] { return ApiFixture::failureCode(ApiMessages::sendText(api, "c1", "hi", std::nullopt)); }},
            {"listPinned", [&] { return ApiFixture::failureCode(ApiMessages::listPinned(api, "c1")); }},
            {"forward",
             [&] {
                 return ApiFixture::failureCode(
                     ApiMessages::forwardMessages(api, "c1", {"m1"}, "c2", false, false, std::nullopt));
             }},
            {"seenBy", [&] { return ApiFixture::failureCode(ApiMessages::seenBy(api, "c1", "m1")); }},
            {"mentions", [&] { return ApiFixture::failureCode(ApiMessages::unreadMentions(api, "c1")); }},
            {"votePoll",
             [&] { return ApiFixture::failureCode(ApiMessages::votePoll(api, "c1", "p1", {"o1"})); }},
        };
        // An unknown name would yield an empty std::function, and calling that throws
        // std::bad_function_call.
        QCOMPARE(calls.value(operation)(), ApiException::kInvalidResponse);
    }

    // A successful send lands in the offline copy of the chat's first page; a
    // refused one and an answer that is not kept leave the copy as it was.
    void keptAnswersReachTheOfflineCopy()
    {
        auto cache = std::make_shared<ApiCache>(QStringLiteral("u1"));
        f->api->setCache(cache);
        // The same key is used to seed the page and to read it back, so the test looks at the
        // entry a send is meant to change.
        const QString key = ApiCache::messagePageKey("c1");
        // Starts with a stored page that has no messages, so there is a copy to change and an id
        // found later can only come from a send.
        runSync(cache->write(key, QJsonObject{{"data", QJsonArray{}}, {"meta", QJsonValue::Null}}));
        // Returns the message ids in the stored page. It reads through the result without a check
        // and so relies on the page written above.
        const auto storedIds = [&] {
            // Comes before the read, so that a write still under way is not missed.
            runSync(ApiCache::settle());
            QStringList ids;
            for (const QJsonValue &m : runSync(cache->read(key))->toObject().value("data").toArray())
                ids << m.toObject().value("id").toString();
            return ids;
        };

        // The refused send must surface the server's code and add nothing to the page.
        f->server.route("POST", "/api/v1/chats/c1/messages", FakeResponse::error(403, "forbidden"));
        QCOMPARE(ApiFixture::failureCode(ApiMessages::sendText(*f->api, "c1", "hi", std::nullopt)),
                 "forbidden");
        // The comment is answered with a complete message in the same chat, so only the kind of
        // request can keep "m7" out of the page.
        f->server.route("POST", "/api/v1/chats/c1/messages/m1/comments",
                        FakeResponse::data(messageJson("m7", 7)));
        runSync(ApiMessages::postComment(*f->api, "c1", "m1", "nice"));
        // Checked once after both calls: neither the refused send nor the comment may have left a
        // message.
        QVERIFY(storedIds().isEmpty());

        // Replaces the 403 from above, so the same call now succeeds.
        f->server.route("POST", "/api/v1/chats/c1/messages", FakeResponse::data(messageJson("m2", 2)));
        runSync(ApiMessages::sendText(*f->api, "c1", "hi", std::nullopt));
        // Exactly one id also shows that the comment has not turned up late.
        QCOMPARE(storedIds(), QStringList{"m2"});

        // Empties the stored data first and then detaches the cache from the client, so the test
        // leaves no page behind.
        runSync(cache->clear());
        f->api->setCache(nullptr);
    }

    // Ids are escaped so that they cannot add to the path or the query, and an id for which
    // escaping is no help is refused before a request goes out.
    void idsStayInTheirSegment()
    {
        answerAll(kMessage);
        // With "?" as %3F and "=" as %3D the id stays one path segment; left as they are, they
        // would begin a query.
        runSync(ApiMessages::getMessage(*f->api, "c1", "m1?for=everyone"));
        QCOMPARE(f->server.lastRequest().target, QByteArray("/api/v1/chats/c1/messages/m1%3Ffor%3Deveryone"));
        answerAll(QJsonArray{});
        // The topic id may not smuggle in a second parameter: its "&" becomes %26 and its "=" %3D.
        // The space in the around id is sent as "+", and the two empty parts leave no key.
        runSync(ApiMessages::listMessages(*f->api, "c1", QString("t1&cursor=x"), {{}, QString("m 1"), {}}));
        QCOMPARE(f->server.lastRequest().target,
                 QByteArray("/api/v1/chats/c1/messages?around=m+1&topic_id=t1%26cursor%3Dx"));
        // Drops the requests made so far, so that an empty list below proves that markRead sent
        // nothing.
        f->server.clearRequests();
        // A single dot needs no escaping in a URL and is removed as a path segment when the path
        // is normalised, so it cannot be sent as a chat id. The call fails on the client's side.
        QCOMPARE(ApiFixture::failureCode(ApiMessages::markRead(*f->api, ".", 1)),
                 ApiException::kUnknownError);
        QVERIFY(f->server.requests().isEmpty());
    }
};

// No display is needed; the QCoreApplication supplies the event loop that the requests and the
// fake server run on.
QTEST_GUILESS_MAIN(TestApiMessages)
#include "tst_api_messages.moc"
