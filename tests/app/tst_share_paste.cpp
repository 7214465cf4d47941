// Rich paste into the composer and the send-files dialog, pictures pasted or
// inserted by the input method, the share preview and the send-files
// dialog's videos, content shared from the command line through the chat
// picker into a conversation, and the reply strip's picture.
#include "FakeMedia.h"
#include "HomeHarness.h"
#include "ScreenShot.h"
#include "StoreEventHarness.h"
#include "VideoClip.h"
#include "features/actions/ChatPicker.h"
#include "features/attach/AttachSender.h"
#include "features/attach/PastedFiles.h"
#include "features/attach/SendFilesDialog.h"
#include "features/attach/SharePreview.h"
#include "features/attach/VideoFilePreview.h"
#include "features/composer/ChatComposer.h"
#include "features/composer/ComposerPanel.h"
#include "features/composer/ComposerTextEdit.h"
#include "features/composer/ConversationComposer.h"
#include "features/composer/EmojiCellDelegate.h"
#include "features/composer/EmojiPickerView.h"
#include "features/composer/EmojiSearchPicker.h"
#include "features/composer/EntityTextController.h"
#include "features/composer/ReplyThumb.h"
#include "features/composer/RichPaste.h"
#include "features/home/ShareTarget.h"
#include "features/thread/ChatThreadScreen.h"
#include "features/viewers/ZoomableImage.h"
#include "records/GroupPermissions.h"
#include "services/links/ShareIntake.h"
#include "services/media/MediaTypes.h"
#include "services/settings/DeviceStorage.h"
#include "services/settings/ScreenConfig.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QRegularExpression>
#include <QtGui/QClipboard>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QToolButton>

#include <algorithm>

using namespace StoreJson;
using namespace Qt::StringLiterals;

namespace {

using Entities = QList<TextEntity>;

// Offsets and lengths count UTF-16 units, as QString does, so an emoji outside the basic plane
// takes two. Left out, the address and the language stay unset, which is what the rows compare
// against for plain formats.
TextEntity entity(const QString &type, qint64 offset, qint64 length, std::optional<QString> url = {},
                  std::optional<QString> language = {})
{
    TextEntity made;
    made.type = type;
    made.offset = offset;
    made.length = length;
    made.url = std::move(url);
    made.language = std::move(language);
    return made;
}

// Encodes a single-coloured picture in memory. The default magenta matters: the bitmap row is
// re-encoded and checked by reading that colour back from one pixel.
QByteArray encoded(const char *format, QSize size = {40, 30}, QColor colour = Qt::magenta)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Writes the bytes under the folder and returns the full path. An existing file of that name is
// truncated, so tests and data rows that share a folder can use the same name again.
QString writeFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// A picture with a horizon, so a screen shows something to look at.
QByteArray landscape(QSize size)
{
    // The image starts with undefined pixels, so the two rectangles have to cover all of it. The
    // lower one starts at half height and is a full height tall; the painter clips what hangs over
    // the edge.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, size.width(), size.height() / 2), QColor(0x7a, 0xb8, 0xe8));
    painter.fillRect(QRect(0, size.height() / 2, size.width(), size.height()), QColor(0x3d, 0x7a, 0x3a));
    painter.setBrush(QColor(0xff, 0xd5, 0x4f));
    painter.drawEllipse(QPoint(size.width() * 2 / 3, size.height() / 3), size.height() / 8,
                        size.height() / 8);
    // Painting ends before the image is encoded below, so the painter no longer holds the image
    // when its pixels are read.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Polls the top-level windows until a visible one has the wanted type and, if a name is given,
// that object name. With several matches the last one in the list wins. After the time limit it
// returns null, which callers check before using the pointer.
template <typename T> T *shownTop(const QString &name = {})
{
    T *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (T *typed = qobject_cast<T *>(w);
                    typed && w->isVisible() && (name.isEmpty() || w->objectName() == name))
                    found = typed;
            return found != nullptr;
        },
        60000); // a condition: it ends as soon as the page shows
    return found;
}

// A conversation's composer on screen against the fake server.
struct Conversation {
    // The declaration order matters: members are destroyed in reverse, so the composer goes before
    // the fake media and before the harness whose store and api it was given as plain pointers.
    StoreEventHarness h;
    std::unique_ptr<FakeMedia> media;
    std::unique_ptr<ConversationComposer> composer;
    // Raised before it is used, so the first message sent is answered as "s11" with sequence 11.
    qint64 sequence = 10;

    // Brings up the store with one chat, loads its messages, sets the server's answers and only
    // then shows the composer. Returns false if the harness does not start or the window is not
    // exposed, so callers wrap it in QVERIFY.
    bool open(const QJsonObject &chatJson, const QJsonArray &messages = {})
    {
        if (!h.start({chatJson}))
            return false;
        const QString id = chatJson.value("id").toString();
        // The window is loaded and the send route is in place before the composer exists, so
        // nothing the composer asks for can run ahead of them.
        h.loadWindow(id, messages);
        media = std::make_unique<FakeMedia>(h.server());
        // Sends are stored and answered as the server does.
        h.server().route("POST", "/api/v1/chats/{id}/messages", [this](const FakeRequest &r) {
            const QJsonObject body = r.jsonObject();
            ++sequence;
            return FakeResponse::data(message(
                u"s%1"_s.arg(sequence), r.param("id"), "u1", sequence,
                {{"body", body.value("body")}, {"client_message_id", body.value("client_message_id")}}));
        });
        composer =
            std::make_unique<ConversationComposer>(h.store.get(), h.fx.api.get(), nullptr, id, std::nullopt);
        // The chat is dereferenced without a check, which relies on start() above having put it in
        // the store.
        composer->setChat(*h.store->chatById(id));
        composer->resize(720, 360);
        composer->show();
        return QTest::qWaitForWindowExposed(composer.get());
    }
    ComposerTextEdit *field() const { return composer->composer()->field(); }
    // Collects the JSON bodies of the sends recorded for this chat. The list is built anew on each
    // call, so it can be polled with QTRY_COMPARE until a send arrives.
    QList<QJsonObject> posted(const QString &chatId)
    {
        QList<QJsonObject> bodies;
        for (const FakeRequest &request :
             h.server().requests("POST", "/api/v1/chats/" + chatId + "/messages"))
            bodies.append(request.jsonObject());
        return bodies;
    }
};

// The theme belongs to the whole process, not to a window, so a test that turns it dark affects
// what follows until cleanup() turns it back.
void setTheme(bool dark)
{
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with a _data slot supplying the
// rows of the slot it is named after, and init() and cleanup() around each row. The first test
// checks which libraries are loaded in the process, so it has to stay ahead of the other test
// slots. Clipboard, theme and share intake are shared by the whole process, which is why they are
// reset between tests.
class TestSharePaste : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void htmlReaderIsOpenedOnFirstPaste();
    void htmlBecomesTextAndEntities_data();
    void htmlBecomesTextAndEntities();
    void plainTextIsTidied_data();
    void plainTextIsTidied();
    void pastedPicturesAreNamedByKind_data();
    void pastedPicturesAreNamedByKind();
    void composerPastesFormattingAndSendsIt();
    void insertedPictureGoesToTheSendFlow();
    void dialogPasteIsPlainAndVideosPlay();
    void dialogEmojiPickerSearches();
    void sharePreviewZoomsPlaysAndSends();
    void sharePreviewScreens_data();
    void sharePreviewScreens();
    void sharedArgumentsAreRead();
    void sharedFilesReachTheChosenChat();
    void sharedTextWaitsInTheComposer();
    void shareOffersOnlyChatsThatTakeContent();
    void replyStripShowsThePicture_data();
    void replyStripShowsThePicture();

private:
    // One folder for the whole run, deleted with the test object. Tests that write the same file
    // name overwrite each other's file, so each writes its files before using them.
    QTemporaryDir m_files;
};

// The clipboard outlives a test, so without this a paste could bring in what an earlier test had
// copied.
void TestSharePaste::init()
{
    QGuiApplication::clipboard()->clear();
}

// Runs after a failed test too. A check that returns early from a dark row therefore leaves
// neither the dark theme nor pending shared content to the next test.
void TestSharePaste::cleanup()
{
    setTheme(false);
    (void)ShareIntake::instance().take();
}

// Runs first: no paste of this process has read markup before it.
void TestSharePaste::htmlReaderIsOpenedOnFirstPaste()
{
    // Looks for a library name among the files mapped into this process, which Linux lists under
    // /proc. If the list cannot be read the answer is false, so the two positive checks at the end
    // would fail rather than the test passing unnoticed.
    const auto mapped = [](const QByteArray &name) {
        QFile maps(u"/proc/self/maps"_s);
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
    };
    // These hold only while nothing has loaded the reader yet. Linking the test or the application
    // directly against either library would break them, as would a paste made earlier in the
    // process.
    QVERIFY(!mapped("libxml2"));
    QVERIFY(!mapped("libkestrano_htmlpaste"));
    // Text without markup never needs the reader.
    const std::optional<PastedText> plain = RichPaste::pastedFrom(u"just words"_s, u"just words"_s);
    QVERIFY(plain);
    QCOMPARE(plain->text, u"just words"_s);
    QVERIFY(!mapped("libxml2"));

    const std::optional<PastedText> first =
        RichPaste::pastedFrom(u"<p>Meet <b>here</b></p>"_s, u"Meet here"_s);
    QVERIFY(first);
    QCOMPARE(first->text, u"Meet here"_s);
    QCOMPARE(first->entities.size(), 1);
    // In "Meet here" the bold word starts after four letters and a blank, so the entity has offset
    // 5 and length 4. The paragraph tag adds no entity.
    QCOMPARE(first->entities.front().toString(), (TextEntity{u"bold"_s, 5, 4, {}, {}, {}}).toString());
    QVERIFY(mapped("libkestrano_htmlpaste"));
    QVERIFY(mapped("libxml2"));
}

// Each row gives markup, the text it must become and the entities in the order of their offsets.
// Offsets refer to the finished text, after markers, line breaks and collapsed blanks have been
// put in.
void TestSharePaste::htmlBecomesTextAndEntities_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Entities>("entities");
    QTest::newRow("bold and italic") << u"<b>bold</b> and <i>it</i>"_s << u"bold and it"_s
                                     << Entities{entity("bold", 0, 4), entity("italic", 9, 2)};
    // The header lines that come before the first tag and the fragment comments leave no text,
    // while the blank between the bold word and the emoji is kept.
    QTest::newRow("windows header before the markup")
        << u"Version:0.9\r\nStartHTML:71\r\n<html><body><!--StartFragment--><strong>Hi</strong> "
           u"😀<!--EndFragment--></body></html>"_s
        << u"Hi 😀"_s << Entities{entity("bold", 0, 2)};
    // Blanks around the address are trimmed. "see " takes four units, so the link starts at 4 and
    // covers the eight units of "the site".
    QTest::newRow("https link") << u"<span>see</span> <a href=' https://example.org/a?b=1 '>the site</a>"_s
                                << u"see the site"_s
                                << Entities{entity("text_link", 4, 8, u"https://example.org/a?b=1"_s)};
    // A refused address costs just the link: the text inside the element still comes through. The
    // next three rows expect the same of other addresses.
    QTest::newRow("javascript link stays plain")
        << u"<a href='javascript:alert(1)'>x</a>"_s << u"x"_s << Entities{};
    QTest::newRow("mail link stays plain") << u"<a href='mailto:a@b.c'>x</a>"_s << u"x"_s << Entities{};
    QTest::newRow("user name before the host stays plain")
        << u"<a href='https://ann@example.org/'>x</a>"_s << u"x"_s << Entities{};
    // The address is 20 characters before the filler, so with 2030 more it is 2050 long, and the
    // link is dropped while its text stays.
    QTest::newRow("overlong link stays plain")
        << u"<a href='https://example.org/%1'>x</a>"_s.arg(QString(2030, u'a')) << u"x"_s << Entities{};
    // A font weight in the style overrides the tag: the outer wrapper is not bold, 700 is bold,
    // and 400 is not, even with the property in capitals. Of "a b c" that leaves the letter at
    // offset 2.
    QTest::newRow("normal weight wrapper")
        << u"<b style='font-weight: normal;'><span>a</span> <b style='font-weight:700'>b</b> "
           u"<b style='FONT-WEIGHT: 400'>c</b></b>"_s
        << u"a b c"_s << Entities{entity("bold", 2, 1)};
    // Numbering starts at the given 3, and the nested list does not use up a number, so the next
    // outer item is 4. Nested items are indented by two blanks, and a blank line parts the whole
    // list from the paragraphs.
    QTest::newRow("ordered list with a nested list")
        << u"<p>Intro</p><ol start='3'><li>a<ul><li>x</li><li>y</li></ul></li><li>b</li></ol><p>End</p>"_s
        << u"Intro\n\n3. a\n  - x\n  - y\n4. b\n\nEnd"_s << Entities{};
    // A start that is not a number falls back to 1. The marker "1. " is part of the text, so the
    // bold letter moves to offset 3.
    QTest::newRow("ordered list with a bad start") << u"<ol start='x'><li><b>a</b></li><li>b</li></ol>"_s
                                                   << u"1. a\n2. b"_s << Entities{entity("bold", 3, 1)};
    // The number after 2147483647 must go on to 2147483648 instead of wrapping as a 32-bit integer
    // would. The first line is 13 units and a break, the second marker is 12, so the bold letter
    // sits at 14 + 12 = 26. Items without closing tags and blanks around the start value are
    // accepted too.
    QTest::newRow("ordered list at either end of the numbers")
        << u"<ol start='2147483647'><li>a<li><b>b</b></ol><ol start=' -2147483648 '><li>c</ol>"_s
        << u"2147483647. a\n2147483648. b\n\n-2147483648. c"_s << Entities{entity("bold", 26, 1)};
    // Cells are joined by a bar between blanks and rows by one line break; header cells count like
    // ordinary ones.
    QTest::newRow("table row") << u"<table><tr><td>a</td><td>b</td></tr><tr><th>c</th></tr></table>"_s
                               << u"a | b\nc"_s << Entities{};
    // The line break after the opening tag and those at the end of the block are dropped, leaving
    // the five units of "x = 1" at offset 5. Two breaks follow, so the italic text starts at 5 + 5
    // + 2 = 12. The language comes from the class with the "language-" prefix, not from the first
    // class.
    QTest::newRow("code block with a language")
        << u"<p>Run</p><pre><code class='hljs language-python'>\r\nx = 1\n\n</code></pre><p><i>ok</i></p>"_s
        << u"Run\n\nx = 1\n\nok"_s
        << Entities{entity("pre", 5, 5, std::nullopt, u"python"_s), entity("italic", 12, 2)};
    // Bold inside the block is ignored, so one entity covers all six units. Here the language is
    // on the block itself, with the shorter "lang-" prefix.
    QTest::newRow("code block takes no inner format")
        << u"<pre class='lang-c++'><b>int</b> x;</pre>"_s << u"int x;"_s
        << Entities{entity("pre", 0, 6, std::nullopt, u"c++"_s)};
    // The blank after "a" stays in the bold entity because text follows it. The one after "b" ends
    // the paragraph and is cut, so the italic entity shrinks from 2 to 1, and the code entity at
    // the end of the text shrinks the same way.
    QTest::newRow("trailing blanks are cut from the entities that hold them")
        << u"<p><b>a </b><i>b </i></p><p><b>c</b> <code>d </code></p>"_s << u"a b\n\nc d"_s
        << Entities{entity("bold", 0, 2), entity("italic", 2, 1), entity("bold", 5, 1), entity("code", 7, 1)};
    // One break tag gives one line break, but three in a row give no more than a single blank
    // line.
    QTest::newRow("paragraphs and breaks")
        << u"<p>a</p><p>b<br>c<br><br><br>d</p>"_s << u"a\n\nb\nc\n\nd"_s << Entities{};
    // The title, style, script and button leave nothing behind. In the emphasised text the run of
    // blanks and the line break become one blank and the outer ones go, which leaves a length of
    // 3.
    QTest::newRow("skipped elements and whitespace")
        << u"<head><title>T</title><style>b{}</style></head><body>  <script>x()</script><em> a \n b "
           u"</em><button>No</button></body>"_s
        << u"a b"_s << Entities{entity("italic", 0, 3)};
    // The heading is set apart by a blank line although no paragraph follows it. "Title" with two
    // breaks is 7 units and "text " is 5 more, which puts the code at 12.
    QTest::newRow("heading is bold on its own line")
        << u"<h2>Title</h2>text <code>x()</code>"_s << u"Title\n\ntext x()"_s
        << Entities{entity("bold", 0, 5), entity("code", 12, 3)};
    QTest::newRow("empty format gives nothing") << u"<b></b><i> </i>a"_s << u"a"_s << Entities{};
    // Without a tag the result is an empty text, not the input: reading markup has nothing to
    // offer here, and the plain text has to be used instead.
    QTest::newRow("no markup") << u"just text"_s << QString() << Entities{};
    QTest::newRow("text before the first tag is a header")
        << u"header <b>x</b>"_s << u"x"_s << Entities{entity("bold", 0, 1)};
    // The string literal keeps its full length across the NUL, so the markup after it does reach
    // the reader and must be left out of the result.
    QTest::newRow("cut at a NUL") << u"<b>a</b>\u0000<i>b</i>"_s << u"a"_s << Entities{entity("bold", 0, 1)};
}

void TestSharePaste::htmlBecomesTextAndEntities()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    QFETCH(Entities, entities);
    const PastedText pasted = RichPaste::htmlToPasted(html);
    QCOMPARE(pasted.text, text);
    // The sizes are compared before the loop, and a failed QCOMPARE leaves the function, so the
    // index below stays within both lists.
    QCOMPARE(pasted.entities.size(), entities.size());
    for (qsizetype i = 0; i < entities.size(); ++i) {
        QCOMPARE(pasted.entities[i].toString(), entities[i].toString());
        QCOMPARE(pasted.entities[i].language, entities[i].language);
    }
}

// A missing html or plain value stands for a clipboard without that format, and a missing text
// means that there is nothing to paste. The last column is how many entities come with the text.
void TestSharePaste::plainTextIsTidied_data()
{
    QTest::addColumn<std::optional<QString>>("html");
    QTest::addColumn<std::optional<QString>>("plain");
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<int>("entities");
    QTest::newRow("four CRLF breaks")
        << std::optional<QString>() << std::optional(u"one\r\n\r\n\r\n\r\ntwo"_s)
        << std::optional(u"one\n\ntwo"_s) << 0;
    // Lines holding just blanks count as empty: those at either end are dropped and the three in
    // the middle become one. Blanks on lines that have text stay, both the indent before "lead"
    // and the two after "end".
    QTest::newRow("blank lines around")
        << std::optional<QString>() << std::optional(u" \n\t\n  lead\n \n \n \nend  \n  \n"_s)
        << std::optional(u"  lead\n\nend  "_s) << 0;
    QTest::newRow("only blank lines")
        << std::optional<QString>() << std::optional(u"\n \r\n\t\n"_s) << std::optional<QString>() << 0;
    // Markup that gives no entities is passed over for the plain text, whose CRLF breaks become
    // single line feeds.
    QTest::newRow("html without formatting uses the plain text")
        << std::optional(u"<p>a</p><p>b</p>"_s) << std::optional(u"a\r\n\r\nb"_s)
        << std::optional(u"a\n\nb"_s) << 0;
    // The two formats differ on purpose: getting the paragraph break and one entity shows that the
    // text came from the markup and not from "a b".
    QTest::newRow("formatted html wins") << std::optional(u"<p><b>a</b></p><p>b</p>"_s)
                                         << std::optional(u"a b"_s) << std::optional(u"a\n\nb"_s) << 1;
    QTest::newRow("nothing at all") << std::optional(u""_s) << std::optional<QString>()
                                    << std::optional<QString>() << 0;
    // Markup past the bound is not read, nor is markup whose text would grow
    // past it (list markers of deep lists are longer than their tags).
    const QString formatted = u"<b>a</b>"_s;
    QString longMarkup = formatted;
    // Each pass adds 8 characters and the loop ends just past the bound. The bold start would give
    // an entity if the markup were read, so the expected count of 0 shows that it was not.
    while (longMarkup.size() <= PastedText::kMaxHtmlLength)
        longMarkup += u"<p>x</p>"_s;
    QTest::newRow("markup past the bound uses the plain text")
        << std::optional(longMarkup) << std::optional(u"a x"_s) << std::optional(u"a x"_s) << 0;
    QString deepList = formatted + u"<ul>"_s.repeated(120);
    // Each pass adds 5 characters and runs only while the length is below the bound less 5, so the
    // markup itself ends below the bound. It is the text made from it, with its deep indents, that
    // goes past.
    while (deepList.size() < PastedText::kMaxHtmlLength - 5)
        deepList += u"<li>x"_s;
    QTest::newRow("text past the bound uses the plain text")
        << std::optional(deepList) << std::optional(u"a - x"_s) << std::optional(u"a - x"_s) << 0;
    // The bold start and each paragraph are 8 characters, so the total is 8 times the whole part
    // of the bound divided by 8. For a bound of 80 that would be 9 paragraphs and 8 + 72 = 80
    // characters, the longest that still fits.
    const int paragraphs = int(PastedText::kMaxHtmlLength / 8 - 1);
    QTest::newRow("markup at the bound is read")
        << std::optional(formatted + u"<p>x</p>"_s.repeated(paragraphs)) << std::optional(u"a x"_s)
        << std::optional(u"a"_s + u"\n\nx"_s.repeated(paragraphs)) << 1;
}

void TestSharePaste::plainTextIsTidied()
{
    QFETCH(std::optional<QString>, html);
    QFETCH(std::optional<QString>, plain);
    QFETCH(std::optional<QString>, text);
    QFETCH(int, entities);
    const std::optional<PastedText> pasted = RichPaste::pastedFrom(html, plain);
    // Presence is compared first, so the expected text below is dereferenced only when the row has
    // one.
    QCOMPARE(pasted.has_value(), text.has_value());
    if (pasted) {
        QCOMPARE(pasted->text, *text);
        QCOMPARE(pasted->entities.size(), entities);
    }
}

// All rows are offered to the paste as image/png, so a suffix other than png shows that the
// leading bytes decide and not the declared type. The last column tells whether the file must hold
// exactly the pasted bytes.
void TestSharePaste::pastedPicturesAreNamedByKind_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("unchanged");
    QTest::newRow("png") << encoded("PNG") << u"png"_s << true;
    QTest::newRow("jpeg") << encoded("JPEG") << u"jpg"_s << true;
    // The PNG signature is 8 bytes long; replacing it with a GIF header gives data that is
    // recognised as GIF but is no valid GIF. Passing unchanged shows that a known kind is kept
    // without being re-encoded.
    QTest::newRow("gif") << QByteArray("GIF89a") + encoded("PNG").mid(8) << u"gif"_s << true;
    // The length is given because the data holds NUL bytes, at which a plain C string would end.
    QTest::newRow("webp") << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) << u"webp"_s << true;
    QTest::newRow("bitmap is made png") << encoded("BMP") << u"png"_s << false;
    QTest::newRow("undecodable kept as it came") << QByteArray("%PDF-1.4\n% pasted") << u"png"_s << true;
}

void TestSharePaste::pastedPicturesAreNamedByKind()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, suffix);
    QFETCH(bool, unchanged);
    // The name format, fixed: one padded field each, the year whole.
    QCOMPARE(PastedFiles::pastedImageName(QDateTime(QDate(2025, 3, 4), QTime(9, 5, 3)), u"png"_s),
             u"image_2025-03-04_09-05-03.png"_s);
    // A RIFF picture is known by bytes 8 to 11, so 11 bytes with the last letter missing are too
    // few, as are three bytes of the PNG signature. Both must give no kind.
    QCOMPARE(PastedFiles::imageKindOf(QByteArray("RIFF\0\0\0\0WEB", 11)), std::nullopt);
    QCOMPARE(PastedFiles::imageKindOf(QByteArray("\x89PN")), std::nullopt);

    QMimeData data;
    data.setData(u"image/png"_s, bytes);
    const std::optional<PrivateTempFile::Written> written = runSync(PastedFiles::writeContent(&data));
    QVERIFY(written);
    const QFileInfo info(written->file);
    QCOMPARE(info.suffix(), suffix);
    // The name carries the time of the paste, which the test does not control, so here its shape
    // is checked and not its value.
    QVERIFY2(QRegularExpression(u"^image_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\."_s)
                 .match(info.fileName())
                 .hasMatch(),
             qPrintable(info.fileName()));
    QFile file(written->file);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray kept = file.readAll();
    if (unchanged)
        QCOMPARE(kept, bytes);
    else
        QCOMPARE(QImage::fromData(kept, "PNG").pixelColor(3, 3), QColor(Qt::magenta));
    // Each paste has a folder of its own.
    const std::optional<PrivateTempFile::Written> again = runSync(PastedFiles::writeContent(&data));
    // Two pastes within the same second get the same time in their names; separate folders keep
    // the second from replacing the first.
    QVERIFY(again && again->folder != written->folder);
    // These folders were made by the paste and not under the test's own folder, so they are
    // removed by hand.
    PrivateTempFile::remove(written->folder);
    PrivateTempFile::remove(again->folder);
}

// Follows a formatted paste from the clipboard through the draft to the request on the server,
// then checks how plain text and blank text are pasted.
void TestSharePaste::composerPastesFormattingAndSendsIt()
{
    Conversation c;
    QVERIFY(c.open(chat("c1", {{"type", "direct"}})));
    c.composer->controller()->setWithEntities(u"Note: "_s);
    auto *data = new QMimeData;
    data->setHtml(u"<meta charset='utf-8'><b>Zoë's</b> list 🌿<ul><li><a href='https://example.org/x'>one</a>"
                  u"</li><li>two</li></ul>"_s);
    data->setText(u"Zoë's list 🌿\n- one\n- two"_s);
    // The clipboard takes ownership of the data, which is why it is allocated with new and not
    // deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    c.field()->setFocus();
    QTest::keyClick(c.field(), Qt::Key_V, Qt::ControlModifier);
    QTRY_COMPARE(c.composer->controller()->text(), u"Note: Zoë's list 🌿\n\n- one\n- two"_s);
    const QList<TextEntity> &entities = c.composer->controller()->entities();
    QCOMPARE(entities.size(), 2);
    // The draft's "Note: " shifts the pasted entities by 6. The emoji counts as two units, so the
    // link lies behind 6 + 13 units of the first line, two line breaks and the marker "- ", at 6 +
    // 13 + 2 + 2 = 23.
    QCOMPARE(entities[0].toString(), entity("bold", 6, 5).toString());
    QCOMPARE(entities[1].toString(), entity("text_link", 23, 3, u"https://example.org/x"_s).toString());
    // The send button follows the pasted text, and the entities go out with it.
    QTRY_VERIFY(c.composer->composer()->inputs().hasContent);
    QTest::keyClick(c.field(), Qt::Key_Return);
    QTRY_COMPARE(c.posted("c1").size(), 1);
    const QJsonArray sent = c.posted("c1").first().value("entities").toArray();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[1].toObject().value("url").toString(), u"https://example.org/x"_s);

    // Plain text is tidied; with nothing to paste the draft stays.
    QGuiApplication::clipboard()->setText(u"\r\n\r\nHello\r\n\r\n\r\nthere\r\n"_s);
    QTest::keyClick(c.field(), Qt::Key_V, Qt::ControlModifier);
    // The whole text is compared, so this also shows that sending had emptied the field.
    QTRY_COMPARE(c.composer->controller()->text(), u"Hello\n\nthere"_s);
    QGuiApplication::clipboard()->setText(u"\n \n"_s);
    QTest::keyClick(c.field(), Qt::Key_V, Qt::ControlModifier);
    // A paste that must not happen gives nothing to wait for, so a wrong one gets a moment to show
    // up before the draft is compared.
    QTest::qWait(50);
    QCOMPARE(c.composer->controller()->text(), u"Hello\n\nthere"_s);
}

// Hands picture data straight to the field, as an input method does, and follows it through the
// signal, the file and the dialog to the sent message and the removal of the file.
void TestSharePaste::insertedPictureGoesToTheSendFlow()
{
    Conversation c;
    QVERIFY(c.open(chat("c1", {{"type", "direct"}})));
    c.composer->controller()->setWithEntities(u"Caption from the draft"_s);
    // Empty picture data from the input method is ignored.
    QSignalSpy inserted(c.composer->composer(), &ChatComposer::contentInserted);
    QMimeData empty;
    empty.setData(u"image/webp"_s, {});
    // The field accepts empty picture data as a kind it can take, yet inserting it emits no
    // signal.
    QVERIFY(c.field()->canInsertFromMimeData(&empty));
    c.field()->insertFromMimeData(&empty);
    QCOMPARE(inserted.count(), 0);
    QMimeData picture;
    // The type is the common misspelling of image/jpeg. The signal passes it on as it came, and
    // the file still ends in .jpg.
    picture.setData(u"image/jpg"_s, encoded("JPEG"));
    c.field()->insertFromMimeData(&picture);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first().at(1).toString(), u"image/jpg"_s);
    SendFilesDialog *dialog = shownTop<SendFilesDialog>();
    QVERIFY(dialog);
    const QString file = dialog->items().first().file;
    QVERIFY2(QFileInfo(file).fileName().startsWith(u"inserted_"_s), qPrintable(file));
    QCOMPARE(QFileInfo(file).suffix(), u"jpg"_s);
    // The dialog starts with a copy of the draft as its caption, while the composer keeps its own
    // text until something is sent.
    QCOMPARE(dialog->caption()->text(), u"Caption from the draft"_s);
    // Nothing of the picture lands in the text.
    QCOMPARE(c.composer->controller()->text(), u"Caption from the draft"_s);
    // While the dialog may still send it, clearing the temporary files spares it.
    runSync(DeviceStorage::clearTemporary({}));
    QVERIFY(QFileInfo::exists(file));
    dialog->send();
    QTRY_COMPARE(c.posted("c1").size(), 1);
    QCOMPARE(c.posted("c1").first().value("type").toString(), u"image"_s);
    QCOMPARE(c.posted("c1").first().value("body").toString(), u"Caption from the draft"_s);
    // The file's folder goes once the send is done with it, which happens some time after the
    // request is counted, so this is polled.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QFileInfo(file).absolutePath()), kTestConditionLimitMs);
}

// Uses a real clip and a file that just has a video's name, to cover a working and a failing
// player side by side in one dialog.
void TestSharePaste::dialogPasteIsPlainAndVideosPlay()
{
    const std::optional<QString> clip = makeVideoClip(m_files.path(), 2);
    // Without the means to make a clip the test is skipped rather than failed, as nothing could be
    // played.
    if (!clip)
        QSKIP("GStreamer cannot make a test clip here");
    // The decoder goes by the bytes, the dialog by the name.
    const QString video = m_files.filePath(u"Sunset over the Ría de Vigo — long evening walk 🌅.mp4"_s);
    // QFile::copy() does not overwrite, so an existing target has to be removed first.
    QFile::remove(video);
    QVERIFY(QFile::copy(*clip, video));
    const QString broken = writeFile(m_files.path(), u"broken.mp4"_s, "not a video");
    SendFilesDialog dialog(nullptr, {video, broken}, false, {});
    dialog.resize(520, 760);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Both files count as videos by their names, although one of them holds no video data.
    QCOMPARE(dialog.title(), u"Send 2 videos"_s);
    auto players = dialog.findChildren<VideoFilePreview *>();
    QCOMPARE(players.size(), 2);
    // Decoding may already have failed by now. If the first player has not failed it is taken as
    // the playable one, which matches the order of the files; the waits below then confirm both
    // roles.
    VideoFilePreview *playable = players[0]->hasFailed() ? players[1] : players[0];
    VideoFilePreview *failing = playable == players[0] ? players[1] : players[0];
    QTRY_VERIFY_WITH_TIMEOUT(failing->hasFailed(), kTestConditionLimitMs);
    QTRY_VERIFY_WITH_TIMEOUT(playable->isReady(), kTestConditionLimitMs);
    QVERIFY(!playable->hasFailed());
    // Being ready does not start playback; the click below does, and the next click stops it
    // again.
    QVERIFY(!playable->isPlaying());
    QTest::mouseClick(playable, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(playable->isPlaying(), kTestConditionLimitMs);
    // The state alone would not show that decoding works, so the test waits for an actual frame
    // too.
    QTRY_VERIFY_WITH_TIMEOUT(!playable->frame().isNull(), kTestConditionLimitMs);
    QTest::mouseClick(playable, Qt::LeftButton);
    QTRY_VERIFY(!playable->isPlaying());
    // Ctrl+V in the caption: formatted text comes in plain, as the field
    // offers no formatting.
    auto *data = new QMimeData;
    data->setHtml(u"<p>From <i>the</i> <b>pier</b></p>"_s);
    data->setText(u"From the pier"_s);
    QGuiApplication::clipboard()->setMimeData(data);
    auto *caption = dialog.findChild<ComposerTextEdit *>();
    QVERIFY(caption);
    caption->setFocus();
    QTest::keyClick(caption, Qt::Key_V, Qt::ControlModifier);
    QTRY_COMPARE(dialog.caption()->text(), u"From the pier"_s);
    QVERIFY(dialog.caption()->entities().isEmpty());
    QVERIFY(saveScreenShot(&dialog, u"send-files-videos"_s));
}

// Checks the search on its own first, then the picker in the dialog: its look, the sliding
// indicator, choosing a found emoji, and the dark theme.
void TestSharePaste::dialogEmojiPickerSearches()
{
    // value(0) gives an empty string for an empty list, so a search without results fails the
    // comparison instead of reading out of range. The heart is two code points, the second asking
    // for the coloured form.
    QCOMPARE(EmojiSearchPicker::search(u"red heart"_s).value(0), u"\u2764\uFE0F"_s);
    // Letter case is ignored, part of a word is enough, and the words may come in any order. A
    // query of blanks finds nothing rather than everything.
    QVERIFY(EmojiSearchPicker::search(u"GRIN"_s).contains(u"😁"_s));
    QVERIFY(EmojiSearchPicker::search(u"heart red"_s).contains(u"\u2764\uFE0F"_s));
    QVERIFY(EmojiSearchPicker::search(u"  "_s).isEmpty());
    const QString file = writeFile(m_files.path(), u"agenda.pdf"_s, "%PDF-1.4");
    // The recent emoji are kept in the settings, so they are emptied before the dialog opens;
    // otherwise the hint checked below might not show.
    ScreenConfig::write(u"emoji_recent"_s, QStringList{}, u"test"_s);
    SendFilesDialog dialog(nullptr, {file}, false, CaptionText{u"Agenda "_s, {}});
    dialog.resize(520, 700);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *picker = dialog.findChild<QWidget *>("send-files-emoji-picker");
    QVERIFY(picker && !picker->isVisible());
    QTest::mouseClick(dialog.findChild<QToolButton *>("send-files-emoji"), Qt::LeftButton);
    QVERIFY(picker->isVisible());
    auto *panel = picker->findChild<EmojiPickerView *>();
    auto *search = picker->findChild<EmojiSearchPicker *>();
    QVERIFY(panel && search && panel->isVisible());

    // Its own look: "No Recents" while none were used, emoji of 24 px, a bar
    // 46 px tall with muted icons but the chosen one's, and an indicator
    // that slides to the next category.
    auto *hint = panel->findChild<QLabel *>("emoji-recent-hint");
    QVERIFY(hint && hint->isVisible());
    QCOMPARE(hint->text(), u"No Recents"_s);
    QCOMPARE(static_cast<EmojiCellDelegate *>(panel->grid()->itemDelegate())->emojiSize(), 24);
    QCOMPARE(panel->findChild<QWidget *>("emoji-categories")->height(), 46);
    // Draws the button's icon and counts the pixels of exactly this colour, so an icon's state is
    // read from what is painted and not from a property.
    const auto shows = [](QToolButton *button, const QColor &colour) {
        const QImage icon = button->icon().pixmap(button->iconSize()).toImage();
        return pixelsOfColour(icon, icon.rect(), colour) > 0;
    };
    auto *recent = panel->findChild<QToolButton *>("emoji-category-0");
    auto *animals = panel->findChild<QToolButton *>("emoji-category-3");
    QVERIFY(shows(recent, colors().accent) && !shows(recent, colors().textMuted));
    QVERIFY(shows(animals, colors().textMuted) && !shows(animals, colors().accent));
    auto *indicator = panel->findChild<QWidget *>("emoji-category-indicator");
    QVERIFY(indicator && indicator->isVisible());
    QCOMPARE(indicator->geometry().left(), recent->x());
    animals->click();
    QVERIFY(shows(animals, colors().accent));
    // The slide is looked at on its own clock, so a busy machine cannot skip
    // past the frames in between.
    QPropertyAnimation *slide = nullptr;
    // The panel may have other animations, so the one looked for must both move the indicator and
    // be running right now.
    for (auto *animation : panel->findChildren<QPropertyAnimation *>())
        if (animation->targetObject() == indicator && animation->state() == QAbstractAnimation::Running)
            slide = animation;
    QVERIFY2(slide, "the indicator jumped instead of sliding");
    QCOMPARE(slide->duration(), 300);
    // Paused, the animation moves only when the test sets its time. At 150 of 300 ms the indicator
    // must be strictly between the two buttons.
    slide->pause();
    slide->setCurrentTime(150);
    QVERIFY(indicator->x() > recent->x() && indicator->x() < animals->x());
    slide->setCurrentTime(300);
    slide->stop();
    // The bar is 46 px tall and the indicator 2 px, so a top of 44 puts it right on the bottom
    // edge.
    QCOMPARE(indicator->geometry(), QRect(animals->x(), 44, animals->width(), 2));
    QVERIFY(saveScreenShot(&dialog, u"send-files-emoji-picker-light"_s));
    recent->click();
    // The last word is unfinished on purpose: the search has to match while the user is still
    // typing.
    QTest::keyClicks(search->field(), u"red hea"_s);
    QVERIFY(!panel->isVisible());
    QVERIFY(search->results()->isVisible());
    QCOMPARE(search->shown().value(0), u"\u2764\uFE0F"_s);
    QVERIFY(saveScreenShot(&dialog, u"send-files-emoji-search"_s));
    // The rectangle is in the coordinates of the list's viewport, so the click goes to the
    // viewport and not to the list itself.
    const QRect first = search->results()->visualItemRect(search->results()->item(0));
    QTest::mouseClick(search->results()->viewport(), Qt::LeftButton, {}, first.center());
    // The emoji is added to the caption that was there; the blank comes from the caption the
    // dialog was opened with.
    QCOMPARE(dialog.caption()->text(), u"Agenda \u2764\uFE0F"_s);
    // Nothing found says so; clearing the search brings the picker back.
    search->field()->setText(u"zzqqxx"_s);
    QVERIFY(search->shown().isEmpty());
    // The one row is the message and no emoji, which is why shown() is empty while the list has an
    // entry.
    QCOMPARE(search->results()->count(), 1);
    search->field()->clear();
    QVERIFY(panel->isVisible());
    QVERIFY(!search->results()->isVisible());

    AppTheme::instance().apply(Brightness::Dark);
    {
        SendFilesDialog dark(nullptr, {file}, false, {});
        dark.resize(520, 700);
        dark.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dark));
        QTest::mouseClick(dark.findChild<QToolButton *>("send-files-emoji"), Qt::LeftButton);
        QVERIFY(saveScreenShot(&dark, u"send-files-emoji-picker-dark"_s));
    }
    AppTheme::instance().apply(Brightness::Light);
}

// Goes through a picture, a video and a file shown as a document in one preview, then tries the
// caption's length limit from both sides.
void TestSharePaste::sharePreviewZoomsPlaysAndSends()
{
    const std::optional<QString> clip = makeVideoClip(m_files.path(), 2);
    if (!clip)
        QSKIP("GStreamer cannot make a test clip here");
    const QString photo = writeFile(m_files.path(), u"lake.png"_s, landscape({800, 500}));
    const QString video = m_files.filePath(u"walk.mp4"_s);
    QFile::remove(video);
    QVERIFY(QFile::copy(*clip, video));
    const QString notes = writeFile(m_files.path(), u"notes.webm"_s, QByteArray(2048, 'n'));
    QWidget window;
    window.resize(900, 640);
    window.show();
    SharePreview preview(&window, {photo, video, notes}, u"Shared 🌊"_s);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    QCOMPARE(preview.title(), u"1 of 3"_s);
    QCOMPARE(preview.findChild<QLabel *>("preview-count")->text(), u"3"_s);
    QVERIFY(preview.findChild<QToolButton *>("preview-edit")->isVisible());
    // The picture zooms with the wheel and pans.
    auto *picture = preview.findChild<ZoomableImage *>("preview-image");
    QVERIFY(picture && !picture->image().isNull());
    const QPoint centre = picture->rect().center();
    // The event is sent straight to the picture with its centre as the position. A wheel step is
    // 120 units, so 240 stands for two steps.
    QWheelEvent wheel(centre, picture->mapToGlobal(centre), {}, {0, 240}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(picture, &wheel);
    QVERIFY(picture->isZoomed());
    // Page 2 is the video: no Draw, and a click plays it.
    preview.setPage(1);
    QCOMPARE(preview.title(), u"2 of 3"_s);
    QVERIFY(!preview.findChild<QToolButton *>("preview-edit")->isVisible());
    auto *player = preview.findChild<VideoFilePreview *>();
    QTRY_VERIFY_WITH_TIMEOUT(player->isReady(), kTestConditionLimitMs);
    QTest::mouseClick(player, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), kTestConditionLimitMs);
    // Turning the page stops it; a .webm has no kind and shows as a document.
    preview.setPage(2);
    QTRY_VERIFY(!player->isPlaying());
    QVERIFY(!preview.findChild<QToolButton *>("preview-edit")->isVisible());
    QCOMPARE(preview.findChild<QLabel *>("preview-document-name")->text(), u"notes.webm"_s);
    QCOMPARE(preview.findChild<QLabel *>("preview-document-size")->text(), MediaTypes::formatBytes(2048));
    // Over the limit the caption is refused, at it accepted.
    auto *caption = preview.findChild<QPlainTextEdit *>("preview-caption");
    // A caption one character over the limit leaves the preview open. In the accepted one 4099
    // characters are typed, but the blanks around the 4096 letters are trimmed before counting.
    caption->setPlainText(QString(4097, u'a'));
    preview.send();
    QVERIFY(preview.isVisible());
    caption->setPlainText(u"  "_s + QString(4096, u'a') + u" "_s);
    preview.send();
    QCOMPARE(preview.result(), int(QDialog::Accepted));
}

void TestSharePaste::sharePreviewScreens_data()
{
    addThemeAndWidthRows(1000, 480);
}

void TestSharePaste::sharePreviewScreens()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    setTheme(dark);
    // The rows share these file names, so each row writes the same files again before opening its
    // own preview.
    const QString photo = writeFile(m_files.path(), u"lake.png"_s, landscape({1200, 800}));
    const QString document =
        writeFile(m_files.path(), u"Quarterly report — Ünïcødé figures and a very long name 📊.pdf"_s,
                  QByteArray(123456, 'p'));
    QWidget window;
    window.resize(width, 700);
    window.show();
    SharePreview preview(&window, {photo, document}, u"From the trip 🏔️"_s);
    preview.resize(width, 700);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    // Each row gets its own tag, so its screenshots do not replace those of another row.
    const QString tag = u"%1-%2"_s.arg(dark ? u"dark"_s : u"light"_s, width > 600 ? u"wide"_s : u"narrow"_s);
    QVERIFY(saveScreenShot(&preview, u"share-preview-picture-"_s + tag));
    // The picture first, with the count of what goes; then the document's name.
    QVERIFY(showsChild(&preview, u"preview-image"_s));
    QVERIFY(showsChild(&preview, u"preview-count"_s));
    QCOMPARE(preview.findChild<QLabel *>(u"preview-count"_s)->text(), u"2"_s);
    // The count is a badge on the Send button's corner, not a label beside it.
    const QWidget *sendButton = preview.findChild<QWidget *>(u"preview-send"_s);
    const QWidget *count = preview.findChild<QWidget *>(u"preview-count"_s);
    // The button and the badge may have different parents, so both areas are mapped to the preview
    // before they are compared.
    const QRect sendArea(sendButton->mapTo(&preview, QPoint(0, 0)), sendButton->size());
    const QRect countArea(count->mapTo(&preview, QPoint(0, 0)), count->size());
    // The badge's bottom left corner lies inside the button while its top and right edges reach
    // past it, which together place it across the top right corner.
    QVERIFY(sendArea.contains(countArea.bottomLeft()));
    QVERIFY(countArea.top() < sendArea.top() && countArea.right() > sendArea.right());
    preview.setPage(1);
    QVERIFY(saveScreenShot(&preview, u"share-preview-document-"_s + tag));
    QVERIFY(!showsChild(&preview, u"preview-image"_s));
    QVERIFY(showsChild(&preview, u"preview-document-name"_s));
}

// Covers three ways into the intake without a window: arguments of a first start, the hand-off
// from a later start, and the message for files that were left out.
void TestSharePaste::sharedArgumentsAreRead()
{
    const QString photo = writeFile(m_files.path(), u"photo 1.png"_s, encoded("PNG"));
    QDir(m_files.path()).mkpath(u"folder"_s);
    struct Case {
        QStringList arguments;
        std::optional<QString> text;
        QStringList files;
        QStringList skipped; // "name:reason"
    };
    const QString url = QUrl::fromLocalFile(photo).toString();
    const QList<Case> cases{
        {{u"--autostart"_s}, std::nullopt, {}, {}},
        {{u"--share"_s}, std::nullopt, {}, {}},
        {{u"video.mp4"_s, u"--share"_s, u"photo 1.png"_s, url, u"missing.pdf"_s, u"folder"_s},
         std::nullopt,
         {photo, photo},
         {u"missing.pdf:unreadable"_s, u"folder:unreadable"_s}},
        {{u"--share"_s, u"--text"_s, u"Look 🌅"_s, u"https://example.org/lake"_s, u"--text=second"_s},
         u"Look 🌅\nhttps://example.org/lake\nsecond"_s,
         {},
         {}},
    };
    for (const Case &c : cases) {
        const std::optional<SharedContent> content = ShareIntake::fromArguments(c.arguments, m_files.path());
        // A start without the switch gives no content at all, while the bare switch gives content
        // that is empty. The two are told apart here.
        QCOMPARE(content.has_value(), c.arguments.contains(u"--share"_s));
        if (!content)
            continue;
        QCOMPARE(content->text, c.text);
        QCOMPARE(content->files, c.files);
        QStringList skipped;
        for (const SharedContent::Skipped &s : content->skipped)
            skipped.append(s.name + u':' + s.reason);
        QCOMPARE(skipped, c.skipped);
    }
    // A later start's hand-off: its own folder, and nothing that is not one.
    const std::optional<SharedContent> handed = ShareIntake::fromHandOff(QString::fromUtf8(
        QJsonDocument(QJsonObject{{"cwd", m_files.path()}, {"args", QJsonArray{"photo 1.png"}}}).toJson()));
    QVERIFY(handed);
    QCOMPARE(handed->files, QStringList{photo});
    // In turn: an array where an object is needed, a folder that is not absolute, an argument that
    // is not a string, and text that is not JSON.
    for (const QString &bad : {u"[]"_s, u"{\"cwd\":\"relative\",\"args\":[]}"_s,
                               u"{\"cwd\":\"/tmp\",\"args\":[1]}"_s, u"not json"_s})
        QVERIFY(!ShareIntake::fromHandOff(bad));

    // The skipped-file line.
    QCOMPARE(ShareTarget::skippedText({{u"video.mp4"_s, u"too_large"_s}, {u"a"_s, u"x"_s}, {u"b"_s, u"x"_s}}),
             u"video.mp4 is too large to send (and 2 more)."_s);
    QCOMPARE(ShareTarget::skippedText({{u"notes.txt"_s, u"unreadable"_s}}), u"Couldn't read notes.txt."_s);
}

// Runs the whole path in the home window: offered content, the chat picker, the preview, and two
// messages on the server.
void TestSharePaste::sharedFilesReachTheChosenChat()
{
    HomeHarness h;
    h.conv->addUser({"u2", QStringLiteral("Amélie Dubois 🌸"), {}, "amelie"});
    const QString chat = h.conv->addDirectChat("u1", "u2", "c1");
    FakeMedia media(h.server);
    QVERIFY(h.start(1280, 800));
    const QString photo = writeFile(m_files.path(), u"lake.png"_s, landscape({400, 300}));
    const QString notes = writeFile(m_files.path(), u"notes.txt"_s, "notes");
    // Content with only skipped files says so, and asks for no chat.
    runSync(ShareIntake::instance().start({u"--share"_s, m_files.filePath(u"gone.pdf"_s)}));
    QTRY_COMPARE(h.snackText(), u"Couldn't read gone.pdf."_s);
    // Gives a picker that should not open the time to appear before the windows are searched for
    // one.
    QTest::qWait(50);
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<ChatPicker *>(w) || !w->isVisible());
    // A page opened meanwhile is closed when the chat is chosen.
    h.navigator->push(new QWidget);
    SharedContent content;
    content.text = u"From the lake 🌊"_s;
    content.files = {photo, notes};
    // A skipped file does not hold back the rest: its message is shown while the picker still
    // opens for the two good files.
    content.skipped = {{u"huge.mkv"_s, u"too_large"_s}};
    ShareIntake::instance().offer(content);
    ChatPicker *picker = shownTop<ChatPicker>(u"chat-picker"_s);
    QVERIFY(picker);
    QCOMPARE(picker->findChild<QLabel *>("chat-picker-title")->text(), u"Share to…"_s);
    QTRY_COMPARE(h.snackText(), u"huge.mkv is too large to send."_s);
    picker->choose(chat);
    SharePreview *preview = shownTop<SharePreview>(u"share-preview"_s);
    QVERIFY(preview);
    // A depth of 1 shows that the page pushed above is gone.
    QCOMPARE(h.navigator->depth(), 1);
    QCOMPARE(preview->caption(), u"From the lake 🌊"_s);
    QCOMPARE(preview->title(), u"1 of 2"_s);
    preview->send();
    QTRY_COMPARE_WITH_TIMEOUT(h.server.requests("POST", "/api/v1/chats/c1/messages").size(), 2,
                              kTestConditionLimitMs);
    // The caption goes with the picture, the first file.
    QJsonObject picture;
    QJsonObject other;
    // The two sends may reach the server in either order, so the requests are told apart by their
    // type and not by their place in the list.
    for (const FakeRequest &request : h.server.requests("POST", "/api/v1/chats/c1/messages"))
        (request.jsonObject().value("type").toString() == u"image"_s ? picture : other) =
            request.jsonObject();
    QCOMPARE(picture.value("body").toString(), u"From the lake 🌊"_s);
    QCOMPARE(other.value("type").toString(), u"document"_s);
    QVERIFY(other.value("body").toString().isEmpty());
    // The composer stays as it was.
    auto *thread = h.window->findChild<ChatThreadScreen *>("chat-thread-" + chat);
    QVERIFY(thread);
    auto *composer = qobject_cast<ConversationComposer *>(thread->composer());
    QVERIFY(composer->controller()->text().isEmpty());
}

// Text without files skips the preview: it is put into the chosen chat's composer and waits there
// for the user to send it.
void TestSharePaste::sharedTextWaitsInTheComposer()
{
    HomeHarness h;
    h.conv->addUser({"u2", QStringLiteral("Bob Stone"), {}, "bob"});
    const QString chat = h.conv->addDirectChat("u1", "u2", "c2");
    QVERIFY(h.start(1280, 800));
    // Empty content says there is nothing to send.
    ShareIntake::instance().offer(SharedContent{});
    QTRY_COMPARE(h.snackText(), u"There's nothing there Kestrano can send."_s);
    SharedContent content;
    content.text = u"https://example.org/article"_s;
    ShareIntake::instance().offer(content);
    ChatPicker *picker = shownTop<ChatPicker>(u"chat-picker"_s);
    QVERIFY(picker);
    picker->choose(chat);
    ChatThreadScreen *thread = nullptr;
    // The thread screen appears some time after the choice, so the pointer is looked up again on
    // each try and kept once it is found.
    QTRY_VERIFY((thread = h.window->findChild<ChatThreadScreen *>("chat-thread-" + chat)));
    auto *composer = qobject_cast<ConversationComposer *>(thread->composer());
    QTRY_COMPARE(composer->controller()->text(), u"https://example.org/article"_s);
    QTRY_VERIFY(composer->composer()->inputs().hasContent);
    // Sharing text must not send it, so the server has had no message for this chat.
    QCOMPARE(h.server.requests("POST", "/api/v1/chats/c2/messages").size(), 0);
    // Shared again into the open chat: the open composer takes it.
    content.text = u"Second thought"_s;
    ShareIntake::instance().offer(content);
    picker = shownTop<ChatPicker>(u"chat-picker"_s);
    QVERIFY(picker);
    picker->choose(chat);
    // The composer found earlier is still the one in use, and the new text has replaced the old
    // draft rather than being added to it.
    QTRY_COMPARE(composer->controller()->text(), u"Second thought"_s);
}

// Shared content is offered only to chats the user may post in: not the
// service chat or a forum, a group only while some kind of content may be
// sent, a channel only with the right to post.
void TestSharePaste::shareOffersOnlyChatsThatTakeContent()
{
    HomeHarness h;
    h.conv->addUser({"u2", QStringLiteral("Bob Stone"), {}, "bob"});
    // Starts with each kind of content refused; allowing polls alone in the second set must be
    // enough for the group to be offered.
    QJsonObject nothingToSend;
    for (const QString &key : GroupPermissions::sendKeys())
        nothingToSend.insert(key, false);
    QJsonObject pollsOnly = nothingToSend;
    pollsOnly.insert("send_polls", true);
    struct Case {
        QString id;
        QString type;
        QJsonObject fields;
        bool offered;
    };
    const QList<Case> cases{
        {"direct", "direct", {}, true},
        {"service", "direct", {{"is_service", true}}, false},
        {"open-group", "group", {}, true},
        {"forum", "group", {{"is_forum", true}}, false},
        {"muted-members", "group", {{"my_permissions", nothingToSend}}, false},
        {"polls-only", "group", {{"my_permissions", pollsOnly}}, true},
        {"channel-poster", "channel", {{"my_rights", QJsonObject{{"post_messages", true}}}}, true},
        {"channel-reader", "channel", {}, false},
    };
    QStringList offered;
    for (const Case &c : cases) {
        if (c.type == "direct")
            h.conv->addDirectChat("u1", "u2", c.id);
        else
            h.conv->addGroupChat(c.id, {"u1", "u2"}, c.id);
        // A channel is made as a group first and then changed in type, before its own fields are
        // put on top.
        if (c.type == "channel")
            h.conv->setChatType(c.id, "channel");
        h.conv->updateChat(c.id, c.fields);
        if (c.offered)
            offered.append(c.id);
    }
    QVERIFY(h.start(1280, 800));
    // The service chat may stay out of the list altogether; the others are all there.
    QTRY_VERIFY(std::all_of(cases.begin(), cases.end(),
                            [&](const Case &c) { return c.id == "service" || h.store->chatById(c.id); }));
    SharedContent content;
    content.text = u"Look 👀"_s;
    ShareIntake::instance().offer(content);
    ChatPicker *picker = shownTop<ChatPicker>(u"chat-picker"_s);
    QVERIFY(picker);
    QStringList shown = picker->shownIds();
    // The saved messages entry is offered as well but is none of the cases, so it is taken out.
    // Both lists are then sorted, since the order is not what is tested.
    shown.removeAll(ChatPicker::kSaved);
    shown.sort();
    offered.sort();
    QCOMPARE(shown, offered);
    picker->reject();
}

void TestSharePaste::replyStripShowsThePicture_data()
{
    addThemeAndWidthRows(720, 400);
}

// Checks which messages have a reply picture at all, then the strip itself for a text, a picture
// and a picture marked as a spoiler.
void TestSharePaste::replyStripShowsThePicture()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    setTheme(dark);
    Conversation c;
    const QJsonObject chatJson = chat("c1", {{"type", "direct"}});
    // The conversation is set up by hand instead of through open(), because the files must exist
    // on the fake media server before the messages that refer to them are built and loaded.
    QVERIFY(c.h.start({chatJson}));
    FakeMedia media(c.h.server());
    const QJsonObject photoMedia = media.addFile("m1", landscape({320, 200}), "image/png", "lake.png");
    QJsonObject spoiler = media.addFile("m2", landscape({320, 200}), "image/png", "secret.png");
    spoiler.insert("spoiler", true);
    const QJsonObject photo =
        message("p1", "c1", "u2", 1, {{"type", "image"}, {"media", photoMedia}, {"body", "The lake"}});
    const QJsonObject hidden = message("p2", "c1", "u2", 2, {{"type", "image"}, {"media", spoiler}});
    const QJsonObject text = message("t1", "c1", "u2", 3, {{"body", "Just words"}});
    c.h.loadWindow("c1", {text, hidden, photo});
    // Only photos and videos that are neither deleted nor moderated have one.
    MessageData data;
    // One message is changed step by step: deleted, then moderated, then a document, then a video.
    // Each refusal therefore has a single cause.
    data.id = u"x"_s;
    data.type = u"image"_s;
    data.media = std::make_shared<const Media>();
    MessageExtra extra;
    extra.deletedAt = u"2026-01-01T00:00:00Z"_s;
    data.extra = std::make_shared<const MessageExtra>(extra);
    QVERIFY(!ReplyThumb::of(Message::fromData(data), 36));
    extra.deletedAt.reset();
    extra.moderation = u"removed"_s;
    // The message holds a shared copy of the extra data, so a change to the local one takes effect
    // only when a new copy is made from it.
    data.extra = std::make_shared<const MessageExtra>(extra);
    QVERIFY(!ReplyThumb::of(Message::fromData(data), 36));
    // Cleared so that the document below is refused for its type and not for the moderation mark.
    data.extra.reset();
    data.type = u"document"_s;
    QVERIFY(!ReplyThumb::of(Message::fromData(data), 36));
    data.type = u"video"_s;
    // The thumb is made without a parent here, so the test owns it and has to delete it.
    std::unique_ptr<ReplyThumb> video(ReplyThumb::of(Message::fromData(data), 36));
    QVERIFY(video);
    video.reset();
    c.composer = std::make_unique<ConversationComposer>(c.h.store.get(), c.h.fx.api.get(), nullptr, "c1",
                                                        std::nullopt);
    c.composer->setChat(*c.h.store->chatById("c1"));
    c.composer->resize(width, 200);
    c.composer->show();
    QVERIFY(QTest::qWaitForWindowExposed(c.composer.get()));
    // Looked up afresh on each use, as replying to another message may replace the widget or leave
    // none.
    const auto thumb = [&] { return c.composer->findChild<ReplyThumb *>("reply-thumb"); };
    c.composer->replyTo(*c.h.store->messageById("c1", "t1"), u"Amélie Dubois 🌸 with a rather long name"_s,
                        QColor());
    QVERIFY(!thumb());
    c.composer->replyTo(*c.h.store->messageById("c1", "p1"), u"Amélie Dubois 🌸 with a rather long name"_s,
                        QColor());
    QVERIFY(thumb());
    QCOMPARE(thumb()->size(), QSize(36, 36));
    // The strip shows before the picture has been fetched, so its presence is checked at once and
    // its content is waited for.
    QTRY_VERIFY(thumb()->hasPicture());
    const QString tag = u"%1-%2"_s.arg(dark ? u"dark"_s : u"light"_s, width > 600 ? u"wide"_s : u"narrow"_s);
    QVERIFY(saveScreenShot(c.composer.get(), u"composer-reply-thumb-"_s + tag));
    c.composer->replyTo(*c.h.store->messageById("c1", "p2"), u"Amélie"_s, QColor());
    // A thumb from the previous reply would already have a picture, so the test first waits for
    // the one that belongs to the new message.
    QTRY_COMPARE(thumb()->messageId(), u"p2"_s);
    QTRY_VERIFY(thumb()->hasPicture());
}

// The generated main() creates the application object the widgets need. The include after it
// brings in the meta-object code, which a class declared in a source file needs.
QTEST_MAIN(TestSharePaste)
#include "tst_share_paste.moc"
