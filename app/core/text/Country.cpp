/*
 * Turns a constant table of raw literals into one shared list of countries, built on first use,
 * and answers lookups by scanning it. ISO codes are matched whole, dial codes either whole or as
 * the prefix of a typed number. Where several rows share a dial code, the row marked main wins.
 * The default country goes from the system locale through the region lookup, which falls back to
 * India, so the "IN" row must stay in the table.
 */
#include "core/text/Country.h"

#include "core/text/PhoneNumbers.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>

namespace {

// Plain pointers to string literals keep the table constant data; no QString is made until
// countries() first runs. The values of a row are positional, so a new field here also needs its
// place in every row and in the conversion in countries().
struct CountryRow {
    // Must be upper case and unique: countryByCode() upper-cases only its argument and stops at
    // the first match.
    const char *isoCode;
    // UTF-16, unlike the other texts, because some names hold letters or signs outside Latin-1
    // handling of plain char literals, such as the curly apostrophe in "Côte d’Ivoire".
    const char16_t *name;
    // Digits only, since the lookups compare it with digits that carry no plus sign. It must not
    // be empty: an empty code would be a prefix of any typed number in countryOfTyped().
    const char *dialCode;
    // Exactly one row of each dial code has this set. For "44" that is GB, while GG, IM and JE
    // have false. A new row that shares a code must keep to this, or the table order would decide
    // between two main rows.
    bool main;
    // An empty literal, not a null pointer, stands for a country without a format.
    const char *mask;
};

// Ordered by name with accents ignored, as the country picker lists them.
const CountryRow kCountryRows[] = {
    {"AF", u"Afghanistan", "93", true, ""},
    {"AX", u"Åland Islands", "358", false, ""},
    {"AL", u"Albania", "355", true, ""},
    {"DZ", u"Algeria", "213", true, ""},
    {"AS", u"American Samoa", "1", false, "(XXX) XXX-XXXX"},
    {"AD", u"Andorra", "376", true, "XXX XXX"},
    {"AO", u"Angola", "244", true, "XXX XXX XXX"},
    {"AI", u"Anguilla", "1", false, "(XXX) XXX-XXXX"},
    {"AG", u"Antigua & Barbuda", "1", false, "(XXX) XXX-XXXX"},
    {"AR", u"Argentina", "54", true, ""},
    {"AM", u"Armenia", "374", true, ""},
    {"AW", u"Aruba", "297", true, "XXX XXXX"},
    {"AC", u"Ascension Island", "247", true, ""},
    {"AU", u"Australia", "61", true, ""},
    {"AT", u"Austria", "43", true, ""},
    {"AZ", u"Azerbaijan", "994", true, ""},
    {"BS", u"Bahamas", "1", false, "(XXX) XXX-XXXX"},
    {"BH", u"Bahrain", "973", true, "XXXX XXXX"},
    {"BD", u"Bangladesh", "880", true, ""},
    {"BB", u"Barbados", "1", false, "(XXX) XXX-XXXX"},
    {"BY", u"Belarus", "375", true, ""},
    {"BE", u"Belgium", "32", true, ""},
    {"BZ", u"Belize", "501", true, "XXX-XXXX"},
    {"BJ", u"Benin", "229", true, "XX XX XX XX XX"},
    {"BM", u"Bermuda", "1", false, "(XXX) XXX-XXXX"},
    {"BT", u"Bhutan", "975", true, "XX XX XX XX"},
    {"BO", u"Bolivia", "591", true, ""},
    {"BA", u"Bosnia & Herzegovina", "387", true, ""},
    {"BW", u"Botswana", "267", true, "XX XXX XXX"},
    {"BR", u"Brazil", "55", true, "(XX) XXXXX-XXXX"},
    {"IO", u"British Indian Ocean Territory", "246", true, "XXX XXXX"},
    {"VG", u"British Virgin Islands", "1", false, "(XXX) XXX-XXXX"},
    {"BN", u"Brunei", "673", true, "XXX XXXX"},
    {"BG", u"Bulgaria", "359", true, ""},
    {"BF", u"Burkina Faso", "226", true, "XX XX XX XX"},
    {"BI", u"Burundi", "257", true, "XX XX XX XX"},
    {"KH", u"Cambodia", "855", true, ""},
    {"CM", u"Cameroon", "237", true, "X XX XX XX XX"},
    {"CA", u"Canada", "1", false, "(XXX) XXX-XXXX"},
    {"CV", u"Cape Verde", "238", true, "XXX XX XX"},
    {"BQ", u"Caribbean Netherlands", "599", false, "XXX XXXX"},
    {"KY", u"Cayman Islands", "1", false, "(XXX) XXX-XXXX"},
    {"CF", u"Central African Republic", "236", true, "XX XX XX XX"},
    {"TD", u"Chad", "235", true, "XX XX XX XX"},
    {"CL", u"Chile", "56", true, "(X) XXXX XXXX"},
    {"CN", u"China", "86", true, "XXX XXXX XXXX"},
    {"CX", u"Christmas Island", "61", false, ""},
    {"CC", u"Cocos (Keeling) Islands", "61", false, ""},
    {"CO", u"Colombia", "57", true, "XXX XXXXXXX"},
    {"KM", u"Comoros", "269", true, "XXX XX XX"},
    {"CG", u"Congo - Brazzaville", "242", true, "XX XXX XXXX"},
    {"CD", u"Congo - Kinshasa", "243", true, ""},
    {"CK", u"Cook Islands", "682", true, "XX XXX"},
    {"CR", u"Costa Rica", "506", true, "XXXX XXXX"},
    {"CI", u"Côte d’Ivoire", "225", true, "XX XX XX XXXX"},
    {"HR", u"Croatia", "385", true, ""},
    {"CU", u"Cuba", "53", true, ""},
    {"CW", u"Curaçao", "599", true, "X XXX XXXX"},
    {"CY", u"Cyprus", "357", true, "XX XXXXXX"},
    {"CZ", u"Czechia", "420", true, "XXX XXX XXX"},
    {"DK", u"Denmark", "45", true, "XX XX XX XX"},
    {"DJ", u"Djibouti", "253", true, "XX XX XX XX"},
    {"DM", u"Dominica", "1", false, "(XXX) XXX-XXXX"},
    {"DO", u"Dominican Republic", "1", false, "(XXX) XXX-XXXX"},
    {"EC", u"Ecuador", "593", true, ""},
    {"EG", u"Egypt", "20", true, ""},
    {"SV", u"El Salvador", "503", true, "XXXX XXXX"},
    {"GQ", u"Equatorial Guinea", "240", true, "XXX XXX XXX"},
    {"ER", u"Eritrea", "291", true, ""},
    {"EE", u"Estonia", "372", true, "XXXX XXXX"},
    {"SZ", u"Eswatini", "268", true, "XXXX XXXX"},
    {"ET", u"Ethiopia", "251", true, ""},
    {"FK", u"Falkland Islands", "500", true, ""},
    {"FO", u"Faroe Islands", "298", true, "XX XX XX"},
    {"FJ", u"Fiji", "679", true, "XXX XXXX"},
    {"FI", u"Finland", "358", true, ""},
    {"FR", u"France", "33", true, ""},
    {"GF", u"French Guiana", "594", true, ""},
    {"PF", u"French Polynesia", "689", true, "XX XX XX XX"},
    {"GA", u"Gabon", "241", true, "XX XX XX XX"},
    {"GM", u"Gambia", "220", true, "XXX XXXX"},
    {"GE", u"Georgia", "995", true, "XXX XX XX XX"},
    {"DE", u"Germany", "49", true, ""},
    {"GH", u"Ghana", "233", true, ""},
    {"GI", u"Gibraltar", "350", true, ""},
    {"GR", u"Greece", "30", true, "XXX XXX XXXX"},
    {"GL", u"Greenland", "299", true, "XX XX XX"},
    {"GD", u"Grenada", "1", false, "(XXX) XXX-XXXX"},
    {"GP", u"Guadeloupe", "590", true, ""},
    {"GU", u"Guam", "1", false, "(XXX) XXX-XXXX"},
    {"GT", u"Guatemala", "502", true, "XXXX XXXX"},
    {"GG", u"Guernsey", "44", false, ""},
    {"GN", u"Guinea", "224", true, "XXX XX XX XX"},
    {"GW", u"Guinea-Bissau", "245", true, "XXX XXX XXX"},
    {"GY", u"Guyana", "592", true, "XXX XXXX"},
    {"HT", u"Haiti", "509", true, "XX XX XXXX"},
    {"HN", u"Honduras", "504", true, "XXXX-XXXX"},
    {"HK", u"Hong Kong SAR China", "852", true, "XXXX XXXX"},
    {"HU", u"Hungary", "36", true, ""},
    {"IS", u"Iceland", "354", true, "XXX XXXX"},
    {"IN", u"India", "91", true, "XXXXX XXXXX"},
    {"ID", u"Indonesia", "62", true, ""},
    {"IR", u"Iran", "98", true, ""},
    {"IQ", u"Iraq", "964", true, ""},
    {"IE", u"Ireland", "353", true, ""},
    {"IM", u"Isle of Man", "44", false, ""},
    {"IL", u"Israel", "972", true, ""},
    {"IT", u"Italy", "39", true, "XXX XXX XXXX"},
    {"JM", u"Jamaica", "1", false, "(XXX) XXX-XXXX"},
    {"JP", u"Japan", "81", true, ""},
    {"JE", u"Jersey", "44", false, ""},
    {"JO", u"Jordan", "962", true, ""},
    {"KZ", u"Kazakhstan", "7", false, "XXX XXX XXXX"},
    {"KE", u"Kenya", "254", true, ""},
    {"KI", u"Kiribati", "686", true, ""},
    {"XK", u"Kosovo", "383", true, ""},
    {"KW", u"Kuwait", "965", true, "XXX XXXXX"},
    {"KG", u"Kyrgyzstan", "996", true, ""},
    {"LA", u"Laos", "856", true, ""},
    {"LV", u"Latvia", "371", true, "XX XXX XXX"},
    {"LB", u"Lebanon", "961", true, "XX XXX XXX"},
    {"LS", u"Lesotho", "266", true, "XXXX XXXX"},
    {"LR", u"Liberia", "231", true, ""},
    {"LY", u"Libya", "218", true, ""},
    {"LI", u"Liechtenstein", "423", true, "XXX XXX XXX"},
    {"LT", u"Lithuania", "370", true, "XXX XXXXX"},
    {"LU", u"Luxembourg", "352", true, "XXX XXX XXX"},
    {"MO", u"Macao SAR China", "853", true, "XXXX XXXX"},
    {"MG", u"Madagascar", "261", true, ""},
    {"MW", u"Malawi", "265", true, ""},
    {"MY", u"Malaysia", "60", true, ""},
    {"MV", u"Maldives", "960", true, "XXX-XXXX"},
    {"ML", u"Mali", "223", true, "XX XX XX XX"},
    {"MT", u"Malta", "356", true, "XXXX XXXX"},
    {"MH", u"Marshall Islands", "692", true, "XXX-XXXX"},
    {"MQ", u"Martinique", "596", true, ""},
    {"MR", u"Mauritania", "222", true, "XX XX XX XX"},
    {"MU", u"Mauritius", "230", true, "XXXX XXXX"},
    {"YT", u"Mayotte", "262", false, ""},
    {"MX", u"Mexico", "52", true, "XXX XXX XXXX"},
    {"FM", u"Micronesia", "691", true, "XXX XXXX"},
    {"MD", u"Moldova", "373", true, ""},
    {"MC", u"Monaco", "377", true, ""},
    {"MN", u"Mongolia", "976", true, "XXXX XXXX"},
    {"ME", u"Montenegro", "382", true, ""},
    {"MS", u"Montserrat", "1", false, "(XXX) XXX-XXXX"},
    {"MA", u"Morocco", "212", true, ""},
    {"MZ", u"Mozambique", "258", true, "XX XXX XXXX"},
    {"MM", u"Myanmar (Burma)", "95", true, ""},
    {"NA", u"Namibia", "264", true, ""},
    {"NR", u"Nauru", "674", true, "XXX XXXX"},
    {"NP", u"Nepal", "977", true, "XXX-XXXXXXX"},
    {"NL", u"Netherlands", "31", true, ""},
    {"NC", u"New Caledonia", "687", true, "XX.XX.XX"},
    {"NZ", u"New Zealand", "64", true, ""},
    {"NI", u"Nicaragua", "505", true, "XXXX XXXX"},
    {"NE", u"Niger", "227", true, "XX XX XX XX"},
    {"NG", u"Nigeria", "234", true, ""},
    {"NU", u"Niue", "683", true, "XXX XXXX"},
    {"NF", u"Norfolk Island", "672", true, "X XXXXX"},
    {"KP", u"North Korea", "850", true, ""},
    {"MK", u"North Macedonia", "389", true, ""},
    {"MP", u"Northern Mariana Islands", "1", false, "(XXX) XXX-XXXX"},
    {"NO", u"Norway", "47", true, "XX XX XX XX"},
    {"OM", u"Oman", "968", true, "XXXX XXXX"},
    {"PK", u"Pakistan", "92", true, ""},
    {"PW", u"Palau", "680", true, "XXX XXXX"},
    {"PS", u"Palestinian Territories", "970", true, ""},
    {"PA", u"Panama", "507", true, "XXXX-XXXX"},
    {"PG", u"Papua New Guinea", "675", true, "XXXX XXXX"},
    {"PY", u"Paraguay", "595", true, "XXXX XXX XX"},
    {"PE", u"Peru", "51", true, "XXX XXX XXX"},
    {"PH", u"Philippines", "63", true, ""},
    {"PL", u"Poland", "48", true, "XXX XXX XXX"},
    {"PT", u"Portugal", "351", true, "XXX XXX XXX"},
    {"PR", u"Puerto Rico", "1", false, "(XXX) XXX-XXXX"},
    {"QA", u"Qatar", "974", true, "XXXX XXXX"},
    {"RE", u"Réunion", "262", true, ""},
    {"RO", u"Romania", "40", true, ""},
    {"RU", u"Russia", "7", true, "XXX XXX-XX-XX"},
    {"RW", u"Rwanda", "250", true, ""},
    {"WS", u"Samoa", "685", true, "XX XXXXX"},
    {"SM", u"San Marino", "378", true, "XX XX XX XX"},
    {"ST", u"São Tomé & Príncipe", "239", true, "XXX XXXX"},
    {"SA", u"Saudi Arabia", "966", true, ""},
    {"SN", u"Senegal", "221", true, "XX XXX XX XX"},
    {"RS", u"Serbia", "381", true, ""},
    {"SC", u"Seychelles", "248", true, "X XXX XXX"},
    {"SL", u"Sierra Leone", "232", true, ""},
    {"SG", u"Singapore", "65", true, "XXXX XXXX"},
    {"SX", u"Sint Maarten", "1", false, "(XXX) XXX-XXXX"},
    {"SK", u"Slovakia", "421", true, ""},
    {"SI", u"Slovenia", "386", true, ""},
    {"SB", u"Solomon Islands", "677", true, "XX XXXXX"},
    {"SO", u"Somalia", "252", true, "X XXXXXXX"},
    {"ZA", u"South Africa", "27", true, ""},
    {"KR", u"South Korea", "82", true, ""},
    {"SS", u"South Sudan", "211", true, ""},
    {"ES", u"Spain", "34", true, "XXX XX XX XX"},
    {"LK", u"Sri Lanka", "94", true, ""},
    {"BL", u"St. Barthélemy", "590", false, ""},
    {"SH", u"St. Helena", "290", true, ""},
    {"KN", u"St. Kitts & Nevis", "1", false, "(XXX) XXX-XXXX"},
    {"LC", u"St. Lucia", "1", false, "(XXX) XXX-XXXX"},
    {"MF", u"St. Martin", "590", false, ""},
    {"PM", u"St. Pierre & Miquelon", "508", true, ""},
    {"VC", u"St. Vincent & Grenadines", "1", false, "(XXX) XXX-XXXX"},
    {"SD", u"Sudan", "249", true, ""},
    {"SR", u"Suriname", "597", true, "XXX-XXXX"},
    {"SJ", u"Svalbard & Jan Mayen", "47", false, "XX XX XX XX"},
    {"SE", u"Sweden", "46", true, ""},
    {"CH", u"Switzerland", "41", true, ""},
    {"SY", u"Syria", "963", true, "XXX XXX XXX"},
    {"TW", u"Taiwan", "886", true, ""},
    {"TJ", u"Tajikistan", "992", true, ""},
    {"TZ", u"Tanzania", "255", true, ""},
    {"TH", u"Thailand", "66", true, ""},
    {"TL", u"Timor-Leste", "670", true, "XXXX XXXX"},
    {"TG", u"Togo", "228", true, "XX XX XX XX"},
    {"TK", u"Tokelau", "690", true, ""},
    {"TO", u"Tonga", "676", true, "XXX XXXX"},
    {"TT", u"Trinidad & Tobago", "1", false, "(XXX) XXX-XXXX"},
    {"TA", u"Tristan da Cunha", "290", false, ""},
    {"TN", u"Tunisia", "216", true, "XX XXX XXX"},
    {"TR", u"Türkiye", "90", true, "XXX XXX XX XX"},
    {"TM", u"Turkmenistan", "993", true, ""},
    {"TC", u"Turks & Caicos Islands", "1", false, "(XXX) XXX-XXXX"},
    {"TV", u"Tuvalu", "688", true, "XX XXXX"},
    {"VI", u"U.S. Virgin Islands", "1", false, "(XXX) XXX-XXXX"},
    {"UG", u"Uganda", "256", true, ""},
    {"UA", u"Ukraine", "380", true, ""},
    {"AE", u"United Arab Emirates", "971", true, ""},
    {"GB", u"United Kingdom", "44", true, ""},
    {"US", u"United States", "1", true, "(XXX) XXX-XXXX"},
    {"UY", u"Uruguay", "598", true, ""},
    {"UZ", u"Uzbekistan", "998", true, "XX XXX XX XX"},
    {"VU", u"Vanuatu", "678", true, "XXX XXXX"},
    {"VA", u"Vatican City", "39", false, "XXX XXX XXXX"},
    {"VE", u"Venezuela", "58", true, ""},
    {"VN", u"Vietnam", "84", true, "XXX XXX XXX"},
    {"WF", u"Wallis & Futuna", "681", true, "XX XX XX"},
    {"EH", u"Western Sahara", "212", false, ""},
    {"YE", u"Yemen", "967", true, ""},
    {"ZM", u"Zambia", "260", true, ""},
    {"ZW", u"Zimbabwe", "263", true, ""},
};


} // namespace

// Gives the form with the plus sign, "+44" for "44"; countryForDial() accepts either form.
QString Country::dial() const
{
    return QLatin1Char('+') + dialCode;
}

// Maps each letter of the ISO code by a fixed offset, which works only for the upper-case letters
// A to Z. The table supplies two such letters per row; an empty isoCode gives an empty string.
QString Country::flag() const
{
    QString flag;
    for (QChar letter : isoCode) {
        // The offset moves "A" (65) to 127462, which is U+1F1E6, the first regional indicator
        // symbol. For "IN", 73 becomes U+1F1EE and 78 becomes U+1F1F3, and the pair is shown as
        // one flag.
        const char32_t point = char32_t(letter.unicode()) + 127397;
        // These code points lie above U+FFFF, so each takes two QChars and a flag of two letters
        // has size 4. The explicit length of 1 is needed because point is a single value with no
        // terminator after it.
        flag.append(QString::fromUcs4(&point, 1));
    }
    return flag;
}

// Returns a reference to a list that lives until the program ends, so callers may iterate over it
// without a copy. The lookups below rely on its order only to settle ties.
const QList<Country> &countries()
{
    // A local static is initialised once, even when several threads make the first call together,
    // and is constant afterwards.
    static const QList<Country> table = [] {
        QList<Country> built;
        for (const CountryRow &row : kCountryRows) {
            // Aggregate initialisation follows the order of Country's members, so reordering them
            // there would put values in the wrong fields. Rows are appended in table order, which
            // keeps the list sorted by name.
            built.append(Country{QLatin1String(row.isoCode), QString::fromUtf16(row.name),
                                 QLatin1String(row.dialCode), row.main, QLatin1String(row.mask)});
        }
        return built;
    }();
    return table;
}

// Scans the list for an exact match and returns a copy of the row. Spaces are not trimmed, so "
// GB" finds nothing, and an empty code finds nothing because no row has one.
std::optional<Country> countryByCode(const std::optional<QString> &code)
{
    if (!code)
        return std::nullopt;
    // Upper-casing once before the loop lets "gb" and "Gb" both match the stored "GB".
    const QString upper = code->toUpper();
    for (const Country &country : countries()) {
        if (country.isoCode == upper)
            return country;
    }
    return std::nullopt;
}

// Normalises the letter case, replaces a withdrawn code, then looks the result up. It always
// returns a country: "zr" becomes "ZR", then "CD", and gives Congo - Kinshasa, while an unknown
// "ZZ" ends at India.
Country defaultCountryForRegion(const QString &region)
{
    // Each successor on the right must be the isoCode of a table row; otherwise the lookup below
    // fails and the old code silently falls back to India.
    static const QHash<QString, QString> withdrawn = {
        {QStringLiteral("BU"), QStringLiteral("MM")}, {QStringLiteral("DD"), QStringLiteral("DE")},
        {QStringLiteral("FX"), QStringLiteral("FR")}, {QStringLiteral("TP"), QStringLiteral("TL")},
        {QStringLiteral("YD"), QStringLiteral("YE")}, {QStringLiteral("ZR"), QStringLiteral("CD")}};
    const QString upper = region.toUpper();
    // Passing the code itself as the default leaves a code that is not withdrawn unchanged, so
    // "FR" stays "FR".
    const QString current = withdrawn.value(upper, upper);
    // An empty region, which defaultCountry() passes when the locale names no territory, skips the
    // search and goes straight to the fallback.
    if (!current.isEmpty()) {
        if (const std::optional<Country> country = countryByCode(current))
            return *country;
    }
    // Dereferenced without a check, so this is valid only while the table has an "IN" row.
    // Removing or renaming that row would make it undefined behaviour.
    return *countryByCode(QStringLiteral("IN"));
}

// Asks the system locale on each call and keeps no result of its own.
Country defaultCountry()
{
    const QLocale::Territory territory = QLocale::system().territory();
    // AnyTerritory means the locale has no specific territory; the empty string sends it to the
    // fallback in defaultCountryForRegion().
    const QString region = territory == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(territory);
    return defaultCountryForRegion(region);
}

// Needs the whole code to match, unlike countryOfTyped(): "+44" finds the United Kingdom, but
// "+4420" finds nothing.
std::optional<Country> countryForDial(const QString &dialCode)
{
    // The table stores codes without a plus sign, so the input is reduced to digits before it is
    // compared.
    const QString digits = phoneDigits(dialCode);
    if (digits.isEmpty())
        return std::nullopt;
    std::optional<Country> kept;
    for (const Country &country : countries()) {
        if (country.dialCode != digits)
            continue;
        // The first match is kept until a main row replaces it; a main row is never replaced. For
        // "7", Kazakhstan comes first in the table and is kept, then Russia, the main row, takes
        // its place. The loop therefore has to run on after the first match.
        if (!kept || (country.main && !kept->main))
            kept = country;
    }
    return kept;
}

// Recognises an international prefix, then picks the row whose dial code begins the remaining
// digits. For "0044 20" the digits are "4420": Guernsey matches first, and the United Kingdom
// later replaces it as the main row of "44".
std::optional<Country> countryOfTyped(const QString &typed)
{
    // Leading spaces would hide the prefix from the tests below. The trimmed copy also needs a
    // name of its own, because rest is a view into it and must not outlive it.
    const QString trimmed = typed.trimmed();
    QStringView rest;
    if (trimmed.startsWith(QLatin1Char('+')))
        rest = QStringView(trimmed).mid(1);
    else if (trimmed.startsWith(QLatin1String("00")))
        rest = QStringView(trimmed).mid(2);
    else
        return std::nullopt;
    const QString digits = phoneDigits(rest);
    // A lone "+" or "00" ends here, as no country can be told yet.
    if (digits.isEmpty())
        return std::nullopt;
    std::optional<Country> candidate;
    for (const Country &country : countries()) {
        // The typed digits must contain the complete dial code, so "+4" matches no row, while
        // "+44" already does.
        if (!digits.startsWith(country.dialCode))
            continue;
        // Both codes begin the same digits, so the shorter one is a prefix of the longer. The
        // longer is the more specific match and wins wherever its row stands, even over a main
        // row.
        const bool longer = candidate && country.dialCode.size() > candidate->dialCode.size();
        // At equal length the two codes are identical, as both begin the same digits, so the main
        // flag decides, as in countryForDial(). For "+1 212" American Samoa is the first candidate
        // and the United States replaces it. Area codes are not examined, so a Canadian number
        // also gives the United States.
        const bool preferred = candidate && country.dialCode.size() == candidate->dialCode.size() && country.main
            && !candidate->main;
        if (!candidate || longer || preferred)
            candidate = country;
    }
    // Still empty when no dial code begins the digits.
    return candidate;
}
