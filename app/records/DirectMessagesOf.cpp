/*
 * Flattens the nested "channel" object into the record's own fields and keeps "user" as a
 * PublicUser.
 */
#include "records/DirectMessagesOf.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

DirectMessagesOf DirectMessagesOf::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    const JsonReader channel = in.object(u"channel"_s);
    DirectMessagesOf of;
    of.id = channel.string(u"id"_s);
    of.name = channel.optString(u"name"_s);
    of.avatarUrl = channel.optString(u"avatar_url"_s);
    // Stays unset when absent, so unknown is not confused with closed.
    of.directMessages = channel.optBool(u"direct_messages"_s);
    const JsonReader user = in.object(u"user"_s);
    of.user = PublicUser::fromJson(user.json(), user.path());
    return of;
}

// Returns a changed copy; this record keeps its value, and the copy's answer is known even if it
// was unset here.
DirectMessagesOf DirectMessagesOf::withChannelOpen(bool open) const
{
    DirectMessagesOf copy = *this;
    copy.directMessages = open;
    return copy;
}
