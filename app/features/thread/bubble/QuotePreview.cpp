/*
 * Reduces a message to a short preview text and merges two lists of pinned messages into one.
 * quotePreview settles moderation and deletion before it looks at the type, so a withdrawn message
 * never shows its body. mergePins starts from the server's pins, lets the loaded messages
 * overwrite, add to or drop them by id, then sorts by pin time.
 */
#include "features/thread/bubble/QuotePreview.h"

#include "records/IsoTime.h"
#include "records/MessageTexts.h"

#include <QtCore/QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace QuotePreviewRules {

QString bodyOr(const Message &message, const QString &fallback)
{
    const QString body = message->body.value_or(QString());
    return body.isEmpty() ? fallback : body;
}

bool isShown(const Message &message)
{
    return !message.extra().deletedAt && !message.extra().moderation;
}

qint64 pinTime(const Message &message)
{
    const std::optional<QDateTime> at = parseIsoTime(message.extra().pinnedAt.value_or(QString()));
    return at ? at->toMSecsSinceEpoch() : 0;
}

} // namespace QuotePreviewRules

QString quotePreview(const Message &message)
{
    using namespace QuotePreviewRules;
    const MessageExtra &more = message.extra();
    // The order matters: a removed or hidden message keeps its moderation text even when it is
    // also deleted, and any other moderation value changes the wording of the deleted text.
    if (more.moderation == "removed"_L1)
        return u"This message was removed by a moderator"_s;
    if (more.moderation == "hidden"_L1)
        return u"This message is hidden pending review"_s;
    if (more.deletedAt)
        return more.moderation ? u"This message was deleted"_s : u"Deleted message"_s;
    if (more.moderation)
        return u"This message is not available"_s;
    const QString &type = message->type;
    const Media *media = message->media.get();
    if (type == "text"_L1)
        return message->body.value_or(QString());
    // Tested before the plain image and video cases, which would otherwise label a GIF "Photo" or
    // "Video".
    if ((type == "image"_L1 || type == "video"_L1) && media && media->isGif())
        return bodyOr(message, u"GIF"_s);
    if (type == "image"_L1)
        return bodyOr(message, u"Photo"_s);
    if (type == "video"_L1)
        return bodyOr(message, u"Video"_s);
    if (type == "audio"_L1) {
        PreviewFacts facts;
        if (media) {
            facts.audioKind = media->audioKind;
            if (media->isMusic())
                facts.audioTitle = media->trackTitle();
        }
        return messagePreview(type, std::nullopt, facts);
    }
    if (type == "document"_L1)
        return media && media->fileName && !media->fileName->isEmpty() ? *media->fileName : u"File"_s;
    if (type == "poll"_L1)
        return message->poll && !message->poll->question.isEmpty() ? message->poll->question : u"Poll"_s;
    if (type == "location"_L1)
        return u"Location"_s;
    if (type == "contact"_L1)
        return u"Contact"_s;
    if (type == "sticker"_L1) {
        PreviewFacts facts;
        if (message->sticker)
            facts.stickerEmoji = message->sticker->emoji;
        return messagePreview(type, std::nullopt, facts);
    }
    return u"Message"_s;
}

QList<Message> mergePins(const QList<Message> &serverPins, const QList<Message> &loaded)
{
    using namespace QuotePreviewRules;
    QList<Message> pins;
    // Message id → position in pins. Nothing is erased until both loops are done, so the positions
    // stay valid.
    QHash<QString, qsizetype> at;
    for (const Message &pin : serverPins) {
        if (const auto it = at.constFind(pin->id); it != at.constEnd()) {
            // A repeated id keeps its first position but takes the later copy.
            pins[*it] = pin;
        } else {
            at.insert(pin->id, pins.size());
            pins.append(pin);
        }
    }
    // Ids whose latest loaded copy is no longer a shown pin. They are only noted here, as erasing
    // at once would shift the positions held in `at`.
    QSet<QString> dropped;
    for (const Message &message : loaded) {
        const bool pinned = message.extra().pinnedAt && isShown(message);
        const auto it = at.constFind(message->id);
        if (pinned && it != at.constEnd()) {
            pins[*it] = message;
            // The last loaded copy decides: unpinned then pinned keeps the pin, pinned then
            // unpinned drops it.
            dropped.remove(message->id);
        } else if (pinned) {
            at.insert(message->id, pins.size());
            pins.append(message);
        } else if (it != at.constEnd()) {
            dropped.insert(message->id);
        }
    }
    pins.removeIf([&](const Message &pin) { return dropped.contains(pin->id); });
    // Stable, so pins with equal times, among them those whose time reads as 0, keep the order
    // they were merged in.
    std::stable_sort(pins.begin(), pins.end(),
                     [](const Message &a, const Message &b) { return pinTime(a) > pinTime(b); });
    return pins;
}
