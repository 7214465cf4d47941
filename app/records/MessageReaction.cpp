/*
 * Reads one reaction from JSON; emoji, count and user ids are read in that order.
 */
#include "records/MessageReaction.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

MessageReaction MessageReaction::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    return MessageReaction{in.string(u"emoji"_s), in.integer(u"count"_s), in.stringList(u"user_ids"_s)};
}
