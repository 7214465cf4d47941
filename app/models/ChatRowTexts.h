#pragma once

#include "models/AvatarSpec.h"
#include "records/Chat.h"

#include <QtCore/QStringList>

#include <optional>

class ChatsStore;

// What a chat row shows besides the chat record: the live state the socket
// pushes, read from the store each time a row is drawn.
struct ChatRowLive {
    enum class Pending { None, Sending, Failed };
    bool typing = false;
    QStringList typingFirstNames;
    bool online = false;
    qint64 peerRead = 0;
    qint64 peerDelivered = 0;
    Pending pending = Pending::None;
    bool operator==(const ChatRowLive &) const = default;
};

// The one preview line of a row, in the order the row decides it.
struct ChatRowSubtitle {
    enum class Kind { None, Typing, Draft, Preview, Members };
    Kind kind = Kind::None;
    std::optional<QString> sender;
    QString text;
    std::optional<QString> thumbnailUrl;
};

namespace ChatRowTexts {

// First names of those typing in a group (users the store does not know yet
// are left out); empty for a direct chat.
QStringList typingNames(ChatsStore &store, const Chat &chat);
QString typingLabel(const QStringList &names);
// Whether the peer of a direct chat is online: live presence first, else the
// peer record.
bool peerOnline(const ChatsStore &store, const Chat &chat);
ChatRowLive liveOf(ChatsStore &store, const Chat &chat);

ChatRowSubtitle subtitleOf(const Chat &chat, const ChatRowLive &live);
// The row's time: last activity, else the creation time when it parses.
std::optional<QString> stampOf(const Chat &chat);
// "99+" from 100 on.
QString unreadText(qint64 count);
// What screen readers say for the row beyond its title.
QString accessibleText(const Chat &chat, const ChatRowLive &live);

// Whether a list of that kind (none: all chats) shows the chat.
bool isListed(const Chat &chat, const std::optional<QString> &kind);
QList<Chat> listedChats(const QList<Chat> &chats, const std::optional<QString> &kind);
// Unread messages of chats that are neither muted, archived nor requests.
qint64 unreadTotal(const QList<Chat> &chats);
// The same over the chats a tab lists, without copying them out: a tab's
// total is counted again on every change of the store.
qint64 listedUnreadTotal(const QList<Chat> &chats, const std::optional<QString> &kind);

AvatarSpec avatarForChat(const Chat &chat);
AvatarSpec avatarForUser(const PublicUser &user);

} // namespace ChatRowTexts
