#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

// One row of the country table used by phone-number entry and the country
// picker.
struct Country {
    QString isoCode;  // ISO 3166-1 alpha-2, upper case
    QString name;     // English name
    QString dialCode; // 1 to 3 digits, no "+"
    bool main = true; // the preferred row of a dial code that several rows share
    QString mask;     // national format: "X" takes a digit; empty means none

    // "+" and the dial code.
    QString dial() const;
    // The flag emoji: the regional indicator symbols of the two ISO letters.
    QString flag() const;

    bool operator==(const Country &) const = default;
};

// The 245 rows, ordered by name.
const QList<Country> &countries();

// The row of an ISO code in any letter case; none for none or an unknown code.
std::optional<Country> countryByCode(const std::optional<QString> &code);
// The country of the machine's locale region; India when it has none.
Country defaultCountry();
// The country of a locale region code, withdrawn codes mapped to their
// successors; India when the region is not in the table.
Country defaultCountryForRegion(const QString &region);
// The row of a dial code ("+44" or "44"); the main row of a shared one.
std::optional<Country> countryForDial(const QString &dialCode);
// The country of a typed international prefix ("+44 20", "0044 20"), or none.
std::optional<Country> countryOfTyped(const QString &typed);
