#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

// Lengths as people and the server count them, not UTF-16 units.
namespace TextCounting {

// Unicode code points; an unpaired surrogate counts as one.
qsizetype codePoints(QStringView text);

// User-perceived characters (extended grapheme clusters).
qsizetype graphemes(const QString &text);

// The first n code points of text, never cutting a surrogate pair.
QString leftCodePoints(const QString &text, qsizetype n);

// The UTF-16 position reached after walking at most `count` code points from
// `from`: how code-point limits become positions in a QString.
qsizetype advanceCodePoints(QStringView text, qsizetype from, qsizetype count);

} // namespace TextCounting
