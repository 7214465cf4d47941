#include "core/api/ApiAccount.h"

#include "core/api/ApiAnswers.h"
#include "core/api/JsonBody.h"
#include "core/net/ApiService.h"

namespace {

template <typename T>
void addIfSet(JsonBody &body, const char *key, const std::optional<T> &value)
{
    if (value)
        body.add(QString::fromLatin1(key), QJsonValue(*value));
}

} // namespace

QByteArray MeUpdate::body() const
{
    JsonBody b;
    addIfSet(b, "username", username);
    addIfSet(b, "display_name", displayName);
    addIfSet(b, "bio", bio);
    addIfSet(b, "avatar_media_id", avatarMediaId);
    addIfSet(b, "birthday", birthday);
    addIfSet(b, "wallpaper", wallpaper);
    addIfSet(b, "name_color", nameColor);
    addIfSet(b, "personal_channel_id", personalChannelId);
    addIfSet(b, "phone_visibility", phoneVisibility);
    addIfSet(b, "last_seen_visibility", lastSeenVisibility);
    addIfSet(b, "avatar_visibility", avatarVisibility);
    addIfSet(b, "forward_visibility", forwardVisibility);
    addIfSet(b, "call_visibility", callVisibility);
    addIfSet(b, "voice_visibility", voiceVisibility);
    addIfSet(b, "message_visibility", messageVisibility);
    addIfSet(b, "phone_search_visibility", phoneSearchVisibility);
    addIfSet(b, "bio_visibility", bioVisibility);
    addIfSet(b, "birthday_visibility", birthdayVisibility);
    addIfSet(b, "invite_visibility", inviteVisibility);
    addIfSet(b, "search_visibility", searchVisibility);
    addIfSet(b, "links_visibility", linksVisibility);
    addIfSet(b, "notify_reactions", notifyReactions);
    addIfSet(b, "notify_pinned", notifyPinned);
    addIfSet(b, "notify_stories", notifyStories);
    addIfSet(b, "notify_contact_joined", notifyContactJoined);
    addIfSet(b, "broadcast_join_to_contacts", broadcastJoinToContacts);
    addIfSet(b, "badge_include_muted", badgeIncludeMuted);
    addIfSet(b, "badge_count_messages", badgeCountMessages);
    addIfSet(b, "repeat_notifications_minutes", repeatNotificationsMinutes);
    addIfSet(b, "show_translate_button", showTranslateButton);
    addIfSet(b, "default_auto_delete_seconds", defaultAutoDeleteSeconds);
    addIfSet(b, "suggest_frequent_contacts", suggestFrequentContacts);
    addIfSet(b, "notify_direct", notifyDirect);
    addIfSet(b, "notify_groups", notifyGroups);
    addIfSet(b, "notify_channels", notifyChannels);
    return b.text();
}

QCoro::Task<QJsonObject> ApiAccount::updateMeObject(ApiService &api, MeUpdate update)
{
    const ApiAnswer answer = co_await api.request("PATCH", QStringLiteral("/api/v1/users/me"), update.body());
    const QJsonObject user = ApiAnswers::object(answer);
    ApiAnswers::decode([&] { return User::fromJson(JsonValue::fromQt(user)); });
    co_return user;
}

QCoro::Task<User> ApiAccount::updateMe(ApiService &api, MeUpdate update)
{
    const QJsonObject user = co_await updateMeObject(api, std::move(update));
    co_return ApiAnswers::decode([&] { return User::fromJson(JsonValue::fromQt(user)); });
}
