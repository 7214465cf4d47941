/*
 * Turns a user id into a secret chat id through the chat store's engine, throwing before anything
 * is awaited when there is none.
 */
#include "services/secret/SecretChatOpener.h"

#include "e2e/SecretChats.h"
#include "services/chats/ChatsStore.h"

#include <stdexcept>

QCoro::Task<QString> SecretChatOpener::openSecretChat(QString userId)
{
    QPointer<SecretChats> engine = store() ? store()->secretChats() : nullptr;
    if (!engine)
        throw std::runtime_error("secret chats are off");
    const SecretChat chat = co_await forAccount(engine->openOrCreate(userId));
    co_return chat.id();
}
