#pragma once

#include "records/TextEntity.h"

#include <QtCore/QList>
#include <QtCore/QString>

// Clipboard text with its formatting: never empty; entities sorted by
// offset, counted in UTF-16 units of the text. Only "bold", "italic",
// "code", "pre" (with a language) and "text_link" come out of a paste.
struct PastedText {
    // The longest markup a paste reads and the longest text it makes of it,
    // in UTF-16 units: what a person copies on purpose is far shorter, and
    // past it the plain text is pasted instead.
    static constexpr qsizetype kMaxHtmlLength = 1024 * 1024;

    QString text;
    QList<TextEntity> entities;
};
