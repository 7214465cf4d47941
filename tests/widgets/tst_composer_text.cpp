// The composer's text rules: entities that follow every edit, the text that is
// sent, links, emoji and mention suggestions, and the Enter keys.
#include "features/attach/SendFilesDialog.h"
#include "features/composer/ComposerMenuPanel.h"
#include "features/composer/ComposerMenuRow.h"
#include "features/composer/ComposerTextEdit.h"
#include "features/composer/DesktopComposerMenu.h"
#include "features/composer/EmojiSuggestionStrip.h"
#include "features/composer/EmojiSuggestions.h"
#include "features/composer/EntityTextController.h"
#include "features/composer/MentionSuggestions.h"
#include "records/TextEntity.h"
#include "widgets/popup/WindowShadows.h"
#include "widgets/theme/AppTheme.h"

#include "ScreenShot.h"

#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextLayout>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QGraphicsOpacityEffect>

using namespace Qt::StringLiterals;

namespace {

// Offsets and lengths count UTF-16 units, as QString does. The user id is given for mentions and
// stays unset for the other kinds.
TextEntity span(const QString &type, qint64 offset, qint64 length, std::optional<QString> userId = {})
{
    return TextEntity{.type = type, .offset = offset, .length = length, .userId = std::move(userId)};
}

using Entities = QList<TextEntity>;

} // namespace

// Lets the data tables carry lists of entities in their columns. The macro has to stand at global
// scope, so it comes after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Entities)

class TestComposerText : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls a slot ending in _data first and then runs the slot of the same name once per
    // row, with QFETCH reading the columns by name.
    void shiftFollowsEdits_data();
    void shiftFollowsEdits();
    void trimmedText();
    void toggleAndClear();
    void mentionInsertAndLoss();
    void pasteWithEntities();
    void linkAddresses_data();
    void linkAddresses();
    void emojiSuggestions_data();
    void emojiSuggestions();
    void emojiStripReplacesWord();
    void mentionQueries_data();
    void mentionQueries();
    void enterRules_data();
    void enterRules();
    void pasteKeysGoThroughTheRoutine();
    void typingKeepsEntitiesInField();
    void overlappingSpansAreDrawnAsTheyMove();
    void fieldMenuRowsFollowTheField_data();
    void fieldMenuRowsFollowTheField();
    void fieldMenuFormatsAndPastes();
    void fieldMenuByKeyboard();
    void fieldMenuForAssistiveTools();
    void fieldMenuPlacement_data();
    void fieldMenuPlacement();
    void fieldMenuScreens();
    void fieldMenuWithoutACompositorShowsOnlyItsPanels();
};

// shiftEntities() is given the two texts and not the edit, so each row also tests how the change
// is worked out from what they have in common at the start and the end.
void TestComposerText::shiftFollowsEdits_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<Entities>("entities");
    QTest::addColumn<Entities>("expected");
    // "world" begins after the 6 units of "hello " and is 5 long.
    const Entities world{span("bold", 6, 5)};
    // One unit typed before the span moves its start from 6 to 7 and leaves its length alone.
    QTest::newRow("typed before the span") << "hello world"
                                           << "hello Xworld" << world << Entities{span("bold", 7, 5)};
    // The X goes in at 11, exactly where the span ends, and is not taken into it.
    QTest::newRow("typed after the span") << "hello world"
                                          << "hello worldX" << world << world;
    // Here the X falls between 6 and 11, so the span grows to 6 and keeps its start.
    QTest::newRow("typed inside") << "hello world"
                                  << "hello woXrld" << world << Entities{span("bold", 6, 6)};
    // The texts share "hello " at the start and "ld" at the end, so "wor" was removed: 3 of the
    // span's 5 units, which leaves 2.
    QTest::newRow("part deleted") << "hello world"
                                  << "hello ld" << world << Entities{span("bold", 6, 2)};
    // A span left without any text is dropped, not kept with a length of 0.
    QTest::newRow("all deleted") << "hello world"
                                 << "hello " << world << Entities{};
    QTest::newRow("cleared") << "hello world"
                             << "" << world << Entities{};
    const Entities anna{span("mention", 0, 4, u"u9"_s)};
    // Typing beyond the name, here at 7, leaves the mention whole.
    QTest::newRow("mention kept after its space") << "Anna hi"
                                                  << "Anna hiX" << anna << anna;
    // A mention is never stretched or shortened: bold would grow in this place, but a changed name
    // no longer stands for the user, so the entity goes.
    QTest::newRow("mention lost when typed inside") << "Anna hi"
                                                    << "AnXna hi" << anna << Entities{};
    QTest::newRow("mention lost when a letter goes") << "Anna hi"
                                                     << "Ana hi" << anna << Entities{};
    // An emoji outside the basic plane counts two UTF-16 units.
    QTest::newRow("emoji before") << "hello world" << u"😀hello world"_s << world
                                  << Entities{span("bold", 8, 5)};
    // A repeated letter is placed as late as the prefix allows.
    QTest::newRow("repeated letter") << "all"
                                     << "alll" << Entities{span("italic", 0, 2)}
                                     << Entities{span("italic", 0, 2)};
}

void TestComposerText::shiftFollowsEdits()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(Entities, entities);
    QFETCH(Entities, expected);
    // In the last row the new letter of "alll" could have gone in at 1, 2 or 3. The common start
    // "all" is 3 long, so it counts as typed at 3, behind the span; taken as typed at 1 it would
    // have stretched the italic to 3.
    QCOMPARE(shiftEntities(before, after, entities), expected);
}

void TestComposerText::trimmedText()
{
    // The span covers all 6 units, spaces included. Trimming cuts it to the letters at 2 to 4 and
    // then moves it back by the 2 spaces removed in front, giving 0 to 2.
    const TrimmedText hi = trimmedWithEntities(u"  hi  "_s, {span("italic", 0, 6)});
    QCOMPARE(hi.text, u"hi"_s);
    QCOMPARE(hi.entities, Entities{span("italic", 0, 2)});
    // At most 100 entities go out: those with the lowest offsets, in order.
    Entities many;
    QString text;
    // The spans are added from the last offset to the first, so taking the first 100 of the list
    // would keep 149 down to 50. Only sorting before the cut gives 0 to 99.
    for (int i = 149; i >= 0; --i)
        many.append(span("bold", i, 1));
    text.fill(u'x', 150);
    const TrimmedText cut = trimmedWithEntities(text, many);
    QCOMPARE(cut.entities.size(), 100);
    QCOMPARE(cut.entities.first().offset, 0);
    QCOMPARE(cut.entities.last().offset, 99);
    // Nothing but blanks, so no entity has anything left to cover. U+FEFF must go as well, though
    // QChar::isSpace() does not count it: if it stayed, the bold span would still cover it.
    QVERIFY(trimmedWithEntities(u" \u2028\uFEFF "_s, {span("bold", 0, 3)}).entities.isEmpty());
}

void TestComposerText::toggleAndClear()
{
    EntityTextController c;
    c.setWithEntities(u"hello world"_s);
    c.setSelection(0, 5);
    // The same kind on exactly the same selection twice: the first call adds the span and the
    // second takes it away.
    c.toggle(u"bold"_s);
    c.toggle(u"bold"_s);
    QVERIFY(c.entities().isEmpty());
    c.toggle(u"bold"_s);
    c.setSelection(0, 11);
    c.toggle(u"bold"_s);
    // The bold at 0 to 5 does not cover the selection of 0 to 11, so the last toggle adds a second
    // span. The two overlap and are neither merged nor removed.
    QCOMPARE(c.entities(), (Entities{span("bold", 0, 5), span("bold", 0, 11)}));
    // A collapsed caret formats nothing.
    c.setSelection(3, 3);
    c.toggle(u"italic"_s);
    QCOMPARE(c.entities().size(), 2);
    // Clearing removes whole spans that touch the selection, never mentions.
    c.setWithEntities(u"Anna is bold"_s, {span("mention", 0, 4, u"u9"_s), span("bold", 8, 4)});
    // The selection from 2 to 10 cuts into both spans, the mention at 0 to 4 and the bold at 8 to
    // 12, without covering either.
    c.setSelection(2, 10);
    c.clearFormatting();
    QCOMPARE(c.entities(), Entities{span("mention", 0, 4, u"u9"_s)});
    // Unknown kinds, mentions without a user and spans past the end are not taken.
    c.setWithEntities(u"abc"_s,
                      {span("blink", 0, 1), span("mention", 0, 1), span("bold", 2, 5), span("code", 1, 2)});
    // The code span ends exactly at the text's length of 3 and is kept. The bold one would end at
    // 7 and is dropped whole rather than cut to fit.
    QCOMPARE(c.entities(), Entities{span("code", 1, 2)});
}

void TestComposerText::mentionInsertAndLoss()
{
    EntityTextController c;
    QSignalSpy edited(&c, &EntityTextController::edited);
    c.setWithEntities(u"hi @An"_s);
    QCOMPARE(edited.size(), 0); // the screen's own change is no edit
    // Units 3 to 6 are the typed "@An". They give way to the name and a space, so the caret ends
    // at 3 + 7 + 1 = 11, while the entity covers the 7 letters without the space.
    c.insertMention(3, 6, u"Annabel"_s, u"u7"_s);
    QCOMPARE(c.text(), u"hi Annabel "_s);
    QCOMPARE(c.selectionBase(), 11);
    QCOMPARE(c.entities(), Entities{span("mention", 3, 7, u"u7"_s)});
    // Replacing the text, adding the entity and moving the caret count as one edit for whoever
    // listens.
    QCOMPARE(edited.size(), 1);
    c.setWithEntities(u"@bo"_s);
    // Without a user id the username goes in as plain text, followed by the same space but with no
    // entity.
    c.insertMention(0, 3, u"@bob"_s);
    QCOMPARE(c.text(), u"@bob "_s);
    QVERIFY(c.entities().isEmpty());
}

void TestComposerText::pasteWithEntities()
{
    EntityTextController c;
    c.setWithEntities(u"ab"_s, {span("italic", 0, 2)});
    c.setSelection(1, 1);
    // Pasted into the middle of the italic, the 3 units stretch it from 2 to 5. The pasted bold is
    // counted from the start of "XYZ" and moves by the caret's position, from 1 to 2; the caret
    // ends behind the paste, at 1 + 3 = 4.
    c.insertWithEntities(u"XYZ"_s, {span("bold", 1, 2)});
    QCOMPARE(c.text(), u"aXYZb"_s);
    QCOMPARE(c.entities(), (Entities{span("italic", 0, 5), span("bold", 2, 2)}));
    QCOMPARE(c.selectionBase(), 4);
}

// An empty expected value stands for a refused address, as the test turns a missing result into an
// empty string.
void TestComposerText::linkAddresses_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    // Only an address without a scheme is changed: it gets https, while http in the next row is
    // left as typed.
    QTest::newRow("no scheme") << "example.com/a"
                               << "https://example.com/a";
    QTest::newRow("http") << "http://example.com"
                          << "http://example.com";
    QTest::newRow("https") << "https://example.com"
                           << "https://example.com";
    QTest::newRow("ftp refused") << "ftp://example.com"
                                 << "";
    // Schemes that merely begin with "http" are not web addresses.
    QTest::newRow("lookalike scheme") << "httpx://example.com"
                                      << "";
    QTest::newRow("script") << "javascript://example.com/%0Aalert(1)"
                            << "";
    QTest::newRow("file") << "file:///etc/passwd"
                          << "";
    // An accepted scheme is not enough; there has to be a host behind it.
    QTest::newRow("no host") << "https://"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestComposerText::linkAddresses()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QCOMPARE(normalizeLinkUrl(typed).value_or(QString()), expected);
}

void TestComposerText::emojiSuggestions_data()
{
    // An empty emoji list means that no suggestion may be offered. The start is then never
    // compared, and -1 merely fills the column.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("firstEmoji");
    QTest::addColumn<int>("start");
    // The start is where the word to be replaced begins: "love" is at 2.
    QTest::newRow("keyword") << "I love" << QStringList{u"❤️"_s, u"😍"_s} << 2;
    QTest::newRow("capitals") << "LOVE" << QStringList{u"❤️"_s, u"😍"_s} << 0;
    // The word is taken whole, so an ending that would match by itself offers nothing.
    QTest::newRow("glued to a word") << "xlol" << QStringList{} << -1;
    QTest::newRow("followed by a space") << "love " << QStringList{} << -1;
    // One letter after the colon is too few, while two, as in ":he", are enough. For a shortcode
    // the start is the colon itself, so that it is replaced along with the letters.
    QTest::newRow("colon and one letter") << ":h" << QStringList{} << -1;
    // Keywords first (heart, hello), then names.
    QTest::newRow("shortcode") << "so :he" << QStringList{u"❤️"_s, u"💖"_s} << 3;
    QTest::newRow("shortcode without match") << ":zzqqxw" << QStringList{} << -1;
    // A line break ends the word: nothing is offered for the line above.
    QTest::newRow("keyword then a line break") << "I love\n" << QStringList{} << -1;
    QTest::newRow("shortcode then a line break") << "so :he\n" << QStringList{} << -1;
}

void TestComposerText::emojiSuggestions()
{
    QFETCH(QString, text);
    QFETCH(QStringList, firstEmoji);
    QFETCH(int, start);
    const std::optional<EmojiSuggestion> found = emojiSuggestionsFor(text, int(text.size()));
    // No match has to be reported as no value, not as a suggestion with an empty list.
    QCOMPARE(found.has_value(), !firstEmoji.isEmpty());
    if (!found)
        return;
    QCOMPARE(found->start, start);
    // Only the leading emoji are compared, so the rest of the list may change without breaking the
    // row.
    QCOMPARE(found->emoji.mid(0, firstEmoji.size()), firstEmoji);
    QVERIFY(found->emoji.size() <= 12);
    // A set drops repeats, so equal sizes mean that no emoji is listed twice, for instance through
    // both a keyword and a name.
    QCOMPARE(QSet<QString>(found->emoji.begin(), found->emoji.end()).size(), found->emoji.size());
}

void TestComposerText::emojiStripReplacesWord()
{
    EntityTextController c;
    // The strip is made while the controller is still empty and has to follow it by itself when
    // the text is set.
    EmojiSuggestionStrip strip(&c);
    c.setWithEntities(u"so much love"_s, {span("bold", 0, 2)});
    QCOMPARE(strip.shown().size(), 6);
    QSignalSpy edited(&c, &EntityTextController::edited);
    // "love" at 8 to 12 is replaced by an emoji of two UTF-16 units with no space after it, so the
    // caret ends at 10. The bold lies before the word and does not move.
    strip.choose(u"😍"_s);
    QCOMPARE(c.text(), u"so much 😍"_s);
    QCOMPARE(c.selectionBase(), int(c.text().size()));
    QCOMPARE(c.entities(), Entities{span("bold", 0, 2)});
    QCOMPARE(edited.size(), 1);
    QVERIFY(strip.shown().isEmpty());
    // A selection that spans text hides the strip.
    c.setWithEntities(u"love"_s);
    // The same word that brings suggestions with a plain caret, now selected from 0 to 4.
    c.setSelection(0, 4);
    QVERIFY(strip.shown().isEmpty());
}

void TestComposerText::mentionQueries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    // A lone "@" is a real query with empty text, so "-" marks the rows where no query is
    // expected. It is never compared.
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("start");
    QTest::newRow("alone") << "@" << 1 << "" << 0;
    // The start is the position of the "@", while the query's text leaves the sign out.
    QTest::newRow("after a space") << "hi @an" << 6 << "an" << 3;
    // The "@" follows a letter directly, as in an address, and starts no mention.
    QTest::newRow("e-mail") << "me@an" << 5 << "-" << -1;
    QTest::newRow("33 letters") << "@" + QString(33, u'a') << 34 << "-" << -1;
    QTest::newRow("accented letter") << u"@é"_s << 2 << "-" << -1;
    // The anchor is at 0 and the other end at 3, so this is a selection and not a caret.
    QTest::newRow("selection") << "@an" << 0 << "-" << -1;
    QTest::newRow("line break after the query") << "@bob\n" << 5 << "-" << -1;
    // A line break before the "@" serves as well as a space: after "hi" and the break it stands at
    // 3.
    QTest::newRow("query on a new line") << "hi\n@bo" << 6 << "bo" << 3;
}

void TestComposerText::mentionQueries()
{
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(QString, query);
    QFETCH(int, start);
    const std::optional<MentionQuery> found = mentionQueryAt(text, anchor, int(text.size()));
    QCOMPARE(found.has_value(), start >= 0);
    if (found) {
        QCOMPARE(found->text, query);
        QCOMPARE(found->start, start);
    }
}

void TestComposerText::enterRules_data()
{
    QTest::addColumn<bool>("sendWithEnter");
    // Kept as an int in the table and turned back into Qt::KeyboardModifiers where the key is
    // sent.
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("sends");
    QTest::addColumn<QString>("text");
    QTest::newRow("Enter sends") << true << int(Qt::NoModifier) << true << "hi";
    QTest::newRow("Enter breaks the line when off") << false << int(Qt::NoModifier) << false << "hi\n";
    // Ctrl sends even with the setting off, but Shift wins over it: the last row has both and
    // breaks the line.
    QTest::newRow("Ctrl+Enter sends when off") << false << int(Qt::ControlModifier) << true << "hi";
    QTest::newRow("Shift+Enter breaks") << true << int(Qt::ShiftModifier) << false << "hi\n";
    QTest::newRow("Shift+Enter breaks when off") << false << int(Qt::ShiftModifier) << false << "hi\n";
    QTest::newRow("Ctrl+Shift+Enter breaks")
        << true << int(Qt::ControlModifier | Qt::ShiftModifier) << false << "hi\n";
}

void TestComposerText::enterRules()
{
    QFETCH(bool, sendWithEnter);
    QFETCH(int, modifiers);
    QFETCH(bool, sends);
    QFETCH(QString, text);
    EntityTextController c;
    ComposerTextEdit field(&c);
    field.setSendWithEnter(sendWithEnter);
    field.show();
    QSignalSpy send(&field, &ComposerTextEdit::sendRequested);
    QTest::keyClicks(&field, u"hi"_s);
    QTest::keyClick(&field, Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(send.size(), sends ? 1 : 0);
    // After sending, the text is still "hi": the field only emits its signal and leaves emptying
    // to the receiver.
    QCOMPARE(c.text(), text);
    // While an edit is being saved, Enter sends nothing.
    field.setSavingEdit(true);
    // Ctrl+Enter is a key that sends with the setting off, so there an unchanged count is due to
    // the edit being saved.
    QTest::keyClick(&field, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(send.size(), sends ? 1 : 0);
}

void TestComposerText::typingKeepsEntitiesInField()
{
    EntityTextController c;
    ComposerTextEdit field(&c);
    field.show();
    QTest::keyClicks(&field, u"make it bold"_s);
    // Selects the last word backwards, from 12 to 8, so the bold is expected at 8 with a length of
    // 4.
    QTest::keyClick(&field, Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
    // The field's menu bolds the selection (the field binds no formatting keys).
    c.toggle(u"bold"_s);
    QCOMPARE(c.entities(), Entities{span("bold", 8, 4)});
    // Home also drops the selection. The 2 units of "> " typed there move the span from 8 to 10.
    QTest::keyClick(&field, Qt::Key_Home);
    QTest::keyClicks(&field, u"> "_s);
    QCOMPARE(c.entities(), Entities{span("bold", 10, 4)});
    QCOMPARE(field.accessibleName(), u"Message field of the chat"_s);
}

void TestComposerText::overlappingSpansAreDrawnAsTheyMove()
{
    // "one two three": bold over "one two", italic over "two three".
    EntityTextController c;
    ComposerTextEdit field(&c);
    c.setWithEntities(u"one two three"_s, {span("bold", 0, 7), span("italic", 4, 9)});
    field.show();
    // Reads the look from the format ranges of the block's layout, which lie over the text without
    // being part of the document's own character formats. Positions there count from the start of
    // the block. The first range that covers the position decides, so where two spans overlap that
    // one range has to carry both looks.
    const auto lookAt = [&](int position) {
        const QTextBlock block = c.document()->findBlock(position);
        for (const QTextLayout::FormatRange &range : block.layout()->formats())
            if (position - block.position() >= range.start &&
                position - block.position() < range.start + range.length)
                return std::pair{range.format.fontWeight() == 700, range.format.fontItalic()};
        return std::pair{false, false};
    };
    QCOMPARE(lookAt(1), std::pair(true, false));
    // Position 5 is inside the bold (0 to 7) and the italic (4 to 13), position 1 only in the
    // first and position 10 only in the second.
    QCOMPARE(lookAt(5), std::pair(true, true));
    QCOMPARE(lookAt(10), std::pair(false, true));
    // Typing at the start moves every run with its span.
    QTest::keyClick(&field, Qt::Key_Home);
    // Three units are typed, so the places looked at before move to 4, 8 and 13. Position 1 is now
    // in the new text, which stays plain although it was typed right at the start of the bold.
    QTest::keyClicks(&field, u">> "_s);
    QCOMPARE(lookAt(1), std::pair(false, false));
    QCOMPARE(lookAt(4), std::pair(true, false));
    QCOMPARE(lookAt(8), std::pair(true, true));
    QCOMPARE(lookAt(13), std::pair(false, true));
}

namespace {

// Opens the field's right-click menu at its middle, by the pointer or (like
// the menu key) by the keyboard.
DesktopComposerMenu *openFieldMenu(QTextEdit *field, bool byKeyboard = false)
{
    const QPoint at = field->viewport()->rect().center();
    // The reason travels with the event, and the menu treats the two differently: opened by the
    // keyboard it has a current row at once, opened by the mouse it has none.
    QContextMenuEvent event(byKeyboard ? QContextMenuEvent::Keyboard : QContextMenuEvent::Mouse, at,
                            field->viewport()->mapToGlobal(at));
    // Sent to the viewport, since that is the widget of a text edit which receives the pointer's
    // events. sendEvent() returns after the event is handled, so the menu can be looked up right
    // away.
    QCoreApplication::sendEvent(field->viewport(), &event);
    // The lookup is by name among the field's children, so wait until an earlier menu is deleted
    // before opening another, or the old one may be returned. The result is null if no menu came
    // up.
    return field->findChild<DesktopComposerMenu *>(u"composer-menu"_s);
}

// The rows of the main panel that can be used, by label.
QStringList usableRows(const DesktopComposerMenu *menu)
{
    QStringList rows;
    for (const ComposerMenuRow *row : menu->mainPanel()->rows()) {
        if (row->isUsable())
            rows.append(row->label());
    }
    return rows;
}

// The pointer comes onto a row (the menu reads where it rests from that).
void hover(ComposerMenuRow *row)
{
    const QPointF at = QRectF(row->rect()).center();
    // The event takes the same point three times: in the row, in its window and on the screen. The
    // real pointer does not move.
    QEnterEvent enter(at, row->mapTo(row->window(), at), row->mapToGlobal(at));
    QCoreApplication::sendEvent(row, &enter);
}

// The controller is declared before the field, which is given its address. The field is therefore
// also destroyed first and never outlives the controller.
struct FormattedField {
    EntityTextController controller;
    ComposerTextEdit field{&controller};

    // "hello world" with "hello" selected, shown.
    bool showWithWordSelected()
    {
        field.resize(300, 80);
        field.show();
        // Returned and not checked here, because QVERIFY leaves a function with a plain return and
        // so cannot stand in one that returns a bool. Each caller verifies the result.
        if (!QTest::qWaitForWindowExposed(&field))
            return false;
        controller.setWithEntities(u"hello world"_s);
        // textCursor() returns a copy, so the selection takes effect only with setTextCursor()
        // below. The first setPosition() places both ends at 0 and the second moves one of them to
        // 5.
        QTextCursor cursor = field.textCursor();
        cursor.setPosition(0);
        cursor.setPosition(5, QTextCursor::KeepAnchor);
        field.setTextCursor(cursor);
        return true;
    }
};

} // namespace

void TestComposerText::fieldMenuRowsFollowTheField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("caption");
    QTest::addColumn<QStringList>("enabled");
    QTest::newRow("nothing selected")
        << "hello world" << 3 << 3 << false << false << QStringList{"Paste", "Select All"};
    QTest::newRow("a word selected") << "hello world" << 0 << 5 << false << false
                                     << QStringList{"Cut",    "Copy",       "Paste",
                                                    "Delete", "Formatting", "Select All"};
    // With everything selected there is nothing more to select, so "Select All" is not usable.
    QTest::newRow("all selected") << "hello" << 0 << 5 << false << false
                                  << QStringList{"Cut", "Copy", "Paste", "Delete", "Formatting"};
    // With no text there is nothing to cut, copy, delete, format or select, which leaves pasting.
    QTest::newRow("empty field") << "" << 0 << 0 << false << false << QStringList{"Paste"};
    QTest::newRow("read-only") << "hello world" << 0 << 5 << true << false
                               << QStringList{"Copy", "Select All"};
    // The same selection as in the second row, so the missing "Formatting" comes from the field
    // being a caption.
    QTest::newRow("send-files caption") << "hello world" << 0 << 5 << false << true
                                        << QStringList{"Cut", "Copy", "Paste", "Delete", "Select All"};
}

void TestComposerText::fieldMenuRowsFollowTheField()
{
    QFETCH(QString, text);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, readOnly);
    QFETCH(bool, caption);
    QFETCH(QStringList, enabled);
    QTemporaryDir dir;
    // One of two sets of owners is filled, and field points into it. The controller is declared
    // before the field that uses it, and the folder before the dialog, so each is destroyed after
    // what depends on it.
    std::unique_ptr<SendFilesDialog> dialog;
    std::unique_ptr<EntityTextController> controller;
    std::unique_ptr<ComposerTextEdit> own;
    ComposerTextEdit *field = nullptr;
    if (caption) {
        // The caption of the send-files dialog is plain text.
        const QString photo = dir.filePath(u"photo.png"_s);
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // A real picture is written, so that the dialog is given a file that exists and can be
        // read.
        QVERIFY(image.save(photo));
        dialog = std::make_unique<SendFilesDialog>(nullptr, QStringList{photo}, false, CaptionText{});
        field = dialog->findChild<ComposerTextEdit *>(u"send-files-caption"_s);
        QVERIFY(field);
        dialog->caption()->setWithEntities(text);
    } else {
        controller = std::make_unique<EntityTextController>();
        own = std::make_unique<ComposerTextEdit>(controller.get());
        field = own.get();
        controller->setWithEntities(text);
    }
    // Only what the user typed can be undone.
    field->document()->clearUndoRedoStacks();
    field->setReadOnly(readOnly);
    // Where from and to are equal this leaves a plain caret, as in the first row.
    QTextCursor cursor = field->textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    field->setTextCursor(cursor);
    DesktopComposerMenu *menu = openFieldMenu(field);
    QVERIFY(menu);
    // Undo and Redo are in none of the expected lists, because the undo history was emptied after
    // the text was set.
    QCOMPARE(usableRows(menu), enabled);
    // Every row is there, usable or not, in the fixed order.
    QStringList all;
    for (const ComposerMenuRow *row : menu->mainPanel()->rows())
        all.append(row->label());
    QCOMPARE(all,
             (QStringList{"Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Formatting", "Select All"}));
    // An unusable "Formatting" opens nothing, by the pointer or the keys.
    hover(menu->row(u"Formatting"_s));
    // "Formatting" is hovered in every row of the table, and the panel may open only where that
    // row's list names it.
    QCOMPARE(menu->formattingOpen(), enabled.contains(u"Formatting"_s));
    menu->close();
}

// Where no compositor shows see-through windows, the shadow margin would
// turn black: the menu then shows its panels alone, the formatting panel
// too once it opens. With a compositor the whole window shows.
void TestComposerText::fieldMenuWithoutACompositorShowsOnlyItsPanels()
{
    // The override holds for the whole process. The guard in the next line sets it back to nothing
    // on every way out, a failed check included, so other tests are not affected.
    WindowShadows::setOverride(false);
    const auto desktop = qScopeGuard([] { WindowShadows::setOverride(std::nullopt); });
    FormattedField f;
    QVERIFY(f.showWithWordSelected());
    // The menu deletes itself after closing, and QPointer turns null when it does. That makes it
    // possible to wait for the end of one menu before opening the next.
    QPointer<DesktopComposerMenu> menu = openFieldMenu(&f.field);
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    // panelRect() is measured inside the panel's widget, so adding the widget's position gives the
    // rectangle in the menu, where the mask is measured too.
    const auto panelIn = [&](const ComposerMenuPanel *panel) {
        return panel->panelRect().translated(panel->pos());
    };
    QCOMPARE(menu->mask().boundingRect(), panelIn(menu->mainPanel()));
    // The point (2, 2) is in the margin around the panels and has to be cut away.
    QVERIFY(!menu->mask().contains(QPoint(2, 2)));
    hover(menu->row(u"Formatting"_s));
    QVERIFY(menu->formattingOpen());
    // The | of two rectangles is the smallest one around both, the same measure as the mask's
    // bounding rectangle.
    QCOMPARE(menu->mask().boundingRect(), panelIn(menu->mainPanel()) | panelIn(menu->formattingPanel()));
    menu->close();
    QTRY_VERIFY(!menu);

    WindowShadows::setOverride(true);
    QPointer<DesktopComposerMenu> shadowed = openFieldMenu(&f.field);
    QVERIFY(shadowed);
    QTRY_VERIFY(shadowed->isVisible());
    // A window without a mask is shown whole, margin and shadow included.
    QVERIFY(shadowed->mask().isEmpty());
    shadowed->close();
}

// By the pointer: "Formatting" opens its panel while the pointer is on it,
// another row of the main panel closes it, rows of the formatting panel
// leave it open, and a row runs its action once the menu has gone.
void TestComposerText::fieldMenuFormatsAndPastes()
{
    FormattedField f;
    QVERIFY(f.showWithWordSelected());
    QPointer<DesktopComposerMenu> menu = openFieldMenu(&f.field);
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    // Opened by the pointer, the menu marks no row until the pointer comes onto one.
    QVERIFY(!menu->currentRow());
    // Each panel fades in as it appears, and paints plainly once in.
    QVERIFY(qobject_cast<QGraphicsOpacityEffect *>(menu->mainPanel()->graphicsEffect()));
    // The opacity effect serves the fade alone and is removed after it.
    QTRY_VERIFY(!menu->mainPanel()->graphicsEffect());
    const int closedWidth = menu->width();
    // Width and corner are noted in the closed state, to be compared once the second panel has
    // opened and again once it has closed.
    const QPoint corner = menu->mainPanel()->mapToGlobal(menu->mainPanel()->panelRect().topLeft());
    hover(menu->row(u"Formatting"_s));
    QVERIFY(menu->formattingOpen());
    QVERIFY(menu->formattingPanel()->isVisible());
    QVERIFY(qobject_cast<QGraphicsOpacityEffect *>(menu->formattingPanel()->graphicsEffect()));
    // Side by side, 2 px apart, its first row level with "Formatting".
    const QRect mainPanel = menu->mainPanel()->panelRect().translated(menu->mainPanel()->pos());
    const QRect formatting = menu->formattingPanel()->panelRect().translated(menu->formattingPanel()->pos());
    QCOMPARE(mainPanel.width(), 220);
    // QRect::right() is the last column inside the rectangle, hence the extra 1: a panel from 0 to
    // 219 and another starting at 222 are 222 - 219 - 1 = 2 px apart.
    QCOMPARE(formatting.left() - mainPanel.right() - 1, 2);
    // The two rows belong to different panels, so both are mapped to the menu before their heights
    // are compared.
    QCOMPARE(menu->row(u"Bold"_s)->mapTo(menu, QPoint(0, 0)).y(),
             menu->row(u"Formatting"_s)->mapTo(menu, QPoint(0, 0)).y());
    QVERIFY(menu->width() > closedWidth);
    // The main panel stays where it was as the other comes and goes.
    QCOMPARE(menu->mainPanel()->mapToGlobal(menu->mainPanel()->panelRect().topLeft()), corner);
    hover(menu->row(u"Italic"_s));
    QVERIFY(menu->formattingOpen());
    hover(menu->row(u"Paste"_s));
    QVERIFY(!menu->formattingOpen());
    QVERIFY(!menu->formattingPanel()->isVisible());
    // Closing the formatting panel also takes back the room the window had gained for it.
    QCOMPARE(menu->width(), closedWidth);
    // A click on an unusable row does nothing.
    QTest::mouseClick(menu->row(u"Undo"_s), Qt::LeftButton);
    QVERIFY(menu && menu->isVisible());
    hover(menu->row(u"Formatting"_s));
    QTest::mouseClick(menu->row(u"Bold"_s), Qt::LeftButton);
    QTRY_VERIFY(!menu);
    // The action runs after the menu has gone, so the result is waited for. That it lands on 0 to
    // 5 shows that the field's selection outlasted the menu.
    QTRY_COMPARE(f.controller.entities(), Entities{span("bold", 0, 5)});
    // "Paste" goes through the owner's paste routine.
    QSignalSpy pastes(&f.field, &ComposerTextEdit::pasteRequested);
    menu = openFieldMenu(&f.field);
    QVERIFY(menu);
    QTest::mouseClick(menu->row(u"Paste"_s), Qt::LeftButton);
    // The menu only makes the field emit its paste signal, just as the paste keys do; nothing is
    // connected here that would insert text.
    QTRY_COMPARE(pastes.size(), 1);
    QTRY_VERIFY(!menu);
    // A press beside the panels closes the menu without an action.
    menu = openFieldMenu(&f.field);
    // Two pixels in from the lower right corner of the window, which is outside the panels but
    // still inside the menu.
    QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(menu->width() - 2, menu->height() - 2));
    QTRY_VERIFY(!menu);
    // Still the one paste from before, so this press ran no row.
    QCOMPARE(pastes.size(), 1);
}

// Every paste key of the desktop reaches the composer's paste routine and
// the field's own paste never runs; a plain V is typed.
void TestComposerText::pasteKeysGoThroughTheRoutine()
{
    // The clipboard is filled on purpose: if the field pasted by itself, this text would turn up
    // in the check for an empty controller below.
    QGuiApplication::clipboard()->setText(u"from the clipboard"_s);
    EntityTextController c;
    ComposerTextEdit field(&c);
    field.show();
    QSignalSpy pastes(&field, &ComposerTextEdit::pasteRequested);
    const QList<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys{
        {Qt::Key_V, Qt::ControlModifier},
        {Qt::Key_V, Qt::MetaModifier},
        {Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_Insert, Qt::ShiftModifier}};
    for (const auto &[key, modifiers] : keys)
        QTest::keyClick(&field, key, modifiers);
    // One signal for each key in the list, so none is missed and none counts twice.
    QCOMPARE(pastes.size(), keys.size());
    QCOMPARE(c.text(), QString());
    QTest::keyClick(&field, Qt::Key_V);
    // The count must not move for the unmodified key, which reaches the text instead.
    QCOMPARE(pastes.size(), keys.size());
    QCOMPARE(c.text(), u"v"_s);
}

// By the keyboard: opened by the menu key its first usable row is current;
// Up and Down skip the unusable rows and wrap, Right or Enter on
// "Formatting" opens its panel on "Bold", Left and Escape come back,
// Enter runs a row and Escape closes the menu.
void TestComposerText::fieldMenuByKeyboard()
{
    FormattedField f;
    QVERIFY(f.showWithWordSelected());
    QPointer<DesktopComposerMenu> menu = openFieldMenu(&f.field, true);
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    // Gives an empty string when no row is current, so a failed comparison shows the label instead
    // of following a null pointer.
    const auto current = [&] { return menu->currentRow() ? menu->currentRow()->label() : QString(); };
    // "Undo" and "Redo" come first in the panel but cannot be used here, so the menu starts on the
    // third row.
    QCOMPARE(current(), u"Cut"_s);
    QTest::keyClick(menu, Qt::Key_Up);
    // Going up from "Cut" passes over the two unusable rows and wraps round to the last one.
    QCOMPARE(current(), u"Select All"_s);
    QTest::keyClick(menu, Qt::Key_Down);
    QCOMPARE(current(), u"Cut"_s);
    for (const char *expected : {"Copy", "Paste", "Delete", "Formatting"}) {
        QTest::keyClick(menu, Qt::Key_Down);
        QCOMPARE(current(), QString::fromLatin1(expected));
    }
    QVERIFY(!menu->formattingOpen());
    QTest::keyClick(menu, Qt::Key_Right);
    QVERIFY(menu->formattingOpen());
    QCOMPARE(current(), u"Bold"_s);
    QTest::keyClick(menu, Qt::Key_Up);
    // The formatting panel wraps within itself: going up from its first row leads to its last, not
    // back to the main panel.
    QCOMPARE(current(), u"Clear formatting"_s);
    QTest::keyClick(menu, Qt::Key_Left);
    QVERIFY(!menu->formattingOpen());
    QCOMPARE(current(), u"Formatting"_s);
    QTest::keyClick(menu, Qt::Key_Return);
    QVERIFY(menu->formattingOpen());
    QTest::keyClick(menu, Qt::Key_Escape);
    // The first Escape closes only the formatting panel, so the menu itself must still be there.
    QVERIFY(menu && !menu->formattingOpen());
    // Key_Enter is the one on the number pad and Key_Return the main one; both have to work on a
    // row.
    QTest::keyClick(menu, Qt::Key_Enter);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    // Two steps down from "Bold", past "Italic".
    QCOMPARE(current(), u"Monospace"_s);
    QTest::keyClick(menu, Qt::Key_Return);
    QTRY_VERIFY(!menu);
    // The row labelled "Monospace" makes an entity of the type "code".
    QTRY_COMPARE(f.controller.entities(), Entities{span("code", 0, 5)});

    // Escape in the main panel closes the menu and runs nothing.
    menu = openFieldMenu(&f.field, true);
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!menu);
    // Copy by Space.
    menu = openFieldMenu(&f.field, true);
    QTest::keyClick(menu, Qt::Key_Down);
    QCOMPARE(current(), u"Copy"_s);
    // Emptied first, so that "hello" can only have been put there by this menu.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(menu, Qt::Key_Space);
    QTRY_VERIFY(!menu);
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), u"hello"_s);
    // Copying leaves the formatting from the earlier run as it was.
    QCOMPARE(f.controller.entities(), Entities{span("code", 0, 5)});
}

// Assistive tools see each row as a menu item with its name, its shortcut
// text and whether it can be used; "Formatting" is a submenu that reports
// itself open or closed; pressing an item is a click.
void TestComposerText::fieldMenuForAssistiveTools()
{
    FormattedField f;
    QVERIFY(f.showWithWordSelected());
    QPointer<DesktopComposerMenu> menu = openFieldMenu(&f.field);
    QVERIFY(menu);
    QAccessibleInterface *undo = QAccessible::queryAccessibleInterface(menu->row(u"Undo"_s));
    QVERIFY(undo);
    QCOMPARE(undo->role(), QAccessible::MenuItem);
    QCOMPARE(undo->text(QAccessible::Name), u"Undo"_s);
    QCOMPARE(undo->text(QAccessible::Accelerator), u"Ctrl+Z"_s);
    QVERIFY(undo->state().disabled);
    QCOMPARE(undo->object()->objectName(), u"composer-menu-undo"_s);
    QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(menu->mainPanel());
    QCOMPARE(panel->role(), QAccessible::PopupMenu);
    // The row must also be reachable from its panel, because a tool finds the items by walking
    // down from there.
    QVERIFY(panel->indexOfChild(undo) >= 0);

    QAccessibleInterface *formatting = QAccessible::queryAccessibleInterface(menu->row(u"Formatting"_s));
    QCOMPARE(formatting->object()->objectName(), u"composer-menu-formatting"_s);
    // Closed but usable: hasPopup says that there is a submenu and collapsed that it is not open
    // now.
    QVERIFY(formatting->state().hasPopup && formatting->state().collapsed && !formatting->state().disabled);
    // Opens the panel through the accessible action alone, without a pointer or key event.
    formatting->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    QVERIFY(menu->formattingOpen());
    QVERIFY(formatting->state().expanded);

    const QStringList keys{"composer-menu-bold",        "composer-menu-italic",
                           "composer-menu-monospace",   "composer-menu-spoiler",
                           "composer-menu-create-link", "composer-menu-clear-formatting"};
    QStringList seen;
    for (const ComposerMenuRow *row : menu->formattingPanel()->rows())
        seen.append(row->objectName());
    // The names are compared in the order of the rows, so moving or renaming one breaks this on
    // purpose.
    QCOMPARE(seen, keys);
    QAccessibleInterface *italic = QAccessible::queryAccessibleInterface(menu->row(u"Italic"_s));
    // A row without a submenu offers pressing as its only action.
    QCOMPARE(italic->actionInterface()->actionNames(),
             QStringList{QAccessibleActionInterface::pressAction()});
    // Pressing closes the menu, which deletes its rows, so none of the interfaces fetched above
    // may be used after this.
    italic->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY(!menu);
    QTRY_COMPARE(f.controller.entities(), Entities{span("italic", 0, 5)});
}

// The window reaches from 100 to 1100 across and from 50 to 750 down, and the menu keeps 8 px away
// from its edges. Where the anchor leaves enough room, the menu's corner is the anchor itself.
void TestComposerText::fieldMenuPlacement_data()
{
    QTest::addColumn<QPoint>("anchor");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("corner");
    // A window of 1000 × 700 at (100, 50).
    QTest::newRow("room enough") << QPoint(300, 200) << QSize(442, 423) << QPoint(300, 200);
    // From 900 a width of 442 would end at 1342. The menu is moved left until it ends 8 px before
    // the edge: 1100 - 8 - 442 = 650.
    QTest::newRow("near the right edge") << QPoint(900, 200) << QSize(442, 423) << QPoint(650, 200);
    // The same downwards: 750 - 8 - 295 = 447. It is pushed up only as far as needed and not
    // flipped over the anchor.
    QTest::newRow("near the bottom") << QPoint(300, 600) << QSize(220, 295) << QPoint(300, 447);
    // Both directions are corrected independently: 1100 - 8 - 220 = 872 and again 447.
    QTest::newRow("in the corner") << QPoint(1090, 740) << QSize(220, 295) << QPoint(872, 447);
    // Fitting the right edge would give 1100 - 8 - 1200 = -108. The left and top margins win, so
    // the corner is 100 + 8 and 50 + 8 and the menu runs over on the far sides.
    QTest::newRow("larger than the window") << QPoint(500, 300) << QSize(1200, 800) << QPoint(108, 58);
}

void TestComposerText::fieldMenuPlacement()
{
    QFETCH(QPoint, anchor);
    QFETCH(QSize, size);
    QFETCH(QPoint, corner);
    QCOMPARE(DesktopComposerMenu::placement(anchor, size, QRect(100, 50, 1000, 700)), corner);
}

// The menu over a composer field, in both themes: the main panel alone with
// nothing selected, and with the formatting panel open by the right edge of
// a narrow window.
void TestComposerText::fieldMenuScreens()
{
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        AppTheme::instance().apply(brightness);
        const QString theme = brightness == Brightness::Light ? u"-light"_s : u"-dark"_s;
        for (const int width : {900, 480}) {
            QWidget window;
            window.resize(width, 520);
            window.setAutoFillBackground(true);
            EntityTextController controller;
            auto *field = new ComposerTextEdit(&controller, &window);
            // The field lies near the bottom of a window 520 px high, so a menu opened from it
            // does not fit below and has to move up.
            field->setGeometry(16, 440, width - 32, 64);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            controller.setWithEntities(u"Meet at the café 🌿 at eight, bring the long list of names"_s);
            QTextCursor cursor = field->textCursor();
            // Units 8 to 16 are "the café". The selection is made at both widths, since
            // "Formatting" can be used only with one.
            cursor.setPosition(8);
            cursor.setPosition(16, QTextCursor::KeepAnchor);
            field->setTextCursor(cursor);
            const bool narrow = width < 600;
            // In the narrow window the click is close to the right edge, so the menu has to move
            // left to make room for both panels.
            const QPoint at = narrow ? QPoint(width - 60, 20) : QPoint(120, 20);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, field->viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(field->viewport(), &event);
            QPointer<DesktopComposerMenu> menu = field->findChild<DesktopComposerMenu *>(u"composer-menu"_s);
            QVERIFY(menu);
            if (narrow)
                hover(menu->row(u"Formatting"_s));
            else
                hover(menu->row(u"Copy"_s));
            // Inside the window with its margin, above the field it came from.
            const QRect inWindow(window.mapToGlobal(QPoint(0, 0)), window.size());
            // Both panels in the menu's coordinates. Uniting with an empty QRect changes nothing,
            // so while the second panel is closed this is the main one alone.
            const QRect panels =
                menu->mainPanel()->panelRect().translated(menu->mainPanel()->pos()) |
                (menu->formattingOpen()
                     ? menu->formattingPanel()->panelRect().translated(menu->formattingPanel()->pos())
                     : QRect());
            // The menu is a window of its own and its position is on the screen, like inWindow.
            // Only the panels have to keep the 8 px; the shadow around them may reach into the
            // margin.
            QVERIFY(inWindow.adjusted(8, 8, -8, -8).contains(panels.translated(menu->pos())));
            // The menu is not part of the window's picture, so both are taken separately and put
            // together below.
            const std::optional<QImage> under = settledPicture(&window);
            const std::optional<QImage> over = settledPicture(menu);
            // The two optionals are tested before the menu's picture is looked into, since either
            // may be missing.
            QVERIFY(under && over && showsContent(*over));
            // The panel is drawn in the theme's panel colour, apart from the page.
            const QPoint inPadding = menu->mainPanel()->pos() + menu->mainPanel()->panelRect().topLeft() +
                                     QPoint(ComposerMenuPanel::kWidth / 2, 3);
            // The point is 3 px below the panel's top edge, in the padding above the first row, so
            // a highlighted row cannot change its colour. It is scaled to the picture's device
            // pixels.
            QCOMPARE(over->pixelColor(inPadding * over->devicePixelRatio()), colors().surface);
            QImage picture = *under;
            QPainter painter(&picture);
            // The difference of the two screen positions is the menu's place within the window's
            // picture.
            painter.drawImage(menu->pos() - window.mapToGlobal(QPoint(0, 0)), *over);
            // The painter has to finish before the picture it paints on is saved.
            painter.end();
            const QString name = u"composer-menu"_s + (narrow ? u"-formatting"_s : QString()) + theme +
                                 (narrow ? u"-narrow"_s : u"-wide"_s);
            QVERIFY(picture.save(screenShotFolder() + u'/' + name + u".png"_s));
            // Closed before the block ends and takes the window and the field with it.
            menu->close();
        }
    }
    // Light again for the tests that run after this one.
    AppTheme::instance().apply(Brightness::Light);
}

// As the test class is declared in this .cpp, its moc output has to be included below it.
QTEST_MAIN(TestComposerText)
#include "tst_composer_text.moc"
