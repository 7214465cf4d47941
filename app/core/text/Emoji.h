#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// The emoji of a message that holds only one to three of them (shown large),
// or none.
std::optional<QStringList> bigEmoji(const std::optional<QString> &text);

// The code points of an emoji in lower-case hex, at least four digits each,
// joined by "_" (U+2764 U+FE0F gives "2764_fe0f").
QString emojiKey(const QString &emoji);

// The key under which the animated-emoji source holds the emoji, or none.
std::optional<QString> animatedEmojiKey(const QString &emoji);

// The address of the emoji's 512-pixel animated WebP image, or none.
std::optional<QString> animatedEmojiUrl(const QString &emoji);

// The origin of the emoji animation source (tests point it at their own server).
void setAnimatedEmojiOrigin(const QString &origin);
