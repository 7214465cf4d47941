// Round trips of the user, contact and block endpoints against the fake
// server: the request of each operation, the answers, and answers we refuse.
#include "ApiWireTable.h"
#include "core/api/ApiContacts.h"
#include "core/api/ApiUsers.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <functional>

using ApiCall = ApiWire::Call;
using ApiWire::call;
using ApiWire::codeOf;

namespace {

// Serves as a whole answer and as the user inside contacts and matches. The "u2" and "bo" here are
// asserted in answersAreDecoded.
const QJsonObject kUser{{"id", "u2"}, {"username", "bo"}};

} // namespace

class TestApiUsers : public QObject {
    Q_OBJECT

private:
    // Replaced by init before every row and deleted by cleanup, so an answer set in one row is
    // gone in the next.
    ApiFixture *f = nullptr;

    // Makes the server give this one answer to any method and path. Undefined becomes a response
    // without content, while a JSON null would still be sent as data. It is not a slot, so QtTest
    // does not run it as a test.
    void answer(const QJsonValue &data)
    {
        f->server.route("*", "/*", data.isUndefined() ? FakeResponse::noContent() : FakeResponse::data(data));
    }

private slots:
    // When start fails, QtTest leaves out the test body, so the bodies may rely on a running
    // server.
    void init()
    {
        f = new ApiFixture;
        QVERIFY(f->start());
    }
    void cleanup()
    {
        delete f;
        f = nullptr;
    }

    // A row streams the operation, method, target, body and answer, in the column order set by
    // addColumns. The undefined answer is paired with the call<void> rows, which decode nothing.
    void requestsOnTheWire_data()
    {
        ApiWire::addColumns();
        const QJsonValue none = QJsonValue::Undefined;
        const QJsonValue users = QJsonArray{kUser};
        const QJsonValue contact = QJsonObject{{"user", kUser}, {"display_name", "Bob"}};

        QTest::newRow("getUser") << call<PublicUser>([](ApiService &a) { return ApiUsers::getUser(a, "u2"); })
                                 << QByteArray("GET") << QByteArray("/api/v1/users/u2") << QByteArray()
                                 << QJsonValue(kUser);
        // The name is form encoded as a query value: "a+b&c d" becomes a%2Bb%26c+d. A bare "+"
        // would be read as a space, and a bare "&" would end the name early.
        QTest::newRow("findByUsername")
            << call<PublicUser>([](ApiService &a) { return ApiUsers::findByUsername(a, "a+b&c d"); })
            << QByteArray("GET") << QByteArray("/api/v1/users/by-username?username=a%2Bb%26c+d")
            << QByteArray() << QJsonValue(kUser);
        // Surrounding white space is trimmed before sending, so "  sold pills \n" goes out as
        // "sold pills".
        QTest::newRow("reportUser with details") << call<void>([](ApiService &a) {
            return ApiUsers::reportUser(a, "u2", "spam", "  sold pills \n");
        }) << QByteArray("POST") << QByteArray("/api/v1/users/u2/reports")
                                                 << QByteArray(R"({"reason":"spam","details":"sold pills"})")
                                                 << none;
        QTest::newRow("reportUser details null")
            << call<void>([](ApiService &a) { return ApiUsers::reportUser(a, "u2", "spam"); })
            << QByteArray("POST") << QByteArray("/api/v1/users/u2/reports")
            << QByteArray(R"({"reason":"spam"})") << none;
        // Details made of white space alone are empty once trimmed and count as not given, so the
        // key is left out just as in the row above.
        QTest::newRow("reportUser details blank")
            << call<void>([](ApiService &a) { return ApiUsers::reportUser(a, "u2", "other", " \t "); })
            << QByteArray("POST") << QByteArray("/api/v1/users/u2/reports")
            << QByteArray(R"({"reason":"other"})") << none;
        QTest::newRow("listBlocked") << call<QList<PublicUser>>([](ApiService &a) {
            return ApiUsers::listBlocked(a);
        }) << QByteArray("GET") << QByteArray("/api/v1/blocks")
                                     << QByteArray() << users;
        // Blocking and unblocking share one path and differ only in the method; neither sends a
        // body.
        QTest::newRow("blockUser") << call<void>([](ApiService &a) { return ApiUsers::blockUser(a, "u2"); })
                                   << QByteArray("PUT") << QByteArray("/api/v1/blocks/u2") << QByteArray()
                                   << none;
        QTest::newRow("unblockUser") << call<void>([](ApiService &a) {
            return ApiUsers::unblockUser(a, "u2");
        }) << QByteArray("DELETE") << QByteArray("/api/v1/blocks/u2")
                                     << QByteArray() << none;
        QTest::newRow("listContacts")
            << call<QList<Contact>>([](ApiService &a) { return ApiContacts::listContacts(a); })
            << QByteArray("GET") << QByteArray("/api/v1/contacts") << QByteArray()
            << QJsonValue(QJsonArray{contact});
        // When no names are passed, the body has no names key at all, not an empty object.
        QTest::newRow("syncContacts without names")
            << call<QList<ApiContacts::Match>>([](ApiService &a) {
                   return ApiContacts::syncContacts(a, {"+15550101", "+15550102"});
               })
            << QByteArray("POST") << QByteArray("/api/v1/contacts/sync")
            << QByteArray(R"({"phone_numbers":["+15550101","+15550102"]})") << QJsonValue(QJsonArray{});
        // The numbers keep the caller's order and are not sorted: "+15550102" stays first. Only a
        // number that has a name appears in names, and "Zoë" is expected as plain UTF-8.
        QTest::newRow("syncContacts with names")
            << call<QList<ApiContacts::Match>>([](ApiService &a) {
                   return ApiContacts::syncContacts(a, {"+15550102", "+15550101"}, {{"+15550102", "Zoë"}});
               })
            << QByteArray("POST") << QByteArray("/api/v1/contacts/sync")
            << QByteArray(R"({"phone_numbers":["+15550102","+15550101"],"names":{"+15550102":"Zoë"}})")
            << QJsonValue(QJsonArray{});
        QTest::newRow("contactSuggestions")
            << call<QList<PublicUser>>([](ApiService &a) { return ApiContacts::contactSuggestions(a); })
            << QByteArray("GET") << QByteArray("/api/v1/contacts/suggestions") << QByteArray() << users;
        // The quotes in the name must arrive escaped inside the JSON string, or the body would not
        // parse.
        QTest::newRow("saveContact") << call<Contact>([](ApiService &a) {
            return ApiContacts::saveContact(a, "u2", "Bob \"B\"");
        }) << QByteArray("PUT") << QByteArray("/api/v1/contacts/u2")
                                     << QByteArray("{\"display_name\":\"Bob \\\"B\\\"\"}") << contact;
        QTest::newRow("removeContact")
            << call<void>([](ApiService &a) { return ApiContacts::removeContact(a, "u2"); })
            << QByteArray("DELETE") << QByteArray("/api/v1/contacts/u2") << QByteArray() << none;
        QTest::newRow("deleteSyncedContacts")
            << call<qint64>([](ApiService &a) { return ApiContacts::deleteSyncedContacts(a); })
            << QByteArray("DELETE") << QByteArray("/api/v1/contacts/synced") << QByteArray()
            << QJsonValue(QJsonObject{{"removed", 4}});
        // Unescaped, "../me" would turn the path into /api/v1/me. The slash is sent as %2F, which
        // keeps the id in its own segment below blocks.
        QTest::newRow("user id escaped")
            << call<void>([](ApiService &a) { return ApiUsers::blockUser(a, "../me"); }) << QByteArray("PUT")
            << QByteArray("/api/v1/blocks/..%2Fme") << QByteArray() << none;
    }
    void requestsOnTheWire() { ApiWire::verifyRow(*f); }

    // Goes through three answers in turn; a further call to answer() has to replace the previous
    // one for the later checks to hold.
    void answersAreDecoded()
    {
        // The second user has nothing but an id, which shows that a username is not required. The
        // "user without id" row further down shows that the id is.
        answer(QJsonArray{QJsonObject{{"phone_number", "+15550101"}, {"user", kUser}},
                          QJsonObject{{"phone_number", "+15550103"}, {"user", QJsonObject{{"id", "u3"}}}}});
        const auto matches = runSync(ApiContacts::syncContacts(*f->api, {"+15550101", "+15550103"}));
        QCOMPARE(matches.size(), 2);
        QCOMPARE(matches[0].phoneNumber, QString("+15550101"));
        QCOMPARE(matches[0].user.username, QString("bo"));
        QCOMPARE(matches[1].user.id, QString("u3"));

        answer(QJsonObject{{"user", kUser}, {"display_name", "Bob"}});
        const Contact saved = runSync(ApiContacts::saveContact(*f->api, "u2", "Bob"));
        QCOMPARE(saved.user.id, QString("u2"));
        QCOMPARE(saved.displayName, QString("Bob"));

        answer(QJsonArray{kUser, QJsonObject{{"id", "u4"}}});
        const auto blocked = runSync(ApiUsers::listBlocked(*f->api));
        QCOMPARE(blocked.size(), 2);
        QCOMPARE(blocked[1].id, QString("u4"));
    }

    void removedSyncedContactsCount_data()
    {
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<qint64>("removed");
        QTest::newRow("count") << QJsonValue(QJsonObject{{"removed", 12}}) << qint64(12);
        // An answer without the count, or without any content as in the next row, reads as zero
        // removed and is not an error.
        QTest::newRow("absent") << QJsonValue(QJsonObject{}) << qint64(0);
        QTest::newRow("no content") << QJsonValue(QJsonValue::Undefined) << qint64(0);
        // 9007199254740993 is 2^53 + 1, which a double cannot hold: it would round to
        // 9007199254740992. The row passes only if the count stays an integer all the way from the
        // JSON to the result.
        QTest::newRow("beyond 2^53") << QJsonValue(QJsonObject{{"removed", qint64(9007199254740993)}})
                                     << qint64(9007199254740993);
    }
    void removedSyncedContactsCount()
    {
        QFETCH(QJsonValue, answer);
        QFETCH(qint64, removed);
        // QFETCH has just declared a local variable called answer that hides the method, so the
        // call needs this->. The same applies in malformedAnswersAreFormatErrors.
        this->answer(answer);
        QCOMPARE(runSync(ApiContacts::deleteSyncedContacts(*f->api)), removed);
    }

    void malformedAnswersAreFormatErrors_data()
    {
        QTest::addColumn<ApiCall>("operation");
        QTest::addColumn<QJsonValue>("answer");
        // Shared by the four match rows, which differ only in the answer.
        const auto sync = call<QList<ApiContacts::Match>>(
            [](ApiService &a) { return ApiContacts::syncContacts(a, {"+15550101"}); });
        QTest::newRow("match without number") << sync << QJsonValue(QJsonArray{QJsonObject{{"user", kUser}}});
        QTest::newRow("match without user")
            << sync << QJsonValue(QJsonArray{QJsonObject{{"phone_number", "+15550101"}}});
        // A bare id in place of the user object is refused; it is not expanded into a user.
        QTest::newRow("match user not a record")
            << sync << QJsonValue(QJsonArray{QJsonObject{{"phone_number", "+15550101"}, {"user", "u2"}}});
        QTest::newRow("matches not a list") << sync << QJsonValue(QJsonObject{});
        QTest::newRow("user without id")
            << call<PublicUser>([](ApiService &a) { return ApiUsers::getUser(a, "u2"); })
            << QJsonValue(QJsonObject{{"username", "bo"}});
        QTest::newRow("contact without user")
            << call<QList<Contact>>([](ApiService &a) { return ApiContacts::listContacts(a); })
            << QJsonValue(QJsonArray{QJsonObject{{"display_name", "Bob"}}});
        // Undefined is sent as a response without content. A list operation refuses that, whereas
        // deleteSyncedContacts takes it as zero.
        QTest::newRow("suggestions not a list")
            << call<QList<PublicUser>>([](ApiService &a) { return ApiContacts::contactSuggestions(a); })
            << QJsonValue(QJsonValue::Undefined);
        // A count sent as text is not converted: "4" is refused, although a missing count is
        // accepted as zero.
        QTest::newRow("removed as text")
            << call<qint64>([](ApiService &a) { return ApiContacts::deleteSyncedContacts(a); })
            << QJsonValue(QJsonObject{{"removed", "4"}});
    }
    void malformedAnswersAreFormatErrors()
    {
        QFETCH(ApiCall, operation);
        QFETCH(QJsonValue, answer);
        this->answer(answer);
        // If the operation accepted the answer, there would be no matching code and the row would
        // fail.
        QCOMPARE(codeOf(operation, *f->api), ApiException::kInvalidResponse);
    }

    void unknownUsernameIsRefusedWithTheServerCode()
    {
        // The route names only the path, though the request also carries ?username=free_name.
        f->server.route("GET", "/api/v1/users/by-username",
                        FakeResponse::error(404, "user_not_found", "No user"));
        const auto error = ApiFixture::failure(ApiUsers::findByUsername(*f->api, "free_name"));
        // Guards the dereferences that follow.
        QVERIFY(error);
        QCOMPARE(error->code(), QString("user_not_found"));
        QCOMPARE(error->status(), 404);
    }
};

// Provides an event loop through QCoreApplication without needing a display. The moc output is
// included after it because the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TestApiUsers)
#include "tst_api_users.moc"
