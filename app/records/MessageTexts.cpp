/*
 * Words the one-line texts shown for messages. messagePreview settles calls and stickers first,
 * then prefers a body that is not blank, and leaves the rest to mediaWord. serviceText branches on
 * the action of the event and uses targetText and pinnedSentence for the variable parts. Kinds and
 * actions that match nothing end in a general wording.
 */
#include "records/MessageTexts.h"

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> mediaWord(const QString &kind, const PreviewFacts &facts)
{
    // GIFs must be caught before the plain image and video words below. An image is one by its
    // MIME type, a video by its video kind.
    if ((kind == QLatin1String("image") && facts.mimeType == QLatin1String("image/gif")) ||
        (kind == QLatin1String("video") && facts.videoKind == QLatin1String("gif")))
        return u"GIF"_s;
    if (kind == QLatin1String("image"))
        return u"Photo"_s;
    if (kind == QLatin1String("video"))
        return u"Video"_s;
    if (kind == QLatin1String("audio")) {
        if (facts.audioKind == QLatin1String("voice"))
            return u"Voice message"_s;
        if (facts.audioKind == QLatin1String("music")) {
            // A title of spaces only counts as no title and gives "Music" without a colon.
            const QString title = facts.audioTitle.value_or(QString()).trimmed();
            return title.isEmpty() ? u"Music"_s : u"Music: "_s + title;
        }
        return u"Audio"_s;
    }
    static const QHash<QString, QString> words{
        {u"document"_s, u"File"_s},
        {u"poll"_s, u"Poll"_s},
        {u"location"_s, u"Location"_s},
        {u"contact"_s, u"Contact"_s},
    };
    // A kind without a word gives none, and the caller supplies the fallback.
    const auto it = words.constFind(kind);
    if (it == words.constEnd())
        return std::nullopt;
    return it.value();
}

QString targetText(const ServiceInfo &event, const QStringList &targets)
{
    // Display names win when there are some; otherwise the ids are counted. No id or one gives "a
    // member", three give "3 members".
    if (!targets.isEmpty())
        return targets.join(u", "_s);
    if (event.targetIds.size() < 2)
        return u"a member"_s;
    return QString::number(event.targetIds.size()) + u" members"_s;
}

QString pinnedSentence(const QString &actor, const std::optional<QString> &pinned)
{
    if (!pinned || pinned->isEmpty())
        return actor + u" pinned a message"_s;
    // Cut by UTF-16 units, as the message views measure it.
    // The cut never splits a surrogate pair: an emoji on the 40th unit goes whole.
    qsizetype cut = 40;
    // With a high surrogate at index 39 the cut moves to 39, so both halves of the emoji are left
    // out. The size test comes first and keeps the index in range.
    if (pinned->size() > cut && pinned->at(cut - 1).isHighSurrogate())
        --cut;
    const QString text = pinned->size() > 40 ? pinned->left(cut) + u"…"_s : *pinned;
    return actor + u" pinned “"_s + text + u"”"_s;
}

} // namespace

QString messagePreview(const QString &kind, const std::optional<QString> &body, const PreviewFacts &facts)
{
    // Calls and stickers return before the body is looked at, so text sent with them does not show
    // in the preview.
    if (kind == QLatin1String("call"))
        return u"📞 "_s + (facts.call ? facts.call->title(facts.mine) : u"Call"_s);
    if (kind == QLatin1String("sticker"))
        return facts.stickerEmoji ? *facts.stickerEmoji + u" Sticker"_s : u"Sticker"_s;
    const QString trimmed = body.value_or(QString()).trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    return mediaWord(kind, facts).value_or(u"Message"_s);
}

QString serviceText(const std::optional<ServiceInfo> &event, const QString &actor,
                    const ServiceTextOptions &options)
{
    const QString noun = options.channel ? u"channel"_s : u"group"_s;
    // Without an event the action is empty and matches no branch, so the last sentence is used.
    // This is also what allows *event in the member branches: a matching action means there is an
    // event.
    const QString action = event ? event->action : QString();
    const QString title = event ? event->title.value_or(QString()) : QString();
    if (action == QLatin1String("member_joined"))
        return actor + u" joined the "_s + noun;
    if (action == QLatin1String("member_left"))
        return actor + u" left the "_s + noun;
    if (action == QLatin1String("member_added"))
        return actor + u" added "_s + targetText(*event, options.targets);
    if (action == QLatin1String("member_removed"))
        return actor + u" removed "_s + targetText(*event, options.targets);
    // The channel wording leaves out the actor, here and for a changed photo or a created chat.
    if (action == QLatin1String("title_changed"))
        return options.channel ? u"Channel renamed to “"_s + title + u"”"_s
                               : actor + u" renamed the group to “"_s + title + u"”"_s;
    if (action == QLatin1String("photo_changed"))
        return options.channel ? u"Channel photo updated"_s : actor + u" changed the group photo"_s;
    if (action == QLatin1String("message_pinned"))
        return pinnedSentence(actor, options.pinned);
    if (action == QLatin1String("chat_created"))
        return options.channel ? u"Channel “"_s + title + u"” created"_s
                               : actor + u" created the group “"_s + title + u"”"_s;
    return actor + u" updated the "_s + noun;
}
