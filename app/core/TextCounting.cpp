/*
 * Measures text in code points and grapheme clusters, where QString counts UTF-16 units. The code
 * point functions step by unitsAt(), so a cut that starts on a boundary never splits a surrogate
 * pair. The letter "a" followed by U+1F600 has 3 units but 2 code points.
 */
#include "core/TextCounting.h"

#include <QtCore/QTextBoundaryFinder>

namespace TextCounting {

namespace {

// One code point's length in UTF-16 units at pos: 2 for a surrogate pair, else 1.
qsizetype unitsAt(QStringView text, qsizetype pos)
{
    // A lone surrogate, such as a high one at the very end, counts as one.
    return text[pos].isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate() ? 2 : 1;
}

} // namespace

qsizetype codePoints(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); i += unitsAt(text, i))
        ++count;
    return count;
}

qsizetype advanceCodePoints(QStringView text, qsizetype from, qsizetype count)
{
    qsizetype pos = from;
    // A count past the end stops at text.size().
    for (qsizetype taken = 0; taken < count && pos < text.size(); ++taken)
        pos += unitsAt(text, pos);
    return pos;
}

qsizetype graphemes(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString leftCodePoints(const QString &text, qsizetype n)
{
    return text.left(advanceCodePoints(text, 0, n));
}

} // namespace TextCounting
