/*
 * Reads a chat preview leniently: no key is required, and absent ones take a default or leave
 * their optional field empty.
 */
#include "records/ChatPreview.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

ChatPreview ChatPreview::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    ChatPreview preview;
    preview.chatId = in.optString(u"chat_id"_s);
    // Without a type the preview counts as a group, so isChannel() returns false.
    preview.type = in.stringOr(u"type"_s, u"group"_s);
    preview.title = in.stringOr(u"title"_s, u""_s);
    preview.description = in.optString(u"description"_s);
    preview.avatarUrl = in.optString(u"avatar_url"_s);
    preview.memberCount = in.numberOr(u"member_count"_s, 0);
    preview.joinRequest = in.boolOr(u"join_request"_s, false);
    preview.isMember = in.boolOr(u"is_member"_s, false);
    in.optString(u"username"_s);
    in.optString(u"public_link"_s);
    return preview;
}
