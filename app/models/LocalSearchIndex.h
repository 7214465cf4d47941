#pragma once

#include "records/Chat.h"
#include "records/Contact.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QStringList>

// The chats and saved contacts of the account with their names lower-cased
// once, so that each keystroke only looks for the needle. Rebuilt when the
// chats or the contacts change, never per keystroke.
class LocalSearchIndex {
public:
    // Which chat types a search scope looks at locally, and whether it
    // looks at contacts.
    struct Scope {
        enum class Chats { All, Direct, Group, Channel, None };
        Chats chats = Chats::All;
        bool contacts = true;
        static Scope forKey(const QString &key);
    };

    struct Hits {
        QList<Chat> chats;
        QList<Contact> contacts;
    };

    void setChats(const QList<Chat> &chats);
    void setContacts(const QList<Contact> &contacts);
    const QList<Chat> &chats() const { return m_chats; }
    const QList<Contact> &contacts() const { return m_contacts; }

    // Ranked local chats of the scope, then the ranked contacts that are not
    // the peer of one of those chats.
    Hits search(const QString &query, const Scope &scope) const;

    // The names a chat and a contact are found by (not lower-cased).
    static QStringList chatKeys(const Chat &chat);
    static QStringList contactKeys(const Contact &contact);
    // The contact's own name, else the user's display name, else the
    // username, else "Unnamed account".
    static QString contactName(const Contact &contact);

private:
    QList<Chat> m_chats;
    QList<QStringList> m_chatKeys;
    QList<Contact> m_contacts;
    QList<QStringList> m_contactKeys;
    // The user id of a direct chat's peer to the chat's position.
    QHash<QString, qsizetype> m_peerChat;
};
