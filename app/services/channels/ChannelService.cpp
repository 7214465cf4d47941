#include "services/channels/ChannelService.h"

#include "core/api/ApiChannels.h"
#include "core/api/ApiChats.h"
#include "core/api/ApiCommunities.h"
#include "core/api/ApiGroups.h"
#include "core/api/ApiMessages.h"
#include "core/api/ApiUsers.h"
#include "core/net/ApiException.h"
#include "core/net/ApiService.h"
#include "services/chats/ChatsStore.h"

namespace ChannelServiceParts {
std::optional<QString> unlessBlank(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}
} // namespace ChannelServiceParts

using ChannelServiceParts::unlessBlank;

ChannelService::ChannelService(ApiService *api, ChatsStore *store, QObject *parent)
    : QObject(parent), m_api(api), m_store(store)
{
}

ChatsStore *ChannelService::store() const
{
    return m_store;
}

std::optional<QString> ChannelService::myId() const
{
    return m_store ? m_store->myId() : std::nullopt;
}

ApiService &ChannelService::server() const
{
    if (!m_api)
        throw ApiException::unreachable();
    return *m_api;
}

void ChannelService::upsert(const QPointer<ChannelService> &self, const Chat &chat)
{
    if (self && self->m_store)
        self->m_store->upsertChat(chat);
}

// ---- new chats ---------------------------------------------------------------------------

QCoro::Task<Chat> ChannelService::createGroup(QString name, QString description)
{
    QPointer<ChannelService> self(this);
    const Chat chat = co_await ApiGroups::createGroup(server(), name.trimmed(), unlessBlank(description));
    upsert(self, chat);
    co_return chat;
}

QCoro::Task<Chat> ChannelService::createChannel(QString name, QString visibility, QString description)
{
    QPointer<ChannelService> self(this);
    const Chat chat =
        co_await ApiChannels::createChannel(server(), name.trimmed(), visibility, unlessBlank(description));
    upsert(self, chat);
    co_return chat;
}

QCoro::Task<Chat> ChannelService::setPublicName(Chat chat, QString name)
{
    QPointer<ChannelService> self(this);
    Chat::Changes changes;
    changes.publicName = co_await ApiGroups::setChatUsername(server(), chat->id, name);
    const Chat named = chat.copyWith(changes);
    upsert(self, named);
    co_return named;
}

// ---- discovery -----------------------------------------------------------------------------

QCoro::Task<QList<DiscoverChannel>> ChannelService::discoverChannels()
{
    const Page<DiscoverChannel> page = co_await ApiChannels::discoverChannels(server());
    co_return page.data;
}

// ---- comments -------------------------------------------------------------------------------

QCoro::Task<QList<Message>> ChannelService::comments(QString chatId, QString postId)
{
    co_return co_await ApiMessages::listComments(server(), chatId, postId);
}

QCoro::Task<Message> ChannelService::postComment(QString chatId, QString postId, QString text)
{
    co_return co_await ApiMessages::postComment(server(), chatId, postId, text);
}

QCoro::Task<> ChannelService::reportComment(QString chatId, QString commentId, QString reason,
                                            QString details)
{
    co_await ApiMessages::reportMessage(server(), chatId, commentId, reason, unlessBlank(details));
}

QCoro::Task<> ChannelService::blockUser(QString userId)
{
    co_await ApiUsers::blockUser(server(), userId);
}

// ---- figures and inbox ------------------------------------------------------------------------

QCoro::Task<QList<Chat>> ChannelService::directMessages(QString channelId)
{
    co_return co_await ApiChats::listDirectMessages(server(), channelId);
}

QCoro::Task<ChannelAnalytics> ChannelService::analytics(QString channelId)
{
    co_return co_await ApiChannels::channelAnalytics(server(), channelId);
}

// ---- communities --------------------------------------------------------------------------------

QCoro::Task<QList<Community>> ChannelService::myCommunities()
{
    co_return co_await ApiCommunities::listMyCommunities(server());
}

QCoro::Task<Community> ChannelService::createCommunity(QString name)
{
    co_return co_await ApiCommunities::createCommunity(server(), name.trimmed());
}

QCoro::Task<CommunityPage> ChannelService::community(QString communityId)
{
    co_return co_await ApiCommunities::getCommunity(server(), communityId);
}

QCoro::Task<Community> ChannelService::renameCommunity(QString communityId, QString name)
{
    co_return co_await ApiCommunities::renameCommunity(server(), communityId, name.trimmed());
}

QCoro::Task<> ChannelService::deleteCommunity(QString communityId)
{
    co_await ApiCommunities::deleteCommunity(server(), communityId);
}

QCoro::Task<> ChannelService::removeCommunityChat(QString communityId, QString chatId)
{
    co_await ApiCommunities::removeCommunityChat(server(), communityId, chatId);
}

QCoro::Task<std::optional<ChatCommunity>> ChannelService::setChatCommunity(QString chatId,
                                                                           std::optional<QString> communityId)
{
    QPointer<ChannelService> self(this);
    const std::optional<ChatCommunity> now =
        co_await ApiCommunities::setChatCommunity(server(), chatId, communityId);
    if (self && self->m_store) {
        if (const std::optional<Chat> kept = self->m_store->chatById(chatId)) {
            Chat::Changes changes;
            changes.community = now;
            changes.clearCommunity = !now;
            self->m_store->upsertChat(kept->copyWith(changes));
        }
    }
    co_return now;
}

QCoro::Task<Chat> ChannelService::joinCommunityChat(QString chatId)
{
    QPointer<ChannelService> self(this);
    const Chat chat = co_await ApiChannels::subscribeChannel(server(), chatId);
    upsert(self, chat);
    co_return chat;
}

// ---- forum topics ------------------------------------------------------------------------

QCoro::Task<Chat> ChannelService::forumChat(QString chatId)
{
    co_return co_await ApiChats::getChat(server(), chatId);
}

QCoro::Task<> ChannelService::loadTopics(QString chatId)
{
    if (!m_store)
        throw ApiException::unreachable();
    co_await m_store->loadTopics(chatId);
}

QCoro::Task<Topic> ChannelService::createTopic(QString chatId, QString title)
{
    co_return co_await ApiGroups::createTopic(server(), chatId, title);
}

QCoro::Task<Topic> ChannelService::setTopicPinned(QString chatId, QString topicId, bool pinned)
{
    TopicUpdate update;
    update.pinned = pinned;
    co_return co_await ApiGroups::updateTopic(server(), chatId, topicId, update);
}

QCoro::Task<Topic> ChannelService::setTopicClosed(QString chatId, QString topicId, bool closed)
{
    TopicUpdate update;
    update.closed = closed;
    co_return co_await ApiGroups::updateTopic(server(), chatId, topicId, update);
}

QCoro::Task<> ChannelService::deleteTopic(QString chatId, QString topicId)
{
    co_await ApiGroups::deleteTopic(server(), chatId, topicId);
}
