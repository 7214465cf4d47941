/*
 * Keeps at most one waiting draft per chat id, in a child object of the chat store, so the store
 * owns it and destroys it. Reading a draft with take also removes it, so it is handed out once.
 */
#include "features/actions/ForwardDrafts.h"

#include "services/chats/ChatsStore.h"

// The store must not be null. The lookup goes by object name, which has to match the one set in
// the constructor; otherwise each call would make another, empty set.
ForwardDrafts &ForwardDrafts::of(ChatsStore *store)
{
    static const QString name = QStringLiteral("forward-drafts");
    if (auto *drafts = store->findChild<ForwardDrafts *>(name, Qt::FindDirectChildrenOnly))
        return *drafts;
    return *new ForwardDrafts(store);
}

ForwardDrafts::ForwardDrafts(ChatsStore *store) : QObject(store)
{
    setObjectName(QStringLiteral("forward-drafts"));
    connect(store, &ChatsStore::wasReset, this, [this] { m_drafts.clear(); });
}

void ForwardDrafts::put(const QString &chatId, const ForwardDraft &draft)
{
    m_drafts.insert(chatId, draft);
}

std::optional<ForwardDraft> ForwardDrafts::take(const QString &chatId)
{
    const auto it = m_drafts.constFind(chatId);
    if (it == m_drafts.cend())
        return std::nullopt;
    // Copied out first, because erase destroys the entry the iterator points to.
    ForwardDraft draft = *it;
    m_drafts.erase(it);
    return draft;
}
