// What a person does to a message or a chat from its thread beyond editing
// it: who read it, pins, leaving and request handling. Each waits for the server; what changes the store is applied only
// with the server's answer.
#include "services/chats/ChatsStore.h"

#include "core/api/ApiChats.h"
#include "core/api/ApiGroups.h"
#include "core/api/ApiMessages.h"
#include "core/net/ApiService.h"

QCoro::Task<ChatsStore::Readers> ChatsStore::seenBy(QString chatId, QString messageId)
{
    const SeenBy answer = co_await ApiMessages::seenBy(server(), chatId, messageId);
    co_return Readers{answer.users, answer.readAt, answer.anonymousReaders};
}

QCoro::Task<QList<Message>> ChatsStore::listPinned(QString chatId)
{
    co_return co_await ApiMessages::listPinned(server(), chatId);
}

QCoro::Task<qint64> ChatsStore::deleteAllFromMember(QString chatId, QString userId)
{
    co_return co_await ApiGroups::deleteAllFromMember(server(), chatId, userId);
}

QCoro::Task<> ChatsStore::deleteMessageRequest(QString chatId)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    co_await ApiChats::clearHistory(server(), chatId, true);
    if (!self || !current(generation))
        co_return;
    removeChat(chatId);
    co_await refreshMessageRequests();
}

QCoro::Task<QString> ChatsStore::savedMessagesChatId()
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    const Chat chat = co_await ApiChats::savedMessages(server());
    if (self && current(generation))
        upsertChat(chat);
    co_return chat->id;
}

QCoro::Task<> ChatsStore::setWallpaper(QString chatId, QString key)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    ChatPreferences preferences;
    preferences.wallpaper = key; // "" is sent as null: the account default
    co_await ApiChats::updateChatPreferences(server(), chatId, preferences);
    if (!self || !current(generation) || !m_list->contains(chatId))
        co_return;
    Chat::Changes changes;
    if (key.isEmpty())
        changes.clearWallpaper = true;
    else
        changes.wallpaper = key;
    changes.clearWallpaperUrl = true;
    m_list->update(chatId, ChatList::Field::Settings, changes);
    emit changed();
}

QCoro::Task<> ChatsStore::setWallpaperPhoto(QString chatId, QString mediaId)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    ChatPreferences preferences;
    preferences.wallpaperMediaId = mediaId;
    const QJsonObject answer = co_await ApiChats::updateChatPreferences(server(), chatId, preferences);
    if (!self || !current(generation) || !m_list->contains(chatId))
        co_return;
    Chat::Changes changes;
    changes.clearWallpaper = true;
    const QString url = answer.value(QStringLiteral("wallpaper_url")).toString();
    if (url.isEmpty())
        changes.clearWallpaperUrl = true;
    else
        changes.wallpaperUrl = url;
    m_list->update(chatId, ChatList::Field::Settings, changes);
    emit changed();
}

QCoro::Task<> ChatsStore::setAutoDelete(QString chatId, std::optional<qint64> seconds)
{
    co_await ApiChats::setAutoDelete(server(), chatId, seconds);
}

QCoro::Task<> ChatsStore::clearHistoryForEveryone(QString chatId)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    co_await ApiChats::clearHistory(server(), chatId, false);
    if (self && current(generation))
        hideHistoryThrough(chatId, newestKnownSequence(chatId));
}
