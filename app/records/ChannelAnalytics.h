/*
 * Holds a channel's counters, each zero until fromJson fills it, with the list of its top posts
 * beside them.
 */
#pragma once

#include "records/TopPost.h"

#include <QtCore/QList>

// The statistics of a channel.
struct ChannelAnalytics {
    qint64 subscriberCount = 0;
    qint64 joinedLast7Days = 0;
    qint64 postCount = 0;
    qint64 totalViews = 0;
    qint64 averageViews = 0;
    QList<TopPost> topPosts;

    static ChannelAnalytics fromJson(const JsonValue &json, const QString &path = {});
};
