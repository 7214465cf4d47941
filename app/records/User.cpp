/*
 * Reads the account record from JSON and answers questions about its privacy settings by name. One
 * table ties each setting's name to its member and its fallback, and fromJson, visibilityOf and
 * privacySettings all walk that table. A new setting therefore needs a member in User and one row
 * here, and the three stay in step.
 */
#include "records/User.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

namespace {

// A row of the table: the setting's bare name, the member of User that holds its value, and the
// value used when the JSON has none.
struct VisibilityField {
    QString setting;
    QString User::*field;
    QString fallback;
};

const QList<VisibilityField> &visibilityFields()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The order of the rows is the order privacySettings gives; birthday alone falls back
    // to contacts.
    static const QString everybody = u"everybody"_s;
    static const QList<VisibilityField> fields{
        {u"phone"_s, &User::phoneVisibility, everybody},
        {u"last_seen"_s, &User::lastSeenVisibility, everybody},
        {u"avatar"_s, &User::avatarVisibility, everybody},
        {u"forward"_s, &User::forwardVisibility, everybody},
        {u"call"_s, &User::callVisibility, everybody},
        {u"voice"_s, &User::voiceVisibility, everybody},
        {u"message"_s, &User::messageVisibility, everybody},
        {u"phone_search"_s, &User::phoneSearchVisibility, everybody},
        {u"bio"_s, &User::bioVisibility, everybody},
        {u"birthday"_s, &User::birthdayVisibility, u"contacts"_s},
        {u"invite"_s, &User::inviteVisibility, everybody},
        {u"search"_s, &User::searchVisibility, everybody},
        {u"links"_s, &User::linksVisibility, everybody},
    };
    return fields;
}

} // namespace

const QStringList &User::privacySettings()
{
    // Collected once from the table, so the names cannot drift from what visibilityOf accepts.
    static const QStringList names = [] {
        QStringList list;
        for (const VisibilityField &field : visibilityFields())
            list.append(field.setting);
        return list;
    }();
    return names;
}

QString User::visibilityOf(const QString &setting) const
{
    for (const VisibilityField &field : visibilityFields()) {
        // The member pointer picks the field of this user: "phone" gives phoneVisibility.
        if (field.setting == setting)
            return this->*field.field;
    }
    return {};
}

User User::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    User user;
    user.id = in.string(u"id"_s);
    user.phoneNumber = in.string(u"phone_number"_s);
    user.username = in.optString(u"username"_s);
    user.displayName = in.optString(u"display_name"_s);
    user.bio = in.optString(u"bio"_s);
    user.avatarUrl = in.optString(u"avatar_url"_s);
    user.birthday = in.optString(u"birthday"_s);
    // The JSON key is the setting's name with a suffix: "last_seen" is read from
    // "last_seen_visibility" and becomes "everybody" when that is absent.
    for (const VisibilityField &field : visibilityFields())
        user.*field.field = in.stringOr(field.setting + u"_visibility"_s, field.fallback);
    user.links = in.listOr(u"links"_s, &ProfileLink::fromJson);
    // The defaults of the switches below repeat the initializers in User, so a key the server
    // leaves out reads the same as a default-built user. Change both together.
    user.notifyReactions = in.boolOr(u"notify_reactions"_s, true);
    user.notifyPinned = in.boolOr(u"notify_pinned"_s, true);
    user.notifyStories = in.boolOr(u"notify_stories"_s, true);
    user.notifyContactJoined = in.boolOr(u"notify_contact_joined"_s, true);
    user.broadcastJoinToContacts = in.boolOr(u"broadcast_join_to_contacts"_s, true);
    user.badgeIncludeMuted = in.boolOr(u"badge_include_muted"_s, false);
    user.badgeCountMessages = in.boolOr(u"badge_count_messages"_s, true);
    user.repeatNotificationsMinutes = in.numberOr(u"repeat_notifications_minutes"_s, 0);
    user.showTranslateButton = in.boolOr(u"show_translate_button"_s, true);
    user.defaultAutoDeleteSeconds = in.optNumber(u"default_auto_delete_seconds"_s);
    user.suggestFrequentContacts = in.boolOr(u"suggest_frequent_contacts"_s, true);
    user.notifyDirect = in.boolOr(u"notify_direct"_s, true);
    user.notifyGroups = in.boolOr(u"notify_groups"_s, true);
    user.notifyChannels = in.boolOr(u"notify_channels"_s, true);
    user.wallpaper = in.optString(u"wallpaper"_s);
    user.nameColor = in.optString(u"name_color"_s);
    user.personalChannel = PersonalChannel::fromJson(in.value(u"personal_channel"_s));
    // The last two reads check the fields' types; their values are not kept.
    in.optString(u"last_seen_at"_s);
    in.string(u"created_at"_s);
    return user;
}
