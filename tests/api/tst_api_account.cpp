// Round trips of the own-account endpoints against the fake server: what goes
// on the wire for each operation, what comes back, and answers we refuse.
#include "ApiWireTable.h"
#include "core/api/ApiAccount.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <functional>
#include <stdexcept>

using ApiCall = ApiWire::Call;
using ApiWire::call;
using ApiWire::codeOf;

namespace {

// Holds the fields the own-user decoder needs: the row "user without phone" below sends an id
// alone and must fail, so removing a key here can break every row that answers with this object.
const QJsonObject kUser{{"id", "u1"}, {"phone_number", "+15550100"}, {"created_at", "2026-01-01T00:00:00Z"}};
// Has no phone number, unlike kUser; it stands for another person inside the privacy exception
// lists.
const QJsonObject kOther{{"id", "u2"}, {"username", "bo"}};
const QJsonObject kDevice{{"id", "d1"},
                          {"platform", "linux"},
                          {"device_name", "Desk"},
                          {"created_at", "2026-01-01T00:00:00Z"},
                          {"last_seen_at", "2026-01-02T00:00:00Z"},
                          {"is_current", true}};

} // namespace

// Two tables drive most operations through the type-erased ApiWire::Call: one checks the request
// sent, the other the refusal of malformed answers. Because a Call drops its result,
// answersAreDecoded runs the tasks directly and looks at the values. The remaining slots cover
// server errors, ids refused locally and the body of a privacy update.
class TestApiAccount : public QObject {
    Q_OBJECT

private:
    ApiFixture *f = nullptr;

private slots:
    // Qt Test calls init() and cleanup() around every data row as well as around every plain slot.
    // Each row therefore starts with a new server, no routes and an empty request log, which
    // verifyRow relies on when it expects exactly one request.
    void init()
    {
        f = new ApiFixture;
        // The default argument signs the fixture in; verifyRow expects the header "Bearer a1" on
        // each row.
        QVERIFY(f->start());
    }
    void cleanup()
    {
        delete f;
        // Leaves no dangling pointer between two tests.
        f = nullptr;
    }

    void requestsOnTheWire_data()
    {
        // The columns must exist before the first newRow(), and each row streams its values in
        // their order: operation, method, target, body, answer.
        ApiWire::addColumns();
        // Must be Undefined, which answerFor turns into a 204. A default-constructed QJsonValue is
        // Null and would be sent as "data" instead.
        const QJsonValue none = QJsonValue::Undefined;

        QTest::newRow("getMe") << call<User>([](ApiService &a) { return ApiAccount::getMe(a); })
                               << QByteArray("GET") << QByteArray("/api/v1/users/me") << QByteArray()
                               << QJsonValue(kUser);
        // The fields are set as bio, username, seconds, yet the expected body starts with
        // username: the order comes from MeUpdate, not from the assignments. The 0 must appear
        // too, since a set value of zero differs from a field left unset.
        QTest::newRow("updateMe") << call<User>([](ApiService &a) {
            MeUpdate update;
            update.bio = "hi";
            update.username = "ann";
            update.defaultAutoDeleteSeconds = 0;
            return ApiAccount::updateMe(a, update);
        }) << QByteArray("PATCH") << QByteArray("/api/v1/users/me")
                                  << QByteArray(
                                         R"({"username":"ann","bio":"hi","default_auto_delete_seconds":0})")
                                  << QJsonValue(kUser);
        // An array answer is served as one page, so this also shows that the plain list is read
        // out of a page.
        QTest::newRow("listProfilePhotos")
            << call<QList<ProfilePhoto>>([](ApiService &a) { return ApiAccount::listProfilePhotos(a, "u2"); })
            << QByteArray("GET") << QByteArray("/api/v1/users/u2/photos") << QByteArray()
            << QJsonValue(QJsonArray{QJsonObject{{"id", "p1"}}});
        // Unlike the other deletions here that return nothing, this one returns the updated user,
        // so a 204 would be a format error; the malformed table has that case.
        QTest::newRow("deleteProfilePhoto")
            << call<User>([](ApiService &a) { return ApiAccount::deleteProfilePhoto(a, "p1"); })
            << QByteArray("DELETE") << QByteArray("/api/v1/users/me/photos/p1") << QByteArray()
            << QJsonValue(kUser);
        // The link "b" has no scheme and an empty caption. Both must be sent as given, with the
        // caption as "" and not left out.
        QTest::newRow("updateLinks") << call<User>([](ApiService &a) {
            return ApiAccount::updateLinks(a, {{"https://a.example/x?y=1", "Site"}, {"b", ""}});
        }) << QByteArray("PUT") << QByteArray("/api/v1/users/me/links")
                                     << QByteArray(
                                            R"({"links":[{"url":"https://a.example/x?y=1","caption":"Site"},)"
                                            R"({"url":"b","caption":""}]})")
                                     << QJsonValue(kUser);
        // Clearing the links still needs the key: the body is {"links":[]}, not an empty object or
        // no body.
        QTest::newRow("updateLinks empty")
            << call<User>([](ApiService &a) { return ApiAccount::updateLinks(a, {}); }) << QByteArray("PUT")
            << QByteArray("/api/v1/users/me/links") << QByteArray(R"({"links":[]})") << QJsonValue(kUser);
        // An empty object is a valid answer meaning no exceptions, so the call must not raise.
        QTest::newRow("privacyExceptions") << call<QMap<QString, PrivacyExceptions>>([](ApiService &a) {
            return ApiAccount::privacyExceptions(a);
        }) << QByteArray("GET") << QByteArray("/api/v1/users/me/privacy/exceptions")
                                           << QByteArray() << QJsonValue(QJsonObject{});
        QTest::newRow("setPrivacyException") << call<void>([](ApiService &a) {
            return ApiAccount::setPrivacyException(a, "last_seen", "u2", false);
        }) << QByteArray("PUT") << QByteArray("/api/v1/users/me/privacy/exceptions/last_seen/u2")
                                             << QByteArray(R"({"allow":false})") << none;
        // The id must stay one path segment: "/" becomes %2F, the space %20 and "?" %3F.
        // Unescaped, the slash would add a segment and the question mark would start a query.
        QTest::newRow("setPrivacyException odd id") << call<void>([](ApiService &a) {
            return ApiAccount::setPrivacyException(a, "phone", "a/b c?", true);
        }) << QByteArray("PUT") << QByteArray("/api/v1/users/me/privacy/exceptions/phone/a%2Fb%20c%3F")
                                                    << QByteArray(R"({"allow":true})") << none;
        QTest::newRow("clearPrivacyException")
            << call<void>([](ApiService &a) { return ApiAccount::clearPrivacyException(a, "bio", "u2"); })
            << QByteArray("DELETE") << QByteArray("/api/v1/users/me/privacy/exceptions/bio/u2")
            << QByteArray() << none;
        QTest::newRow("resetNotifications")
            << call<User>([](ApiService &a) { return ApiAccount::resetNotifications(a); })
            << QByteArray("POST") << QByteArray("/api/v1/users/me/notifications/reset") << QByteArray()
            << QJsonValue(kUser);
        QTest::newRow("exportMyData")
            << call<QJsonObject>([](ApiService &a) { return ApiAccount::exportMyData(a); })
            << QByteArray("GET") << QByteArray("/api/v1/users/me/export") << QByteArray()
            << QJsonValue(QJsonObject{{"chats", 0}});
        QTest::newRow("deleteMyAccount")
            << call<void>([](ApiService &a) { return ApiAccount::deleteMyAccount(a, "123456"); })
            << QByteArray("DELETE") << QByteArray("/api/v1/users/me")
            << QByteArray(R"({"otp_code":"123456"})") << none;
        QTest::newRow("listDevices") << call<Page<Device>>([](ApiService &a) {
            return ApiAccount::listDevices(a);
        }) << QByteArray("GET") << QByteArray("/api/v1/devices")
                                     << QByteArray() << QJsonValue(QJsonArray{kDevice});
        QTest::newRow("revokeDevice")
            << call<void>([](ApiService &a) { return ApiAccount::revokeDevice(a, "d1"); })
            << QByteArray("DELETE") << QByteArray("/api/v1/devices/d1") << QByteArray() << none;
        QTest::newRow("revokeOtherDevices")
            << call<qint64>([](ApiService &a) { return ApiAccount::revokeOtherDevices(a); })
            << QByteArray("DELETE") << QByteArray("/api/v1/devices/others") << QByteArray()
            << QJsonValue(QJsonObject{{"revoked", 2}});
        QTest::newRow("setPushToken")
            << call<void>([](ApiService &a) { return ApiAccount::setPushToken(a, "tok"); })
            << QByteArray("POST") << QByteArray("/api/v1/devices/push-token")
            << QByteArray(R"({"push_token":"tok"})") << none;
        // An empty token withdraws the registration, so the key has to be sent with "" and must
        // not be skipped as if it were unset.
        QTest::newRow("setPushToken withdraw")
            << call<void>([](ApiService &a) { return ApiAccount::setPushToken(a, ""); }) << QByteArray("POST")
            << QByteArray("/api/v1/devices/push-token") << QByteArray(R"({"push_token":""})") << none;
    }
    void requestsOnTheWire() { ApiWire::verifyRow(*f); }

    // Each step replaces or adds a route on the same server and then checks the decoded value,
    // which the wire table never sees.
    void answersAreDecoded()
    {
        // A copy, so the insert leaves the shared constant alone.
        QJsonObject renamed = kUser;
        renamed.insert("display_name", "Ann");
        f->server.route("GET", "/api/v1/users/me", FakeResponse::data(renamed));
        QCOMPARE(runSync(ApiAccount::getMe(*f->api)).displayName, QString("Ann"));

        f->server.route(
            "GET", "/api/v1/users/me/privacy/exceptions",
            FakeResponse::data(QJsonObject{{"phone", QJsonObject{{"always", QJsonArray{kOther}}}},
                                           {"bio", QJsonObject{{"never", QJsonArray{kOther, kOther}}}}}));
        const auto exceptions = runSync(ApiAccount::privacyExceptions(*f->api));
        // QMap sorts its keys, so "bio" comes before "phone" although the answer lists them the
        // other way round. Checking the keys first matters: operator[] on a const map returns an
        // empty default for a missing key, which would satisfy the isEmpty() checks below.
        QCOMPARE(exceptions.keys(), QStringList({"bio", "phone"}));
        QCOMPARE(exceptions["phone"].always.size(), 1);
        QCOMPARE(exceptions["phone"].always.first().username, QString("bo"));
        // The answer has no "never" for phone; an absent list decodes as empty and is not an
        // error.
        QVERIFY(exceptions["phone"].never.isEmpty());
        QCOMPARE(exceptions["bio"].never.size(), 2);
        QVERIFY(exceptions["bio"].always.isEmpty());

        // The second argument becomes the cursor of the next page, which the caller must get back
        // unchanged.
        f->server.route("GET", "/api/v1/devices", FakeResponse::page({kDevice}, "c2"));
        const Page<Device> devices = runSync(ApiAccount::listDevices(*f->api));
        QCOMPARE(devices.data.size(), 1);
        QVERIFY(devices.data.first().isCurrent);
        QCOMPARE(devices.nextCursor, QString("c2"));

        f->server.route("DELETE", "/api/v1/devices/others", FakeResponse::data(QJsonObject{{"revoked", 3}}));
        QCOMPARE(runSync(ApiAccount::revokeOtherDevices(*f->api)), 3);

        // The underscore avoids the C++ keyword "export". Here "chats" is an array while the wire
        // table uses a number: the export is handed back whole, without checking its members.
        const QJsonObject export_{{"user", kUser}, {"chats", QJsonArray{1, 2}}};
        f->server.route("GET", "/api/v1/users/me/export", FakeResponse::data(export_));
        QCOMPARE(runSync(ApiAccount::exportMyData(*f->api)), export_);
    }

    // The request is not of interest here, so the table has just the operation and the answer.
    // Operations used by several rows are built once above them.
    void malformedAnswersAreFormatErrors_data()
    {
        QTest::addColumn<ApiCall>("operation");
        QTest::addColumn<QJsonValue>("answer");
        const auto getMe = call<User>([](ApiService &a) { return ApiAccount::getMe(a); });
        const auto photos =
            call<QList<ProfilePhoto>>([](ApiService &a) { return ApiAccount::listProfilePhotos(a, "u1"); });
        const auto exceptions = call<QMap<QString, PrivacyExceptions>>(
            [](ApiService &a) { return ApiAccount::privacyExceptions(a); });
        const auto revoke = call<qint64>([](ApiService &a) { return ApiAccount::revokeOtherDevices(a); });
        QTest::newRow("user without phone") << getMe << QJsonValue(QJsonObject{{"id", "u1"}});
        QTest::newRow("user as a list") << getMe << QJsonValue(QJsonArray{kUser});
        QTest::newRow("photos not a list") << photos << QJsonValue(QJsonObject{{"id", "p1"}});
        QTest::newRow("photo not an object") << photos << QJsonValue(QJsonArray{1});
        // The wrong type counts even when it is empty: [] is not taken as "no exceptions".
        QTest::newRow("exception not an object")
            << exceptions << QJsonValue(QJsonObject{{"phone", QJsonArray{}}});
        QTest::newRow("exceptions list of strings")
            << exceptions << QJsonValue(QJsonObject{{"phone", QJsonObject{{"always", QJsonArray{"u2"}}}}});
        QTest::newRow("revoked missing") << revoke << QJsonValue(QJsonObject{});
        // Numbers in text form are not converted; "3" is refused just like a missing count.
        QTest::newRow("revoked as text") << revoke << QJsonValue(QJsonObject{{"revoked", "3"}});
        QTest::newRow("device without flag")
            << call<Page<Device>>([](ApiService &a) { return ApiAccount::listDevices(a); })
            << QJsonValue(QJsonArray{QJsonObject{{"id", "d1"}}});
        QTest::newRow("export as a list")
            << call<QJsonObject>([](ApiService &a) { return ApiAccount::exportMyData(a); })
            << QJsonValue(QJsonArray{});
        // Undefined selects the 204 below: success without a body is still an error for an
        // operation that has to return a user.
        QTest::newRow("photo delete without user")
            << call<User>([](ApiService &a) { return ApiAccount::deleteProfilePhoto(a, "p1"); })
            << QJsonValue(QJsonValue::Undefined);
    }
    void malformedAnswersAreFormatErrors()
    {
        QFETCH(ApiCall, operation);
        QFETCH(QJsonValue, answer);
        // answerFor is not used because it would wrap arrays in a page. Here "user as a list" has
        // to arrive as a bare array under "data".
        f->server.route("*", "/*",
                        answer.isUndefined() ? FakeResponse::noContent() : FakeResponse::data(answer));
        // codeOf returns "no error" if the answer is accepted, so a decoder that becomes too
        // lenient fails this comparison.
        QCOMPARE(codeOf(operation, *f->api), ApiException::kInvalidResponse);
    }

    void serverRefusalsReachTheCaller()
    {
        f->server.route("PATCH", "/api/v1/users/me",
                        FakeResponse::error(422, "username_taken", "Taken", "username"));
        MeUpdate update;
        update.username = "taken";
        const auto error = ApiFixture::failure(ApiAccount::updateMe(*f->api, update));
        // QVERIFY leaves the slot on failure, so the dereferences below never touch an empty
        // result.
        QVERIFY(error);
        QCOMPARE(error->code(), QString("username_taken"));
        QCOMPARE(error->field(), QString("username"));
    }

    void idsThatCannotBeASegmentAreRefusedBeforeSending()
    {
        // Any request would succeed, so the errors below can only come from the client itself.
        f->server.route("*", "/*", FakeResponse::noContent());
        // Escaping cannot help with these two ids: ".." contains nothing to escape and means the
        // parent path, and "" would leave an empty segment.
        QCOMPARE(ApiFixture::failureCode(ApiAccount::revokeDevice(*f->api, "..")),
                 ApiException::kUnknownError);
        QCOMPARE(ApiFixture::failureCode(ApiAccount::clearPrivacyException(*f->api, "phone", "")),
                 ApiException::kUnknownError);
        // The error codes alone don't show when the call was refused; the empty request log does.
        QVERIFY(f->server.requests().isEmpty());
    }

    // Needs no server: visibility() builds the update and body() writes it. For example, "phone"
    // with "nobody" gives {"phone_visibility":"nobody"}. A setting added to MeUpdate needs an
    // entry in this list to be covered.
    void privacyLevelUpdateNamesOneField()
    {
        const QStringList settings{"phone", "last_seen", "avatar",       "forward", "call",
                                   "voice", "message",   "phone_search", "bio",     "birthday",
                                   "links", "invite",    "search"};
        for (const QString &setting : settings)
            QCOMPARE(MeUpdate::visibility(setting, "nobody").body(),
                     QByteArray("{\"" + setting.toUtf8() + "_visibility\":\"nobody\"}"));
        // An unknown name throws at once as std::invalid_argument, not as an ApiException, so it
        // can't end up as a key in a request.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, MeUpdate::visibility("email", "nobody"));
    }
};

// Creates a QCoreApplication, enough for the event loop that networking needs, so the tests run
// without a display. The .moc include below has to follow the class because Q_OBJECT is used in a
// .cpp file.
QTEST_GUILESS_MAIN(TestApiAccount)
#include "tst_api_account.moc"
