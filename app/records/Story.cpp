/*
 * Reads one posted story, handing its author and optional media to their own readers with the
 * matching paths.
 */
#include "records/Story.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

Story Story::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    Story story;
    story.id = in.string(u"id"_s);
    const JsonReader author = in.object(u"author"_s);
    story.author = PublicUser::fromJson(author.json(), author.path());
    story.type = in.string(u"type"_s);
    story.body = in.optString(u"body"_s);
    story.background = in.optString(u"background"_s);
    // A story without a media object keeps an empty optional instead of a blank Media.
    if (const auto media = in.optObject(u"media"_s))
        story.media = Media::fromJson(media->json(), media->path());
    story.chatId = in.optString(u"chat_id"_s);
    story.viewCount = in.integer(u"view_count"_s);
    story.viewed = in.boolOr(u"viewed"_s, false);
    story.myReaction = in.optString(u"my_reaction"_s);
    story.createdAt = in.string(u"created_at"_s);
    // Neither this value nor the expiry is stored, yet both keys are required: dropping these
    // reads would accept stories that are refused now.
    in.string(u"privacy"_s);
    in.string(u"expires_at"_s);
    return story;
}
