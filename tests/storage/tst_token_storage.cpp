/*
 * Checks how TokenStorage keeps the list of signed-in accounts, the active user id and the
 * signed-in flag, both through its own methods and by reading the secure store and preferences
 * beneath it. Those stores and the pending sign-out notice belong to the whole process, so init()
 * empties them before each test and only then builds a new storage. runSync() drives each
 * coroutine to its end, which lets the tests read as plain steps. The wiper callback records user
 * ids in place of deleting data, and a FlakyKeyring put over the real backend refuses reads,
 * writes or removals on demand. A restart of the app is acted out by replacing the storage object
 * while the stores stay as they are.
 */
#include "FlakyKeyring.h"
#include "TestUtil.h"
#include "core/config/Preferences.h"
#include "core/storage/EncryptedStore.h"
#include "core/storage/PathSafety.h"
#include "core/storage/SecureStore.h"
#include "core/storage/SignOutIncomplete.h"
#include "core/storage/StoredAccount.h"
#include "core/storage/TokenStorage.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtTest/QTest>

#include <stdexcept>

namespace {

// At file scope because a Qt message handler is a plain function and can carry no state of its
// own.
QStringList g_logLines;

// While installed, this takes the place of normal logging: messages are collected and not printed.
// Only the text is kept, without type or source.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_logLines.append(message);
}

// The id ends the phone number, name and both tokens, so a value shows whose it is: account("b")
// has access token "accb" and refresh token "refb", and account("a", "new") has access token
// "newa".
StoredAccount account(const QString &id, const QString &access = QStringLiteral("acc"),
                      const QString &refresh = QStringLiteral("ref"))
{
    return StoredAccount(id, QStringLiteral("+100") + id, QStringLiteral("Name ") + id, access + id,
                         refresh + id);
}

// Keeps the list's order, so comparing the result checks the order of accounts as well as which
// ones are there.
QStringList idsOf(const QList<StoredAccount> &accounts)
{
    QStringList ids;
    for (const StoredAccount &a : accounts)
        ids.append(a.userId());
    return ids;
}

// Goes past TokenStorage to the stored entry itself. The two can differ: after a refused deletion
// the entry is still here while accounts() reports nobody.
std::optional<QString> secureValue(const QString &key)
{
    return runSync(SecureStore::read(key));
}

// An absent flag gives an empty optional, so !signedInFlag() asks that the flag be gone; a stored
// false would not pass. Comparing with true asks that it be present and set.
std::optional<bool> signedInFlag()
{
    return Preferences::readBool(*Preferences::open(), TokenStorage::kSignedInFlag);
}

// A local data key and one sealed record, to see whether they get forgotten.
void makeLocalData()
{
    // Called for its side effect: it leaves a key in the secure store under the entry that
    // localDataExists() looks up. The returned key isn't needed.
    runSync(EncryptedStore::key());
    const QString folder = EncryptedStore::directoryFor() + QStringLiteral("/local-store/ns");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/record.kse"));
    // A failed QVERIFY returns from this helper only. The test is marked as failed, but its body
    // carries on after the call.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("sealed");
}

// Needs both the key and the record. A positive check therefore proves that neither was touched,
// while the negated one passes once either is gone.
bool localDataExists()
{
    return secureValue(EncryptedStore::keyEntry()).has_value() &&
           QFile::exists(EncryptedStore::directoryFor() + QStringLiteral("/local-store/ns/record.kse"));
}

} // namespace

// QtTest runs the private slots in the order declared here, not in the order of the bodies below.
// init() and cleanup() run around each test, and around each data row of a test that has a _data
// slot.
class TestTokenStorage : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void storedAccountJson();
    void freshDevice();
    void addAccountAppendsOrMovesAndActivates();
    void activeIdNamingNoAccount();
    void removeActive();
    void removeAccountByIdKeepsTheActiveOne();
    void lostStorageSignsOut();
    void undecodableListSignsOutWithoutQuotingIt_data();
    void undecodableListSignsOutWithoutQuotingIt();
    void unavailableStoreSignsNobodyOut();
    void legacyInstallationIsCarriedForward();
    void setDisplayName();
    void chainedWritesLandInOrder();
    void writesOfSeparateStoragesKeepEachOthersChanges();
    void renewedTokensGoToTheirOwnAccount();
    void clearWinsOverEarlierPendingWrites();
    void queuedWritesFinishAfterTheStorageIsGone();
    void clearSignsEveryoneOut();
    void signOutTheKeyringRefusesIsReportedAndFinishedLater();
    void unsafeUserIdsNeverReachPaths();
    void wipesLeftDueAreDoneAtTheNextStart();

private:
    // Held by pointer so that a test can destroy the storage at a chosen moment or replace it to
    // act out a new start.
    std::unique_ptr<TokenStorage> m_tokens;
    // User ids handed to the wiper set in init(), in call order. It belongs to the test object, so
    // writes that finish after m_tokens is gone can still append to it.
    QStringList m_wiped;
};

void TestTokenStorage::init()
{
    // Comes before the wipe, so that the wipe doesn't go through a FlakyKeyring installed by an
    // earlier test.
    SecureStore::setBackend(nullptr);
    runSync(SecureStore::wipe());
    auto prefs = Preferences::open();
    // The signed-in flag has to go along with the secure store's contents. A flag left beside an
    // empty store counts as lost storage, as lostStorageSignsOut() shows, and would sign out with
    // a notice.
    prefs->clear();
    prefs->sync();
    // Taking the notice also clears it. One left by an earlier test would break the checks that no
    // notice is shown.
    TokenStorage::takePendingSignOutNotice();
    m_wiped.clear();
    m_tokens = std::make_unique<TokenStorage>();
    // The id is taken by value, so the coroutine owns its copy. The co_return is what makes the
    // lambda a coroutine, since it awaits nothing.
    m_tokens->setAccountDataWiper([this](QString userId) -> QCoro::Task<> {
        m_wiped.append(userId);
        co_return;
    });
}

// Runs even when a check ended the test early, so a refusing keyring doesn't stay installed.
void TestTokenStorage::cleanup()
{
    SecureStore::setBackend(nullptr);
    m_tokens.reset();
}

void TestTokenStorage::storedAccountJson()
{
    // Covers two special cases at once: no display name, and a quote character inside a token.
    const StoredAccount full(QStringLiteral("u1"), QStringLiteral("+1"), std::nullopt, QStringLiteral("a\"b"),
                             QStringLiteral("r"));
    // Compares exact bytes: an absent name is written as null, not left out, and the quote is
    // escaped. The order of keys counts too; it isn't alphabetical, which is how QJsonObject would
    // write them.
    QCOMPARE(full.toJson(), QByteArray("{\"user_id\":\"u1\",\"phone_number\":\"+1\",\"display_name\":null,"
                                       "\"access_token\":\"a\\\"b\",\"refresh_token\":\"r\"}"));
    QCOMPARE(StoredAccount::fromJson(full.toJsonObject()), full);

    // Missing strings become empty, a null display name becomes an empty optional, and the unknown
    // key "extra" is ignored.
    const StoredAccount sparse = StoredAccount::fromJson(
        QJsonDocument::fromJson("{\"user_id\":\"u2\",\"display_name\":null,\"extra\":5}").object());
    QCOMPARE(sparse, StoredAccount(QStringLiteral("u2"), QString(), std::nullopt, QString(), QString()));

    // The user id is the one field that must be there, and it must be a string. Other fields may
    // be missing, but one that is present with the wrong type, like the numeric access token, is
    // refused too.
    for (const char *bad :
         {"{}", "{\"user_id\":null}", "{\"user_id\":7}", "{\"user_id\":\"u\",\"access_token\":1}"})
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 StoredAccount::fromJson(QJsonDocument::fromJson(bad).object()));

    // An empty optional passed to copyWith() means "keep the present value", so the access token
    // survives here and the name "Ann" survives the next copy. A name can't be removed this way.
    const StoredAccount renamed = full.copyWith(std::nullopt, QStringLiteral("Ann"), std::nullopt);
    QCOMPARE(renamed.displayName(), std::optional<QString>(QStringLiteral("Ann")));
    QCOMPARE(renamed.accessToken(), full.accessToken());
    QCOMPARE(renamed.copyWith(QStringLiteral("new")).displayName(), renamed.displayName());
}

// An empty store without the signed-in flag is simply a new device: no exception and no notice.
// With the flag set, the same empty store is treated as a loss.
void TestTokenStorage::freshDevice()
{
    QVERIFY(runSync(m_tokens->accounts()).isEmpty());
    QVERIFY(!runSync(m_tokens->activeAccount()));
    QVERIFY(!runSync(m_tokens->activeUserId()));
    QVERIFY(!runSync(m_tokens->accessToken()));
    QVERIFY(!runSync(m_tokens->refreshToken()));
    QVERIFY(!TokenStorage::pendingSignOutNotice());
    QVERIFY(!signedInFlag());
}

void TestTokenStorage::addAccountAppendsOrMovesAndActivates()
{
    // Each added account goes to the end of the list and becomes the active one, so after "a" and
    // "b" the active id is "b".
    runSync(m_tokens->addAccount(account(QStringLiteral("a"))));
    runSync(m_tokens->addAccount(account(QStringLiteral("b"))));
    QCOMPARE(idsOf(runSync(m_tokens->accounts())), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(runSync(m_tokens->activeUserId()), std::optional<QString>(QStringLiteral("b")));
    QCOMPARE(runSync(m_tokens->accessToken()), std::optional<QString>(QStringLiteral("accb")));
    QCOMPARE(signedInFlag(), true);
    QVERIFY(secureValue(TokenStorage::kAccountsKey)
                ->startsWith(QLatin1String("[{\"user_id\":\"a\",\"phone_number\"")));

    // An id already listed is replaced, not duplicated, and moves to the end: [a, b] becomes [b,
    // a], with "a" active again and holding the token "newa".
    runSync(m_tokens->addAccount(account(QStringLiteral("a"), QStringLiteral("new"))));
    const QList<StoredAccount> list = runSync(m_tokens->accounts());
    QCOMPARE(idsOf(list), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    QCOMPARE(list.last().accessToken(), QStringLiteral("newa"));
    QCOMPARE(runSync(m_tokens->activeAccount())->userId(), QStringLiteral("a"));
}

void TestTokenStorage::activeIdNamingNoAccount()
{
    runSync(m_tokens->addAccount(account(QStringLiteral("a"))));
    runSync(m_tokens->addAccount(account(QStringLiteral("b"))));
    // Written straight to the store, since addAccount() activates only the account it adds and so
    // can't produce this state.
    runSync(SecureStore::write(TokenStorage::kActiveKey, QStringLiteral("ghost")));
    // The two getters differ here: activeAccount() falls back to the first account listed, while
    // activeUserId() returns the stored id as it is.
    QCOMPARE(runSync(m_tokens->activeAccount())->userId(), QStringLiteral("a"));
    QCOMPARE(runSync(m_tokens->activeUserId()), std::optional<QString>(QStringLiteral("ghost")));

    const QString before = *secureValue(TokenStorage::kAccountsKey);
    // Tokens for an id that isn't listed are dropped. No account is created for them, and the
    // stored text stays the same byte for byte.
    runSync(m_tokens->store(QStringLiteral("ghost"), QStringLiteral("x"), QStringLiteral("y")));
    QCOMPARE(*secureValue(TokenStorage::kAccountsKey), before);

    // removeActive() goes by the stored id, not by the fallback account. So "ghost" is what gets
    // wiped, both real accounts stay, and "a" is then stored as the active id.
    const std::optional<StoredAccount> next = runSync(m_tokens->removeActive());
    QCOMPARE(next->userId(), QStringLiteral("a"));
    QCOMPARE(idsOf(runSync(m_tokens->accounts())), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(runSync(m_tokens->activeUserId()), std::optional<QString>(QStringLiteral("a")));
    QCOMPARE(m_wiped, QStringList{QStringLiteral("ghost")});
}

void TestTokenStorage::removeAccountByIdKeepsTheActiveOne()
{
    runSync(m_tokens->addAccount(account(QStringLiteral("a"))));
    runSync(m_tokens->addAccount(account(QStringLiteral("b"))));
    runSync(m_tokens->addAccount(account(QStringLiteral("c")))); // active

    // The result is the account that is active afterwards, not the removed one. For an unknown id
    // that is still "c".
    QCOMPARE(runSync(m_tokens->removeAccount(QStringLiteral("nobody")))->userId(), QStringLiteral("c"));
    QVERIFY2(m_wiped.isEmpty(), "an unknown id wipes nothing");
    QCOMPARE(runSync(m_tokens->accounts()).size(), 3);

    // Removing an account that isn't active leaves the active id alone and wipes just the removed
    // user's data.
    QCOMPARE(runSync(m_tokens->removeAccount(QStringLiteral("b")))->userId(), QStringLiteral("c"));
    QCOMPARE(m_wiped, QStringList{QStringLiteral("b")});
    QCOMPARE(*runSync(m_tokens->activeUserId()), QStringLiteral("c"));
    QStringList left;
    for (const StoredAccount &stored : runSync(m_tokens->accounts()))
        left << stored.userId();
    QCOMPARE(left, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));

    // Removing the active one by id hands over to the first that is left.
    QCOMPARE(runSync(m_tokens->removeAccount(QStringLiteral("c")))->userId(), QStringLiteral("a"));
    QCOMPARE(*runSync(m_tokens->activeUserId()), QStringLiteral("a"));
}

void TestTokenStorage::removeActive()
{
    // An empty result means that nobody is signed in afterwards. With no accounts to begin with,
    // the call does nothing, and the local key and record made next must outlive a second such
    // call.
    QVERIFY(!runSync(m_tokens->removeActive()));
    makeLocalData();
    QVERIFY(!runSync(m_tokens->removeActive()));
    QVERIFY2(localDataExists(), "removing with no accounts forgets nothing");

    runSync(m_tokens->addAccount(account(QStringLiteral("a"))));
    runSync(m_tokens->addAccount(account(QStringLiteral("b"))));
    // "b" was added last and so was active. Its removal hands over to "a", the first one left,
    // which is also the account returned.
    QCOMPARE(runSync(m_tokens->removeActive())->userId(), QStringLiteral("a"));
    QCOMPARE(m_wiped, QStringList{QStringLiteral("b")});
    // The local key and record are shared by the accounts on the device, so they stay while one is
    // still signed in and go with the last, as checked below.
    QVERIFY(localDataExists());

    QVERIFY(!runSync(m_tokens->removeActive()));
    QCOMPARE(m_wiped, (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    QVERIFY(!secureValue(TokenStorage::kActiveKey));
    QVERIFY(!secureValue(TokenStorage::kAccountsKey));
    QVERIFY(!signedInFlag());
    QVERIFY(!localDataExists());
    QVERIFY2(!TokenStorage::pendingSignOutNotice(), "a normal sign-out shows no notice");
    QVERIFY(runSync(m_tokens->accounts()).isEmpty());
}

void TestTokenStorage::lostStorageSignsOut()
{
    makeLocalData();
    runSync(SecureStore::write(QStringLiteral("settings_proxy"), QStringLiteral("{}")));
    // The flag says that somebody is signed in while the store holds no account list. This
    // mismatch is what marks the storage as lost.
    Preferences::open()->setValue(TokenStorage::kSignedInFlag, true);

    QVERIFY(runSync(m_tokens->accounts()).isEmpty());
    QVERIFY(TokenStorage::pendingSignOutNotice()->startsWith(
        QLatin1String("This device's secure storage couldn't")));
    // An unrelated entry goes as well: lost storage empties the secure store as a whole, not just
    // the token entries.
    QVERIFY(!secureValue(QStringLiteral("settings_proxy")));
    QVERIFY(!localDataExists());
    QVERIFY(!signedInFlag());
    // pendingSignOutNotice() only looks, whereas takePendingSignOutNotice() hands the notice over
    // once and clears it.
    QVERIFY(TokenStorage::takePendingSignOutNotice());
    QVERIFY(!TokenStorage::pendingSignOutNotice());
}

void TestTokenStorage::undecodableListSignsOutWithoutQuotingIt_data()
{
    // The rows fail at different depths: broken JSON, valid JSON of the wrong shape, and array
    // items that aren't usable accounts. Each holds the same marker token, so the test can search
    // the log for it.
    QTest::addColumn<QString>("stored");
    QTest::newRow("not JSON") << "[{\"user_id\":\"a\",\"access_token\":\"SECRET-TOKEN\"";
    QTest::newRow("not an array") << "{\"user_id\":\"a\",\"access_token\":\"SECRET-TOKEN\"}";
    QTest::newRow("account without id") << "[{\"access_token\":\"SECRET-TOKEN\"}]";
    QTest::newRow("account not an object") << "[\"SECRET-TOKEN\"]";
}

void TestTokenStorage::undecodableListSignsOutWithoutQuotingIt()
{
    QFETCH(QString, stored);
    makeLocalData();
    runSync(SecureStore::write(TokenStorage::kAccountsKey, stored));
    g_logLines.clear();
    // The handler is swapped in for the one call under test. No check stands between the two
    // installs, because a failing one would return and leave captureLog in place for later tests.
    const auto previous = qInstallMessageHandler(captureLog);
    const QList<StoredAccount> accounts = runSync(m_tokens->accounts());
    qInstallMessageHandler(previous);
    QVERIFY(accounts.isEmpty());
    QVERIFY(TokenStorage::pendingSignOutNotice());
    QVERIFY(!secureValue(TokenStorage::kAccountsKey));
    QVERIFY(!localDataExists());
    const QString log = g_logLines.join(QLatin1Char('\n'));
    // The log has to say why everyone was signed out, yet must not quote the stored text, which
    // can hold tokens.
    QVERIFY2(log.contains(QLatin1String("token storage: unreadable, signing out: ")), qPrintable(log));
    QVERIFY2(!log.contains(QLatin1String("SECRET-TOKEN")), qPrintable(log));
}

void TestTokenStorage::unavailableStoreSignsNobodyOut()
{
    runSync(m_tokens->addAccount(account(QStringLiteral("a"))));
    makeLocalData();
    // Wraps the backend already in use, so the account and key written above can still be read
    // once the failures are switched off.
    auto flaky = std::make_shared<FlakyKeyring>(SecureStore::backend());
    SecureStore::setBackend(flaky);
    // A read that fails isn't proof that the data is gone. The error must reach the caller, for
    // writes too, because each has to read the list before changing it.
    flaky->failReads = true;
    QVERIFY_THROWS_EXCEPTION(SecureStoreException, runSync(m_tokens->accounts()));
    QVERIFY_THROWS_EXCEPTION(SecureStoreException, runSync(m_tokens->accessToken()));
    QVERIFY_THROWS_EXCEPTION(SecureStoreException, runSync(m_tokens->removeActive()));
    QVERIFY_THROWS_EXCEPTION(
        SecureStoreException,
        runSync(m_tokens->store(QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("y"))));
    // Switched off before the checks, since localDataExists() reads through this same backend.
    flaky->failReads = false;

    QVERIFY(!TokenStorage::pendingSignOutNotice());
    QVERIFY(localDataExists());
    QCOMPARE(signedInFlag(), true);
    QCOMPARE(m_wiped, QStringList());
    // Still the first token: the refused store() left no "x" behind, then or later.
    QCOMPARE(runSync(m_tokens->accessToken()), std::optional<QString>(QStringLiteral("acca")));
}

void TestTokenStorage::legacyInstallationIsCarriedForward()
{
    {
        // The block lets go of the preferences handle before accounts() carries the old tokens
        // over.
        auto prefs = Preferences::open();
        prefs->setValue(TokenStorage::kLegacyAccessKey, QStringLiteral("old-access"));
        prefs->setValue(TokenStorage::kLegacyRefreshKey, QStringLiteral("old-refresh"));
    }
    const QList<StoredAccount> list = runSync(m_tokens->accounts());
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first(), StoredAccount(QStringLiteral("legacy"), QString(), std::nullopt,
                                         QStringLiteral("old-access"), QStringLiteral("old-refresh")));
    QCOMPARE(runSync(m_tokens->activeUserId()), std::optional<QString>(QStringLiteral("legacy")));
    {
        auto prefs = Preferences::open();
        // The old plain entries must be gone, and the new keys must not turn up here either: the
        // tokens now live in the secure store alone.
        for (const QString &key : {TokenStorage::kLegacyAccessKey, TokenStorage::kLegacyRefreshKey,
                                   TokenStorage::kAccountsKey, TokenStorage::kActiveKey})
            QVERIFY2(!prefs->contains(key), qPrintable(key));
    }
    QVERIFY(secureValue(TokenStorage::kAccountsKey));
    QCOMPARE(signedInFlag(), true);

    // The arguments run display name, phone number, user id. The tokens are kept, and the stored
    // active id changes along with the account's own.
    runSync(m_tokens->adoptIdentity(QStringLiteral("Ann"), QStringLiteral("+155"), QStringLiteral("u-1")));
    const std::optional<StoredAccount> adopted = runSync(m_tokens->activeAccount());
    QCOMPARE(*adopted, StoredAccount(QStringLiteral("u-1"), QStringLiteral("+155"), QStringLiteral("Ann"),
                                     QStringLiteral("old-access"), QStringLiteral("old-refresh")));
    QCOMPARE(runSync(m_tokens->activeUserId()), std::optional<QString>(QStringLiteral("u-1")));

    // Only the migrated account is renamed.
    runSync(m_tokens->adoptIdentity(QStringLiteral("Bob"), QStringLiteral("+2"), QStringLiteral("u-2")));
    QCOMPARE(idsOf(runSync(m_tokens->accounts())), QStringList{QStringLiteral("u-1")});
}

void TestTokenStorage::setDisplayName()
{
    runSync(m_tokens->addAccount(account(QStringLiteral("a"))));
    runSync(m_tokens->setDisplayName(QStringLiteral("a"), QStringLiteral("Zed")));
    QCOMPARE(runSync(m_tokens->activeAccount())->displayName(),
             std::optional<QString>(QStringLiteral("Zed")));
    // An empty optional leaves the name as it was, matching copyWith().
    runSync(m_tokens->setDisplayName(QStringLiteral("a"), std::nullopt));
    QCOMPARE(runSync(m_tokens->activeAccount())->displayName(),
             std::optional<QString>(QStringLiteral("Zed")));
    // A name for an unknown id is ignored and adds no account.
    runSync(m_tokens->setDisplayName(QStringLiteral("nobody"), QStringLiteral("X")));
    QCOMPARE(runSync(m_tokens->accounts()).size(), 1);
}

void TestTokenStorage::chainedWritesLandInOrder()
{
    runSync(m_tokens->addAccount(account(QStringLiteral("a"))));
    // The coroutine reaches its captures through this closure, so the closure has to outlive the
    // run. As a named local it lasts until runSync() has returned.
    auto writes = [&]() -> QCoro::Task<> {
        // Started together: each read-modify-write waits for the one before.
        auto first = m_tokens->store(QStringLiteral("a"), QStringLiteral("a1"), QStringLiteral("r1"));
        auto added = m_tokens->addAccount(account(QStringLiteral("b")));
        auto second = m_tokens->store(QStringLiteral("a"), QStringLiteral("a2"), QStringLiteral("r2"));
        // Takes effect only if the addition of "b" has already landed, because an unknown id is
        // ignored.
        auto named = m_tokens->setDisplayName(QStringLiteral("b"), QStringLiteral("Bee"));
        // A QCoro task starts when it is called, so the order of the calls above sets the order of
        // the writes. The awaits only wait for them to finish.
        co_await std::move(first);
        co_await std::move(added);
        co_await std::move(second);
        co_await std::move(named);
    };
    runSync(writes());
    const QList<StoredAccount> list = runSync(m_tokens->accounts());
    QCOMPARE(idsOf(list), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(list.first().accessToken(), QStringLiteral("a2"));
    QCOMPARE(list.first().refreshToken(), QStringLiteral("r2"));
    QCOMPARE(list.last().displayName(), std::optional<QString>(QStringLiteral("Bee")));
}

void TestTokenStorage::writesOfSeparateStoragesKeepEachOthersChanges()
{
    // The app holds several storages (the session's, the store's, short-lived
    // ones); a write of one must not put back the list another just changed.
    runSync(m_tokens->addAccount(account(QStringLiteral("a"))));
    runSync(m_tokens->addAccount(account(QStringLiteral("b"))));
    // A second object over the same stored list. Waiting in line within one object would not be
    // enough here.
    TokenStorage other;
    auto writes = [&]() -> QCoro::Task<> {
        // One storage renames "a" while the other renews its tokens. Were either to write back a
        // list it read earlier, the name or the tokens would be lost.
        auto named = m_tokens->setDisplayName(QStringLiteral("a"), QStringLiteral("Renamed 🌿"));
        auto renamed = other.setDisplayName(QStringLiteral("b"), QStringLiteral("Bee"));
        auto renewed = other.store(QStringLiteral("a"), QStringLiteral("a2"), QStringLiteral("r2"));
        co_await std::move(named);
        co_await std::move(renamed);
        co_await std::move(renewed);
    };
    runSync(writes());
    // Read through a new storage, so the result comes from what was stored and not from what
    // either writer remembers.
    const QList<StoredAccount> list = runSync(TokenStorage().accounts());
    QCOMPARE(idsOf(list), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(list.first().displayName(), std::optional<QString>(QStringLiteral("Renamed 🌿")));
    QCOMPARE(list.first().accessToken(), QStringLiteral("a2"));
    QCOMPARE(list.last().displayName(), std::optional<QString>(QStringLiteral("Bee")));
}

void TestTokenStorage::renewedTokensGoToTheirOwnAccount()
{
    runSync(m_tokens->addAccount(account(QStringLiteral("a"))));
    // The renewal for "a" answers after the user switched to "b".
    runSync(m_tokens->addAccount(account(QStringLiteral("b"))));
    // store() goes by the id it is given, not by the active account. "b" keeps "accb" and stays
    // the one whose token is handed out.
    runSync(m_tokens->store(QStringLiteral("a"), QStringLiteral("renewed"), QStringLiteral("renewed-r")));
    const QList<StoredAccount> list = runSync(m_tokens->accounts());
    QCOMPARE(list.first().accessToken(), QStringLiteral("renewed"));
    QCOMPARE(list.last().accessToken(), QStringLiteral("accb"));
    QCOMPARE(runSync(m_tokens->accessToken()), std::optional<QString>(QStringLiteral("accb")));
}

void TestTokenStorage::clearWinsOverEarlierPendingWrites()
{
    runSync(m_tokens->addAccount(account(QStringLiteral("a"))));
    auto race = [&]() -> QCoro::Task<> {
        auto renewed = m_tokens->store(QStringLiteral("a"), QStringLiteral("late"), QStringLiteral("late"));
        auto added = m_tokens->addAccount(account(QStringLiteral("b")));
        // Started last, so it must also land last. If it overtook the addition of "b", that write
        // would bring back a list and the signed-in flag after everyone was signed out.
        auto cleared = m_tokens->clear();
        co_await std::move(renewed);
        co_await std::move(added);
        co_await std::move(cleared);
    };
    runSync(race());
    QVERIFY(!secureValue(TokenStorage::kAccountsKey));
    QVERIFY(!secureValue(TokenStorage::kActiveKey));
    QVERIFY(!signedInFlag());
    QVERIFY(runSync(m_tokens->accounts()).isEmpty());
    QVERIFY(!TokenStorage::pendingSignOutNotice());
}

void TestTokenStorage::queuedWritesFinishAfterTheStorageIsGone()
{
    runSync(m_tokens->addAccount(account(QStringLiteral("a"))));
    runSync(m_tokens->addAccount(account(QStringLiteral("b"))));
    // Queued behind one another, then the object that queued them goes (as
    // at the app's teardown): each write still lands, in order.
    QCoro::Task<> renewed = m_tokens->store(QStringLiteral("a"), QStringLiteral("a2"), QStringLiteral("r2"));
    QCoro::Task<> named = m_tokens->setDisplayName(QStringLiteral("a"), QStringLiteral("Zed 🦓"));
    QCoro::Task<std::optional<StoredAccount>> removed = m_tokens->removeAccount(QStringLiteral("b"));
    // None of the three tasks has been awaited yet, so whatever a waiting write needs must outlive
    // this object.
    m_tokens.reset();
    auto finish = [&]() -> QCoro::Task<> {
        co_await std::move(renewed);
        co_await std::move(named);
        co_await std::move(removed);
    };
    runSync(finish());
    // The wiper set on the destroyed storage is still called for the queued removal.
    QCOMPARE(m_wiped, QStringList{QStringLiteral("b")});
    const QList<StoredAccount> list = runSync(TokenStorage().accounts());
    QCOMPARE(idsOf(list), QStringList{QStringLiteral("a")});
    QCOMPARE(list.first().accessToken(), QStringLiteral("a2"));
    QCOMPARE(list.first().displayName(), std::optional<QString>(QStringLiteral("Zed 🦓")));
}

void TestTokenStorage::clearSignsEveryoneOut()
{
    runSync(m_tokens->addAccount(account(QStringLiteral("a"))));
    runSync(m_tokens->addAccount(account(QStringLiteral("b"))));
    makeLocalData();
    {
        auto prefs = Preferences::open();
        // An old token entry beside current accounts: clear() has to remove it too, or the next
        // start could carry it forward as an account.
        prefs->setValue(TokenStorage::kLegacyAccessKey, QStringLiteral("x"));
        prefs->setValue(QStringLiteral("settings_theme_mode"), QStringLiteral("dark"));
    }
    runSync(m_tokens->clear());
    // Wiped in list order, one call for each account.
    QCOMPARE(m_wiped, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QVERIFY(!secureValue(TokenStorage::kAccountsKey));
    QVERIFY(!secureValue(TokenStorage::kActiveKey));
    QVERIFY(!localDataExists());
    auto prefs = Preferences::open();
    QVERIFY(!prefs->contains(TokenStorage::kLegacyAccessKey));
    QVERIFY(!prefs->contains(TokenStorage::kSignedInFlag));
    // In the preferences clear() removes its own keys only, so settings that don't concern sign-in
    // survive.
    QCOMPARE(prefs->value(QStringLiteral("settings_theme_mode")).toString(), QStringLiteral("dark"));
    QVERIFY(runSync(m_tokens->accounts()).isEmpty());
    QVERIFY(!TokenStorage::pendingSignOutNotice());
}

void TestTokenStorage::signOutTheKeyringRefusesIsReportedAndFinishedLater()
{
    auto flaky = std::make_shared<FlakyKeyring>(SecureStore::backend());
    SecureStore::setBackend(flaky);
    runSync(m_tokens->addAccount(account(QStringLiteral("a"))));
    runSync(m_tokens->addAccount(account(QStringLiteral("b"))));

    // A refused write of the shorter list changes nothing, and says so: the
    // account still signed in keeps its data.
    flaky->failWrites = true;
    QVERIFY_THROWS_EXCEPTION(SecureStoreException, runSync(m_tokens->removeActive()));
    QCOMPARE(idsOf(runSync(m_tokens->accounts())), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(m_wiped, QStringList());
    flaky->failWrites = false;
    // The same call succeeds once writes work again, so a refused removal can simply be repeated.
    runSync(m_tokens->removeActive());
    QCOMPARE(m_wiped, QStringList{QStringLiteral("b")});

    // The last account, whose entry the keyring refuses to delete: the failure
    // reaches the caller and the account is out all the same.
    flaky->failRemoves = true;
    // Caught by hand because the exception's contents are checked, not just its type. It names the
    // users concerned and carries the keyring's own error text.
    try {
        runSync(m_tokens->removeActive());
        QFAIL("a sign-out the keyring refused was reported as done");
    } catch (const SignOutIncomplete &error) {
        QCOMPARE(error.userIds(), QStringList{QStringLiteral("a")});
        QVERIFY(error.toString().contains("IsLocked"));
    }
    // The entry is still in the keyring, as the check after the next start shows. The account is
    // hidden by a record of the unfinished sign-out.
    QVERIFY(runSync(m_tokens->accounts()).isEmpty());
    QVERIFY(!runSync(m_tokens->activeAccount()));
    // Out all the same, so its data goes.
    QCOMPARE(m_wiped, (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    // The wipe itself was carried out, so nothing may be left for a later start to wipe.
    QVERIFY(!Preferences::open()->contains(TokenStorage::kWipesDueKey));

    // A start while the keyring still refuses: nobody comes back.
    m_tokens = std::make_unique<TokenStorage>();
    QVERIFY(runSync(m_tokens->accounts()).isEmpty());
    // Proves that the empty list above comes from the sign-out record and not from a deletion that
    // worked after all.
    QVERIFY(secureValue(TokenStorage::kAccountsKey));
    QVERIFY(!TokenStorage::pendingSignOutNotice());

    // The next start with a working keyring finishes the sign-out.
    flaky->failRemoves = false;
    m_tokens = std::make_unique<TokenStorage>();
    QVERIFY(runSync(m_tokens->accounts()).isEmpty());
    // The deletion may still be under way when accounts() returns, so these checks are repeated
    // while the event loop runs.
    QTRY_VERIFY(!secureValue(TokenStorage::kAccountsKey));
    QTRY_VERIFY(TokenStorage::pendingSignOuts().isEmpty());
    QVERIFY(!signedInFlag());

    // Signing in again later is not hidden by the old record.
    runSync(m_tokens->addAccount(account(QStringLiteral("a"))));
    QCOMPARE(idsOf(runSync(m_tokens->accounts())), QStringList{QStringLiteral("a")});

    // Signing everyone out at once: the same.
    flaky->failRemoves = true;
    QVERIFY_THROWS_EXCEPTION(SignOutIncomplete, runSync(m_tokens->clear()));
    m_tokens = std::make_unique<TokenStorage>();
    QVERIFY(runSync(m_tokens->accounts()).isEmpty());
    flaky->failRemoves = false;
    // Added without a restart, while the refused entry may still hold "a". The new list must
    // contain "c" alone and not bring the signed-out account back.
    runSync(m_tokens->addAccount(account(QStringLiteral("c"))));
    QCOMPARE(idsOf(runSync(m_tokens->accounts())), QStringList{QStringLiteral("c")});
}

void TestTokenStorage::unsafeUserIdsNeverReachPaths()
{
    // Ids that could not serve as one folder name: empty, the two dot names, either kind of slash,
    // a NUL and a line break.
    const QStringList unsafe = {QString(),
                                QStringLiteral("."),
                                QStringLiteral(".."),
                                QStringLiteral("../x"),
                                QStringLiteral("a/b"),
                                QStringLiteral("a\\b"),
                                QStringLiteral("a") + QChar(0),
                                QStringLiteral("a\nb")};
    for (const QString &id : unsafe) {
        QVERIFY2(!isSafePathComponent(id), qPrintable(id));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, runSync(m_tokens->addAccount(account(id))));
        // Refused although there is no "legacy" account to rename, so the id is checked before the
        // accounts are looked at.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 runSync(m_tokens->adoptIdentity(std::nullopt, QString(), id)));
    }
    // Dots are refused only when they make up "." or ".."; three dots, or a dot inside a name, are
    // ordinary.
    for (const QString &id :
         {QStringLiteral("u-1"), QStringLiteral("..."), QStringLiteral("a.b"), QStringLiteral("7f3c2e")})
        QVERIFY2(isSafePathComponent(id), qPrintable(id));
    QVERIFY(runSync(m_tokens->accounts()).isEmpty());

    // An unsafe id that is already stored is removed without wiping any path.
    runSync(SecureStore::write(TokenStorage::kAccountsKey,
                               QStringLiteral("[{\"user_id\":\"../../x\"},{\"user_id\":\"ok\"}]")));
    // Both entries are written directly, since addAccount() would refuse such an id.
    runSync(SecureStore::write(TokenStorage::kActiveKey, QStringLiteral("../../x")));
    QCOMPARE(runSync(m_tokens->removeActive())->userId(), QStringLiteral("ok"));
    QCOMPARE(m_wiped, QStringList());
}

void TestTokenStorage::wipesLeftDueAreDoneAtTheNextStart()
{
    // The app stopped between a sign-out's write and its wipe ("gone"), or
    // before the write ("kept", still listed).
    runSync(m_tokens->addAccount(account(QStringLiteral("kept"))));
    {
        auto prefs = Preferences::open();
        // Holds the ids whose data is still to be wiped. An entry here doesn't prove that the
        // sign-out happened, so the account list decides.
        prefs->setValue(TokenStorage::kWipesDueKey,
                        QStringList{QStringLiteral("gone"), QStringLiteral("kept")});
        prefs->sync();
    }
    m_tokens = std::make_unique<TokenStorage>();
    QStringList wiped;
    // The storage already exists when the wiper is set, so due wipes have to wait for it. This one
    // fills a local list, apart from what init()'s wiper records.
    m_tokens->setAccountDataWiper([&wiped](QString userId) -> QCoro::Task<> {
        wiped.append(userId);
        co_return;
    });
    QTRY_VERIFY(!Preferences::open()->contains(TokenStorage::kWipesDueKey));
    // "gone" is no longer listed and so gets wiped. "kept" is still signed in: it is struck off
    // the due list with its data left alone.
    QCOMPARE(wiped, QStringList{QStringLiteral("gone")});
    QCOMPARE(idsOf(runSync(m_tokens->accounts())), QStringList{QStringLiteral("kept")});
}

// Runs the tests under a QCoreApplication, without a GUI. The event loop is needed by the QTRY
// checks.
QTEST_GUILESS_MAIN(TestTokenStorage)
#include "tst_token_storage.moc"
