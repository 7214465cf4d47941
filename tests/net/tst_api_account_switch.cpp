// Requests that are still out while the user switches accounts: their
// offline copies, tokens and renewals stay with the account they were sent
// for. Two accounts on the fake server, answers held across the switch.
#include "tst_api_fixture.h"

#include "core/net/ApiCache.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

class TstApiAccountSwitch : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void answerOfTheOldAccountIsKeptAsItsOwnCopy_data();
    void answerOfTheOldAccountIsKeptAsItsOwnCopy();
    void renewalAfterASwitchRenewsTheSendingAccount();
    void renewalForAStaleActiveIdSignsOutTheAccountItRenewed();
    void refusalForAnAccountAlreadyGoneEndsNothing();

private:
    // Switches the active account the way the account screen does.
    void switchTo(const QString &userId, bool attachCache = true);
    // Answers the one request the server holds.
    void answerHeld(const FakeResponse &response);
    QList<StoredAccount> stored() { return runSync(f->tokens->accounts()); }
    StoredAccount account(const QString &userId);

    std::unique_ptr<ApiFixture> f;
};

void TstApiAccountSwitch::init()
{
    f = std::make_unique<ApiFixture>();
    QVERIFY(f->start());
    runSync(f->tokens->addAccount(StoredAccount("u2", "+15550111", std::nullopt, "b1", "s1")));
    runSync(SecureStore::write(TokenStorage::kActiveKey, "u1"));
    f->api->setCache(std::make_shared<ApiCache>("u1"));
}

void TstApiAccountSwitch::cleanup()
{
    runSync(ApiCache::settle());
    for (const QString user : {"u1", "u2"})
        runSync(ApiCache(user).clear());
    f.reset();
}

void TstApiAccountSwitch::switchTo(const QString &userId, bool attachCache)
{
    runSync(SecureStore::write(TokenStorage::kActiveKey, userId));
    f->api->setCache(attachCache ? std::make_shared<ApiCache>(userId) : nullptr);
}

void TstApiAccountSwitch::answerHeld(const FakeResponse &response)
{
    QTRY_COMPARE_WITH_TIMEOUT(f->server.pendingRequests().size(), 1, kTestConditionLimitMs);
    QVERIFY(f->server.answerPending(f->server.pendingRequests().first(), response));
}

StoredAccount TstApiAccountSwitch::account(const QString &userId)
{
    for (const StoredAccount &a : stored())
        if (a.userId() == userId)
            return a;
    return StoredAccount(QString(), QString(), std::nullopt, QString(), QString());
}

void TstApiAccountSwitch::answerOfTheOldAccountIsKeptAsItsOwnCopy_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("own user") << "/api/v1/users/me";
    QTest::newRow("contacts") << "/api/v1/contacts";
}

void TstApiAccountSwitch::answerOfTheOldAccountIsKeptAsItsOwnCopy()
{
    QFETCH(QString, path);
    f->server.route("GET", path, FakeResponse::later());
    QCoro::Task<ApiAnswer> request = f->api->get(path);
    QVERIFY(f->server.waitForRequests("GET", path));
    QCOMPARE(f->server.lastRequest().header("Authorization"), QByteArray("Bearer a1"));

    switchTo("u2");
    answerHeld(FakeResponse::data(QJsonObject{{"id", "u1"}, {"name", "first account"}}));
    QCOMPARE(runSync(std::move(request)).data.toObject().value("id").toString(), QStringLiteral("u1"));
    runSync(ApiCache::settle());

    QVERIFY(!runSync(ApiCache("u2").read(path)));
    const auto own = runSync(ApiCache("u1").read(path));
    QVERIFY(own);
    QCOMPARE(own->toObject().value("id").toString(), QStringLiteral("u1"));
}

void TstApiAccountSwitch::renewalAfterASwitchRenewsTheSendingAccount()
{
    // u1's request meets an expired token after the user switched to u2:
    // u1's refresh token is renewed, u1 gets the new tokens, and the request
    // is repeated with u1's new token.
    f->server.route("GET", "/api/v1/contacts", [](const FakeRequest &r) {
        if (r.header("Authorization") == "Bearer a2")
            return FakeResponse::data(QJsonArray{"u1's contact"});
        FakeResponse held = FakeResponse::later();
        return held;
    });
    f->server.route("POST", "/api/v1/auth/refresh", [](const FakeRequest &r) {
        const QString refresh = r.jsonObject().value("refresh_token").toString();
        if (refresh == "r1")
            return FakeResponse::data(QJsonObject{{"access_token", "a2"}, {"refresh_token", "r2"}});
        return FakeResponse::data(QJsonObject{{"access_token", "wrong"}, {"refresh_token", "wrong"}});
    });
    QCoro::Task<ApiAnswer> request = f->api->get("/api/v1/contacts");
    QVERIFY(f->server.waitForRequests("GET", "/api/v1/contacts"));
    switchTo("u2");
    answerHeld(FakeResponse::error(401, "token_expired"));

    QCOMPARE(runSync(std::move(request)).data.toArray(), (QJsonArray{"u1's contact"}));
    const auto renewals = f->server.requests("POST", "/api/v1/auth/refresh");
    QCOMPARE(renewals.size(), 1);
    QCOMPARE(renewals.first().jsonObject().value("refresh_token").toString(), QStringLiteral("r1"));
    QCOMPARE(f->server.lastRequest().header("Authorization"), QByteArray("Bearer a2"));
    QCOMPARE(account("u1").accessToken(), QStringLiteral("a2"));
    QCOMPARE(account("u1").refreshToken(), QStringLiteral("r2"));
    QCOMPARE(account("u2").accessToken(), QStringLiteral("b1"));
    QCOMPARE(account("u2").refreshToken(), QStringLiteral("s1"));
    QCOMPARE(*runSync(f->tokens->activeUserId()), QStringLiteral("u2"));
}

void TstApiAccountSwitch::renewalForAStaleActiveIdSignsOutTheAccountItRenewed()
{
    // The stored active id names no account, so the first account acts. Its
    // refused renewal signs out that account (once), not the missing one,
    // which would remove nothing and end the session again and again.
    runSync(f->tokens->removeAccount("u2"));
    runSync(SecureStore::write(TokenStorage::kActiveKey, "gone"));
    f->server.route("GET", "/api/v1/x", FakeResponse::error(401, "token_expired"));
    f->server.route("POST", "/api/v1/auth/refresh", FakeResponse::error(401, "invalid_refresh_token"));
    QSignalSpy ended(f->api.get(), &ApiService::sessionEnded);

    QCOMPARE(ApiFixture::failure(f->api->get("/api/v1/x"))->status(), 401);
    QCOMPARE(f->server.requests("POST", "/api/v1/auth/refresh")
                 .first()
                 .jsonObject()
                 .value("refresh_token")
                 .toString(),
             QStringLiteral("r1"));
    QVERIFY(stored().isEmpty());
    QCOMPARE(ended.count(), 1);
}

void TstApiAccountSwitch::refusalForAnAccountAlreadyGoneEndsNothing()
{
    // u1 signs out while its request is out; its 401 then has no account to
    // renew: no renewal goes out, u2 is untouched and no session ends.
    f->server.route("GET", "/api/v1/x", FakeResponse::later());
    f->server.route("POST", "/api/v1/auth/refresh", FakeResponse::error(401, "invalid_refresh_token"));
    QSignalSpy ended(f->api.get(), &ApiService::sessionEnded);
    QCoro::Task<ApiAnswer> request = f->api->get("/api/v1/x");
    QVERIFY(f->server.waitForRequests("GET", "/api/v1/x"));
    runSync(f->tokens->removeAccount("u1"));
    f->api->setCache(std::make_shared<ApiCache>("u2"));
    answerHeld(FakeResponse::error(401, "token_expired"));

    QCOMPARE(ApiFixture::failure(std::move(request))->status(), 401);
    QCOMPARE(f->server.requestCount("POST", "/api/v1/auth/refresh"), 0);
    QCOMPARE(stored().size(), 1);
    QCOMPARE(account("u2").refreshToken(), QStringLiteral("s1"));
    QCOMPARE(ended.count(), 0);
}

QTEST_GUILESS_MAIN(TstApiAccountSwitch)
#include "tst_api_account_switch.moc"
