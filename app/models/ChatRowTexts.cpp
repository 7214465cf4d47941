#include "models/ChatRowTexts.h"

#include "core/text/TimeTexts.h"
#include "records/IsoTime.h"
#include "services/chats/ChatsStore.h"
#include "services/settings/ViewerSupport.h"

namespace ChatRowTexts {

QStringList typingNames(ChatsStore &store, const Chat &chat)
{
    if (chat->type == QLatin1String("direct"))
        return {};
    QStringList names;
    const QSet<QString> typing = store.typingIn(chat->id);
    for (const QString &userId : typing) {
        const std::optional<PublicUser> user = store.userById(userId);
        if (!user)
            continue;
        QString name = user->displayName.value_or(QString());
        if (name.isEmpty())
            name = user->username.value_or(QString());
        if (name.isEmpty())
            name = QStringLiteral("Unnamed account");
        names.append(name.section(QLatin1Char(' '), 0, 0));
    }
    return names;
}

QString typingLabel(const QStringList &names)
{
    if (names.isEmpty())
        return QStringLiteral("typing…");
    if (names.size() == 1)
        return names.first() + QStringLiteral(" is typing…");
    if (names.size() == 2)
        return names.at(0) + QStringLiteral(" and ") + names.at(1) + QStringLiteral(" are typing…");
    return names.first() + QStringLiteral(" and ") + QString::number(names.size() - 1) +
           QStringLiteral(" others are typing…");
}

bool peerOnline(const ChatsStore &store, const Chat &chat)
{
    if (chat->type != QLatin1String("direct") || chat->isSavedMessages || !chat->peer)
        return false;
    if (store.lastSeenOf(chat->peer->id) || store.isOnline(chat->peer->id))
        return store.isOnline(chat->peer->id);
    return chat->peer->isOnline;
}

ChatRowLive liveOf(ChatsStore &store, const Chat &chat)
{
    ChatRowLive live;
    live.typing = !store.typingIn(chat->id).isEmpty();
    if (live.typing)
        live.typingFirstNames = typingNames(store, chat);
    live.online = peerOnline(store, chat);
    live.peerRead = store.peerReadOf(chat->id);
    live.peerDelivered = store.peerDeliveredOf(chat->id);
    if (chat->lastMessage && chat->lastMessage->isMine) {
        if (const auto pending = store.outgoingTextById(chat->lastMessage->id))
            live.pending = pending->error ? ChatRowLive::Pending::Failed : ChatRowLive::Pending::Sending;
    }
    return live;
}

ChatRowSubtitle subtitleOf(const Chat &chat, const ChatRowLive &live)
{
    ChatRowSubtitle line;
    if (live.typing) {
        line.kind = ChatRowSubtitle::Kind::Typing;
        line.text = typingLabel(live.typingFirstNames);
        return line;
    }
    if (chat->draft && !chat->draft->isEmpty()) {
        line.kind = ChatRowSubtitle::Kind::Draft;
        line.text = chat->draft->simplified();
        return line;
    }
    const std::optional<PreviewLine> preview = chat.previewLine();
    if (!preview) {
        if (chat->type == QLatin1String("direct"))
            return line;
        line.kind = ChatRowSubtitle::Kind::Members;
        line.text = memberCountLabel(chat->memberCount.value_or(0), chat->type == QLatin1String("channel"));
        return line;
    }
    line.kind = ChatRowSubtitle::Kind::Preview;
    line.sender = preview->senderLabel;
    line.text = preview->text.simplified();
    if (chat->lastMessage && chat->lastMessage->thumbnailUrl && !chat->lastMessage->thumbnailUrl->isEmpty())
        line.thumbnailUrl = ViewerSupport::absoluteMediaUrl(*chat->lastMessage->thumbnailUrl);
    return line;
}

std::optional<QString> stampOf(const Chat &chat)
{
    std::optional<QDateTime> at = chat->lastMessageAt;
    if (!at)
        at = parseIsoTime(chat->createdAt);
    if (!at || !at->isValid())
        return std::nullopt;
    return chatListTimestamp(*at);
}

QString unreadText(qint64 count)
{
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

QString accessibleText(const Chat &chat, const ChatRowLive &live)
{
    QStringList parts;
    const ChatRowSubtitle line = subtitleOf(chat, live);
    switch (line.kind) {
    case ChatRowSubtitle::Kind::Draft:
        parts << QStringLiteral("Draft: ") + line.text;
        break;
    case ChatRowSubtitle::Kind::Preview:
        parts << (line.sender ? *line.sender + QStringLiteral(": ") : QString()) + line.text;
        break;
    case ChatRowSubtitle::Kind::Typing:
    case ChatRowSubtitle::Kind::Members:
        parts << line.text;
        break;
    case ChatRowSubtitle::Kind::None:
        break;
    }
    if (chat->unreadCount > 0)
        parts << countOf(chat->unreadCount, QStringLiteral("unread message"));
    if (chat->unreadMentionsCount > 0)
        parts << QStringLiteral("Mentioned");
    if (chat->isMuted)
        parts << QStringLiteral("Muted");
    if (chat->pinned)
        parts << QStringLiteral("Pinned");
    if (live.online)
        parts << QStringLiteral("online");
    if (live.pending == ChatRowLive::Pending::Failed)
        parts << QStringLiteral("Not sent");
    if (const auto stamp = stampOf(chat))
        parts << *stamp;
    return parts.join(QStringLiteral(", "));
}

bool isListed(const Chat &chat, const std::optional<QString> &kind)
{
    if (chat->archived || chat->isRequest)
        return false;
    if (chat->type == QLatin1String("channel_dm") && chat->myRole && *chat->myRole != QLatin1String("member"))
        return false;
    return !kind || chat->type == *kind;
}

QList<Chat> listedChats(const QList<Chat> &chats, const std::optional<QString> &kind)
{
    QList<Chat> listed;
    for (const Chat &chat : chats) {
        if (isListed(chat, kind))
            listed.append(chat);
    }
    return listed;
}

qint64 unreadTotal(const QList<Chat> &chats)
{
    qint64 total = 0;
    for (const Chat &chat : chats) {
        if (!chat->isMuted && !chat->archived && !chat->isRequest)
            total += chat->unreadCount;
    }
    return total;
}

qint64 listedUnreadTotal(const QList<Chat> &chats, const std::optional<QString> &kind)
{
    qint64 total = 0;
    for (const Chat &chat : chats) {
        if (!chat->isMuted && isListed(chat, kind))
            total += chat->unreadCount;
    }
    return total;
}

AvatarSpec avatarForChat(const Chat &chat)
{
    AvatarSpec look;
    const bool peerChat = chat->type == QLatin1String("direct") || chat->type == QLatin1String("channel_dm");
    const std::optional<PublicUser> peer = peerChat ? chat->peer : std::nullopt;
    if (const auto url = chat.displayAvatarUrl(); url && !url->isEmpty())
        look.photoUrl = ViewerSupport::absoluteMediaUrl(*url);
    look.name = chat.title();
    look.id = peer ? peer->id : chat->id;
    look.nameColor = peer ? peer->nameColor : std::nullopt;
    look.service = chat->isService;
    return look;
}

AvatarSpec avatarForUser(const PublicUser &user)
{
    AvatarSpec look;
    if (user.avatarUrl && !user.avatarUrl->isEmpty())
        look.photoUrl = ViewerSupport::absoluteMediaUrl(*user.avatarUrl);
    look.name = user.displayName.value_or(QString());
    if (look.name.isEmpty())
        look.name = user.username.value_or(QString());
    if (look.name.isEmpty())
        look.name = QStringLiteral("Unnamed account");
    look.id = user.id;
    look.nameColor = user.nameColor;
    return look;
}

} // namespace ChatRowTexts
