/*
 * Reads a suggested channel; only the id has no fallback, so a channel without a name is shown as
 * "Untitled channel" and one without a count has 0 subscribers.
 */
#include "records/SimilarChannel.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

SimilarChannel SimilarChannel::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    SimilarChannel channel;
    channel.id = in.string(u"id"_s);
    channel.name = in.stringOr(u"name"_s, u"Untitled channel"_s);
    channel.description = in.optString(u"description"_s);
    channel.subscriberCount = in.integerOr(u"subscriber_count"_s, 0);
    channel.avatarUrl = in.optString(u"avatar_url"_s);
    return channel;
}
