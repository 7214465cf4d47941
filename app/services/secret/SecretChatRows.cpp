#include "services/secret/SecretChatRows.h"

#include "core/text/TimeTexts.h"
#include "e2e/SecretChats.h"
#include "services/secret/SecretChatTexts.h"

#include <QtCore/QDateTime>

namespace SecretChatRows {

QList<SecretChatRowData> rows(SecretChats *engine, bool requestsOnly)
{
    QList<SecretChatRowData> rows;
    if (!engine)
        return rows;
    const QList<SecretChat> chats = requestsOnly ? engine->requests() : engine->chats();
    for (const SecretChat &chat : chats) {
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
        if (chat.lastActivity() > 0)
            row.stamp = chatListTimestamp(QDateTime::fromMSecsSinceEpoch(chat.lastActivity()));
        row.peer = chat.peerUser();
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace SecretChatRows
