/*
 * Serves the search, contacts, resolve and invite endpoints from public fields that the test
 * fills. The constructor registers one handler per endpoint, and the handlers read the fields when
 * a request comes in, so a change between two requests shows in the next answer. Saving and
 * deleting edit the same contacts array that the list endpoint returns. The static builders make
 * JSON objects for these fields. The handlers capture this object, so it must outlive the last
 * request they serve.
 */
#include "FakeSearch.h"

#include "FakeRequest.h"
#include "FakeResponse.h"
#include "FakeServer.h"

FakeSearch::FakeSearch(FakeServer &server, QObject *parent) : QObject(parent), m_server(server)
{
    server.route("GET", QStringLiteral("/api/v1/search"), [this](const FakeRequest &) {
        // An error wins over hold, so a failing search is answered at once. A missing or
        // non-numeric status becomes 500.
        if (searchError)
            return FakeResponse::error(searchError->value("status").toInt(500),
                                       searchError->value("code").toString(),
                                       searchError->value("message").toString());
        return hold ? FakeResponse::later() : FakeResponse::data(results);
    });
    server.route("GET", QStringLiteral("/api/v1/contacts"), [this](const FakeRequest &) {
        return contactsFail
                   ? FakeResponse::error(500, QStringLiteral("internal"), QStringLiteral("Server trouble."))
                   : FakeResponse::data(contacts);
    });
    server.route("GET", QStringLiteral("/api/v1/contacts/suggestions"),
                 [this](const FakeRequest &) { return FakeResponse::data(suggestions); });
    server.route("POST", QStringLiteral("/api/v1/contacts/sync"), [this](const FakeRequest &r) {
        QStringList numbers;
        for (const QJsonValue &n : r.jsonObject().value("phone_numbers").toArray())
            numbers.append(n.toString());
        // Logged before the test below, so the count already includes this request: with failBatch
        // 2 the second request is refused but stays in batches, and a retry of it is number 3 and
        // passes. With 0 nothing is refused.
        batches.append(numbers);
        if (failBatch == batches.size())
            return FakeResponse::error(429, QStringLiteral("action_rate_limited"),
                                       QStringLiteral("Contacts were synced a lot recently."));
        QJsonArray matched;
        for (const QString &n : numbers)
            if (accounts.contains(n))
                matched.append(QJsonObject{{"phone_number", n}, {"user", accounts.value(n)}});
        return FakeResponse::data(matched);
    });
    server.route("PUT", QStringLiteral("/api/v1/contacts/{id}"), [this](const FakeRequest &r) {
        const QString id = r.param("id");
        QJsonObject saved;
        // The contact is taken out and appended again, so saving b in [a, b, c] gives [a, c, b];
        // an unknown id makes a new contact.
        for (qsizetype i = 0; i < contacts.size(); ++i) {
            if (contacts[i].toObject().value("user").toObject().value("id").toString() == id) {
                saved = contacts[i].toObject();
                contacts.removeAt(i);
                break;
            }
        }
        if (saved.isEmpty())
            saved = contact(user(id, QString()));
        // Without a display_name in the request the value is undefined, and inserting that removes
        // the key, so an old name is dropped.
        saved.insert("display_name", r.jsonObject().value("display_name"));
        contacts.append(saved);
        return FakeResponse::data(saved);
    });
    server.route("DELETE", QStringLiteral("/api/v1/contacts/{id}"), [this](const FakeRequest &r) {
        // Stepping back after a removal makes the loop look at the element that moved into the
        // gap, so duplicates of the id go too. No match still answers 204.
        for (qsizetype i = 0; i < contacts.size(); ++i)
            if (contacts[i].toObject().value("user").toObject().value("id").toString() == r.param("id"))
                contacts.removeAt(i--);
        return FakeResponse::noContent();
    });
    server.route("GET", QStringLiteral("/api/v1/resolve/{name}"), [this](const FakeRequest &r) {
        if (!names.contains(r.param("name")))
            return FakeResponse::error(404, QStringLiteral("not_found"), QStringLiteral("Not found."));
        return FakeResponse::data(names.value(r.param("name")));
    });
    server.route("GET", QStringLiteral("/api/v1/invites/{code}"), [this](const FakeRequest &r) {
        if (!invites.contains(r.param("code")))
            return FakeResponse::error(404, QStringLiteral("invite_not_found"), QStringLiteral("Not found."));
        return FakeResponse::data(invites.value(r.param("code")));
    });
    server.route("POST", QStringLiteral("/api/v1/invites/{code}/join"), [this](const FakeRequest &r) {
        // An unknown code yields an empty object and so a success with empty data; only an entry
        // with an "error" key is refused, with that text as the code.
        const QJsonObject answer = joins.value(r.param("code"));
        if (answer.contains("error"))
            return FakeResponse::error(403, answer.value("error").toString(), QStringLiteral("Refused."));
        return FakeResponse::data(answer);
    });
}

QJsonObject FakeSearch::user(const QString &id, const QString &name, const QString &username)
{
    QJsonObject json{{"id", id}};
    if (!name.isEmpty())
        json.insert("display_name", name);
    if (!username.isEmpty())
        json.insert("username", username);
    return json;
}

QJsonObject FakeSearch::contact(const QJsonObject &user, const QString &name, const QString &source)
{
    QJsonObject json{{"user", user}, {"created_at", "2026-01-01T00:00:00Z"}};
    if (!name.isEmpty())
        json.insert("display_name", name);
    if (!source.isEmpty())
        json.insert("source", source);
    return json;
}

QJsonObject FakeSearch::chat(QJsonObject fields)
{
    // The caller's own fields win, even when null. Only the first pair spells out its type, from
    // which the list's element type is deduced, so the first entry must keep it.
    for (const auto &[key, value] : {std::pair<QString, QJsonValue>{"last_sequence", 0},
                                     {"unread_count", 0},
                                     {"created_at", "2026-01-01T00:00:00Z"},
                                     {"type", "group"}})
        if (!fields.contains(key))
            fields.insert(key, value);
    return fields;
}

QJsonObject FakeSearch::file(const QString &id, const QString &name)
{
    return {{"id", id},          {"mime_type", "application/pdf"},       {"file_size", 1024},
            {"status", "ready"}, {"created_at", "2026-01-01T00:00:00Z"}, {"file_name", name}};
}
