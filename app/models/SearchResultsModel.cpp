/*
 * Flattens the state of a search into one list of rows with section headers. setState drops the
 * server hits that the local ones already cover, then lays out an order of slots: local chats and
 * contacts are kept as positions in their lists, while the other rows are built at once. rowAt
 * resolves a slot, and both data and rowOfKey go through it. A slot is only an index into one of
 * the stored lists, so slots and lists have to be replaced together.
 */
#include "models/SearchResultsModel.h"

#include "core/text/TimeTexts.h"
#include "models/LocalSearchIndex.h"
#include "models/SearchRanking.h"
#include "records/IsoTime.h"

#include <QtCore/QSet>

namespace {

using Row = SearchResultsModel::Row;
using Kind = SearchResultsModel::Kind;

// The key contains the text, so the header above the messages gets a new key when its count
// changes.
Row header(const QString &text)
{
    Row row;
    row.kind = Kind::Header;
    row.key = QStringLiteral("search-section-") + text;
    row.title = text;
    return row;
}

// Falls back from display name to username to a fixed text. An empty string counts as missing, so
// the title is not left blank.
QString personName(const PublicUser &user)
{
    if (user.displayName && !user.displayName->isEmpty())
        return *user.displayName;
    if (user.username && !user.username->isEmpty())
        return *user.username;
    return QStringLiteral("Unnamed account");
}

QString atName(const PublicUser &user)
{
    return user.username && !user.username->isEmpty() ? QStringLiteral("@") + *user.username : QString();
}

// The prefix keeps rows for the same user apart: one id gives different keys as a local contact
// and as a server person.
Row personRow(Kind kind, const QString &keyPrefix, const PublicUser &user, const QString &name)
{
    Row row;
    row.kind = kind;
    row.key = keyPrefix + user.id;
    row.id = user.id;
    row.title = name;
    row.subtitle = atName(user);
    row.avatarUrl = user.avatarUrl;
    row.avatarName = name;
    row.avatarId = user.id;
    row.nameColor = user.nameColor;
    row.user = user;
    return row;
}

Row chatRow(Kind kind, const QString &keyPrefix, const Chat &chat, const QString &title)
{
    Row row;
    row.kind = kind;
    row.key = keyPrefix + chat->id;
    row.id = chat->id;
    row.title = title;
    row.avatarUrl = chat.displayAvatarUrl();
    row.avatarName = title;
    // A direct chat takes its avatar id from the peer, the same id personRow uses, so the person
    // looks alike in both kinds of row. Other chats, and a direct chat without a peer, use the
    // chat's own id.
    row.avatarId = chat->peer && chat.kind() == ChatKind::Direct ? chat->peer->id : chat->id;
    row.nameColor = chat->peer ? chat->peer->nameColor : std::nullopt;
    row.chat = chat;
    return row;
}

Row serverChatRow(const Chat &chat)
{
    const bool channel = chat.kind() == ChatKind::Channel;
    const QString name = chat->name && !chat->name->isEmpty() ? *chat->name
                                                              : (channel ? QStringLiteral("Untitled channel")
                                                                         : QStringLiteral("Untitled group"));
    Row row = chatRow(Kind::ServerChat, QStringLiteral("server-chat-"), chat, name);
    // The subtitle is filled only when the user has no role in the chat; data leaves an empty one
    // out of the spoken text.
    if (!chat->myRole)
        row.subtitle = channel ? QStringLiteral("Not subscribed") : QStringLiteral("Not a member");
    return row;
}

// Combines the message with its chat, if chatById is set and finds it, and with the sender names
// of the results. An unknown chat leaves the title at "Chat" and the avatar fields empty.
Row messageRow(const Message &message, const SearchResultsModel::State &state)
{
    Row row;
    row.kind = Kind::MessageHit;
    row.key = QStringLiteral("message-hit-") + message->id;
    row.id = message->id;
    row.message = message;
    const std::optional<Chat> chat = state.chatById ? state.chatById(message->chatId) : std::nullopt;
    row.chat = chat;
    row.title = chat ? chat->title() : QStringLiteral("Chat");
    if (chat) {
        row.avatarUrl = chat->displayAvatarUrl();
        row.avatarName = row.title;
        row.avatarId = (*chat)->peer && chat->kind() == ChatKind::Direct ? (*chat)->peer->id : (*chat)->id;
    }
    // A time that does not parse leaves row.time empty; the hit is still listed.
    if (const std::optional<QDateTime> at = parseIsoTime(message->createdAt))
        row.time = chatListTimestamp(*at);
    // The user's own messages are marked in every kind of chat, while another sender is named only
    // outside direct chats. An unknown chat counts as not direct, so its sender is still shown
    // when the results have the name.
    if (state.myId && message->senderId == *state.myId) {
        row.prefix = QStringLiteral("You: ");
        row.prefixMine = true;
    } else if (!chat || chat->kind() != ChatKind::Direct) {
        const QString sender = state.results ? state.results->senderNames.value(message->id) : QString();
        if (!sender.isEmpty())
            row.prefix = sender + QStringLiteral(": ");
    }
    row.snippet = SearchRanking::searchSnippet(message->body.value_or(QString()), state.query);
    if (!state.query.isEmpty()) {
        // Searched in the snippet and not in the body, because collapsing white space and cutting
        // the start shift positions. A match at 40 in a text cut at 18 sits at 23: 22 characters
        // after the cut, plus the ellipsis. Without a match the length is 0, so there is nothing
        // to highlight.
        row.highlightAt = row.snippet.toLower().indexOf(state.query.toLower());
        row.highlightLength = row.highlightAt >= 0 ? state.query.size() : 0;
    }
    return row;
}

} // namespace

SearchResultsModel::SearchResultsModel(QObject *parent) : QAbstractListModel(parent)
{
}

QString SearchResultsModel::messagesHeader(qsizetype count)
{
    // From kLimit on the count is shown as a lower bound: 14 gives "14 messages found", 15 gives
    // "15+ messages found".
    return QString::number(count) + (count >= kLimit ? QStringLiteral("+") : QString()) +
           (count == 1 ? QStringLiteral(" message found") : QStringLiteral(" messages found"));
}

void SearchResultsModel::setState(const State &state)
{
    QList<Row> built;
    QList<Slot> order;
    // Appends a built row together with its slot. The slot is recorded first, while built.size()
    // is still the index the row is about to get.
    auto add = [&](Row row) {
        order.append({row.kind, built.size()});
        built.append(std::move(row));
    };
    // What the local hits already show, needed only to thin the server's hits.
    QSet<QString> localIds;
    QSet<QString> knownPeople;
    if (state.results) {
        for (const Chat &chat : state.localChats) {
            localIds.insert(chat->id);
            // A direct chat already stands for its peer, so that person is not listed again among
            // the server's people. Any other chat hides only itself.
            if (chat.kind() == ChatKind::Direct && chat->peer)
                knownPeople.insert(chat->peer->id);
        }
        for (const Contact &contact : state.contacts)
            knownPeople.insert(contact.user.id);
    }

    QList<Chat> serverChats;
    QList<PublicUser> serverPeople;
    QList<Message> messages;
    QList<Media> files;
    if (state.results) {
        // Both lists pass the same filter and end up in one section, chats before channels.
        for (const QList<Chat> *list : {&state.results->chats, &state.results->channels})
            for (const Chat &chat : *list)
                if (!localIds.contains(chat->id))
                    serverChats.append(chat);
        for (const PublicUser &user : state.results->users)
            if (!knownPeople.contains(user.id))
                serverPeople.append(user);
        messages = state.results->messages;
        files = state.results->files;
    }
    // Judged after the thinning: an answer whose only user is already a contact adds nothing.
    // Loading and error do not count either, so a running search without hits gives no rows, not
    // even the loading row.
    m_nothing = state.localChats.isEmpty() && state.contacts.isEmpty() && serverChats.isEmpty() &&
                serverPeople.isEmpty() && messages.isEmpty() && files.isEmpty();

    if (!m_nothing) {
        if (!state.localChats.isEmpty()) {
            add(header(QStringLiteral("Chats")));
            // These slots index state.localChats and not built, so they bypass add. The list is
            // copied into the model below, which keeps the positions valid after the caller's
            // state is gone.
            for (qsizetype i = 0; i < state.localChats.size(); ++i)
                order.append({Kind::LocalChat, i});
        }
        if (!state.contacts.isEmpty()) {
            add(header(QStringLiteral("Contacts")));
            for (qsizetype i = 0; i < state.contacts.size(); ++i)
                order.append({Kind::Contact, i});
        }
        // The section also opens for its status alone. Loading takes precedence over an error, and
        // any server hits still follow the status row.
        if (state.loading || state.error || !serverChats.isEmpty() || !serverPeople.isEmpty()) {
            add(header(QStringLiteral("Global search")));
            if (state.loading) {
                Row row;
                row.kind = Kind::GlobalLoading;
                row.key = QStringLiteral("global-search-loading");
                row.title = QStringLiteral("Searching…");
                add(row);
            } else if (state.error) {
                Row row;
                row.kind = Kind::GlobalError;
                row.key = QStringLiteral("global-search-error");
                row.title = *state.error;
                add(row);
            }
            for (const Chat &chat : serverChats)
                add(serverChatRow(chat));
            for (const PublicUser &user : serverPeople)
                add(personRow(Kind::ServerPerson, QStringLiteral("server-person-"), user, personName(user)));
        }
        if (!messages.isEmpty()) {
            add(header(messagesHeader(messages.size())));
            for (const Message &message : messages)
                add(messageRow(message, state));
        }
        if (!files.isEmpty()) {
            add(header(QStringLiteral("Files")));
            for (const Media &media : files) {
                Row row;
                row.kind = Kind::File;
                row.key = QStringLiteral("file-hit-") + media.id;
                row.id = media.id;
                row.title = media.fileName && !media.fileName->isEmpty() ? *media.fileName
                                                                         : QStringLiteral("Untitled file");
                add(row);
            }
        }
    }
    // The rows are laid out beforehand, so the reset only spans the replacement of the four
    // members that rowAt reads.
    beginResetModel();
    m_slots = std::move(order);
    m_built = std::move(built);
    m_localChats = state.localChats;
    m_contacts = state.contacts;
    endResetModel();
}

// Returns a copy because a local row exists only for the length of the call. The row must lie
// within rowCount.
SearchResultsModel::Row SearchResultsModel::rowAt(int row) const
{
    const Slot &slot = m_slots.at(row);
    switch (slot.kind) {
    case Kind::LocalChat: {
        const Chat &chat = m_localChats.at(slot.index);
        return chatRow(Kind::LocalChat, QStringLiteral("local-chat-"), chat, chat.title());
    }
    case Kind::Contact: {
        const Contact &contact = m_contacts.at(slot.index);
        return personRow(Kind::Contact, QStringLiteral("local-contact-"), contact.user,
                         LocalSearchIndex::contactName(contact));
    }
    default:
        return m_built.at(slot.index);
    }
}

int SearchResultsModel::rowOfKey(const QString &key) const
{
    // Scans from the top and builds each local row just to compare its key, so the cost grows with
    // the number of rows ahead of the match. An unknown key costs a full pass and gives -1.
    for (int i = 0; i < m_slots.size(); ++i)
        if (rowAt(i).key == key)
            return i;
    return -1;
}

int SearchResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_slots.size());
}

QVariant SearchResultsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_slots.size())
        return {};
    // Fetched once and after the range check, as this may build the whole row for a single role.
    const Row row = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    // A message hit reads as title, prefix and snippet, for example "Team, You: see you at ten".
    // Other rows add their subtitle if they have one.
    case Qt::AccessibleTextRole: {
        QString text = row.title;
        if (row.kind == Kind::MessageHit)
            text += QStringLiteral(", ") + row.prefix + row.snippet;
        else if (!row.subtitle.isEmpty())
            text += QStringLiteral(", ") + row.subtitle;
        // The error row is selectable, as flags shows, so its spoken text also names the action.
        if (row.kind == Kind::GlobalError)
            text += QStringLiteral(", Retry");
        return text;
    }
    case KindRole:
        return int(row.kind);
    case KeyRole:
        return row.key;
    case IdRole:
        return row.id;
    default:
        return {};
    }
}

Qt::ItemFlags SearchResultsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The kind comes straight from the slot, without building a row. Headers, the loading row and
    // files are enabled but cannot be selected.
    const Kind kind = m_slots[index.row()].kind;
    if (kind == Kind::Header || kind == Kind::GlobalLoading || kind == Kind::File)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QHash<int, QByteArray> SearchResultsModel::roleNames() const
{
    // This replaces the base class's names instead of adding to them, so the display role has to
    // be listed again.
    return {{Qt::DisplayRole, "display"}, {KindRole, "kind"}, {KeyRole, "key"}, {IdRole, "id"}};
}
