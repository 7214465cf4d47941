/*
 * Reads a join answer as pending or joined; when joined, the whole answer itself is parsed as the
 * chat.
 */
#include "records/JoinOutcome.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

JoinOutcome JoinOutcome::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    if (in.boolOr(u"pending_approval"_s, false)) {
        in.string(u"chat_id"_s);
        return JoinOutcome{};
    }
    return JoinOutcome{Chat::fromJson(json, path)};
}
