/*
 * Builds a log entry from JSON. fromJson wraps the value in a reader and hands it to fromReader,
 * so both ways in apply the same checks.
 */
#include "records/AdminLogEntry.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

namespace {

// A missing user gives none rather than a blank PublicUser, so an entry without a target can be
// told from one whose target has no name.
std::optional<PublicUser> optUser(const JsonReader &in, const QString &key)
{
    const std::optional<JsonReader> user = in.optObject(key);
    if (!user)
        return std::nullopt;
    return PublicUser::fromReader(*user);
}

} // namespace

AdminLogEntry AdminLogEntry::fromJson(const JsonValue &json, const QString &path)
{
    return fromReader(JsonReader(json, path));
}

AdminLogEntry AdminLogEntry::fromReader(const JsonReader &in)
{
    AdminLogEntry entry;
    entry.id = in.string(u"id"_s);
    entry.action = in.string(u"action"_s);
    entry.actor = optUser(in, u"actor"_s);
    entry.target = optUser(in, u"target"_s);
    if (const std::optional<JsonValue> details = in.optRawObject(u"details"_s))
        entry.details = details->toObject();
    entry.createdAt = in.time(u"created_at"_s);
    // Not kept, but a message id of another type means the entry is not what we think.
    in.optString(u"message_id"_s);
    return entry;
}
