/*
 * Builds a topic from its JSON object and makes the text that names it in a list. The id and title
 * are read as required, the rest with a default or as none.
 */
#include "records/Topic.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

Topic Topic::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    Topic topic;
    topic.id = in.string(u"id"_s);
    topic.title = in.string(u"title"_s);
    topic.iconEmoji = in.optString(u"icon_emoji"_s);
    topic.isGeneral = in.boolOr(u"is_general"_s, false);
    topic.closed = in.boolOr(u"closed"_s, false);
    topic.pinned = in.boolOr(u"pinned"_s, false);
    if (const std::optional<QDateTime> at = in.optTime(u"last_message_at"_s))
        topic.lastMessageAt = at->toLocalTime();
    topic.unreadCount = in.numberOr(u"unread_count"_s, 0);
    // These two are read for the reader's type check; the topic keeps neither value.
    in.string(u"chat_id"_s);
    in.optNumber(u"last_sequence"_s);
    return topic;
}

QString Topic::label() const
{
    // An empty icon counts as none: the label never starts with a space.
    return iconEmoji && !iconEmoji->isEmpty() ? *iconEmoji + u' ' + title : title;
}
