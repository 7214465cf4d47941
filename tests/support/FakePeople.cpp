/*
 * Answers the people, block, report, call and shared-content requests of a client from plain
 * public fields. The constructor registers handlers that read those fields anew on each request,
 * so a test can change data or switch a failure on between two requests. The handlers hold a
 * pointer to this object, which must therefore live as long as the server may call them.
 */
#include "FakePeople.h"

#include "FakeRequest.h"
#include "FakeResponse.h"
#include "FakeServer.h"

namespace {

// A missing or non-numeric status becomes 500; a missing code or message becomes an empty string.
FakeResponse refusal(const QJsonObject &e)
{
    return FakeResponse::error(e.value("status").toInt(500), e.value("code").toString(),
                               e.value("message").toString());
}

} // namespace

FakePeople::FakePeople(FakeServer &server, QObject *parent) : QObject(parent)
{
    server.route("GET", QStringLiteral("/api/v1/users/{id}"), [this](const FakeRequest &r) {
        // The error wins over the lookup, even for a known id, and stays until the test resets it.
        if (userError)
            return refusal(*userError);
        if (!users.contains(r.param("id")))
            return FakeResponse::error(404, QStringLiteral("user_not_found"),
                                       QStringLiteral("No such user."));
        return FakeResponse::data(users.value(r.param("id")));
    });
    server.route("GET", QStringLiteral("/api/v1/blocks"), [this](const FakeRequest &) {
        QJsonArray list;
        // A blocked id without a record in `users` is still listed, as an object with just its id.
        // The set has no fixed order, so tests shouldn't rely on one.
        for (const QString &id : blocked)
            list.append(users.value(id, QJsonObject{{"id", id}}));
        return FakeResponse::data(list);
    });
    // Serves both PUT and DELETE. Repeating either is harmless because `blocked` is a set, and a
    // refusal leaves the set as it was.
    const auto block = [this](const FakeRequest &r) {
        if (blockError)
            return refusal(*blockError);
        if (r.method == "PUT")
            blocked.insert(r.param("id"));
        else
            blocked.remove(r.param("id"));
        return FakeResponse::noContent();
    };
    server.route("PUT", QStringLiteral("/api/v1/blocks/{id}"), block);
    server.route("DELETE", QStringLiteral("/api/v1/blocks/{id}"), block);
    server.route("POST", QStringLiteral("/api/v1/users/{id}/reports"),
                 [](const FakeRequest &) { return FakeResponse::noContent(); });
    server.route("GET", QStringLiteral("/api/v1/chats/{id}/pinned"),
                 [this](const FakeRequest &r) { return FakeResponse::data(pinned.value(r.param("id"))); });
    server.route("GET", QStringLiteral("/api/v1/chats/{id}/messages/starred"), [this](const FakeRequest &r) {
        if (starredFail) {
            // Cleared before answering, so a retry succeeds; the other failure switches here stay
            // on.
            starredFail = false;
            return FakeResponse::error(500, QStringLiteral("internal"), QStringLiteral("Server trouble."));
        }
        return FakeResponse::data(starred.value(r.param("id")));
    });
    server.route("GET", QStringLiteral("/api/v1/calls"), [this](const FakeRequest &) {
        if (callsFail)
            return FakeResponse::error(503, QStringLiteral("unavailable"),
                                       QStringLiteral("Calls are resting."));
        return FakeResponse::page(calls);
    });
    server.route("GET", QStringLiteral("/api/v1/chats/{id}/shared"), [this](const FakeRequest &r) {
        // Holding is checked first, so it wins when `sharedFail` is set too.
        if (holdShared)
            return FakeResponse::later();
        if (sharedFail)
            return FakeResponse::error(500, QStringLiteral("internal"), QStringLiteral("Server trouble."));
        const QJsonArray all = shared.value(r.param("id") + QLatin1Char('/') + r.queryItem("category"));
        // A missing or unreadable cursor counts as 0. With 120 messages and a page size of 50, the
        // pages start at 0, 50 and 100; the last one has 20 entries and an empty next cursor,
        // since 150 < 120 fails. Exactly 50 messages give a single page.
        const int from = r.queryItem("cursor").toInt();
        QJsonArray page;
        for (int i = from; i < all.size() && i < from + pageSize; ++i)
            page.append(all[i]);
        const bool more = from + pageSize < all.size();
        return FakeResponse::page(page, more ? QString::number(from + pageSize) : QString());
    });
}

QJsonObject FakePeople::message(const QString &chatId, const QString &id, const QString &type,
                                const QJsonObject &extra)
{
    QJsonObject json{{"id", id},      {"chat_id", chatId}, {"sender_id", "u2"},
                     {"sequence", 1}, {"type", type},      {"created_at", "2026-01-01T00:00:00Z"}};
    // Extra fields go in last and replace the defaults. Every message otherwise has sequence 1 and
    // the same time, so a test that depends on order must pass its own.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json.insert(it.key(), it.value());
    return json;
}
