#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <optional>

// The emoji-sequence pattern, compiled once with PCRE2's Unicode properties:
// a flag, a keycap, a subdivision flag, or pictographs with their presentation
// selectors and skin tones joined by zero-width joiners.
class EmojiPattern {
public:
    struct Match {
        qsizetype start = 0;
        qsizetype length = 0;
    };

    static const EmojiPattern &instance();

    // The first emoji sequence at or after `from`, or none. Ill-formed UTF-16
    // (a lone surrogate) never matches and never fails.
    std::optional<Match> find(QStringView text, qsizetype from) const;
    // True when the one code point has the Emoji_Presentation property.
    bool hasEmojiPresentation(char32_t codePoint) const;

    EmojiPattern(const EmojiPattern &) = delete;
    EmojiPattern &operator=(const EmojiPattern &) = delete;
    ~EmojiPattern();

    struct Compiled; // an opaque compiled PCRE2 pattern

private:
    EmojiPattern();

    Compiled *m_sequence = nullptr;
    Compiled *m_presentation = nullptr;
};
