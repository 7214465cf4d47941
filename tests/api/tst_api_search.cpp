// Round trips of search, name resolution, configuration, help and support
// endpoints against the fake server.
#include "ApiWireTable.h"
#include "core/api/ApiAppConfig.h"
#include "core/api/ApiSearch.h"
#include "core/api/ApiSupport.h"

#include <QtCore/QTimeZone>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <functional>

using ApiCall = ApiWire::Call;
using ApiWire::call;
using ApiWire::codeOf;

namespace {

const QJsonObject kUser{{"id", "u2"}, {"username", "bo"}};
// A search answer without chats is refused as kInvalidResponse, so a valid empty result has to
// carry its lists even when there is nothing in them.
const QJsonObject kNoResults{{"users", QJsonArray{}}, {"chats", QJsonArray{}}, {"messages", QJsonArray{}}};

// The body is derived from the id, so s9 gives "text s9", and the time is fixed.
// sentSupportMessageIsDecoded compares both literally and must change with them.
QJsonObject supportMessage(const QString &id, const QString &author = "me")
{
    return {{"id", id}, {"author", author}, {"body", "text " + id}, {"created_at", "2026-03-01T10:00:00Z"}};
}

} // namespace

// Each slot ending in _data builds the rows for the slot with the same name. Qt Test runs init and
// cleanup around every row, so a row starts without routes or recorded requests from the one
// before.
class TestApiSearch : public QObject {
    Q_OBJECT

private:
    // Owned by this object: created in init, deleted in cleanup, null in between.
    ApiFixture *f = nullptr;

    void answer(const QJsonValue &data)
    {
        // The wildcards give every method and path the same reply. Undefined selects a reply
        // without content, whereas a JSON null would be sent as data. A second call replaces the
        // first reply.
        f->server.route("*", "/*", data.isUndefined() ? FakeResponse::noContent() : FakeResponse::data(data));
    }

    // Support history pages: the first without a cursor, then one page per
    // cursor; a page's next cursor is the cursor of the page after it.
    void supportPages(const QList<QPair<QString, QJsonArray>> &pages)
    {
        // The handler copies pages because it runs later, during the request, when the caller's
        // list no longer exists.
        f->server.route("GET", "/api/v1/support/messages", [pages](const FakeRequest &request) {
            const QString cursor = request.queryItem("cursor");
            for (qsizetype i = 0; i < pages.size(); ++i) {
                if (pages[i].first != cursor)
                    continue;
                // With cursors "", "c&2 x", "c3" and "c4", a request for c3 is found at index 2
                // and gets c4 as its next cursor. The request for c4 finds no page after it and
                // gets an empty next cursor, which ends the listing.
                const QString next = i + 1 < pages.size() ? pages[i + 1].first : QString();
                return FakeResponse::page(pages[i].second, next);
            }
            // A cursor that was cut or wrongly escaped on its way matches no page. The error makes
            // the listing fail instead of letting it end early with fewer messages.
            return FakeResponse::error(400, "bad_cursor");
        });
    }

private slots:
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

    void requestsOnTheWire_data()
    {
        // A row's values follow the column order: call, method, target, request body, answer. The
        // explicit QByteArray matters, since Qt Test stores a bare string literal as a QString.
        ApiWire::addColumns();
        const QJsonValue config = QJsonObject{{"secret_chats", true}};

        // The space becomes +, & becomes %26, / becomes %2F and é its two UTF-8 bytes %C3%A9. An
        // unescaped & would end q after "tom " and start another parameter.
        QTest::newRow("search escapes the query only") << call<SearchResults>([](ApiService &a) {
            return ApiSearch::search(a, "tom & jerry/é", 15, "all");
        }) << QByteArray("GET") << QByteArray("/api/v1/search?q=tom+%26+jerry%2F%C3%A9&limit=15&scope=all")
                                                       << QByteArray() << QJsonValue(kNoResults);
        QTest::newRow("search people")
            << call<SearchResults>([](ApiService &a) { return ApiSearch::search(a, "bo", 20, "people"); })
            << QByteArray("GET") << QByteArray("/api/v1/search?q=bo&limit=20&scope=people") << QByteArray()
            << QJsonValue(kNoResults);
        // A raw slash would split the name into two path segments and a raw question mark would
        // start a query, so both must arrive escaped.
        QTest::newRow("resolveName keeps one segment")
            << call<ResolvedName>([](ApiService &a) { return ApiSearch::resolveName(a, "a/b?c"); })
            << QByteArray("GET") << QByteArray("/api/v1/resolve/a%2Fb%3Fc") << QByteArray()
            << QJsonValue(QJsonObject{});
        QTest::newRow("secretChatsEnabled")
            << call<bool>([](ApiService &a) { return ApiAppConfig::secretChatsEnabled(a); })
            << QByteArray("GET") << QByteArray("/api/v1/app/config") << QByteArray() << config;
        QTest::newRow("updatePromptConfig") << call<std::optional<QJsonObject>>([](ApiService &a) {
            return ApiAppConfig::updatePromptConfig(a);
        }) << QByteArray("GET") << QByteArray("/api/v1/app/config")
                                            << QByteArray() << config;
        QTest::newRow("ipCountry") << call<std::optional<QString>>([](ApiService &a) {
            return ApiAppConfig::ipCountry(a);
        }) << QByteArray("GET") << QByteArray("/api/v1/app/config")
                                   << QByteArray() << config;
        QTest::newRow("getHelp") << call<HelpContent>([](ApiService &a) { return ApiSupport::getHelp(a); })
                                 << QByteArray("GET") << QByteArray("/api/v1/help") << QByteArray()
                                 << QJsonValue(QJsonObject{});
        // Without the C++ escapes the expected body is {"body":"Hi \"you\""}. The answer is a full
        // message because the reply gets decoded.
        QTest::newRow("sendSupportMessage") << call<SupportMessage>([](ApiService &a) {
            return ApiSupport::sendSupportMessage(a, "Hi \"you\"");
        }) << QByteArray("POST") << QByteArray("/api/v1/support/messages")
                                            << QByteArray("{\"body\":\"Hi \\\"you\\\"\"}")
                                            << QJsonValue(supportMessage("s1"));
        QTest::newRow("listSupportMessages")
            << call<QList<SupportMessage>>([](ApiService &a) { return ApiSupport::listSupportMessages(a); })
            << QByteArray("GET") << QByteArray("/api/v1/support/messages?limit=200") << QByteArray()
            << QJsonValue(QJsonArray{});
    }
    void requestsOnTheWire() { ApiWire::verifyRow(*f); }

    void searchAndResolveAnswers()
    {
        QJsonObject found = kNoResults;
        found.insert("users", QJsonArray{kUser});
        answer(found);
        const SearchResults results = runSync(ApiSearch::search(*f->api, "bo", 15, "all"));
        QCOMPARE(results.users.size(), 1);
        QCOMPARE(results.users.first().username, QString("bo"));
        // The answer has no files member at all; it is read as an empty list, unlike missing
        // chats, which is an error.
        QVERIFY(results.chats.isEmpty() && results.files.isEmpty());

        answer(QJsonObject{{"type", "user"}, {"user", kUser}});
        const ResolvedName user = runSync(ApiSearch::resolveName(*f->api, "bo"));
        QVERIFY(user.user && !user.chat);
        QCOMPARE(user.user->id, QString("u2"));
        answer(QJsonObject{{"type", "chat"}, {"chat", QJsonObject{{"chat_id", "c1"}, {"title", "Club"}}}});
        const ResolvedName chat = runSync(ApiSearch::resolveName(*f->api, "club"));
        QVERIFY(chat.chat && !chat.user);
        QCOMPARE(chat.chat->chatId, QString("c1"));

        // A name that cannot stand as one segment never leaves the client.
        f->server.clearRequests();
        // Dots are not changed by escaping, so .. would still read as a step up in the path. It is
        // refused with kUnknownError instead.
        QCOMPARE(ApiFixture::failureCode(ApiSearch::resolveName(*f->api, "..")), ApiException::kUnknownError);
        QVERIFY(f->server.requests().isEmpty());
    }

    // The JSON type decides, not whether the value looks true: the text "true" and the number 1
    // both leave secret chats off.
    void secretChatsNeedTheBooleanTrue_data()
    {
        QTest::addColumn<QJsonValue>("document");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("true") << QJsonValue(QJsonObject{{"secret_chats", true}}) << true;
        QTest::newRow("false") << QJsonValue(QJsonObject{{"secret_chats", false}}) << false;
        QTest::newRow("text true") << QJsonValue(QJsonObject{{"secret_chats", "true"}}) << false;
        QTest::newRow("number 1") << QJsonValue(QJsonObject{{"secret_chats", 1}}) << false;
        QTest::newRow("key absent") << QJsonValue(QJsonObject{{"country", "de"}}) << false;
        // A reply without content means off, not a failure. getHelp treats the same reply as
        // kInvalidResponse.
        QTest::newRow("no document") << QJsonValue(QJsonValue::Undefined) << false;
    }
    void secretChatsNeedTheBooleanTrue()
    {
        QFETCH(QJsonValue, document);
        QFETCH(bool, enabled);
        answer(document);
        QCOMPARE(runSync(ApiAppConfig::secretChatsEnabled(*f->api)), enabled);
    }

    void helpDocument_data()
    {
        QTest::addColumn<QJsonValue>("document");
        QTest::addColumn<int>("entries");
        QTest::addColumn<QString>("privacyUrl"); // "" for none
        const QJsonArray twoEntries{QJsonObject{{"question", "Q1"}, {"answer", "A1"}},
                                    QJsonObject{{"question", "Q2"}, {"answer", "A2"}}};
        QTest::newRow("everything") << QJsonValue(
                                           QJsonObject{{"faq", twoEntries},
                                                       {"privacy_policy_url", "https://k.example/privacy"}})
                                    << 2 << "https://k.example/privacy";
        // A missing faq and a null one both give an empty list. A faq of another type, such as the
        // text "Q", is a format error in the malformed rows below.
        QTest::newRow("no faq") << QJsonValue(QJsonObject{}) << 0 << "";
        QTest::newRow("faq null") << QJsonValue(QJsonObject{{"faq", QJsonValue::Null}}) << 0 << "";
        QTest::newRow("empty address")
            << QJsonValue(QJsonObject{{"faq", twoEntries}, {"privacy_policy_url", ""}}) << 2 << "";
        // Text that does not parse as a URL, here because of the space in the host, counts as no
        // address rather than a failure. A number in its place is refused.
        QTest::newRow("not an address")
            << QJsonValue(QJsonObject{{"privacy_policy_url", "http://exa mple.com/%zz"}}) << 0 << "";
    }
    void helpDocument()
    {
        QFETCH(QJsonValue, document);
        QFETCH(int, entries);
        QFETCH(QString, privacyUrl);
        answer(document);
        const HelpContent help = runSync(ApiSupport::getHelp(*f->api));
        QCOMPARE(help.faq.size(), entries);
        // last() must not be called on an empty list, so rows without entries skip this. Checking
        // the last entry also confirms that the order of the two was kept.
        if (entries)
            QCOMPARE(help.faq.last(), (FaqEntry{"Q2", "A2"}));
        QCOMPARE(help.privacyPolicyUrl.value_or(QUrl()).toString(), privacyUrl);
    }

    void malformedAnswersAreFormatErrors_data()
    {
        QTest::addColumn<ApiCall>("operation");
        QTest::addColumn<QJsonValue>("answer");
        const auto help = call<HelpContent>([](ApiService &a) { return ApiSupport::getHelp(a); });
        const auto send =
            call<SupportMessage>([](ApiService &a) { return ApiSupport::sendSupportMessage(a, "x"); });
        QJsonObject badTime = supportMessage("s1");
        badTime.insert("created_at", "yesterday");
        QJsonObject noAuthor = supportMessage("s1");
        noAuthor.remove("author");
        QTest::newRow("faq entry without answer")
            << help << QJsonValue(QJsonObject{{"faq", QJsonArray{QJsonObject{{"question", "Q"}}}}});
        QTest::newRow("faq entry not an object") << help << QJsonValue(QJsonObject{{"faq", QJsonArray{"Q"}}});
        QTest::newRow("faq not a list") << help << QJsonValue(QJsonObject{{"faq", "Q"}});
        QTest::newRow("address not text") << help << QJsonValue(QJsonObject{{"privacy_policy_url", 5}});
        QTest::newRow("help not an object") << help << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("message time unreadable") << send << QJsonValue(badTime);
        QTest::newRow("message without author") << send << QJsonValue(noAuthor);
        QTest::newRow("search without chats")
            << call<SearchResults>([](ApiService &a) { return ApiSearch::search(a, "x", 15, "all"); })
            << QJsonValue(QJsonObject{{"users", QJsonArray{}}, {"messages", QJsonArray{}}});
        // One unreadable item refuses the whole history; it is not left out of the list.
        QTest::newRow("history item unreadable")
            << call<QList<SupportMessage>>([](ApiService &a) { return ApiSupport::listSupportMessages(a); })
            << QJsonValue(QJsonArray{badTime});
    }
    void malformedAnswersAreFormatErrors()
    {
        QFETCH(ApiCall, operation);
        QFETCH(QJsonValue, answer);
        // QFETCH declares a local named answer that hides the method, hence the explicit this.
        this->answer(answer);
        QCOMPARE(codeOf(operation, *f->api), ApiException::kInvalidResponse);
    }

    void sentSupportMessageIsDecoded()
    {
        answer(supportMessage("s9", "staff"));
        const SupportMessage sent = runSync(ApiSupport::sendSupportMessage(*f->api, "x"));
        QCOMPARE(sent.id, QString("s9"));
        QCOMPARE(sent.body, QString("text s9"));
        QVERIFY(sent.fromStaff());
        QCOMPARE(sent.createdAt, QDateTime(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc()));
    }

    void supportHistoryFollowsEveryPage()
    {
        // The second cursor holds & and a space to test escaping. The c3 page is empty to show
        // that an empty page does not end the listing; a missing next cursor does.
        supportPages({{"", QJsonArray{supportMessage("1"), supportMessage("2")}},
                      {"c&2 x", QJsonArray{supportMessage("3", "staff")}},
                      {"c3", QJsonArray{}},
                      {"c4", QJsonArray{supportMessage("4")}}});
        const QList<SupportMessage> history = runSync(ApiSupport::listSupportMessages(*f->api));
        QStringList ids;
        for (const SupportMessage &message : history)
            ids << message.id;
        QCOMPARE(ids, QStringList({"1", "2", "3", "4"}));
        QVERIFY(history[2].fromStaff() && !history[0].fromStaff());
        const QList<FakeRequest> sent = f->server.requests();
        QCOMPARE(sent.size(), 4);
        // The cursor c&2 x goes out as c%262+x: %26 for the ampersand, then 2, then + for the
        // space. The limit is sent again beside the cursor.
        QCOMPARE(sent[1].target, QByteArray("/api/v1/support/messages?limit=200&cursor=c%262+x"));
    }

    void supportHistoryFailsAsAWhole()
    {
        // The second page is refused: nothing of the first survives.
        f->server.route("GET", "/api/v1/support/messages", [](const FakeRequest &request) {
            if (request.hasQueryItem("cursor"))
                return FakeResponse::error(503, "unavailable");
            return FakeResponse::page({supportMessage("1")}, "c2");
        });
        const auto error = ApiFixture::failure(ApiSupport::listSupportMessages(*f->api));
        QVERIFY(error);
        QCOMPARE(error->status(), 503);
    }

    void supportHistoryStopsOnARepeatedCursor()
    {
        // A server that keeps answering with the same cursor must not keep
        // the client asking forever.
        f->server.route("GET", "/api/v1/support/messages", [](const FakeRequest &) {
            return FakeResponse::page({supportMessage("1")}, "same");
        });
        QCOMPARE(ApiFixture::failureCode(ApiSupport::listSupportMessages(*f->api)),
                 ApiException::kInvalidResponse);
        // The first request has no cursor and learns "same". The second sends it, gets it back and
        // stops there with kInvalidResponse, so a third is not made.
        QCOMPARE(f->server.requests().size(), 2);
    }
};

// The class is declared in this .cpp, so the moc output has to be included here, after the
// declaration.
QTEST_GUILESS_MAIN(TestApiSearch)
#include "tst_api_search.moc"
