/*
 * Registers the endpoints of the home screens on a FakeServer and answers them from the object's
 * public fields. A test fills those fields directly, and because the handlers read them when a
 * request arrives, a change shows in the next answer. The folder routes also write to the same
 * list the test sees, while the delete routes for groups and channels only note the call. The
 * constructor registers everything through install(), and the handlers capture `this`, so the
 * object has to live as long as the server may still call them.
 */
#include "FakeHomeRoutes.h"

#include "FakeConversation.h"
#include "FakeRequest.h"
#include "FakeResponse.h"
#include "FakeServer.h"

#include <QtCore/QJsonArray>

FakeHomeRoutes::FakeHomeRoutes(FakeServer &server, FakeConversation *conversation, QObject *parent)
    : QObject(parent), m_server(server), m_conversation(conversation)
{
    install();
}

// Gives a pointer into `folders`, or null when no folder has the id. Adding, removing or
// reassigning folders can invalidate it, so look it up again after a request that changes the
// list.
const FakeHomeRoutes::Folder *FakeHomeRoutes::folder(const QString &id) const
{
    for (const Folder &f : folders) {
        if (f.id == id)
            return &f;
    }
    return nullptr;
}

QJsonObject FakeHomeRoutes::folderJson(const Folder &folder) const
{
    return {{QStringLiteral("id"), folder.id},
            {QStringLiteral("name"), folder.name},
            {QStringLiteral("chat_ids"), QJsonArray::fromStringList(folder.chatIds)}};
}

// Only the id, the author and the viewed flag vary. The times are fixed text rather than read from
// the clock, so two runs give the same JSON.
QJsonObject FakeHomeRoutes::story(const QString &id, const QString &authorId, bool viewed)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("author"), QJsonObject{{QStringLiteral("id"), authorId}}},
            {QStringLiteral("type"), QStringLiteral("text")},
            {QStringLiteral("body"), QStringLiteral("Out by the lake 🌅")},
            {QStringLiteral("view_count"), 0},
            {QStringLiteral("viewed"), viewed},
            {QStringLiteral("created_at"), QStringLiteral("2026-01-01T00:00:00Z")},
            {QStringLiteral("privacy"), QStringLiteral("connections")},
            {QStringLiteral("expires_at"), QStringLiteral("2026-01-02T00:00:00Z")}};
}

void FakeHomeRoutes::install()
{
    // Captures nothing and is copied into the handlers, which outlive this function.
    const auto notFound = [] {
        return FakeResponse::error(404, QStringLiteral("folder_not_found"),
                                   QStringLiteral("No such folder."));
    };
    m_server.route("GET", QStringLiteral("/api/v1/folders"), [this](const FakeRequest &) {
        QJsonArray list;
        for (const Folder &f : std::as_const(folders))
            list.append(folderJson(f));
        return FakeResponse::data(list);
    });
    m_server.route("POST", QStringLiteral("/api/v1/folders"), [this](const FakeRequest &r) {
        const QString name = r.jsonObject().value(QStringLiteral("name")).toString();
        // A body without a string "name" reads as an empty name and is refused just like one of
        // spaces. The trimmed text serves the check only: " Work " is stored with its spaces.
        if (name.trimmed().isEmpty())
            return FakeResponse::error(422, QStringLiteral("invalid_name"),
                                       QStringLiteral("Give the folder a name."));
        // The counter only goes up, so a deleted id does not come back: after f1 and f2 are made
        // and f2 is deleted, the next folder is f3. Folders a test puts in by hand need other ids,
        // since lookups stop at the first match.
        folders.append({QStringLiteral("f%1").arg(m_nextFolder++), name, {}});
        return FakeResponse::data(folderJson(folders.last()));
    });
    m_server.route("PATCH", QStringLiteral("/api/v1/folders/{id}"), [this, notFound](const FakeRequest &r) {
        for (Folder &f : folders) {
            if (f.id == r.param(QStringLiteral("id"))) {
                f.name = r.jsonObject().value(QStringLiteral("name")).toString();
                return FakeResponse::data(folderJson(f));
            }
        }
        return notFound();
    });
    m_server.route("DELETE", QStringLiteral("/api/v1/folders/{id}"), [this, notFound](const FakeRequest &r) {
        for (qsizetype i = 0; i < folders.size(); ++i) {
            if (folders.at(i).id == r.param(QStringLiteral("id"))) {
                // Returning right after the removal matters, as the later folders have moved down
                // by one index.
                folders.removeAt(i);
                return FakeResponse::noContent();
            }
        }
        return notFound();
    });
    m_server.route(
        "PUT", QStringLiteral("/api/v1/folders/{id}/chats"), [this, notFound](const FakeRequest &r) {
            for (Folder &f : folders) {
                if (f.id == r.param(QStringLiteral("id"))) {
                    // The request replaces the whole list, so the old ids go first. A body without
                    // "chat_ids" leaves the folder empty.
                    f.chatIds.clear();
                    for (const QJsonValue &id : r.jsonObject().value(QStringLiteral("chat_ids")).toArray())
                        f.chatIds.append(id.toString());
                    return FakeResponse::data(folderJson(f));
                }
            }
            return notFound();
        });
    m_server.route("GET", QStringLiteral("/api/v1/chats/saved"), [this](const FakeRequest &) {
        // An empty object stands for a user without this chat.
        if (savedChat.isEmpty())
            return FakeResponse::error(404, QStringLiteral("chat_not_found"),
                                       QStringLiteral("No such chat."));
        return FakeResponse::data(savedChat);
    });
    m_server.route("GET", QStringLiteral("/api/v1/chats/requests/count"), [this](const FakeRequest &) {
        return FakeResponse::data(QJsonObject{{QStringLiteral("count"), requestCount}});
    });
    m_server.route("GET", QStringLiteral("/api/v1/stories/feed"), [this](const FakeRequest &) {
        if (storiesRefused)
            return FakeResponse::error(503, QStringLiteral("unavailable"),
                                       QStringLiteral("Try again later."));
        return FakeResponse::data(stories);
    });
    // Answers 204 whatever the id and changes no other state; a test reads the calls back in order
    // of arrival, such as "DELETE /api/v1/groups/g1".
    const auto remember = [this](const FakeRequest &r) {
        moderation.append(QString::fromLatin1(r.method) + QLatin1Char(' ') + r.path);
        return FakeResponse::noContent();
    };
    m_server.route("DELETE", QStringLiteral("/api/v1/groups/{id}"), remember);
    m_server.route("DELETE", QStringLiteral("/api/v1/groups/{id}/members/{user}"), remember);
    m_server.route("DELETE", QStringLiteral("/api/v1/channels/{id}"), remember);
    m_server.route("DELETE", QStringLiteral("/api/v1/channels/{id}/subscribers/{user}"), remember);
}
