/*
 * Replaces and removes full-text rows through bound statements on the store's own connection.
 */
#include "e2e/LocalSearch.h"

#include "e2e/E2eStore.h"
#include "e2e/SqlQuery.h"

void LocalSearch::index(const QString &messageId, const QString &chatId, const QString &body)
{
    // Deleting first leaves one row per message when it is indexed again; the transaction brings
    // the old row back if the insert fails.
    m_store.transaction([&] {
        forget(messageId);
        SqlQuery(m_store.db(), "INSERT INTO message_index (body, message_id, chat_id) VALUES (?, ?, ?)")
            .bind(1, body)
            .bind(2, messageId)
            .bind(3, chatId)
            .run();
    });
}

void LocalSearch::forget(const QString &messageId)
{
    SqlQuery(m_store.db(), "DELETE FROM message_index WHERE message_id = ?").bind(1, messageId).run();
}

void LocalSearch::forgetChat(const QString &chatId)
{
    SqlQuery(m_store.db(), "DELETE FROM message_index WHERE chat_id = ?").bind(1, chatId).run();
}
