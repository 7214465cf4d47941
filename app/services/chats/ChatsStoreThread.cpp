// What a thread reads from the server beyond its messages: the chat itself,
// quoted messages, mentions, polls, in-chat search and member badges.
#include "services/chats/ChatsStore.h"

#include "core/api/ApiChannels.h"
#include "core/api/ApiChats.h"
#include "core/api/ApiMessages.h"
#include "core/net/ApiService.h"
#include "services/MemberBadges.h"

QCoro::Task<Chat> ChatsStore::listed(QCoro::Task<Chat> answer)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    Chat chat = co_await std::move(answer);
    // A late answer for an account that was signed out stays out of the list.
    if (self && current(generation))
        upsertChat(chat);
    co_return chat;
}

QCoro::Task<Chat> ChatsStore::fetchChat(QString chatId)
{
    co_return co_await listed(ApiChats::getChat(server(), chatId));
}

QCoro::Task<Message> ChatsStore::fetchMessage(QString chatId, QString messageId)
{
    co_return co_await ApiMessages::getMessage(server(), chatId, messageId);
}

QCoro::Task<QList<UnreadMention>> ChatsStore::unreadMentions(QString chatId)
{
    co_return co_await ApiMessages::unreadMentions(server(), chatId);
}

QCoro::Task<> ChatsStore::votePoll(QString chatId, QString pollId, QStringList optionIds)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    const Poll poll = co_await ApiMessages::votePoll(server(), chatId, pollId, optionIds);
    if (self && current(generation))
        applyPoll(chatId, poll);
}

QCoro::Task<Chat> ChatsStore::openChannelMessages(QString channelChatId)
{
    co_return co_await listed(ApiChats::openDirectMessages(server(), channelChatId));
}

QCoro::Task<Chat> ChatsStore::subscribeChannel(QString channelId)
{
    co_return co_await listed(ApiChannels::subscribeChannel(server(), channelId));
}

QCoro::Task<QHash<QString, QString>> ChatsStore::memberBadges(QString groupId)
{
    co_return co_await MemberBadges::load(server(), groupId);
}
