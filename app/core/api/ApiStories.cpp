/*
 * Posts, reads and deletes stories and handles their viewers, replies and reactions, one HTTP
 * request per call. Small helpers build the paths and the shared start of a post's body;
 * ApiRecords then turns the answer into one record or a list. Personal stories live under the
 * stories root, while channel stories live under their chat's path. Nothing is remembered between
 * calls, and the ApiService reference must stay valid until the task finishes.
 */
#include "core/api/ApiStories.h"

#include "core/api/ApiAnswers.h"
#include "core/api/ApiRecords.h"
#include "core/api/JsonBody.h"
#include "core/net/ApiService.h"

using namespace ApiAnswers;

namespace {

const QString kStories = QStringLiteral("/api/v1/stories");

// `rest` is appended as it stands and must bring its own leading slash: "s1" with "/viewers" gives
// "/api/v1/stories/s1/viewers", and without it the path names the story itself.
QString storyPath(const QString &storyId, const QString &rest = {})
{
    return kStories + QLatin1Char('/') + ApiPath::segment(storyId) + rest;
}

// Channel stories are addressed by the chat's id, so "c1" with "/archive" gives
// "/api/v1/chats/c1/stories/archive".
QString channelStoriesPath(const QString &chatId, const QString &rest = {})
{
    return QStringLiteral("/api/v1/chats/") + ApiPath::segment(chatId) + QStringLiteral("/stories") + rest;
}

// Keeps absent and empty apart: no value becomes JSON null, while an empty string stays a string.
QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// The keys every story post starts with; "media_id" and "body" go as null
// when absent, the background only for text stories that have one.
JsonBody storyBody(const QString &type, const std::optional<QString> &body,
                   const std::optional<QString> &mediaId, const std::optional<QString> &background)
{
    JsonBody json;
    json.add(QStringLiteral("type"), type);
    json.add(QStringLiteral("body"), textOrNull(body));
    json.add(QStringLiteral("media_id"), textOrNull(mediaId));
    // The test looks at the background alone, not at the type, so callers must pass none for
    // stories that are not text.
    if (background)
        json.add(QStringLiteral("background"), *background);
    return json;
}

} // namespace

QCoro::Task<Story> ApiStories::postStory(ApiService &api, std::optional<QString> background,
                                         std::optional<QString> body, std::optional<QString> mediaId,
                                         QString privacy, QString type)
{
    JsonBody json = storyBody(type, body, mediaId, background);
    // Privacy is added after the shared keys and so comes last. A public text story "Hi" without
    // background is sent as {"type":"text","body":"Hi","media_id":null,"privacy":"public"}.
    json.add(QStringLiteral("privacy"), privacy);
    const ApiAnswer answer = co_await api.request("POST", kStories, json.text());
    co_return ApiRecords::record<Story>(answer);
}

QCoro::Task<Story> ApiStories::postChannelStory(ApiService &api, QString chatId,
                                                std::optional<QString> background,
                                                std::optional<QString> body, std::optional<QString> mediaId,
                                                QString type)
{
    // The shared keys are the whole body here, so a key added to storyBody reaches both personal
    // and channel posts.
    const JsonBody json = storyBody(type, body, mediaId, background);
    const ApiAnswer answer = co_await api.request("POST", channelStoriesPath(chatId), json.text());
    co_return ApiRecords::record<Story>(answer);
}

QCoro::Task<QList<Story>> ApiStories::storiesFeed(ApiService &api)
{
    const ApiAnswer answer = co_await api.get(kStories + QStringLiteral("/feed"));
    co_return ApiRecords::records<Story>(answer);
}

QCoro::Task<Story> ApiStories::getStory(ApiService &api, QString storyId)
{
    const ApiAnswer answer = co_await api.get(storyPath(storyId));
    co_return ApiRecords::record<Story>(answer);
}

QCoro::Task<> ApiStories::deleteStory(ApiService &api, QString storyId)
{
    co_await api.request("DELETE", storyPath(storyId));
}

QCoro::Task<QList<StoryViewer>> ApiStories::storyViewers(ApiService &api, QString storyId)
{
    const ApiAnswer answer = co_await api.get(storyPath(storyId, QStringLiteral("/viewers")));
    co_return ApiRecords::records<StoryViewer>(answer);
}

QCoro::Task<Message> ApiStories::replyToStory(ApiService &api, QString storyId, QString text)
{
    JsonBody body;
    body.add(QStringLiteral("type"), QStringLiteral("text"));
    body.add(QStringLiteral("body"), text);
    // A reply is text only, yet the key is still sent, as an explicit null, just as storyBody does
    // for a post without media.
    body.add(QStringLiteral("media_id"), QJsonValue::Null);
    const ApiAnswer answer =
        co_await api.request("POST", storyPath(storyId, QStringLiteral("/reply")), body.text());
    // The reply lands in the chat with the story's author like any message
    // from elsewhere: that chat's offline copy is left to its own reload.
    co_return ApiRecords::record<Message>(answer);
}

QCoro::Task<> ApiStories::setStoryReaction(ApiService &api, QString storyId, QString emoji)
{
    // The emoji travels in the body rather than in the path, so setting and deleting a reaction
    // use the same address.
    JsonBody body;
    body.add(QStringLiteral("emoji"), emoji);
    co_await api.request("POST", storyPath(storyId, QStringLiteral("/reactions")), body.text());
}

QCoro::Task<> ApiStories::deleteStoryReaction(ApiService &api, QString storyId)
{
    // The request names no emoji, only the story whose reaction is to go.
    co_await api.request("DELETE", storyPath(storyId, QStringLiteral("/reactions")));
}

QCoro::Task<QList<Story>> ApiStories::channelStoryArchive(ApiService &api, QString chatId)
{
    const ApiAnswer answer = co_await api.get(channelStoriesPath(chatId, QStringLiteral("/archive")));
    // The archive is read into the same Story records as the feed, so callers can treat both lists
    // alike.
    co_return ApiRecords::records<Story>(answer);
}
