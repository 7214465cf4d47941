/*
 * Reads one channel from JSON, where the id, name and creation time must be texts.
 */
#include "records/DiscoverChannel.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

DiscoverChannel DiscoverChannel::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    DiscoverChannel channel;
    channel.id = in.string(u"id"_s);
    channel.name = in.string(u"name"_s);
    // None when absent, which differs from an empty description.
    channel.description = in.optString(u"description"_s);
    // Dropped once it has passed as a text.
    in.string(u"created_at"_s);
    channel.avatarUrl = in.optString(u"avatar_url"_s);
    channel.subscriberCount = in.numberOr(u"subscriber_count"_s, 0);
    channel.isMember = in.boolOr(u"is_member"_s, false);
    return channel;
}
