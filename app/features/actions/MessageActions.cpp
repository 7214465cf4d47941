/*
 * Decides what the message menu and the selection actions offer, and how people are named in them.
 * Nothing is stored between calls: each answer is worked out from the message, chat and user id
 * passed in. menuFor is the centre; it combines the ownership, media, selection, reaction and
 * permission checks into one ordered item list. The delete, report and reader rules stand beside
 * it and share its basic tests, mainly mine and isLive. A missing chat or user id is a normal
 * input here, and each rule picks its own answer for it.
 */
#include "features/actions/MessageActions.h"

#include "services/chats/LongText.h"

#include <QtCore/QSet>

#include <algorithm>

namespace MessageActions {

namespace {

// Looks at the attachment only, while isLive looks at the message: a message can be live although
// its media was removed. The first test also guards the two calls after it against absent media.
bool liveMedia(const Message &message)
{
    return message->media && !message->media->isRemoved() && !message->media->isRemovedByOwner();
}

// An empty key falls back to the code, so "reply" gets the key "reply", while "save" passes its
// own "save-media". The checked flag starts false; menuFor sets it afterwards on the pin, star and
// favourite items.
MenuItem item(const QString &code, const QString &label, const QString &icon, const QString &key = {},
              bool danger = false)
{
    return MenuItem{code, label, icon, key.isEmpty() ? code : key, danger, false};
}

QString copyLabel(const std::optional<QString> &selection, bool copyImage)
{
    // A selection outranks the image case. "Copy Text" is used only beside "Copy Image", where a
    // bare "Copy" would be ambiguous.
    if (selection)
        return QStringLiteral("Copy Selected Text");
    return copyImage ? QStringLiteral("Copy Text") : QStringLiteral("Copy");
}

} // namespace

// Without a user id no message counts as one's own, so menuFor then treats each message as
// somebody else's.
bool mine(const Message &message, const std::optional<QString> &myId)
{
    return myId && message->senderId == *myId;
}

bool isLive(const Message &message)
{
    return !message.extra().deletedAt && !message.extra().moderation;
}

bool opensMenu(const Message &message, const std::optional<Chat> &chat)
{
    if (!isLive(message))
        return false;
    // A missing body and an empty one count the same, and a missing chat is taken as not being the
    // service chat.
    return !(chat && (*chat)->isService && message->body.value_or(QString()).isEmpty());
}

std::optional<QString> selectionIn(const Message &message, const std::optional<QString> &selectedText)
{
    // Trimming serves only this test; the selection is returned with its outer spaces intact.
    if (!selectedText || selectedText->trimmed().isEmpty())
        return std::nullopt;
    // The match is an exact substring: with the body "Hello world", "lo wo" is accepted and
    // "hello" is not. A selection running across two messages is in neither body and gives none.
    if (!message->body.value_or(QString()).contains(*selectedText, Qt::CaseSensitive))
        return std::nullopt;
    return selectedText;
}

QStringList quickReactions(const std::optional<Chat> &chat, const Message &message,
                           const std::optional<QString> &myId)
{
    const std::optional<ReactionSettings> settings = chat ? (*chat)->more().reactionSettings : std::nullopt;
    // Without settings the default row is returned as it is, with no canAdd check.
    if (!settings)
        return defaultReactions();
    if (settings->mode == QLatin1String("none"))
        return {};
    // "some" takes the chat's own list in its own order; any other mode left at this point starts
    // from the defaults.
    const QStringList offered =
        settings->mode == QLatin1String("some") ? settings->allowed : defaultReactions();
    QStringList allowed;
    for (const QString &emoji : offered) {
        // The check gets the reactions already on the message, so two messages of one chat may
        // show different rows.
        if (settings->canAdd(emoji, message->reactions, myId))
            allowed.append(emoji);
    }
    return allowed;
}

// The caller has to ask opensMenu first: this function does not test isLive, and would build a
// full menu for a deleted message. The items come out in the order they are appended.
MenuContent menuFor(const MenuInputs &in)
{
    MenuContent content;
    const Message &m = in.message;
    const std::optional<QString> selection = selectionIn(m, in.selectedText);
    // A locked chat loses every item that takes content out of it: copying, forwarding, saving,
    // sharing and links.
    const bool locked = in.chat && in.chat->contentLocked();
    const bool copyImage = !locked && m->type == QLatin1String("image") && m->media && m->media->url;
    const bool hasBody = !m->body.value_or(QString()).isEmpty();
    const MenuItem copy =
        item(QStringLiteral("copy"), copyLabel(selection, copyImage), QStringLiteral("copy"));
    if (in.chat && (*in.chat)->isService) {
        // The service chat's messages all carry a body (one without gets no
        // menu): Copy is its one item, whatever else the message holds.
        content.items.append(copy);
        return content;
    }
    const bool own = mine(m, in.myId);
    const bool live = liveMedia(m);
    // A sticker with live media is not a file here. It can still be saved to cloud storage, which
    // asks only for live, but gets neither "Share link" nor the file's "Info".
    const bool fileMedia = live && !m->sticker;
    const bool shareable = fileMedia && own && !m.extra().forwardedFromUserId && m->media->isReady();

    // If the chat forbids reacting, the row stays empty and moreReactions stays false. A missing
    // chat does not forbid it.
    if (!in.chat || in.chat->can(QStringLiteral("react"))) {
        content.reactions = quickReactions(in.chat, m, in.myId);
        const std::optional<ReactionSettings> settings =
            in.chat ? (*in.chat)->more().reactionSettings : std::nullopt;
        // The "+" needs a row to extend and a chat without a fixed list. With mode "some" and two
        // allowed emoji, the row shows at most those two and no "+".
        content.moreReactions =
            !content.reactions.isEmpty() && (!settings || settings->mode == QLatin1String("all"));
    }
    QList<MenuItem> &items = content.items;
    items.append(item(QStringLiteral("reply"), QStringLiteral("Reply"), QStringLiteral("reply")));
    if (copyImage)
        items.append(
            item(QStringLiteral("copy-image"), QStringLiteral("Copy Image"), QStringLiteral("image")));
    if (!locked && hasBody && !m->poll)
        items.append(copy);
    if (!locked) {
        items.append(item(QStringLiteral("forward"), QStringLiteral("Forward"), QStringLiteral("forward")));
        if (in.saveable)
            items.append(item(QStringLiteral("save"), QStringLiteral("Save As…"), QStringLiteral("download"),
                              QStringLiteral("save-media")));
        if (live)
            items.append(item(QStringLiteral("save-cloud"), QStringLiteral("Save to Cloud Storage"),
                              QStringLiteral("cloud")));
        if (shareable)
            items.append(
                item(QStringLiteral("share-link"), QStringLiteral("Share link"), QStringLiteral("link")));
        if (linkInMessage(m->body, m->entities))
            items.append(item(QStringLiteral("link"), QStringLiteral("Copy link"), QStringLiteral("link"),
                              QStringLiteral("copy-link")));
    }
    // The code tells the caller which info view is meant: "file-info" for a live file from anyone,
    // "info" for one's own message without one. Someone else's plain text gets neither.
    if ((own || fileMedia) && !m.isService()) {
        items.append(fileMedia
                         ? item(QStringLiteral("file-info"), QStringLiteral("Info"), QStringLiteral("info"))
                         : item(QStringLiteral("info"), QStringLiteral("Info"), QStringLiteral("info"),
                                QStringLiteral("message-info")));
    }
    items.append(item(QStringLiteral("select"), QStringLiteral("Select"), QStringLiteral("check")));
    // An unset preference counts as on; only an explicit false hides the item.
    if (m->type == QLatin1String("text") && hasBody && in.showTranslate.value_or(true))
        items.append(
            item(QStringLiteral("translate"), QStringLiteral("Translate"), QStringLiteral("translate")));
    if (!own)
        items.append(
            item(QStringLiteral("report"), QStringLiteral("Report"), QStringLiteral("flag"), {}, true));
    if (canPin(in.chat)) {
        // Both directions share the code "pin", so whoever handles it must look at the message's
        // state to know whether to pin or unpin. The star and favourite items work the same way.
        MenuItem pin =
            item(QStringLiteral("pin"), m.extra().pinnedAt ? QStringLiteral("Unpin") : QStringLiteral("Pin"),
                 m.extra().pinnedAt ? QStringLiteral("pin") : QStringLiteral("pin-outline"));
        pin.checked = m.extra().pinnedAt.has_value();
        items.append(pin);
    }
    MenuItem star = item(QStringLiteral("star"),
                         m->starred ? QStringLiteral("Unstar message") : QStringLiteral("Star message"),
                         m->starred ? QStringLiteral("star-filled") : QStringLiteral("star"));
    star.checked = m->starred;
    items.append(star);
    if (m->sticker && m->sticker->asSticker()) {
        MenuItem favorite = item(QStringLiteral("sticker-fav"),
                                 in.stickerFavorite ? QStringLiteral("Remove from Favorites")
                                                    : QStringLiteral("Add to Favorites"),
                                 in.stickerFavorite ? QStringLiteral("star-filled") : QStringLiteral("star"),
                                 QStringLiteral("sticker-favorite"));
        favorite.checked = in.stickerFavorite;
        items.append(favorite);
    }
    if (own && canEditMessage(m))
        items.append(item(QStringLiteral("edit"), QStringLiteral("Edit"), QStringLiteral("pencil")));
    // Anonymous posts are left out because the label would carry the sender's name.
    if (!own && canModerate(in.chat) && !m->anonymous && !m.isService())
        items.append(item(QStringLiteral("delete-all"), QStringLiteral("Delete all from ") + in.senderLabel,
                          QStringLiteral("delete"), QStringLiteral("delete-all-from"), true));
    // Added without a condition; whether deletion may reach everybody is answered separately by
    // deleteForEveryoneLabel.
    items.append(
        item(QStringLiteral("delete"), QStringLiteral("Delete"), QStringLiteral("delete"), {}, true));
    return content;
}

// Ownership is not checked here, so callers must add it, as menuFor does.
bool canEditMessage(const Message &message)
{
    if (!isLive(message))
        return false;
    if (message->type == QLatin1String("text"))
        return true;
    // Anything but text needs media to be editable, and voice and round video messages are
    // excluded. A poll without media is therefore not editable.
    return message->media && message->media->audioKind != QLatin1String("voice") &&
           message->media->videoKind != QLatin1String("round");
}

bool canPin(const std::optional<Chat> &chat)
{
    if (!chat)
        return false;
    const QString &type = (*chat)->type;
    if (type == QLatin1String("direct"))
        return true;
    // Groups are asked through can() and the remaining types through hasRight(); direct chats have
    // already returned without any permission check.
    if (type == QLatin1String("group"))
        return chat->can(QStringLiteral("pin_messages"));
    return chat->hasRight(QStringLiteral("pin_messages"));
}

bool canModerate(const std::optional<Chat> &chat)
{
    return chat && (*chat)->type != QLatin1String("direct") &&
           chat->hasRight(QStringLiteral("delete_messages"));
}

std::optional<QString> reactionRefusal(const std::optional<Chat> &chat, const Message &message,
                                       const QString &emoji, const std::optional<QString> &myId)
{
    // This has to come before the permission checks: if reactions were turned off after the user
    // added one, the user can still take it back.
    const bool reacted =
        std::any_of(message->reactions.cbegin(), message->reactions.cend(),
                    [&](const MessageReaction &r) { return r.emoji == emoji && r.reactedBy(myId); });
    if (reacted || !chat)
        return std::nullopt;
    if (!chat->can(QStringLiteral("react")))
        return QStringLiteral("Reactions aren't allowed in this group.");
    const std::optional<ReactionSettings> &settings = (*chat)->more().reactionSettings;
    if (!settings || settings->canAdd(emoji, message->reactions, myId))
        return std::nullopt;
    return settings->mode == QLatin1String("none")
               ? QStringLiteral("Reactions are turned off here.")
               : QStringLiteral("That reaction can't be added to this message.");
}

std::optional<QString> deleteForEveryoneLabel(const std::optional<Chat> &chat, const QList<Message> &messages,
                                              const std::optional<QString> &myId)
{
    if (!chat || (*chat)->isService || (*chat)->isSavedMessages)
        return std::nullopt;
    QList<Message> live;
    // Messages already deleted or moderated drop out before ownership is judged. Two of one's own
    // plus a deleted one from somebody else still give the label.
    std::copy_if(messages.cbegin(), messages.cend(), std::back_inserter(live), isLive);
    if (live.isEmpty())
        return std::nullopt;
    const QString label = QStringLiteral("Delete for everyone");
    if ((*chat)->type == QLatin1String("direct"))
        return label;
    // The list cannot be empty here, which matters because all_of is true for an empty range.
    const bool allMine =
        std::all_of(live.cbegin(), live.cend(), [&](const Message &message) { return mine(message, myId); });
    if (allMine || canModerate(chat))
        return label;
    return std::nullopt;
}

QPoint menuPosition(QPoint at, QSize panel, const QRect &window)
{
    constexpr int margin = 8;
    // QRect::right() is left + width - 1, hence the + 1. For a window 800 wide starting at 0 and a
    // panel of 200, maxX is 800 - 200 - 8 = 592, so a click at 700 opens at 592. The outer max
    // keeps the upper bound from falling below the lower one, which std::clamp requires; a panel
    // too big for the window starts at the margin.
    const int maxX = std::max(window.left() + margin, window.right() + 1 - panel.width() - margin);
    const int maxY = std::max(window.top() + margin, window.bottom() + 1 - panel.height() - margin);
    return {std::clamp(at.x(), window.left() + margin, maxX),
            std::clamp(at.y(), window.top() + margin, maxY)};
}

QString selectionText(const QList<Message> &thread, const QStringList &selectedIds)
{
    QStringList texts;
    // Walking the thread rather than the ids makes the order in which messages were picked
    // irrelevant. Messages without a body add no blank line.
    for (const Message &message : thread) {
        if (!selectedIds.contains(message->id))
            continue;
        const QString body = message->body.value_or(QString());
        if (!body.isEmpty())
            texts.append(body);
    }
    return texts.join(QLatin1Char('\n'));
}

QList<Message> selectedMessages(const QList<Message> &thread, const QStringList &selectedIds)
{
    QList<Message> picked;
    // The result may be shorter than selectedIds; selectionReportable relies on that to notice
    // messages that are not loaded.
    for (const QString &id : selectedIds) {
        const auto it =
            std::find_if(thread.cbegin(), thread.cend(), [&](const Message &m) { return m->id == id; });
        if (it != thread.cend())
            picked.append(*it);
    }
    return picked;
}

bool selectionReportable(const std::optional<Chat> &chat, const QList<Message> &thread,
                         const QStringList &selectedIds, const std::optional<QString> &myId)
{
    if (!chat || (*chat)->isService || selectedIds.isEmpty())
        return false;
    const QList<Message> picked = selectedMessages(thread, selectedIds);
    // One unloaded message blocks the whole report, since its author and state cannot be checked.
    if (picked.size() != selectedIds.size())
        return false;
    return std::all_of(picked.cbegin(), picked.cend(), [&](const Message &message) {
        return !mine(message, myId) && isLive(message) && !message.isService();
    });
}

QString userLabel(const std::optional<PublicUser> &user)
{
    if (!user)
        return QStringLiteral("Unnamed account");
    // An empty name is treated like a missing one, so the label falls through to the username and
    // then to the fixed text.
    if (user->displayName && !user->displayName->isEmpty())
        return *user->displayName;
    if (user->username && !user->username->isEmpty())
        return *user->username;
    return QStringLiteral("Unnamed account");
}

QString peerFirstName(const Chat &chat)
{
    return chat->peer ? userLabel(chat->peer).section(QLatin1Char(' '), 0, 0) : QStringLiteral("them");
}

QString authorName(const Message &message, const std::optional<Chat> &chat,
                   const std::optional<QString> &myId, const std::optional<PublicUser> &sender)
{
    // The order matters: one's own anonymous post still reads "You", and the anonymous test
    // precedes the sender test so that a known sender is not revealed.
    if (mine(message, myId))
        return QStringLiteral("You");
    if (message->anonymous)
        return chat ? chat->title() : QStringLiteral("Unnamed account");
    if (sender)
        return userLabel(sender);
    if (chat && (*chat)->type == QLatin1String("direct"))
        return chat->title();
    return QStringLiteral("Unnamed account");
}

QString forwardTitle(qsizetype count)
{
    return count == 1 ? QStringLiteral("Forward message") : QStringLiteral("Forward %1 messages").arg(count);
}

bool readersOffered(const Chat &chat, const Message &message, const QDateTime &now)
{
    const QString &type = chat->type;
    if (type != QLatin1String("group") && type != QLatin1String("direct"))
        return false;
    if (chat->isService || chat->isSavedMessages)
        return false;
    // An unknown member count passes as 0. A group of exactly 100 is accepted and one of 101 is
    // not.
    if (type == QLatin1String("group") && chat->memberCount.value_or(0) > 100)
        return false;
    const QDateTime created = QDateTime::fromString(message->createdAt, Qt::ISODateWithMs);
    if (!created.isValid())
        return false;
    // The limit is 604800 seconds, and a message exactly that old is already out. A creation time
    // ahead of now gives a negative difference and passes.
    return created.secsTo(now) < 7 * 24 * 3600;
}

} // namespace MessageActions
