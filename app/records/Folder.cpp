/*
 * Reads one chat folder from JSON: its id, its name and the ids of its chats.
 */
#include "records/Folder.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

Folder Folder::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    Folder folder{in.string(u"id"_s), in.string(u"name"_s), in.stringList(u"chat_ids"_s)};
    // Not kept; a position that is no integer is still refused.
    in.optInteger(u"position"_s);
    return folder;
}
