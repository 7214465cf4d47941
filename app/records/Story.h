/*
 * Declares the record of one posted story, with its author, content and the account's own view and
 * reaction state.
 */
#pragma once

#include "records/Media.h"
#include "records/PublicUser.h"

#include <optional>

// A posted story.
struct Story {
    QString id;
    PublicUser author;
    QString type; // "text", "image" or "video"
    std::optional<QString> body;
    std::optional<QString> background;
    // Empty when the story came without a media object.
    std::optional<Media> media;
    std::optional<QString> chatId;
    qint64 viewCount = 0;
    bool viewed = false;
    std::optional<QString> myReaction;
    // Text as sent, not parsed.
    QString createdAt;

    static Story fromJson(const JsonValue &json, const QString &path = {});
};
