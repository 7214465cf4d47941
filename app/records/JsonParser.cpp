#include "records/JsonParser.h"

#include "records/JsonTypeError.h"

JsonParser::JsonParser(QByteArrayView utf8, int maxDepth) : m_text(utf8), m_maxDepth(maxDepth)
{
    // A byte-order mark is not JSON, but some proxies add one; it carries nothing.
    if (m_text.startsWith("\xEF\xBB\xBF"))
        m_pos = 3;
}

JsonValue JsonParser::parse()
{
    skipWhitespace();
    JsonValue value = parseValue(0);
    skipWhitespace();
    if (!atEnd())
        fail(QStringLiteral("unexpected text after the JSON value"));
    return value;
}

void JsonParser::fail(const QString &problem) const
{
    throw JsonTypeError(QString(), QStringLiteral("invalid JSON at byte %1: %2").arg(m_pos).arg(problem));
}

void JsonParser::skipWhitespace()
{
    while (!atEnd()) {
        const char c = m_text[m_pos];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return;
        ++m_pos;
    }
}

JsonValue JsonParser::parseValue(int depth)
{
    switch (peek()) {
    case '{':
        return parseObject(depth + 1);
    case '[':
        return parseArray(depth + 1);
    case '"':
        return parseString();
    case 't':
        expectWord("true");
        return true;
    case 'f':
        expectWord("false");
        return false;
    case 'n':
        expectWord("null");
        return {};
    default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9'))
            return parseNumber();
        fail(atEnd() ? QStringLiteral("unexpected end") : QStringLiteral("unexpected character"));
    }
}

void JsonParser::expectWord(const char *word)
{
    const QByteArrayView expected(word);
    if (m_text.sliced(m_pos).startsWith(expected)) {
        m_pos += expected.size();
        return;
    }
    fail(QStringLiteral("unexpected character"));
}

JsonValue JsonParser::parseObject(int depth)
{
    if (depth > m_maxDepth)
        fail(QStringLiteral("nested too deeply"));
    ++m_pos; // '{'
    skipWhitespace();
    if (peek() == '}') {
        ++m_pos;
        return JsonValue::Object();
    }
    // The members wait on one stack shared by every level, so the object is
    // made once at its final size.
    const size_t first = m_members.size();
    for (;;) {
        skipWhitespace();
        if (peek() != '"')
            fail(QStringLiteral("expected a member name"));
        QString key = parseString();
        skipWhitespace();
        if (peek() != ':')
            fail(QStringLiteral("expected ':'"));
        ++m_pos;
        skipWhitespace();
        JsonValue value = parseValue(depth);
        m_members.emplace_back(std::move(key), std::move(value));
        skipWhitespace();
        const char c = peek();
        ++m_pos;
        if (c == '}')
            break;
        if (c != ',')
            fail(QStringLiteral("expected ',' or '}'"));
    }
    JsonValue::Object members;
    members.reserve(qsizetype(m_members.size() - first));
    // A repeated name keeps its last value, as most readers do.
    for (size_t i = first; i < m_members.size(); ++i)
        members.emplace(std::move(m_members[i].first), std::move(m_members[i].second));
    m_members.resize(first);
    return members;
}

JsonValue JsonParser::parseArray(int depth)
{
    if (depth > m_maxDepth)
        fail(QStringLiteral("nested too deeply"));
    ++m_pos; // '['
    JsonValue::Array items;
    skipWhitespace();
    if (peek() == ']') {
        ++m_pos;
        return items;
    }
    for (;;) {
        skipWhitespace();
        items.append(parseValue(depth));
        skipWhitespace();
        const char c = peek();
        ++m_pos;
        if (c == ']')
            return items;
        if (c != ',')
            fail(QStringLiteral("expected ',' or ']'"));
    }
}

uint JsonParser::parseHex4()
{
    uint value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = peek();
        uint digit;
        if (c >= '0' && c <= '9')
            digit = uint(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint(c - 'A' + 10);
        else
            fail(QStringLiteral("bad \\u escape"));
        value = value * 16 + digit;
        ++m_pos;
    }
    return value;
}

namespace {

// Texts up to this many bytes are shared between equal values of one parse;
// the table stops growing at kSharedMax entries (a list of distinct ids).
constexpr qsizetype kSharedLength = 40;
constexpr qsizetype kSharedMax = 2048;

} // namespace

QString JsonParser::parseString()
{
    ++m_pos; // opening quote
    // Most texts hold no escape: find the closing quote in one scan and decode
    // the run at once.
    const char *data = m_text.data();
    const qsizetype size = m_text.size();
    qsizetype end = m_pos;
    uchar high = 0;
    while (end < size) {
        const uchar c = uchar(data[end]);
        if (c == '"' || c == '\\' || c < 0x20)
            break;
        high |= c;
        ++end;
    }
    if (end < size && data[end] == '"') {
        const QByteArrayView raw(data + m_pos, end - m_pos);
        m_pos = end + 1;
        return plainString(raw, high < 0x80);
    }
    // An escape, a control character or the end: the careful way from the start.
    return parseEscapedString();
}

QString JsonParser::plainString(QByteArrayView raw, bool ascii)
{
    const bool shared = raw.size() <= kSharedLength;
    if (shared) {
        const auto it = m_shared.constFind(raw);
        if (it != m_shared.constEnd())
            return it.value();
    }
    QString text = ascii ? QString::fromLatin1(raw) : QString::fromUtf8(raw);
    if (text.isNull())
        text = QString(QLatin1String("")); // present but empty, not missing
    if (shared && m_shared.size() < kSharedMax)
        m_shared.insert(raw, text);
    return text;
}

QString JsonParser::parseEscapedString()
{
    QString result;
    qsizetype runStart = m_pos;
    // Runs without escapes are decoded in one go; invalid UTF-8 becomes U+FFFD
    // rather than failing the whole answer.
    auto flushRun = [&]() {
        if (m_pos > runStart)
            result += QString::fromUtf8(m_text.sliced(runStart, m_pos - runStart));
    };
    for (;;) {
        if (atEnd())
            fail(QStringLiteral("unterminated string"));
        const uchar c = uchar(m_text[m_pos]);
        if (c == '"') {
            flushRun();
            ++m_pos;
            if (result.isNull())
                result = QString(QLatin1String("")); // present but empty, not missing
            return result;
        }
        if (c < 0x20)
            fail(QStringLiteral("control character in string"));
        if (c != '\\') {
            ++m_pos;
            continue;
        }
        flushRun();
        ++m_pos;
        const char escape = peek();
        ++m_pos;
        switch (escape) {
        case '"':
            result += QLatin1Char('"');
            break;
        case '\\':
            result += QLatin1Char('\\');
            break;
        case '/':
            result += QLatin1Char('/');
            break;
        case 'b':
            result += QLatin1Char('\b');
            break;
        case 'f':
            result += QLatin1Char('\f');
            break;
        case 'n':
            result += QLatin1Char('\n');
            break;
        case 'r':
            result += QLatin1Char('\r');
            break;
        case 't':
            result += QLatin1Char('\t');
            break;
        case 'u':
            // Each escape is one UTF-16 unit; pairs join by themselves in QString.
            result += QChar(char16_t(parseHex4()));
            break;
        default:
            --m_pos;
            fail(QStringLiteral("bad escape"));
        }
        runStart = m_pos;
    }
}

JsonValue JsonParser::parseNumber()
{
    const qsizetype start = m_pos;
    auto digits = [&]() {
        const qsizetype from = m_pos;
        while (peek() >= '0' && peek() <= '9')
            ++m_pos;
        return m_pos - from;
    };
    bool integral = true;
    if (peek() == '-')
        ++m_pos;
    if (peek() == '0') {
        ++m_pos;
        if (peek() >= '0' && peek() <= '9')
            fail(QStringLiteral("leading zero"));
    } else if (digits() == 0) {
        fail(QStringLiteral("bad number"));
    }
    if (peek() == '.') {
        integral = false;
        ++m_pos;
        if (digits() == 0)
            fail(QStringLiteral("bad number"));
    }
    if (peek() == 'e' || peek() == 'E') {
        integral = false;
        ++m_pos;
        if (peek() == '+' || peek() == '-')
            ++m_pos;
        if (digits() == 0)
            fail(QStringLiteral("bad number"));
    }
    // Qt's conversions ignore the C locale, which QCoreApplication sets from the
    // environment (a decimal comma would break strtod).
    const QByteArrayView literal = m_text.sliced(start, m_pos - start);
    if (integral) {
        bool ok = false;
        const qint64 value = literal.toLongLong(&ok);
        if (ok)
            return value;
        // Beyond 64 bits: kept as a number, but no integer reader accepts it.
    }
    return literal.toDouble();
}
