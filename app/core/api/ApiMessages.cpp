/*
 * Reads, sends and changes the messages of a chat, along with its polls, scheduled messages, live
 * locations, reports and translations. A call builds a path from encoded ids, fills a JsonBody
 * where one is needed, awaits the ApiService and decodes the answer. Answers take one of two ways:
 * sends, edits and live-location changes go through keptRecord, which also refreshes the offline
 * copy of the chat's pages, while the others are just decoded. Optional values are left out of a
 * body rather than sent as null. The ApiService is held by reference and must outlive the task.
 */
#include "core/api/ApiMessages.h"

#include "core/api/ApiAnswers.h"
#include "core/api/ApiRecords.h"
#include "core/api/JsonBody.h"
#include "core/net/ApiService.h"
#include "records/IsoTime.h"
#include "records/JsonReader.h"

#include <QtCore/QJsonArray>

namespace {

// The base for the endpoints of a single message; callers append a literal such as "/pin" or
// "/comments" to it.
QString messagePath(const QString &chatId, const QString &messageId)
{
    return ApiPath::chat(chatId) + QStringLiteral("/messages/") + ApiPath::segment(messageId);
}

// Tests for presence, not content: an empty string that is set still goes out as "", and an unset
// one leaves no key at all.
void addIfSet(JsonBody &body, const char *key, const std::optional<QString> &value)
{
    if (value)
        body.add(QString::fromLatin1(key), *value);
}

// The flags of a send go out only when set, and then as true.
void addFlag(JsonBody &body, const char *key, bool set)
{
    // A false flag and a missing one therefore look the same to the server.
    if (set)
        body.add(QString::fromLatin1(key), true);
}

// Keeps the order of the list.
QJsonArray entitiesJson(const QList<TextEntity> &entities)
{
    QJsonArray list;
    for (const TextEntity &entity : entities)
        list.append(entity.toJson());
    return list;
}

// Gives "name=value" for the parts that are set, in the order listed. Values are pasted in as they
// are, so the caller must encode whatever needs it first.
QStringList joinedParts(std::initializer_list<std::pair<const char *, std::optional<QString>>> parts)
{
    QStringList out;
    for (const auto &[name, value] : parts)
        if (value)
            out << QString::fromLatin1(name) + QLatin1Char('=') + *value;
    return out;
}

// For messages at hand as a bare Qt object rather than as a whole answer; decode wraps the
// conversion here as it does for the other records.
Message messageOf(const QJsonObject &object)
{
    return ApiAnswers::decode([&] { return fromQtJson<Message>(object); });
}

// A stored message of the chat's pages: it refreshes their offline copy first.
Message keptRecord(ApiService &api, const ApiAnswer &answer)
{
    return messageOf(ApiService::keptMessage(answer));
}

// A list the server may leave out: absent or null reads as empty.
template <typename Build> auto listOrEmpty(const QJsonValue &value, Build &&build)
{
    using Records = decltype(ApiRecords::list(value, build));
    // Only these two cases count as empty; anything else, wrong types included, goes on to
    // ApiRecords::list. Both returns must have the same type for `auto` to work, which is why
    // Records is derived from that call.
    if (value.isUndefined() || value.isNull())
        return Records();
    return ApiRecords::list(value, std::forward<Build>(build));
}

// The common last step of the sends into a chat. Use it only where the answer is a message that
// belongs in the chat's pages, since it updates their offline copy.
QCoro::Task<Message> sendKept(ApiService &api, QString path, QByteArray body)
{
    const ApiAnswer answer = co_await api.request("POST", path, body);
    co_return keptRecord(api, answer);
}

// For message endpoints that take no body. Unlike sendKept it only decodes the answer and does not
// go through keptRecord.
QCoro::Task<Message> messageAnswer(ApiService &api, QByteArray method, QString path)
{
    const ApiAnswer answer = co_await api.request(method, path);
    co_return ApiRecords::one(answer, &Message::fromJson);
}

// Hands the data straight to ApiRecords::list, without the allowance for absent or null data that
// listOrEmpty makes.
QCoro::Task<QList<Message>> messageList(ApiService &api, QString path)
{
    const ApiAnswer answer = co_await api.get(path);
    co_return ApiRecords::list(answer.data, &Message::fromJson);
}

} // namespace

// --- reading ------------------------------------------------------------------------------

QCoro::Task<Page<Message>> ApiMessages::listMessages(ApiService &api, QString chatId,
                                                     std::optional<QString> topicId, MessagePageQuery query)
{
    // Topic ids are ids like any other: escaped so one can never add a part.
    const std::optional<QString> topic =
        topicId ? std::optional<QString>(ApiPath::queryComponent(*topicId)) : std::nullopt;
    // A message id is encoded just like the topic id. The cursor and `after` are passed on
    // unchanged, so they must already be fit for a query string.
    const std::optional<QString> around =
        query.around ? std::optional<QString>(ApiPath::queryComponent(*query.around)) : std::nullopt;
    // With only after "5" and topic "t1" set, the parts are "after=5" and "topic_id=t1", and the
    // path ends in "/messages?after=5&topic_id=t1".
    const QStringList parts = joinedParts(
        {{"cursor", query.cursor}, {"around", around}, {"after", query.after}, {"topic_id", topic}});
    QString path = ApiPath::chat(chatId) + QStringLiteral("/messages");
    // With no part set the path stays bare, without a trailing question mark.
    if (!parts.isEmpty())
        path += QLatin1Char('?') + parts.join(QLatin1Char('&'));
    co_return co_await api.requestPage<Message>(path, &fromQtJson<Message>);
}

QCoro::Task<Message> ApiMessages::getMessage(ApiService &api, QString chatId, QString messageId)
{
    co_return co_await messageAnswer(api, "GET", messagePath(chatId, messageId));
}

QCoro::Task<QList<Message>> ApiMessages::searchInChat(ApiService &api, QString chatId, QString text)
{
    // The search text is free typing; unencoded, an "&" in it would end the value and start
    // another parameter.
    co_return co_await messageList(api, ApiPath::chat(chatId) + QStringLiteral("/messages/search?q=") +
                                            ApiPath::queryComponent(text));
}

QCoro::Task<Page<Message>> ApiMessages::sharedMedia(ApiService &api, QString chatId, QString category,
                                                    std::optional<QString> cursor)
{
    // The category is always present, so the cursor can follow with a plain "&". Both are inserted
    // as given and must already be fit for a query string.
    QString path = ApiPath::chat(chatId) + QStringLiteral("/shared?category=") + category;
    if (cursor)
        path += QStringLiteral("&cursor=") + *cursor;
    co_return co_await api.requestPage<Message>(path, &fromQtJson<Message>);
}

QCoro::Task<QList<Message>> ApiMessages::listPinned(ApiService &api, QString chatId)
{
    co_return co_await messageList(api, ApiPath::chat(chatId) + QStringLiteral("/pinned"));
}

QCoro::Task<QList<Message>> ApiMessages::listStarred(ApiService &api, QString chatId)
{
    co_return co_await messageList(api, ApiPath::chat(chatId) + QStringLiteral("/messages/starred"));
}

QCoro::Task<QList<Message>> ApiMessages::listComments(ApiService &api, QString chatId, QString messageId)
{
    co_return co_await messageList(api, messagePath(chatId, messageId) + QStringLiteral("/comments"));
}

QCoro::Task<QList<ScheduledMessage>> ApiMessages::listScheduled(ApiService &api, QString chatId)
{
    const ApiAnswer answer = co_await api.get(ApiPath::chat(chatId) + QStringLiteral("/scheduled"));
    co_return ApiRecords::list(answer.data, &ScheduledMessage::fromJson);
}

QCoro::Task<QList<UnreadMention>> ApiMessages::unreadMentions(ApiService &api, QString chatId)
{
    const ApiAnswer answer = co_await api.get(ApiPath::chat(chatId) + QStringLiteral("/mentions"));
    // No data means no mentions, but data of any other kind than a list is an error, not an empty
    // result.
    if (answer.data.isUndefined() || answer.data.isNull())
        co_return QList<UnreadMention>();
    if (!answer.data.isArray())
        throw ApiException::invalidResponse(200);
    QList<UnreadMention> mentions;
    for (const QJsonValue &item : answer.data.toArray()) {
        const QJsonObject mention = item.toObject();
        // A broken entry is skipped so that it does not cost the caller the others: from
        // [{"message_id": "m1", "sequence": 7}, 5, {"sequence": 3}] only m1 remains. Calling
        // toObject() first does no harm, as it gives an empty object for the 5.
        if (!item.isObject() || !mention.value(QStringLiteral("message_id")).isString())
            continue;
        UnreadMention m;
        m.messageId = mention.value(QStringLiteral("message_id")).toString();
        // The fallback here is 0, so a mention without a sequence is still listed. Code that
        // orders or compares by sequence has to expect that value.
        m.sequence = ApiAnswers::decode(
            [&] { return JsonReader(JsonValue::fromQt(mention)).numberOr(QStringLiteral("sequence"), 0); });
        mentions << m;
    }
    co_return mentions;
}

// Walks the users twice: once to build the PublicUser records, once to collect the reading times,
// which are kept beside them by user id.
QCoro::Task<SeenBy> ApiMessages::seenBy(ApiService &api, QString chatId, QString messageId)
{
    const ApiAnswer answer = co_await api.get(messagePath(chatId, messageId) + QStringLiteral("/seen-by"));
    const QJsonObject data = ApiAnswers::object(answer);
    SeenBy seen;
    // A missing or non-boolean value counts as false.
    seen.anonymousReaders = data.value(QStringLiteral("anonymous_readers")).toBool(false);
    const QJsonValue users = data.value(QStringLiteral("users"));
    seen.users = listOrEmpty(users, &PublicUser::fromJson);
    // `users` may have been absent or null, which listOrEmpty accepted above, so the second pass
    // needs its own check.
    if (users.isArray()) {
        for (const QJsonValue &user : users.toArray()) {
            const QJsonObject u = user.toObject();
            const std::optional<QDateTime> readAt =
                parseIsoTime(u.value(QStringLiteral("read_at")).toString());
            // A user whose time is missing or cannot be parsed stays in `users` but gets no entry
            // in `readAt`, so a lookup by id must allow for none.
            if (readAt)
                seen.readAt.insert(u.value(QStringLiteral("id")).toString(), *readAt);
        }
    }
    co_return seen;
}

// --- sending ------------------------------------------------------------------------------

QCoro::Task<Message> ApiMessages::sendText(ApiService &api, QString chatId, QString text,
                                           std::optional<QString> topicId, SendTextOptions options)
{
    JsonBody body;
    // The text goes out even when empty; the options after it appear only when set.
    body.add(QStringLiteral("type"), QStringLiteral("text")).add(QStringLiteral("body"), text);
    addIfSet(body, "reply_to_message_id", options.replyToMessageId);
    addIfSet(body, "topic_id", topicId);
    addIfSet(body, "client_message_id", options.clientMessageId);
    addFlag(body, "silent", options.silent);
    // An empty list is left out instead of being sent as [].
    if (!options.entities.isEmpty())
        body.add(QStringLiteral("entities"), entitiesJson(options.entities));
    addFlag(body, "no_link_preview", options.noLinkPreview);
    co_return co_await sendKept(api, ApiPath::chat(chatId) + QStringLiteral("/messages"), body.text());
}

QCoro::Task<Message> ApiMessages::sendMedia(ApiService &api, QString chatId, QString category,
                                            QString mediaId, std::optional<QString> replyToMessageId,
                                            std::optional<QString> topicId, SendMediaOptions options)
{
    JsonBody body;
    // The category doubles as the message type, in the place where sendText has "text".
    body.add(QStringLiteral("type"), category).add(QStringLiteral("media_id"), mediaId);
    addFlag(body, "spoiler", options.spoiler);
    addFlag(body, "silent", options.silent);
    addIfSet(body, "video_kind", options.videoKind);
    addIfSet(body, "body", options.caption);
    // Entities mark up the caption, so without one they are dropped. A caption that is set but
    // empty still lets them through, because only its presence is tested.
    if (options.caption && !options.entities.isEmpty())
        body.add(QStringLiteral("entities"), entitiesJson(options.entities));
    addIfSet(body, "album_id", options.albumId);
    addIfSet(body, "client_message_id", options.clientMessageId);
    addIfSet(body, "reply_to_message_id", replyToMessageId);
    addIfSet(body, "topic_id", topicId);
    co_return co_await sendKept(api, ApiPath::chat(chatId) + QStringLiteral("/messages"), body.text());
}

QCoro::Task<Message> ApiMessages::sendSticker(ApiService &api, QString chatId, QString stickerId,
                                              std::optional<QString> replyToMessageId,
                                              std::optional<QString> topicId)
{
    // Goes to the same endpoint as texts and media; "type" is what tells them apart there.
    JsonBody body;
    body.add(QStringLiteral("type"), QStringLiteral("sticker")).add(QStringLiteral("sticker_id"), stickerId);
    addIfSet(body, "reply_to_message_id", replyToMessageId);
    addIfSet(body, "topic_id", topicId);
    co_return co_await sendKept(api, ApiPath::chat(chatId) + QStringLiteral("/messages"), body.text());
}

QCoro::Task<Message> ApiMessages::sendContact(ApiService &api, QString chatId, QString displayName,
                                              QString phoneNumber, std::optional<QString> topicId)
{
    // A contact has an endpoint of its own, so the body needs no "type".
    JsonBody body;
    body.add(QStringLiteral("phone_number"), phoneNumber).add(QStringLiteral("display_name"), displayName);
    addIfSet(body, "topic_id", topicId);
    co_return co_await sendKept(api, ApiPath::chat(chatId) + QStringLiteral("/contact"), body.text());
}

QCoro::Task<Message> ApiMessages::sendLocation(ApiService &api, QString chatId, double latitude,
                                               double longitude, std::optional<double> accuracyMetres,
                                               std::optional<qint64> livePeriodSeconds,
                                               std::optional<QString> topicId)
{
    JsonBody body;
    body.add(QStringLiteral("latitude"), latitude).add(QStringLiteral("longitude"), longitude);
    // Presence is what counts, so an accuracy of 0 is still sent.
    if (accuracyMetres)
        body.add(QStringLiteral("accuracy"), *accuracyMetres);
    // Left out entirely when no period is given, rather than sent as 0.
    if (livePeriodSeconds)
        body.add(QStringLiteral("live_period"), *livePeriodSeconds);
    addIfSet(body, "topic_id", topicId);
    co_return co_await sendKept(api, ApiPath::chat(chatId) + QStringLiteral("/location"), body.text());
}

QCoro::Task<Message> ApiMessages::createPoll(ApiService &api, QString chatId, bool anonymous,
                                             bool multipleChoice, QStringList options, QString question,
                                             std::optional<QString> topicId)
{
    JsonBody body;
    // Both switches are written out even when false, unlike the flags of a send that pass through
    // addFlag. The options keep their order, duplicates included.
    body.add(QStringLiteral("question"), question)
        .add(QStringLiteral("options"), QJsonArray::fromStringList(options))
        .add(QStringLiteral("multiple_choice"), multipleChoice)
        .add(QStringLiteral("anonymous"), anonymous);
    addIfSet(body, "topic_id", topicId);
    co_return co_await sendKept(api, ApiPath::chat(chatId) + QStringLiteral("/polls"), body.text());
}

QCoro::Task<Message> ApiMessages::postComment(ApiService &api, QString chatId, QString postMessageId,
                                              QString text)
{
    const QByteArray body = JsonBody().add(QStringLiteral("body"), text).text();
    // The answer is decoded without keptRecord, so posting a comment does not touch the offline
    // copy of the chat's pages here.
    const ApiAnswer answer =
        co_await api.request("POST", messagePath(chatId, postMessageId) + QStringLiteral("/comments"), body);
    co_return ApiRecords::one(answer, &Message::fromJson);
}

QCoro::Task<ScheduledMessage> ApiMessages::scheduleMessage(ApiService &api, QString chatId,
                                                           std::optional<QString> text, QDateTime sendAt,
                                                           ScheduleOptions options)
{
    JsonBody body;
    body.add(QStringLiteral("type"), options.type);
    // Stricter than addIfSet: an empty text is left out too, as for a scheduled photo without a
    // caption.
    if (text && !text->isEmpty())
        body.add(QStringLiteral("body"), *text);
    if (!options.entities.isEmpty())
        body.add(QStringLiteral("entities"), entitiesJson(options.entities));
    addIfSet(body, "media_id", options.mediaId);
    addIfSet(body, "topic_id", options.topicId);
    addFlag(body, "silent", options.silent);
    // The conversion to UTC matters: Qt writes a local time without any offset, so the server
    // could not tell the zone. A time of 14:30 in a zone two hours ahead of UTC goes out as
    // "T12:30:00.000Z" after its date.
    body.add(QStringLiteral("send_at"), sendAt.toUTC().toString(Qt::ISODateWithMs));
    const ApiAnswer answer =
        co_await api.request("POST", ApiPath::chat(chatId) + QStringLiteral("/scheduled"), body.text());
    co_return ApiRecords::one(answer, &ScheduledMessage::fromJson);
}

// The source chat is in the path and the target chat in the body; mixing up the two ids would
// still compile.
QCoro::Task<QList<Message>> ApiMessages::forwardMessages(ApiService &api, QString chatId,
                                                         QStringList messageIds, QString toChatId,
                                                         bool hideSender, bool silent,
                                                         std::optional<QString> toTopicId)
{
    JsonBody body;
    body.add(QStringLiteral("message_ids"), QJsonArray::fromStringList(messageIds))
        .add(QStringLiteral("to_chat_id"), toChatId);
    addIfSet(body, "to_topic_id", toTopicId);
    addFlag(body, "hide_sender", hideSender);
    addFlag(body, "silent", silent);
    const ApiAnswer answer =
        co_await api.request("POST", ApiPath::chat(chatId) + QStringLiteral("/messages/forward"), body.text());
    // An answer without data gives an empty list instead of an error, so fewer messages than ids,
    // or none, is a result callers must handle.
    co_return listOrEmpty(answer.data, &Message::fromJson);
}

// --- changing -----------------------------------------------------------------------------

QCoro::Task<Message> ApiMessages::editMessage(ApiService &api, QString chatId, QString messageId,
                                              QString text, QList<TextEntity> entities)
{
    JsonBody body;
    body.add(QStringLiteral("body"), text);
    // An edit to plain text sends no "entities" key at all, not an empty list.
    if (!entities.isEmpty())
        body.add(QStringLiteral("entities"), entitiesJson(entities));
    const ApiAnswer answer = co_await api.request("PATCH", messagePath(chatId, messageId), body.text());
    // The edited message replaces what the offline pages hold, so a later offline read does not
    // bring back the old text.
    co_return keptRecord(api, answer);
}

QCoro::Task<std::optional<Message>> ApiMessages::deleteMessage(ApiService &api, QString chatId,
                                                               QString messageId, bool forEveryone)
{
    // The value is one of two fixed words, so it needs no encoding.
    const QString path = messagePath(chatId, messageId) + QStringLiteral("?for=") +
                         (forEveryone ? QStringLiteral("everyone") : QStringLiteral("me"));
    const ApiAnswer answer = co_await api.remove(path);
    // An answer without an object, such as an empty one, is a normal outcome here. Callers get a
    // message only if the server sends one back.
    if (!answer.data.isObject())
        co_return std::nullopt;
    co_return messageOf(answer.data.toObject());
}

QCoro::Task<Message> ApiMessages::pinMessage(ApiService &api, QString chatId, QString messageId)
{
    co_return co_await messageAnswer(api, "PUT", messagePath(chatId, messageId) + QStringLiteral("/pin"));
}

QCoro::Task<Message> ApiMessages::unpinMessage(ApiService &api, QString chatId, QString messageId)
{
    co_return co_await messageAnswer(api, "DELETE", messagePath(chatId, messageId) + QStringLiteral("/pin"));
}

// The wanted state picks the method on one path: PUT to star, DELETE to unstar. It sets a state
// and does not toggle, so the caller passes the new value.
QCoro::Task<Message> ApiMessages::setStarred(ApiService &api, QString chatId, QString messageId, bool starred)
{
    co_return co_await messageAnswer(api, starred ? QByteArray("PUT") : QByteArray("DELETE"),
                                     messagePath(chatId, messageId) + QStringLiteral("/star"));
}

// Cannot use messageAnswer, which sends no body, because the emoji travels in one. removeReaction
// needs no emoji and so can.
QCoro::Task<Message> ApiMessages::setReaction(ApiService &api, QString chatId, QString messageId,
                                              QString emoji)
{
    const QByteArray body = JsonBody().add(QStringLiteral("emoji"), emoji).text();
    const ApiAnswer answer =
        co_await api.request("PUT", messagePath(chatId, messageId) + QStringLiteral("/reactions"), body);
    co_return ApiRecords::one(answer, &Message::fromJson);
}

QCoro::Task<Message> ApiMessages::removeReaction(ApiService &api, QString chatId, QString messageId)
{
    co_return co_await messageAnswer(api, "DELETE",
                                     messagePath(chatId, messageId) + QStringLiteral("/reactions"));
}

// Addressed by the poll's own id, not by that of the message showing it, and answered with the
// Poll alone. The choice is a list even for a single option.
QCoro::Task<Poll> ApiMessages::votePoll(ApiService &api, QString chatId, QString pollId,
                                        QStringList optionIds)
{
    const QByteArray body =
        JsonBody().add(QStringLiteral("option_ids"), QJsonArray::fromStringList(optionIds)).text();
    const QString path =
        ApiPath::chat(chatId) + QStringLiteral("/polls/") + ApiPath::segment(pollId) + QStringLiteral("/vote");
    const ApiAnswer answer = co_await api.request("POST", path, body);
    co_return ApiRecords::one(answer, &Poll::fromJson);
}

QCoro::Task<Message> ApiMessages::updateLiveLocation(ApiService &api, QString chatId, QString messageId,
                                                     double latitude, double longitude, double accuracy,
                                                     std::optional<double> heading)
{
    JsonBody body;
    body.add(QStringLiteral("latitude"), latitude)
        .add(QStringLiteral("longitude"), longitude)
        .add(QStringLiteral("accuracy"), accuracy);
    // A heading of 0 is a real direction and is sent; only an unset one is left out. Accuracy,
    // optional in sendLocation, is required here.
    if (heading)
        body.add(QStringLiteral("heading"), *heading);
    const ApiAnswer answer = co_await api.request(
        "PATCH", messagePath(chatId, messageId) + QStringLiteral("/live-location"), body.text());
    co_return keptRecord(api, answer);
}

QCoro::Task<Message> ApiMessages::stopLiveLocation(ApiService &api, QString chatId, QString messageId)
{
    const ApiAnswer answer =
        co_await api.post(messagePath(chatId, messageId) + QStringLiteral("/live-location/stop"));
    // Kept like the updates before it, so that the offline copy also shows the location as the
    // server left it after the stop.
    co_return keptRecord(api, answer);
}

QCoro::Task<> ApiMessages::cancelScheduled(ApiService &api, QString chatId, QString scheduledId)
{
    // Takes the id of a scheduled message, which has a path of its own beside "/messages/".
    co_await api.remove(ApiPath::chat(chatId) + QStringLiteral("/scheduled/") + ApiPath::segment(scheduledId));
}

// Reading is reported as a position, not message by message: a sequence of 40 covers everything up
// to 40 in one call. With a topic id the body also names the topic.
QCoro::Task<> ApiMessages::markRead(ApiService &api, QString chatId, qint64 sequence,
                                    std::optional<QString> topicId)
{
    JsonBody body;
    body.add(QStringLiteral("up_to_sequence"), sequence);
    addIfSet(body, "topic_id", topicId);
    co_await api.request("POST", ApiPath::chat(chatId) + QStringLiteral("/read"), body.text());
}

QCoro::Task<> ApiMessages::recordView(ApiService &api, QString chatId, QString messageId)
{
    co_await api.post(messagePath(chatId, messageId) + QStringLiteral("/view"));
}

// --- reports and translation --------------------------------------------------------------

void ApiMessages::addReportBody(JsonBody &body, const QString &reason, const std::optional<QString> &details)
{
    body.add(QStringLiteral("reason"), reason);
    // Trimming comes before the test, so details of nothing but spaces are left out just like
    // missing ones, and "  spam " is sent as "spam". The reason goes out untouched.
    const QString trimmed = details ? details->trimmed() : QString();
    if (!trimmed.isEmpty())
        body.add(QStringLiteral("details"), trimmed);
}

QCoro::Task<> ApiMessages::reportMessages(ApiService &api, QString chatId, QStringList messageIds,
                                          QString reason, std::optional<QString> details)
{
    JsonBody body;
    // One report covers all the ids, so the reason and details that follow apply to the whole
    // list.
    body.add(QStringLiteral("message_ids"), QJsonArray::fromStringList(messageIds));
    addReportBody(body, reason, details);
    co_await api.request("POST", ApiPath::chat(chatId) + QStringLiteral("/messages/report"), body.text());
}

QCoro::Task<> ApiMessages::reportMessage(ApiService &api, QString chatId, QString messageId, QString reason,
                                         std::optional<QString> details)
{
    JsonBody body;
    // The message is named in the path, so the body holds just the reason and any details.
    addReportBody(body, reason, details);
    co_await api.request("POST", messagePath(chatId, messageId) + QStringLiteral("/report"), body.text());
}

QCoro::Task<QString> ApiMessages::translate(ApiService &api, QString text, QString targetLanguage)
{
    JsonBody body;
    body.add(QStringLiteral("text"), text).add(QStringLiteral("target_language"), targetLanguage);
    const ApiAnswer answer =
        co_await api.request("POST", QStringLiteral("/api/v1/ai/translate"), body.text());
    const std::optional<QJsonObject> data = ApiAnswers::optObject(answer);
    // Lenient: an answer that is no object, or has no text in it, gives an empty string. Callers
    // should read an empty result as "no translation", not as a translated text.
    co_return data ? ApiAnswers::optText(*data, QStringLiteral("text")).value_or(QString()) : QString();
}

QCoro::Task<QStringList> ApiMessages::translateBatch(ApiService &api, QStringList texts,
                                                     QString targetLanguage)
{
    JsonBody body;
    body.add(QStringLiteral("texts"), QJsonArray::fromStringList(texts))
        .add(QStringLiteral("target_language"), targetLanguage);
    const ApiAnswer answer =
        co_await api.request("POST", QStringLiteral("/api/v1/ai/translate-batch"), body.text());
    const QJsonValue translations = ApiAnswers::object(answer).value(QStringLiteral("translations"));
    // Unlike translate, a missing or malformed list is an error here, never an empty result.
    if (!translations.isArray())
        throw ApiException::invalidResponse(200);
    QStringList out;
    for (const QJsonValue &text : translations.toArray()) {
        // One bad item fails the whole batch, because skipping it would shift the rest: from ["a",
        // null, "c"] the "c" would land at index 1, beside the wrong source text.
        if (!text.isString())
            throw ApiException::invalidResponse(200);
        out << text.toString();
    }
    co_return out;
}
