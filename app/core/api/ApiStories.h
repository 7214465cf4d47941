#pragma once

#include "records/Message.h"
#include "records/Story.h"
#include "records/StoryViewer.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

class ApiService;

// The story endpoints: posting as a person or as a channel, the feed, one
// story, its viewers, replies and reactions, and a channel's archive. A
// photo or video story's media is uploaded first; only its id is posted.
class ApiStories {
public:
    ApiStories() = delete;

    // type "text", "image" or "video"; privacy "connections" or "public";
    // the background (a gradient name) only for text stories.
    static QCoro::Task<Story> postStory(ApiService &api, std::optional<QString> background,
                                        std::optional<QString> body, std::optional<QString> mediaId,
                                        QString privacy, QString type);
    // Posted as the channel: channel stories carry no privacy.
    static QCoro::Task<Story> postChannelStory(ApiService &api, QString chatId,
                                               std::optional<QString> background, std::optional<QString> body,
                                               std::optional<QString> mediaId, QString type);
    static QCoro::Task<QList<Story>> storiesFeed(ApiService &api);
    // Reading another person's story also records the view.
    static QCoro::Task<Story> getStory(ApiService &api, QString storyId);
    static QCoro::Task<> deleteStory(ApiService &api, QString storyId);
    static QCoro::Task<QList<StoryViewer>> storyViewers(ApiService &api, QString storyId);
    // The reply as stored in the one-to-one chat with the story's author.
    static QCoro::Task<Message> replyToStory(ApiService &api, QString storyId, QString text);
    static QCoro::Task<> setStoryReaction(ApiService &api, QString storyId, QString emoji);
    static QCoro::Task<> deleteStoryReaction(ApiService &api, QString storyId);
    // The channel's past stories.
    static QCoro::Task<QList<Story>> channelStoryArchive(ApiService &api, QString chatId);
};
