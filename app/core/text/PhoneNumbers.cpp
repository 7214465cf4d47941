/*
 * Strips, lays out and checks phone numbers as plain text. phoneDigits is the base of the others:
 * formatNational fills a country's mask with its digits, and toE164WithDial builds an
 * international number from them and lets isE164 decide whether it stands.
 */
#include "core/text/PhoneNumbers.h"

#include "core/text/Country.h"

QString phoneDigits(QStringView text)
{
    QString digits;
    for (QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}

QString formatNational(const QString &text, const Country &country)
{
    const QString digits = phoneDigits(text);
    if (digits.isEmpty() || country.mask.isEmpty())
        return digits;
    QString formatted;
    qsizetype next = 0;
    for (QChar slot : country.mask) {
        // Stops before the next separator: with "XX-XX", "12" stays "12", "123" gives "12-3" and
        // "12345" gives "12-345".
        if (next == digits.size())
            break;
        formatted.append(slot == QLatin1Char('X') ? digits.at(next++) : slot);
    }
    // Digits beyond the mask follow its last slot without a separator.
    formatted.append(QStringView(digits).mid(next));
    return formatted;
}

bool isE164(const QString &text)
{
    // Nine to sixteen characters with the plus, so 8 to 15 digits. The length test also guards
    // front() and at(1).
    if (text.size() < 9 || text.size() > 16 || text.front() != QLatin1Char('+'))
        return false;
    if (text.at(1) == QLatin1Char('0'))
        return false;
    // Equal counts mean that everything after the plus is a digit.
    return phoneDigits(text).size() == text.size() - 1;
}

std::optional<QString> toE164WithDial(const QString &dialCode, const QString &number)
{
    const QString trimmed = number.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QString result;
    // A number with "+" or "00" carries its own country code, so dialCode is ignored. "00" has to
    // be tested before the branch below, which would strip the zeros and add a second code.
    if (trimmed.startsWith(QLatin1Char('+'))) {
        result = QLatin1Char('+') + phoneDigits(QStringView(trimmed).mid(1));
    } else if (trimmed.startsWith(QLatin1String("00"))) {
        result = QLatin1Char('+') + phoneDigits(QStringView(trimmed).mid(2));
    } else {
        const QString dial = phoneDigits(dialCode);
        QString national = phoneDigits(trimmed);
        // Drops leading zeros: dial "+49" with "030 1234567" gives "+49301234567". A lone "0"
        // leaves nothing and gives none.
        while (national.startsWith(QLatin1Char('0')))
            national.remove(0, 1);
        if (dial.isEmpty() || national.isEmpty())
            return std::nullopt;
        result = QLatin1Char('+') + dial + national;
    }
    if (!isE164(result))
        return std::nullopt;
    return result;
}
