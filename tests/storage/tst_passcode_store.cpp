/*
 * Checks PasscodeStore on top of SecureStore, above all what remains when a keyring operation
 * fails halfway. The tests run the store's coroutines to their end with runSync, then ask the
 * store again or read the saved salt and hash directly. Failure tests put a FlakyKeyring in front
 * of the backend, after storing a passcode where they need one. The backend is shared by
 * everything that uses SecureStore, so it is reset before and after each test. The rule behind the
 * failure tests is that a hash must not be left without the salt it was made from.
 */
#include "TestUtil.h"
#include "core/config/Preferences.h"
#include "core/storage/PasscodeStore.h"
#include "core/storage/SecureStore.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtTest/QTest>

namespace {

// The real keyring, with switches that make chosen operations fail the way an
// unavailable keyring does.
class FlakyKeyring : public SecureStoreBackend {
public:
    explicit FlakyKeyring(std::shared_ptr<SecureStoreBackend> real) : m_real(std::move(real)) {}
    bool failReads = false;
    // Refusals go by key, so a salt write can succeed while the hash write fails. That produces
    // the half-finished states the tests are after.
    QSet<QString> failWritesOf;
    QSet<QString> failRemovesOf;

    // The key is taken by value because a coroutine keeps its own copy across co_await, where a
    // reference could dangle.
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // The check comes before forwarding, so a refused call leaves the wrapped backend
        // unchanged. In a coroutine the exception is kept in the task and reaches whoever awaits
        // it.
        if (failReads)
            throw SecureStoreException(QStringLiteral("org.freedesktop.Secret.Error.IsLocked"));
        co_return co_await m_real->read(key);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        if (failWritesOf.contains(key))
            throw SecureStoreException(QStringLiteral("org.freedesktop.DBus.Error.NoReply"));
        co_await m_real->write(key, value);
    }
    QCoro::Task<> remove(QString key) override
    {
        if (failRemovesOf.contains(key))
            throw SecureStoreException(QStringLiteral("org.freedesktop.DBus.Error.NoReply"));
        co_await m_real->remove(key);
    }
    QCoro::Task<> wipe() override { co_await m_real->wipe(); }

private:
    // Shared ownership keeps the wrapped backend alive, so values stored before the wrapper was
    // installed can still be read through it.
    std::shared_ptr<SecureStoreBackend> m_real;
};

// Looks past PasscodeStore at the raw value, empty when the key is absent. It reads through the
// current backend, so failReads would make it throw.
std::optional<QString> secureValue(const QString &key)
{
    return runSync(SecureStore::read(key));
}

} // namespace

class TestPasscodeStore : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before and cleanup after each test function, and for each row of those
    // with data.
    void init();
    void cleanup();
    void nothingStored();
    void hashFormatAndKnownAnswer();
    void matchesOnlyTheExactCode_data();
    void matchesOnlyTheExactCode();
    void changingTheCodeDrawsANewSalt();
    void valuesInPreferencesMoveToSecureStore();
    void clearRemovesPasscodeAndSettings();
    void unreadableSecureStoreMeansNoPasscode();
    void failedHashWriteKeepsTheOldPasscode();
    void failedHashWriteWithoutOldPasscodeLeavesNone();
    void refusedClearNeverLeavesAHashWithoutItsSalt_data();
    void refusedClearNeverLeavesAHashWithoutItsSalt();

private:
    std::shared_ptr<FlakyKeyring> installFlaky();
    PasscodeStore m_store;
};

void TestPasscodeStore::init()
{
    // The backend is reset first, because clear() would throw if a wrapper that refuses deletions
    // were still in place. Clearing then gives each row an empty start, although m_store is
    // shared.
    SecureStore::setBackend(nullptr);
    runSync(m_store.clear());
}

void TestPasscodeStore::cleanup()
{
    // Also runs after a failed check, so a wrapper with its switches on cannot leak into the next
    // test.
    SecureStore::setBackend(nullptr);
}

std::shared_ptr<FlakyKeyring> TestPasscodeStore::installFlaky()
{
    // Wraps whatever backend is current. The caller gets the same object that SecureStore uses, so
    // a switch flipped later takes effect on the next call.
    auto flaky = std::make_shared<FlakyKeyring>(SecureStore::backend());
    SecureStore::setBackend(flaky);
    return flaky;
}

void TestPasscodeStore::nothingStored()
{
    QVERIFY(!runSync(m_store.isSet()));
    // Without a stored hash no code may match, not even a null one.
    QVERIFY(!runSync(m_store.matches(QString())));
    QVERIFY(!runSync(m_store.matches(QStringLiteral("1234"))));
    QCOMPARE(runSync(m_store.autoLockSeconds()), 0);
    QVERIFY(!runSync(m_store.biometricEnabled()));
}

void TestPasscodeStore::hashFormatAndKnownAnswer()
{
    // Computed outside this code base: sha256("c2FsdHNhbHRzYWx0c2FsdA==:12:34").
    QCOMPARE(PasscodeStore::hashOf(QStringLiteral("c2FsdHNhbHRzYWx0c2FsdA=="), QStringLiteral("12:34")),
             QStringLiteral("b9f9016aa59aa304f6cc121d5bbaa699e51768563c80d2e7029b7f8a6eccdb23"));

    runSync(m_store.setPasscode(QStringLiteral("2468")));
    const std::optional<QString> salt = secureValue(PasscodeStore::kSaltKey);
    const std::optional<QString> hash = secureValue(PasscodeStore::kHashKey);
    QVERIFY(salt && hash);
    // 16 bytes are 128 bits, which take 22 characters of 6 bits and two "=" as padding. The
    // alphabet is the URL-safe one, with "-" and "_" for "+" and "/".
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{22}==$")).match(*salt).hasMatch(),
             qPrintable(*salt));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(*hash).hasMatch());
    QCOMPARE(*hash, PasscodeStore::hashOf(*salt, QStringLiteral("2468")));
    QCOMPARE(QByteArray::fromBase64(salt->toLatin1(), QByteArray::Base64UrlEncoding).size(), 16);
    QVERIFY(runSync(m_store.isSet()));
}

void TestPasscodeStore::matchesOnlyTheExactCode_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("matches");
    QTest::newRow("same") << "1234"
                          << "1234" << true;
    QTest::newRow("last character differs") << "1234"
                                            << "1235" << false;
    QTest::newRow("prefix") << "1234"
                            << "123" << false;
    QTest::newRow("longer") << "1234"
                            << "12345" << false;
    QTest::newRow("empty") << "1234"
                           << "" << false;
    QTest::newRow("with colon") << "12:34"
                                << "12:34" << true;
    // The same characters with the colon shifted: the hashed text ends in ":12:34" for one and
    // ":123:4" for the other.
    QTest::newRow("colon moved") << "12:34"
                                 << "123:4" << false;
    // The last character lies outside the basic plane and takes two QChars, so surrogate pairs are
    // covered too.
    QTest::newRow("non-ascii") << QStringLiteral("пароль😀") << QStringLiteral("пароль😀") << true;
}

void TestPasscodeStore::matchesOnlyTheExactCode()
{
    QFETCH(QString, stored);
    QFETCH(QString, entered);
    QFETCH(bool, matches);
    runSync(m_store.setPasscode(stored));
    QCOMPARE(runSync(m_store.matches(entered)), matches);
    // Tests the comparison without the store, using a fixed salt. Both hashes are 64 digits long,
    // so only their content can decide.
    QCOMPARE(PasscodeStore::constantTimeEquals(PasscodeStore::hashOf(QStringLiteral("s"), stored),
                                               PasscodeStore::hashOf(QStringLiteral("s"), entered)),
             matches);
}

void TestPasscodeStore::changingTheCodeDrawsANewSalt()
{
    runSync(m_store.setPasscode(QStringLiteral("1111")));
    const auto firstHash = secureValue(PasscodeStore::kHashKey);
    const auto firstSalt = secureValue(PasscodeStore::kSaltKey);
    // The code is the same as before, so a different hash can only come from a new salt.
    runSync(m_store.setPasscode(QStringLiteral("1111")));
    QVERIFY(secureValue(PasscodeStore::kHashKey) != firstHash);
    QVERIFY(secureValue(PasscodeStore::kSaltKey) != firstSalt);
    QVERIFY(runSync(m_store.matches(QStringLiteral("1111"))));

    runSync(m_store.setPasscode(QStringLiteral("9999")));
    QVERIFY(!runSync(m_store.matches(QStringLiteral("1111"))));
    QVERIFY(runSync(m_store.matches(QStringLiteral("9999"))));
}

void TestPasscodeStore::valuesInPreferencesMoveToSecureStore()
{
    // The hash below is made from this exact text, so salt and hash must both move unchanged for
    // the code to keep matching.
    const QString salt = QStringLiteral("c2FsdHNhbHRzYWx0c2FsdA==");
    {
        // The inner scope ends this handle before the store looks at the preferences.
        auto prefs = Preferences::open();
        prefs->setValue(PasscodeStore::kSaltKey, salt);
        prefs->setValue(PasscodeStore::kHashKey, PasscodeStore::hashOf(salt, QStringLiteral("12:34")));
    }
    QVERIFY(runSync(m_store.isSet()));
    QVERIFY(runSync(m_store.matches(QStringLiteral("12:34"))));
    QCOMPARE(secureValue(PasscodeStore::kSaltKey), std::optional<QString>(salt));
    QVERIFY(secureValue(PasscodeStore::kHashKey));
    auto prefs = Preferences::open();
    // Moving means the old copies are gone; a mere copy would leave the hash in the ordinary
    // preferences.
    QVERIFY(!prefs->contains(PasscodeStore::kSaltKey));
    QVERIFY(!prefs->contains(PasscodeStore::kHashKey));
}

void TestPasscodeStore::clearRemovesPasscodeAndSettings()
{
    runSync(m_store.setPasscode(QStringLiteral("1234")));
    runSync(m_store.setAutoLockSeconds(300));
    runSync(m_store.setBiometricEnabled(true));
    // The values are first seen to be set, so the 0 and false after clear() prove that they were
    // removed.
    QCOMPARE(runSync(m_store.autoLockSeconds()), 300);
    QVERIFY(runSync(m_store.biometricEnabled()));
    runSync(m_store.clear());
    QVERIFY(!runSync(m_store.isSet()));
    QVERIFY(!runSync(m_store.matches(QStringLiteral("1234"))));
    QVERIFY(!secureValue(PasscodeStore::kSaltKey));
    QCOMPARE(runSync(m_store.autoLockSeconds()), 0);
    QVERIFY(!runSync(m_store.biometricEnabled()));
}

void TestPasscodeStore::unreadableSecureStoreMeansNoPasscode()
{
    runSync(m_store.setPasscode(QStringLiteral("1234")));
    // Installed only now, so there is a real passcode that the read errors hide.
    auto flaky = installFlaky();
    flaky->failReads = true;
    // A read error counts as "no passcode" and does not reach the caller as an exception.
    QVERIFY(!runSync(m_store.isSet()));
    QVERIFY(!runSync(m_store.matches(QStringLiteral("1234"))));
    flaky->failReads = false;
    // Once reads work again the code matches, so nothing was deleted or rewritten during the
    // outage.
    QVERIFY(runSync(m_store.matches(QStringLiteral("1234"))));
}

void TestPasscodeStore::failedHashWriteKeepsTheOldPasscode()
{
    runSync(m_store.setPasscode(QStringLiteral("1234")));
    auto flaky = installFlaky();
    flaky->failWritesOf.insert(PasscodeStore::kHashKey);
    QVERIFY_THROWS_EXCEPTION(SecureStoreException, runSync(m_store.setPasscode(QStringLiteral("5678"))));
    // The old hash only fits the old salt. If the failed change left its new salt behind, 1234
    // would stop matching as well.
    QVERIFY(runSync(m_store.matches(QStringLiteral("1234"))));
    QVERIFY(!runSync(m_store.matches(QStringLiteral("5678"))));
}

void TestPasscodeStore::failedHashWriteWithoutOldPasscodeLeavesNone()
{
    auto flaky = installFlaky();
    flaky->failWritesOf.insert(PasscodeStore::kHashKey);
    QVERIFY_THROWS_EXCEPTION(SecureStoreException, runSync(m_store.setPasscode(QStringLiteral("5678"))));
    QVERIFY(!runSync(m_store.isSet()));
    // With no earlier passcode to return to, the salt drawn for the failed attempt must not stay
    // either.
    QVERIFY(!secureValue(PasscodeStore::kSaltKey));
}

void TestPasscodeStore::refusedClearNeverLeavesAHashWithoutItsSalt_data()
{
    QTest::addColumn<QString>("refused");
    QTest::addColumn<bool>("stillSet");
    // If the hash cannot be deleted, the salt must stay too, so the passcode keeps working. If
    // only the salt is refused, the hash must already be gone. Both rows hold when clear() deletes
    // the hash before the salt.
    QTest::newRow("hash delete refused") << PasscodeStore::kHashKey << true;
    QTest::newRow("salt delete refused") << PasscodeStore::kSaltKey << false;
}

void TestPasscodeStore::refusedClearNeverLeavesAHashWithoutItsSalt()
{
    QFETCH(QString, refused);
    QFETCH(bool, stillSet);
    runSync(m_store.setPasscode(QStringLiteral("1234")));
    runSync(m_store.setAutoLockSeconds(60));
    auto flaky = installFlaky();
    flaky->failRemovesOf.insert(refused);
    // The caller hears of the refusal and the settings stay as they were.
    QVERIFY_THROWS_EXCEPTION(SecureStoreException, runSync(m_store.clear()));
    QCOMPARE(runSync(m_store.autoLockSeconds()), 60);
    // Either the passcode still works or it is gone: never a hash that no
    // code can match.
    QCOMPARE(runSync(m_store.isSet()), stillSet);
    QCOMPARE(runSync(m_store.matches(QStringLiteral("1234"))), stillSet);
    // Allows no hash at all, or a hash together with its salt. A leftover salt alone is accepted.
    QVERIFY(!secureValue(PasscodeStore::kHashKey) || secureValue(PasscodeStore::kSaltKey));
    // With the refusal lifted, a second clear() must finish from either state, including the one
    // where the hash is already gone and only the salt is left.
    flaky->failRemovesOf.clear();
    runSync(m_store.clear());
    QVERIFY(!runSync(m_store.isSet()));
    QVERIFY(!secureValue(PasscodeStore::kSaltKey));
}

QTEST_GUILESS_MAIN(TestPasscodeStore)
#include "tst_passcode_store.moc"
