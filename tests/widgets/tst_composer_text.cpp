// The composer's text rules: entities that follow every edit, the text that is
// sent, links, emoji and mention suggestions, and the Enter keys.
#include "features/attach/SendFilesDialog.h"
#include "features/composer/ComposerTextEdit.h"
#include "features/composer/EmojiSuggestionStrip.h"
#include "features/composer/EmojiSuggestions.h"
#include "features/composer/EntityTextController.h"
#include "features/composer/MentionSuggestions.h"
#include "records/TextEntity.h"

#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QImage>
#include <QtGui/QTextBlock>
#include <QtGui/QTextLayout>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>

using namespace Qt::StringLiterals;

namespace {

TextEntity span(const QString &type, qint64 offset, qint64 length, std::optional<QString> userId = {})
{
    return TextEntity{.type = type, .offset = offset, .length = length, .userId = std::move(userId)};
}

using Entities = QList<TextEntity>;

} // namespace

Q_DECLARE_METATYPE(Entities)

class TestComposerText : public QObject {
    Q_OBJECT
private slots:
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
    void typingKeepsEntitiesInField();
    void overlappingSpansAreDrawnAsTheyMove();
    void fieldMenuRowsFollowTheField_data();
    void fieldMenuRowsFollowTheField();
    void fieldMenuFormatsAndPastes();
};

void TestComposerText::shiftFollowsEdits_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<Entities>("entities");
    QTest::addColumn<Entities>("expected");
    const Entities world{span("bold", 6, 5)};
    QTest::newRow("typed before the span") << "hello world"
                                           << "hello Xworld" << world << Entities{span("bold", 7, 5)};
    QTest::newRow("typed after the span") << "hello world"
                                          << "hello worldX" << world << world;
    QTest::newRow("typed inside") << "hello world"
                                  << "hello woXrld" << world << Entities{span("bold", 6, 6)};
    QTest::newRow("part deleted") << "hello world"
                                  << "hello ld" << world << Entities{span("bold", 6, 2)};
    QTest::newRow("all deleted") << "hello world"
                                 << "hello " << world << Entities{};
    QTest::newRow("cleared") << "hello world"
                             << "" << world << Entities{};
    const Entities anna{span("mention", 0, 4, u"u9"_s)};
    QTest::newRow("mention kept after its space") << "Anna hi"
                                                  << "Anna hiX" << anna << anna;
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
    QCOMPARE(shiftEntities(before, after, entities), expected);
}

void TestComposerText::trimmedText()
{
    const TrimmedText hi = trimmedWithEntities(u"  hi  "_s, {span("italic", 0, 6)});
    QCOMPARE(hi.text, u"hi"_s);
    QCOMPARE(hi.entities, Entities{span("italic", 0, 2)});
    // At most 100 entities go out: those with the lowest offsets, in order.
    Entities many;
    QString text;
    for (int i = 149; i >= 0; --i)
        many.append(span("bold", i, 1));
    text.fill(u'x', 150);
    const TrimmedText cut = trimmedWithEntities(text, many);
    QCOMPARE(cut.entities.size(), 100);
    QCOMPARE(cut.entities.first().offset, 0);
    QCOMPARE(cut.entities.last().offset, 99);
    QVERIFY(trimmedWithEntities(u" \u2028\uFEFF "_s, {span("bold", 0, 3)}).entities.isEmpty());
}

void TestComposerText::toggleAndClear()
{
    EntityTextController c;
    c.setWithEntities(u"hello world"_s);
    c.setSelection(0, 5);
    c.toggle(u"bold"_s);
    c.toggle(u"bold"_s);
    QVERIFY(c.entities().isEmpty());
    c.toggle(u"bold"_s);
    c.setSelection(0, 11);
    c.toggle(u"bold"_s);
    QCOMPARE(c.entities(), (Entities{span("bold", 0, 5), span("bold", 0, 11)}));
    // A collapsed caret formats nothing.
    c.setSelection(3, 3);
    c.toggle(u"italic"_s);
    QCOMPARE(c.entities().size(), 2);
    // Clearing removes whole spans that touch the selection, never mentions.
    c.setWithEntities(u"Anna is bold"_s, {span("mention", 0, 4, u"u9"_s), span("bold", 8, 4)});
    c.setSelection(2, 10);
    c.clearFormatting();
    QCOMPARE(c.entities(), Entities{span("mention", 0, 4, u"u9"_s)});
    // Unknown kinds, mentions without a user and spans past the end are not taken.
    c.setWithEntities(u"abc"_s,
                      {span("blink", 0, 1), span("mention", 0, 1), span("bold", 2, 5), span("code", 1, 2)});
    QCOMPARE(c.entities(), Entities{span("code", 1, 2)});
}

void TestComposerText::mentionInsertAndLoss()
{
    EntityTextController c;
    QSignalSpy edited(&c, &EntityTextController::edited);
    c.setWithEntities(u"hi @An"_s);
    QCOMPARE(edited.size(), 0); // the screen's own change is no edit
    c.insertMention(3, 6, u"Annabel"_s, u"u7"_s);
    QCOMPARE(c.text(), u"hi Annabel "_s);
    QCOMPARE(c.selectionBase(), 11);
    QCOMPARE(c.entities(), Entities{span("mention", 3, 7, u"u7"_s)});
    QCOMPARE(edited.size(), 1);
    c.setWithEntities(u"@bo"_s);
    c.insertMention(0, 3, u"@bob"_s);
    QCOMPARE(c.text(), u"@bob "_s);
    QVERIFY(c.entities().isEmpty());
}

void TestComposerText::pasteWithEntities()
{
    EntityTextController c;
    c.setWithEntities(u"ab"_s, {span("italic", 0, 2)});
    c.setSelection(1, 1);
    c.insertWithEntities(u"XYZ"_s, {span("bold", 1, 2)});
    QCOMPARE(c.text(), u"aXYZb"_s);
    QCOMPARE(c.entities(), (Entities{span("italic", 0, 5), span("bold", 2, 2)}));
    QCOMPARE(c.selectionBase(), 4);
}

void TestComposerText::linkAddresses_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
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
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("firstEmoji");
    QTest::addColumn<int>("start");
    QTest::newRow("keyword") << "I love" << QStringList{u"❤️"_s, u"😍"_s} << 2;
    QTest::newRow("capitals") << "LOVE" << QStringList{u"❤️"_s, u"😍"_s} << 0;
    QTest::newRow("glued to a word") << "xlol" << QStringList{} << -1;
    QTest::newRow("followed by a space") << "love " << QStringList{} << -1;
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
    QCOMPARE(found.has_value(), !firstEmoji.isEmpty());
    if (!found)
        return;
    QCOMPARE(found->start, start);
    QCOMPARE(found->emoji.mid(0, firstEmoji.size()), firstEmoji);
    QVERIFY(found->emoji.size() <= 12);
    QCOMPARE(QSet<QString>(found->emoji.begin(), found->emoji.end()).size(), found->emoji.size());
}

void TestComposerText::emojiStripReplacesWord()
{
    EntityTextController c;
    EmojiSuggestionStrip strip(&c);
    c.setWithEntities(u"so much love"_s, {span("bold", 0, 2)});
    QCOMPARE(strip.shown().size(), 6);
    QSignalSpy edited(&c, &EntityTextController::edited);
    strip.choose(u"😍"_s);
    QCOMPARE(c.text(), u"so much 😍"_s);
    QCOMPARE(c.selectionBase(), int(c.text().size()));
    QCOMPARE(c.entities(), Entities{span("bold", 0, 2)});
    QCOMPARE(edited.size(), 1);
    QVERIFY(strip.shown().isEmpty());
    // A selection that spans text hides the strip.
    c.setWithEntities(u"love"_s);
    c.setSelection(0, 4);
    QVERIFY(strip.shown().isEmpty());
}

void TestComposerText::mentionQueries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("start");
    QTest::newRow("alone") << "@" << 1 << "" << 0;
    QTest::newRow("after a space") << "hi @an" << 6 << "an" << 3;
    QTest::newRow("e-mail") << "me@an" << 5 << "-" << -1;
    QTest::newRow("33 letters") << "@" + QString(33, u'a') << 34 << "-" << -1;
    QTest::newRow("accented letter") << u"@é"_s << 2 << "-" << -1;
    QTest::newRow("selection") << "@an" << 0 << "-" << -1;
    QTest::newRow("line break after the query") << "@bob\n" << 5 << "-" << -1;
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
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("sends");
    QTest::addColumn<QString>("text");
    QTest::newRow("Enter sends") << true << int(Qt::NoModifier) << true << "hi";
    QTest::newRow("Enter breaks the line when off") << false << int(Qt::NoModifier) << false << "hi\n";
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
    QCOMPARE(c.text(), text);
    // While an edit is being saved, Enter sends nothing.
    field.setSavingEdit(true);
    QTest::keyClick(&field, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(send.size(), sends ? 1 : 0);
}

void TestComposerText::typingKeepsEntitiesInField()
{
    EntityTextController c;
    ComposerTextEdit field(&c);
    field.show();
    QTest::keyClicks(&field, u"make it bold"_s);
    QTest::keyClick(&field, Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
    QTest::keyClick(&field, Qt::Key_B, Qt::ControlModifier);
    QCOMPARE(c.entities(), Entities{span("bold", 8, 4)});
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
    const auto lookAt = [&](int position) {
        const QTextBlock block = c.document()->findBlock(position);
        for (const QTextLayout::FormatRange &range : block.layout()->formats())
            if (position - block.position() >= range.start &&
                position - block.position() < range.start + range.length)
                return std::pair{range.format.fontWeight() == 700, range.format.fontItalic()};
        return std::pair{false, false};
    };
    QCOMPARE(lookAt(1), std::pair(true, false));
    QCOMPARE(lookAt(5), std::pair(true, true));
    QCOMPARE(lookAt(10), std::pair(false, true));
    // Typing at the start moves every run with its span.
    QTest::keyClick(&field, Qt::Key_Home);
    QTest::keyClicks(&field, u">> "_s);
    QCOMPARE(lookAt(1), std::pair(false, false));
    QCOMPARE(lookAt(4), std::pair(true, false));
    QCOMPARE(lookAt(8), std::pair(true, true));
    QCOMPARE(lookAt(13), std::pair(false, true));
}

namespace {

// Opens the field's right-click menu at its middle.
QMenu *openFieldMenu(QTextEdit *field)
{
    const QPoint at = field->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, field->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(field->viewport(), &event);
    return field->findChild<QMenu *>(u"composer-menu"_s);
}

// The rows that can be used, by label (the shortcut text left out).
QStringList enabledRows(const QMenu *menu)
{
    QStringList rows;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator() && action->isEnabled())
            rows.append(action->text().section(u'\t', 0, 0));
    }
    return rows;
}

QAction *rowOf(const QMenu *menu, const QString &label)
{
    for (QAction *action : menu->actions()) {
        if (action->text().section(u'\t', 0, 0) == label)
            return action;
    }
    return nullptr;
}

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
    QTest::newRow("all selected") << "hello" << 0 << 5 << false << false
                                  << QStringList{"Cut", "Copy", "Paste", "Delete", "Formatting"};
    QTest::newRow("empty field") << "" << 0 << 0 << false << false << QStringList{"Paste"};
    QTest::newRow("read-only") << "hello world" << 0 << 5 << true << false
                               << QStringList{"Copy", "Select All"};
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
    std::unique_ptr<SendFilesDialog> dialog;
    std::unique_ptr<EntityTextController> controller;
    std::unique_ptr<ComposerTextEdit> own;
    ComposerTextEdit *field = nullptr;
    if (caption) {
        // The caption of the send-files dialog is plain text.
        const QString photo = dir.filePath(u"photo.png"_s);
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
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
    QTextCursor cursor = field->textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    field->setTextCursor(cursor);
    QMenu *menu = openFieldMenu(field);
    QVERIFY(menu);
    QCOMPARE(enabledRows(menu), enabled);
    menu->close();
}

void TestComposerText::fieldMenuFormatsAndPastes()
{
    EntityTextController controller;
    ComposerTextEdit field(&controller);
    field.resize(300, 80);
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    controller.setWithEntities(u"hello world"_s);
    QTextCursor cursor = field.textCursor();
    cursor.setPosition(0);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    field.setTextCursor(cursor);
    // "Bold" in the Formatting submenu closes the whole menu and bolds the word.
    QPointer<QMenu> menu = openFieldMenu(&field);
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QAction *formatting = rowOf(menu, u"Formatting"_s);
    QVERIFY(formatting && formatting->menu());
    QMenu *submenu = formatting->menu();
    menu->setActiveAction(formatting);
    QTest::keyClick(menu, Qt::Key_Right);
    QTRY_VERIFY(submenu->isVisible());
    submenu->setActiveAction(rowOf(submenu, u"Bold"_s));
    QTest::keyClick(submenu, Qt::Key_Return);
    QTRY_VERIFY(!menu);
    QTRY_COMPARE(controller.entities(), Entities{span("bold", 0, 5)});
    // "Paste" goes through the owner's paste routine.
    QSignalSpy pastes(&field, &ComposerTextEdit::pasteRequested);
    menu = openFieldMenu(&field);
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    menu->setActiveAction(rowOf(menu, u"Paste"_s));
    QTest::keyClick(menu, Qt::Key_Return);
    QTRY_COMPARE(pastes.size(), 1);
    QTRY_VERIFY(!menu);
}

QTEST_MAIN(TestComposerText)
#include "tst_composer_text.moc"
