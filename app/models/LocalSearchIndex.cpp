/*
 * Finds chats and contacts by names that were lower-cased when the lists were set. Each key list
 * sits at the same position as its chat or contact, and the peer map holds positions in the chat
 * list, so these must be rebuilt together, as setChats and setContacts do. A search ranks the
 * chats of the scope first and marks those that matched, then ranks the contacts and uses the
 * marks to leave out people already shown through their direct chat.
 */
#include "models/LocalSearchIndex.h"

#include "models/SearchRanking.h"

namespace {

QStringList lowered(QStringList keys)
{
    for (QString &key : keys)
        key = key.toLower();
    return keys;
}

bool nonBlank(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

} // namespace

LocalSearchIndex::Scope LocalSearchIndex::Scope::forKey(const QString &key)
{
    if (key == QLatin1String("people"))
        return {Chats::Direct, true};
    if (key == QLatin1String("chats"))
        return {Chats::Group, false};
    if (key == QLatin1String("channels"))
        return {Chats::Channel, false};
    if (key == QLatin1String("messages") || key == QLatin1String("files"))
        return {Chats::None, false};
    // A key not named above searches everything, while messages and files look at nothing held
    // here.
    return {Chats::All, true};
}

void LocalSearchIndex::setChats(const QList<Chat> &chats)
{
    m_chats = chats;
    m_chatKeys.clear();
    m_chatKeys.reserve(chats.size());
    m_peerChat.clear();
    for (qsizetype i = 0; i < chats.size(); ++i) {
        const Chat &chat = chats[i];
        m_chatKeys.append(lowered(chatKeys(chat)));
        // When two direct chats share a peer, the first one in the list keeps the entry.
        if (chat.kind() == ChatKind::Direct && chat->peer && !m_peerChat.contains(chat->peer->id))
            m_peerChat.insert(chat->peer->id, i);
    }
}

void LocalSearchIndex::setContacts(const QList<Contact> &contacts)
{
    m_contacts = contacts;
    m_contactKeys.clear();
    m_contactKeys.reserve(contacts.size());
    for (const Contact &contact : contacts)
        m_contactKeys.append(lowered(contactKeys(contact)));
}

QStringList LocalSearchIndex::chatKeys(const Chat &chat)
{
    const ChatData &d = chat.data();
    // Missing names become empty strings, so each chat has four keys in a fixed order.
    return {chat.title(), d.more().username.value_or(QString()),
            d.peer ? d.peer->username.value_or(QString()) : QString(),
            d.peer ? d.peer->displayName.value_or(QString()) : QString()};
}

QString LocalSearchIndex::contactName(const Contact &contact)
{
    if (nonBlank(contact.displayName))
        return *contact.displayName;
    if (nonBlank(contact.user.displayName))
        return *contact.user.displayName;
    if (nonBlank(contact.user.username))
        return *contact.user.username;
    return QStringLiteral("Unnamed account");
}

QStringList LocalSearchIndex::contactKeys(const Contact &contact)
{
    // The shown name comes first and may repeat one of the others; for a nameless contact it is
    // the "Unnamed account" text, which can therefore be searched too.
    return {contactName(contact), contact.user.displayName.value_or(QString()),
            contact.user.username.value_or(QString())};
}

LocalSearchIndex::Hits LocalSearchIndex::search(const QString &query, const Scope &scope) const
{
    Hits hits;
    const QString needle = SearchRanking::needleOf(query);
    if (needle.isEmpty())
        return hits;
    // Which chats matched: a contact who is the peer of one is shown there.
    QList<bool> matchedChat(m_chats.size(), false);
    if (scope.chats != Scope::Chats::None) {
        auto allowed = [&](const Chat &chat) {
            switch (scope.chats) {
            case Scope::Chats::Direct:
                return chat.kind() == ChatKind::Direct;
            case Scope::Chats::Group:
                return chat.kind() == ChatKind::Group;
            case Scope::Chats::Channel:
                return chat.kind() == ChatKind::Channel;
            default:
                return true;
            }
        };
        // The lambda below returns a reference, so the empty list for chats outside the scope must
        // outlive the call; a temporary would dangle.
        static const QStringList none;
        const QList<int> found =
            SearchRanking::rankPositions(m_chats.size(), needle, [&](qsizetype i) -> const QStringList & {
                return allowed(m_chats[i]) ? m_chatKeys[i] : none;
            });
        hits.chats.reserve(found.size());
        for (int i : found) {
            hits.chats.append(m_chats[i]);
            matchedChat[i] = true;
        }
    }
    if (scope.contacts) {
        const QList<int> found = SearchRanking::rankPositions(
            m_contacts.size(), needle, [&](qsizetype i) -> const QStringList & { return m_contactKeys[i]; });
        for (int i : found) {
            // A contact is dropped only if the direct chat itself matched. If the chat at position
            // 1 has this user as peer, matchedChat[1] decides; a chat outside the scope or without
            // a match leaves the contact in the hits.
            const auto chat = m_peerChat.constFind(m_contacts[i].user.id);
            if (chat == m_peerChat.constEnd() || !matchedChat[*chat])
                hits.contacts.append(m_contacts[i]);
        }
    }
    return hits;
}
