/*
 * Keeps stories in a table by id plus a separate list of ids that makes up the feed, so a story
 * can be readable by id yet absent from the feed. Handlers record what the client sent in public
 * lists, and failure counters make the next requests of a kind answer 500. Posted stories and
 * replies draw their numbers from one shared counter.
 */
#include "FakeStories.h"

#include <QtCore/QJsonDocument>

namespace {

const QString kCreated = QStringLiteral("2026-12-15T10:00:00Z");
const QString kExpires = QStringLiteral("2026-12-16T10:00:00Z");

FakeResponse serverError()
{
    return FakeResponse::error(500, QStringLiteral("internal"), QStringLiteral("The server stumbled."));
}

FakeResponse notFound()
{
    return FakeResponse::error(404, QStringLiteral("story_not_found"), QStringLiteral("Story not found."));
}

} // namespace

FakeStories::FakeStories(FakeServer &server, QObject *parent) : QObject(parent), m_server(server)
{
    addRoute("GET", QStringLiteral("/api/v1/stories/feed"),
             [this](const FakeRequest &) { return feedAnswer(); });
    addRoute("POST", QStringLiteral("/api/v1/stories"),
             [this](const FakeRequest &r) { return postStory(r, std::nullopt); });
    addRoute("POST", QStringLiteral("/api/v1/chats/{id}/stories"),
             [this](const FakeRequest &r) { return postStory(r, r.param(QStringLiteral("id"))); });
    addRoute("GET", QStringLiteral("/api/v1/stories/{id}"),
             [this](const FakeRequest &r) { return getStory(r); });
    addRoute("DELETE", QStringLiteral("/api/v1/stories/{id}"), [this](const FakeRequest &r) {
        const QString id = r.param(QStringLiteral("id"));
        // A forced failure is decided before the story is touched, so it survives and the client
        // can retry the delete.
        if (failing(failDeletes))
            return serverError();
        if (!m_stories.remove(id))
            return notFound();
        // For a story added by addHidden this finds nothing and changes nothing.
        m_feed.removeOne(id);
        deleted.append(id);
        return FakeResponse::noContent();
    });
    addRoute("GET", QStringLiteral("/api/v1/stories/{id}/viewers"), [this](const FakeRequest &r) {
        if (failing(failViewers))
            return serverError();
        return FakeResponse::data(viewers.value(r.param(QStringLiteral("id"))));
    });
    addRoute("POST", QStringLiteral("/api/v1/stories/{id}/reply"), [this](const FakeRequest &r) {
        const QString id = r.param(QStringLiteral("id"));
        if (failing(failReplies))
            return serverError();
        // Only replies that got past the forced failure are recorded, unlike posts, which are
        // recorded first.
        replies.append({id, r.jsonObject()});
        return FakeResponse::data(QJsonObject{
            {"id", QStringLiteral("m%1").arg(++m_ids)},
            {"chat_id", "d-" + m_stories.value(id).value("author").toObject().value("id").toString()},
            {"sender_id", me},
            {"sequence", m_ids},
            {"type", "text"},
            {"body", r.jsonObject().value("body")},
            {"created_at", kCreated}});
    });
    const auto react = [this](const FakeRequest &r) {
        const QString id = r.param(QStringLiteral("id"));
        if (failing(failReactions))
            return serverError();
        // Taking a reaction back is recorded as an empty emoji, in the same list as the reactions
        // set.
        const QString emoji = r.method == "DELETE" ? QString() : r.jsonObject().value("emoji").toString();
        reactions.append({id, emoji});
        return FakeResponse::noContent();
    };
    addRoute("POST", QStringLiteral("/api/v1/stories/{id}/reactions"), react);
    addRoute("DELETE", QStringLiteral("/api/v1/stories/{id}/reactions"), react);
}

FakeStories::~FakeStories()
{
    // The handlers capture this object, so they must leave the server before it is gone. It
    // follows that the server has to outlive this object.
    for (const auto &[method, pattern] : std::as_const(m_routes))
        m_server.removeRoute(method, pattern);
}

QJsonObject FakeStories::author(const QString &id, const QString &displayName)
{
    QJsonObject json{{"id", id}, {"username", QString(id + QStringLiteral("_name"))}};
    if (!displayName.isEmpty())
        json.insert("display_name", displayName);
    return json;
}

QJsonObject FakeStories::story(const QString &id, const QString &authorId, const QString &type,
                               const QJsonObject &overrides)
{
    QJsonObject json{{"id", id},
                     {"author", author(authorId)},
                     {"type", type},
                     {"body", type == QLatin1String("text")
                                  ? QJsonValue(QStringLiteral("Hello from ") + authorId)
                                  : QJsonValue(QJsonValue::Null)},
                     {"background", type == QLatin1String("text") ? QJsonValue("teal") : QJsonValue()},
                     {"media", QJsonValue::Null},
                     {"chat_id", QJsonValue::Null},
                     {"view_count", 0},
                     {"viewed", false},
                     {"my_reaction", QJsonValue::Null},
                     {"created_at", kCreated},
                     {"privacy", "connections"},
                     {"expires_at", kExpires}};
    // Overrides go in last, so they replace defaults and can add keys the defaults lack.
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        json.insert(it.key(), it.value());
    return json;
}

void FakeStories::add(const QJsonObject &story)
{
    const QString id = story.value("id").toString();
    m_stories.insert(id, story);
    m_feed.append(id);
}

void FakeStories::addHidden(const QJsonObject &story)
{
    // Without a feed entry the story can still be fetched, answered and deleted by its id.
    m_stories.insert(story.value("id").toString(), story);
}

FakeResponse FakeStories::feedAnswer() const
{
    // A refusal wins over a fixed body, and a fixed body wins over the list built from the
    // stories, which keeps the order they were added in.
    if (feedRefused)
        return FakeResponse::error(503, QStringLiteral("unavailable"), QStringLiteral("Try again later."));
    if (feedBody)
        return FakeResponse::raw(200, *feedBody);
    QJsonArray list;
    for (const QString &id : m_feed)
        list.append(m_stories.value(id));
    return FakeResponse::data(list);
}

FakeResponse FakeStories::postStory(const FakeRequest &r, const std::optional<QString> &channelId)
{
    // The raw body is kept before the failure check, so a failed attempt and its retry are two
    // entries.
    posts.append({r.body, channelId});
    if (failing(failPosts))
        return serverError();
    const QJsonObject body = r.jsonObject();
    const QString id = QStringLiteral("p%1").arg(++m_ids);
    // A key absent from the request is undefined, which QJsonObject doesn't store, so the default
    // from story() stays: a text post without a background is "teal". Privacy is different, since
    // its fallback here is "public" and not the "connections" of story().
    QJsonObject overrides{{"body", body.value("body")},
                          {"background", body.value("background")},
                          {"privacy", body.value("privacy").toString(QStringLiteral("public"))}};
    if (channelId)
        overrides.insert("chat_id", *channelId);
    // A story posted to a chat has the chat's id as its author id.
    const QJsonObject story =
        FakeStories::story(id, channelId.value_or(me), body.value("type").toString(), overrides);
    add(story);
    return FakeResponse::data(story);
}

FakeResponse FakeStories::getStory(const FakeRequest &r)
{
    const QString id = r.param(QStringLiteral("id"));
    // Requests for unknown ids are counted too.
    ++m_gets[id];
    if (!m_stories.contains(id))
        return notFound();
    QJsonObject story = m_stories.value(id);
    if (story.value("author").toObject().value("id").toString() != me) {
        // Reading someone else's story is what records the view.
        story.insert("viewed", true);
        // The change is stored, so later feeds also show the story as viewed. The answer to this
        // first read already says so.
        m_stories.insert(id, story);
    }
    return FakeResponse::data(story);
}

void FakeStories::addRoute(const QByteArray &method, const QString &pattern, FakeServer::Handler handler)
{
    m_server.route(method, pattern, std::move(handler));
    m_routes.append({method, pattern});
}

// Each call uses up one failure: a counter of 2 fails two requests and lets the third through.
// Calling it twice for one request would count double.
bool FakeStories::failing(int &counter)
{
    if (counter <= 0)
        return false;
    --counter;
    return true;
}
