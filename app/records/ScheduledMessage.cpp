/*
 * Reads one scheduled message, converting its send time to local time.
 */
#include "records/ScheduledMessage.h"

#include "records/IsoTime.h"
#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

ScheduledMessage ScheduledMessage::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    ScheduledMessage message;
    message.id = in.string(u"id"_s);
    message.type = in.stringOr(u"type"_s, u"text"_s);
    message.body = in.optString(u"body"_s);
    const JsonValue &sendAt = in.value(u"send_at"_s);
    // Text that does not parse and a value that is no text both end as an empty optional, so the
    // next line needs one fallback.
    const std::optional<QDateTime> parsed = sendAt.isString() ? parseIsoTime(sendAt.toString()) : std::nullopt;
    message.sendAt = parsed ? parsed->toLocalTime() : QDateTime::currentDateTime();
    // The value is not stored, but a record without this key is still refused.
    in.string(u"chat_id"_s);
    in.optString(u"media_id"_s);
    return message;
}
