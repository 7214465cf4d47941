/*
 * Holds the account as plain values that are compared member by member. fromJson fills them, and
 * the visibility members can also be reached by setting name through visibilityOf, with
 * privacySettings giving the names it knows.
 */
#pragma once

#include "records/JsonValue.h"
#include "records/PersonalChannel.h"
#include "records/ProfileLink.h"

#include <QtCore/QList>

#include <optional>

// The signed-in account itself: profile, privacy settings and the account-wide
// preferences every device of the account shares.
struct User {
    QString id;
    QString phoneNumber;
    // None and an empty text are different values here, and equality tells them apart.
    std::optional<QString> username;
    std::optional<QString> displayName;
    std::optional<QString> bio;
    std::optional<QString> avatarUrl;
    std::optional<QString> birthday;
    // The visibility members down to linksVisibility are empty in a default-built user; fromJson
    // gives each the server's text or its fallback.
    QString phoneVisibility;
    QString lastSeenVisibility;
    QString avatarVisibility;
    QString forwardVisibility;
    QString callVisibility;
    QString voiceVisibility;
    QString messageVisibility;
    QString phoneSearchVisibility;
    QString bioVisibility;
    QString birthdayVisibility;
    QString inviteVisibility;
    QString searchVisibility;
    QString linksVisibility;
    QList<ProfileLink> links;
    bool notifyReactions = true;
    bool notifyPinned = true;
    bool notifyStories = true;
    bool notifyContactJoined = true;
    bool broadcastJoinToContacts = true;
    bool badgeIncludeMuted = false;
    bool badgeCountMessages = true;
    // Zero when the server sends no value.
    qint64 repeatNotificationsMinutes = 0;
    bool showTranslateButton = true;
    // None is kept apart from an explicit 0.
    std::optional<qint64> defaultAutoDeleteSeconds;
    bool suggestFrequentContacts = true;
    bool notifyDirect = true;
    bool notifyGroups = true;
    bool notifyChannels = true;
    std::optional<QString> wallpaper;
    std::optional<QString> nameColor;
    std::optional<PersonalChannel> personalChannel;

    static User fromJson(const JsonValue &json, const QString &path = {});
    // The visibility of a privacy setting by its name ("phone", "last_seen", ...),
    // empty for an unknown name.
    QString visibilityOf(const QString &setting) const;
    // The names in the table's order; the list is built once and shared by all callers.
    static const QStringList &privacySettings();
    // Compares every member, so a newly added field takes part without further work.
    bool operator==(const User &) const = default;
};
