/*
 * Checks the phone number code against fixed expectations: the country table itself, the lookups
 * by ISO code, region, dial code and typed text, the national masks, the conversion to E.164 form
 * and the formatter that works while a number is being typed. Most tests come in pairs, where a
 * _data slot fills named rows and the slot without the suffix runs once for each row. The lookups
 * return optionals, and the tests write a missing result as "none" so that one string column can
 * hold both outcomes. The rows rest on the real country table, so a changed mask or main row there
 * also changes what is expected here.
 */
#include "core/text/Country.h"
#include "core/text/PhoneInputFormatter.h"
#include "core/text/PhoneNumbers.h"

#include <QtCore/QSet>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

namespace {

// An unknown code gives a default Country instead of a dereferenced empty optional, so a missing
// row fails as a plain mismatch in QCOMPARE.
Country country(const char *code)
{
    const std::optional<Country> found = countryByCode(QString::fromLatin1(code));
    return found.value_or(Country{});
}

// "none" cannot be mistaken for a real code, because tableIsWhole holds every code to two capital
// letters.
QString isoOf(const std::optional<Country> &found)
{
    return found ? found->isoCode : QStringLiteral("none");
}

// The name folded for ordering: accents dropped, lower case.
QString folded(const QString &name)
{
    QString plain;
    // Form D splits an accented letter into its base letter and a combining mark, and the loop
    // then skips the mark: "Côte" becomes "cote". Without the split the accented letter would stay
    // one character and sort after "z".
    for (QChar c : name.normalized(QString::NormalizationForm_D)) {
        if (c.category() != QChar::Mark_NonSpacing)
            plain.append(c.toLower());
    }
    return plain;
}

} // namespace

// Qt Test finds the tests through the private slots and pairs them by name, so a data slot must be
// called exactly like its test plus "_data". Some slots share their name with the free function
// they test, which is why those calls are written with a leading "::".
class TestPhoneNumbers : public QObject {
    Q_OBJECT
private slots:
    void tableIsWhole();
    void lookupByCode();
    void derivedDialAndFlag();
    void defaultCountryOfRegion_data();
    void defaultCountryOfRegion();
    void countryForDial_data();
    void countryForDial();
    void countryOfTyped_data();
    void countryOfTyped();
    void everyMaskFormat_data();
    void everyMaskFormat();
    void formatNationalPartialAndJunk_data();
    void formatNationalPartialAndJunk();
    void toE164WithDial_data();
    void toE164WithDial();
    void formatterKeepsTheCursorAfterTheSameDigit_data();
    void formatterKeepsTheCursorAfterTheSameDigit();
    void formatterFormatsALineEdit();
};

// One walk over the table checks each row on its own and against the row before it, and collects
// totals that can only be judged after the last row.
void TestPhoneNumbers::tableIsWhole()
{
    const QList<Country> &table = countries();
    // The row count is pinned, so adding or removing a country means changing this number, and the
    // masked count below if the row has a mask.
    QCOMPARE(table.size(), 245);
    QSet<QString> codes;
    QHash<QString, int> mainRows;
    int masked = 0;
    for (qsizetype i = 0; i < table.size(); ++i) {
        const Country &row = table.at(i);
        QVERIFY2(row.isoCode.size() == 2 && row.isoCode == row.isoCode.toUpper(), qPrintable(row.isoCode));
        // The check has to come before the insert, or each code would be found as its own
        // duplicate.
        QVERIFY2(!codes.contains(row.isoCode), qPrintable(row.isoCode));
        codes.insert(row.isoCode);
        QVERIFY(!row.name.isEmpty());
        // Comparing the dial code with its own digits proves that it holds nothing else, such as a
        // plus or a space.
        QVERIFY2(row.dialCode.size() >= 1 && row.dialCode.size() <= 3 && phoneDigits(row.dialCode) == row.dialCode,
                 qPrintable(row.isoCode));
        // Adding 0 still creates the key. A dial code whose rows are all secondary therefore ends
        // up in the hash with 0 and fails the check after the loop, just as one with two main rows
        // does.
        mainRows[row.dialCode] += row.main ? 1 : 0;
        masked += row.mask.isEmpty() ? 0 : 1;
        // The comparison is strict, so two names that differ only in accents or case fail too. The
        // first row has no predecessor to compare with.
        if (i > 0)
            QVERIFY2(folded(table.at(i - 1).name) < folded(row.name), qPrintable(row.name));
    }
    // 138 of the 245 rows have a mask; the other 107 have none, and formatNational gives bare
    // digits for such a country.
    QCOMPARE(masked, 138);
    for (auto it = mainRows.cbegin(); it != mainRows.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
    // Tuvalu's ISO code was missing from the source list.
    QCOMPARE(country("TV").name, QStringLiteral("Tuvalu"));
    QCOMPARE(country("TV").dialCode, QStringLiteral("688"));
    QCOMPARE(country("TV").mask, QStringLiteral("XX XXXX"));
}

void TestPhoneNumbers::lookupByCode()
{
    // The lookup ignores case but returns the code as the table writes it, in capitals.
    QCOMPARE(isoOf(countryByCode(QStringLiteral("gb"))), QStringLiteral("GB"));
    QCOMPARE(country("gb").name, QStringLiteral("United Kingdom"));
    QCOMPARE(country("CI").name, QStringLiteral("C\u00f4te d\u2019Ivoire"));
    QCOMPARE(isoOf(countryByCode(QString())), QStringLiteral("none"));
    QCOMPARE(isoOf(countryByCode(QStringLiteral("ZZ"))), QStringLiteral("none"));
    QCOMPARE(isoOf(countryByCode(QStringLiteral("G"))), QStringLiteral("none"));
    // An absent code is accepted like an empty or unknown one and finds nothing.
    QCOMPARE(isoOf(countryByCode(std::nullopt)), QStringLiteral("none"));
}

void TestPhoneNumbers::derivedDialAndFlag()
{
    QCOMPARE(country("DE").dial(), QStringLiteral("+49"));
    // A flag is two regional indicator symbols, one for each letter of the code. They start at
    // 0x1F1E6 for A, so D is three further at 0x1F1E9 and E four further at 0x1F1EA. The array has
    // no terminator, hence the explicit length of 2.
    const char32_t flag[] = {0x1F1E9, 0x1F1EA};
    QCOMPARE(country("DE").flag(), QString::fromUcs4(flag, 2));
}

void TestPhoneNumbers::defaultCountryOfRegion_data()
{
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("iso");
    QTest::newRow("current code") << "US" << "US";
    QTest::newRow("lower case") << "fr" << "FR";
    // From here to South Yemen the rows hold withdrawn region codes, which must lead to the
    // country that uses the current code.
    QTest::newRow("Zaire") << "ZR" << "CD";
    QTest::newRow("Burma") << "BU" << "MM";
    QTest::newRow("East Germany") << "DD" << "DE";
    QTest::newRow("metropolitan France") << "FX" << "FR";
    QTest::newRow("East Timor") << "TP" << "TL";
    QTest::newRow("South Yemen") << "YD" << "YE";
    // Whatever cannot be matched falls back to IN: an empty region, a code that is not in the
    // table, and a region made of digits.
    QTest::newRow("no region") << "" << "IN";
    QTest::newRow("unknown region") << "XX" << "IN";
    QTest::newRow("junk") << "419" << "IN";
}

void TestPhoneNumbers::defaultCountryOfRegion()
{
    QFETCH(QString, region);
    QFETCH(QString, iso);
    QCOMPARE(defaultCountryForRegion(region).isoCode, iso);
    // The result of defaultCountry() may depend on the machine running the test, so only its
    // presence in the table is checked, not which country it is.
    QVERIFY(countryByCode(defaultCountry().isoCode));
}

// A dial code shared by several countries gives its main row, which tableIsWhole proves to be
// unique. A leading plus makes no difference.
void TestPhoneNumbers::countryForDial_data()
{
    QTest::addColumn<QString>("dial");
    QTest::addColumn<QString>("iso");
    QTest::newRow("1") << "1" << "US";
    QTest::newRow("+44") << "+44" << "GB";
    QTest::newRow("7") << "7" << "RU";
    QTest::newRow("61") << "61" << "AU";
    QTest::newRow("590") << "590" << "GP";
    QTest::newRow("599") << "599" << "CW";
    QTest::newRow("688") << "688" << "TV";
    QTest::newRow("unique") << "380" << "UA";
    QTest::newRow("empty") << "" << "none";
    QTest::newRow("letters") << "abc" << "none";
    QTest::newRow("unknown") << "999" << "none";
    // The whole dial code has to match: "4" is the start of 44 and 49 but belongs to no country
    // itself.
    QTest::newRow("prefix only") << "4" << "none";
}

void TestPhoneNumbers::countryForDial()
{
    // The "::" is needed because the slot of the same name hides the free function inside this
    // class.
    QFETCH(QString, dial);
    QFETCH(QString, iso);
    QCOMPARE(isoOf(::countryForDial(dial)), iso);
}

// Unlike countryForDial, this lookup reads a number in progress: it needs a + or 00 in front and
// finds the dial code at the start of the digits that follow.
void TestPhoneNumbers::countryOfTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("iso");
    QTest::newRow("00 prefix") << "0044 20" << "GB";
    // The same digits as in the row above, but without a prefix they count as a national number
    // and name no country.
    QTest::newRow("no prefix") << "44 20" << "none";
    QTest::newRow("lone plus") << "+" << "none";
    QTest::newRow("lone 00") << "00" << "none";
    // Digits after a shared dial code do not choose among its countries; the main row is the
    // answer.
    QTest::newRow("shared 1") << "+1 345" << "US";
    QTest::newRow("shared 7") << "+7 701" << "RU";
    QTest::newRow("shared 358") << "+358" << "FI";
    QTest::newRow("padded") << "  +49 30 1234 " << "DE";
    // Separators are skipped even inside the prefix: the digits read 38044123, and 380 is the dial
    // code.
    QTest::newRow("separators") << "+(380) 44-123" << "UA";
    QTest::newRow("unknown") << "+999" << "none";
    QTest::newRow("plus letters") << "+abc" << "none";
    QTest::newRow("single 0") << "0" << "none";
    QTest::newRow("empty") << "" << "none";
}

void TestPhoneNumbers::countryOfTyped()
{
    QFETCH(QString, typed);
    QFETCH(QString, iso);
    QCOMPARE(isoOf(::countryOfTyped(typed)), iso);
}

// Each row name gives the country and the mask it stands for. The digits run upwards and are
// exactly as many as the X places of the mask, so a lost, swapped or misplaced digit shows in the
// result.
void TestPhoneNumbers::everyMaskFormat_data()
{
    QTest::addColumn<QString>("iso");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("expected");
    QTest::newRow("AS (XXX) XXX-XXXX") << "AS" << "1234567890" << "(123) 456-7890";
    QTest::newRow("BH XXXX XXXX") << "BH" << "12345678" << "1234 5678";
    QTest::newRow("BT XX XX XX XX") << "BT" << "12345678" << "12 34 56 78";
    QTest::newRow("AW XXX XXXX") << "AW" << "1234567" << "123 4567";
    QTest::newRow("AO XXX XXX XXX") << "AO" << "123456789" << "123 456 789";
    QTest::newRow("GR XXX XXX XXXX") << "GR" << "1234567890" << "123 456 7890";
    QTest::newRow("BW XX XXX XXX") << "BW" << "12345678" << "12 345 678";
    QTest::newRow("BZ XXX-XXXX") << "BZ" << "1234567" << "123-4567";
    QTest::newRow("FO XX XX XX") << "FO" << "123456" << "12 34 56";
    QTest::newRow("GE XXX XX XX XX") << "GE" << "123456789" << "123 45 67 89";
    QTest::newRow("SN XX XXX XX XX") << "SN" << "123456789" << "12 345 67 89";
    QTest::newRow("CG XX XXX XXXX") << "CG" << "123456789" << "12 345 6789";
    QTest::newRow("WS XX XXXXX") << "WS" << "1234567" << "12 34567";
    QTest::newRow("CV XXX XX XX") << "CV" << "1234567" << "123 45 67";
    QTest::newRow("KW XXX XXXXX") << "KW" << "12345678" << "123 45678";
    QTest::newRow("HN XXXX-XXXX") << "HN" << "12345678" << "1234-5678";
    // This mask opens with a literal, so the parenthesis has to be written before the first digit.
    QTest::newRow("CL (X) XXXX XXXX") << "CL" << "123456789" << "(1) 2345 6789";
    QTest::newRow("BR (XX) XXXXX-XXXX") << "BR" << "12345678901" << "(12) 34567-8901";
    QTest::newRow("CM X XX XX XX XX") << "CM" << "123456789" << "1 23 45 67 89";
    QTest::newRow("SC X XXX XXX") << "SC" << "1234567" << "1 234 567";
    QTest::newRow("CW X XXX XXXX") << "CW" << "12345678" << "1 234 5678";
    QTest::newRow("NF X XXXXX") << "NF" << "123456" << "1 23456";
    QTest::newRow("SO X XXXXXXX") << "SO" << "12345678" << "1 2345678";
    QTest::newRow("BJ XX XX XX XX XX") << "BJ" << "1234567890" << "12 34 56 78 90";
    QTest::newRow("CI XX XX XX XXXX") << "CI" << "1234567890" << "12 34 56 7890";
    QTest::newRow("HT XX XX XXXX") << "HT" << "12345678" << "12 34 5678";
    QTest::newRow("CK XX XXX") << "CK" << "12345" << "12 345";
    QTest::newRow("TV XX XXXX") << "TV" << "123456" << "12 3456";
    QTest::newRow("CY XX XXXXXX") << "CY" << "12345678" << "12 345678";
    QTest::newRow("NC XX.XX.XX") << "NC" << "123456" << "12.34.56";
    QTest::newRow("AD XXX XXX") << "AD" << "123456" << "123 456";
    QTest::newRow("TR XXX XXX XX XX") << "TR" << "1234567890" << "123 456 78 90";
    QTest::newRow("RU XXX XXX-XX-XX") << "RU" << "1234567890" << "123 456-78-90";
    QTest::newRow("CN XXX XXXX XXXX") << "CN" << "12345678901" << "123 4567 8901";
    QTest::newRow("CO XXX XXXXXXX") << "CO" << "1234567890" << "123 4567890";
    QTest::newRow("NP XXX-XXXXXXX") << "NP" << "1234567890" << "123-4567890";
    QTest::newRow("PY XXXX XXX XX") << "PY" << "123456789" << "1234 567 89";
    QTest::newRow("IN XXXXX XXXXX") << "IN" << "1234567890" << "12345 67890";
}

void TestPhoneNumbers::everyMaskFormat()
{
    QFETCH(QString, iso);
    QFETCH(QString, digits);
    QFETCH(QString, expected);
    // The optional is dereferenced unchecked, so each code in the data rows must exist in the
    // table.
    QCOMPARE(formatNational(digits, *countryByCode(iso)), expected);
}

// A literal of the mask is written only when a digit follows it. "202" therefore gives "(202" with
// the parenthesis still open, and the fourth digit brings the ") " along with it.
void TestPhoneNumbers::formatNationalPartialAndJunk_data()
{
    QTest::addColumn<QString>("iso");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("US first digits show the parenthesis") << "US" << "202" << "(202";
    QTest::newRow("US fourth digit") << "US" << "2025" << "(202) 5";
    QTest::newRow("US ten") << "US" << "2025550147" << "(202) 555-0147";
    // Digits beyond the mask are kept and appended without a separator, so nothing that was typed
    // gets lost.
    QTest::newRow("US eleventh digit") << "US" << "20255501478" << "(202) 555-01478";
    QTest::newRow("US reformats formatted text") << "US" << "(202) 555-0147" << "(202) 555-0147";
    QTest::newRow("US mixed junk") << "US" << "a2b0c2 -- 5x" << "(202) 5";
    QTest::newRow("no mask gives digits") << "AF" << "70 123 4567" << "701234567";
    QTest::newRow("letters only") << "US" << "abc" << "";
    QTest::newRow("empty") << "US" << "" << "";
    // These are the Arabic-Indic digits 2, 0 and 2. QChar::isDigit would accept them, so the code
    // must test for ASCII digits.
    QTest::newRow("non-ASCII digits are not digits") << "US" << QStringLiteral("\u0662\u0660\u0662") << "";
    QTest::newRow("literal after last digit not written") << "NC" << "1234" << "12.34";
    QTest::newRow("beyond the mask") << "NC" << "123456789" << "12.34.56789";
    QTest::newRow("RU") << "RU" << "9161234567" << "916 123-45-67";
    QTest::newRow("Tuvalu") << "TV" << "901234" << "90 1234";
}

void TestPhoneNumbers::formatNationalPartialAndJunk()
{
    QFETCH(QString, iso);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(formatNational(text, *countryByCode(iso)), expected);
}

// A number starting with + or 00 carries its own country code and ignores the dial. Any other
// number loses its leading zeros and gets the digits of the dial in front. No result may start
// with a zero, and a national number with its dial must come to 8 to 15 digits.
void TestPhoneNumbers::toE164WithDial_data()
{
    QTest::addColumn<QString>("dial");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("expected");
    QTest::newRow("US formatted") << "1" << "(202) 555-0147" << "+12025550147";
    QTest::newRow("dial with plus") << "+1" << "2025550147" << "+12025550147";
    QTest::newRow("leading national zero") << "39" << "0612345678" << "+39612345678";
    // The space after the first zero matters: the 00 prefix is looked for in the typed text, not
    // in the digits alone. This stays a national number that loses both zeros, while the next row
    // is international and fails on the zero after its prefix.
    QTest::newRow("many leading zeros") << "44" << "0 020 7946 0958" << "+442079460958";
    QTest::newRow("00 then zero is international") << "44" << "00020 7946 0958" << "none";
    QTest::newRow("plus, too short") << "44" << "+1 202" << "none";
    QTest::newRow("00 prefix ignores dial") << "" << "0044 20 7946 0958" << "+442079460958";
    QTest::newRow("plus ignores dial") << "49" << " +44 20 7946 0958 " << "+442079460958";
    QTest::newRow("plus then zero") << "1" << "+0123456789" << "none";
    // Fifteen digits and the 1 of the dial make sixteen, one too many; the next row has one digit
    // fewer and just fits.
    QTest::newRow("sixteen digits") << "1" << "202555014712345" << "none";
    QTest::newRow("fifteen digits") << "1" << "20255501471234" << "+120255501471234";
    QTest::newRow("eight digits") << "1" << "2345678" << "+12345678";
    QTest::newRow("seven digits") << "1" << "234567" << "none";
    QTest::newRow("empty number") << "1" << "" << "none";
    QTest::newRow("blank number") << "1" << "   " << "none";
    QTest::newRow("only zeros") << "1" << "0000" << "none";
    QTest::newRow("letters") << "1" << "call me" << "none";
    QTest::newRow("no dial digits") << "abc" << "2025550147" << "none";
    // With the dial this makes ten digits, so it is the leading zero that rules it out and not the
    // length.
    QTest::newRow("dial starting with zero") << "0" << "123456789" << "none";
}

void TestPhoneNumbers::toE164WithDial()
{
    QFETCH(QString, dial);
    QFETCH(QString, number);
    QFETCH(QString, expected);
    QCOMPARE(::toE164WithDial(dial, number).value_or(QStringLiteral("none")), expected);
}

// The cursor is kept by the number of digits left of it, not by its character position, because
// formatting adds and removes separators around it.
void TestPhoneNumbers::formatterKeepsTheCursorAfterTheSameDigit_data()
{
    QTest::addColumn<QString>("iso");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedCursor");
    // "|" marks the cursor in the comments.
    // (20|5) 5 + "3": the typed 3 ends the group, the ")" lands after the cursor.
    QTest::newRow("digit in the middle") << "US" << "(2035) 5" << 4 << "(203) 55" << 4;
    // (202) 555-014 + "9" after (202: the new layout puts ") " before the 9.
    QTest::newRow("digit after a group") << "US" << "(2029) 555-014" << 5 << "(202) 955-5014" << 7;
    // Seven digits stand left of the cursor, and the seventh ends at position 11 once the dash has
    // been put in.
    QTest::newRow("typing at the end") << "US" << "(202) 5553" << 10 << "(202) 555-3" << 11;
    QTest::newRow("cursor at the start") << "US" << "2025" << 0 << "(202) 5" << 0;
    // The cursor is first limited to the text: 99 becomes 4, behind the fourth digit, which ends
    // at 7 in "(202) 5". A negative cursor counts as 0.
    QTest::newRow("cursor past the end") << "US" << "2025" << 99 << "(202) 5" << 7;
    QTest::newRow("negative cursor") << "US" << "2025" << -3 << "(202) 5" << 0;
    QTest::newRow("deleting a separator") << "US" << "(202 5" << 4 << "(202) 5" << 4;
    // International input passes through unchanged together with its cursor, since the national
    // mask does not apply to it.
    QTest::newRow("international with plus") << "US" << "+1 202" << 3 << "+1 202" << 3;
    QTest::newRow("international with 00") << "US" << "0044" << 2 << "0044" << 2;
    QTest::newRow("junk") << "US" << "abc" << 3 << "" << 0;
    QTest::newRow("no mask") << "AF" << "70 12" << 5 << "7012" << 4;
}

void TestPhoneNumbers::formatterKeepsTheCursorAfterTheSameDigit()
{
    QFETCH(QString, iso);
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QString, expected);
    QFETCH(int, expectedCursor);
    const PhoneInputFormatter formatter(*countryByCode(iso));
    // The first argument stays empty, so the result has to follow from the new text and cursor
    // alone.
    const PhoneInputFormatter::EditValue result = formatter.formatEditUpdate({}, {text, cursor});
    QCOMPARE(result.text, expected);
    QCOMPARE(result.cursor, expectedCursor);
}

void TestPhoneNumbers::formatterFormatsALineEdit()
{
    QLineEdit edit;
    PhoneInputFormatter formatter(country("US"));
    // The line edit does not take ownership of the validator, so the formatter has to live as long
    // as it is in use here.
    edit.setValidator(&formatter);
    // The keys arrive one at a time, so each partial number goes through the mask and the cursor
    // has to be right after each step for the next digit to land at the end.
    QTest::keyClicks(&edit, QStringLiteral("2025550147"));
    QCOMPARE(edit.text(), QStringLiteral("(202) 555-0147"));
    QCOMPARE(edit.cursorPosition(), 14);

    // The owner switches the country; the next edit uses the new mask.
    formatter.setCountry(country("RU"));
    edit.clear();
    QTest::keyClicks(&edit, QStringLiteral("9161234567"));
    QCOMPARE(edit.text(), QStringLiteral("916 123-45-67"));
}

QTEST_MAIN(TestPhoneNumbers)
#include "tst_phone_numbers.moc"
