/*
 * Both walks take the same step, so advancing by codePointCount(text) from 0 lands exactly on
 * text.size().
 */
#include "models/CodePoints.h"

namespace {

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

} // namespace

qsizetype advanceCodePoints(QStringView text, qsizetype from, qsizetype count)
{
    qsizetype pos = from;
    // A high surrogate in the last place steps by one, so a walk begun inside the text never ends
    // past it.
    for (qsizetype counted = 0; counted < count && pos < text.size(); ++counted)
        pos += (isHighSurrogate(text[pos].unicode()) && pos + 1 < text.size()) ? 2 : 1;
    return pos;
}

qsizetype codePointCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype pos = 0; pos < text.size(); ++count)
        pos += (isHighSurrogate(text[pos].unicode()) && pos + 1 < text.size()) ? 2 : 1;
    return count;
}
