/*
 * Re-indents JSON in one pass over its bytes, without parsing it into values. White space outside
 * texts is dropped and new breaks are written from the current depth, while bytes inside texts are
 * copied untouched. The input must be valid JSON, since brackets are not checked for balance.
 */
#include "records/JsonIndent.h"

namespace JsonIndent {

namespace {

bool isBlank(char c)
{
    // The four bytes JSON counts as white space.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The next byte that is not white space, from i on (0 at the end).
char nextSignificant(QByteArrayView text, qsizetype i)
{
    while (i < text.size() && isBlank(text[i]))
        ++i;
    return i < text.size() ? text[i] : '\0';
}

void newLine(QByteArray &out, int depth)
{
    out += '\n';
    out += QByteArray(2 * depth, ' ');
}

} // namespace

QByteArray indented(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    int depth = 0;
    bool inText = false;
    bool escaped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Going byte by byte works for UTF-8, whose multi-byte characters contain no ASCII bytes.
        const char c = text[i];
        if (inText) {
            out += c;
            // A backslash shields just the next byte: in "a\"b" the inner quote does not end the
            // text, while in "a\\" the last one does.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inText = false;
            continue;
        }
        if (isBlank(c))
            continue;
        switch (c) {
        case '"':
            inText = true;
            out += c;
            break;
        case '{':
        case '[': {
            out += c;
            const char close = c == '{' ? '}' : ']';
            // The look-ahead ensures that the skip loop finds its bracket; i then rests on it, so
            // the closing case is not run and depth stays unchanged.
            if (nextSignificant(text, i + 1) == close) {
                // An empty container stays on one line.
                while (text[++i] != close) {
                }
                out += close;
            } else {
                newLine(out, ++depth);
            }
            break;
        }
        case '}':
        case ']':
            // The level drops before the break, so the bracket lines up with the line that opened
            // it: [1] becomes three lines, with just the 1 indented.
            newLine(out, --depth);
            out += c;
            break;
        case ',':
            out += c;
            newLine(out, depth);
            break;
        case ':':
            out += ": ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace JsonIndent
