/*
 * Turns a community value into a record, keeping one that is absent apart from one that is
 * malformed.
 */
#include "records/ChatCommunity.h"

#include "records/JsonReader.h"

std::optional<ChatCommunity> ChatCommunity::maybeFromJson(const JsonValue &json, const QString &path)
{
    if (!json.isObject())
        return std::nullopt;
    const JsonReader in(json, path);
    return ChatCommunity{in.string(QStringLiteral("id")), in.string(QStringLiteral("name"))};
}
