/*
 * Keeps the signed-in accounts and the active account's id in SecureStore, with bookkeeping in
 * Preferences: a signed-in flag, refused sign-outs and data wipes still due. Reads go through
 * load, which may start a retry of refused sign-outs and then has readStored decode the list and
 * reconcile it with the bookkeeping. Account changes other than clear run as a body on the chain
 * from writes(): readStored, edit the copy, writeList, then the active id where it changes. A lost
 * or undecodable list signs everyone out and leaves a notice, while a SecureStoreException raised
 * by those reads goes to the caller.
 */
#include "core/storage/TokenStorage.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/config/Preferences.h"
#include "core/storage/EncryptedStore.h"
#include "core/storage/PathSafety.h"
#include "core/storage/SecureStore.h"
#include "core/storage/SignOutIncomplete.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>

#include <algorithm>
#include <stdexcept>

const QString TokenStorage::kAccountsKey = QStringLiteral("kestrano_accounts");
const QString TokenStorage::kActiveKey = QStringLiteral("kestrano_active_account");
// Kept in the preferences, apart from the list itself: the flag without a list tells readStored
// that the list was lost, not that nobody ever signed in.
const QString TokenStorage::kSignedInFlag = QStringLiteral("kestrano_signed_in_here");
const QString TokenStorage::kLegacyAccessKey = QStringLiteral("kestrano_access_token");
const QString TokenStorage::kLegacyRefreshKey = QStringLiteral("kestrano_refresh_token");
// Stands in as the user id of a migrated account until adoptIdentity learns the real one.
const QString TokenStorage::kLegacyUserId = QStringLiteral("legacy");
// Holds the user ids whose removal was refused, or kEveryAccount after a refused clear.
const QString TokenStorage::kPendingSignOutsKey = QStringLiteral("kestrano_pending_sign_outs");
const QString TokenStorage::kEveryAccount = QStringLiteral("*");
// Holds the user ids whose data must still be wiped; an entry left over from an earlier run is
// picked up by setAccountDataWiper.
const QString TokenStorage::kWipesDueKey = QStringLiteral("kestrano_wipes_due");

namespace {

const QString kArea = QStringLiteral("token storage");

// One slot for the whole process, so a notice left by one TokenStorage object can be taken through
// another.
std::optional<QString> &noticeSlot()
{
    static std::optional<QString> notice;
    return notice;
}

// Decodes the stored list. Errors name what is wrong, never the text itself:
// it holds tokens.
QList<StoredAccount> decodeAccounts(const QString &text)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw std::runtime_error("accounts are not JSON: " + parseError.errorString().toStdString());
    if (!document.isArray())
        throw std::runtime_error("accounts are not a JSON array");
    QList<StoredAccount> accounts;
    for (const QJsonValue &entry : document.array()) {
        if (!entry.isObject())
            throw std::runtime_error("an account is not a JSON object");
        // One bad entry rejects the whole list: the exception from fromJson passes through, and
        // readStored treats it like text that is not JSON.
        accounts.append(StoredAccount::fromJson(entry.toObject()));
    }
    return accounts;
}

// Joins the objects by hand because a QJsonArray of QJsonObject would lose the key order that
// toJson keeps. Two accounts give [{...},{...}].
QByteArray encodeAccounts(const QList<StoredAccount> &accounts)
{
    QByteArray out = "[";
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        if (i > 0)
            out += ',';
        out += accounts[i].toJson();
    }
    return out + ']';
}

bool isPendingSignOut(const QStringList &pending, const QString &userId)
{
    // A "*" entry matches each user id, whatever else the list holds.
    return pending.contains(TokenStorage::kEveryAccount) || pending.contains(userId);
}

// Adds the user id to (or takes it from) a list of ids kept in the preferences.
void markInList(const QString &key, const QString &userId, bool marked)
{
    auto prefs = Preferences::open();
    QStringList ids = prefs->value(key).toStringList();
    // Removing first keeps an id in the list once: marking "7" in ["7"] gives ["7"] again, and
    // unmarking it leaves an empty list, whose key is then dropped.
    ids.removeAll(userId);
    if (marked)
        ids.append(userId);
    if (ids.isEmpty())
        prefs->remove(key);
    else
        prefs->setValue(key, ids);
    Preferences::flush(*prefs, kArea);
}

void addPendingSignOut(const QString &userId)
{
    markInList(TokenStorage::kPendingSignOutsKey, userId, true);
}

// addAccount and adoptIdentity are plain functions that return the chain's task, so this throws at
// the call itself, before a task exists or anything is queued.
void requireSafeUserId(const QString &userId)
{
    if (!isSafePathComponent(userId))
        throw std::invalid_argument("token storage: the user id cannot name a file");
}

} // namespace

TokenStorage::TokenStorage(QObject *parent) : QObject(parent)
{
}

// The static inside the function gives all TokenStorage objects the same chain, so changes made
// through different objects are queued together.
TokenWriteChain &TokenStorage::writes()
{
    static TokenWriteChain chain;
    return chain;
}

// ---- loading ------------------------------------------------------------

void TokenStorage::migrateLegacy()
{
    // A list already in the preferences ends the migration, so a second run cannot overwrite it
    // with the old single-account tokens.
    auto prefs = Preferences::open();
    if (Preferences::readString(*prefs, kAccountsKey))
        return;
    const std::optional<QString> access = Preferences::readString(*prefs, kLegacyAccessKey);
    const std::optional<QString> refresh = Preferences::readString(*prefs, kLegacyRefreshKey);
    // Both tokens are needed for an account; with just one of them the old keys stay as they are.
    if (!access || !refresh)
        return;
    const StoredAccount legacy(kLegacyUserId, QString(), std::nullopt, *access, *refresh);
    // The list and active id are set before the old token keys are removed, and they use the key
    // names that readStored asks SecureStore for next.
    prefs->setValue(kAccountsKey, QString::fromUtf8(encodeAccounts({legacy})));
    prefs->setValue(kActiveKey, kLegacyUserId);
    prefs->remove(kLegacyAccessKey);
    prefs->remove(kLegacyRefreshKey);
    Preferences::flush(*prefs, kArea);
}

QCoro::Task<TokenStorage::Loaded> TokenStorage::load()
{
    // The retry is started without waiting for it, so this read can overlap it; readStored allows
    // for that by looking at the pending list twice. Chain bodies call readStored directly and so
    // start no retry of their own.
    retryPendingSignOutsOnce();
    return readStored();
}

void TokenStorage::retryPendingSignOutsOnce()
{
    // Sign-outs the keyring refused are tried again once per start.
    if (!m_pendingRetried && !pendingSignOuts().isEmpty()) {
        m_pendingRetried = true;
        runDetached(retryPendingSignOuts(), kArea, QStringLiteral("sign-out still pending"));
    }
}

// Produces the accounts and active id as the rest of the class should see them, which can differ
// from what the keyring holds: pending sign-outs are filtered out and the active id is adjusted to
// match. It also has effects: it may migrate old tokens, set the signed-in flag, or sign everyone
// out when the list is lost or unreadable.
QCoro::Task<TokenStorage::Loaded> TokenStorage::readStored()
{
    migrateLegacy();
    // Sign-outs pending before the reads count too: a retry of them may
    // finish between the reads and clear the list, after the accounts were
    // read with the signed-out one still in them.
    const QStringList pendingBefore = pendingSignOuts();
    // A SecureStoreException leaves here untouched: an unavailable store says
    // nothing about whether accounts exist, so nobody is signed out.
    const std::optional<QString> text = co_await SecureStore::read(kAccountsKey, true);
    const std::optional<QString> activeId = co_await SecureStore::read(kActiveKey, true);

    Loaded loaded;
    QString undecodable;
    if (text) {
        try {
            loaded.accounts = decodeAccounts(*text);
        } catch (const std::exception &e) {
            undecodable = QString::fromUtf8(e.what());
        }
    }
    // C++ does not allow co_await inside a catch handler, so the handler above only records the
    // reason and the sign-out happens here.
    if (!undecodable.isEmpty()) {
        co_await signOutByStorage(undecodable);
        co_return Loaded{};
    }
    const bool flag = Preferences::readBool(*Preferences::open(), kSignedInFlag).value_or(false);
    // writeList removes the flag together with the last account, so a normal sign-out does not end
    // up here. No list and no flag simply means nobody is signed in.
    if (!text && flag) {
        co_await signOutByStorage(QStringLiteral("the stored accounts are gone"));
        co_return Loaded{};
    }
    // Accounts signed out while the keyring refused to delete them stay out.
    QStringList pending = pendingBefore + pendingSignOuts();
    pending.removeDuplicates();
    loaded.accounts.removeIf([&](const StoredAccount &a) { return isPendingSignOut(pending, a.userId()); });
    // A list found without the flag, such as a migrated one, sets it now. If pending sign-outs
    // hide every account, the flag stays off: after a refused clear the leftover list is only
    // waiting for deletion, and its later disappearance must not look like a loss.
    if (text && !flag && (pending.isEmpty() || !loaded.accounts.isEmpty())) {
        auto prefs = Preferences::open();
        prefs->setValue(kSignedInFlag, true);
        Preferences::flush(*prefs, kArea);
    }
    loaded.activeId = activeId;
    // The active id of an account signed out meanwhile names the account that
    // took its place, as the refused write would have stored.
    if (loaded.activeId && isPendingSignOut(pending, *loaded.activeId)) {
        loaded.activeId.reset();
        if (!loaded.accounts.isEmpty())
            loaded.activeId = loaded.accounts.first().userId();
    }
    co_return loaded;
}

QCoro::Task<> TokenStorage::signOutByStorage(QString reason)
{
    logLine(kArea, QStringLiteral("unreadable, signing out"), reason);
    // The wipe comes before the bookkeeping is cleared: should it throw, the flag and pending list
    // are still there and the notice is not set.
    co_await SecureStore::wipe();
    {
        // The block ends the life of prefs before the next co_await, so it is not held while the
        // coroutine is suspended.
        auto prefs = Preferences::open();
        prefs->remove(kPendingSignOutsKey);
        prefs->remove(kAccountsKey);
        prefs->remove(kActiveKey);
        prefs->remove(kSignedInFlag);
        Preferences::flush(*prefs, kArea);
    }
    co_await forgetLocalData();
    noteUnreadableStore();
}

QCoro::Task<> TokenStorage::forgetLocalData()
{
    // Errors are logged and go no further, so a failure here cannot turn a finished sign-out into
    // a failed one.
    try {
        co_await EncryptedStore::forget();
    } catch (...) {
        logLine(kArea, QStringLiteral("could not forget the local data key"), currentExceptionText());
    }
}

// ---- reads --------------------------------------------------------------

QCoro::Task<QList<StoredAccount>> TokenStorage::accounts()
{
    const Loaded loaded = co_await load();
    co_return loaded.accounts;
}

// Gives the id as readStored reports it, without checking that an account with that id is listed;
// activeAccount makes that check.
QCoro::Task<std::optional<QString>> TokenStorage::activeUserId()
{
    const Loaded loaded = co_await load();
    co_return loaded.activeId;
}

QCoro::Task<std::optional<StoredAccount>> TokenStorage::activeAccount()
{
    const Loaded loaded = co_await load();
    if (loaded.accounts.isEmpty())
        co_return std::nullopt;
    for (const StoredAccount &account : loaded.accounts) {
        if (loaded.activeId && account.userId() == *loaded.activeId)
            co_return account;
    }
    // An id that is missing or matches no account falls back to the first one, so there is an
    // active account whenever the list is not empty.
    co_return loaded.accounts.first();
}

QCoro::Task<std::optional<StoredAccount>> TokenStorage::account(QString userId)
{
    const Loaded loaded = co_await load();
    for (const StoredAccount &stored : loaded.accounts) {
        if (stored.userId() == userId)
            co_return std::optional<StoredAccount>(stored);
    }
    co_return std::nullopt;
}

// Goes through activeAccount, so it shares the fallback to the first account; nullopt means that
// no account is listed.
QCoro::Task<std::optional<QString>> TokenStorage::accessToken()
{
    const std::optional<StoredAccount> account = co_await activeAccount();
    if (!account)
        co_return std::nullopt;
    co_return account->accessToken();
}

QCoro::Task<std::optional<QString>> TokenStorage::refreshToken()
{
    const std::optional<StoredAccount> account = co_await activeAccount();
    if (!account)
        co_return std::nullopt;
    co_return account->refreshToken();
}

// ---- writes -------------------------------------------------------------

QCoro::Task<> TokenStorage::writeList(QList<StoredAccount> accounts)
{
    // The keyring is changed before the preferences. If it refuses, the exception leaves here with
    // the flag and the pending list untouched, which removeInChain relies on when it then adds its
    // pending record. An empty list is stored as no entry at all, not as [].
    if (accounts.isEmpty())
        co_await SecureStore::removeChecked(kAccountsKey);
    else
        co_await SecureStore::write(kAccountsKey, QString::fromUtf8(encodeAccounts(accounts)));
    auto prefs = Preferences::open();
    if (accounts.isEmpty())
        prefs->remove(kSignedInFlag);
    else
        prefs->setValue(kSignedInFlag, true);
    // Every list written comes from a read that left pending sign-outs out,
    // so the keyring no longer holds them.
    prefs->remove(kPendingSignOutsKey);
    Preferences::flush(*prefs, kArea);
}

QCoro::Task<> TokenStorage::retryPendingSignOuts()
{
    // The pending list is checked again once the body runs, since a change queued earlier may have
    // written the list and cleared it. readStored leaves the pending accounts out, so writing its
    // result back is the deletion: with A and B stored and A pending, [B] is written. If that is
    // refused, the pending record stays for a later start.
    auto body = []() -> QCoro::Task<> {
        if (pendingSignOuts().isEmpty())
            co_return;
        const Loaded loaded = co_await readStored();
        co_await writeList(loaded.accounts);
        if (loaded.accounts.isEmpty())
            co_await SecureStore::remove(kActiveKey);
    };
    return writes().run<void>(body);
}

// Replaces the tokens of a listed account and keeps its name, phone number and place in the list.
QCoro::Task<> TokenStorage::store(QString userId, QString accessToken, QString refreshToken)
{
    retryPendingSignOutsOnce();
    auto body = [userId, accessToken, refreshToken]() -> QCoro::Task<> {
        Loaded loaded = co_await readStored();
        bool found = false;
        for (StoredAccount &account : loaded.accounts) {
            if (account.userId() == userId) {
                account = account.copyWith(accessToken, std::nullopt, refreshToken);
                found = true;
            }
        }
        // An unknown id writes nothing, so tokens that arrive after their account was signed out
        // do not bring it back.
        if (found)
            co_await writeList(loaded.accounts);
    };
    return writes().run<void>(body);
}

// Adds the account and makes it active. An entry with the same id is replaced as a whole and moves
// to the end: adding A to [A, B] stores [B, A].
QCoro::Task<> TokenStorage::addAccount(StoredAccount account)
{
    requireSafeUserId(account.userId());
    retryPendingSignOutsOnce();
    auto body = [account]() -> QCoro::Task<> {
        Loaded loaded = co_await readStored();
        QList<StoredAccount> list;
        for (const StoredAccount &stored : loaded.accounts) {
            if (stored.userId() != account.userId())
                list.append(stored);
        }
        list.append(account);
        // This also clears the pending list, so an account signed in again after a refused
        // sign-out is no longer hidden by its old record. The active id is written second, when
        // the account it names is already stored.
        co_await writeList(list);
        co_await SecureStore::write(kActiveKey, account.userId());
    };
    return writes().run<void>(body);
}

QCoro::Task<> TokenStorage::setDisplayName(QString userId, std::optional<QString> displayName)
{
    retryPendingSignOutsOnce();
    auto body = [userId, displayName]() -> QCoro::Task<> {
        Loaded loaded = co_await readStored();
        for (StoredAccount &account : loaded.accounts) {
            if (account.userId() == userId)
                account = account.copyWith(std::nullopt, displayName, std::nullopt);
        }
        co_await writeList(loaded.accounts);
    };
    return writes().run<void>(body);
}

QCoro::Task<> TokenStorage::setPhoneNumber(QString userId, QString phoneNumber)
{
    retryPendingSignOutsOnce();
    auto body = [userId, phoneNumber]() -> QCoro::Task<> {
        // copyWith cannot change the phone number, so the entry is built anew from the old name
        // and tokens. An unknown id changes no entry, though the list is still written.
        Loaded loaded = co_await readStored();
        for (StoredAccount &account : loaded.accounts) {
            if (account.userId() == userId)
                account = StoredAccount(userId, phoneNumber, account.displayName(), account.accessToken(),
                                        account.refreshToken());
        }
        co_await writeList(loaded.accounts);
    };
    co_await writes().run<void>(body);
}

// Gives the migrated "legacy" account its real user id, name and phone number while keeping its
// tokens.
QCoro::Task<> TokenStorage::adoptIdentity(std::optional<QString> displayName, QString phoneNumber,
                                          QString userId)
{
    requireSafeUserId(userId);
    retryPendingSignOutsOnce();
    auto body = [displayName, phoneNumber, userId]() -> QCoro::Task<> {
        Loaded loaded = co_await readStored();
        // Acts only while the legacy id is the active one, so a call after the identity was
        // adopted changes nothing; no active id at all ends here too.
        if (loaded.activeId != kLegacyUserId)
            co_return;
        for (StoredAccount &account : loaded.accounts) {
            if (account.userId() == kLegacyUserId)
                account = StoredAccount(userId, phoneNumber, displayName, account.accessToken(),
                                        account.refreshToken());
        }
        co_await writeList(loaded.accounts);
        // Written after the list. If this fails with "legacy" still stored, a repeated call passes
        // the check above, finds no entry left to replace and writes the id again.
        co_await SecureStore::write(kActiveKey, userId);
    };
    return writes().run<void>(body);
}

// Errors from the wiper are logged and swallowed, and an unsafe id or an empty wiper just returns,
// so callers can go on with the sign-out.
QCoro::Task<> TokenStorage::wipeAccountData(AccountDataWiper wiper, QString userId)
{
    // The user id names the account's secret-chat files.
    if (!isSafePathComponent(userId)) {
        logLine(kArea, QStringLiteral("not wiping secret-chat data"), QStringLiteral("unsafe user id"));
        co_return;
    }
    if (!wiper)
        co_return;
    try {
        co_await wiper(userId);
    } catch (...) {
        logLine(kArea, QStringLiteral("secret-chat clean-up failed"), currentExceptionText());
    }
}

void TokenStorage::setAccountDataWiper(AccountDataWiper wiper)
{
    m_wiper = std::move(wiper);
    // Left-over wipes can start only once there is a wiper to do them. They go through the write
    // chain as removals do, and the lambda holds its own copy of the wiper, so a later change of
    // m_wiper does not affect them.
    if (m_wiper && !Preferences::open()->value(kWipesDueKey).toStringList().isEmpty())
        runDetached(writes().run<void>([wiper = m_wiper]() { return wipeDue(wiper); }), kArea,
                    QStringLiteral("wipes still due"));
}

QCoro::Task<> TokenStorage::wipeDue(AccountDataWiper wiper)
{
    // An account signed out just before the app stopped: its data goes now,
    // once the keyring confirms it is no longer listed.
    const Loaded loaded = co_await readStored();
    // The loop walks its own copy of the list, so markInList can shorten the stored one meanwhile.
    for (const QString &userId : Preferences::open()->value(kWipesDueKey).toStringList()) {
        const bool listed = std::any_of(loaded.accounts.cbegin(), loaded.accounts.cend(),
                                        [&userId](const StoredAccount &a) { return a.userId() == userId; });
        if (!listed)
            co_await wipeAccountData(wiper, userId);
        // The mark goes for a listed account too: its removal never took effect, so it keeps its
        // data and nothing is due.
        markInList(kWipesDueKey, userId, false);
    }
}

QCoro::Task<std::optional<StoredAccount>> TokenStorage::removeActive()
{
    return removeInChain(std::nullopt);
}

QCoro::Task<std::optional<StoredAccount>> TokenStorage::removeAccount(QString userId)
{
    return removeInChain(std::move(userId));
}

// Shared by removeActive, which passes no id, and removeAccount. The result is the account that is
// active afterwards, or nullopt when none is left. For example, removing active A from [A, B]
// marks A's wipe as due, writes [B], wipes A's data, clears the mark, stores B as active and
// returns B.
QCoro::Task<std::optional<StoredAccount>> TokenStorage::removeInChain(std::optional<QString> userId)
{
    retryPendingSignOutsOnce();
    auto body = [wiper = m_wiper, userId]() -> QCoro::Task<std::optional<StoredAccount>> {
        const Loaded loaded = co_await readStored();
        // The active id is looked up inside the body, so it reflects changes that ran earlier on
        // the chain.
        const std::optional<QString> target = userId ? userId : loaded.activeId;
        QList<StoredAccount> remaining;
        for (const StoredAccount &account : loaded.accounts) {
            // Without a target no id compares equal to the empty optional, so all accounts remain.
            if (account.userId() != target)
                remaining.append(account);
        }
        const bool removing = target && remaining.size() < loaded.accounts.size();
        // The active id's data goes even when its account is no longer listed.
        const bool wiping = target && (removing || target == loaded.activeId);
        // The account's data goes once the account is out: noted as due
        // first, so a start after a crash in between still wipes it.
        if (wiping)
            markInList(kWipesDueKey, *target, true);
        // A refused write of the shorter list changes nothing (the account
        // keeps its data) and says so. A refused delete of the last account
        // would bring it back at the next start: it stays out through the
        // pending record instead (the delete is tried again at every start),
        // and the caller learns that its tokens are still kept.
        std::optional<SecureStoreException> refused;
        try {
            co_await writeList(remaining);
        } catch (const SecureStoreException &error) {
            // Removing B from [A, B] leaves [A], so a refusal undoes the due mark and is rethrown.
            // Removing A from [A] leaves nothing, so the refusal is kept for later and the
            // sign-out goes on. An id that was not listed also rethrows.
            if (!removing || !remaining.isEmpty()) {
                if (wiping)
                    markInList(kWipesDueKey, *target, false);
                throw;
            }
            refused = error;
            // writeList threw before it reached the pending list, so this record is not cleared by
            // the same attempt.
            addPendingSignOut(*target);
        }
        if (wiping) {
            co_await wipeAccountData(wiper, *target);
            markInList(kWipesDueKey, *target, false);
        }
        std::optional<StoredAccount> next = co_await activateAfterRemoval(loaded, remaining, target, refused);
        // Thrown last, when the data is wiped and the active id dealt with; the caller gets this
        // exception in place of the nullopt result.
        if (refused)
            throw SignOutIncomplete(refused->cause(), QStringList{*target});
        co_return next;
    };
    return writes().run<std::optional<StoredAccount>>(body);
}

// Chooses who is active after a removal and stores the id only when it changes. Removing B from
// [A, B] with A active returns A and writes nothing.
QCoro::Task<std::optional<StoredAccount>>
TokenStorage::activateAfterRemoval(Loaded loaded, QList<StoredAccount> remaining,
                                   std::optional<QString> removed,
                                   std::optional<SecureStoreException> refused)
{
    if (remaining.isEmpty()) {
        co_await SecureStore::remove(kActiveKey);
        // The local data key is forgotten only if this call took out the last account; a removal
        // that found nobody signed in leaves it alone.
        if (!loaded.accounts.isEmpty())
            co_await forgetLocalData();
        co_return std::nullopt;
    }
    // Another account stays active when the removed one was not.
    for (const StoredAccount &account : remaining) {
        if (loaded.activeId && account.userId() == *loaded.activeId && account.userId() != removed)
            co_return std::optional<StoredAccount>(account);
    }
    try {
        co_await SecureStore::write(kActiveKey, remaining.first().userId());
    } catch (const SecureStoreException &) {
        // After a refused list the sign-out is reported already; the first
        // remaining account acts either way.
        if (!refused)
            throw;
    }
    co_return std::optional<StoredAccount>(remaining.first());
}

// Signs out all accounts. Unlike the other changes it reads the list directly, not through
// readStored, so accounts with a pending sign-out are wiped too and an undecodable list does not
// start a second sign-out from within this one.
QCoro::Task<> TokenStorage::clear()
{
    auto body = [wiper = m_wiper]() -> QCoro::Task<> {
        // The accounts are read only to wipe their secret-chat data; signing
        // out goes on when they cannot be read.
        QList<StoredAccount> stored;
        try {
            const std::optional<QString> text = co_await SecureStore::read(kAccountsKey, true);
            if (text)
                stored = decodeAccounts(*text);
        } catch (...) {
            logLine(kArea, QStringLiteral("could not list accounts to sign out"), currentExceptionText());
        }
        for (const StoredAccount &account : stored)
            co_await wipeAccountData(wiper, account.userId());
        std::optional<SecureStoreException> refused;
        try {
            co_await SecureStore::removeChecked(kAccountsKey);
        } catch (const SecureStoreException &error) {
            // The refusal is only remembered here, so the active id, the preferences and the local
            // data key are still dealt with before the caller hears of it.
            refused = error;
        }
        co_await SecureStore::remove(kActiveKey);
        {
            auto prefs = Preferences::open();
            prefs->remove(kLegacyAccessKey);
            prefs->remove(kLegacyRefreshKey);
            prefs->remove(kSignedInFlag);
            // "*" replaces any single ids and hides the whole stored list from readStored until a
            // later write or retry succeeds. Without a refusal nothing is left to hide, so older
            // records go as well.
            if (refused)
                prefs->setValue(kPendingSignOutsKey, QStringList{kEveryAccount});
            else
                prefs->remove(kPendingSignOutsKey);
            Preferences::flush(*prefs, kArea);
        }
        co_await forgetLocalData();
        if (refused)
            throw SignOutIncomplete(refused->cause(), QStringList{kEveryAccount});
    };
    return writes().run<void>(body);
}

// ---- notice -------------------------------------------------------------

QStringList TokenStorage::pendingSignOuts()
{
    return Preferences::open()->value(kPendingSignOutsKey).toStringList();
}

// Looks at the notice and leaves it in place; takePendingSignOutNotice is the call that uses it
// up.
std::optional<QString> TokenStorage::pendingSignOutNotice()
{
    return noticeSlot();
}

void TokenStorage::noteUnreadableStore()
{
    noticeSlot() = QStringLiteral(
        "This device's secure storage couldn't be read, so you've been signed out to keep your account safe. "
        "Sign in again to continue.");
}

std::optional<QString> TokenStorage::takePendingSignOutNotice()
{
    // Reads and empties the slot in one step, so the same notice is handed out once.
    return std::exchange(noticeSlot(), std::nullopt);
}
