#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <optional>

struct Country;

// The ASCII digits of a text, in order.
QString phoneDigits(QStringView text);
// The digits of the text laid out by the country's mask ("(202) 555-0147").
QString formatNational(const QString &text, const Country &country);
// The number in E.164 form ("+" and 8 to 15 digits), or none. A number written
// with "+" or "00" keeps its own country code; otherwise the dial code's digits
// come first and the number's leading zeros go.
std::optional<QString> toE164WithDial(const QString &dialCode, const QString &number);
// "^\+[1-9]\d{7,14}$"
bool isE164(const QString &text);
