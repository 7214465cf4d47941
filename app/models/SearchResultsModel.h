#pragma once

#include "records/Chat.h"
#include "records/Contact.h"
#include "records/SearchResults.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QHash>

#include <functional>
#include <optional>

// The result list of global search as rows of one list: the section headers,
// the local chats and contacts, the server's chats and people (without those
// the local hits already show), the message hits and the files. The search
// screen hands it the state it shows; the delegate paints each row kind.
class SearchResultsModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kLimit = 15;

    enum class Kind {
        Header,
        LocalChat,
        Contact,
        GlobalLoading,
        GlobalError,
        ServerChat,
        ServerPerson,
        MessageHit,
        File
    };
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, IdRole };

    struct Row {
        Kind kind = Kind::Header;
        QString key;   // the row's stable name ("local-chat-" + id, …)
        QString id;    // chat, user or message id
        QString title; // header text, name, or error text
        QString subtitle;
        // The avatar: photo, name and id for the colour.
        std::optional<QString> avatarUrl;
        QString avatarName;
        QString avatarId;
        std::optional<QString> nameColor;
        std::optional<Chat> chat;       // local and server chats, a hit's chat when loaded
        std::optional<PublicUser> user; // contacts and server people
        std::optional<Message> message; // message hits
        // Message hits: the time, the sender prefix and the snippet with the
        // part that matches the query.
        QString time;
        QString prefix;
        bool prefixMine = false;
        QString snippet;
        qsizetype highlightAt = -1;
        qsizetype highlightLength = 0;
    };

    struct State {
        QString query; // trimmed
        QList<Chat> localChats;
        QList<Contact> contacts;
        std::optional<SearchResults> results;
        bool loading = false;
        std::optional<QString> error;
        std::optional<QString> myId;
        std::function<std::optional<Chat>(const QString &)> chatById;
    };

    explicit SearchResultsModel(QObject *parent = nullptr);

    // Lays out the rows for the state (one reset: every keystroke changes
    // the whole list).
    void setState(const State &state);
    // True when no section has a row: the screen then shows its empty,
    // loading or error view instead of the list.
    bool nothingListed() const { return m_nothing; }
    // Rows of local hits are built when asked for (drawn), so that a query
    // matching thousands of names costs no more than their positions.
    Row rowAt(int row) const;
    Kind kindAt(int row) const { return m_slots.at(row).kind; }
    int rowOfKey(const QString &key) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "3 messages found", "15+ messages found", "1 message found".
    static QString messagesHeader(qsizetype count);

private:
    struct Slot {
        Kind kind;
        qsizetype index; // into m_built, or into the local chats or contacts
    };
    QList<Slot> m_slots;
    QList<Row> m_built;
    QList<Chat> m_localChats;
    QList<Contact> m_contacts;
    bool m_nothing = true;
};
