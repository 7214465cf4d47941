// Round trips of the sign-in, account and configuration endpoints against the
// fake server: method, path, escaping, body and what is stored.
#include "FakeSignIn.h"
#include "core/api/ApiAccount.h"
#include "core/api/ApiAppConfig.h"
#include "core/api/ApiAuth.h"
#include "core/api/ApiUsers.h"
#include "net/tst_api_fixture.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

// Runs sign-in, session, profile, user search and configuration calls against a local server and
// checks both the request sent and the account store afterwards. The fixture starts signed out, so
// an entry in stored() comes from the sign-in under test. Simple answers are set as fixed routes,
// while FakeSignIn plays the server where a flow has state, such as issued tokens or a QR code
// waiting for approval. Routes or fake accounts have to be in place before the call that uses
// them. Where a call should fail, ApiFixture::failure turns the exception into a value that is
// checked before it is read.
class TestApiAuth : public QObject {
    Q_OBJECT

private:
    ApiFixture *f = nullptr;

    // Asks the store again on every call, so a test can compare its content before and after an
    // operation.
    QList<StoredAccount> stored() { return runSync(f->tokens->accounts()); }

private slots:
    void init()
    {
        f = new ApiFixture;
        // False starts without a signed-in account. The checks for an empty store or for exactly
        // one entry depend on it.
        QVERIFY(f->start(false));
    }
    void cleanup()
    {
        delete f;
        f = nullptr;
    }

    // Only the text "app" counts as in-app delivery. A missing or non-text value falls back to
    // false and does not fail the request, as the field is optional.
    void requestOtpBodyAndDelivery_data()
    {
        QTest::addColumn<QJsonValue>("delivery");
        QTest::addColumn<bool>("inApp");
        QTest::newRow("app") << QJsonValue("app") << true;
        QTest::newRow("sms") << QJsonValue("sms") << false;
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("not text") << QJsonValue(1) << false;
    }
    void requestOtpBodyAndDelivery()
    {
        QFETCH(QJsonValue, delivery);
        QFETCH(bool, inApp);
        QJsonObject data{{"expires_in_seconds", 300}};
        // Leaves the key out altogether for the "absent" row, so that row tests a missing field
        // and not a null one.
        if (!delivery.isUndefined())
            data.insert("delivery", delivery);
        f->server.route("POST", "/api/v1/auth/otp/request", FakeResponse::data(data));
        // The final true asks for SMS and adds "via":"sms"; the platform and device name together
        // form the "device" object.
        const auto sent =
            runSync(ApiAuth::requestOtp(*f->api, "+4915123456789", "linux", "Linux device", true));
        QCOMPARE(sent.inApp, inApp);
        QCOMPARE(sent.expiresInSeconds, 300);
        QCOMPARE(f->server.lastRequest().body,
                 QByteArray(R"({"phone_number":"+4915123456789","via":"sms","device":{"platform":"linux",)"
                            R"("device_name":"Linux device"}})"));
        // Without a platform the device stays out; "via" only for SMS.
        runSync(ApiAuth::requestOtp(*f->api, "+4915123456789"));
        QCOMPARE(f->server.lastRequest().body, QByteArray(R"({"phone_number":"+4915123456789"})"));
    }

    // The counterpart of the optional "delivery": without the expiry the answer can't be used, so
    // it is a format error and no default is assumed.
    void requestOtpWithoutExpiryIsAFormatError()
    {
        f->server.route("POST", "/api/v1/auth/otp/request",
                        FakeResponse::data(QJsonObject{{"delivery", "app"}}));
        const auto error = ApiFixture::failure(ApiAuth::requestOtp(*f->api, "+4915123456789"));
        QVERIFY(error);
        QCOMPARE(error->code(), ApiException::kInvalidResponse);
    }

    void verifyOtpStoresTheAccountAndMakesItActive()
    {
        FakeSignIn fake(f->server);
        // The fake server has to know the number before the code is checked, or the sign-in would
        // have no user to return.
        fake.addAccount({"u7", "+4915123456789", "Ann", "ann_k", {}, {}, false, false});
        const LoginResult result = runSync(
            ApiAuth::verifyOtp(*f->api, *f->tokens, "+4915123456789", FakeSignIn::kCode, "Linux device"));
        // Checked before user() is dereferenced: a result that asks for a password carries a
        // challenge in place of a user.
        QVERIFY(!result.needsPassword());
        QCOMPARE(result.user()->id, "u7");
        const QJsonObject body = f->server.lastRequest().jsonObject();
        QCOMPARE(body.value("otp_code").toString(), FakeSignIn::kCode);
        const QJsonObject device = body.value("device").toObject();
        QCOMPARE(device.value("platform").toString(), "linux");
        QCOMPARE(device.value("device_name").toString(), "Linux device");
        // The install id in the body has to match what installId() returns later, so it must stay
        // the same between calls.
        QCOMPARE(device.value("install_id").toString(), ApiService::installId());
        QCOMPARE(stored().size(), 1);
        // Compares the whole entry, including both tokens, so swapped access and refresh tokens
        // would be noticed.
        QCOMPARE(stored().first(), StoredAccount("u7", "+4915123456789", QString("Ann"),
                                                 fake.lastAccessToken(), fake.lastRefreshToken()));
        QCOMPARE(runSync(f->tokens->accessToken()), fake.lastAccessToken());

        // The same user again replaces the tokens instead of adding an entry.
        runSync(ApiAuth::verifyOtp(*f->api, *f->tokens, "+4915123456789", FakeSignIn::kCode, "Linux device"));
        QCOMPARE(stored().size(), 1);
        QCOMPARE(stored().first().accessToken(), fake.lastAccessToken());
        // The second sign-in carried the first one's token: the next request uses the new one.
        QCOMPARE(runSync(f->tokens->activeUserId()), QString("u7"));
    }

    // A second factor can be answered by a further challenge, by a session or by something broken.
    // The rows cover the first and the last, and none of them may leave an account behind.
    void challengeAndBrokenAnswersStoreNothing_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("isChallenge");
        // The hint is optional but the token is not: with it this is a usable challenge, and the
        // next row without it is a format error.
        QTest::newRow("challenge without hint")
            << QJsonObject{{"two_factor_required", true}, {"challenge_token", "c1"}} << true;
        QTest::newRow("challenge without token") << QJsonObject{{"two_factor_required", true}} << false;
        QTest::newRow("no user") << QJsonObject{{"access_token", "a"}, {"refresh_token", "r"}} << false;
        QTest::newRow("no refresh token")
            << QJsonObject{{"user",
                            QJsonObject{{"id", "u1"}, {"phone_number", "+1"}, {"created_at", "2026-01-01"}}},
                           {"access_token", "a"}}
            << false;
        // Both tokens are present here, but the numeric id makes the user unreadable. Valid tokens
        // alone must not create an entry.
        QTest::newRow("user not a record")
            << QJsonObject{{"user", QJsonObject{{"id", 5}}}, {"access_token", "a"}, {"refresh_token", "r"}}
            << false;
    }
    void challengeAndBrokenAnswersStoreNothing()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(bool, isChallenge);
        f->server.route("POST", "/api/v1/auth/2fa/verify", FakeResponse::data(answer));
        if (isChallenge) {
            // "c0" is the challenge being answered and "c1" the new one from the server, so
            // returning the old token would fail the check.
            const LoginResult result = runSync(ApiAuth::verifyTwoFactor(*f->api, *f->tokens, "c0", "pw"));
            QVERIFY(result.needsPassword());
            QCOMPARE(result.challengeToken(), "c1");
            QVERIFY(!result.passwordHint());
        } else {
            const auto error = ApiFixture::failure(ApiAuth::verifyTwoFactor(*f->api, *f->tokens, "c0", "pw"));
            QVERIFY(error);
            QCOMPARE(error->code(), ApiException::kInvalidResponse);
        }
        QCOMPARE(f->server.lastRequest().body, QByteArray(R"({"challenge_token":"c0","password":"pw"})"));
        // Holds for both branches: a challenge is not yet a sign-in, and a broken answer must be
        // refused before anything is written.
        QVERIFY(stored().isEmpty());
    }

    // The server has already opened a session when storing fails. Without the logout it would stay
    // open with no local record of its tokens, so the client has to end it and still report the
    // failure.
    void anAccountThatCannotBeStoredIsLoggedOutAgain()
    {
        // A user id that cannot name a file makes the account store refuse it.
        f->server.route("POST", "/api/v1/auth/otp/verify",
                        FakeResponse::data(QJsonObject{{"user", QJsonObject{{"id", "../evil"},
                                                                            {"phone_number", "+1"},
                                                                            {"created_at", "2026-01-01"}}},
                                                       {"access_token", "new-access"},
                                                       {"refresh_token", "new-refresh"}}));
        f->server.route("POST", "/api/v1/auth/logout", FakeResponse::noContent());
        bool failed = false;
        // Catches any std::exception because the failure starts in the account store and need not
        // be an ApiException.
        try {
            runSync(ApiAuth::verifyOtp(*f->api, *f->tokens, "+15550100", "123456", "Linux device"));
        } catch (const std::exception &) {
            failed = true;
        }
        QVERIFY(failed);
        QVERIFY(stored().isEmpty());
        QCOMPARE(f->server.requestCount("POST", "/api/v1/auth/logout"), 1);
        const FakeRequest logout = f->server.requests("POST", "/api/v1/auth/logout").first();
        // The store is empty, so the new token can't come from there; the logout has to use the
        // one from the sign-in answer.
        QCOMPARE(logout.header("Authorization"), QByteArray("Bearer new-access"));
        QCOMPARE(logout.body, QByteArray(R"({"refresh_token":"new-refresh"})"));
    }

    // Follows one code through its life: started, claimed too early, approved, claimed, then
    // claimed once more.
    void qrStartClaimAndPathEscaping()
    {
        FakeSignIn fake(f->server);
        fake.addAccount({"u9", "+15550199", "Bo", "bo_bo", {}, {}, false, false});
        const auto start = runSync(ApiAuth::startQRLogin(*f->api, "Linux device"));
        QCOMPARE(start.token, fake.lastQrToken());
        QCOMPARE(start.expiresInSeconds, 60);
        const QJsonObject body = f->server.lastRequest().jsonObject();
        QCOMPARE(body.value("platform").toString(), "linux");
        QCOMPARE(body.value("install_id").toString(), ApiService::installId());

        // Waiting for approval is an empty result and not an error, so a caller can keep asking.
        QVERIFY(!runSync(ApiAuth::claimQRLogin(*f->api, *f->tokens, start.token)));
        QVERIFY(stored().isEmpty());
        fake.approveQr(start.token, "u9");
        const auto result = runSync(ApiAuth::claimQRLogin(*f->api, *f->tokens, start.token));
        QVERIFY(result && !result->needsPassword());
        QCOMPARE(stored().size(), 1);
        QCOMPARE(stored().first().userId(), "u9");

        // A code works once. The second claim raises a 404, which a polling caller can tell apart
        // from the empty "not yet" result.
        const auto gone = ApiFixture::failure(ApiAuth::claimQRLogin(*f->api, *f->tokens, start.token));
        QVERIFY(gone);
        QCOMPARE(gone->status(), 404);

        // A scanned code is outside input: it stays one path segment.
        f->server.route("POST", "/api/v1/auth/qr/{token}/approve", FakeResponse::noContent());
        runSync(ApiAuth::approveQRLogin(*f->api, "a/../b?c"));
        // Compares the raw path, as a decoded one would look the same with or without escaping.
        // The slashes become %2F and "?" becomes %3F; the dots stay, but no longer form a segment
        // of their own.
        QCOMPARE(f->server.lastRequest().rawPath, QByteArray("/api/v1/auth/qr/a%2F..%2Fb%3Fc/approve"));
    }

    // The status decides, not the presence of a token: "scanned" with an access token yields
    // nothing, and so does an answer without any status.
    void claimWithOtherStatusYieldsNothing()
    {
        f->server.route("GET", "/api/v1/auth/qr/{token}/claim",
                        FakeResponse::data(QJsonObject{{"status", "scanned"}, {"access_token", "x"}}));
        QVERIFY(!runSync(ApiAuth::claimQRLogin(*f->api, *f->tokens, "t")));
        f->server.route("GET", "/api/v1/auth/qr/{token}/claim", FakeResponse::data(QJsonObject{}));
        QVERIFY(!runSync(ApiAuth::claimQRLogin(*f->api, *f->tokens, "t")));
        QVERIFY(stored().isEmpty());
    }

    void sessionAndPasswordOperations()
    {
        // Starts the fixture again, this time signed in, since init() left it signed out; the
        // logout check at the end expects its token "a1".
        QVERIFY(f->start(true));
        f->server.route("POST", "/api/v1/auth/phone-number", FakeResponse::data(QJsonObject{}));
        // The answer names no number, so the one that was passed in is returned.
        QCOMPARE(runSync(ApiAuth::changePhoneNumber(*f->api, "+15550111", "111111")), "+15550111");
        QCOMPARE(f->server.lastRequest().body,
                 QByteArray(R"({"phone_number":"+15550111","otp_code":"111111"})"));
        f->server.route("POST", "/api/v1/auth/phone-number",
                        FakeResponse::data(QJsonObject{{"phone_number", "+1555"}}));
        // If the server does name a number, that one wins over the argument: "+1555" comes back,
        // not "+15550111".
        QCOMPARE(runSync(ApiAuth::changePhoneNumber(*f->api, "+15550111", "111111")), "+1555");

        f->server.route("GET", "/api/v1/auth/2fa", FakeResponse::data(QJsonObject{{"hint", "cat"}}));
        const auto status = runSync(ApiAuth::twoFactorStatus(*f->api));
        // A missing "enabled" reads as off, while the hint is still passed on.
        QVERIFY(!status.enabled);
        QCOMPARE(status.hint, QString("cat"));

        f->server.route("DELETE", "/api/v1/auth/2fa", FakeResponse::noContent());
        // The password travels in the body of a DELETE, so the client has to send a body with that
        // method too.
        runSync(ApiAuth::disableTwoFactor(*f->api, "pw"));
        QCOMPARE(f->server.lastRequest().method, QByteArray("DELETE"));
        QCOMPARE(f->server.lastRequest().body, QByteArray(R"({"password":"pw"})"));

        f->server.route("POST", "/api/v1/auth/logout", FakeResponse::noContent());
        runSync(ApiAuth::logout(*f->api, "r1"));
        QCOMPARE(f->server.lastRequest().body, QByteArray(R"({"refresh_token":"r1"})"));
        QCOMPARE(f->server.lastRequest().header("Authorization"), QByteArray("Bearer a1"));
    }

    // Unset fields are left out, but false, 0 and an empty string count as set. The assignments
    // below deliberately differ from the expected key order, which body() alone decides.
    void updateMeSendsOnlyGivenKeysInOrder()
    {
        MeUpdate onlyFalse;
        onlyFalse.showTranslateButton = false;
        QCOMPARE(onlyFalse.body(), QByteArray(R"({"show_translate_button":false})"));
        MeUpdate profile;
        profile.notifyDirect = true;
        // A null QString is still a given value and is written as "", which differs from never
        // assigning the field.
        profile.avatarMediaId = QString();
        profile.displayName = "Ann";
        profile.username = "ann_k";
        profile.repeatNotificationsMinutes = 0;
        QCOMPARE(profile.body(),
                 QByteArray(R"({"username":"ann_k","display_name":"Ann","avatar_media_id":"",)"
                            R"("repeat_notifications_minutes":0,"notify_direct":true})"));

        // The answer is too short for a user, so the update fails after it was sent: an error here
        // does not mean that the request never left.
        f->server.route("PATCH", "/api/v1/users/me", FakeResponse::data(QJsonObject{{"id", "u1"}}));
        const auto error = ApiFixture::failure(ApiAccount::updateMe(*f->api, profile));
        QVERIFY(error);
        QCOMPARE(error->code(), ApiException::kInvalidResponse);
        QCOMPARE(f->server.lastRequest().method, QByteArray("PATCH"));
    }

    void findByUsernameEscapesTheName()
    {
        FakeSignIn fake(f->server);
        fake.takeUsername("a+b&c d");
        const PublicUser user = runSync(ApiUsers::findByUsername(*f->api, "a+b&c d"));
        QCOMPARE(user.username, QString("a+b&c d"));
        // Query escaping differs from path escaping: the space becomes "+", so a literal plus has
        // to be %2B, and "&" becomes %26 to keep it from starting another parameter.
        QCOMPARE(f->server.lastRequest().rawQuery, QByteArray("username=a%2Bb%26c+d"));
        const auto error = ApiFixture::failure(ApiUsers::findByUsername(*f->api, "free_name"));
        QVERIFY(error);
        QCOMPARE(error->code(), "user_not_found");
    }

    void configReaders()
    {
        f->server.route("GET", "/api/v1/app/config",
                        FakeResponse::data(QJsonObject{{"secret_chats", "true"},
                                                       {"country", "de"},
                                                       {"update_prompt", QJsonObject{{"enabled", true}}}}));
        // The text "true" is not the boolean true, so the feature stays off.
        QVERIFY(!runSync(ApiAppConfig::secretChatsEnabled(*f->api)));
        QCOMPARE(runSync(ApiAppConfig::ipCountry(*f->api)), QString("de"));
        QCOMPARE(runSync(ApiAppConfig::updatePromptConfig(*f->api)), QJsonObject({{"enabled", true}}));
        // With null in place of the configuration the readers return empty results and raise
        // nothing. It also shows that an earlier answer isn't reused, because the same calls gave
        // values a moment ago.
        f->server.route("GET", "/api/v1/app/config", FakeResponse::data(QJsonValue::Null));
        QVERIFY(!runSync(ApiAppConfig::updatePromptConfig(*f->api)));
        QVERIFY(!runSync(ApiAppConfig::ipCountry(*f->api)));
    }
};

QTEST_GUILESS_MAIN(TestApiAuth)
#include "tst_api_auth.moc"
