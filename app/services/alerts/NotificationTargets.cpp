/*
 * Turns notification data into click targets and back, and packs those targets into payload texts.
 * fromData() reads loosely typed maps and yields nothing when a required value is missing, while
 * toData() writes just the values that are set. The encode functions build ordered JSON behind a
 * prefix, and the decode functions check that prefix, parse the rest and reject what does not fit.
 * All of it is stateless, so the calls can come in any order.
 */
#include "services/alerts/NotificationTargets.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>

using namespace Qt::StringLiterals;

namespace NotificationTargets {

// The type is checked as well as the content: a number such as 42 is rejected rather than
// converted to "42".
std::optional<QString> nonEmptyText(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// A text as a JSON string literal.
QString quoted(const QString &text)
{
    // A QJsonDocument holds an array or an object at its top, so the text is wrapped in an array
    // to get it escaped and the brackets are cut off: ["hi"] is 6 bytes, and the 4 from index 1
    // are "hi" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Compact JSON of the pairs in their given order (QJsonObject would sort
// them), leaving out the empty ones.
QString orderedJson(const QList<std::pair<QString, std::optional<QString>>> &pairs)
{
    // With chat_id "c1", no message_id and topic_id "t", the result is
    // {"chat_id":"c1","topic_id":"t"}; with nothing set it is {}.
    QStringList members;
    for (const auto &[key, value] : pairs) {
        if (value && !value->isEmpty())
            members.append(quoted(key) + u':' + quoted(*value));
    }
    return u'{' + members.join(u',') + u'}';
}

std::optional<QJsonObject> objectAfter(const QString &payload, qsizetype prefix)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(payload.mid(prefix).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace NotificationTargets

using namespace NotificationTargets;

std::optional<PushTarget> PushTarget::fromData(const QVariantMap &data)
{
    const std::optional<QString> chatId = nonEmptyText(data.value(u"chat_id"_s));
    if (!chatId)
        return std::nullopt;
    return PushTarget{*chatId, nonEmptyText(data.value(u"message_id"_s)),
                      nonEmptyText(data.value(u"topic_id"_s)),
                      nonEmptyText(data.value(u"account_user_id"_s))};
}

QVariantMap PushTarget::toData() const
{
    QVariantMap data{{u"chat_id"_s, chatId}};
    if (messageId)
        data.insert(u"message_id"_s, *messageId);
    if (topicId)
        data.insert(u"topic_id"_s, *topicId);
    if (accountUserId)
        data.insert(u"account_user_id"_s, *accountUserId);
    return data;
}

std::optional<StorageTarget> StorageTarget::fromData(const QVariantMap &data)
{
    const QString type = data.value(u"type"_s).toString();
    if (type == u"share_access_requested" || type == u"media_requested")
        return StorageTarget{u"requests"_s, std::nullopt};
    if (type == u"share_access_decided") {
        // A decision without a usable code has no share to open, so it gives no target.
        if (const std::optional<QString> code = nonEmptyText(data.value(u"code"_s)))
            return StorageTarget{u"share"_s, code};
        return std::nullopt;
    }
    const QVariant chat = data.value(u"chat_id"_s);
    // A restored file that belongs to a chat gives no storage target; the drive is chosen just
    // when chat_id is absent, null or empty.
    if (type == u"media_restored" && (chat.isNull() || chat.toString().isEmpty()))
        return StorageTarget{u"drive"_s, std::nullopt};
    return std::nullopt;
}

QVariantMap StorageTarget::toData() const
{
    QVariantMap data{{u"kind"_s, kind}};
    if (code && !code->isEmpty())
        data.insert(u"code"_s, *code);
    return data;
}

size_t qHash(const StorageTarget &target, size_t seed)
{
    // An absent code and an empty one hash alike although operator== tells them apart. That is
    // allowed, since equal targets still get equal hashes.
    return qHashMulti(seed, target.kind, target.code.value_or(QString()));
}

namespace NotificationPayload {

QString encodeMessage(const PushTarget &target)
{
    return u"msg:"_s + orderedJson({{u"chat_id"_s, target.chatId},
                                    {u"message_id"_s, target.messageId},
                                    {u"topic_id"_s, target.topicId},
                                    {u"account_user_id"_s, target.accountUserId}});
}

std::optional<PushTarget> decodeMessage(const std::optional<QString> &payload)
{
    if (!payload || payload->isEmpty())
        return std::nullopt;
    if (payload->startsWith(u"msg:")) {
        // 4 is the length of "msg:"; the 8 in decodeStorage() is likewise the length of
        // "storage:". Change each together with its prefix.
        const std::optional<QJsonObject> object = objectAfter(*payload, 4);
        return object ? PushTarget::fromData(object->toVariantMap()) : std::nullopt;
    }
    // A text without a colon is taken whole as the chat id. One with a colon but another prefix,
    // such as a storage payload, is refused rather than mistaken for an id.
    if (!payload->contains(u':'))
        return PushTarget{*payload, {}, {}, {}};
    return std::nullopt;
}

QString encodeStorage(const StorageTarget &target)
{
    return u"storage:"_s + orderedJson({{u"kind"_s, target.kind}, {u"code"_s, target.code}});
}

std::optional<StorageTarget> decodeStorage(const std::optional<QString> &payload)
{
    if (!payload || !payload->startsWith(u"storage:"))
        return std::nullopt;
    const std::optional<QJsonObject> object = objectAfter(*payload, 8);
    if (!object || !object->value(u"kind"_s).isString())
        return std::nullopt;
    const QJsonValue code = object->value(u"code"_s);
    // A missing or null code is fine, but one of another type, such as a number, invalidates the
    // whole payload.
    if (!code.isString() && !code.isNull() && !code.isUndefined())
        return std::nullopt;
    return StorageTarget{object->value(u"kind"_s).toString(),
                         code.isString() ? std::optional(code.toString()) : std::nullopt};
}

} // namespace NotificationPayload
