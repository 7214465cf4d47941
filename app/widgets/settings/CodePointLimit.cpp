/*
 * Caps an edited text by counting code points, choosing between the new value, the old one and a
 * cut.
 */
#include "widgets/settings/CodePointLimit.h"

#include "core/TextCounting.h"

CodePointLimit::Value CodePointLimit::formatEditUpdate(const Value &oldValue, const Value &newValue) const
{
    if (TextCounting::codePoints(newValue.text) <= m_maximum)
        return newValue;
    // With a maximum of 5, typing into "abcde" is undone, while pasting "defg" after "abc" gives
    // "abcde".
    if (TextCounting::codePoints(oldValue.text) == m_maximum)
        return oldValue;
    const QString cut = TextCounting::leftCodePoints(newValue.text, m_maximum);
    return {cut, cut.size()};
}
