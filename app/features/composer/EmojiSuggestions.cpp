/*
 * Finds emoji for what stands just before the caret and puts a chosen one in its place.
 * emojiSuggestionsFor first looks for a shortcode, a colon and at least two letters or
 * underscores, which is matched by prefix against the keyword table and the catalogue. Failing
 * that it takes the last plain word, which has to equal a keyword. The result carries the emoji
 * and the start of the typed text, and applyEmojiSuggestion replaces from that start to the caret.
 * Positions are QString indexes, in which many emoji count as two or more.
 */
#include "features/composer/EmojiSuggestions.h"

#include "features/composer/EmojiCatalogue.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

using namespace Qt::StringLiterals;

// The table is built on the first call and returned by reference, so callers share one copy. Keys
// have to be lower case ASCII letters, because typed text is lowered and then compared as it is; a
// key with a digit or a space could not be reached as a plain word. The order within a row is the
// order offered.
const QList<EmojiKeyword> &emojiKeywords()
{
    static const QList<EmojiKeyword> table{
        {u"love"_s,
         {u"\u2764\uFE0F"_s, u"\U0001F60D"_s, u"\U0001F970"_s, u"\U0001F618"_s, u"\U0001F495"_s,
          u"\U0001F496"_s}},
        {u"heart"_s,
         {u"\u2764\uFE0F"_s, u"\U0001F496"_s, u"\U0001F495"_s, u"\U0001F494"_s, u"\U0001F9E1"_s,
          u"\U0001F499"_s}},
        {u"lol"_s, {u"\U0001F602"_s, u"\U0001F923"_s, u"\U0001F606"_s, u"\U0001F639"_s}},
        {u"haha"_s, {u"\U0001F602"_s, u"\U0001F923"_s, u"\U0001F606"_s, u"\U0001F604"_s}},
        {u"laugh"_s, {u"\U0001F602"_s, u"\U0001F923"_s, u"\U0001F606"_s}},
        {u"ok"_s, {u"\U0001F44C"_s, u"\U0001F44D"_s, u"\U0001F197"_s}},
        {u"okay"_s, {u"\U0001F44C"_s, u"\U0001F44D"_s, u"\U0001F197"_s}},
        {u"yes"_s, {u"\U0001F44D"_s, u"\u2705"_s, u"\U0001F44C"_s}},
        {u"no"_s, {u"\U0001F44E"_s, u"\u274C"_s, u"\U0001F645"_s}},
        {u"fire"_s, {u"\U0001F525"_s, u"\u2764\uFE0F\u200D\U0001F525"_s, u"\U0001F692"_s}},
        {u"hot"_s, {u"\U0001F525"_s, u"\U0001F975"_s, u"\U0001F336\uFE0F"_s}},
        {u"cold"_s, {u"\U0001F976"_s, u"\u2744\uFE0F"_s, u"\U0001F9CA"_s}},
        {u"happy"_s, {u"\U0001F60A"_s, u"\U0001F604"_s, u"\U0001F601"_s, u"\U0001F642"_s, u"\U0001F973"_s}},
        {u"smile"_s, {u"\U0001F60A"_s, u"\U0001F642"_s, u"\U0001F604"_s, u"\U0001F601"_s}},
        {u"sad"_s, {u"\U0001F622"_s, u"\U0001F61E"_s, u"\U0001F614"_s, u"\U0001F97A"_s, u"\U0001F62D"_s}},
        {u"cry"_s, {u"\U0001F62D"_s, u"\U0001F622"_s, u"\U0001F972"_s}},
        {u"angry"_s, {u"\U0001F620"_s, u"\U0001F621"_s, u"\U0001F92C"_s}},
        {u"mad"_s, {u"\U0001F620"_s, u"\U0001F621"_s, u"\U0001F92C"_s}},
        {u"wow"_s, {u"\U0001F62E"_s, u"\U0001F929"_s, u"\U0001F632"_s, u"\U0001F92F"_s}},
        {u"omg"_s, {u"\U0001F631"_s, u"\U0001F632"_s, u"\U0001F92F"_s}},
        {u"cool"_s, {u"\U0001F60E"_s, u"\U0001F192"_s, u"\U0001F44D"_s}},
        {u"kiss"_s, {u"\U0001F618"_s, u"\U0001F617"_s, u"\U0001F48B"_s}},
        {u"thanks"_s, {u"\U0001F64F"_s, u"\U0001F60A"_s, u"\U0001F917"_s}},
        {u"thank"_s, {u"\U0001F64F"_s, u"\U0001F60A"_s, u"\U0001F917"_s}},
        {u"please"_s, {u"\U0001F64F"_s, u"\U0001F97A"_s}},
        {u"sorry"_s, {u"\U0001F614"_s, u"\U0001F64F"_s, u"\U0001F97A"_s}},
        {u"hi"_s, {u"\U0001F44B"_s, u"\U0001F60A"_s}},
        {u"hello"_s, {u"\U0001F44B"_s, u"\U0001F60A"_s}},
        {u"bye"_s, {u"\U0001F44B"_s, u"\U0001F618"_s}},
        {u"good"_s, {u"\U0001F44D"_s, u"\U0001F44C"_s, u"\U0001F60A"_s}},
        {u"bad"_s, {u"\U0001F44E"_s, u"\U0001F61E"_s}},
        {u"yay"_s, {u"\U0001F973"_s, u"\U0001F389"_s, u"\U0001F64C"_s}},
        {u"party"_s, {u"\U0001F973"_s, u"\U0001F389"_s, u"\U0001F38A"_s}},
        {u"birthday"_s, {u"\U0001F382"_s, u"\U0001F389"_s, u"\U0001F973"_s, u"\U0001F381"_s}},
        {u"congrats"_s, {u"\U0001F389"_s, u"\U0001F973"_s, u"\U0001F44F"_s}},
        {u"clap"_s, {u"\U0001F44F"_s}},
        {u"pray"_s, {u"\U0001F64F"_s}},
        {u"strong"_s, {u"\U0001F4AA"_s}},
        {u"think"_s, {u"\U0001F914"_s}},
        {u"hmm"_s, {u"\U0001F914"_s, u"\U0001F9D0"_s}},
        {u"sleep"_s, {u"\U0001F634"_s, u"\U0001F4A4"_s, u"\U0001F6CC"_s}},
        {u"tired"_s, {u"\U0001F634"_s, u"\U0001F971"_s, u"\U0001F629"_s}},
        {u"sick"_s, {u"\U0001F912"_s, u"\U0001F922"_s, u"\U0001F927"_s}},
        {u"scared"_s, {u"\U0001F631"_s, u"\U0001F628"_s}},
        {u"eyes"_s, {u"\U0001F440"_s}},
        {u"shock"_s, {u"\U0001F631"_s, u"\U0001F632"_s}},
        {u"money"_s, {u"\U0001F4B0"_s, u"\U0001F4B5"_s, u"\U0001F911"_s}},
        {u"coffee"_s, {u"\u2615"_s}},
        {u"tea"_s, {u"\U0001F375"_s, u"\u2615"_s}},
        {u"beer"_s, {u"\U0001F37A"_s, u"\U0001F37B"_s}},
        {u"pizza"_s, {u"\U0001F355"_s}},
        {u"cake"_s, {u"\U0001F382"_s, u"\U0001F370"_s}},
        {u"gift"_s, {u"\U0001F381"_s}},
        {u"star"_s, {u"\u2B50"_s, u"\U0001F31F"_s, u"\u2728"_s}},
        {u"sun"_s, {u"\u2600\uFE0F"_s, u"\U0001F31E"_s}},
        {u"rain"_s, {u"\U0001F327\uFE0F"_s, u"\u2614"_s}},
        {u"dog"_s, {u"\U0001F436"_s, u"\U0001F415"_s}},
        {u"cat"_s, {u"\U0001F431"_s, u"\U0001F408"_s}},
        {u"rocket"_s, {u"\U0001F680"_s}},
        {u"hundred"_s, {u"\U0001F4AF"_s}},
        {u"perfect"_s, {u"\U0001F4AF"_s, u"\U0001F44C"_s}},
        {u"wink"_s, {u"\U0001F609"_s}},
        {u"cute"_s, {u"\U0001F970"_s, u"\U0001F97A"_s, u"\U0001F60A"_s}},
        {u"poop"_s, {u"\U0001F4A9"_s}},
        {u"skull"_s, {u"\U0001F480"_s}},
        {u"dead"_s, {u"\U0001F480"_s, u"\U0001F635"_s}},
        {u"facepalm"_s, {u"\U0001F926"_s}},
        {u"shrug"_s, {u"\U0001F937"_s}},
        {u"hug"_s, {u"\U0001F917"_s}},
        {u"music"_s, {u"\U0001F3B5"_s, u"\U0001F3B6"_s}},
        {u"car"_s, {u"\U0001F697"_s}},
        {u"home"_s, {u"\U0001F3E0"_s}},
        {u"phone"_s, {u"\U0001F4F1"_s}},
    };
    return table;
}

namespace EmojiSuggestionsLocal {

// Limits the shortcode matches; a plain word gets its whole row from the table.
constexpr qsizetype kMostShown = 12;

// Expects the query in lower case. Table rows come before the catalogue, so the picked emoji win
// the limited places: "ca" takes two from "cake", two from "cat" and one from "car", which leaves
// at most seven places for catalogue names.
QStringList shortcodeMatches(const QString &query)
{
    QStringList found;
    for (const EmojiKeyword &row : emojiKeywords()) {
        if (row.keyword.startsWith(query))
            found += row.emoji;
    }
    const QList<CatalogueEmoji> &catalogue = EmojiCatalogue::all();
    const QList<QStringList> &words = EmojiCatalogue::nameWords();
    for (qsizetype i = 0; i < catalogue.size(); ++i) {
        // One matching word of the name is enough, and the break keeps an entry from being added
        // once for each word that matches. Names and emoji are paired by index.
        for (const QString &word : words.at(i)) {
            if (word.startsWith(query)) {
                found.append(catalogue.at(i).emoji);
                break;
            }
        }
    }
    // The set answers whether an emoji was already taken while the list keeps the order of first
    // finding. For "ok" the rows "ok" and "okay" both match and add the same three emoji, which
    // come out once.
    QStringList distinct;
    QSet<QString> seen;
    for (const QString &emoji : std::as_const(found)) {
        if (distinct.size() == kMostShown)
            break;
        if (!seen.contains(emoji)) {
            seen.insert(emoji);
            distinct.append(emoji);
        }
    }
    return distinct;
}

} // namespace EmojiSuggestionsLocal

// Gives no suggestion for a caret outside the text; a caret at the very end is valid.
std::optional<EmojiSuggestion> emojiSuggestionsFor(const QString &text, int caret)
{
    if (caret < 0 || caret > text.size())
        return std::nullopt;
    // A view, so nothing is copied. Both patterns end in \z, which ties the match to the caret:
    // whatever follows the caret is ignored.
    const QStringView before = QStringView(text).left(caret);
    // The word or shortcode follows the start or any Unicode space (a
    // no-break space too); its letters are ASCII only.
    static const QRegularExpression shortcode(
        u"(?:^|[\\s\\p{Zs}\\x{2028}\\x{2029}\\x{FEFF}]):([a-zA-Z_]{2,})\\z"_s);
    // In "hi :cat" with the caret at 7, the query is "cat" and the start is 7 - 3 - 1 = 3, the
    // colon, so the colon is replaced along with the letters. When nothing matches there is no
    // need to try the plain word, since that has to follow a space or the start and here a colon
    // comes first.
    if (const QRegularExpressionMatch match = shortcode.match(before); match.hasMatch()) {
        const QString query = match.captured(1).toLower();
        const QStringList emoji = EmojiSuggestionsLocal::shortcodeMatches(query);
        if (emoji.isEmpty())
            return std::nullopt;
        return EmojiSuggestion{emoji, caret - int(query.size()) - 1};
    }
    static const QRegularExpression lastWord(
        u"(?:^|[\\s\\p{Zs}\\x{2028}\\x{2029}\\x{FEFF}])([a-zA-Z]+)\\z"_s);
    const QRegularExpressionMatch match = lastWord.match(before);
    if (!match.hasMatch())
        return std::nullopt;
    const QString word = match.captured(1).toLower();
    for (const EmojiKeyword &row : emojiKeywords()) {
        if (row.keyword == word)
            return EmojiSuggestion{row.emoji, caret - int(word.size())};
    }
    return std::nullopt;
}

// Returns the new text and the position just behind the emoji. For "hi :cat", start 3 and caret 7,
// a cat emoji two units long gives "hi " with the cat and position 5. Text behind the caret is
// kept.
EmojiApplied applyEmojiSuggestion(const QString &text, int caret, const EmojiSuggestion &suggestion,
                                  const QString &emoji)
{
    // The text may be shorter than when the suggestion was made, so both ends are held inside it.
    // The start comes first because it is the lower limit for the end; a caret before the start
    // then removes nothing and the emoji is just inserted.
    const int start = std::clamp(suggestion.start, 0, int(text.size()));
    const int end = std::clamp(caret, start, int(text.size()));
    return {text.left(start) + emoji + text.mid(end), start + int(emoji.size())};
}
