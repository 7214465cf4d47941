/*
 * Compares the store's chats with its own list and applies just the differences, so unchanged rows
 * cause no change. The constructor copies the list once, then each changed signal runs sync: gone
 * chats are removed first, then new ones inserted and replaced records updated.
 */
#include "models/StoreChatListFeed.h"

#include "services/ChatsStore.h"

#include <QtCore/QSet>

StoreChatListFeed::StoreChatListFeed(ChatsStore *store, QObject *parent) : QObject(parent), m_store(store)
{
    if (!store)
        return;
    m_list.reset(store->chats());
    connect(store, &ChatsStore::changed, this, &StoreChatListFeed::sync);
}

void StoreChatListFeed::sync()
{
    if (!m_store)
        return;
    const QList<Chat> &next = m_store->chats();
    if (next.isEmpty()) {
        if (!m_list.isEmpty())
            m_list.reset();
        return;
    }
    // Records are immutable and shared: a row whose record is the same object
    // did not change.
    auto same = [](const Chat &a, const Chat &b) { return &a.data() == &b.data(); };
    // Equal sizes with every id already listed mean that no chat has gone, so the id set and the
    // removal pass are skipped.
    if (next.size() != m_list.size() || std::any_of(next.begin(), next.end(), [this](const Chat &chat) {
            return !m_list.contains(chat->id);
        })) {
        QSet<QString> wanted;
        wanted.reserve(next.size());
        for (const Chat &chat : next)
            wanted.insert(chat->id);
        // Gathered first, so that remove does not change the list while its rows are being walked.
        QStringList gone;
        for (const Chat &chat : m_list.rows()) {
            if (!wanted.contains(chat->id))
                gone.append(chat->id);
        }
        for (const QString &id : std::as_const(gone))
            m_list.remove(id);
    }
    for (const Chat &chat : next) {
        const Chat *listed = m_list.find(chat->id);
        if (!listed)
            m_list.insert(chat);
        else if (!same(*listed, chat))
            m_list.update(chat->id, ChatList::Field::All, [chat](const Chat &) { return chat; });
    }
}
