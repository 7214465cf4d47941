/*
 * Reformats a phone field on each validation. validate() passes text and cursor to
 * formatEditUpdate, which lays the digits out with formatNational and puts the cursor back by
 * counting digits, since separators may appear or vanish around it.
 */
#include "core/text/PhoneInputFormatter.h"

#include "core/text/PhoneNumbers.h"

#include <algorithm>

namespace {

// Accepts the same characters as phoneDigits, so the digit counts on both sides of the formatting
// agree.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The position right after the count-th digit of the text; the end when it
// holds fewer digits.
int positionAfterDigits(const QString &text, qsizetype count)
{
    if (count <= 0)
        return 0;
    qsizetype seen = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isDigit(text.at(i)) && ++seen == count)
            return int(i + 1);
    }
    return int(text.size());
}

} // namespace

PhoneInputFormatter::PhoneInputFormatter(const Country &country, QObject *parent)
    : QValidator(parent)
    , m_country(country)
{
}

void PhoneInputFormatter::setCountry(const Country &country)
{
    // An equal country emits nothing; a real change signals changed() so that the field can
    // validate its text again.
    if (country == m_country)
        return;
    m_country = country;
    emit changed();
}

PhoneInputFormatter::EditValue PhoneInputFormatter::formatEditUpdate(const EditValue &oldValue,
                                                                     const EditValue &newValue) const
{
    Q_UNUSED(oldValue);
    if (newValue.text.startsWith(QLatin1Char('+')) || newValue.text.startsWith(QLatin1String("00")))
        return newValue;
    const int cursor = std::clamp(newValue.cursor, 0, int(newValue.text.size()));
    // With the mask "XXX XXX", "1234" and the cursor at 4 has four digits before it; the text
    // becomes "123 4" and the cursor 5.
    const qsizetype digitsBefore = phoneDigits(QStringView(newValue.text).left(cursor)).size();
    const QString formatted = formatNational(newValue.text, m_country);
    return EditValue{formatted, positionAfterDigits(formatted, digitsBefore)};
}

QValidator::State PhoneInputFormatter::validate(QString &input, int &pos) const
{
    const EditValue formatted = formatEditUpdate(EditValue{}, EditValue{input, pos});
    input = formatted.text;
    pos = formatted.cursor;
    // Unfinished numbers are accepted too, so typing is not blocked; whether a number is complete
    // is not decided here.
    return Acceptable;
}
