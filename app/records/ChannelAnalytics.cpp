/*
 * Reads a channel's statistics from JSON; a missing figure becomes 0 and cannot be told from a
 * real zero afterwards.
 */
#include "records/ChannelAnalytics.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

ChannelAnalytics ChannelAnalytics::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    ChannelAnalytics stats;
    stats.subscriberCount = in.integerOr(u"subscriber_count"_s, 0);
    stats.joinedLast7Days = in.integerOr(u"joined_last_7_days"_s, 0);
    stats.postCount = in.integerOr(u"post_count"_s, 0);
    stats.totalViews = in.integerOr(u"total_views"_s, 0);
    stats.averageViews = in.integerOr(u"average_views"_s, 0);
    // Each element goes through TopPost::fromJson, and a missing list leaves topPosts empty.
    stats.topPosts = in.listOr(u"top_posts"_s, &TopPost::fromJson);
    return stats;
}
