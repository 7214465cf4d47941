#pragma once

#include "core/storage/SecureStore.h"
#include "core/storage/StoredAccount.h"
#include "core/storage/TokenWriteChain.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

// The accounts signed in on this device, each with its tokens, and which one
// is active. The list lives in the secure store ("kestrano_accounts", the
// active user id in "kestrano_active_account"); the preference
// "kestrano_signed_in_here" notices a secure store that lost its contents.
//
// Every read goes back to the secure store. A secure store that cannot be
// read right now raises SecureStoreException to the caller and changes
// nothing; only a stored list that cannot be decoded, or a list that vanished
// while the flag says accounts were here, signs the device out.
// Writes run one after another through one chain, shared by every
// TokenStorage of the process: each write reads the list, changes it and
// writes it back, so a write of the session's storage interleaved with one of
// the store's would bring back what the other had just changed. clear() joins
// the same chain, so no write queued before it can bring an account back
// after it.
class TokenStorage : public QObject {
    Q_OBJECT
public:
    // Deletes one account's secret-chat data; must never fail.
    using AccountDataWiper = std::function<QCoro::Task<>(QString userId)>;

    explicit TokenStorage(QObject *parent = nullptr);

    QCoro::Task<QList<StoredAccount>> accounts();
    QCoro::Task<std::optional<QString>> activeUserId();
    // The account of the stored active id, else the first one, else none.
    QCoro::Task<std::optional<StoredAccount>> activeAccount();
    QCoro::Task<std::optional<QString>> accessToken();
    QCoro::Task<std::optional<QString>> refreshToken();

    // Replaces both tokens of the account with this user id (the account the
    // renewal was made for, whichever is active by now); writes nothing when
    // no such account is stored.
    QCoro::Task<> store(QString userId, QString accessToken, QString refreshToken);
    // Adds the account (or replaces the one with its user id, moving it to the
    // end) and makes it active. Raises std::invalid_argument for a user id
    // that cannot name a file.
    QCoro::Task<> addAccount(StoredAccount account);
    // An empty displayName keeps the old one.
    QCoro::Task<> setDisplayName(QString userId, std::optional<QString> displayName);
    // After a change of number: the account keeps its tokens under the new one.
    QCoro::Task<> setPhoneNumber(QString userId, QString phoneNumber);
    // Gives the account migrated from a single-account installation its real identity.
    QCoro::Task<> adoptIdentity(std::optional<QString> displayName, QString phoneNumber, QString userId);
    // Signs the active account out of this device; the new active one, or none.
    // A keyring that refuses the shorter list raises SecureStoreException and
    // nothing changes. When it refuses to delete the last account, that
    // account is signed out all the same (see pendingSignOuts) and
    // SignOutIncomplete is raised.
    QCoro::Task<std::optional<StoredAccount>> removeActive();
    // Signs the account with this user id out of this device, whether or not
    // it is active (a renewal refused for an account the user has switched
    // away from meanwhile). The active one afterwards, or none. Raises
    // SignOutIncomplete as removeActive.
    QCoro::Task<std::optional<StoredAccount>> removeAccount(QString userId);
    // Signs every account out of this device. Raises SignOutIncomplete as
    // removeActive.
    QCoro::Task<> clear();
    // The stored account with this user id, or none.
    QCoro::Task<std::optional<StoredAccount>> account(QString userId);

    // Accounts signed out while the keyring refused to delete them ("*":
    // all). Every read leaves them out; each start (the first read of a
    // TokenStorage) tries the delete again until the keyring takes it.
    static QStringList pendingSignOuts();

    // Set by the owner of the secret-chat data (none: nothing to wipe). Also
    // wipes what a sign-out left due when the app stopped before it was done.
    void setAccountDataWiper(AccountDataWiper wiper);

    // The notice shown once after the device was signed out because its
    // stored accounts could not be decoded; taking it clears it.
    static std::optional<QString> pendingSignOutNotice();
    static std::optional<QString> takePendingSignOutNotice();
    // Sets that notice for a start that could not read the keyring at all
    // (a locked keyring): the accounts stay stored, but this start is
    // signed out all the same.
    static void noteUnreadableStore();

    static const QString kAccountsKey;
    static const QString kActiveKey;
    static const QString kSignedInFlag;
    static const QString kLegacyAccessKey;
    static const QString kLegacyRefreshKey;
    static const QString kLegacyUserId;
    static const QString kPendingSignOutsKey;
    static const QString kEveryAccount;
    // Preferences: the accounts signed out whose data is still to be wiped.
    static const QString kWipesDueKey;

private:
    struct Loaded {
        QList<StoredAccount> accounts;
        std::optional<QString> activeId;
    };

    // The bodies queued on the write chain run when the writes before them
    // are done, by which time this object may be gone: they never touch it.
    // Whatever they need of it is copied when they are queued, and the steps
    // they call are static.

    // Reads the stored list; first, once per start, queues the retry of
    // sign-outs the keyring refused.
    QCoro::Task<Loaded> load();
    static QCoro::Task<Loaded> readStored();
    // Removes the account with this id (none: the active one) inside the write chain.
    QCoro::Task<std::optional<StoredAccount>> removeInChain(std::optional<QString> userId);
    static QCoro::Task<std::optional<StoredAccount>>
    activateAfterRemoval(Loaded loaded, QList<StoredAccount> remaining, std::optional<QString> removed,
                         std::optional<SecureStoreException> refused);
    void retryPendingSignOutsOnce();
    QCoro::Task<> retryPendingSignOuts();
    static QCoro::Task<> signOutByStorage(QString reason);
    static QCoro::Task<> writeList(QList<StoredAccount> accounts);
    static QCoro::Task<> wipeAccountData(AccountDataWiper wiper, QString userId);
    static QCoro::Task<> wipeDue(AccountDataWiper wiper);
    static void migrateLegacy();
    static QCoro::Task<> forgetLocalData();

    // The one chain of every TokenStorage. Operations hand back its task
    // rather than await it in a coroutine of their own: nothing resumes on
    // this object once it is gone.
    static TokenWriteChain &writes();
    AccountDataWiper m_wiper;
    bool m_pendingRetried = false;
};
