#pragma once

#include "records/MessageReaction.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <optional>

// A chat's reaction policy.
struct ReactionSettings {
    QString mode = QStringLiteral("all"); // "all", "some", "none"; others act like "all"
    QStringList allowed;
    qint64 maxPerMessage = 11;

    static std::optional<ReactionSettings> maybeFromJson(const JsonValue &json, const QString &path = {});
    // Whether the account may add this emoji to a message with these reactions.
    bool canAdd(const QString &emoji, const QList<MessageReaction> &reactions,
                const std::optional<QString> &myUserId) const;
    bool operator==(const ReactionSettings &) const = default;
};
