#pragma once

#include "records/Chat.h"
#include "records/Message.h"

#include <QtCore/QDateTime>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QStringList>

#include <optional>

// The rules behind the actions on messages of a thread: which items the
// message menu offers, which reactions may be added, who may pin, edit and
// delete for everyone, and the texts the selection and forwarding build. All
// of them are pure functions of the message, the chat and the signed-in user.
namespace MessageActions {

// One entry of the message menu: the code it closes the menu with, its label,
// icon, object name (empty: made of the code) and whether it is drawn in the
// danger colour.
struct MenuItem {
    QString code;
    QString label;
    QString icon;
    QString key;
    bool danger = false;
    bool checked = false;
    bool operator==(const MenuItem &) const = default;
};

// What the menu shows for one message: the quick reaction row (with or
// without the "+"), then the items.
struct MenuContent {
    QStringList reactions;
    bool moreReactions = false;
    QList<MenuItem> items;
};

struct MenuInputs {
    Message message;
    std::optional<Chat> chat;
    std::optional<QString> myId;
    // The text the user selected in the thread (any message), or none.
    std::optional<QString> selectedText;
    // The signed-in user's "show_translate_button" (none: not set).
    std::optional<bool> showTranslate;
    // Whether the message's media can be saved as a file.
    bool saveable = false;
    // The sender as "Delete all from …" names them.
    QString senderLabel;
    // The message's sticker is among the favourites (false while the
    // sticker lists are not loaded).
    bool stickerFavorite = false;
};

inline const QStringList &defaultReactions()
{
    static const QStringList list{QStringLiteral("\U0001F44D"), QStringLiteral("\u2764\uFE0F"),
                                  QStringLiteral("\U0001F602"), QStringLiteral("\U0001F62E"),
                                  QStringLiteral("\U0001F622"), QStringLiteral("\U0001F64F")};
    return list;
}

// Whether a message opens a menu at all (deleted, moderated and empty
// service-chat messages do not).
bool opensMenu(const Message &message, const std::optional<Chat> &chat);
bool mine(const Message &message, const std::optional<QString> &myId);
QStringList quickReactions(const std::optional<Chat> &chat, const Message &message,
                           const std::optional<QString> &myId);
MenuContent menuFor(const MenuInputs &inputs);
// The selection text when it belongs to this message's body, else none.
std::optional<QString> selectionIn(const Message &message, const std::optional<QString> &selectedText);

bool canEditMessage(const Message &message);
bool canPin(const std::optional<Chat> &chat);
bool canModerate(const std::optional<Chat> &chat);

// Why an emoji cannot be added (the text to show), or none when the store may
// toggle it. Taking back one's own reaction is always allowed.
std::optional<QString> reactionRefusal(const std::optional<Chat> &chat, const Message &message,
                                       const QString &emoji, const std::optional<QString> &myId);

bool isLive(const Message &message);
// "Delete for everyone", or none when the user may delete these for
// themselves only.
std::optional<QString> deleteForEveryoneLabel(const std::optional<Chat> &chat, const QList<Message> &messages,
                                              const std::optional<QString> &myId);

// The floating menu's top-left corner: at the pointer, 8 px inside the window.
QPoint menuPosition(QPoint at, QSize panel, const QRect &window);

// The selection's texts in thread order, joined by line feeds ("" when none).
QString selectionText(const QList<Message> &thread, const QStringList &selectedIds);
// The selected messages of the thread in selection order (unloaded ids skipped).
QList<Message> selectedMessages(const QList<Message> &thread, const QStringList &selectedIds);
// Every selected message is loaded, from someone else, live and not a
// service line (and the chat is not the service chat).
bool selectionReportable(const std::optional<Chat> &chat, const QList<Message> &thread,
                         const QStringList &selectedIds, const std::optional<QString> &myId);

// A user's name as the thread shows it.
QString userLabel(const std::optional<PublicUser> &user);
// A direct chat's peer as the delete and clear dialogs name it: the first
// word of the peer's label, "them" when the chat has no peer.
QString peerFirstName(const Chat &chat);
// The author label of a message ("You", the chat for an anonymous post, the
// sender, else the chat's title in a direct chat or "Unnamed account").
QString authorName(const Message &message, const std::optional<Chat> &chat,
                   const std::optional<QString> &myId, const std::optional<PublicUser> &sender);
// "Forward message" / "Forward N messages".
QString forwardTitle(qsizetype count);

// Whether the server still keeps who read the message.
bool readersOffered(const Chat &chat, const Message &message, const QDateTime &now);

} // namespace MessageActions
