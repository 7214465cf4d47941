/*
 * Checks how messages, calls, polls and scheduled messages are read from JSON, and how they are
 * put into words for previews and service lines. Many tests start from one full photo message and
 * swap single members of it, so a test shows just the difference it is about. The reading tests
 * separate strict members, where a bad value fails the whole message, from lenient ones, where it
 * is dropped, cut to a whole number or replaced by a default. Others pin that copies share one
 * record and that a changed copy leaves the first untouched.
 */
#include "records/JsonTypeError.h"
#include "records/Message.h"
#include "records/MessageTexts.h"
#include "records/ScheduledMessage.h"

#include "RecordReads.h"

#include <QtTest/QTest>

using namespace Qt::StringLiterals;

namespace {

// Some members are odd on purpose: a sequence beyond the exact range of a double, a width and an
// offset with fractions, two malformed entities and an unknown key. Tests rely on these values, so
// a change here reaches many of them.
const char *const kPhotoMessage = R"({
  "id": "m1", "chat_id": "c1", "sender_id": "u1", "sequence": 9007199254740993, "type": "image",
  "body": "Summit", "created_at": "2024-03-01T10:00:00Z",
  "media": {"id": "md1", "mime_type": "image/jpeg", "file_size": 123456, "status": "ready",
            "created_at": "2024-03-01T09:59:00Z", "width": 1280.4, "height": 720},
  "entities": [{"type": "bold", "offset": 0, "length": 6}, {"type": 5}, "junk",
               {"type": "mention", "offset": 0.9, "length": 2, "user_id": "u7"}],
  "reactions": [{"emoji": "👍", "count": 2, "user_ids": ["u2", "u3"]}],
  "location": {"lat": 1.5, "lng": 2},
  "links": ["a.example"],
  "client_message_id": "6f1c...",
  "unknown": [1, 2, 3]
})";

// The values of the map are raw JSON text, so a string needs quotes of its own: 7.5 sets a number
// and "\"c2\"" sets a text. A null QVariant removes the key, while the text null stores a JSON
// null.
JsonValue withChanges(const QVariantMap &changes)
{
    // The message is parsed anew on each call, so changes from one call do not reach the next.
    JsonValue::Object object = JsonValue::parse(kPhotoMessage).toObject();
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().isNull())
            object.remove(it.key());
        else
            object.insert(it.key(), JsonValue::parse(it.value().toByteArray()));
    }
    return object;
}

// Only a JsonTypeError counts as a failed read. Another exception passes through, so it is not
// mistaken for a refusal.
bool fails(const std::function<void()> &read)
{
    try {
        read();
    } catch (const JsonTypeError &) {
        return true;
    }
    return false;
}

} // namespace

// The class has no data members, and each test builds its own messages, so the tests do not depend
// on the order they run in.
class TestMessageRecords : public QObject {
    Q_OBJECT
private slots:
    void readsMessage();
    void messagesShareRepeatedIds();
    void messageFailures_data();
    void messageFailures();
    void oddMessagesReadAlikeFromBothTrees_data();
    void oddMessagesReadAlikeFromBothTrees();
    void pollsAndCalls();
    void copyWithAndHelpers();
    void rareFieldsKeepAbsentApartFromEmpty_data();
    void rareFieldsKeepAbsentApartFromEmpty();
    void copiesShareOneRecord();
    void previews_data();
    void previews();
    void serviceSentences_data();
    void serviceSentences();
    void callTitlesAndDurations();
    void scheduledMessageNeverFailsOnTime();
};

void TestMessageRecords::readsMessage()
{
    const Message message = Message::fromJson(JsonValue::parse(kPhotoMessage));
    // The number is 2^53 + 1. Read by way of a double it would come out as 9007199254740992, so
    // this shows that the integer is kept exact.
    QCOMPARE(message->sequence, Q_INT64_C(9007199254740993));
    // The fraction of 1280.4 is dropped, whereas a fraction in the sequence makes the read fail.
    QCOMPARE(message->media->width, 1280);
    QCOMPARE(message->media->fileSize, 123456);
    QCOMPARE(message->entities->size(), 2); // the malformed elements are skipped
    // Index 1 is the mention, the last of four elements, because the two before it were skipped.
    // Its offset of 0.9 is cut to 0, not rounded to 1.
    QCOMPARE(message->entities->at(1).offset, 0);
    QCOMPARE(message->reactions.first().count, 2);
    QCOMPARE(message.extra().location->value(u"lat"_s).toDouble(), 1.5);
    QVERIFY(!message->poll && !message->sticker && !message->service && !message->linkPreview);
    QVERIFY(!message.isService());
}

void TestMessageRecords::messagesShareRepeatedIds()
{
    // Two messages of one chat and sender, read apart from different trees.
    const Message first = Message::fromJson(JsonValue::parse(kPhotoMessage));
    // This one is read from a Qt object and the first from a JsonValue, so the sharing has to work
    // across both ways in.
    const Message second = Message::fromQt(withChanges({{u"id"_s, "\"m2\""}}).toQtObject());
    const Message other =
        Message::fromJson(withChanges({{u"chat_id"_s, "\"c2\""}, {u"sender_id"_s, "\"\""}}));
    QCOMPARE(second->chatId, u"c1"_s);
    QCOMPARE(second->senderId, u"u1"_s);
    // Equal text alone would not show sharing, so the storage itself is compared as well.
    QVERIFY(second->chatId.isSharedWith(first->chatId));
    QVERIFY(second->senderId.isSharedWith(first->senderId));
    QCOMPARE(second->id, u"m2"_s);
    QCOMPARE(other->chatId, u"c2"_s);
    QCOMPARE(other->senderId, QString(u""_s));
    // An empty and a null QString compare equal, so only this check shows that an empty id that
    // was sent stays a non-null text.
    QVERIFY(!other->senderId.isNull());
}

void TestMessageRecords::messageFailures_data()
{
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<bool>("fails");
    // A null QVariant makes withChanges take the key out.
    const QVariant none;
    QTest::newRow("fractional sequence") << QVariantMap{{"sequence", "7.5"}} << true;
    // Even 7.0 is refused: a strict integer must be written without a point. The rows for file
    // size, reaction count and comment count hold to the same rule.
    QTest::newRow("sequence 7.0") << QVariantMap{{"sequence", "7.0"}} << true;
    QTest::newRow("no chat_id") << QVariantMap{{"chat_id", none}} << true;
    // A null does not stand in for a text here: the type must be sent as one.
    QTest::newRow("type null") << QVariantMap{{"type", "null"}} << true;
    QTest::newRow("media file_size 10.0")
        << QVariantMap{{"media",
                        R"({"id":"m","mime_type":"a","file_size":10.0,"status":"ready","created_at":"x"})"}}
        << true;
    // Media of the wrong kind fails the message, while a call, sticker or service of the wrong
    // kind in the rows below lets it be read.
    QTest::newRow("media not an object") << QVariantMap{{"media", "\"md1\""}} << true;
    // An entity without a usable type is skipped, but one that has a type and then a bad url fails
    // the whole message.
    QTest::newRow("entity url not text")
        << QVariantMap{{"entities", R"([{"type":"text_link","offset":0,"length":1,"url":5}])"}} << true;
    QTest::newRow("entities not a list") << QVariantMap{{"entities", R"({"type":"bold"})"}} << false;
    // Once the call is an object, a duration that is text is an error, although a call that is no
    // object at all is not.
    QTest::newRow("call duration text") << QVariantMap{{"call", R"({"duration_seconds":"5"})"}} << true;
    QTest::newRow("call not an object") << QVariantMap{{"call", "[]"}} << false;
    QTest::newRow("sticker with numeric id") << QVariantMap{{"sticker", R"({"id":5})"}} << false;
    QTest::newRow("service as text") << QVariantMap{{"service", "\"joined\""}} << false;
    QTest::newRow("link preview without url") << QVariantMap{{"link_preview", R"({"title":"x"})"}} << false;
    // One element of the wrong kind fails the whole list, unlike in entities, where junk elements
    // are passed over.
    QTest::newRow("links with a number") << QVariantMap{{"links", R"(["a", 1])"}} << true;
    QTest::newRow("reaction count 1.0")
        << QVariantMap{{"reactions", R"([{"emoji":"x","count":1.0}])"}} << true;
    QTest::newRow("location is a list") << QVariantMap{{"location", "[]"}} << true;
    QTest::newRow("comment_count 3.0") << QVariantMap{{"comment_count", "3.0"}} << true;
    QTest::newRow("poll without id") << QVariantMap{{"poll", R"({"question":"?"})"}} << true;
}

void TestMessageRecords::messageFailures()
{
    QFETCH(QVariantMap, changes);
    QFETCH(bool, fails);
    // The leading colons are needed: the fetched column is a local variable named fails, and it
    // hides the function.
    QCOMPARE(::fails([&] { Message::fromJson(withChanges(changes)); }), fails);
    // When entities is not a list the message still reads, and it must then have no entities, not
    // an empty list.
    if (!fails && changes.contains(u"entities"_s))
        QVERIFY(!Message::fromJson(withChanges(changes))->entities);
}

void TestMessageRecords::oddMessagesReadAlikeFromBothTrees_data()
{
    // A whole message: its text, the key path a read must fail at (empty: it
    // reads), and the body and edit time it must read as.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("failsAt");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("editedAt");
    // The members stand without their braces, so each row can add its own and close the object.
    const QByteArray base = R"("id":"m1","chat_id":"c1","sender_id":"u1","sequence":4,"type":"text",)"
                            R"("created_at":"2024-03-01T10:00:00Z")";
    // Body with a capital and an edited_at inside another object must not be taken for the members
    // of the message.
    QTest::newRow("unknown keys and null members")
        << "{" + base + R"(,"body":null,"edited_at":null,"Body":"x","extra":{"edited_at":"y"}})" << QString()
        << u"none"_s << u"none"_s;
    // The edit time reads as the text 2024, just as it was sent, so it is not parsed as a time
    // here.
    QTest::newRow("a repeated key: the last one counts")
        << "{" + base + R"(,"body":"one","edited_at":"2024","body":"two"})" << QString() << u"two"_s
        << u"2024"_s;
    QTest::newRow("first bad member in reading order")
        << QByteArray(R"({"id":"m1","chat_id":"c1","sender_id":"u1","sequence":"4","type":"text","body":5,)"
                      R"("created_at":"2024-03-01T10:00:00Z"})")
        << u"sequence"_s << QString() << QString();
    // The bad entity comes first in the text and the bad story id last, yet the read must fail at
    // the story id: the order of the checks counts, not the order of the members.
    QTest::newRow("the story answered is checked before the message answered and the entities")
        << QByteArray(R"({"id":"m1","chat_id":"c1","sender_id":"u1","sequence":4,"type":"text",)"
                      R"("entities":[{"type":"bold","offset":0,"length":1,"url":5}],"reply_to_message_id":6,)"
                      R"("reply_to_story_id":7,"created_at":"2024-03-01T10:00:00Z"})")
        << u"reply_to_story_id"_s << QString() << QString();
    // The missing id is reported before the bad edit time, although only the latter is in the
    // text.
    QTest::newRow("missing required member and a bad one")
        << QByteArray(R"({"chat_id":"c1","sender_id":"u1","sequence":4,"type":"text","body":"x",)"
                      R"("edited_at":5,"created_at":"2024-03-01T10:00:00Z"})")
        << u"id"_s << QString() << QString();
}

void TestMessageRecords::oddMessagesReadAlikeFromBothTrees()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, failsAt);
    QFETCH(QString, body);
    QFETCH(QString, editedAt);
    for (const RecordRead<Message> &read : readFromBothTrees<Message>(json)) {
        // A read that succeeded has an empty path, so this one comparison covers both the rows
        // that fail and the rows that read.
        QCOMPARE(failurePath(read), failsAt);
        // A failed read holds no message, so the checks below are kept for rows that must succeed.
        if (!failsAt.isEmpty())
            continue;
        const Message &message = std::get<Message>(read);
        QCOMPARE(message->body.value_or(u"none"_s), body);
        QCOMPARE(message.extra().editedAt.value_or(u"none"_s), editedAt);
        QCOMPARE(message->sequence, 4);
        // The holder of rare fields exists only when one of them is set, and in these rows that
        // can only be the edit time. The extra() call above still works when the pointer is null
        // and reads as absent.
        QCOMPARE(message->extra != nullptr, editedAt != u"none"_s);
    }
}

void TestMessageRecords::pollsAndCalls()
{
    const Message poll = Message::fromJson(withChanges(
        {{"type", "\"poll\""},
         {"poll",
          R"({"id":"p","options":[{"id":"o1","text":"Yes","votes":2.9},{"id":"o2","text":"No"}]})"}}));
    // The poll does not say whether it is anonymous, and the default is yes. The missing question
    // and author read as empty texts.
    QVERIFY(poll->poll->anonymous);
    QCOMPARE(poll->poll->question, u""_s);
    QCOMPARE(poll->poll->authorId, u""_s);
    // Votes are read leniently: 2.9 is cut to 2, where a reaction count of 1.0 fails the message.
    QCOMPARE(poll->poll->options.at(0).votes, 2);
    QVERIFY(!poll->poll->options.at(1).votedByMe);

    const Message call = Message::fromJson(withChanges(
        {{"type", "\"call\""},
         {"call", R"({"call_id":5,"call_type":"VIDEO","outcome":null,"duration_seconds":61.5})"}}));
    QCOMPARE(call.extra().call->callId, u""_s);
    // The call type is matched by its exact case, so VIDEO is not recognised and falls back to
    // audio. The numeric call id reads as an empty text, and 61.5 seconds are cut to 61.
    QCOMPARE(call.extra().call->callType, u"audio"_s);
    QCOMPARE(call.extra().call->durationSeconds, 61);
}

void TestMessageRecords::copyWithAndHelpers()
{
    const Message message = Message::fromJson(JsonValue::parse(kPhotoMessage));
    // Only the fields named in the braces change. The result is a new message, and the one it was
    // made from stays as it was.
    const Message counted = message.copyWith({.commentCount = 4});
    QCOMPARE(counted.extra().commentCount, 4);
    QVERIFY(!message.extra().commentCount);
    QCOMPARE(counted->media->id, u"md1"_s); // the rest is carried over
    // An empty set of changes must not be taken as clearing the fields.
    QCOMPARE(message.copyWith({}).extra().commentCount, message.extra().commentCount);

    QVERIFY(message.mentions(u"u7"_s));
    QVERIFY(!message.mentions(u"u8"_s));
    // Without a user id there is nobody to look for, so the answer is no.
    QVERIFY(!message.mentions(std::nullopt));
    QVERIFY(!Message::fromJson(withChanges({{"entities", QVariant()}})).mentions(u"u7"_s));

    QVERIFY(!message.placeholderText());
    // This message is both deleted and hidden, and the moderation text wins over the one about
    // deletion.
    QCOMPARE(Message::fromJson(withChanges({{"deleted_at", "\"x\""}, {"moderation", "\"hidden\""}}))
                 .placeholderText(),
             u"This message is hidden pending review"_s);
    QCOMPARE(Message::fromJson(withChanges({{"moderation", "\"removed\""}})).placeholderText(),
             u"This message was removed by a moderator"_s);
    // The value is not a time, yet the message counts as deleted: it is enough that deleted_at is
    // set.
    QCOMPARE(Message::fromJson(withChanges({{"deleted_at", "\"x\""}})).placeholderText(),
             u"This message was deleted"_s);

    // The extra parentheses keep the preprocessor from splitting the macro's argument at the
    // commas inside the braces.
    QVERIFY((MessageReaction{u"x"_s, 1, {u"u1"_s}}.reactedBy(u"u1"_s)));
    QVERIFY(!(MessageReaction{u"x"_s, 1, {u"u1"_s}}.reactedBy(std::nullopt)));
}

void TestMessageRecords::rareFieldsKeepAbsentApartFromEmpty_data()
{
    // A member set to a value, sent empty or null, or left out: what each
    // rarely set field then reads as ("-" for absent).
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("reads");
    // Three keys in four forms each. The empty form sends two quotes, while the left-out form has
    // an empty column, which the test turns into the removal of the key.
    for (const QString &key : {u"topic_id"_s, u"reply_to_message_id"_s, u"client_message_id"_s}) {
        QTest::addRow("%s set", qPrintable(key)) << key << QByteArray(R"("t1")") << u"t1"_s;
        QTest::addRow("%s empty", qPrintable(key)) << key << QByteArray(R"("")") << QString();
        QTest::addRow("%s null", qPrintable(key)) << key << QByteArray("null") << u"-"_s;
        QTest::addRow("%s left out", qPrintable(key)) << key << QByteArray() << u"-"_s;
    }
    // A type that is not known keeps its text, and only the kind derived from it becomes Other.
    QTest::newRow("unknown type kept as sent") << u"type"_s << QByteArray(R"("hologram")") << u"hologram"_s;
    QTest::newRow("empty type") << u"type"_s << QByteArray(R"("")") << QString();
}

void TestMessageRecords::rareFieldsKeepAbsentApartFromEmpty()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, value);
    QFETCH(QString, reads);
    // An empty column becomes a null QVariant, so withChanges removes the key. An empty JSON text
    // is two quote bytes and so is not caught by this.
    const Message message =
        Message::fromJson(withChanges({{key, value.isEmpty() ? QVariant() : QVariant(value)}}));
    const auto shown = [](const std::optional<QString> &field) { return field.value_or(u"-"_s); };
    const QHash<QString, QString> fields{
        {u"topic_id"_s, shown(message->topicId)},
        {u"reply_to_message_id"_s, shown(message->replyToMessageId)},
        {u"client_message_id"_s, shown(message->clientMessageId)},
        {u"type"_s, message->type},
    };
    QCOMPARE(fields.value(key), reads);
    // Both type rows give a kind of Other. In the rest the type is still image, so the two sides
    // of the comparison are false together.
    QCOMPARE(message.kind() == MessageKind::Other, key == u"type"_s);
}

void TestMessageRecords::copiesShareOneRecord()
{
    std::optional<Message> original = Message::fromJson(JsonValue::parse(kPhotoMessage));
    const Message copy = *original;
    // Copying a message gives another holder of the same record, so the addresses are equal, not
    // just the contents.
    QCOMPARE(&copy.data(), &original->data());
    Message moved = std::move(*original);
    const Message changed = copy.copyWith({.commentCount = 2});
    // Ends the first holder. The record must live on through copy and moved, which the lines below
    // read from.
    original.reset();
    // The copies outlive the first holder and each other's changes.
    QCOMPARE(copy->id, u"m1"_s);
    QCOMPARE(&moved.data(), &copy.data());
    QCOMPARE(copy->reactions.size(), 1);
    QCOMPARE(copy->reactions.first().userIds, QStringList({u"u2"_s, u"u3"_s}));
    QCOMPARE(*changed->clientMessageId, u"6f1c..."_s);
    QCOMPARE(changed->entities->size(), 2);
    QVERIFY(!copy.extra().commentCount);
    // The comment count lives among the rare fields, so the changed message needs its own holder
    // for them. Media was not touched, and both messages go on sharing it.
    QVERIFY(changed->extra != copy->extra);
    QCOMPARE(changed->media.get(), copy->media.get());
    // Assigning points moved at the other record. It does not write into the old one, which copy
    // still holds.
    moved = changed;
    QCOMPARE(moved.extra().commentCount, 2);
    QCOMPARE(copy->type.text(), u"image"_s);
    // A default message can be read like any other and has empty fields, so callers need no null
    // check before the arrow.
    QVERIFY(Message()->reactions.isEmpty() && !Message()->topicId && !Message()->media);
}

// The facts column holds only what a row is about. Keys that are left out reach the preview as
// absent values.
void TestMessageRecords::previews_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("body");
    QTest::addColumn<QVariantMap>("facts");
    QTest::addColumn<QString>("preview");
    const QVariant none;
    // A caption takes the place of the word for the kind, with the spaces around it trimmed.
    QTest::newRow("caption wins") << "image" << QVariant(u"  word  "_s) << QVariantMap{} << "word";
    // An empty body is no caption, so the file type decides and gives GIF instead of Photo.
    QTest::newRow("gif image") << "image" << QVariant(u""_s) << QVariantMap{{"mime", "image/gif"}} << "GIF";
    QTest::newRow("gif video") << "video" << none << QVariantMap{{"video", "gif"}} << "GIF";
    QTest::newRow("photo") << "image" << none << QVariantMap{} << "Photo";
    QTest::newRow("video") << "video" << none << QVariantMap{} << "Video";
    QTest::newRow("voice") << "audio" << none << QVariantMap{{"audio", "voice"}} << "Voice message";
    // A title of blanks is trimmed to nothing and dropped, which leaves Music alone without the
    // colon.
    QTest::newRow("music blank title")
        << "audio" << none << QVariantMap{{"audio", "music"}, {"title", "   "}} << "Music";
    QTest::newRow("music") << "audio" << none << QVariantMap{{"audio", "music"}, {"title", " Song "}}
                           << "Music: Song";
    QTest::newRow("audio") << "audio" << none << QVariantMap{} << "Audio";
    QTest::newRow("document") << "document" << none << QVariantMap{} << "File";
    QTest::newRow("poll") << "poll" << none << QVariantMap{} << "Poll";
    QTest::newRow("location") << "location" << none << QVariantMap{} << "Location";
    QTest::newRow("contact") << "contact" << none << QVariantMap{} << "Contact";
    QTest::newRow("empty text") << "text" << QVariant(u""_s) << QVariantMap{} << "Message";
    QTest::newRow("unknown kind") << "hologram" << none << QVariantMap{} << "Message";
    // A sticker's preview passes over its body, unlike an image, where the body wins.
    QTest::newRow("sticker") << "sticker" << QVariant(u"ignored"_s) << QVariantMap{{"emoji", "🙂"}}
                             << "🙂 Sticker";
    QTest::newRow("sticker bare") << "sticker" << none << QVariantMap{} << "Sticker";
    QTest::newRow("call without call") << "call" << none << QVariantMap{} << "📞 Call";
    // The same cancelled call reads in two ways: cancelled for the one who made it, and missed for
    // the other side in the next row.
    QTest::newRow("own cancelled video")
        << "call" << none << QVariantMap{{"call", "cancelled"}, {"mine", true}} << "📞 Cancelled video call";
    QTest::newRow("their cancelled video")
        << "call" << none << QVariantMap{{"call", "cancelled"}} << "📞 Missed video call";
}

void TestMessageRecords::previews()
{
    QFETCH(QString, kind);
    QFETCH(QVariant, body);
    QFETCH(QVariantMap, facts);
    QFETCH(QString, preview);
    // Tells a key the row leaves out from one with an empty or blank value: only the first gives
    // no value.
    auto text = [&](const char *key) -> std::optional<QString> {
        return facts.contains(QLatin1String(key)) ? std::optional(facts.value(QLatin1String(key)).toString())
                                                  : std::nullopt;
    };
    PreviewFacts f;
    f.audioKind = text("audio");
    f.audioTitle = text("title");
    f.mimeType = text("mime");
    f.videoKind = text("video");
    f.stickerEmoji = text("emoji");
    // A row without this key gives an invalid QVariant, which converts to false.
    f.mine = facts.value(u"mine"_s).toBool();
    // The call is always given as a video call, which is why the expected previews name one.
    if (const auto outcome = text("call"))
        f.call = MessageCall{u"c"_s, u"video"_s, *outcome, std::nullopt};
    // A null variant means no body, while an empty string stays a body that is present but empty.
    const std::optional<QString> b = body.isNull() ? std::nullopt : std::optional(body.toString());
    QCOMPARE(messagePreview(kind, b, f), preview);
}

void TestMessageRecords::serviceSentences_data()
{
    QTest::addColumn<QString>("event"); // JSON of the service object, or empty for none
    QTest::addColumn<bool>("channel");
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QString>("pinned");
    QTest::addColumn<QString>("sentence");
    // One character over the 40 that a pinned text may have before it is cut.
    const QString fortyOne = QString(40, u'a') + u'b';
    // With no names to show, one id gives the same words as no ids. From the three ids of a later
    // row the sentence takes the count instead.
    QTest::newRow("added, no names, one id")
        << R"({"action":"member_added","target_ids":["u"]})" << false << QStringList() << ""
        << "Ann added a member";
    QTest::newRow("added, no ids") << R"({"action":"member_added"})" << false << QStringList() << ""
                                   << "Ann added a member";
    QTest::newRow("added, three ids")
        << R"({"action":"member_added","target_ids":["a","b","c"]})" << false << QStringList() << ""
        << "Ann added 3 members";
    // Names win over the count: there are two ids, but the sentence lists Bo and Cy.
    QTest::newRow("added, names") << R"({"action":"member_added","target_ids":["a","b"]})" << false
                                  << QStringList{"Bo", "Cy"} << ""
                                  << "Ann added Bo, Cy";
    QTest::newRow("removed") << R"({"action":"member_removed","target_ids":["a"]})" << false
                             << QStringList{"Bo"} << ""
                             << "Ann removed Bo";
    QTest::newRow("joined channel") << R"({"action":"member_joined"})" << true << QStringList() << ""
                                    << "Ann joined the channel";
    QTest::newRow("left group") << R"({"action":"member_left"})" << false << QStringList() << ""
                                << "Ann left the group";
    QTest::newRow("renamed group") << R"({"action":"title_changed","title":"New"})" << false << QStringList()
                                   << ""
                                   << "Ann renamed the group to “New”";
    // In a channel the sentence leaves out who renamed it, while the group version names the
    // person.
    QTest::newRow("renamed channel") << R"({"action":"title_changed","title":"New"})" << true << QStringList()
                                     << ""
                                     << "Channel renamed to “New”";
    // A missing title reads as empty and leaves the quotation marks with nothing between them.
    QTest::newRow("created channel, no title")
        << R"({"action":"chat_created"})" << true << QStringList() << ""
        << "Channel “” created";
    QTest::newRow("created group") << R"({"action":"chat_created","title":"G"})" << false << QStringList()
                                   << ""
                                   << "Ann created the group “G”";
    // Of the 41 characters 40 are kept and an ellipsis follows. The next row, at exactly 40, is
    // shown whole and without one.
    QTest::newRow("pinned 41") << R"({"action":"message_pinned"})" << false << QStringList() << fortyOne
                               << u"Ann pinned “"_s + QString(40, u'a') + u"…”"_s;
    QTest::newRow("pinned 40") << R"({"action":"message_pinned"})" << false << QStringList()
                               << QString(40, u'a') << u"Ann pinned “"_s + QString(40, u'a') + u"”"_s;
    QTest::newRow("pinned, no text") << R"({"action":"message_pinned"})" << false << QStringList() << ""
                                     << "Ann pinned a message";
    // An action that is not known falls back to a general sentence, the same one that is used when
    // there is no event.
    QTest::newRow("unknown action") << R"({"action":"boosted"})" << true << QStringList() << ""
                                    << "Ann updated the channel";
    QTest::newRow("no event") << "" << false << QStringList() << ""
                              << "Ann updated the group";
}

void TestMessageRecords::serviceSentences()
{
    QFETCH(QString, event);
    QFETCH(bool, channel);
    QFETCH(QStringList, targets);
    QFETCH(QString, pinned);
    QFETCH(QString, sentence);
    // An empty column stands for no service object, so nothing is parsed and the sentence is built
    // without one.
    const std::optional<ServiceInfo> info =
        event.isEmpty() ? std::nullopt : ServiceInfo::tryParse(JsonValue::parse(event.toUtf8()));
    ServiceTextOptions options;
    options.channel = channel;
    options.targets = targets;
    // An empty column leaves the option unset, which gives the sentence about a pinned message
    // without a quote.
    if (!pinned.isEmpty())
        options.pinned = pinned;
    QCOMPARE(serviceText(info, u"Ann"_s, options), sentence);
}

void TestMessageRecords::callTitlesAndDurations()
{
    auto label = [](std::optional<qint64> seconds) {
        return MessageCall{u""_s, u"audio"_s, u""_s, seconds}.durationLabel().value_or(u"none"_s);
    };
    // Seconds are padded to two digits and a single-digit minute is not.
    QCOMPARE(label(7), u"0:07"_s);
    QCOMPARE(label(750), u"12:30"_s);
    // 3723 is 3600 + 2 * 60 + 3. Once there are hours, the minutes are padded too.
    QCOMPARE(label(3723), u"1:02:03"_s);
    QCOMPARE(label(59), u"0:59"_s);
    QCOMPARE(label(3600), u"1:00:00"_s);
    // One second short of the hour, 59 * 60 + 59, and so still without an hour part.
    QCOMPARE(label(3599), u"59:59"_s);
    QCOMPARE(label(0), u"0:00"_s);
    // An unknown duration has no label, while a duration of 0 above is shown as 0:00.
    QCOMPARE(label(std::nullopt), u"none"_s);

    const MessageCall missed{u""_s, u"audio"_s, u"missed"_s, std::nullopt};
    QCOMPARE(missed.title(true), u"Missed call"_s);
    // The argument tells whether the call was one's own: the side that made a call cannot have
    // missed it.
    QVERIFY(missed.missedBy(false));
    QVERIFY(!missed.missedBy(true));
    QCOMPARE((MessageCall{u""_s, u"video"_s, u"declined"_s, {}}).title(false), u"Declined video call"_s);
    QCOMPARE((MessageCall{u""_s, u"audio"_s, u"answered"_s, {}}).title(true), u"Outgoing call"_s);
    // An empty outcome is treated like an answered call, and the title then names only the
    // direction.
    QCOMPARE((MessageCall{u""_s, u"audio"_s, u""_s, {}}).title(false), u"Incoming call"_s);
}

void TestMessageRecords::scheduledMessageNeverFailsOnTime()
{
    // Taken before the reads, so a send time that falls back to the current time cannot be earlier
    // than this.
    const QDateTime before = QDateTime::currentDateTime();
    // The send time is left out, then a text that is no time, then a number. None of the three may
    // fail the read, and the type left out in each reads as text.
    for (const char *json : {R"({"id":"s","chat_id":"c"})", R"({"id":"s","chat_id":"c","send_at":"later"})",
                             R"({"id":"s","chat_id":"c","send_at":5})"}) {
        const ScheduledMessage message = ScheduledMessage::fromJson(JsonValue::parse(json));
        QVERIFY(message.sendAt >= before);
        QCOMPARE(message.type, u"text"_s);
    }
    const ScheduledMessage timed = ScheduledMessage::fromJson(
        JsonValue::parse(R"({"id":"s","chat_id":"c","send_at":"2030-01-01T00:00:00Z","media_id":"m"})"));
    // Compared in UTC, because the stored time is in the local zone, as the next check shows, and
    // its clock reading depends on the machine.
    QCOMPARE(timed.sendAt.toUTC(), QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));
    QCOMPARE(timed.sendAt.timeSpec(), Qt::LocalTime);
    // The leniency is for the send time only: a scheduled message without its chat id still fails.
    QVERIFY(fails([] { ScheduledMessage::fromJson(JsonValue::parse(R"({"id":"s"})")); }));
}

QTEST_GUILESS_MAIN(TestMessageRecords)
#include "tst_message_records.moc"
