/*
 * Turns the answer to a name lookup into a user, a chat or neither.
 */
#include "records/ResolvedName.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

ResolvedName ResolvedName::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    ResolvedName resolved;
    const QString type = json["type"].toString();
    // The type must match and its key must hold an object; "user" beside a null user leaves both
    // members empty.
    if (type == QLatin1String("user") && json["user"].isObject())
        resolved.user = PublicUser::fromJson(json["user"], in.pathOf(u"user"_s));
    else if (type == QLatin1String("chat") && json["chat"].isObject())
        resolved.chat = ChatPreview::fromJson(json["chat"], in.pathOf(u"chat"_s));
    return resolved;
}
