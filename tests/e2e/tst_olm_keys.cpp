// The device's one-time keys and fallback key on the server: topped up to
// the number kept there, the fallback key turned when it is old or gone, and
// keys that never reached the server sent again.
#include "SecretHarness.h"
#include "e2e/E2eStore.h"
#include "e2e/E2eStoreException.h"
#include "e2e/OlmMachine.h"
#include "e2e/SqlQuery.h"

#include <QtCore/QDateTime>

namespace {

constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;

// One device's Olm machine over its own store, talking to the fake server.
struct KeysFixture {
    SecretHarness h;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<ApiE2eTransport> transport;
    std::unique_ptr<E2eStore> store;
    std::unique_ptr<OlmMachine> machine;

    bool start()
    {
        if (!h.listen())
            return false;
        api = std::make_unique<ApiService>(std::make_shared<FixedTokens>(h.ann.userId, h.ann.token));
        api->setBaseUrl(h.server.origin());
        transport = std::make_unique<ApiE2eTransport>(api.get(), nullptr);
        store = runSync(E2eStore::open(h.ann.userId, E2eStore::pathFor(h.ann.userId)));
        reopen();
        return true;
    }
    // The machine again from what the store kept, as after a restart.
    void reopen() { machine = OlmMachine::open(h.ann.deviceId, *store, *transport, h.ann.userId); }
    void replenish(const QJsonObject &answer)
    {
        runSync(machine->locked<void>([this, answer] { return machine->replenish(answer); }));
    }
    // The key upload bodies since the last call.
    QList<QJsonObject> takeUploads()
    {
        QList<QJsonObject> bodies;
        for (const FakeRequest &r : h.server.requests("POST", "/api/v1/keys/upload"))
            bodies << r.jsonObject();
        h.server.clearRequests();
        return bodies;
    }
    void setFallbackAge(qint64 ageMs)
    {
        store->setKv("fallback_at", QString::number(QDateTime::currentMSecsSinceEpoch() - ageMs));
    }
};

QStringList keyIds(const QJsonObject &body, const char *member)
{
    return body.value(QLatin1String(member)).toObject().keys();
}

} // namespace

class TestOlmKeys : public QObject {
    Q_OBJECT
private slots:
    void replenishingTopsUpAndTurnsTheFallbackKey_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("fallbackAt"); // "" leaves the time of the first turn
        QTest::addColumn<int>("keysSent");
        QTest::addColumn<bool>("fallbackSent");
        const QString fresh;
        const QString old = QString::number(QDateTime::currentMSecsSinceEpoch() - 8 * kDayMs);
        const QString young = QString::number(QDateTime::currentMSecsSinceEpoch() - 6 * kDayMs);
        QTest::newRow("full") << QJsonObject{{"one_time_key_count", 50}, {"fallback_key_present", true}}
                              << fresh << 0 << false;
        QTest::newRow("five used") << QJsonObject{{"one_time_key_count", 45}, {"fallback_key_present", true}}
                                   << fresh << 5 << false;
        QTest::newRow("over full") << QJsonObject{{"one_time_key_count", 70}} << fresh << 0 << false;
        QTest::newRow("all used: the young fallback key turns too")
            << QJsonObject{{"one_time_key_count", 0}, {"fallback_key_present", true}} << fresh << 50 << true;
        QTest::newRow("count unsaid") << QJsonObject{{"fallback_key_present", true}} << fresh << 50 << true;
        QTest::newRow("count null") << QJsonObject{{"one_time_key_count", QJsonValue()}} << fresh << 50
                                    << true;
        QTest::newRow("count a text") << QJsonObject{{"one_time_key_count", "50"}} << fresh << 50 << true;
        QTest::newRow("presence unsaid counts as present")
            << QJsonObject{{"one_time_key_count", 50}} << fresh << 0 << false;
        QTest::newRow("presence null counts as present")
            << QJsonObject{{"one_time_key_count", 50}, {"fallback_key_present", QJsonValue()}} << fresh << 0
            << false;
        QTest::newRow("server lost the fallback key")
            << QJsonObject{{"one_time_key_count", 50}, {"fallback_key_present", false}} << fresh << 0 << true;
        QTest::newRow("fallback key older than a week")
            << QJsonObject{{"one_time_key_count", 50}} << old << 0 << true;
        QTest::newRow("fallback key six days old")
            << QJsonObject{{"one_time_key_count", 50}} << young << 0 << false;
        QTest::newRow("turn time unreadable")
            << QJsonObject{{"one_time_key_count", 50}} << "soon" << 0 << true;
        // A count below zero is no count a server can hold: never more
        // keys than the server keeps.
        QTest::newRow("negative count") << QJsonObject{{"one_time_key_count", -1e12}} << fresh << 50 << true;
    }

    void replenishingTopsUpAndTurnsTheFallbackKey()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, fallbackAt);
        QFETCH(int, keysSent);
        QFETCH(bool, fallbackSent);
        KeysFixture f;
        QVERIFY(f.start());
        // The first run: the server is full, but no fallback key was ever
        // made, so one is made and sent alone.
        f.replenish({{"one_time_key_count", 50}});
        QList<QJsonObject> first = f.takeUploads();
        QCOMPARE(first.size(), 1);
        QCOMPARE(first[0].keys(), QStringList{"fallback_key"});
        const QStringList firstFallback = keyIds(first[0], "fallback_key");
        QCOMPARE(firstFallback.size(), 1);
        if (!fallbackAt.isEmpty())
            f.store->setKv("fallback_at", fallbackAt);

        f.replenish(answer);
        const QList<QJsonObject> bodies = f.takeUploads();
        if (keysSent == 0 && !fallbackSent) {
            QVERIFY(bodies.isEmpty());
            return;
        }
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(keyIds(bodies[0], "one_time_keys").size(), keysSent);
        QCOMPARE(bodies[0].contains("one_time_keys"), keysSent > 0);
        QCOMPARE(bodies[0].contains("fallback_key"), fallbackSent);
        if (fallbackSent) {
            QCOMPARE(keyIds(bodies[0], "fallback_key").size(), 1);
            QVERIFY(keyIds(bodies[0], "fallback_key") != firstFallback);
        }
        // What went out is marked published: the same answer again sends
        // nothing (the fallback key just turned).
        f.replenish({{"one_time_key_count", 50}});
        QVERIFY(f.takeUploads().isEmpty());
    }

    // An upload that fails marks nothing published; the keys it carried
    // were saved first, so after a restart they go again with the ones that
    // are still missing.
    void keysOfAFailedUploadGoAgain()
    {
        KeysFixture f;
        QVERIFY(f.start());
        f.replenish({{"one_time_key_count", 50}});
        f.takeUploads();
        f.h.server.failNextOn(
            "POST", "/api/v1/keys/upload",
            FakeFault::rawBytes("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n"
                                "Connection: close\r\n\r\n"));
        QVERIFY_THROWS_EXCEPTION(std::exception, f.replenish({{"one_time_key_count", 47}}));
        const QList<QJsonObject> failed = f.takeUploads();
        QCOMPARE(failed.size(), 1);
        const QStringList lost = keyIds(failed[0], "one_time_keys");
        QCOMPARE(lost.size(), 3);

        f.reopen();
        f.replenish({{"one_time_key_count", 45}});
        const QList<QJsonObject> again = f.takeUploads();
        QCOMPARE(again.size(), 1);
        const QStringList sent = keyIds(again[0], "one_time_keys");
        QCOMPARE(sent.size(), 5);
        for (const QString &id : lost)
            QVERIFY2(sent.contains(id), qPrintable(id));
        QVERIFY(!again[0].contains("fallback_key"));
    }

    // A fallback key that turned but never reached the server goes with
    // the next upload, even when no one-time key is missing.
    void aTurnedFallbackKeyThatFailedGoesAgain()
    {
        KeysFixture f;
        QVERIFY(f.start());
        f.replenish({{"one_time_key_count", 50}});
        f.takeUploads();
        f.setFallbackAge(8 * kDayMs);
        f.h.server.failNextOn("POST", "/api/v1/keys/upload", FakeFault::drop());
        QVERIFY_THROWS_EXCEPTION(std::exception, f.replenish({{"one_time_key_count", 50}}));
        const QList<QJsonObject> failed = f.takeUploads();
        QVERIFY(!failed.isEmpty());
        const QStringList turned = keyIds(failed.last(), "fallback_key");
        QCOMPARE(turned.size(), 1);

        f.reopen();
        f.replenish({{"one_time_key_count", 50}});
        const QList<QJsonObject> again = f.takeUploads();
        QCOMPARE(again.size(), 1);
        QCOMPARE(keyIds(again[0], "fallback_key"), turned);
        QVERIFY(!again[0].contains("one_time_keys"));
    }

    // A store is the device's that made it: another device (or user) is
    // refused, and a store that never named its owner keeps its account.
    void aStoreServesOnlyTheDeviceThatMadeIt()
    {
        KeysFixture f;
        QVERIFY(f.start());
        QCOMPARE(f.store->getKv("owner"), QStringLiteral("u1/ann-pc"));
        const std::string ownCurve = f.machine->identityKeys().curve25519;
        for (const auto &[device, user] : {std::pair{"ann-phone", "u1"}, std::pair{"ann-pc", "u2"}}) {
            try {
                OlmMachine::open(device, *f.store, *f.transport, user);
                QFAIL("a store of another device was opened");
            } catch (const E2eStoreException &error) {
                QCOMPARE(error.message(), QStringLiteral("store belongs to another device"));
            }
        }
        SqlQuery(f.store->db(), "DELETE FROM kv WHERE k = 'owner'").run();
        f.reopen();
        QVERIFY(f.machine->identityKeys().curve25519 == ownCurve);
        QVERIFY(!f.store->getKv("owner"));
    }
};

QTEST_MAIN(TestOlmKeys)
#include "tst_olm_keys.moc"
