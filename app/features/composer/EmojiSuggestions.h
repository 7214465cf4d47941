#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// Emoji offered for the word just typed: a keyword ("love") or a shortcode
// (a colon and at least two letters), and where the replaced text begins.
struct EmojiSuggestion {
    QStringList emoji;
    int start = 0;
    bool operator==(const EmojiSuggestion &) const = default;
};

struct EmojiKeyword {
    QString keyword;
    QStringList emoji;
};
// The fixed keyword table, in its order.
const QList<EmojiKeyword> &emojiKeywords();

std::optional<EmojiSuggestion> emojiSuggestionsFor(const QString &text, int caret);

// The text with the keyword or shortcode replaced by the emoji, and the caret
// right after the emoji.
struct EmojiApplied {
    QString text;
    int caret = 0;
};
EmojiApplied applyEmojiSuggestion(const QString &text, int caret, const EmojiSuggestion &suggestion,
                                  const QString &emoji);
