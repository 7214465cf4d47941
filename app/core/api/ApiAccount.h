#pragma once

#include "core/net/Page.h"
#include "records/Device.h"
#include "records/PrivacyExceptions.h"
#include "records/ProfileLink.h"
#include "records/ProfilePhoto.h"
#include "records/User.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>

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

    // The update that sets one privacy setting ("phone", "last_seen", ...) to
    // a level; a name outside the list is the caller's mistake and raises
    // std::invalid_argument.
    static MeUpdate visibility(const QString &setting, const QString &level);
};

// The endpoints of the signed-in account itself ("/api/v1/users/me").
class ApiAccount {
public:
    ApiAccount() = delete;

    static QCoro::Task<User> getMe(ApiService &api);
    // The account after the change.
    static QCoro::Task<User> updateMe(ApiService &api, MeUpdate update);
    // The same, as the server's object (checked to be a valid user record),
    // for the chat store, which keeps the account as JSON.
    static QCoro::Task<QJsonObject> updateMeObject(ApiService &api, MeUpdate update);

    // Any user's photo history (the own one included), in the server's order.
    static QCoro::Task<QList<ProfilePhoto>> listProfilePhotos(ApiService &api, QString userId);
    static QCoro::Task<User> deleteProfilePhoto(ApiService &api, QString photoId);
    // Replaces the whole list of profile links.
    static QCoro::Task<User> updateLinks(ApiService &api, QList<ProfileLink> links);
    // The same two as the server's checked object, for the chat store.
    static QCoro::Task<QJsonObject> updateLinksObject(ApiService &api, QList<ProfileLink> links);
    static QCoro::Task<QJsonObject> getMeObject(ApiService &api);
    static QCoro::Task<QJsonObject> resetNotificationsObject(ApiService &api);

    // Setting name to the people it does (always) or does not (never) apply to.
    static QCoro::Task<QMap<QString, PrivacyExceptions>> privacyExceptions(ApiService &api);
    // allow puts the user on the setting's always list, otherwise on its never list.
    static QCoro::Task<> setPrivacyException(ApiService &api, QString setting, QString userId, bool allow);
    static QCoro::Task<> clearPrivacyException(ApiService &api, QString setting, QString userId);

    static QCoro::Task<User> resetNotifications(ApiService &api);
    // Everything the server holds about the account, as it sent it.
    static QCoro::Task<QJsonObject> exportMyData(ApiService &api);
    // The same object as the server wrote it, indented by two blanks, its keys
    // in the server's order.
    static QCoro::Task<QByteArray> exportMyDataText(ApiService &api);
    // otpCode: a code asked for with ApiAuth::requestOtp.
    static QCoro::Task<> deleteMyAccount(ApiService &api, QString otpCode);

    // The first page only: the devices screen shows no more.
    static QCoro::Task<Page<Device>> listDevices(ApiService &api);
    static QCoro::Task<> revokeDevice(ApiService &api, QString deviceId);
    // How many devices were signed out.
    static QCoro::Task<qint64> revokeOtherDevices(ApiService &api);
    // The empty text withdraws this device's token.
    static QCoro::Task<> setPushToken(ApiService &api, QString pushToken);
};
