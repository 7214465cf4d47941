#pragma once

#include "models/User.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QCoro/QCoroTask>

#include <optional>

class ApiService;

// The partial update of the account: every field left empty stays out of the
// body, so one call changes exactly what its caller names (a false or 0 is sent).
struct MeUpdate {
    std::optional<QString> username;
    std::optional<QString> displayName;
    std::optional<QString> bio;
    std::optional<QString> avatarMediaId;
    std::optional<QString> birthday;
    std::optional<QString> wallpaper;
    std::optional<QString> nameColor;
    std::optional<QString> personalChannelId;
    std::optional<QString> phoneVisibility;
    std::optional<QString> lastSeenVisibility;
    std::optional<QString> avatarVisibility;
    std::optional<QString> forwardVisibility;
    std::optional<QString> callVisibility;
    std::optional<QString> voiceVisibility;
    std::optional<QString> messageVisibility;
    std::optional<QString> phoneSearchVisibility;
    std::optional<QString> bioVisibility;
    std::optional<QString> birthdayVisibility;
    std::optional<QString> inviteVisibility;
    std::optional<QString> searchVisibility;
    std::optional<QString> linksVisibility;
    std::optional<bool> notifyReactions;
    std::optional<bool> notifyPinned;
    std::optional<bool> notifyStories;
    std::optional<bool> notifyContactJoined;
    std::optional<bool> broadcastJoinToContacts;
    std::optional<bool> badgeIncludeMuted;
    std::optional<bool> badgeCountMessages;
    std::optional<qint64> repeatNotificationsMinutes;
    std::optional<bool> showTranslateButton;
    std::optional<qint64> defaultAutoDeleteSeconds;
    std::optional<bool> suggestFrequentContacts;
    std::optional<bool> notifyDirect;
    std::optional<bool> notifyGroups;
    std::optional<bool> notifyChannels;

    // The body: the given keys in their fixed order.
    QByteArray body() const;
};

// The endpoints of the signed-in account itself ("/api/v1/users/me").
class ApiAccount {
public:
    ApiAccount() = delete;

    // The account after the change.
    static QCoro::Task<User> updateMe(ApiService &api, MeUpdate update);
    // The same, as the server's object (checked to be a valid user record),
    // for the chat store, which keeps the account as JSON.
    static QCoro::Task<QJsonObject> updateMeObject(ApiService &api, MeUpdate update);
};
