/*
 * Turns ISO-8601 text into UTC times by walking a cursor once from left to right. parseIsoTime()
 * takes the date, an optional time and the zone in turn, and each step leaves the cursor where the
 * next begins. The lenient form tries that first and falls back to Qt's parser.
 */
#include "records/IsoTime.h"


namespace {

// Holds a view, so the text must outlive the cursor.
class Cursor {
public:
    explicit Cursor(QStringView text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    // The null character given at the end matches no digit or separator, so callers need no bounds
    // check of their own.
    QChar peek() const { return atEnd() ? QChar() : m_text[m_pos]; }
    bool take(QChar c)
    {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    // Exactly `count` ASCII digits, or -1.
    int digits(int count)
    {
        // On failure the digits already read stay consumed, so -1 should end the parse. With a
        // count of 1 a failed read moves nothing, which the fraction loop uses.
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const QChar c = peek();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c.unicode() - u'0');
            ++m_pos;
        }
        return value;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

// Offset in seconds east of UTC, or nullopt on a malformed zone.
std::optional<int> readZone(Cursor &in)
{
    // Text that ends here has no zone and counts as UTC.
    if (in.atEnd() || in.take(u'Z') || in.take(u'z'))
        return 0;
    int sign = 0;
    if (in.take(u'+'))
        sign = 1;
    else if (in.take(u'-'))
        sign = -1;
    else
        return std::nullopt;
    const int hours = in.digits(2);
    if (hours < 0 || hours > 23)
        return std::nullopt;
    int minutes = 0;
    if (!in.atEnd()) {
        // The colon is optional: "+0530" and "+05:30" both give 19800.
        in.take(u':');
        minutes = in.digits(2);
        if (minutes < 0 || minutes > 59)
            return std::nullopt;
    }
    return sign * (hours * 3600 + minutes * 60);
}

} // namespace

std::optional<QDateTime> parseIsoTime(QStringView text)
{
    Cursor in(text.trimmed());
    const int year = in.digits(4);
    if (year < 0 || !in.take(u'-'))
        return std::nullopt;
    const int month = in.digits(2);
    if (month < 0 || !in.take(u'-'))
        return std::nullopt;
    const int day = in.digits(2);
    // QDate knows the month lengths, so 30 February is refused here.
    const QDate date(year, month, day);
    if (day < 0 || !date.isValid())
        return std::nullopt;
    int hour = 0, minute = 0, second = 0, millis = 0;
    if (!in.atEnd() && (in.take(u'T') || in.take(u't') || in.take(u' '))) {
        hour = in.digits(2);
        if (hour < 0 || !in.take(u':'))
            return std::nullopt;
        minute = in.digits(2);
        if (minute < 0)
            return std::nullopt;
        if (in.take(u':')) {
            second = in.digits(2);
            if (second < 0)
                return std::nullopt;
            if (in.take(u'.') || in.take(u',')) {
                int scale = 100, count = 0;
                // ".1234" gives 100 + 20 + 3 = 123: the scale falls to 0 after three digits, so
                // further ones are read but add nothing.
                for (int digit; (digit = in.digits(1)) >= 0; ++count) {
                    millis += digit * scale;
                    scale /= 10;
                }
                if (count == 0)
                    return std::nullopt;
            }
        }
    }
    // QTime refuses out-of-range fields such as hour 24 or second 60.
    const QTime time(hour, minute, second, millis);
    if (!time.isValid())
        return std::nullopt;
    const std::optional<int> offset = readZone(in);
    if (!offset || !in.atEnd())
        return std::nullopt;
    QDateTime result(date, time, Qt::UTC);
    // Local time minus its offset is UTC: 10:00+05:30 becomes 04:30.
    return result.addSecs(-*offset);
}

std::optional<QDateTime> parseIsoTimeLenient(QStringView text)
{
    if (auto strict = parseIsoTime(text))
        return strict;
    QDateTime parsed = QDateTime::fromString(text.toString(), Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    // Keeps the result in UTC, as on the strict path.
    return parsed.toUTC();
}
