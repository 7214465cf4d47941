/*
 * Reads one support message; the braced list runs left to right and must follow the struct's field
 * order.
 */
#include "records/SupportMessage.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

SupportMessage SupportMessage::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    return SupportMessage{in.string(u"id"_s), in.string(u"author"_s), in.string(u"body"_s),
                          in.time(u"created_at"_s)};
}
