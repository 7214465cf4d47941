/*
 * Builds the rows of a secret-chat list: chatsIn picks the chats of the scope, then rows joins
 * each with its newest message and takes the wording from SecretChatTexts. Nothing is kept between
 * calls, so the rows show the engine's state at the moment of the call.
 */
#include "services/secret/SecretChatRows.h"

#include "core/text/TimeTexts.h"
#include "e2e/SecretChats.h"
#include "services/secret/SecretChatTexts.h"

#include <QtCore/QDateTime>

namespace {

QList<SecretChat> chatsIn(const SecretChats &engine, SecretChatScope scope)
{
    if (scope == SecretChatScope::Requests)
        return engine.requests();
    QList<SecretChat> chats = engine.chats();
    // Incoming keeps the chats for which isIncomingRequest is true and Others keeps the rest, so
    // the two share no chat and together cover engine.chats().
    if (scope != SecretChatScope::Chats) {
        const bool incoming = scope == SecretChatScope::Incoming;
        chats.removeIf([incoming](const SecretChat &chat) { return chat.isIncomingRequest() != incoming; });
    }
    return chats;
}

} // namespace

namespace SecretChatRows {

QList<SecretChatRowData> rows(SecretChats *engine, SecretChatScope scope)
{
    QList<SecretChatRowData> rows;
    if (!engine)
        return rows;
    for (const SecretChat &chat : chatsIn(*engine, scope)) {
        // The engine keeps a chat's messages by time: the last one is the newest.
        const QList<SecretMessage> messages = engine->messages(chat.id());
        const std::optional<SecretMessage> last =
            messages.isEmpty() ? std::nullopt : std::optional<SecretMessage>(messages.constLast());
        const SecretChatTexts::Subtitle subtitle = SecretChatTexts::subtitle(chat, last);
        SecretChatRowData row;
        row.id = chat.id();
        row.name = SecretChatTexts::peerName(chat);
        row.subtitle = subtitle.text;
        row.accent = subtitle.accent;
        // Without an activity time the stamp stays empty; converting 0 would give the 1970 epoch
        // as a date.
        if (chat.lastActivity() > 0)
            row.stamp = chatListTimestamp(QDateTime::fromMSecsSinceEpoch(chat.lastActivity()));
        row.peer = chat.peerUser();
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace SecretChatRows
