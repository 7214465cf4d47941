#include "core/text/TextClock.h"

#include <QtCore/QLocale>

namespace {

bool localePrefers24Hour()
{
    // A short time format without an AM/PM marker means a 24-hour clock. The
    // system's locale says so, not the app's own (always English (US)).
    const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    return !format.contains(QLatin1Char('a'), Qt::CaseInsensitive);
}

} // namespace

TextClock &TextClock::instance()
{
    static TextClock clock;
    return clock;
}

TextClock::TextClock()
{
    reset();
}

QDateTime TextClock::now() const
{
    return m_now ? m_now() : QDateTime::currentDateTimeUtc();
}

QTimeZone TextClock::timeZone() const
{
    return m_zone;
}

bool TextClock::use24Hour() const
{
    return m_use24Hour;
}

QDateTime TextClock::local(const QDateTime &instant) const
{
    return instant.toTimeZone(m_zone);
}

QDateTime TextClock::localNow() const
{
    return local(now());
}

void TextClock::setNow(std::function<QDateTime()> now)
{
    m_now = std::move(now);
}

void TextClock::setTimeZone(const QTimeZone &zone)
{
    m_zone = zone.isValid() ? zone : QTimeZone::systemTimeZone();
}

void TextClock::setUse24Hour(bool on)
{
    m_use24Hour = on;
}

void TextClock::reset()
{
    m_now = nullptr;
    m_zone = QTimeZone::systemTimeZone();
    m_use24Hour = localePrefers24Hour();
}
