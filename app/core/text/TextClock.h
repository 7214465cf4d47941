#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include <functional>

// The current time, time zone and clock preference that every time text reads.
// Real values by default; tests pin them so "now" is fixed.
class TextClock {
public:
    static TextClock &instance();

    QDateTime now() const;
    QTimeZone timeZone() const;
    // True when times of day use the 24-hour form. Linux has no separate switch
    // for it, so it follows the locale's short time format (12-hour for en_US).
    bool use24Hour() const;

    // The instant converted to the device's time zone.
    QDateTime local(const QDateTime &instant) const;
    QDateTime localNow() const;

    void setNow(std::function<QDateTime()> now);
    void setTimeZone(const QTimeZone &zone);
    void setUse24Hour(bool on);
    // Back to the real clock, the system zone and the locale's preference.
    void reset();

private:
    TextClock();

    std::function<QDateTime()> m_now;
    QTimeZone m_zone;
    bool m_use24Hour = false;
};
