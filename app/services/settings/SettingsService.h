#pragma once

#include "core/api/ApiAccount.h"
#include "core/api/ApiAuth.h"
#include "core/net/Page.h"
#include "records/Contact.h"
#include "records/Device.h"
#include "records/HelpContent.h"
#include "records/PrivacyExceptions.h"
#include "records/ProfileLink.h"
#include "records/PublicUser.h"
#include "records/QRLoginRequest.h"
#include "records/SupportMessage.h"
#include "records/User.h"

#include <QCoro/QCoroTask>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <optional>
#include <stdexcept>

class ApiService;
class AppSettings;
class ChatsStore;
class TokenStorage;

// The export could not be written where it was meant to go.
class ExportWriteError : public std::runtime_error {
public:
    ExportWriteError(QString path, QString reason)
        : std::runtime_error(reason.toStdString()), m_path(std::move(path)), m_reason(std::move(reason))
    {
    }
    const QString &path() const { return m_path; }
    const QString &reason() const { return m_reason; }

private:
    QString m_path;
    QString m_reason;
};

// What the settings screens ask of the server for one signed-in account. The
// session makes one per account and drops it when the account changes, so an
// answer that arrives for the account before raises OwnerGone instead of
// reaching the store of the next one. Every account-wide change is one
// partial update of the account whose answer replaces the user record in the
// chat store, from which every screen redraws.
class SettingsService : public QObject {
    Q_OBJECT
public:
    SettingsService(ApiService *api, ChatsStore *store, TokenStorage *tokens, QObject *parent = nullptr);

    // ---- the account record
    QCoro::Task<User> updateMe(MeUpdate update);
    QCoro::Task<User> updateLinks(QList<ProfileLink> links);
    // Reads the record again (after a change made elsewhere, such as the photo viewer's).
    QCoro::Task<User> refreshMe();
    // The server puts every account-wide alert rule back to its default.
    QCoro::Task<User> resetNotifications();
    // Uploads a picked picture and makes it the profile photo. Raises
    // MediaValidationError for a file that cannot be sent.
    QCoro::Task<User> setAvatar(QString path);
    // Asks for a one-time code; true when it went to the app, not by SMS.
    QCoro::Task<bool> requestCode(QString phoneNumber, bool viaSms = false);
    // Moves the account to a new number; the new record goes to the store and
    // the stored account takes the number, so the accounts list shows it.
    QCoro::Task<User> changeNumber(QString phoneNumber, QString code);
    // Writes the account's data to the file and answers its path. A file
    // that cannot be written raises ExportWriteError.
    QCoro::Task<QString> exportData(QString path);
    static QString exportPath();

    // ---- privacy
    QCoro::Task<User> setPrivacy(QString setting, QString value);
    QCoro::Task<QMap<QString, PrivacyExceptions>> privacyExceptions();
    QCoro::Task<> setPrivacyException(QString setting, QString userId, bool allow);
    QCoro::Task<> clearPrivacyException(QString setting, QString userId);
    QCoro::Task<qint64> deleteSyncedContacts();
    QCoro::Task<qint64> clearAllDrafts();
    QCoro::Task<QList<Contact>> contacts();
    QCoro::Task<QList<PublicUser>> blocked();

    // ---- two-step verification
    QCoro::Task<ApiAuth::TwoFactorStatus> twoFactorStatus();
    QCoro::Task<> enableTwoFactor(QString password, std::optional<QString> hint);
    QCoro::Task<> disableTwoFactor(QString password);

    // ---- devices
    QCoro::Task<Page<Device>> devices();
    QCoro::Task<> revokeDevice(QString deviceId);
    QCoro::Task<qint64> revokeOtherDevices();
    QCoro::Task<QRLoginRequest> describeQr(QString code);
    QCoro::Task<> approveQr(QString code);

    // ---- the home's row values
    QCoro::Task<int> folderCount();
    // Also hands the figures to the store, whose listeners (an open drive)
    // follow.
    QCoro::Task<> loadStorageUsage();
    QCoro::Task<HelpContent> help();

    // ---- the conversation with the support team
    // The whole conversation, page after page, in the server's order.
    QCoro::Task<QList<SupportMessage>> supportMessages();
    // The message as the server stored it.
    QCoro::Task<SupportMessage> sendSupportMessage(QString text);
    // The list itself when a message of that id is in it already; else the
    // list with the message added, sorted by creation time (equal times keep
    // the order they had, the new message after them).
    static QList<SupportMessage> mergeSupportMessage(const QList<SupportMessage> &messages,
                                                     const SupportMessage &message);

    // ---- this device's values the screens show (none set: the defaults)
    static QString themeModeText(const AppSettings *settings);
    static bool pushOn(const AppSettings *settings);
    // The notification switches that belong to this device, not the account.
    enum class DeviceAlert { Push, Badge, Sounds, Vibrate, Preview };
    static bool deviceAlert(const AppSettings *settings, DeviceAlert which);
    static void setDeviceAlert(AppSettings *settings, DeviceAlert which, bool on);
    static bool powerSaving(const AppSettings *settings);
    // What the power saving screen shows, all of it this device's.
    struct PowerState {
        QString mode = QStringLiteral("off");
        int threshold = 10;
        bool inForce = false;
        std::optional<int> battery;
        bool reduceAnimations = false;
        bool autoplayVideos = false;
        bool autoplayGifs = true;
        bool operator==(const PowerState &) const = default;
    };
    static PowerState powerState(const AppSettings *settings);
    static void setPowerSavingMode(AppSettings *settings, const QString &mode);
    static void setPowerSavingThreshold(AppSettings *settings, int percent);
    static void setAutoplay(AppSettings *settings, bool videos, bool on);
    // The web address of a username's profile.
    static QString profileLink(const QString &username);

    // ---- the app passcode of this device, in the passcode store
    // Raises when the keyring cannot be read: unknown is not "off".
    static QCoro::Task<bool> passcodeIsSet();
    static QCoro::Task<bool> passcodeMatches(QString code);
    static QCoro::Task<> setPasscode(QString code);
    static QCoro::Task<> clearPasscode();
    static QCoro::Task<int> autoLockSeconds();
    static QCoro::Task<> setAutoLockSeconds(int seconds);
    static QCoro::Task<bool> biometricEnabled();
    static QCoro::Task<> setBiometricEnabled(bool enabled);

private:
    QCoro::Task<User> adopt(QCoro::Task<QJsonObject> answer);
    ApiService &api() const;

    QPointer<ApiService> m_api;
    QPointer<ChatsStore> m_store;
    QPointer<TokenStorage> m_tokens;
};
