/*
 * Reads the parts of a chat sync answer that do not depend on the message type. readPlain() checks
 * the members in turn and throws ApiDecodeError at the first wrongly typed one, so a caller gets a
 * complete result or none. ChatSync::fromJson then builds the typed messages from the raw array.
 * Absent and null members are treated alike and keep their empty or zero defaults.
 */
#include "core/net/ChatSync.h"

#include <QtCore/QJsonValue>

#include <cmath>

namespace ChatSyncDetail {

namespace {

bool missing(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

// A number cut to a whole number; integers stay exact (never through double).
qint64 wholeNumber(const QJsonValue &v, const char *key)
{
    if (missing(v))
        return 0;
    if (!v.isDouble())
        throw ApiDecodeError(QStringLiteral("chat sync: %1 is not a number").arg(QLatin1String(key)));
    // Qt gives LongLong for a number it holds as an integer. Through double, 9007199254740993
    // would become 9007199254740992.
    const QVariant var = v.toVariant();
    if (var.typeId() == QMetaType::LongLong)
        return var.toLongLong();
    const double d = v.toDouble();
    // The bound lies just under 2^63, about 9.223e18, so the cast below cannot overflow.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
        throw ApiDecodeError(QStringLiteral("chat sync: %1 is out of range").arg(QLatin1String(key)));
    // Cuts towards zero: 7.9 gives 7 and -1.9 gives -1.
    return static_cast<qint64>(std::trunc(d));
}

} // namespace

Plain readPlain(const QJsonObject &json)
{
    Plain plain;
    const QJsonValue messages = json.value(QStringLiteral("messages"));
    if (!missing(messages)) {
        if (!messages.isArray())
            throw ApiDecodeError(QStringLiteral("chat sync: messages is not a list"));
        plain.messages = messages.toArray();
        // Checked here because fromJson calls toObject(), which would turn any other value into an
        // empty object without an error.
        for (const QJsonValue &m : plain.messages)
            if (!m.isObject())
                throw ApiDecodeError(QStringLiteral("chat sync: a message is not an object"));
    }
    plain.lastSequence = wholeNumber(json.value(QStringLiteral("last_sequence")), "last_sequence");

    const QJsonValue readState = json.value(QStringLiteral("read_state"));
    if (!missing(readState)) {
        if (!readState.isArray())
            throw ApiDecodeError(QStringLiteral("chat sync: read_state is not a list"));
        for (const QJsonValue &entry : readState.toArray()) {
            if (!entry.isObject())
                throw ApiDecodeError(QStringLiteral("chat sync: a read_state entry is not an object"));
            const QJsonObject o = entry.toObject();
            const QJsonValue userId = o.value(QStringLiteral("user_id"));
            if (!userId.isString())
                throw ApiDecodeError(QStringLiteral("chat sync: read_state user_id is not text"));
            // A user listed twice keeps the later entry's sequence; an absent sequence counts as
            // 0.
            plain.readState.insert(userId.toString(),
                                   wholeNumber(o.value(QStringLiteral("last_read_sequence")), "last_read_sequence"));
        }
    }

    const QJsonValue syncedAt = json.value(QStringLiteral("synced_at"));
    if (!missing(syncedAt)) {
        if (!syncedAt.isString())
            throw ApiDecodeError(QStringLiteral("chat sync: synced_at is not text"));
        plain.syncedAt = syncedAt.toString();
    }

    const QJsonValue hidden = json.value(QStringLiteral("hidden_message_ids"));
    if (!missing(hidden)) {
        if (!hidden.isArray())
            throw ApiDecodeError(QStringLiteral("chat sync: hidden_message_ids is not a list"));
        // Unlike the lists above, an entry of the wrong type is skipped here and does not fail the
        // whole answer.
        for (const QJsonValue &id : hidden.toArray())
            if (id.isString())
                plain.hiddenMessageIds.append(id.toString());
    }
    return plain;
}

} // namespace ChatSyncDetail
