/*
 * Carries the settings screens' requests to the server and the device's own stores. The account
 * calls take the REST client from api() and await the answer through whileAlive, bound to this
 * object. Answers that hold the user's own profile pass through adopt(), which updates the chats
 * store before the caller gets the parsed user. The alert, power and autoplay helpers work only on
 * the settings passed in, and the passcode calls on a store object made for each call.
 */
#include "services/settings/SettingsService.h"

#include "core/Async.h"
#include "core/api/ApiChats.h"
#include "core/api/ApiContacts.h"
#include "core/api/ApiDrive.h"
#include "core/api/ApiFolders.h"
#include "core/api/ApiSupport.h"
#include "core/api/ApiUsers.h"
#include "core/config/AppConfig.h"
#include "core/config/AppSettings.h"
#include "core/net/ApiService.h"
#include "core/storage/PasscodeStore.h"
#include "core/storage/TokenStorage.h"
#include "records/JsonValue.h"
#include "services/chats/ChatsStore.h"
#include "services/media/MediaUploader.h"

#include <QtCore/QDir>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>

#include <algorithm>

SettingsService::SettingsService(ApiService *api, ChatsStore *store, TokenStorage *tokens, QObject *parent)
    : QObject(parent), m_api(api), m_store(store), m_tokens(tokens)
{
}

ApiService &SettingsService::api() const
{
    // The callers are coroutines, so the exception is kept in their task and reaches whoever
    // awaits it, just like a failed request.
    if (!m_api)
        throw std::runtime_error("no API client");
    return *m_api;
}

// Takes a request already under way and gives its answer to two places: the store gets the raw
// JSON, the caller the parsed User. If the request fails, the exception leaves at the await and
// the store keeps the old profile.
QCoro::Task<User> SettingsService::adopt(QCoro::Task<QJsonObject> answer)
{
    const QJsonObject user = co_await whileAlive(this, std::move(answer));
    if (m_store)
        m_store->setMe(user);
    co_return User::fromJson(JsonValue::fromQt(user));
}

// Arguments are taken by value here and in the other coroutines, because a reference to a caller's
// temporary could dangle once the call is suspended.
QCoro::Task<User> SettingsService::updateMe(MeUpdate update)
{
    co_return co_await adopt(ApiAccount::updateMeObject(api(), std::move(update)));
}

QCoro::Task<User> SettingsService::updateLinks(QList<ProfileLink> links)
{
    co_return co_await adopt(ApiAccount::updateLinksObject(api(), std::move(links)));
}

QCoro::Task<User> SettingsService::refreshMe()
{
    co_return co_await adopt(ApiAccount::getMeObject(api()));
}

QCoro::Task<User> SettingsService::resetNotifications()
{
    co_return co_await adopt(ApiAccount::resetNotificationsObject(api()));
}

// Works in two steps: the file is uploaded as media, then a profile update carrying only the new
// media id makes it the avatar. If the upload fails, the profile is not touched. The result comes
// through updateMe, so the store learns of the new picture too.
QCoro::Task<User> SettingsService::setAvatar(QString path)
{
    const QString mimeType = MediaUploader::inspect(path).second;
    MediaUploader uploader(api());
    MediaUploader::Options options;
    options.purpose = QStringLiteral("avatar");
    const Media media = co_await whileAlive(this, uploader.upload(path, mimeType, options));
    MeUpdate update;
    update.avatarMediaId = media.id;
    co_return co_await updateMe(update);
}

QCoro::Task<User> SettingsService::setPrivacy(QString setting, QString value)
{
    // A privacy setting is sent as an ordinary profile update, so the store receives the changed
    // profile as well.
    co_return co_await updateMe(MeUpdate::visibility(setting, value));
}

QCoro::Task<bool> SettingsService::requestCode(QString phoneNumber, bool viaSms)
{
    const ApiAuth::OtpSent sent = co_await whileAlive(
        this, ApiAuth::requestOtp(api(), phoneNumber, std::nullopt, std::nullopt, viaSms));
    // Reports what the server did, which viaSms alone does not tell: the flag is only the request.
    co_return sent.inApp;
}

// The order matters: the server changes the number first, then the profile is read back, and its
// id and number are written to the token storage. The stored number is thus the one the server
// returned, not the text typed. A failure in a later step does not undo the change, so an error
// here does not prove that the old number is still in use.
QCoro::Task<User> SettingsService::changeNumber(QString phoneNumber, QString code)
{
    co_await whileAlive(this, ApiAuth::changePhoneNumber(api(), phoneNumber, code));
    const User me = co_await refreshMe();
    if (m_tokens)
        co_await whileAlive(this, m_tokens->setPhoneNumber(me.id, me.phoneNumber));
    co_return me;
}

QString SettingsService::exportPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/kestrano-export.json");
}

QCoro::Task<QString> SettingsService::exportData(QString path)
{
    // The whole export is fetched before the disk is touched, so a failed request leaves an
    // earlier export as it was.
    const QByteArray text = co_await whileAlive(this, ApiAccount::exportMyDataText(api()));
    // The result is not checked here: if the folder could not be made, opening the file below
    // fails and reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a write that
    // breaks off never leaves half an export under the final name.
    QSaveFile file(path);
    // The checks run left to right and stop at the first failure, so commit is reached only after
    // every byte was accepted.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw ExportWriteError(path, file.errorString());
    co_return path;
}

QCoro::Task<QMap<QString, PrivacyExceptions>> SettingsService::privacyExceptions()
{
    co_return co_await whileAlive(this, ApiAccount::privacyExceptions(api()));
}

QCoro::Task<> SettingsService::setPrivacyException(QString setting, QString userId, bool allow)
{
    co_await whileAlive(this, ApiAccount::setPrivacyException(api(), setting, userId, allow));
}

QCoro::Task<> SettingsService::clearPrivacyException(QString setting, QString userId)
{
    co_await whileAlive(this, ApiAccount::clearPrivacyException(api(), setting, userId));
}

QCoro::Task<qint64> SettingsService::deleteSyncedContacts()
{
    co_return co_await whileAlive(this, ApiContacts::deleteSyncedContacts(api()));
}

QCoro::Task<qint64> SettingsService::clearAllDrafts()
{
    co_return co_await whileAlive(this, ApiChats::clearAllDrafts(api()));
}

QCoro::Task<QList<Contact>> SettingsService::contacts()
{
    co_return co_await whileAlive(this, ApiContacts::listContacts(api()));
}

QCoro::Task<QList<PublicUser>> SettingsService::blocked()
{
    co_return co_await whileAlive(this, ApiUsers::listBlocked(api()));
}

QCoro::Task<ApiAuth::TwoFactorStatus> SettingsService::twoFactorStatus()
{
    co_return co_await whileAlive(this, ApiAuth::twoFactorStatus(api()));
}

QCoro::Task<> SettingsService::enableTwoFactor(QString password, std::optional<QString> hint)
{
    co_await whileAlive(this, ApiAuth::enableTwoFactor(api(), password, hint));
}

QCoro::Task<> SettingsService::disableTwoFactor(QString password)
{
    co_await whileAlive(this, ApiAuth::disableTwoFactor(api(), password));
}

QCoro::Task<Page<Device>> SettingsService::devices()
{
    co_return co_await whileAlive(this, ApiAccount::listDevices(api()));
}

QCoro::Task<> SettingsService::revokeDevice(QString deviceId)
{
    co_await whileAlive(this, ApiAccount::revokeDevice(api(), deviceId));
}

QCoro::Task<qint64> SettingsService::revokeOtherDevices()
{
    co_return co_await whileAlive(this, ApiAccount::revokeOtherDevices(api()));
}

QCoro::Task<QRLoginRequest> SettingsService::describeQr(QString code)
{
    co_return co_await whileAlive(this, ApiAuth::describeQRLogin(api(), code));
}

QCoro::Task<> SettingsService::approveQr(QString code)
{
    co_await whileAlive(this, ApiAuth::approveQRLogin(api(), code));
}

QCoro::Task<int> SettingsService::folderCount()
{
    const QList<Folder> folders = co_await whileAlive(this, ApiFolders::listFolders(api()));
    // The server is asked for the full list and the folders are counted here.
    co_return int(folders.size());
}

QCoro::Task<> SettingsService::loadStorageUsage()
{
    // The figures reach the screen through the store, not as a result; without a store the answer
    // is dropped.
    const StorageUsage usage = co_await whileAlive(this, ApiDrive::getStorageUsage(api()));
    if (m_store)
        m_store->setStorageFigures(usage.used, usage.limit);
}

QCoro::Task<HelpContent> SettingsService::help()
{
    co_return co_await whileAlive(this, ApiSupport::getHelp(api()));
}

QCoro::Task<QList<SupportMessage>> SettingsService::supportMessages()
{
    co_return co_await whileAlive(this, ApiSupport::listSupportMessages(api()));
}

QCoro::Task<SupportMessage> SettingsService::sendSupportMessage(QString text)
{
    // The sent message is only returned, not added to a list; a caller that shows one can add it
    // with mergeSupportMessage.
    co_return co_await whileAlive(this, ApiSupport::sendSupportMessage(api(), std::move(text)));
}

// Adds one message to a list without ever doubling an id, leaving the given list unchanged. With
// messages from 10:00 and 10:05 held, a new one from 10:02 lands between them.
QList<SupportMessage> SettingsService::mergeSupportMessage(const QList<SupportMessage> &messages,
                                                           const SupportMessage &message)
{
    // A known id returns the list as it is: the held copy wins, even if the new one differs in
    // text or time.
    for (const SupportMessage &held : messages)
        if (held.id == message.id)
            return messages;
    QList<SupportMessage> merged = messages;
    merged.append(message);
    // The new message is appended last and the sort is stable, so with equal times it stays behind
    // those already held.
    std::stable_sort(merged.begin(), merged.end(), [](const SupportMessage &a, const SupportMessage &b) {
        return a.createdAt < b.createdAt;
    });
    return merged;
}

QString SettingsService::themeModeText(const AppSettings *settings)
{
    // Missing settings are treated as the System mode, which the default branch turns into text
    // along with any mode that has no case.
    switch (settings ? settings->themeMode() : AppSettings::ThemeMode::System) {
    case AppSettings::ThemeMode::Light:
        return QStringLiteral("Light");
    case AppSettings::ThemeMode::Dark:
        return QStringLiteral("Dark");
    default:
        return QStringLiteral("System");
    }
}

bool SettingsService::pushOn(const AppSettings *settings)
{
    // Without settings push counts as on, the same answer deviceAlert gives for DeviceAlert::Push.
    return !settings || settings->pushEnabled();
}

bool SettingsService::deviceAlert(const AppSettings *settings, DeviceAlert which)
{
    if (!settings)
        return true;
    // There is no default label, so a compiler that checks enum switches can point out a missing
    // case. An alert added to the enum needs one here and in setDeviceAlert.
    switch (which) {
    case DeviceAlert::Push:
        return settings->pushEnabled();
    case DeviceAlert::Badge:
        return settings->badgeCount();
    case DeviceAlert::Sounds:
        return settings->inAppSounds();
    case DeviceAlert::Vibrate:
        return settings->inAppVibrate();
    case DeviceAlert::Preview:
        return settings->inAppPreview();
    }
    return true;
}

void SettingsService::setDeviceAlert(AppSettings *settings, DeviceAlert which, bool on)
{
    if (!settings)
        return;
    switch (which) {
    case DeviceAlert::Push:
        settings->setPushEnabled(on);
        break;
    case DeviceAlert::Badge:
        settings->setBadgeCount(on);
        break;
    case DeviceAlert::Sounds:
        settings->setInAppSounds(on);
        break;
    case DeviceAlert::Vibrate:
        settings->setInAppVibrate(on);
        break;
    case DeviceAlert::Preview:
        settings->setInAppPreview(on);
        break;
    }
}

bool SettingsService::powerSaving(const AppSettings *settings)
{
    // Unlike the alerts, power saving counts as off when there are no settings.
    return settings && settings->powerSaving();
}

// Collects one consistent copy for the power screen; without settings it holds the struct's own
// defaults. The mode is what the user chose, while inForce tells whether saving is active now, so
// the two have to be read separately.
SettingsService::PowerState SettingsService::powerState(const AppSettings *settings)
{
    if (!settings)
        return {};
    // Designated initialisers must follow the order in which the struct declares its members, so
    // reordering either side alone does not compile.
    return {.mode = settings->powerSavingMode(),
            .threshold = settings->powerSavingThreshold(),
            .inForce = settings->powerSaving(),
            .battery = settings->batteryLevel(),
            .reduceAnimations = settings->reduceAnimations(),
            .autoplayVideos = settings->autoplayVideos(),
            .autoplayGifs = settings->autoplayGifs()};
}

void SettingsService::setPowerSavingMode(AppSettings *settings, const QString &mode)
{
    if (settings)
        settings->setPowerSavingMode(mode);
}

void SettingsService::setPowerSavingThreshold(AppSettings *settings, int percent)
{
    if (settings)
        settings->setPowerSavingThreshold(percent);
}

void SettingsService::setAutoplay(AppSettings *settings, bool videos, bool on)
{
    if (!settings)
        return;
    // The first flag picks the setting and the second is its value: (true, false) stops videos
    // from playing by themselves, (false, true) lets GIFs do so.
    if (videos)
        settings->setAutoplayVideos(on);
    else
        settings->setAutoplayGifs(on);
}

QString SettingsService::profileLink(const QString &username)
{
    return AppConfig::profileLink(username);
}

QCoro::Task<bool> SettingsService::passcodeIsSet()
{
    // The store is a local of the coroutine, so it lives in its frame until the awaited read is
    // done. The passcode methods below rely on the same.
    const PasscodeStore store;
    co_return co_await store.readIsSet();
}

QCoro::Task<bool> SettingsService::passcodeMatches(QString code)
{
    const PasscodeStore store;
    // Only the verdict is returned; what follows from a wrong code is up to the caller.
    co_return co_await store.matches(code);
}

QCoro::Task<> SettingsService::setPasscode(QString code)
{
    const PasscodeStore store;
    co_await store.setPasscode(code);
}

QCoro::Task<> SettingsService::clearPasscode()
{
    const PasscodeStore store;
    co_await store.clear();
}

QCoro::Task<int> SettingsService::autoLockSeconds()
{
    const PasscodeStore store;
    co_return co_await store.autoLockSeconds();
}

QCoro::Task<> SettingsService::setAutoLockSeconds(int seconds)
{
    const PasscodeStore store;
    co_await store.setAutoLockSeconds(seconds);
}

QCoro::Task<bool> SettingsService::biometricEnabled()
{
    const PasscodeStore store;
    co_return co_await store.biometricEnabled();
}

QCoro::Task<> SettingsService::setBiometricEnabled(bool enabled)
{
    const PasscodeStore store;
    co_await store.setBiometricEnabled(enabled);
}
