/*
 * Reads a chat's reaction policy and decides whether the account may add one more emoji to a
 * message. A JSON null yields no policy, which callers must tell apart from a policy built on the
 * defaults.
 */
#include "records/ReactionSettings.h"

#include "records/JsonReader.h"

#include <QtCore/QSet>

using namespace Qt::StringLiterals;

std::optional<ReactionSettings> ReactionSettings::maybeFromJson(const JsonValue &json, const QString &path)
{
    if (json.isNull())
        return std::nullopt;
    const JsonReader in(json, path);
    ReactionSettings settings;
    settings.mode = in.stringOr(u"mode"_s, u"all"_s);
    settings.allowed = in.stringList(u"allowed"_s);
    settings.maxPerMessage = in.integerOr(u"max_per_message"_s, 11);
    return settings;
}

bool ReactionSettings::canAdd(const QString &emoji, const QList<MessageReaction> &reactions,
                              const std::optional<QString> &myUserId) const
{
    if (mode == QLatin1String("none"))
        return false;
    if (mode == QLatin1String("some") && !allowed.contains(emoji))
        return false;
    // Collects distinct emoji that somebody else used; the account's own reactions do not count
    // toward the limit. With a limit of 11 and 11 such emoji, a twelfth is refused while one of
    // the 11 still passes. Without an own id, every user counts as somebody else.
    QSet<QString> othersEmoji;
    for (const MessageReaction &reaction : reactions) {
        for (const QString &user : reaction.userIds) {
            if (!myUserId || user != *myUserId) {
                othersEmoji.insert(reaction.emoji);
                break;
            }
        }
    }
    return othersEmoji.contains(emoji) || othersEmoji.size() < maxPerMessage;
}
