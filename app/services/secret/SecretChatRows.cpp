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
        std::optional<SecretMessage> last;
        for (const SecretMessage &message : engine->messages(chat.id())) {
            if (!last || message.ts() >= last->ts())
                last = message;
        }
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
