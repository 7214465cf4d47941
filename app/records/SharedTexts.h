#pragma once

#include <QtCore/QString>

// Short texts that recur across many records (the chat and sender ids of a
// thread's messages) kept once: every record that reads an equal text gets a
// copy sharing one allocation instead of a block of its own. The table is
// bounded: once it is full, or for a long text, the text is handed back as it
// came. Safe to use from several threads.
class SharedTexts {
public:
    static QString of(QString text);

    // Texts kept at the most, and the longest one kept.
    static constexpr qsizetype kMostTexts = 1 << 15;
    static constexpr qsizetype kLongestText = 64;
};
