#pragma once

#include "records/ChannelAnalytics.h"
#include "records/Chat.h"
#include "records/ChatCommunity.h"
#include "records/Community.h"
#include "records/CommunityPage.h"
#include "records/DiscoverChannel.h"
#include "records/Message.h"
#include "records/Topic.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <optional>

class ApiService;
class ChatsStore;

// What the account does with channels and communities beyond administering
// them: creating groups and channels, finding public channels, the comments
// under a post, a channel's direct-message inbox and figures, and the
// account's communities and joining their chats. One per signed-in account;
// the session drops it when the account stops being active, so a late
// answer reaches neither the store nor a screen. Refusals raise ApiException
// and change nothing here.
class ChannelService : public QObject {
    Q_OBJECT
public:
    ChannelService(ApiService *api, ChatsStore *store, QObject *parent = nullptr);

    ChatsStore *store() const;
    std::optional<QString> myId() const;

    // ---- new chats -----------------------------------------------------------------
    // An empty (or blank) description goes as none. The new chat enters the store.
    QCoro::Task<Chat> createGroup(QString name, QString description);
    // visibility: "public" or "private".
    QCoro::Task<Chat> createChannel(QString name, QString visibility, QString description);
    // Gives a chat just made its public name; the store takes the chat with it.
    QCoro::Task<Chat> setPublicName(Chat chat, QString name);

    // ---- discovery -------------------------------------------------------------------
    // The server's suggestions, its first page only.
    QCoro::Task<QList<DiscoverChannel>> discoverChannels();

    // ---- comments ----------------------------------------------------------------------
    QCoro::Task<QList<Message>> comments(QString chatId, QString postId);
    QCoro::Task<Message> postComment(QString chatId, QString postId, QString text);
    // Blank details are left out.
    QCoro::Task<> reportComment(QString chatId, QString commentId, QString reason, QString details);
    QCoro::Task<> blockUser(QString userId);

    // ---- the channel's own figures and inbox --------------------------------------------
    QCoro::Task<QList<Chat>> directMessages(QString channelId);
    QCoro::Task<ChannelAnalytics> analytics(QString channelId);

    // ---- communities --------------------------------------------------------------------
    QCoro::Task<QList<Community>> myCommunities();
    QCoro::Task<Community> createCommunity(QString name);
    QCoro::Task<CommunityPage> community(QString communityId);
    QCoro::Task<Community> renameCommunity(QString communityId, QString name);
    QCoro::Task<> deleteCommunity(QString communityId);
    QCoro::Task<> removeCommunityChat(QString communityId, QString chatId);
    // None takes the chat out; gives the chat's community afterwards. The
    // store's copy of the chat follows.
    QCoro::Task<std::optional<ChatCommunity>> setChatCommunity(QString chatId,
                                                               std::optional<QString> communityId);
    // Joins a chat listed on a community's page, a group as a channel, by
    // subscribing: the community's listing is what lets the account in. The
    // joined chat enters the store.
    QCoro::Task<Chat> joinCommunityChat(QString chatId);

    // ---- forum topics -------------------------------------------------------------------
    // The chat as the server has it now (the store's copy is left alone).
    QCoro::Task<Chat> forumChat(QString chatId);
    // Reads the forum's topics into the store, which then holds them for the chat.
    QCoro::Task<> loadTopics(QString chatId);
    QCoro::Task<Topic> createTopic(QString chatId, QString title);
    QCoro::Task<Topic> setTopicPinned(QString chatId, QString topicId, bool pinned);
    QCoro::Task<Topic> setTopicClosed(QString chatId, QString topicId, bool closed);
    // The topic goes with everything said in it.
    QCoro::Task<> deleteTopic(QString chatId, QString topicId);

private:
    ApiService &server() const;
    static void upsert(const QPointer<ChannelService> &self, const Chat &chat);

    QPointer<ApiService> m_api;
    QPointer<ChatsStore> m_store;
};
