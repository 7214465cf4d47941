// The bubble delegate of a thread: run shapes, album spans, linkified text,
// pins and quotes, the rows it paints and the clicks it resolves, and the
// thread drawn with realistic messages into the screens folder.
#include "BubbleRows.h"
#include "ScreenShot.h"
#include "core/text/LinkOpener.h"
#include "features/thread/MessageTaps.h"
#include "features/thread/bubble/AlbumSpans.h"
#include "features/thread/bubble/BubbleShape.h"
#include "features/thread/bubble/LinkifiedText.h"
#include "features/thread/bubble/MessageBubbleDelegate.h"
#include "features/thread/bubble/PinnedBanner.h"
#include "features/thread/bubble/QuotePreview.h"
#include "features/thread/bubble/contents/ContentPainter.h"
#include "records/MessageTexts.h"
#include "widgets/emoji/NotoEmoji.h"
#include "widgets/state/SkeletonList.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QClipboard>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>

#include <QtCore/QDir>
#include <QtCore/QScopeGuard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>

using namespace BubbleRows;
using TimelineRoles::SendState;

namespace {

// The id is built from the name and width only, so two unnamed pictures of the same width share
// one: the 1600-wide photos of the album in fillThread both become "m-1600". Pass a name where a
// test must tell media apart. The size is fixed at 120000 bytes, which is 117.2 when divided by
// 1024; fileStackRowsAnswerForTheirMessages expects that as "117 KB".
QJsonObject media(const QString &mime, int width, int height, const QString &name = {})
{
    QJsonObject json{{"id", "m-" + name + QString::number(width)},
                     {"mime_type", mime},
                     {"file_size", 120000},
                     {"status", "ready"},
                     {"created_at", at(0)}};
    // A width of 0 leaves out both dimensions, whatever the height is. Documents and audio use
    // this, and so does the sticker without a size in stickersDrawBare, which has to fall back to
    // a square.
    if (width > 0) {
        json.insert("width", width);
        json.insert("height", height);
    }
    if (!name.isEmpty())
        json.insert("file_name", name);
    // A missing name leaves "file_name" out of the object altogether, so the code under test meets
    // an absent key and not an empty string.
    return json;
}

// Offset and length count QString units, as TextEntity does: described() cuts the covered text
// with mid(offset, length). The extra pair carries what a single entity type needs, such as "url"
// for a text_link or "user_id" for a mention of someone without a public name.
QJsonObject entity(const QString &type, int offset, int length, const QString &extraKey = {},
                   const QString &extraValue = {})
{
    QJsonObject json{{"type", type}, {"offset", offset}, {"length", length}};
    // Without an extra key nothing more is written. A mention without "user_id" is a different
    // case from one that has it: elementClicks expects the first to report a public name and the
    // second a user id.
    if (!extraKey.isEmpty())
        json.insert(extraKey, extraValue);
    return json;
}

// A busy afternoon in a group: greetings, an album, a captioned photo with
// reactions, a reply, formatted text with every kind of link, a service line,
// a forward, a code block, big emoji, files, a deleted message and two own
// sends still in flight or failed.
void fillThread(QStandardItemModel &model)
{
    // Both names are awkward on purpose: one has an accent and an emoji, the other is long enough
    // to press on the narrow 380-pixel pictures.
    const QString amelie = QStringLiteral("Amélie Dubois 🌸");
    const QString jon = QStringLiteral("Jonathan Archibald Worthington");
    // This message is kept in a variable because later rows need it again as their quoted message:
    // the reply "m3" and the sticker "k1" both answer "m1" and get this same object as the last
    // value of their row.
    const Message hello = message("m1", "u2", "Bonjour ! Did you see the photos from the weekend? 😊", 0);
    append(model, {hello, amelie, false, true});
    // Three photos with one album id and one time make a single album bubble. The middle one is
    // 900 by 1200 and the others 1600 by 1200, so the tiles have to mix an upright picture with
    // two landscape ones.
    for (int i = 0; i < 3; ++i) {
        append(model, {message(QStringLiteral("a%1").arg(i), "u2", {}, 1,
                               {{"type", "image"},
                                {"album_id", "al1"},
                                {"media", media("image/jpeg", i == 1 ? 900 : 1600, 1200)}}),
                       amelie});
    }
    // The two reactions differ in whether "u1", the viewer in renderThread, is among the reactors:
    // the heart lists u1 and the flame does not. The flame also counts 5 while naming one user, so
    // the count cannot be taken from the length of the list.
    append(
        model,
        {message("m2", "u2", QStringLiteral("Look at this view from the top ⛰️"), 2,
                 {{"type", "image"},
                  {"media", media("image/jpeg", 1200, 1600)},
                  {"reactions",
                   QJsonArray{
                       QJsonObject{{"emoji", "❤️"}, {"count", 2}, {"user_ids", QJsonArray{"u1", "u3"}}},
                       QJsonObject{{"emoji", "🔥"}, {"count", 5}, {"user_ids", QJsonArray{"u3"}}}}}}),
         amelie});
    // A second copy of "m2" without its reactions, for the quote in the next row. A row carries
    // its quoted message as a whole object, so the reply does not depend on the row above being
    // found by id.
    const Message view = message("m2", "u2", QStringLiteral("Look at this view from the top ⛰️"), 2,
                                 {{"type", "image"}, {"media", media("image/jpeg", 1200, 1600)}});
    append(model, {message("m3b", "u3", QStringLiteral("Where is this? I want to go next time"), 3,
                           {{"reply_to_message_id", "m2"}}),
                   jon,
                   false,
                   false,
                   false,
                   SendState::Stored,
                   {},
                   view});
    // An own reply: the third value marks the row as the user's, and the sender "u1" matches the
    // id that the views set as theirs. The two have to agree, since the tests expect own rows at
    // the right with the colours of outgoing bubbles.
    append(model, {message("m3", "u1", QStringLiteral("Yes!! They're amazing 😍"), 4,
                           {{"reply_to_message_id", "m1"}}),
                   "Me",
                   true,
                   false,
                   false,
                   SendState::Stored,
                   {},
                   hello});
    // The mail address and the phone number in this text get no entity below. They still become
    // links, because the entity list given with a message is completed with found mail addresses
    // and phone numbers, as givenEntities shows; web addresses and mentions have to be listed.
    const QString rich = QStringLiteral(
        "Plan for Saturday: meet at the station, bring snacks. Tickets are on www.kestrano.app/trip (see the "
        "page), ask @amelie_d or mail trip@example.org, call +44 20 7946-0958. Secret: the cake is a lie. "
        "The route is here and run `make hike` before.");
    QJsonArray entities;
    entities.append(entity("bold", 0, 17));
    entities.append(entity("italic", 28, 12));
    entities.append(entity("spoiler", rich.indexOf("the cake"), 17));
    entities.append(entity("text_link", rich.indexOf("here"), 4, "url", "https://maps.example.com/route/42"));
    // The search finds the backtick, and the 1 added steps over it, so the code style covers "make
    // hike" without the marks around it.
    entities.append(entity("code", rich.indexOf("`make") + 1, 9));
    entities.append(entity("mention", rich.indexOf("@amelie"), 9, "user_id", "u2"));
    entities.append(entity("url", rich.indexOf("www."), 21));
    append(model, {message("m4", "u1", rich, 5, {{"entities", entities}, {"starred", true}}), "Me", true});
    append(model, {message("s1", "u3", {}, 6,
                           {{"type", "service"},
                            {"service", QJsonObject{{"action", "member_joined"}, {"actor_id", "u3"}}}}),
                   jon});
    // The forward names its source by text as well as by id, and the link card brings its own
    // title and description. The row therefore draws a forward line, the text and a card without
    // anything being loaded.
    append(
        model,
        {message(
             "m5", "u3",
             QStringLiteral("New release is out — 40% faster start and a dark theme: www.kestrano.app"), 7,
             {{"forwarded_from_message_id", "n1"},
              {"forwarded_from_name", QStringLiteral("Kestrano News 📣")},
              {"link_preview", QJsonObject{{"url", "https://www.kestrano.app"},
                                           {"site_name", "Kestrano"},
                                           {"title", QStringLiteral("Kestrano 4.2")},
                                           {"description", QStringLiteral("Faster start, dark theme.")}}}}),
         jon});
    // The block starts at 10, after "Try this:" and its line break. Its 31 units are the 18 of the
    // first code line, one line break and the 12 of the indented second line, so the break before
    // "works for me" stays outside the block.
    const QString code = QStringLiteral("Try this:\nfor i in range(3):\n    print(i)\nworks for me");
    append(model, {message("m6", "u3", code, 8,
                           {{"entities",
                             QJsonArray{QJsonObject{
                                 {"type", "pre"}, {"offset", 10}, {"length", 31}, {"language", "python"}}}}}),
                   jon});
    // The text is a single emoji, so the row is drawn large and without a bubble, and the reaction
    // chip has to stand under the bare emoji.
    append(model,
           {message("m7", "u2", QStringLiteral("👍"), 30,
                    {{"reactions", QJsonArray{QJsonObject{
                                       {"emoji", "😂"}, {"count", 1}, {"user_ids", QJsonArray{"u3"}}}}}}),
            amelie, false, false, true});
    // Three files follow each other closely, the first with a caption and the others without,
    // which is the shape that albumSpans accepts for loose files. Their names cover a dash, an
    // emoji with an apostrophe and one long name with no spaces to break at.
    append(
        model,
        {message("m8", "u2", QStringLiteral("Everything for Saturday 📎"), 31,
                 {{"type", "document"},
                  {"media", media("application/pdf", 0, 0, QStringLiteral("Quarterly report — final.pdf"))}}),
         amelie});
    append(model, {message("m8b", "u2", {}, 31,
                           {{"type", "document"},
                            {"media", media("application/vnd.ms-excel", 0, 0,
                                            QStringLiteral("Budget 2026 — Amélie's notes 🌸.xlsx"))}}),
                   amelie});
    append(
        model,
        {message("m8c", "u2", {}, 32,
                 {{"type", "document"},
                  {"media",
                   media("application/pdf", 0, 0,
                         QStringLiteral("IMG_20260304_scan_of_the_signed_contract_page_one_of_three.pdf"))}}),
         amelie});
    // The file keeps its type and dimensions and only its status changes, so the row has to decide
    // by the status that there is no picture to draw.
    QJsonObject removed = media("image/jpeg", 1200, 900, "removed");
    removed.insert("status", "removed");
    append(model, {message("m8d", "u3", {}, 32, {{"type", "image"}, {"media", removed}}), jon});
    append(model, {message("m9", "u2", {}, 32, {{"deleted_at", at(33)}}), amelie});
    append(model,
           {message("m10", "u3", QStringLiteral("ok"), 34,
                    {{"type", "call"},
                     {"call", QJsonObject{{"call_id", "k1"}, {"type", "audio"}, {"outcome", "missed"}}}}),
            jon});
    // The duration is in seconds; by the format that metaAndLines checks, where 65 reads "1:05",
    // these 312 seconds come to 5:12.
    append(model, {message("m10b", "u1", {}, 34,
                           {{"type", "call"},
                            {"call", QJsonObject{{"call_id", "k2"},
                                                 {"call_type", "video"},
                                                 {"outcome", "ended"},
                                                 {"duration_seconds", 312}}}}),
                   "Me", true});
    // A type that the bubble has no drawing for. metaAndLines expects the label "Unsupported
    // message type" for such a row, so it must not be empty or missing.
    append(model, {message("m10c", "u3", {}, 34, {{"type", "hologram"}}), jon});
    append(model, {message("k1", "u3", {}, 35,
                           {{"type", "sticker"},
                            {"reply_to_message_id", "m1"},
                            {"sticker", QJsonObject{{"id", "s1"},
                                                    {"pack_id", "pk1"},
                                                    {"emoji", QStringLiteral("🐻")},
                                                    {"media", media("image/webp", 512, 384, "bear")}}}}),
                   jon,
                   false,
                   false,
                   false,
                   SendState::Stored,
                   {},
                   hello});
    // This sticker has an emoji but no media, unlike "k1" above, so the thread pictures also hold
    // a sticker that has no picture to load.
    append(model, {message("k2", "u1", {}, 36,
                           {{"type", "sticker"},
                            {"sticker", QJsonObject{{"id", "s2"}, {"pack_id", "pk1"}, {"emoji", "🎉"}}}}),
                   "Me", true});
    append(model,
           {message("ph", "u1", {}, 37, {{"type", "image"}, {"media", media("image/jpeg", 1600, 1000)}}),
            "Me", true});
    // The last two rows are the states a stored message does not have: one send on its way and one
    // that failed with an error text. failedSendOffersRetryAndDelete covers how they answer a
    // click.
    append(model, {message("p1", "u1", QStringLiteral("On my way 🚲"), 40), "Me", true, false, false,
                   SendState::Sending});
    append(model,
           {message("p2", "u1", QStringLiteral("See you at 7? I'll bring the map and the tickets."), 41),
            "Me", true, false, false, SendState::Failed, QStringLiteral("Not sent.")});
}

// Sums the heights the delegate asks for at the view's present width, so the view needs its model,
// delegate and width first. The later members of an album add 0, since their row is folded into
// the first one.
int totalHeight(QListView &view)
{
    int height = 0;
    for (int row = 0; row < view.model()->rowCount(); ++row)
        height += view.sizeHintForRow(row);
    return height;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and pairs each test with the slot
// of the same name ending in "_data", which fills the table of rows. A test reads its row with
// QFETCH, by the column names given to addColumn, and the types must match. Most tests build a
// ThreadView, append rows, and then read the geometry the delegate computed or send clicks to the
// viewport.
class TestMessageBubble : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before the first test.
    void initTestCase();
    // Runs before each test and again before each row of a test's table, so no row inherits the
    // link handler of the row before it.
    void init();
    void runs_data();
    void runs();
    void corners_data();
    void corners();
    void albums_data();
    void albums();
    void fileRunsGroupTenToAGroup();
    void albumIsAsHighAsItsTiles_data();
    void albumIsAsHighAsItsTiles();
    void mediaBubblesTakeTheMediaWidth_data();
    void mediaBubblesTakeTheMediaWidth();
    void fileStackRowsAnswerForTheirMessages();
    void detection_data();
    void detection();
    void givenEntities();
    void urlTrimming_data();
    void urlTrimming();
    void addresses_data();
    void addresses();
    void codeBlocks();
    void pins_data();
    void pins();
    void quotePreviews_data();
    void quotePreviews();
    void pinnedTextKeepsSurrogatePairs();
    void rowGrouping();
    void layoutsAreCachedPerWidthAndText();
    void linkClicks_data();
    void linkClicks();
    void spoilerRevealsBeforeItsLinkOpens();
    void failedSendOffersRetryAndDelete();
    void dragSelectsAndCopies();
    void selectsAcrossColourEmoji();
    void pinnedBanner();
    void searchMarksWithoutLinks();
    void metaAndLines();
    void reactionFacesAreTheReactorsAvatars();
    void elementClicks();
    void stickersDrawBare_data();
    void stickersDrawBare();
    void mediaMenuButtonOpensTheMenuBesideIt();
    void rowTintsFadeUnlessMotionIsReduced_data();
    void rowTintsFadeUnlessMotionIsReduced();
    void selectingMarksEveryMessageRow_data();
    void selectingMarksEveryMessageRow();
    void renderThread_data();
    void renderThread();
    void albumsHoldAcrossRunBreaks_data();
    void albumsHoldAcrossRunBreaks();
    void runEdgesFollowTheMessages();
    void removedServiceMessagesShowAsBubbles_data();
    void removedServiceMessagesShowAsBubbles();
    void albumRowShowsAllItsMembers();
    void callEntries_data();
    void callEntries();
    void unsupportedFooterAndFileWidths();
    void chipEmojiIsThePicture();
    void bigEmojiOnlyForBareEmojiTexts_data();
    void bigEmojiOnlyForBareEmojiTexts();
    void mediaBubbleTextKeepsInsideTheMedia();
    void replyQuoteThumbAndBar();
    void codeAndLinkCardLooks();
    void requestGateCoversSinglesNotStacks();
    void overlappingSpoilersHideUntilAllAreRevealed();
    void footerUnderTheContent();
    void pollOptionsAndLinkTitlesAtTheTextSize();
    void albumCaptionSpoilerReveals_data();
    void albumCaptionSpoilerReveals();
};

void TestMessageBubble::initTestCase()
{
    // The theme is one instance shared by the whole run. The tests read their colours from it and
    // start from the light one, so a test that switches to dark has to switch back.
    AppTheme::instance().apply(Brightness::Light);
}

// Two widths, two themes and selecting on or off give eight rows. The tag of a row also becomes
// part of its picture's file name, so renaming a tag renames the file and two equal tags would
// write over each other.
void TestMessageBubble::renderThread_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("selecting");
    for (const bool selecting : {false, true}) {
        const char *suffix = selecting ? "-selecting" : "";
        QTest::addRow("wide-light%s", suffix) << 900 << false << selecting;
        QTest::addRow("wide-dark%s", suffix) << 900 << true << selecting;
        QTest::addRow("narrow-light%s", suffix) << 380 << false << selecting;
        QTest::addRow("narrow-dark%s", suffix) << 380 << true << selecting;
    }
}

// Draws the thread of fillThread in a view made tall enough to show every row, checks that each
// visible row lies inside it and saves the picture. The height takes two steps: an estimate from
// the size hints before the view is shown, then a correction from the real positions.
void TestMessageBubble::renderThread()
{
    QFETCH(int, width);
    QFETCH(bool, dark);
    QFETCH(bool, selecting);
    // Applied before the view, the wallpaper colour and the delegate are set up, so the whole
    // picture uses one theme.
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    QStandardItemModel model;
    fillThread(model);
    QListView view;
    view.setFrameShape(QFrame::NoFrame);
    // The screen draws the chat's background behind the rows.
    view.setStyleSheet(
        QStringLiteral("QListView { background: %1; }")
            .arg(
                wallpaperColor(QStringLiteral("dusk"), dark ? Brightness::Dark : Brightness::Light)->name()));
    // A scroll bar would take its width from the viewport and lay the rows out narrower than the
    // width the row asks for.
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view is given as parent because setItemDelegate does not take ownership; this way the
    // delegate is deleted together with the view.
    auto *delegate = new MessageBubbleDelegate(&view);
    BubbleContext context;
    // Rows sent by "u1" are now the user's own. The same id decides which reaction chips include
    // the user.
    context.myUserId = QStringLiteral("u1");
    context.showAvatars = true;
    context.selecting = selecting;
    delegate->setContext(context);
    // A message of others, an own one, a big emoji and a sticker chosen.
    delegate->setSelectedMessages({"m1", "m4", "m7", "k1"});
    BubbleLooks looks;
    // Only ids that are in the table have a name; others give an empty string. The table is
    // static, so it is built once for all eight rows.
    looks.userName = [](const QString &userId) {
        static const QHash<QString, QString> names{{"u1", "Sam Carter"},
                                                   {"u2", QStringLiteral("Amélie Dubois 🌸")},
                                                   {"u3", "Jonathan Archibald Worthington"}};
        return names.value(userId);
    };
    // Two answers are possible: a colour key for "u3", and no key for everyone else, which leaves
    // the choice of colour to the delegate. Both cases are in the picture.
    looks.nameColorKey = [](const Message &m) -> std::optional<QString> {
        return m->senderId == "u3" ? std::optional<QString>("green") : std::nullopt;
    };
    // Gives back a drawn gradient, so the picture needs no network or files and comes out the same
    // in every run. A new QImage holds undefined pixels; the opaque fill over its whole rectangle
    // is what makes the result defined.
    looks.thumbnail = [](const Message &, int size, const QPainter *, const QRectF &) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, 0, size);
        sky.setColorAt(0, QColor("#7dd3fc"));
        sky.setColorAt(1, QColor("#166534"));
        painter.fillRect(image.rect(), sky);
        return image;
    };
    delegate->setLooks(looks);
    view.setItemDelegate(delegate);
    view.setModel(&model);
    // The width has to be set before the heights are asked for, because text wraps to it. Only
    // then does the second resize know how tall the thread is; the 8 on top is spare room.
    view.resize(width, 800);
    view.resize(width, totalHeight(view) + 8);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Laid out at this width, the rows may reach past the view: it grows by
    // what is left so the picture holds the whole thread.
    view.doItemsLayout();
    // QRect::bottom() is the last row of pixels inside the rectangle, so 1 is added to get the
    // edge. With a last row ending at pixel 1899 and a viewport 1880 high, 1900 - 1880 leaves 20
    // to grow by.
    const int below =
        view.visualRect(model.index(model.rowCount() - 1, 0)).bottom() + 1 - view.viewport()->height();
    // The view only grows: when everything fits already, the difference is negative and counts as
    // 0. The layout is then run again, so the positions read below belong to the final size.
    view.resize(width, view.height() + std::max(below, 0));
    view.doItemsLayout();
    // Every row is laid out inside the picture (an album's later photos lie
    // in its first row and take no height of their own).
    int shown = 0;
    // The row number is the message of a failed check, which tells at once which message of the
    // thread fell outside.
    for (int row = 0; row < model.rowCount(); ++row) {
        const QRect rect = view.visualRect(model.index(row, 0));
        if (rect.height() == 0)
            continue;
        ++shown;
        QVERIFY2(view.viewport()->rect().contains(rect), qPrintable(QString::number(row)));
    }
    // Without this the loop above would pass with every row at height 0. With the 25 rows of
    // fillThread, more than 12 have to be visible.
    QVERIFY(shown > model.rowCount() / 2);
    QVERIFY(saveScreenShot(
        &view, QStringLiteral("thread-bubbles-%1").arg(QString::fromLatin1(QTest::currentDataTag()))));
    AppTheme::instance().apply(Brightness::Light);
}

namespace {

// Takes a wall-clock time on a day of March 2026 in the machine's own time zone and writes it in
// UTC. Runs break at the local midnight, so cases such as 23:58 and 0:01 have to be local times to
// mean the same on every machine. The text ends in ".000Z" for whole seconds, which runs_data
// relies on.
QString localTime(int hour, int minute, int second = 0, int ms = 0, int day = 4)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second, ms))
        .toUTC()
        .toString(Qt::ISODateWithMs);
}

// For tests about time alone: every message has the same id and text, and the creation time goes
// in through `more`, where it has to win over the 0 passed to message().
Message timed(const QString &sender, const QString &createdAt, QJsonObject more = {})
{
    more.insert("created_at", createdAt);
    return message("x", sender, "hi", 0, more);
}

// A thread list with the delegate, as the screen sets it up.
struct ThreadView {
    // The order of these members matters. The delegate is created with the address of the view, so
    // the view must come before it. Members are destroyed in reverse, so the view and the delegate
    // it owns go before the model they read from.
    QStandardItemModel model;
    QListView view;
    MessageBubbleDelegate *delegate = new MessageBubbleDelegate(&view);

    // The user is "u1" and the default row is about 600 wide, under the 700 at which wide rows
    // begin. Row positions can be read without show(); only tests that click or grab pixels need
    // the window. Tests that need another context set a new one, which replaces this one as a
    // whole.
    explicit ThreadView(int width = 600)
    {
        BubbleContext context;
        context.myUserId = QStringLiteral("u1");
        delegate->setContext(context);
        view.setItemDelegate(delegate);
        view.setModel(&model);
        view.resize(width, 900);
    }

    // The wait is needed before mouse events and grabs. QVERIFY leaves only this helper when it
    // fails: the failure is recorded, and the calling test continues with its next line.
    void show()
    {
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }

    // Asks the delegate with the width the view really gives the row, so the answer is the layout
    // that is painted and clicked. The bubble's rectangle is relative to the row, and the
    // rectangles in the layout are relative to the bubble; a click needs all three offsets added
    // up.
    RowGeometry geometry(int row) const
    {
        const QModelIndex index = model.index(row, 0);
        return delegate->geometry(index, view.visualRect(index).width());
    }

    // The viewport point over the character at `offset` of the row's text.
    QPoint textPoint(int row, int offset) const
    {
        // The text of a message is split into pieces, each with its own layout and its start in
        // the whole text. The method looks for the piece holding the character and adds row,
        // bubble, piece and line offsets to reach a viewport point.
        const QRect rect = view.visualRect(model.index(row, 0));
        const RowGeometry g = geometry(row);
        for (const TextPiece &piece : g.layout->pieces) {
            // With a piece that starts at 10, the character at 12 is number 2 of that piece. A
            // negative number belongs to an earlier piece and one past the end to a later one;
            // code pieces are passed over, so a character inside a block has no point here.
            const int local = offset - piece.textStart;
            if (piece.code || local < 0 || local >= piece.layout->text().size())
                continue;
            const QTextLine line = piece.layout->lineForTextPosition(local);
            // The middle between the left edges of this character and the next one, so the point
            // is clearly on the character and not on the border to its neighbour. The drag tests
            // move 3 pixels away from this middle to get to one side of it.
            const qreal x = (line.cursorToX(local) + line.cursorToX(local + 1)) / 2;
            return (QPointF(rect.topLeft()) + g.bubble.topLeft() + piece.origin +
                    QPointF(x, line.y() + line.height() / 2))
                .toPoint();
        }
        // A null point says that no ordinary piece holds the character. linkClicks checks for it,
        // because a click at 0,0 would otherwise look like a link that did nothing.
        return {};
    }
};

} // namespace

void TestMessageBubble::init()
{
    // The opener is shared by all tests, and some set a handler that refers to their own local
    // variables. Resetting it here keeps a later test from calling a handler whose variables are
    // gone.
    LinkOpener::instance().reset();
}

void TestMessageBubble::runs_data()
{
    QTest::addColumn<Message>("first");
    QTest::addColumn<Message>("second");
    QTest::addColumn<bool>("continues");
    // Two messages are one run when they have the same sender, the same local day and at most 300
    // seconds between them. The rows below take these conditions one at a time and test the limit
    // from both sides.
    QTest::newRow("minutes apart") << timed("u1", localTime(10, 0)) << timed("u1", localTime(10, 2)) << true;
    QTest::newRow("exactly 300 s") << timed("u1", localTime(10, 0)) << timed("u1", localTime(10, 5)) << true;
    QTest::newRow("300.001 s") << timed("u1", localTime(10, 0)) << timed("u1", localTime(10, 5, 0, 1))
                               << false;
    // Writes digits finer than a millisecond, which QDateTime cannot hold, by replacing the
    // ".000Z" at the end of the text. It works for whole seconds only: with any other fraction
    // there is nothing to replace and the time stays as it was.
    const auto fraction = [](QString time, const QString &digits) {
        return timed("u1", time.replace(".000Z", "." + digits + "Z"));
    };
    // One microsecond over the limit. Times cut to milliseconds would be exactly 300 seconds apart
    // and wrongly continue the run.
    QTest::newRow("300.000001 s") << timed("u1", localTime(10, 0)) << fraction(localTime(10, 5), "000001")
                                  << false;
    // "0004" and "000400" are the same fraction, 400 microseconds, written with a different number
    // of digits. The distance is exactly 300 seconds, so the digits have to be read as a fraction
    // and not as a whole number.
    QTest::newRow("300 s to the microsecond")
        << fraction(localTime(10, 0), "0004") << fraction(localTime(10, 5), "000400") << true;
    // The earlier message comes second here; the distance counts without its sign.
    QTest::newRow("either order") << timed("u1", localTime(10, 3)) << timed("u1", localTime(10, 0)) << true;
    QTest::newRow("other sender") << timed("u1", localTime(10, 0)) << timed("u2", localTime(10, 1)) << false;
    // Only three minutes apart, yet not one run, because the local day changes between them.
    QTest::newRow("across midnight") << timed("u1", localTime(23, 58))
                                     << timed("u1", localTime(0, 1, 0, 0, 5)) << false;
    // A time that cannot be read does not continue a run, even though the sender is the same.
    QTest::newRow("time unreadable") << timed("u1", "yesterday") << timed("u1", localTime(10, 0)) << false;
}

void TestMessageBubble::runs()
{
    QFETCH(Message, first);
    QFETCH(Message, second);
    QFETCH(bool, continues);
    QCOMPARE(continuesRun(first, second), continues);
}

void TestMessageBubble::corners_data()
{
    QTest::addColumn<bool>("first");
    QTest::addColumn<bool>("last");
    QTest::addColumn<bool>("own");
    QTest::addColumn<qreal>("radius");
    QTest::addColumn<BubbleCorners>("corners"); // top left, top right, bottom right, bottom left
    // The tail side is the right for own bubbles and the left for others. On that side a corner is
    // 2 at the bottom of a run's last bubble and 6 where it meets a neighbour of the run; the
    // other corners keep the full radius.
    QTest::newRow("own alone") << true << true << true << 18.0 << BubbleCorners{18, 18, 2, 18};
    QTest::newRow("own middle") << false << false << true << 18.0 << BubbleCorners{18, 6, 6, 18};
    QTest::newRow("others first") << true << false << false << 18.0 << BubbleCorners{18, 18, 18, 6};
    QTest::newRow("others last") << false << true << false << 18.0 << BubbleCorners{6, 18, 18, 2};
    // The radius is an upper limit for the small corners too. At 0 even the corner of 2
    // disappears; at 4, in the next row, the joined corner goes from 6 to 4 while the 2 stays.
    QTest::newRow("square") << true << true << false << 0.0 << BubbleCorners{0, 0, 0, 0};
    QTest::newRow("small radius") << false << true << true << 4.0 << BubbleCorners{4, 4, 2, 4};
}

void TestMessageBubble::corners()
{
    QFETCH(bool, first);
    QFETCH(bool, last);
    QFETCH(bool, own);
    QFETCH(qreal, radius);
    QFETCH(BubbleCorners, corners);
    const BubbleCorners got = bubbleCorners(first, last, own, radius);
    // The corners are compared as lists in the order given above the column, clockwise from the
    // top left, so a failure names the index of the wrong corner.
    QCOMPARE(QList<qreal>({got.topLeft, got.topRight, got.bottomRight, got.bottomLeft}),
             QList<qreal>({corners.topLeft, corners.topRight, corners.bottomRight, corners.bottomLeft}));
}

namespace {

// A message of a given kind for the album rules. An empty album leaves the key out, which makes a
// file loose, and the caption is set as the body.
Message item(const QString &sender, const QString &type, const QString &album, int seconds,
             const QString &caption = {}, bool deleted = false)
{
    // Seconds after 10:00 are split into minutes and seconds, since QTime takes no second above
    // 59: 121 becomes 10:02:01.
    QJsonObject more{{"type", type},
                     {"created_at", localTime(10, 0, 0).left(0) + localTime(10, seconds / 60, seconds % 60)}};
    if (!album.isEmpty())
        more.insert("album_id", album);
    if (deleted)
        more.insert("deleted_at", localTime(11, 0));
    more.insert("body", caption);
    return message("i", sender, caption, 0, more);
}

// The photos are one second apart, so nothing but the limit of a group can split a long list.
QList<Message> photos(int count, const QString &album)
{
    QList<Message> list;
    for (int i = 0; i < count; ++i)
        list.append(item("u1", "image", album, i));
    return list;
}

} // namespace

void TestMessageBubble::albums_data()
{
    QTest::addColumn<QList<Message>>("messages");
    QTest::addColumn<QList<int>>("spans");
    // The expected list has one number for each message: the size of the group at its first
    // message and 0 for those folded into it. A message on its own is a group of 1, so the numbers
    // add up to the number of messages.
    QTest::newRow("empty") << QList<Message>{} << QList<int>{};
    QTest::newRow("one") << photos(1, "a") << QList<int>{1};
    // A group holds ten at most. The eleventh photo starts a second group although the album id
    // goes on, which gives 10, nine zeros, 2 and one zero.
    QTest::newRow("twelve photos") << photos(12, "a") << QList<int>{10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0};
    // The album id alone does not join messages: here the senders differ, and further down a
    // document and a photo with the same id stay apart, while a photo and a video do join.
    QTest::newRow("two senders") << QList<Message>{item("u1", "image", "a", 0), item("u2", "image", "a", 1)}
                                 << QList<int>{1, 1};
    QTest::newRow("photo and video") << QList<Message>{item("u1", "image", "a", 0),
                                                       item("u1", "video", "a", 1)}
                                     << QList<int>{2, 0};
    QTest::newRow("document and photo")
        << QList<Message>{item("u1", "document", "a", 0), item("u1", "image", "a", 1)} << QList<int>{1, 1};
    // Files without an album id group by time instead. A caption is allowed on the first of them
    // only, as the next row shows: the third file has one and starts a group of its own.
    QTest::newRow("files 30 s apart")
        << QList<Message>{item("u1", "document", {}, 0, "see these"), item("u1", "document", {}, 30),
                          item("u1", "document", {}, 60)}
        << QList<int>{3, 0, 0};
    QTest::newRow("third file captioned")
        << QList<Message>{item("u1", "document", {}, 0), item("u1", "document", {}, 30),
                          item("u1", "document", {}, 60, "and this")}
        << QList<int>{2, 0, 1};
    // The limit for loose files is 120 seconds, and exactly 120 still joins. This is separate from
    // the 300 seconds of a run, so two files can be in one run and yet be two bubbles.
    QTest::newRow("files 121 s apart")
        << QList<Message>{item("u1", "document", {}, 0), item("u1", "document", {}, 121)} << QList<int>{1, 1};
    QTest::newRow("files 120 s apart")
        << QList<Message>{item("u1", "document", {}, 0), item("u1", "document", {}, 120)} << QList<int>{2, 0};
    // A file with an album id and one without do not mix, even a second apart.
    QTest::newRow("album file then loose file")
        << QList<Message>{item("u1", "document", "a", 0), item("u1", "document", {}, 1)} << QList<int>{1, 1};
    // A deleted member stands alone and ends the group before it. The photo after it starts a new
    // group, although it carries the same album id.
    QTest::newRow("deleted splits") << QList<Message>{item("u1", "image", "a", 0),
                                                      item("u1", "image", "a", 1),
                                                      item("u1", "image", "a", 2, {}, true),
                                                      item("u1", "image", "a", 3)}
                                    << QList<int>{2, 0, 1, 1};
}

void TestMessageBubble::albums()
{
    QFETCH(QList<Message>, messages);
    QFETCH(QList<int>, spans);
    QCOMPARE(albumSpans(messages), spans);
}

void TestMessageBubble::albumIsAsHighAsItsTiles_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("mine");
    // The widths lie on both sides of the 700 pixels where the share of the row gives way to a
    // fixed limit, and each is tried for both sides of the thread. Scaling tiles to odd widths is
    // where rounding would leave a strip.
    for (const int width : {320, 420, 520, 600, 1280}) {
        QTest::addRow("theirs at %d", width) << width << false;
        QTest::addRow("mine at %d", width) << width << true;
    }
}

// However narrow the room makes the album, its box ends with its tiles: no
// strip of the box shows under them.
void TestMessageBubble::albumIsAsHighAsItsTiles()
{
    QFETCH(int, width);
    QFETCH(bool, mine);
    ThreadView t(width);
    // The same three shapes as the album in fillThread, an upright picture between two landscape
    // ones.
    for (int i = 0; i < 3; ++i) {
        append(t.model, {message(QStringLiteral("a%1").arg(i), mine ? "u1" : "u2", {}, 1,
                                 {{"type", "image"},
                                  {"album_id", "al1"},
                                  {"media", media("image/jpeg", i == 1 ? 900 : 1600, 1200)}}),
                         "Amélie"});
    }
    t.show();
    const BubbleLayout &l = *t.geometry(0).layout;
    QCOMPARE(l.tiles.size(), size_t(3));
    // The lowest edge of all tiles is collected, because the last tile in the list need not be the
    // one that reaches furthest down.
    qreal bottom = 0;
    for (const BubbleLayout::AlbumTile &tile : l.tiles) {
        // Within a rounding of the box's edges.
        QVERIFY(l.mediaRect.adjusted(-0.5, -0.5, 0.5, 0.5).contains(tile.rect));
        bottom = std::max(bottom, tile.rect.bottom());
    }
    // Less than one pixel is allowed, which rounding of the tile heights can use up; a visible
    // strip cannot hide in it.
    QVERIFY2(l.mediaRect.bottom() - bottom < 1,
             qPrintable(QStringLiteral("%1 under the tiles").arg(l.mediaRect.bottom() - bottom)));
}

void TestMessageBubble::mediaBubblesTakeTheMediaWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("album");
    QTest::addColumn<bool>("mine");
    // Below 700 the share of the row holds, past the 420 of wide rows and
    // past the 480 that caps text bubbles.
    QTest::newRow("album at 600") << 600 << true << false;
    QTest::newRow("own album at 690") << 690 << true << true;
    QTest::newRow("album at 1280") << 1280 << true << false;
    QTest::newRow("photo at 600") << 600 << false << false;
    QTest::newRow("own photo at 1280") << 1280 << false << true;
}

// A photo's or album's bubble is its media and 2 of padding on each side.
void TestMessageBubble::mediaBubblesTakeTheMediaWidth()
{
    QFETCH(int, width);
    QFETCH(bool, album);
    QFETCH(bool, mine);
    ThreadView t(width);
    // The scroll bar and the frame are both taken away so that a row is exactly as wide as the
    // view. The expected widths are computed from that number, and the test checks it before it
    // uses it.
    t.view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t.view.setFrameShape(QFrame::NoFrame);
    for (int i = 0; i < (album ? 3 : 1); ++i) {
        // The index serves as the media name, which gives each photo its own id although all have
        // the same size.
        QJsonObject more{{"type", "image"}, {"media", media("image/jpeg", 1600, 1200, QString::number(i))}};
        if (album)
            more.insert("album_id", "al1");
        append(t.model, {message(QStringLiteral("a%1").arg(i), mine ? "u1" : "u2", {}, 1, more), "Amélie"});
    }
    t.show();
    const int row = t.view.visualRect(t.model.index(0, 0)).width();
    QCOMPARE(row, width);
    // At 600 the media takes 0.76 of the row, 456; at 690 it is 524.4, rounded to 524. At 1280 the
    // share would be far over the limits, so the album gets 420 and the single photo 360.
    const bool wide = width >= 700;
    // Albums take 0.76 of the row (420 at most when wide); a landscape
    // photo the same share, 360 at most when wide.
    const qreal expected = wide ? (album ? 420 : 360) : std::round(0.76 * width);
    const BubbleLayout &l = *t.geometry(0).layout;
    // A single photo is drawn in the media rectangle without tiles; only an album has them. This
    // makes sure that each row of the table tests the layout it is meant for.
    QCOMPARE(album, !l.tiles.empty());
    QCOMPARE(std::round(l.mediaRect.width()), expected);
    // The 4 is the padding of 2 on both sides. A caption, name or time that made the bubble wider
    // than its media would fail here.
    QCOMPARE(l.size.width(), l.mediaRect.width() + 4);
}

void TestMessageBubble::fileRunsGroupTenToAGroup()
{
    // Twelve files sent together, each answering the same message: a
    // group shows the quote on its first file only.
    ThreadView t;
    // Every file answers this message, so each row has a quote to show and leaving it out has to
    // be a decision of the group.
    const Message asked = message("q", "u1", "Send me the scans?", 0);
    for (int i = 0; i < 12; ++i) {
        // All twelve files have the same time and no caption, so neither the 120 seconds nor a
        // caption splits them; the limit of ten is what does.
        const QJsonObject more{{"type", "document"},
                               {"reply_to_message_id", "q"},
                               {"media", QJsonObject{{"id", QStringLiteral("f%1").arg(i)},
                                                     {"status", "ready"},
                                                     {"created_at", "2026-03-04T09:00:00Z"},
                                                     {"mime_type", "application/pdf"},
                                                     {"file_name", QStringLiteral("scan-%1.pdf").arg(i)},
                                                     {"file_size", 1000}}}};
        Row row{message(QStringLiteral("d%1").arg(i), "u2", {}, 1, more), "Amélie"};
        row.quoted = asked;
        append(t.model, row);
    }
    QList<int> quotedRows;
    QList<int> stacked; // the files each row draws (0: folded into the stack above)
    // The row at the start of each group draws all its files, and the rows folded into it draw
    // none. The quote follows the groups, so it shows at rows 0 and 10 and not only once for the
    // twelve.
    for (int row = 0; row < 12; ++row) {
        const RowGeometry g = t.geometry(row);
        if (!g.layout->quoteRect.isEmpty())
            quotedRows.append(row);
        stacked.append(int(g.layout->tiles.size()));
    }
    QCOMPARE(quotedRows, (QList<int>{0, 10}));
    QCOMPARE(stacked, (QList<int>{10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0}));
}

// Files sent together are one bubble: a column of file rows 4 apart under
// the first file's caption, each row its own message's file for clicks,
// menus and screen readers; a file a moderator removed keeps its place.
void TestMessageBubble::fileStackRowsAnswerForTheirMessages()
{
    ThreadView t(700);
    // Each file needs its own id and address, since media() would derive the id from the name
    // alone and gives no address to open.
    const auto file = [](const QString &id, const QString &name) {
        QJsonObject json = media("application/pdf", 0, 0, name);
        json.insert("id", id);
        json.insert("url", "/media/" + id);
        return json;
    };
    // The withdrawn file goes in the middle, so a stack that dropped it would move the third file
    // up and break both the heights and the clicks below.
    QJsonObject removed = file("f2", "withdrawn.pdf");
    removed.insert("status", "removed");
    append(t.model, {message("d1", "u2", QStringLiteral("The signed pages ✍️"), 0,
                             {{"type", "document"}, {"media", file("f1", "contract — page 1.pdf")}}),
                     "A"});
    append(t.model, {message("d2", "u2", {}, 1, {{"type", "document"}, {"media", removed}}), "A"});
    append(t.model,
           {message("d3", "u2", {}, 2, {{"type", "document"}, {"media", file("f3", "page 3.pdf")}}), "A"});
    // The spies are set before the clicks, as a spy records only what is emitted while it exists.
    QSignalSpy taps(t.delegate, &MessageBubbleDelegate::contentTapped);
    QSignalSpy menus(t.delegate, &MessageBubbleDelegate::actionsRequested);
    t.show();
    const RowGeometry g = t.geometry(0);
    const BubbleLayout &l = *g.layout;
    QVERIFY(l.fileStack);
    QCOMPARE(l.tiles.size(), size_t(3));
    // Folded rows stay in the model with a height of 0. Row numbers therefore still match the
    // messages, and the first row answers for all three.
    QCOMPARE(t.geometry(1).height, 0);
    QCOMPARE(t.geometry(2).height, 0);
    // A usable file takes 56. The removed one takes the height of the notice shown in its place,
    // which is asked from the painter's own function, so the two cannot drift apart.
    QList<qreal> heights;
    for (size_t i = 0; i < l.tiles.size(); ++i) {
        const QRectF &row = l.tiles[i].rect;
        heights.append(row.height());
        QCOMPARE(row.left(), l.mediaRect.left());
        QCOMPARE(row.width(), l.mediaRect.width());
        // The next file begins 4 under the end of the one before, wherever that is, so the gap
        // also holds around the notice with its different height.
        if (i > 0)
            QCOMPARE(row.top(), l.tiles[i - 1].rect.bottom() + 4);
    }
    QCOMPARE(heights, (QList<qreal>{56, MessageContents::unavailableHeight(ContentKind::Removed), 56}));
    QCOMPARE(l.mediaRect.bottom(), l.tiles.back().rect.bottom());
    QCOMPARE(l.text.text(), QStringLiteral("The signed pages ✍️"));
    QCOMPARE(l.tiles[1].content, ContentKind::Removed);

    const QRect rowRect = t.view.visualRect(t.model.index(0, 0));
    // The parts are what a screen reader is told about the row. Key and name are joined as
    // "key:name" so that both are checked together; parts without a key are left out.
    QStringList keys;
    for (const RowPart &part : t.delegate->rowParts(rowRect, t.model.index(0, 0)))
        if (!part.key.isEmpty())
            keys.append(part.key + u':' + part.name);
    QVERIFY2(keys.contains(QStringLiteral("file-stack:3 files")), qPrintable(keys.join(u'|')));
    // The name of a file part holds the file name and its size; the message id in the key ties the
    // part to its own message and not to the row's first one.
    QVERIFY2(keys.contains(QStringLiteral("file-row-d1:contract — page 1.pdf, 117 KB")),
             qPrintable(keys.join(u'|')));
    QVERIFY2(keys.contains(QStringLiteral("file-row-d2:Media removed by a moderator")),
             qPrintable(keys.join(u'|')));

    // Tile rectangles are relative to the bubble, so this offset of row and bubble is added before
    // they can be clicked.
    const QPointF origin = QPointF(rowRect.topLeft()) + g.bubble.topLeft();
    // All three files are drawn in row 0, so only the tile under the pointer can tell that this
    // click is for "d3". The action has to be opening the file, not just naming the message.
    QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {}, (origin + l.tiles[2].rect.center()).toPoint());
    QCOMPARE(taps.size(), 1);
    const ContentTap tap = taps.first().first().value<ContentTap>();
    QCOMPARE(tap.message->id, QStringLiteral("d3"));
    QCOMPARE(tap.action.kind, ContentAction::Open);
    // A right click works on the removed file as well: there is nothing to open, but its message
    // still has a menu.
    QTest::mouseClick(t.view.viewport(), Qt::RightButton, {}, (origin + l.tiles[1].rect.center()).toPoint());
    QCOMPARE(menus.size(), 1);
    QCOMPARE(menus.first().first().toString(), QStringLiteral("d2"));
}

namespace {

// Writes each entity as its type and the text it covers, so an expected list can be read at a
// glance and a wrong offset shows up as wrong words.
QStringList described(const QList<TextEntity> &entities, const QString &text)
{
    QStringList out;
    for (const TextEntity &entity : entities)
        out.append(entity.type + QLatin1Char(':') + text.mid(entity.offset, entity.length));
    return out;
}

} // namespace

void TestMessageBubble::detection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    // The full stop after the address belongs to the sentence and is not part of the link. The
    // phone number keeps its brackets, spaces and hyphen, as the entity covers the text as
    // written; only the address made from it later is reduced to digits.
    QTest::newRow("mail, phone, www")
        << "Write to ann.lee+trip@mail.example.org or call +1 (555) 010-2030, see www.kestrano.app."
        << QStringList{"email:ann.lee+trip@mail.example.org", "phone:+1 (555) 010-2030",
                       "url:www.kestrano.app"};
    QTest::newRow("bare domain with path")
        << "docs at kestrano.dev/guide/start!" << QStringList{"url:kestrano.dev/guide/start"};
    // A public name needs at least five characters after the "@": "@amele" is found, and "@amel"
    // in the next row is not. The row of 33 letters is too long and is not shortened to a link
    // over part of it.
    QTest::newRow("five-letter name") << "ask @amele now" << QStringList{"mention:@amele"};
    QTest::newRow("four letters") << "ask @amel now" << QStringList{};
    QTest::newRow("33 name characters") << "@" + QString(33, 'a') << QStringList{};
    // An "@" directly after a letter does not begin a mention, and neither text is a mail address,
    // because no dot follows in the host part.
    QTest::newRow("at after a word") << "me@home x@abcdef" << QStringList{};
    QTest::newRow("plus after a digit") << "1+4420794609" << QStringList{};
    // Seven digits after the plus are too few and eight are enough; these two rows hold both sides
    // of that limit.
    QTest::newRow("short phone") << "+1234567" << QStringList{};
    QTest::newRow("shortest phone") << "+12345678" << QStringList{"phone:+12345678"};
    // The scheme and host are recognised in capitals, and the entity keeps the text as typed.
    QTest::newRow("case-insensitive") << "HTTPS://Example.COM/A" << QStringList{"url:HTTPS://Example.COM/A"};
}

void TestMessageBubble::detection()
{
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    // The whole lists are compared, so a match too many fails just like a missing one, and the
    // order has to be that of the text.
    QCOMPARE(described(LinkifiedText::detectEntities(text), text), found);
}

void TestMessageBubble::givenEntities()
{
    // The text holds a mail address, a phone number and a web address, so each of the three can be
    // seen to be found or left alone.
    const QString text = "Mail a@b.co or +44 20 7946 0958 at www.x.org";
    // An empty list is still a given list. Only mail addresses and phone numbers are added to it;
    // the web address stays plain text, because the sender's list is taken as complete for those.
    // Compare detectEntities, which looks for everything.
    QCOMPARE(described(LinkifiedText::entitiesFor(text, QList<TextEntity>{}), text),
             QStringList({"email:a@b.co", "phone:+44 20 7946 0958"}));
    // A found address that overlaps a given span is left out.
    TextEntity bold{"bold", 0, 8};
    // The bold span covers units 0 to 8 and cuts into the mail address that starts at 5. The given
    // span stays whole and the address is dropped, while the phone number further on is untouched.
    QCOMPARE(described(LinkifiedText::entitiesFor(text, QList<TextEntity>{bold}), text),
             QStringList({"bold:Mail a@b", "phone:+44 20 7946 0958"}));
    // Spans outside the text, empty, or a mention without "@" are dropped.
    const LinkifiedText linkified(text, QList<TextEntity>{{"bold", -1, 3},
                                                          {"italic", 2, 0},
                                                          {"bold", 40, 10},
                                                          {"mention", 0, 4},
                                                          {"mention", 0, 4, {}, "u9"}});
    // The text is 44 units long, so the span from 40 to 50 reaches past its end and goes, as do
    // the one that starts at -1 and the one of length 0. Of the two mentions over "Mail" only the
    // one with the user id "u9" stays: a mention needs either an "@" or someone it points to.
    QCOMPARE(described(linkified.entities(), text),
             QStringList({"mention:Mail", "email:a@b.co", "phone:+44 20 7946 0958"}));
}

void TestMessageBubble::urlTrimming_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("url");
    // Marks that end a sentence are cut from the end of an address, several in a row if need be.
    // The address itself is the same in most rows, so only the character after it differs.
    QTest::newRow("full stop") << "see https://a.io/x."
                               << "https://a.io/x";
    QTest::newRow("comma") << "https://a.io/x, then"
                           << "https://a.io/x";
    QTest::newRow("marks") << "https://a.io/x?!"
                           << "https://a.io/x";
    // The closing bracket has no opening one inside the address, so it is cut along with the full
    // stop.
    QTest::newRow("in parentheses") << "(see https://a.io/x)."
                                    << "https://a.io/x";
    // Here the bracket is opened inside the address, so it belongs to the path and stays; only the
    // full stop goes.
    QTest::newRow("balanced path") << "https://en.wiki.org/Tea_(drink)."
                                   << "https://en.wiki.org/Tea_(drink)";
}

void TestMessageBubble::urlTrimming()
{
    QFETCH(QString, text);
    QFETCH(QString, url);
    const QList<TextEntity> found = LinkifiedText::detectEntities(text);
    // Exactly one link must be found. This also guards the access to the first element below it.
    QCOMPARE(found.size(), 1);
    QCOMPARE(text.mid(found[0].offset, found[0].length), url);
}

void TestMessageBubble::addresses_data()
{
    QTest::addColumn<TextEntity>("entity");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address"); // empty: nothing opens
    // A web address typed without a scheme gets https, while one that has a scheme keeps it, even
    // an unusual one. Whether such an address may be opened is decided later, as linkClicks shows.
    QTest::newRow("url without scheme") << TextEntity{"url", 0, 11} << "kestrano.io"
                                        << "https://kestrano.io";
    QTest::newRow("url with scheme") << TextEntity{"url", 0, 11} << "ftp://a.org"
                                     << "ftp://a.org";
    QTest::newRow("email") << TextEntity{"email", 0, 7} << "a@b.org"
                           << "mailto:a@b.org";
    // Brackets, spaces and the hyphen disappear and the leading plus stays, as a tel: address
    // needs a bare number.
    QTest::newRow("phone digits only") << TextEntity{"phone", 0, 17} << "+44 (20) 7946-095"
                                       << "tel:+44207946095";
    // The address of a text link comes from the entity and not from the covered word. Without one,
    // in the next row, there is nothing to open.
    QTest::newRow("text link") << TextEntity{"text_link", 0, 4, "https://x.org/a"} << "here"
                               << "https://x.org/a";
    QTest::newRow("text link without url") << TextEntity{"text_link", 0, 4} << "here"
                                           << "";
    // A mention has no address. A click on it is reported through the signals for users and public
    // names instead, which elementClicks covers.
    QTest::newRow("mention") << TextEntity{"mention", 0, 6} << "@abcde"
                             << "";
    QTest::newRow("bold") << TextEntity{"bold", 0, 4} << "here"
                          << "";
}

void TestMessageBubble::addresses()
{
    QFETCH(TextEntity, entity);
    QFETCH(QString, text);
    QFETCH(QString, address);
    // The function gives no value when nothing opens. The test turns that into an empty string, so
    // all rows can be compared in the same way.
    const std::optional<QUrl> url = LinkifiedText::entityUri(entity, text);
    QCOMPARE(url ? url->toString() : QString(), address);
}

void TestMessageBubble::codeBlocks()
{
    // Bold that touches a block is dropped everywhere; of two overlapping
    // blocks the first wins and the rest of the second is ordinary text.
    const QString text = "intro code one code two tail";
    // The first block covers 6 to 14, "code one". The second would cover 10 to 23 and overlaps it,
    // so it is ignored. The bold span from 0 to 8 reaches two units into the first block and is
    // dropped even over "intro ". The italic span over "tail" touches no block that was kept and
    // stays.
    const LinkifiedText linkified(
        text, QList<TextEntity>{{"bold", 0, 8}, {"pre", 6, 8}, {"pre", 10, 13}, {"italic", 24, 4}});
    // Each block is written as its kind, its text and then the styles found in it. A style that
    // should have been dropped adds an entry and fails the comparison.
    QList<QStringList> blocks;
    for (const LinkifiedText::Block &block : linkified.blocks()) {
        QStringList looks{block.code ? "code" : "text", text.mid(block.start, block.end - block.start)};
        for (const LinkifiedText::Segment &segment : block.segments) {
            if (segment.bold)
                looks.append("bold");
            if (segment.italic)
                looks.append("italic:" + text.mid(segment.start, segment.length));
        }
        blocks.append(looks);
    }
    // The three blocks cover the text without gaps or overlap: 0 to 6, 6 to 14 and 14 to 28. The
    // text of the ignored second block is part of the last one.
    QCOMPARE(blocks,
             (QList<QStringList>{
                 {"text", "intro "}, {"code", "code one"}, {"text", " code two tail", "italic:tail"}}));
}

namespace {

// No value leaves the key out, which means not pinned. That is a different case from a pin time
// that is there but cannot be read, which pins_data tests with "soon".
Message pin(const QString &id, const std::optional<QString> &pinnedAt, QJsonObject more = {})
{
    if (pinnedAt)
        more.insert("pinned_at", *pinnedAt);
    return message(id, "u2", "pin " + id, 0, more);
}

// Reduces messages to their ids, so the order after a merge can be compared as plain strings.
QStringList ids(const QList<Message> &messages)
{
    QStringList out;
    for (const Message &m : messages)
        out.append(m->id);
    return out;
}

} // namespace

void TestMessageBubble::pins_data()
{
    QTest::addColumn<QList<Message>>("server");
    QTest::addColumn<QList<Message>>("loaded");
    QTest::addColumn<QStringList>("merged");
    const QString t1 = localTime(9, 0), t2 = localTime(10, 0), t3 = localTime(11, 0);
    // The result runs from the newest pin to the oldest, whatever order the server sent: b at 11,
    // c at 10, a at 9.
    QTest::newRow("server order by time") << QList<Message>{pin("a", t1), pin("b", t3), pin("c", t2)}
                                          << QList<Message>{} << QStringList{"b", "c", "a"};
    QTest::newRow("loaded pin added")
        << QList<Message>{pin("a", t1)} << QList<Message>{pin("n", t3)} << QStringList{"n", "a"};
    // The copy in the loaded thread is trusted over the server's list. It no longer has a pin
    // time, so "b" leaves the merged list although the server still names it.
    QTest::newRow("unpinned since") << QList<Message>{pin("a", t1), pin("b", t2)}
                                    << QList<Message>{pin("b", std::nullopt)} << QStringList{"a"};
    // The pin time is still set on the deleted copy, so the deletion on its own has to be enough
    // to take the message out.
    QTest::newRow("deleted since") << QList<Message>{pin("a", t1)}
                                   << QList<Message>{pin("a", t1, {{"deleted_at", t2}})} << QStringList{};
    // The loaded copy of "a" was pinned at 11, later than the server's 9. Taking over that time
    // moves it in front of "b"; keeping the server's copy would give b, a.
    QTest::newRow("loaded copy wins") << QList<Message>{pin("a", t1), pin("b", t2)}
                                      << QList<Message>{pin("a", t3)} << QStringList{"a", "b"};
    // A pin with an unreadable time is kept and goes to the end. Dropping it would hide a pinned
    // message.
    QTest::newRow("unreadable time last")
        << QList<Message>{pin("a", "soon"), pin("b", t1)} << QList<Message>{} << QStringList{"b", "a"};
    QTest::newRow("none") << QList<Message>{} << QList<Message>{pin("x", std::nullopt)} << QStringList{};
}

void TestMessageBubble::pins()
{
    QFETCH(QList<Message>, server);
    QFETCH(QList<Message>, loaded);
    QFETCH(QStringList, merged);
    QCOMPARE(ids(mergePins(server, loaded)), merged);
}

void TestMessageBubble::quotePreviews_data()
{
    QTest::addColumn<Message>("quoted");
    QTest::addColumn<QString>("preview");
    // A quote shows one line. The body is used when there is one, as the photo with a caption
    // shows, and otherwise a word for the kind of media.
    QTest::newRow("text") << message("q", "u2", "Hello", 0) << "Hello";
    QTest::newRow("photo") << message("q", "u2", {}, 0,
                                      {{"type", "image"}, {"media", media("image/jpeg", 10, 10)}})
                           << "Photo";
    QTest::newRow("photo with caption")
        << message("q", "u2", "Sunset", 0, {{"type", "image"}, {"media", media("image/jpeg", 10, 10)}})
        << "Sunset";
    // The media is a video by its type; it is "video_kind" that makes it a GIF. The audio rows
    // below work alike, with "audio_kind" choosing between music with its title and a voice
    // message.
    QTest::newRow("gif video") << message("q", "u2", {}, 0,
                                          {{"type", "video"},
                                           {"media", QJsonObject{{"id", "g"},
                                                                 {"mime_type", "video/mp4"},
                                                                 {"file_size", 1},
                                                                 {"created_at", at(0)},
                                                                 {"status", "ready"},
                                                                 {"video_kind", "gif"}}}})
                               << "GIF";
    QTest::newRow("music") << message("q", "u2", {}, 0,
                                      {{"type", "audio"},
                                       {"media", QJsonObject{{"id", "a"},
                                                             {"mime_type", "audio/mpeg"},
                                                             {"file_size", 1},
                                                             {"created_at", at(0)},
                                                             {"status", "ready"},
                                                             {"audio_kind", "music"},
                                                             {"audio_title", "Blue"}}}})
                           << "Music: Blue";
    QTest::newRow("voice") << message("q", "u2", {}, 0,
                                      {{"type", "audio"},
                                       {"media", QJsonObject{{"id", "a"},
                                                             {"mime_type", "audio/ogg"},
                                                             {"file_size", 1},
                                                             {"created_at", at(0)},
                                                             {"status", "ready"},
                                                             {"audio_kind", "voice"}}}})
                           << "Voice message";
    // A call without its record has no text and no media to describe, so the general word is used.
    QTest::newRow("call") << message("q", "u2", {}, 0, {{"type", "call"}}) << "Message";
    // This message and the next still have a body, "x". It must not come out in the quote, so the
    // checks for deleted and moderated messages have to come before the body.
    QTest::newRow("deleted") << message("q", "u2", "x", 0, {{"deleted_at", localTime(9, 0)}})
                             << "Deleted message";
    QTest::newRow("moderated") << message("q", "u2", "x", 0, {{"moderation", "hidden"}})
                               << "This message is hidden pending review";
}

void TestMessageBubble::quotePreviews()
{
    QFETCH(Message, quoted);
    QFETCH(QString, preview);
    QCOMPARE(quotePreview(quoted), preview);
}

void TestMessageBubble::pinnedTextKeepsSurrogatePairs()
{
    ServiceInfo event;
    // Only the action is filled in; the sentence then needs the actor's name and the pinned text,
    // which are passed beside it.
    event.action = "message_pinned";
    ServiceTextOptions options;
    // The 40th unit is the first half of an emoji.
    options.pinned = QString(39, 'a') + QString::fromUcs4(U"\U0001F600") + "tail";
    // The text is 45 units long and is cut at 40. That cut would fall between the two halves of
    // the emoji, so the whole emoji goes and 39 letters are left before the ellipsis.
    const QString sentence = serviceText(event, "Ann", options);
    QCOMPARE(sentence, "Ann pinned “" + QString(39, 'a') + "…”");
    // One letter fewer: 38 and the 2 units of the emoji are exactly 40, so the emoji is kept
    // whole.
    options.pinned = QString(38, 'a') + QString::fromUcs4(U"\U0001F600") + "tail";
    QCOMPARE(serviceText(event, "Ann", options),
             "Ann pinned “" + QString(38, 'a') + QString::fromUcs4(U"\U0001F600") + "…”");
}

void TestMessageBubble::rowGrouping()
{
    // The view is not shown in this test. Geometry is computed on request, so the grouping can be
    // read from a hidden view.
    ThreadView t;
    // The last value asks for the day line above this row. It is the only row with it, which the
    // checks of dayLine below tell apart.
    append(t.model, {message("r1", "u2", "one", 0), "Amélie", false, true});
    append(t.model, {message("r2", "u2", "two", 2), "Amélie"});
    // Much later than "r2", so it starts a new run by the same sender; "r1" and "r2" belong
    // together.
    append(t.model, {message("r3", "u2", "three", 20), "Amélie"});
    append(t.model, {message("r4", "u1", "mine", 21), "Me", true});
    // The two pending rows have the same sender and time, so by the rules for stored messages they
    // would be one run.
    append(t.model, {message("p1", "u1", "pending", 22), "Me", true, false, false, SendState::Sending});
    append(t.model, {message("p2", "u1", "pending", 22), "Me", true, false, false, SendState::Sending});
    const RowGeometry first = t.geometry(0), second = t.geometry(1), third = t.geometry(2);
    QVERIFY(!first.dayLine.isEmpty());
    QVERIFY(second.dayLine.isEmpty());
    // The name stands above the first bubble of a run only.
    QVERIFY(!first.layout->sender.isEmpty());
    QVERIFY(second.layout->sender.isEmpty());
    QCOMPARE(first.layout->corners, bubbleCorners(true, false, false, 18));
    QCOMPARE(second.layout->corners, bubbleCorners(false, true, false, 18));
    QCOMPARE(third.layout->corners, bubbleCorners(true, true, false, 18));
    // A run's later bubble sits 2 below its predecessor, a new run 8.
    QCOMPARE(second.bubble.top(), 2.0);
    QCOMPARE(third.bubble.top(), 8.0);
    // Own rows stand at the right, others' at the left.
    QVERIFY(t.geometry(3).bubble.right() > 500);
    // The bubble's position is relative to its row, and the row is almost 600 wide, so under 100
    // and over 500 are clearly the two sides.
    QVERIFY(first.bubble.left() < 100);
    // Each pending text is a run of its own.
    QCOMPARE(t.geometry(4).layout->corners, bubbleCorners(true, true, true, 18));
    // Both corners of the tail side are those of a bubble that is first and last at once, so
    // neither pending text joins the own message above nor the other pending text.
    QCOMPARE(t.geometry(5).layout->corners, bubbleCorners(true, true, true, 18));
    // The mark by the time tells the states apart: a clock while sending and a tick once stored.
    // No receipt function is set here, so the tick is the plain case.
    QCOMPARE(t.geometry(4).layout->mark, MetaMark::Clock);
    QCOMPARE(t.geometry(3).layout->mark, MetaMark::Tick);
    // The divider stands above its row; the run goes on through it.
    t.model.item(1)->setData(true, TimelineRoles::UnreadDividerRole);
    QVERIFY(!t.geometry(1).divider.isEmpty());
    // The same corners as before the divider was set: the row is still the last of its run, joined
    // to the one above the divider.
    QCOMPARE(t.geometry(1).layout->corners, bubbleCorners(false, true, false, 18));
    // The view reserves the height of the size hint, and the delegate paints by its geometry. If
    // the two differed once the divider is added, rows would overlap or leave gaps.
    QCOMPARE(t.view.sizeHintForRow(1), t.geometry(1).height);
}

void TestMessageBubble::layoutsAreCachedPerWidthAndText()
{
    ThreadView t;
    append(
        t.model,
        {message("r1", "u2", "A text long enough to wrap at a narrow width, twice over at least", 0), "A"});
    const QModelIndex index = t.model.index(0, 0);
    // The shared pointer is kept for the whole test. It holds the old layout in memory, so a later
    // layout cannot be given the same address and pass for the cached one.
    const auto first = t.delegate->geometry(index, 600).layout;
    // Comparing the pointers shows that the second request built nothing new. Comparing the
    // contents would not.
    QCOMPARE(t.delegate->geometry(index, 600).layout.get(), first.get());
    const auto narrow = t.delegate->geometry(index, 200).layout;
    // The width is part of what a layout is valid for: at 200 the text wraps into more lines and
    // needs more height.
    QVERIFY(narrow.get() != first.get());
    QVERIFY(narrow->size.height() > first->size.height());
    // A changed message (a new copy from the store) is laid out again.
    t.model.item(0)->setData(QVariant::fromValue(message("r1", "u2", "Edited", 0)),
                             TimelineRoles::MessageRole);
    const auto edited = t.delegate->geometry(index, 200).layout;
    // The message keeps its id and the width is the same, so a cache that looked at those alone
    // would still show the old text.
    QVERIFY(edited.get() != narrow.get());
    QCOMPARE(edited->text.text(), QStringLiteral("Edited"));
    // A message joining the run below gives the row above its run corner back.
    QCOMPARE(t.delegate->geometry(index, 200).layout->corners, bubbleCorners(true, true, false, 18));
    append(t.model, {message("r2", "u2", "More", 1), "A"});
    // The first message itself did not change, only the row under it. Its cached layout must still
    // be given up, because its corners depend on the neighbours.
    QCOMPARE(t.delegate->geometry(index, 200).layout->corners, bubbleCorners(true, false, false, 18));
}

void TestMessageBubble::linkClicks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QJsonArray>("entities");
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<bool>("confirm"); // the answer to "Open link?"
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("opened"); // empty: nothing opens
    // The word "here" starts at 15 and is 4 long, which is what the entities of the following rows
    // use.
    const QString here = "Read the notes here please";
    // With no entities the addresses in the text are searched for. What is shown is what opens, so
    // these first three rows expect no question.
    QTest::newRow("found web address") << "go to www.kestrano.app now" << QJsonArray{} << "kestrano" << true
                                       << false << "https://www.kestrano.app";
    QTest::newRow("mail") << "write a@b.org" << QJsonArray{} << "a@b" << true << false << "mailto:a@b.org";
    QTest::newRow("phone") << "call +44 20 7946 0958" << QJsonArray{} << "7946" << true << false
                           << "tel:+442079460958";
    // The text says "here" and the address is somewhere else, so the reader is asked first. The
    // two rows differ only in the answer: yes opens it, no opens nothing.
    QTest::newRow("text link asks, yes")
        << here << QJsonArray{entity("text_link", 15, 4, "url", "https://evil.example/x")} << "here" << true
        << true << "https://evil.example/x";
    QTest::newRow("text link asks, no")
        << here << QJsonArray{entity("text_link", 15, 4, "url", "https://evil.example/x")} << "here" << false
        << true << "";
    // The covered text is the address itself, so nothing is hidden and no question is needed. The
    // prepared answer is no, and the link opens all the same, which proves that it was not asked
    // for.
    QTest::newRow("text link showing its address")
        << "see https://a.org/x" << QJsonArray{entity("text_link", 4, 15, "url", "https://a.org/x")}
        << "a.org" << false << false << "https://a.org/x";
    // Refused before any question: `asked` is false although the prepared answer is yes. The rows
    // below do the same for a file address and for a scheme that a web address should not have.
    QTest::newRow("script link refused")
        << here << QJsonArray{entity("text_link", 15, 4, "url", "javascript:alert(1)")} << "here" << true
        << false << "";
    QTest::newRow("file link refused")
        << here << QJsonArray{entity("text_link", 15, 4, "url", "file:///etc/passwd")} << "here" << true
        << false << "";
    QTest::newRow("other scheme url refused")
        << "get smb://host/share" << QJsonArray{entity("url", 4, 16)} << "host" << true << false << "";
}

// Draws one message, clicks the given word and records two things: whether the question was asked
// and which address reached the opener. Nothing leaves the test, as both the question and the
// opener are replaced.
void TestMessageBubble::linkClicks()
{
    QFETCH(QString, text);
    QFETCH(QJsonArray, entities);
    QFETCH(QString, clicked);
    QFETCH(bool, confirm);
    QFETCH(bool, asked);
    QFETCH(QString, opened);
    ThreadView t;
    QJsonObject more;
    // The key is set only when there are entities. An empty list would count as given by the
    // sender, and then the web address of the first row would not be found.
    if (!entities.isEmpty())
        more.insert("entities", entities);
    append(t.model, {message("m1", "u2", text, 0, more), "Amélie"});
    QList<QUrl> launched;
    // Records the address in place of opening a browser and answers true for success. It refers to
    // a local variable, so init() has to reset the opener before the next test.
    LinkOpener::instance().openExternal = [&](const QUrl &url) {
        launched.append(url);
        return true;
    };
    bool wasAsked = false;
    // This object listens to the delegate's signals and carries out the clicks. It has to exist
    // before the click and live to the end of the test.
    MessageTaps taps(t.delegate, &t.view, nullptr, {});
    // Takes the place of the question to the user. It answers without waiting for anything, as the
    // results are read straight after the click.
    taps.setConfirmAddress([&](QWidget *, QUrl) -> QCoro::Task<bool> {
        wasAsked = true;
        co_return confirm;
    });
    t.show();
    // One past the start of the word, so the click is on its second letter and not at the edge of
    // the link.
    const QPoint point = t.textPoint(0, int(text.indexOf(clicked)) + 1);
    QVERIFY(!point.isNull());
    QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {}, point);
    QCOMPARE(wasAsked, asked);
    // An empty string stands for no address at all, so the rows that refuse a link use the same
    // comparison as those that open one.
    QCOMPARE(launched.isEmpty() ? QString() : launched.first().toString(), opened);
}

void TestMessageBubble::spoilerRevealsBeforeItsLinkOpens()
{
    ThreadView t;
    const QString text = "psst www.kestrano.app ok";
    // Spoiler and link cover the same 16 units from 5 on, the whole address. A click inside them
    // could mean either, and the spoiler has to come first.
    append(t.model, {message("m1", "u2", text, 0,
                             {{"entities", QJsonArray{entity("spoiler", 5, 16), entity("url", 5, 16)}}}),
                     "A"});
    QList<QUrl> launched;
    LinkOpener::instance().openExternal = [&](const QUrl &url) {
        launched.append(url);
        return true;
    };
    MessageTaps taps(t.delegate, &t.view, nullptr, {});
    t.show();
    // The same point is clicked twice. The first click only uncovers the text, so the list of
    // addresses stays empty; the second finds no cover any more and opens the link.
    QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {}, t.textPoint(0, 8));
    QVERIFY(launched.isEmpty());
    QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {}, t.textPoint(0, 8));
    QCOMPARE(launched, QList<QUrl>{QUrl("https://www.kestrano.app")});
    // Covered text is laid out with a transparent colour, so the formats of the first piece tell
    // whether anything is hidden. The geometry is asked for anew on each call, because revealing
    // leads to a new layout.
    auto hidden = [&] {
        for (const QTextLayout::FormatRange &range : t.geometry(0).layout->pieces.front().layout->formats()) {
            if (range.format.foreground().color() == QColor(Qt::transparent))
                return true;
        }
        return false;
    };
    QVERIFY(!hidden());
    // A rebuild with the same text keeps it shown; another text hides it again.
    t.model.item(0)->setData(
        QVariant::fromValue(message(
            "m1", "u2", text, 0,
            {{"entities", QJsonArray{entity("spoiler", 5, 16), entity("url", 5, 16)}}, {"starred", true}})),
        TimelineRoles::MessageRole);
    // The star makes this a changed message with a new layout, but the text is the same, so the
    // reader does not have to uncover it twice.
    QVERIFY(!hidden());
    // One added character makes it another text. What was revealed in the old one says nothing
    // about the new one, so it starts covered.
    t.model.item(0)->setData(
        QVariant::fromValue(
            message("m1", "u2", text + "!", 0, {{"entities", QJsonArray{entity("spoiler", 5, 16)}}})),
        TimelineRoles::MessageRole);
    QVERIFY(hidden());
}

void TestMessageBubble::failedSendOffersRetryAndDelete()
{
    ThreadView t;
    // One send on its way and one failed, so the same click can be tried on both. Only the failed
    // one may offer a choice.
    append(t.model, {message("p1", "u1", "On my way", 0), "Me", true, false, false, SendState::Sending});
    append(t.model,
           {message("p2", "u1", "See you", 1), "Me", true, false, false, SendState::Failed, "Not sent."});
    QSignalSpy retried(t.delegate, &MessageBubbleDelegate::retryRequested);
    QSignalSpy deleted(t.delegate, &MessageBubbleDelegate::deleteRequested);
    QStringList errorsShown;
    QString answer = "retry";
    // Answers in place of the sheet and notes the error it was given. The answer is read from a
    // variable at the time of the click, so the test can change it from "retry" to "delete"
    // without setting a new function.
    t.delegate->setChooseFailedAction([&](QWidget *, QPoint, const QString &error) -> std::optional<QString> {
        errorsShown.append(error);
        return answer;
    });
    t.show();
    // A send on its way does nothing when clicked.
    QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {}, t.textPoint(0, 2));
    QVERIFY(errorsShown.isEmpty());
    // The failed row has a mark of its own beside the bubble, and in return no small mark by the
    // time.
    QVERIFY(!t.geometry(1).failedMark.isEmpty());
    QCOMPARE(t.geometry(1).layout->mark, MetaMark::None);
    // The click lands on the text and not on the failure mark: the whole failed message offers the
    // choice.
    QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {}, t.textPoint(1, 2));
    QCOMPARE(errorsShown, QStringList{"Not sent."});
    QCOMPARE(retried.size(), 1);
    QCOMPARE(retried.first().first().toString(), QStringLiteral("p2"));
    answer = "delete";
    // The mark lies outside the bubble and its rectangle is relative to the row, so only the row's
    // position is added here, unlike for the parts inside a bubble.
    const QPoint mark =
        (t.geometry(1).failedMark.center() + QPointF(t.view.visualRect(t.model.index(1, 0)).topLeft()))
            .toPoint();
    QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {}, mark);
    // One deletion, and the earlier retry is not repeated: the answer decides which of the two
    // signals is sent.
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(deleted.first().first().toString(), QStringLiteral("p2"));

    // The sheet itself: the server's error above "Retry" and "Delete", each found by its key.
    t.delegate->setChooseFailedAction({});
    // Each choice is triggered once in a sheet of its own, found by the object name of its action
    // and not by its label.
    for (const QString key : {"pending-retry", "pending-delete"}) {
        QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {}, t.textPoint(1, 2));
        QMenu *sheet = nullptr;
        // The sheet may appear only after the click has returned, so its appearance is waited for.
        // It is a child of the view under the name "pending".
        QTRY_VERIFY((sheet = t.view.findChild<QMenu *>("pending")) && sheet->isVisible());
        QStringList labels;
        for (QAction *action : sheet->actions())
            labels.append(action->text());
        // The error stands in the menu as its first entry, above the two choices.
        QCOMPARE(labels, (QStringList{"Not sent.", "Retry", "Delete"}));
        QAction *choice = sheet->findChild<QAction *>(key);
        QVERIFY(choice);
        choice->trigger();
        // Both spies already hold one signal from the first half of the test, so the new one makes
        // two, and the last entry is the one to look at.
        QSignalSpy &spy = key == "pending-retry" ? retried : deleted;
        QTRY_COMPARE(spy.size(), 2);
        QCOMPARE(spy.last().first().toString(), QStringLiteral("p2"));
        // The sheet must be gone before the next round. Otherwise findChild could return the old
        // one and the test would trigger a menu that is closing.
        QTRY_VERIFY(!t.view.findChild<QMenu *>("pending"));
    }
}

void TestMessageBubble::dragSelectsAndCopies()
{
    ThreadView t;
    const QString text = "Meet at the station at nine";
    append(t.model, {message("m1", "u2", text, 0), "A"});
    t.show();
    QWidget *viewport = t.view.viewport();
    // "the station" covers the characters 8 to 18. The drag starts 3 pixels left of the middle of
    // the first "t" and ends 3 right of the middle of the last "n", so both letters are inside it.
    const QPoint from = t.textPoint(0, 8) - QPoint(3, 0);
    const QPoint to = t.textPoint(0, 18) + QPoint(3, 0);
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    // The event is built by hand so that it reports the left button as held down while no button
    // changes. That is what tells a drag from a plain movement.
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    QCOMPARE(t.delegate->selectedText(), QStringLiteral("the station"));
    // The return value says whether there was something to copy; after the selection has ended,
    // the same call gives false.
    QVERIFY(t.delegate->copySelection());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("the station"));
    // A click elsewhere ends the selection.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, t.textPoint(0, 2));
    QVERIFY(t.delegate->selectedText().isEmpty());
    QVERIFY(!t.delegate->copySelection());
}

void TestMessageBubble::selectsAcrossColourEmoji()
{
    // The emoji are measured once and painted over the text; a selection
    // over them still takes whole characters at the offsets shown, and the
    // row paints it.
    ThreadView t;
    // The family is one visible character made of three people and two joiners, 8 units in all. A
    // selection that counted visible characters or cut inside the sequence would give another
    // text.
    const QString text = QStringLiteral("Meet at the 🚉 station 👩‍👩‍👧 at nine");
    append(t.model, {message("m1", "u2", text, 0), "A"});
    t.show();
    QWidget *viewport = t.view.viewport();
    // Taken before the drag, as the picture to compare with at the end.
    const QImage plain = viewport->grab().toImage();
    const QPoint from = t.textPoint(0, 8) - QPoint(3, 0);
    // The end is placed just left of the space after the family, so the emoji is the last thing
    // selected.
    const QPoint to = t.textPoint(0, int(text.indexOf(u" at nine"))) - QPoint(3, 0);
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    QCOMPARE(t.delegate->selectedText(), QStringLiteral("the 🚉 station 👩‍👩‍👧"));
    // Only a difference is asked for, not a certain look: the emoji are painted over the text and
    // could cover the selection completely.
    QVERIFY(viewport->grab().toImage() != plain);
}

void TestMessageBubble::pinnedBanner()
{
    // The merge puts the newest first, so the order is c, b, a. The newest also has the long text,
    // which the banner has to fit into its 420 pixels in the saved pictures.
    const QList<Message> pins = mergePins(
        {pin("a", localTime(9, 0)), pin("b", localTime(10, 0)),
         pin("c", localTime(11, 0),
             {{"body",
               QStringLiteral(
                   "Trip budget: 120 € each — tickets, food and the cabin for two nights 🏕️")}})},
        {});
    PinnedBanner banner;
    banner.resize(420, banner.sizeHint().height());
    // Without pins the banner stays hidden, and setPins makes it visible without a call to show().
    QVERIFY(!banner.isVisibleTo(nullptr));
    QSignalSpy activated(&banner, &PinnedBanner::pinActivated);
    QStringList titles;
    // The number counts from the oldest, so position 0 of three is #3 and position 2 is #1.
    // Positions outside the list go to the nearest end: 3 gives #1 again and -1 gives #3.
    for (int index : {0, 1, 2, 3, -1}) {
        banner.setPins(pins, index);
        titles.append(banner.title());
    }
    QCOMPARE(titles, QStringList({"Pinned message #3", "Pinned message #2", "Pinned message #1",
                                  "Pinned message #1", "Pinned message #3"}));
    QVERIFY(banner.isVisibleTo(nullptr));
    QCOMPARE(banner.accessibleName(), QStringLiteral("Pinned message #3"));
    // A click and the Return key do the same, so the banner can be used without a mouse. Two
    // signals are expected in all.
    QTest::mouseClick(&banner, Qt::LeftButton);
    QTest::keyClick(&banner, Qt::Key_Return);
    QCOMPARE(activated.size(), 2);
    // The loop ended with position -1, which stands for the first pin, and that is the message
    // sent along.
    QCOMPARE(activated.first().first().value<Message>()->id, QStringLiteral("c"));
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        banner.show();
        QVERIFY(saveScreenShot(&banner, dark ? QStringLiteral("thread-pinned-banner-dark")
                                             : QStringLiteral("thread-pinned-banner-light")));
    }
    AppTheme::instance().apply(Brightness::Light);
    // A single pin needs no number, so the title is shorter. An empty list then hides the banner
    // again.
    banner.setPins({pins.first()}, 0);
    QCOMPARE(banner.title(), QStringLiteral("Pinned message"));
    banner.setPins({}, 0);
    QVERIFY(!banner.isVisibleTo(nullptr));
}

void TestMessageBubble::searchMarksWithoutLinks()
{
    ThreadView t;
    // The present context is copied and changed, so the user id set by ThreadView is kept.
    BubbleContext context = t.delegate->context();
    // The spaces and capitals are there to be ignored: the text has "station" in small letters.
    context.searchQuery = "  STATION ";
    t.delegate->setContext(context);
    append(t.model, {message("m1", "u2", "Meet at the station, see www.kestrano.app", 0), "A"});
    // The first letter becomes two units in lower case. "station" starts at 9 in the text but at
    // 10 in its lower-case form, so a mark placed by the latter would sit one character too far to
    // the right.
    append(t.model, {message("m2", "u2", QStringLiteral("İstanbul station"), 1), "A"});
    // Lists the formatted stretches of a row with what each one changes, a background for a hit
    // and a text colour for a link.
    auto marks = [&](int row) {
        QStringList out;
        const TextPiece &piece = t.geometry(row).layout->pieces.front();
        for (const QTextLayout::FormatRange &range : piece.layout->formats()) {
            out.append(piece.layout->text().mid(range.start, range.length) +
                       (range.format.hasProperty(QTextFormat::BackgroundBrush) ? "+mark" : "") +
                       (range.format.hasProperty(QTextFormat::ForegroundBrush) ? "+link" : ""));
        }
        return out;
    };
    // One stretch is all there is: the hit is marked, and the web address in the same text gets no
    // link format while a search is on.
    QCOMPARE(marks(0), QStringList{"station+mark"});
    // Lower-casing changes this text's length: shown whole, unmarked.
    QCOMPARE(marks(1), QStringList{});
}

void TestMessageBubble::metaAndLines()
{
    ThreadView t;
    BubbleContext context = t.delegate->context();
    // Comment lines are shown only with this flag. A row needs a comment count as well, as the
    // third message shows: it has none and gets no line.
    context.showComments = true;
    t.delegate->setContext(context);
    BubbleLooks looks;
    // Only "u2" has a badge. An empty string means none, which the check on the second row
    // confirms.
    looks.memberBadge = [](const QString &userId) {
        return userId == "u2" ? QStringLiteral("admin") : QString();
    };
    t.delegate->setLooks(looks);
    // A count of 1 uses the singular. A count of 0 in the next row is still a line, since it is
    // where the first comment would be written.
    append(t.model, {message("c1", "u2", "Post", 0, {{"comment_count", 1}}), "A"});
    append(t.model, {message("c2", "u3", "Post", 10, {{"comment_count", 0}, {"view_count", 12}}), "B"});
    append(t.model, {message("c3", "u3", "Post", 11, {{"edited_at", localTime(9, 30)}}), "B"});
    append(t.model, {message("c4", "u3", {}, 12,
                             {{"type", "call"},
                              {"call", QJsonObject{{"call_id", "k"},
                                                   {"call_type", "video"},
                                                   {"outcome", "ended"},
                                                   {"duration_seconds", 65}}}}),
                     "B"});
    append(t.model, {message("c5", "u3", {}, 13, {{"type", "dance"}}), "B"});
    QCOMPARE(t.geometry(0).layout->comments, QStringLiteral("1 comment"));
    // The first message has no view count and shows 0.
    QCOMPARE(t.geometry(0).layout->views, QStringLiteral("0"));
    QCOMPARE(t.geometry(0).layout->badge, QStringLiteral("admin"));
    QCOMPARE(t.geometry(1).layout->comments, QStringLiteral("0 comments"));
    QCOMPARE(t.geometry(1).layout->views, QStringLiteral("12"));
    QVERIFY(t.geometry(1).layout->badge.isEmpty());
    QVERIFY(t.geometry(2).layout->commentsRect.isEmpty());
    QVERIFY(t.geometry(2).layout->time.startsWith("edited "));
    // The length of the call follows the time of day in the same text: 65 seconds are 1:05, with
    // the seconds filled up to two digits.
    QVERIFY(t.geometry(3).layout->time.endsWith(QStringLiteral(" · 1:05")));
    QCOMPARE(t.geometry(3).layout->mediaLabel, QStringLiteral("Incoming video call"));
    QCOMPARE(t.geometry(4).layout->mediaLabel, QStringLiteral("Unsupported message type"));
    QSignalSpy comments(t.delegate, &MessageBubbleDelegate::commentsRequested);
    t.show();
    // The line is moved from the bubble's coordinates to those of the row, and the row's position
    // is added in the click itself.
    const QRectF line = t.geometry(0).layout->commentsRect.translated(t.geometry(0).bubble.topLeft());
    QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {},
                      (line.center() + QPointF(t.view.visualRect(t.model.index(0, 0)).topLeft())).toPoint());
    QCOMPARE(comments.size(), 1);
    QCOMPARE(comments.first().first().toString(), QStringLiteral("c1"));
}

void TestMessageBubble::reactionFacesAreTheReactorsAvatars()
{
    ThreadView t;
    BubbleLooks looks;
    // Knows one user completely. For the others it gives no value, so the delegate has to fall
    // back on the name function that follows, which knows "u2" but not "u9".
    looks.userAvatar = [](const QString &userId) -> std::optional<AvatarSpec> {
        if (userId != "u3")
            return std::nullopt;
        return AvatarSpec{QStringLiteral("https://example.org/u3.png"),
                          QStringLiteral("Jonathan Worthington"), userId, QStringLiteral("green"), false};
    };
    looks.userName = [](const QString &userId) {
        return userId == "u2" ? QStringLiteral("Amélie") : QString();
    };
    t.delegate->setLooks(looks);
    append(t.model,
           {message("r1", "u2", "Nice", 0,
                    {{"reactions",
                      QJsonArray{QJsonObject{
                          {"emoji", "🔥"}, {"count", 3}, {"user_ids", QJsonArray{"u3", "u2", "u9"}}}}}}),
            "A"});
    const std::vector<ChipBox> &chips = t.geometry(0).layout->chips;
    QCOMPARE(chips.size(), size_t(1));
    const QList<AvatarSpec> &faces = chips.front().faces;
    // Three faces for three reactors, in the order of the ids in the message: one with everything
    // known, one with a name only and one unknown.
    QCOMPARE(faces.size(), 3);
    // A known user brings photo, id and name colour; others their name or "?".
    QCOMPARE(faces[0].photoUrl, std::optional<QString>("https://example.org/u3.png"));
    QCOMPARE(faces[0].id, QStringLiteral("u3"));
    QCOMPARE(faces[0].nameColor, std::optional<QString>("green"));
    QCOMPARE(faces[1].name, QStringLiteral("Amélie"));
    QCOMPARE(faces[1].id, QStringLiteral("u2"));
    QCOMPARE(faces[2].name, QStringLiteral("?"));
}

void TestMessageBubble::elementClicks()
{
    ThreadView t;
    const Message quoted = message("q1", "u1", "Original", 0);
    // "@amelie_d" covers 5 to 14 and "Sam" 19 to 22. Both are mentions; only "Sam" carries a user
    // id. They are listed in reverse order, so the rows cannot depend on entities arriving sorted.
    const QString text = "ping @amelie_d and Sam";
    append(t.model,
           {message(
                "e1", "u2", text, 1,
                {{"reply_to_message_id", "q1"},
                 {"forwarded_from_message_id", "f1"},
                 {"forwarded_from_user_id", "u7"},
                 {"entities", QJsonArray{entity("mention", 19, 3, "user_id", "u9"), entity("mention", 5, 9)}},
                 {"reactions",
                  QJsonArray{QJsonObject{{"emoji", "🔥"}, {"count", 7}, {"user_ids", QJsonArray{}}}}}}),
            "A",
            false,
            false,
            false,
            SendState::Stored,
            {},
            quoted});
    append(t.model, {message("e2", "u1", "queued", 2), "Me", true, false, false, SendState::Sending});
    // One spy for each kind of click. Each count is checked to be exactly 1, so a click that sets
    // off a second action as well is noticed.
    QSignalSpy reactions(t.delegate, &MessageBubbleDelegate::reactionToggled);
    QSignalSpy quotes(t.delegate, &MessageBubbleDelegate::quoteActivated);
    QSignalSpy origins(t.delegate, &MessageBubbleDelegate::forwardOriginActivated);
    QSignalSpy users(t.delegate, &MessageBubbleDelegate::userActivated);
    QSignalSpy names(t.delegate, &MessageBubbleDelegate::publicNameActivated);
    QSignalSpy menus(t.delegate, &MessageBubbleDelegate::actionsRequested);
    t.show();
    const RowGeometry g = t.geometry(0);
    const QPointF origin = QPointF(t.view.visualRect(t.model.index(0, 0)).topLeft()) + g.bubble.topLeft();
    // Clicks the middle of a rectangle given in the bubble's coordinates, with the left button
    // unless another is named.
    auto click = [&](const QRectF &inBubble, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(t.view.viewport(), button, {}, (origin + inBubble.center()).toPoint());
    };
    QCOMPARE(g.layout->chips.size(), size_t(1));
    click(g.layout->chips.front().rect);
    click(g.layout->quoteRect);
    click(g.layout->forwardedRect);
    // Offset 20 is inside "Sam" and offset 7 inside "@amelie_d". The first reports the user id;
    // the second has only the name, which is passed on without its "@".
    QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {}, t.textPoint(0, 20));
    QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {}, t.textPoint(0, 7));
    // A rectangle from 0,0 with the size of the bubble, so its middle is the middle of the bubble.
    // The right button opens the menu wherever in the bubble it lands.
    click(QRectF(QPointF(), g.bubble.size()), Qt::RightButton);
    QTest::mouseClick(t.view.viewport(), Qt::RightButton, {}, t.textPoint(1, 2));
    QCOMPARE(reactions.size(), 1);
    QCOMPARE(reactions.first(), (QList<QVariant>{"e1", QStringLiteral("🔥")}));
    QCOMPARE(quotes.size(), 1);
    // The quote reports both ids: the message that holds it and the one it points to, which is
    // where the thread should go.
    QCOMPARE(quotes.first(), (QList<QVariant>{"e1", "q1"}));
    QCOMPARE(origins.size(), 1);
    QCOMPARE(origins.first().first().value<Message>()->id, QStringLiteral("e1"));
    QCOMPARE(users.size(), 1);
    QCOMPARE(users.first().first().toString(), QStringLiteral("u9"));
    QCOMPARE(names.size(), 1);
    QCOMPARE(names.first().first().toString(), QStringLiteral("amelie_d"));
    // The stored message offers its menu; a send on its way does not.
    QCOMPARE(menus.size(), 1);
    QCOMPARE(menus.first().first().toString(), QStringLiteral("e1"));
}

void TestMessageBubble::selectingMarksEveryMessageRow_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("wide") << 900;
    QTest::newRow("narrow") << 360;
}

// While selecting, each message row (bubble, big emoji, sticker) starts with
// a 20-pixel check circle and the rest of the row moves over by it and 8 of
// gap; service lines, placeholders and sends in flight carry none.
void TestMessageBubble::selectingMarksEveryMessageRow()
{
    QFETCH(int, width);
    ThreadView t(width);
    BubbleContext context = t.delegate->context();
    // Avatars are switched on because the mark, the avatar column and the bubble share the left
    // side, and their widths have to add up.
    context.showAvatars = true;
    context.selecting = true;
    t.delegate->setContext(context);
    // Long enough to reach the greatest bubble width, so a bubble that did not give way to the
    // mark would stick out at 360 pixels.
    const QString longText = QStringLiteral("A long message that wraps over several lines of the thread, "
                                            "with an emoji 🌄 and words enough to reach the widest bubble.");
    append(t.model, {message("o", "u2", longText, 0), QStringLiteral("Amélie Dubois 🌸")});
    append(t.model, {message("own", "u1", longText, 1), "Me", true});
    append(t.model, {message("e", "u2", QStringLiteral("👍"), 2), "A"});
    append(t.model, {message("k", "u2", {}, 3,
                             {{"type", "sticker"},
                              {"sticker", QJsonObject{{"id", "s"}, {"pack_id", "p"}, {"emoji", "🐻"}}}}),
                     "A"});
    // From here on come the rows without a mark: a service line, a deleted message and a send on
    // its way. They are rows 4 to 6, and the loops below count on that order.
    append(t.model, {message("s", "u2", {}, 4,
                             {{"type", "service"},
                              {"service", QJsonObject{{"action", "member_joined"}, {"actor_id", "u2"}}}}),
                     "A"});
    append(t.model, {message("d", "u2", {}, 5, {{"deleted_at", at(6)}}), "A"});
    append(t.model, {message("p", "u1", QStringLiteral("on my way"), 7), "Me", true, false, false,
                     SendState::Sending});
    t.delegate->setSelectedMessages({"o", "k"});
    // The rows are as wide as the view's viewport.
    width = t.view.visualRect(t.model.index(0, 0)).width();
    // The side padding depends on the width of the row, so it is asked for with the real width
    // read just above it.
    const qreal pad = BubbleMetrics::sidePadding(width);
    for (int row = 0; row < 4; ++row) {
        const RowGeometry g = t.geometry(row);
        // The circle is centred on the bubble and not on the row: half of its 20 pixels above the
        // bubble's middle, half below.
        QCOMPARE(g.selectionMark, QRectF(pad, g.bubble.center().y() - 10, 20, 20));
    }
    // Others' rows start after the mark, the avatar column and the gap; own
    // rows keep to the right edge; nothing grows past what is left.
    QCOMPARE(t.geometry(0).bubble.left(), pad + 28 + 38);
    // The mark takes 28, its 20 and a gap of 8; the avatar column with its gap takes another 38.
    // The avatar starts after the first and the bubble after both.
    QCOMPARE(t.geometry(0).avatar.left(), pad + 28);
    QCOMPARE(t.geometry(1).bubble.right(), width - pad);
    // The upper limit of a bubble is what is left of the row once padding, mark and, for others,
    // the avatar column are taken off.
    QVERIFY(t.geometry(0).bubble.width() <= width - 2 * pad - 28 - 38);
    QVERIFY(t.geometry(1).bubble.width() <= width - 2 * pad - 28);
    QCOMPARE(t.geometry(2).bubble.left(), pad + 28 + 38);
    for (int row = 4; row < 7; ++row)
        QVERIFY2(t.geometry(row).selectionMark.isEmpty(), qPrintable(QString::number(row)));
    // The service line stays centred over the whole width.
    QCOMPARE(t.geometry(4).bubble.center().x(), width / 2.0);

    // Selected marks are filled in the accent colour, the others are rings
    // with the row's background inside.
    t.show();
    // One picture serves all four checks, so they see the same moment.
    const QImage picture = t.view.viewport()->grab().toImage();
    // Above the check, inside the disc or the ring.
    const auto centre = [&](int row) {
        // Five pixels above the centre, because the check drawn in the middle of a chosen mark has
        // a colour of its own.
        return t.view.visualRect(t.model.index(row, 0)).topLeft() +
               t.geometry(row).selectionMark.center().toPoint() - QPoint(0, 5);
    };
    QCOMPARE(picture.pixelColor(centre(0)), colors().accent);
    // Rows 0 and 3 are the messages "o" and "k" that were chosen; the sticker gets the same filled
    // disc as the text bubble.
    QCOMPARE(picture.pixelColor(centre(3)), colors().accent);
    QVERIFY(picture.pixelColor(centre(1)) != colors().accent);
    QVERIFY(picture.pixelColor(centre(2)) != colors().accent);

    // Leaving the selection gives the rows their width back, without marks.
    context.selecting = false;
    t.delegate->setContext(context);
    QVERIFY(t.geometry(0).selectionMark.isEmpty());
    // Only the avatar column is left in front of the bubble, so the 28 of the mark have been given
    // back.
    QCOMPARE(t.geometry(0).bubble.left(), pad + 38);
}

void TestMessageBubble::stickersDrawBare_data()
{
    QTest::addColumn<QJsonObject>("sticker");
    QTest::addColumn<bool>("own");
    QTest::addColumn<QSizeF>("picture");
    QTest::addColumn<bool>("card"); // sender name or quote above the picture
    // The shapes are scaled so that the longer side is 160: 512 by 256 becomes 160 by 80, and 300
    // by 600 becomes 80 by 160. Without dimensions both sides are 160.
    const QJsonObject wide{{"id", "s1"}, {"pack_id", "p"}, {"media", media("image/webp", 512, 256, "w")}};
    const QJsonObject tall{{"id", "s2"}, {"pack_id", "p"}, {"media", media("image/webp", 300, 600, "t")}};
    const QJsonObject unsized{{"id", "s3"}, {"pack_id", "p"}, {"media", media("image/webp", 0, 0, "u")}};
    QTest::newRow("wide, from someone") << wide << false << QSizeF(160, 80) << true;
    // An own sticker shows no sender name and has nothing quoted, so no card stands above it.
    QTest::newRow("tall, own") << tall << true << QSizeF(80, 160) << false;
    QTest::newRow("no size is a square") << unsized << false << QSizeF(160, 160) << true;
}

void TestMessageBubble::stickersDrawBare()
{
    QFETCH(QJsonObject, sticker);
    QFETCH(bool, own);
    QFETCH(QSizeF, picture);
    QFETCH(bool, card);
    ThreadView t(700);
    const QString sender = own ? "u1" : "u2";
    // The reaction gives its chip a place to be checked, and its list of users is missing on
    // purpose: the count is enough.
    append(t.model, {message("k", sender, {}, 0,
                             {{"type", "sticker"},
                              {"sticker", sticker},
                              {"reactions", QJsonArray{QJsonObject{{"emoji", "😂"}, {"count", 4}}}}}),
                     own ? "Me" : QStringLiteral("Amélie Dubois 🌸"), own});
    // Without its data a sticker is an unsupported message in a bubble.
    append(t.model, {message("k0", "u2", {}, 1, {{"type", "sticker"}}), "A"});
    const RowGeometry g = t.geometry(0);
    const BubbleLayout &l = *g.layout;
    QCOMPARE(l.kind, RowKind::Sticker);
    QCOMPARE(l.mediaRect.size(), picture);
    // The card is expected exactly when a name has to be shown. It has to hold the name, stay
    // within 240 and end 4 above the picture.
    QCOMPARE(!l.card.isEmpty(), card);
    if (card) {
        QVERIFY(l.card.contains(l.senderRect));
        QVERIFY(l.card.width() <= 240);
        QCOMPARE(l.mediaRect.top(), l.card.bottom() + 4);
    }
    // The time sits on its dark pill inside the picture, the chips under it.
    QVERIFY(l.metaOnDark);
    // The time lies wholly inside the picture, so it takes no line of its own and the chips can
    // follow directly, 4 under the picture.
    QVERIFY(l.mediaRect.contains(l.metaRect));
    QCOMPARE(l.chips.size(), size_t(1));
    QCOMPARE(l.chips.front().rect.top(), l.mediaRect.bottom() + 4);
    // Own stickers keep to the right edge of the thread.
    const qreal right = g.bubble.left() + l.mediaRect.right();
    // The row is about 700 wide. An own sticker ends beyond 600 and someone else's before 400,
    // even the widest of 160.
    QVERIFY(own ? right > 600 : right < 400);
    QCOMPARE(t.geometry(1).layout->kind, RowKind::Bubble);
    QCOMPARE(t.geometry(1).layout->mediaLabel, QStringLiteral("Unsupported message type"));
    // The picture opens the pack; a right click opens the message menu.
    QSignalSpy packs(t.delegate, &MessageBubbleDelegate::stickerActivated);
    // A left and a right click go to the same point and have to end in different signals, one
    // each.
    QSignalSpy menus(t.delegate, &MessageBubbleDelegate::actionsRequested);
    t.show();
    const QPointF centre =
        QPointF(t.view.visualRect(t.model.index(0, 0)).topLeft()) + g.bubble.topLeft() + l.mediaRect.center();
    QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {}, centre.toPoint());
    QTest::mouseClick(t.view.viewport(), Qt::RightButton, {}, centre.toPoint());
    QCOMPARE(packs.size(), 1);
    QCOMPARE(menus.size(), 1);
}

void TestMessageBubble::mediaMenuButtonOpensTheMenuBesideIt()
{
    ThreadView t(700);
    // Three media rows: a photo without a caption, one with a caption and a document. The first
    // two have the button over the picture, the document has none.
    append(
        t.model,
        {message("ph", "u2", {}, 0, {{"type", "image"}, {"media", media("image/jpeg", 1600, 1000)}}), "A"});
    append(t.model, {message("cap", "u2", QStringLiteral("Caption"), 1,
                             {{"type", "image"}, {"media", media("image/jpeg", 1000, 1600)}}),
                     "A"});
    append(t.model, {message("doc", "u2", {}, 2,
                             {{"type", "document"}, {"media", media("application/pdf", 0, 0, "a.pdf")}}),
                     "A"});
    for (int row = 0; row < 2; ++row) {
        const BubbleLayout &l = *t.geometry(row).layout;
        // The button is 32 square and shares its upper right corner with the picture, whether or
        // not a caption follows.
        QCOMPARE(l.menuButton.size(), QSizeF(32, 32));
        QCOMPARE(l.menuButton.topRight(), l.mediaRect.topRight());
    }
    // Only a photo without caption carries the time over it.
    QVERIFY(t.geometry(0).layout->metaOnDark);
    QVERIFY(!t.geometry(1).layout->metaOnDark);
    QVERIFY(t.geometry(2).layout->menuButton.isEmpty());
    QSignalSpy menus(t.delegate, &MessageBubbleDelegate::actionsRequested);
    t.show();
    const RowGeometry g = t.geometry(0);
    const QPointF inView = QPointF(t.view.visualRect(t.model.index(0, 0)).topLeft()) + g.bubble.topLeft();
    QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {},
                      (inView + g.layout->menuButton.center()).toPoint());
    // A left click on the button asks for the same menu as a right click on the message does.
    QCOMPARE(menus.size(), 1);
    // The menu opens 220 to the left of the button's lower right corner.
    const QPoint corner = t.view.viewport()->mapToGlobal(
        (inView + g.layout->menuButton.bottomRight() - QPointF(4, 4)).toPoint());
    // The second value of the signal is the position on the screen. Two pixels are allowed,
    // because points are rounded more than once on the way from the bubble to the screen.
    QVERIFY((menus.first().at(1).toPoint() - (corner - QPoint(220, 0))).manhattanLength() <= 2);
    // The rest of the photo is the photo's own.
    QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {},
                      (inView + g.layout->mediaRect.center()).toPoint());
    // Still one: the click in the middle of the picture asked for no menu.
    QCOMPARE(menus.size(), 1);

    // A music track has its button at the right of its title, in the text's colour.
    QJsonObject track = media("audio/mpeg", 0, 0, "song.mp3");
    // The kind makes this audio a music track with a title row. The title is long enough to run
    // into the button if the row left no room for it.
    track.insert("audio_kind", "music");
    track.insert("audio_title", "A title long enough to reach the button of the row");
    append(t.model, {message("song", "u2", {}, 3, {{"type", "audio"}, {"media", track}}), "A"});
    const RowGeometry music = t.geometry(3);
    // The expected place comes from the same geometry function as the row itself uses, so this
    // checks that the button is there; the click below checks that it works.
    QCOMPARE(music.layout->menuButton, ContentGeometry::musicMenu(music.layout->mediaRect));
    QVERIFY(!music.layout->menuOnMedia);
    const QPointF musicInView =
        QPointF(t.view.visualRect(t.model.index(3, 0)).topLeft()) + music.bubble.topLeft();
    QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {},
                      (musicInView + music.layout->menuButton.center()).toPoint());
    QCOMPARE(menus.size(), 2);
    // The menu belongs to the new row's message, which was added while the view was already shown.
    QCOMPARE(menus.last().at(0).toString(), QStringLiteral("song"));

    // While selecting, a click selects: no photo or track offers its menu.
    BubbleContext selecting;
    // A new context replaces the old one completely, so the user id has to be set again along with
    // the flag.
    selecting.myUserId = QStringLiteral("u1");
    selecting.selecting = true;
    t.delegate->setContext(selecting);
    QVERIFY(t.geometry(0).layout->menuButton.isEmpty());
    QVERIFY(t.geometry(3).layout->menuButton.isEmpty());
}

void TestMessageBubble::rowTintsFadeUnlessMotionIsReduced_data()
{
    QTest::addColumn<bool>("reduced");
    QTest::addColumn<bool>("dark");
    // The two rows change motion and theme together, which covers both values of each and gives
    // the two pictures different names.
    QTest::newRow("animated-light") << false << false;
    QTest::newRow("reduced motion-dark") << true << true;
}

void TestMessageBubble::rowTintsFadeUnlessMotionIsReduced()
{
    QFETCH(bool, reduced);
    QFETCH(bool, dark);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    // The guard puts the light theme back when the function is left, also when a failed check
    // returns early. The same goes for the motion setting, which is shared by the whole program.
    const auto light = qScopeGuard([] { AppTheme::instance().apply(Brightness::Light); });
    SkeletonList::setAnimationsDisabled(reduced);
    const auto motion = qScopeGuard([] { SkeletonList::setAnimationsDisabled(false); });
    ThreadView t;
    // Selecting has to be on, since this is the state in which chosen rows are tinted.
    BubbleContext context = t.delegate->context();
    context.selecting = true;
    t.delegate->setContext(context);
    const QString name = QStringLiteral("Amélie Dubois 🌸");
    append(t.model,
           {message("jump", "u2", QStringLiteral("The message a reply quoted, jumped to 🎯"), 0), name});
    append(t.model, {message("picked", "u1",
                             QStringLiteral("Selected: the bus leaves at 7:40 from the "
                                            "north gate, bring a warm layer"),
                             10),
                     "Me", true});
    append(t.model, {message("both", "u2", QStringLiteral("Jumped to and selected at once"), 20), name});
    append(t.model, {message("plain", "u2", QStringLiteral("Neither jumped to nor selected"), 30), name});
    // Rows 0 and 2 are jumped to, rows 1 and 2 are chosen. So each state occurs alone, both occur
    // together in row 2, and row 3 has neither.
    t.model.item(0)->setData(true, TimelineRoles::HighlightRole);
    t.model.item(2)->setData(true, TimelineRoles::HighlightRole);
    t.delegate->setSelectedMessages({"picked", "both"});
    t.show();
    // Painting at once, and not at the next turn of the event loop, lets the reduced case be
    // checked directly: the tint has to be at its end value after the first painting.
    t.view.viewport()->repaint();
    const auto tint = [&](const char *id) { return t.delegate->tintOf(QString::fromLatin1(id)); };
    if (reduced)
        QCOMPARE(tint("jump"), MessageBubbleDelegate::kHighlightTint);
    // Where the tints end: a jumped-to row stays stronger when it is also selected.
    QTRY_COMPARE(tint("jump"), MessageBubbleDelegate::kHighlightTint);
    QTRY_COMPARE(tint("picked"), MessageBubbleDelegate::kSelectedTint);
    // The row with both states ends at the stronger of the two values and not at their sum.
    QTRY_COMPARE(tint("both"), MessageBubbleDelegate::kHighlightTint);
    QCOMPARE(tint("plain"), 0.0);
    // The band beside the bubbles: stronger, lighter, none.
    const QImage picture = t.view.viewport()->grab().toImage();
    // A pixel near the left edge at half the row's height, where no bubble covers the tint.
    const auto band = [&](int row) {
        return picture.pixelColor(QPoint(1, t.view.visualRect(t.model.index(row, 0)).center().y()));
    };
    const QColor background = band(3);
    // The sum of the differences in red, green and blue from the untinted row. The order of the
    // tints can be checked this way in either theme, whether a tint makes the row lighter or
    // darker.
    const auto distance = [&](const QColor &c) {
        return std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
               std::abs(c.blue() - background.blue());
    };
    QVERIFY(distance(band(1)) > 0);
    QVERIFY(distance(band(0)) > distance(band(1)));
    QVERIFY(saveScreenShot(&t.view, dark ? QStringLiteral("thread-row-tints-dark")
                                         : QStringLiteral("thread-row-tints-light")));

    // The jump's highlight ends: the rows fade to what is left, or are there at once.
    t.model.item(0)->setData(false, TimelineRoles::HighlightRole);
    t.model.item(2)->setData(false, TimelineRoles::HighlightRole);
    t.view.viewport()->repaint();
    // Each comparison is tied to `reduced` in both directions. With reduced motion the end value
    // has to be there after one painting; with motion it must not be there yet, which proves that
    // the tint fades.
    QCOMPARE(tint("jump") == 0.0, reduced);
    QCOMPARE(tint("both") == MessageBubbleDelegate::kSelectedTint, reduced);
    QTRY_COMPARE(tint("jump"), 0.0);
    // The row that was also chosen stops at the tint of a chosen row, while the other one goes to
    // 0.
    QTRY_COMPARE(tint("both"), MessageBubbleDelegate::kSelectedTint);
}

namespace {

// Photos made here are in the album "al" unless told otherwise. A test that wants a single photo
// passes a null value for "album_id": the key is then present, so the default is not filled in.
// The caption goes in as "body".
Message photo(const QString &id, const QString &sender, const QString &createdAt, QJsonObject more = {})
{
    more.insert("type", "image");
    more.insert("created_at", createdAt);
    if (!more.contains("album_id"))
        more.insert("album_id", "al");
    more.insert("media", media("image/jpeg", 1200, 900, id));
    return message(id, sender, more.value("body").toString(), 0, more);
}

// The row painted alone on a transparent picture of its size.
QImage paintRow(ThreadView &t, int row)
{
    // The delegate is called directly, without the view, so the picture has nothing behind the
    // row. Whatever the delegate leaves unpainted stays transparent, and pixelsOf() passes over
    // it. The row keeps the width of the viewport, so geometry() still fits this picture.
    const QModelIndex index = t.model.index(row, 0);
    const QSize size(t.view.viewport()->width(), t.view.sizeHintForRow(row));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(), size);
    t.delegate->paint(&painter, option, index);
    return image;
}

// How many opaque pixels of the box are within `steps` of the colour in each channel.
int pixelsOf(const QImage &image, const QRectF &box, const QColor &color, int steps = 12)
{
    int count = 0;
    // The box is widened to whole pixels and then cut to the picture, as reading a pixel outside
    // it is not valid. A box that lies wholly outside counts 0.
    const QRect area = box.toAlignedRect().intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Nearly opaque pixels only, and each channel is compared by itself. The default of 12
            // allows for slight rounding; callers looking for text or icons allow more, because
            // smoothed edges mix with the background.
            if (c.alpha() > 200 && std::abs(c.red() - color.red()) <= steps &&
                std::abs(c.green() - color.green()) <= steps && std::abs(c.blue() - color.blue()) <= steps)
                ++count;
        }
    }
    return count;
}

} // namespace

void TestMessageBubble::albumsHoldAcrossRunBreaks_data()
{
    QTest::addColumn<QStringList>("times");
    // Six minutes are more than the 300 seconds of a run, so by time alone the first photo would
    // be cut off here and the last one in the next row.
    QTest::newRow("a pause after the first")
        << QStringList{localTime(10, 0), localTime(10, 6), localTime(10, 7)};
    QTest::newRow("a pause before the last")
        << QStringList{localTime(10, 0), localTime(10, 1), localTime(10, 7)};
    // Only 15 seconds apart, but on two local days, which breaks a run of ordinary messages.
    QTest::newRow("across midnight") << QStringList{localTime(23, 59, 50), localTime(0, 0, 5, 0, 5),
                                                    localTime(0, 0, 9, 0, 5)};
}

// Photos sent together are one bubble however their times fall: none of
// them is folded away unseen, none drawn twice.
void TestMessageBubble::albumsHoldAcrossRunBreaks()
{
    QFETCH(QStringList, times);
    ThreadView t;
    for (int i = 0; i < times.size(); ++i)
        append(t.model, {photo(QStringLiteral("a%1").arg(i), "u2", times[i]), "Amélie"});
    t.show();
    // All three photos are tiles of the first row and the other two rows have no height. A member
    // folded away without being drawn, or drawn twice, would break one of these numbers.
    QCOMPARE(t.geometry(0).layout->tiles.size(), size_t(3));
    QVERIFY(t.view.sizeHintForRow(0) > 100);
    QCOMPARE(t.view.sizeHintForRow(1), 0);
    QCOMPARE(t.view.sizeHintForRow(2), 0);
}

// A run's edges: an album's first member meets the message before it, its
// last member the message after it; the unread divider and service lines
// between messages of one sender do not break their run.
void TestMessageBubble::runEdgesFollowTheMessages()
{
    ThreadView t;
    // The row numbers matter below: 0 is this message, 1 to 3 are the album, 4 and 5 are the texts
    // around the divider, 6 is the service line and 7 the last text.
    append(t.model, {message("t0", "u2", "before", 59), "Amélie"});
    for (int i = 0; i < 3; ++i)
        append(t.model, {photo(QStringLiteral("a%1").arg(i), "u2", at(60 + i)), "Amélie"});
    append(t.model, {message("t1", "u3", "someone else", 63), "Jon"});
    Row divided{message("t2", "u3", "after the divider", 64), "Jon"};
    divided.unread = true;
    append(t.model, divided);
    append(t.model, {message("s1", "u3", {}, 65,
                             {{"type", "service"},
                              {"service", QJsonObject{{"action", "member_joined"}, {"actor_id", "u3"}}}}),
                     "Jon"});
    append(t.model, {message("t3", "u3", "after the line", 66), "Jon"});
    // The album is joined to the message above it by its first photo and is the end of its run,
    // because the message after its third photo is from someone else. Looking at row 2 for its
    // follower would find another photo of the same album.
    QCOMPARE(t.geometry(1).layout->corners, bubbleCorners(false, true, false, 18));
    // Only the upper corner is compared here, since that is the one the divider could have
    // changed.
    QCOMPARE(t.geometry(5).layout->corners.topLeft, bubbleCorners(false, false, false, 18).topLeft);
    // The message right above is a service line. The corners still show a joined top, so the line
    // was skipped in looking for the neighbour.
    QCOMPARE(t.geometry(7).layout->corners, bubbleCorners(false, true, false, 18));
}

void TestMessageBubble::removedServiceMessagesShowAsBubbles_data()
{
    QTest::addColumn<QJsonObject>("more");
    QTest::addColumn<bool>("line");
    // The three messages are the same service event; a deletion or a moderation is all that turns
    // the line into a bubble.
    QTest::newRow("kept") << QJsonObject{} << true;
    QTest::newRow("deleted") << QJsonObject{{"deleted_at", at(7)}} << false;
    QTest::newRow("moderated") << QJsonObject{{"moderation", "hidden"}} << false;
}

// A deleted or moderated service message shows its placeholder bubble, which
// takes its place in its sender's run like any bubble; a kept one is a
// centred line that stands alone.
void TestMessageBubble::removedServiceMessagesShowAsBubbles()
{
    QFETCH(QJsonObject, more);
    QFETCH(bool, line);
    ThreadView t;
    // Messages by the same sender stand directly before and after, so a bubble in the middle has a
    // neighbour on both sides.
    append(t.model, {message("t0", "u2", "before", 5), "Jon"});
    more.insert("type", "service");
    more.insert("service", QJsonObject{{"action", "member_joined"}, {"actor_id", "u2"}});
    append(t.model, {message("s", "u2", {}, 6, more), "Jon"});
    append(t.model, {message("t1", "u2", "after", 7), "Jon"});
    const std::shared_ptr<const BubbleLayout> layout = t.geometry(1).layout;
    // A placeholder in the middle is neither first nor last in its run, which gives it small
    // corners above and below. A line has no corners to compare.
    QCOMPARE(layout->kind, line ? RowKind::Service : RowKind::Placeholder);
    if (!line)
        QCOMPARE(layout->corners, bubbleCorners(false, false, false, 18));
}

// An album row offers every member's reactions, takes its time, edit and
// receipt from its last member and its star from its first, and a caption
// brings its link card.
void TestMessageBubble::albumRowShowsAllItsMembers()
{
    ThreadView t(700);
    QStringList receipts;
    BubbleLooks looks;
    // Notes the id of every message it is asked about, so the test can see which member of the
    // album supplied the receipt.
    looks.receipt = [&](const Message &message) {
        receipts.append(message->id);
        return Receipt::Read;
    };
    t.delegate->setLooks(looks);
    // Each photo of the own album carries a different detail: the star is on the first, the
    // reaction on the second and the edit on the third. What the single row shows can then be
    // traced to its member.
    append(t.model, {photo("x0", "u1", at(0), {{"starred", true}}), "Me", true});
    append(t.model,
           {photo("x1", "u1", at(0), {{"reactions", QJsonArray{QJsonObject{{"emoji", "🔥"}, {"count", 2}}}}}),
            "Me", true});
    append(t.model, {photo("x2", "u1", at(1), {{"edited_at", at(30)}}), "Me", true});
    const QJsonObject preview{
        {"url", "https://example.org/trip"}, {"title", "The trip"}, {"site_name", "Example"}};
    // A second album by another sender, whose later member brings the caption and the card.
    append(t.model, {photo("y0", "u2", at(40), {{"album_id", "al2"}}), "Amélie"});
    append(t.model,
           {photo("y1", "u2", at(40),
                  {{"album_id", "al2"}, {"body", "Our trip example.org/trip"}, {"link_preview", preview}}),
            "Amélie"});
    // The shared pointer is kept next to the reference, so the layout stays valid through the
    // calls for other rows and the click further down, whatever the delegate keeps.
    const std::shared_ptr<const BubbleLayout> mineHeld = t.geometry(0).layout;
    const BubbleLayout &mine = *mineHeld;
    QCOMPARE(mine.chips.size(), size_t(1));
    // The chip remembers the message it came from. Without that id the click below would go to the
    // first photo, which owns the row.
    QCOMPARE(mine.chips.front().messageId, QStringLiteral("x1"));
    QVERIFY(!mine.metaOnDark);
    QVERIFY(mine.time.startsWith("edited "));
    QVERIFY(mine.starred);
    QVERIFY(receipts.contains("x2"));
    // Asking for the first photo would be wrong even if the answer were the same: the album counts
    // as read when its last member is.
    QVERIFY(!receipts.contains("x0"));
    const std::shared_ptr<const BubbleLayout> theirsHeld = t.geometry(3).layout;
    const BubbleLayout &theirs = *theirsHeld;
    QVERIFY(theirs.link);
    QCOMPARE(theirs.link->url, QStringLiteral("https://example.org/trip"));
    // The card begins no higher than the last piece of the caption, so it follows the text it
    // belongs to.
    QVERIFY(theirs.link->rect.top() >= theirs.pieces.back().origin.y());
    // Tapping the chip toggles the reaction of the member that carries it.
    QSignalSpy toggled(t.delegate, &MessageBubbleDelegate::reactionToggled);
    t.show();
    const QPointF chip = QPointF(t.view.visualRect(t.model.index(0, 0)).topLeft()) +
                         t.geometry(0).bubble.topLeft() + mine.chips.front().rect.center();
    QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {}, chip.toPoint());
    QCOMPARE(toggled.size(), 1);
    // The row is that of "x0", and the signal names "x1", the member that has the reaction.
    QCOMPARE(toggled.first().first().toString(), QStringLiteral("x1"));
}

void TestMessageBubble::callEntries_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QJsonObject>("call");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("danger");
    // The title depends on how the call ended and who made it, the icon on audio or video. Only a
    // call that the user missed is shown in the danger colour.
    QTest::newRow("missed video call of others")
        << "u2" << QJsonObject{{"call_id", "k1"}, {"call_type", "video"}, {"outcome", "missed"}}
        << "Missed video call"
        << "video" << true;
    QTest::newRow("answered call of others")
        << "u2" << QJsonObject{{"call_id", "k2"}, {"call_type", "audio"}, {"outcome", "ended"}}
        << "Incoming call"
        << "phone" << false;
    // The user's own call that nobody answered has the title of a missed call, but it is not a
    // warning, as the user did not miss anything.
    QTest::newRow("own missed call") << "u1"
                                     << QJsonObject{{"call_id", "k3"},
                                                    {"call_type", "audio"},
                                                    {"outcome", "missed"}}
                                     << "Missed call"
                                     << "phone" << false;
    // With nothing known about the call the entry still has a title and falls back to the
    // telephone icon.
    QTest::newRow("no call record") << "u2" << QJsonObject{} << "Incoming call"
                                    << "phone" << false;
}

// A call entry: its kind's icon in the accent, or the whole entry in the
// danger colour when the user missed it; no tinted circle behind the icon.
void TestMessageBubble::callEntries()
{
    QFETCH(QString, sender);
    QFETCH(QJsonObject, call);
    QFETCH(QString, title);
    QFETCH(QString, icon);
    QFETCH(bool, danger);
    const bool own = sender == "u1";
    ThreadView t;
    QJsonObject more{{"type", "call"}};
    // The empty object in the last row of the table means that the key is left out altogether, not
    // that an empty record is sent.
    if (!call.isEmpty())
        more.insert("call", call);
    append(t.model, {message("c", sender, {}, 0, more), "Jon", own});
    t.show();
    const RowGeometry g = t.geometry(0);
    const BubbleLayout &l = *g.layout;
    QCOMPARE(l.mediaLabel, title);
    QCOMPARE(l.mediaIcon, icon);
    const QImage image = paintRow(t, 0);
    // The icon is 22 square, 6 in from the left of the media area and centred in its height, with
    // 11 above and 11 below the middle.
    const QRectF iconBox =
        QRectF(l.mediaRect.left() + 6, l.mediaRect.center().y() - 11, 22, 22).translated(g.bubble.topLeft());
    const QColor accent = own ? colors().bubbleOutAccent : colors().bubbleInAccent;
    // The two checks exclude each other: in the danger case no pixel of the accent may be left in
    // the icon, and in the other case none of the danger colour.
    QCOMPARE(pixelsOf(image, iconBox, colors().danger, 40) > 0, danger);
    QCOMPARE(pixelsOf(image, iconBox, accent, 40) > 0, !danger);
    // Left of the icon is the bubble itself, not a tinted disc.
    const QRectF beside(g.bubble.left() + l.mediaRect.left(), iconBox.top(), 6, 22);
    // Every one of the 132 pixels in this strip has to be the plain colour of the bubble. A tinted
    // circle around the icon would reach into it.
    QCOMPARE(pixelsOf(image, beside, own ? colors().bubbleOut : colors().bubbleIn), 6 * 22);
}

// Content the bubble cannot place is an italic line in the meta colour;
// chips and the meta row flow to the bubble's end; a file's bubble is as
// wide as its file, whatever its caption.
void TestMessageBubble::unsupportedFooterAndFileWidths()
{
    ThreadView t(700);
    append(t.model, {message("u", "u2", {}, 0, {{"type", "dance"}}), "Jon"});
    append(t.model, {message("r", "u2", QStringLiteral("A line long enough to set the bubble's width"), 1,
                             {{"reactions", QJsonArray{QJsonObject{{"emoji", "🔥"}, {"count", 2}}}}}),
                     "Jon"});
    // One word of 60 letters and more text after it: both want more width than the file has, and
    // the bubble must not give in to either.
    append(t.model, {message("d", "u3", QString(60, u'w') + " and more words to wrap the caption", 2,
                             {{"type", "document"}, {"media", media("application/pdf", 0, 0, "a.pdf")}}),
                     "Ann"});
    const std::shared_ptr<const BubbleLayout> blankHeld = t.geometry(0).layout;
    const BubbleLayout &blank = *blankHeld;
    QVERIFY(blank.mediaRect.isEmpty());
    QCOMPARE(blank.pieces.size(), size_t(1));
    QCOMPARE(blank.pieces.front().layout->text(), QStringLiteral("Unsupported message type"));
    QVERIFY(blank.pieces.front().layout->font().italic());
    // value(0) gives an empty format if there is none, so a missing format fails the comparison
    // and does not read past the end of the list.
    QCOMPARE(blank.pieces.front().layout->formats().value(0).format.foreground().color(), colors().textMuted);
    const std::shared_ptr<const BubbleLayout> reactedHeld = t.geometry(1).layout;
    const BubbleLayout &reacted = *reactedHeld;
    QCOMPARE(reacted.chips.size(), size_t(1));
    const QRectF chip = reacted.chips.front().rect;
    // The bubble is wider than the chip because of its text, so a chip that kept to the left edge
    // would sit at the padding. It has to stand further right.
    QVERIFY2(chip.left() > BubbleMetrics::kPadX + 1, qPrintable(QString::number(chip.left())));
    // Chips and time may share a line or not, depending on the width of the fonts. On one line the
    // chip ends 8 before the time; on a line of its own it ends at the padding on the right.
    if (chip.top() + 8 == reacted.metaRect.top())
        QCOMPARE(chip.right() + 8, reacted.metaRect.left());
    else
        QCOMPARE(chip.right(), reacted.size.width() - BubbleMetrics::kPadX);
    const std::shared_ptr<const BubbleLayout> fileHeld = t.geometry(2).layout;
    const BubbleLayout &file = *fileHeld;
    // The caption wraps to the width of the file, so the bubble is the file plus the padding on
    // both sides and nothing more.
    QCOMPARE(file.size.width(), file.mediaRect.width() + 2 * BubbleMetrics::kPadX);
}

// A chip's emoji is the 18-pixel emoji picture, drawn as the emoji view draws it.
void TestMessageBubble::chipEmojiIsThePicture()
{
    ThreadView t;
    // A single emoji with a reaction, so the chip stands on the bare thread and not on the colour
    // of a bubble.
    append(t.model, {message("e", "u2", QStringLiteral("😀"), 0,
                             {{"reactions", QJsonArray{QJsonObject{{"emoji", "🔥"}, {"count", 5}}}}}),
                     "Jon"});
    t.show();
    const RowGeometry g = t.geometry(0);
    QCOMPARE(g.layout->kind, RowKind::BigEmoji);
    const QRectF chip = g.layout->chips.front().rect.translated(g.bubble.topLeft());
    const QImage painted = paintRow(t, 0);
    // The expected picture has the same size and uses the same coordinates as the painted row. The
    // emoji then falls on the same fractions of a pixel in both, and the pixels can be compared
    // exactly.
    QImage expected(painted.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        // The painter has a block of its own and is finished before the picture is read.
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The chip's tint, 14 percent of the accent, has to be drawn first: it shows through where
        // the emoji is transparent.
        QColor fill = colors().bubbleInAccent;
        fill.setAlphaF(0.14);
        p.setBrush(fill);
        p.drawRoundedRect(chip, 14, 14);
        NotoEmoji::paint(&p, QRectF(chip.left() + 8, chip.top() + 3, 18, 18), QStringLiteral("🔥"));
    }
    // Only the 18-pixel square of the emoji is compared, 8 in from the left and 3 from the top of
    // the chip. The count beside it is left out.
    const QRect emoji = QRectF(chip.left() + 8, chip.top() + 3, 18, 18).toAlignedRect();
    QCOMPARE(painted.copy(emoji), expected.copy(emoji));
}

// One to three emoji alone stand bare and large; anything the bubble has to
// show beside them (a quote, a forward, a card, a translation, a search)
// keeps them in a bubble as text.
void TestMessageBubble::bigEmojiOnlyForBareEmojiTexts_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QJsonObject>("more");
    QTest::addColumn<QString>("translation");
    QTest::addColumn<QString>("search");
    QTest::addColumn<qreal>("side"); // 0: a bubble
    const QString three = QStringLiteral("😀 🎉  👍");
    // One emoji is 96 wide; two are drawn at 0.7 of that, 67.2, and three at 0.55, 52.8. Spaces
    // between them do not count, even two in a row, while a fourth emoji or any letter makes it
    // ordinary text.
    QTest::newRow("one") << QStringLiteral("😀") << QJsonObject{} << QString() << QString() << 96.0;
    QTest::newRow("two") << QStringLiteral("😀🎉") << QJsonObject{} << QString() << QString() << 67.2;
    QTest::newRow("three with spaces") << three << QJsonObject{} << QString() << QString() << 52.8;
    QTest::newRow("four") << QStringLiteral("😀🎉👍🔥") << QJsonObject{} << QString() << QString() << 0.0;
    QTest::newRow("emoji and a letter")
        << QStringLiteral("😀 a") << QJsonObject{} << QString() << QString() << 0.0;
    // The remaining rows hold the same single emoji, and one thing beside it is enough to bring
    // the bubble back.
    QTest::newRow("forwarded") << QStringLiteral("😀") << QJsonObject{{"forwarded_from_user_id", "u3"}}
                               << QString() << QString() << 0.0;
    QTest::newRow("reply to a story")
        << QStringLiteral("😀") << QJsonObject{{"reply_to_story_id", "s1"}} << QString() << QString() << 0.0;
    QTest::newRow("link card") << QStringLiteral("😀")
                               << QJsonObject{{"link_preview", QJsonObject{{"url", "https://example.org/a"}}}}
                               << QString() << QString() << 0.0;
    QTest::newRow("translated") << QStringLiteral("😀") << QJsonObject{} << QStringLiteral("🎉") << QString()
                                << 0.0;
    // The search need not match: any search text with more than spaces in it is enough, and this
    // one has an "x" that the message does not contain.
    QTest::newRow("searching") << QStringLiteral("😀") << QJsonObject{} << QString() << QStringLiteral(" x ")
                               << 0.0;
}

void TestMessageBubble::bigEmojiOnlyForBareEmojiTexts()
{
    QFETCH(QString, body);
    QFETCH(QJsonObject, more);
    QFETCH(QString, translation);
    QFETCH(QString, search);
    QFETCH(qreal, side);
    ThreadView t;
    BubbleContext context;
    context.myUserId = QStringLiteral("u1");
    context.searchQuery = search;
    t.delegate->setContext(context);
    // Translations are set on the delegate by message id and are not part of the message, so the
    // choice between a large emoji and a bubble has to look there too.
    if (!translation.isEmpty())
        t.delegate->setTranslations({{QStringLiteral("e"), translation}});
    // Far longer than any width available to it, so the check on the ellipsis below has something
    // to cut.
    const QString name = QStringLiteral("Jonathan Archibald Worthington of the Northern Trail Society, "
                                        "Friends of the Lakes and the Hill Runners Club");
    append(t.model, {message("e", "u2", body, 0, more), name});
    const RowGeometry g = t.geometry(0);
    QCOMPARE(g.layout->kind, side > 0 ? RowKind::BigEmoji : RowKind::Bubble);
    if (side > 0) {
        QVERIFY(!g.layout->emoji.empty());
        // The boxes have to be exactly as large as listed, including the fractions. One that was
        // rounded to whole pixels would fail.
        for (const BubbleLayout::EmojiBox &box : g.layout->emoji)
            QCOMPARE(box.rect.size(), QSizeF(side, side));
        // The name above them is one line that ends in an ellipsis.
        QVERIFY2(g.layout->sender.endsWith(QChar(0x2026)), qPrintable(g.layout->sender));
        QVERIFY(g.layout->senderRect.right() <= g.layout->size.width());
    }
}

// Only the media of a photo bubble reaches its edge: the sender, the quote,
// the caption and the comments line stand 6 inside the media's sides.
void TestMessageBubble::mediaBubbleTextKeepsInsideTheMedia()
{
    ThreadView t(700);
    BubbleContext context;
    context.myUserId = QStringLiteral("u1");
    context.showComments = true;
    t.delegate->setContext(context);
    const Message quoted =
        message("q", "u3", QStringLiteral("What did the summit look like from up there?"), 0);
    // The row has everything that can stand around a photo at once: name, quote, caption and
    // comments. The quoted text is long enough to press against the right limit.
    BubbleRows::Row row{message("p", "u2",
                                QStringLiteral("The summit at dawn, after a long night walking up"), 1,
                                {{"type", "image"},
                                 {"media", media("image/jpeg", 1600, 1000)},
                                 {"reply_to_message_id", "q"},
                                 {"comment_count", 3}}),
                        "Jonathan Archibald Worthington"};
    row.quoted = quoted;
    append(t.model, row);
    const std::shared_ptr<const BubbleLayout> held = t.geometry(0).layout;
    const BubbleLayout &l = *held;
    // The limits are taken from the media and not from the bubble, which is 2 wider on each side.
    const qreal left = l.mediaRect.left() + 6;
    const qreal right = l.mediaRect.right() - 6;
    QVERIFY(!l.sender.isEmpty() && !l.pieces.empty() && !l.commentsRect.isEmpty());
    QCOMPARE(l.senderRect.left(), left);
    QCOMPARE(l.quoteRect.left(), left);
    QVERIFY2(l.quoteRect.right() <= right, qPrintable(QString::number(l.quoteRect.right())));
    QCOMPARE(l.pieces.back().origin.x(), left);
    // The width at which the caption wraps is checked too, since text that starts at the right
    // place could still run too far to the right.
    QCOMPARE(l.pieces.back().wrapWidth, right - left);
    QCOMPARE(l.commentsRect.left(), left);
    QCOMPARE(l.metaRect.right(), right);
}

// A replied-to photo or video shows a square only when it has a picture to
// show. The bar takes the author's colour in others' bubbles (the accent
// for a colour it does not know), the own accent in the user's own.
void TestMessageBubble::replyQuoteThumbAndBar()
{
    AppTheme::instance().apply(Brightness::Dark);
    const auto light = qScopeGuard([] { AppTheme::instance().apply(Brightness::Light); });
    ThreadView t;
    BubbleLooks looks;
    // Three answers: a known colour for "u3", a key that no colour belongs to for "u4", and no key
    // for all others. The bar treats each of them differently.
    looks.nameColorKey = [](const Message &m) -> std::optional<QString> {
        if (m->senderId == "u3")
            return QStringLiteral("green");
        if (m->senderId == "u4")
            return QStringLiteral("no-such-colour");
        return std::nullopt;
    };
    t.delegate->setLooks(looks);
    // The three files differ in what they can show: one has a small picture, one only the file
    // itself, and one neither.
    QJsonObject thumbed = media("image/jpeg", 800, 600, "t");
    thumbed.insert("thumbnail_url", "/media/t/thumb.jpg");
    QJsonObject filed = media("image/jpeg", 800, 600, "f");
    filed.insert("url", "/media/f.jpg");
    QJsonObject bare = media("video/mp4", 800, 600, "v");
    // Adds a reply whose quoted message holds the given file. Each gets its own ids, and `own`
    // decides both the sender and the side of the row.
    const auto reply = [&](const QString &id, const QString &author, const QJsonObject &file,
                           const QString &type, bool own = false) {
        BubbleRows::Row row{
            message(id, own ? "u1" : "u2", QStringLiteral("Nice"), 0, {{"reply_to_message_id", "q-" + id}}),
            "Jon", own};
        row.quoted = message("q-" + id, author, {}, 0, {{"type", type}, {"media", file}});
        append(t.model, row);
    };
    reply("thumb", "u3", thumbed, "image");
    reply("photo-file", "u4", filed, "image");
    reply("video-file", "u5", filed, "video");
    reply("nothing", "u5", bare, "video");
    reply("own", "u3", thumbed, "image", true);
    // In the order of the rows added above. A photo can stand in for its own small picture, so the
    // second row has a square; a video's file cannot, so the third has none although its file is
    // the same. The last row answers the "green" author in an own bubble and still takes the own
    // accent.
    const QList<std::tuple<bool, QColor>> expected{{true, nameColorFor(QString("green"), colors().accent)},
                                                   {true, colors().accent},
                                                   {false, colors().bubbleInAccent},
                                                   {false, colors().bubbleInAccent},
                                                   {true, colors().bubbleOutAccent}};
    for (int i = 0; i < int(expected.size()); ++i) {
        const bool thumb = std::get<0>(expected[i]);
        const QRectF square = t.geometry(i).layout->quoteThumb;
        // The square has to be empty exactly when none is expected, and where there is one it is
        // 32 by 32.
        QVERIFY2(square.isEmpty() != thumb, qPrintable(QString::number(i)));
        if (thumb)
            QCOMPARE(square.size(), QSizeF(32, 32));
    }
    for (int i = 0; i < int(expected.size()); ++i)
        QCOMPARE(t.geometry(i).layout->quoteColor, std::get<1>(expected[i]));
}

// Code is set at the message's own text size; a card in someone else's
// bubble draws its bar and site line in that bubble's accent.
void TestMessageBubble::codeAndLinkCardLooks()
{
    AppTheme::instance().apply(Brightness::Dark);
    const auto light = qScopeGuard([] { AppTheme::instance().apply(Brightness::Light); });
    ThreadView t;
    // The block "int main() {}" starts at 4 and is 13 long. That leaves text before and after it,
    // so the message has both kinds of piece to compare.
    append(t.model,
           {message("c", "u2", "see\nint main() {}\nok", 0, {{"entities", QJsonArray{entity("pre", 4, 13)}}}),
            "Jon"});
    const QJsonObject preview{
        {"url", "https://example.org/a"}, {"title", "A page"}, {"site_name", "Example"}};
    append(t.model, {message("l", "u2", "https://example.org/a", 1, {{"link_preview", preview}}), "Jon"});
    t.show();
    const std::shared_ptr<const BubbleLayout> codeHeld = t.geometry(0).layout;
    const BubbleLayout &code = *codeHeld;
    const auto block =
        std::find_if(code.pieces.begin(), code.pieces.end(), [](const TextPiece &p) { return p.code; });
    const auto prose =
        std::find_if(code.pieces.begin(), code.pieces.end(), [](const TextPiece &p) { return !p.code; });
    QVERIFY(block != code.pieces.end() && prose != code.pieces.end());
    // Comparing the two sizes alone would also pass if both were small; this makes sure that the
    // text is above 13 pixels.
    QVERIFY(prose->layout->font().pixelSize() > 13);
    QCOMPARE(block->layout->font().pixelSize(), prose->layout->font().pixelSize());
    const RowGeometry g = t.geometry(1);
    QVERIFY(g.layout->link);
    // The card's rectangle is moved into the coordinates of the row, which are those of the
    // painted picture.
    const QRectF card = g.layout->link->rect.translated(g.bubble.topLeft());
    const QImage image = paintRow(t, 1);
    // The bar is 3 wide at the left edge of the card. The check leaves out 2 pixels at the top and
    // bottom; the one after it takes the full height and allows no pixel of the general accent.
    QVERIFY(pixelsOf(image, QRectF(card.left(), card.top() + 2, 3, card.height() - 4),
                     colors().bubbleInAccent) > 0);
    QCOMPARE(pixelsOf(image, QRectF(card.left(), card.top(), 3, card.height()), colors().accent), 0);
    // The first line of text begins 11 in from the edge. The tolerance is doubled to 24, as thin
    // letters are mostly smoothed edges.
    QVERIFY(pixelsOf(image, QRectF(card.left() + 11, card.top(), 80, 18), colors().bubbleInAccent, 24) > 0);
}

// In a message request someone else's single media waits behind its gate;
// a stack of their files shows as it is.
void TestMessageBubble::requestGateCoversSinglesNotStacks()
{
    ThreadView t;
    BubbleContext context = t.delegate->context();
    context.request = true;
    t.delegate->setContext(context);
    // The null album id keeps photo() from filling in its default album, so this is a single
    // photo.
    append(t.model, {photo("p", "u2", at(0), {{"album_id", QJsonValue()}}), "Jon"});
    for (int i = 0; i < 3; ++i)
        append(t.model,
               {message(QStringLiteral("f%1").arg(i), "u2", {}, 10,
                        {{"type", "document"},
                         {"media", media("application/pdf", 0, 0, QStringLiteral("f%1.pdf").arg(i))}}),
                "Jon"});
    t.show();
    const QModelIndex single = t.model.index(0, 0);
    QVERIFY(t.geometry(0).layout->covered);
    // The gate also has to reach screen readers, as a part with its own key and the words that say
    // what a tap does.
    const QList<RowPart> parts = t.delegate->rowParts(t.view.visualRect(single), single);
    QVERIFY(std::any_of(parts.begin(), parts.end(), [](const RowPart &part) {
        return part.key == "request-media-gate" && part.name == "Tap to view";
    }));
    const std::shared_ptr<const BubbleLayout> stackHeld = t.geometry(1).layout;
    const BubbleLayout &stack = *stackHeld;
    // The files come from the same person in the same request, so only their being a stack makes
    // the difference.
    QVERIFY(!stack.covered);
    QVERIFY(stack.fileStack);
    QCOMPARE(stack.tiles.size(), size_t(3));
}

// Where two spoilers overlap, the shared stretch stays hidden until both
// are revealed; a tap on it reveals every spoiler that still covers it.
void TestMessageBubble::overlappingSpoilersHideUntilAllAreRevealed()
{
    ThreadView t;
    // The first spoiler covers "one two", 0 to 7, the second "two three", 4 to 13. They share
    // "two". The offsets used below stand for the three zones: 1 in the first only, 5 in both and
    // 9 in the second only.
    const QString text = "one two three four";
    append(t.model, {message("s", "u2", text, 0,
                             {{"entities", QJsonArray{entity("spoiler", 0, 7), entity("spoiler", 4, 9)}}}),
                     "Jon"});
    // Tells whether a certain character is hidden, where the other tests only ask whether anything
    // is. The ranges may be split at the overlap, so all of them are searched.
    const auto hiddenAt = [&](int offset) {
        for (const QTextLayout::FormatRange &range : t.geometry(0).layout->pieces.front().layout->formats()) {
            if (offset >= range.start && offset < range.start + range.length &&
                range.format.foreground().color() == QColor(Qt::transparent))
                return true;
        }
        return false;
    };
    t.show();
    QVERIFY(hiddenAt(1) && hiddenAt(5) && hiddenAt(9));
    QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {}, t.textPoint(0, 1));
    QVERIFY(!hiddenAt(1));
    // The first spoiler is revealed, but the second still covers this character, so it must stay
    // hidden.
    QVERIFY(hiddenAt(5));
    QVERIFY(hiddenAt(9));
    QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {}, t.textPoint(0, 5));
    QVERIFY(!hiddenAt(5));
    // The tap was on "two" and revealed the whole of the second spoiler, so "three" appears as
    // well.
    QVERIFY(!hiddenAt(9));
}

// The meta row stands 4 under what precedes it; under media the footer is a
// box 12 narrower than the media, 6 in from each of its edges.
void TestMessageBubble::footerUnderTheContent()
{
    ThreadView t(700);
    // A photo with a caption, one with reactions only and a text with a link card: in each the
    // footer follows something else.
    append(t.model, {photo("f0", "u2", at(0), {{"album_id", QJsonValue()}, {"body", "The summit"}}), "Jon"});
    QJsonArray reactions;
    // Nine chips with two-digit counts are too wide for one line of the photo, so they have to
    // wrap without passing its edge.
    for (const char *emoji : {"🔥", "👍", "😂", "🎉", "❤️", "😮", "👏", "🙏", "💯"})
        reactions.append(QJsonObject{{"emoji", emoji}, {"count", 12}});
    append(t.model,
           {photo("f1", "u2", at(1), {{"album_id", QJsonValue()}, {"reactions", reactions}}), "Jon"});
    append(t.model,
           {message("f2", "u2", "Long enough to leave no room for the time beside it on its line", 2,
                    {{"link_preview", QJsonObject{{"url", "https://example.org/a"}, {"title", "A page"}}}}),
            "Jon"});

    const std::shared_ptr<const BubbleLayout> captionHeld = t.geometry(0).layout;
    const BubbleLayout &captioned = *captionHeld;
    const TextPiece &caption = captioned.pieces.back();
    // The time is measured from the end of the last line of the caption. The number of lines
    // depends on the font, so it is asked for and not assumed.
    const QTextLine last = caption.layout->lineAt(caption.layout->lineCount() - 1);
    QCOMPARE(captioned.metaRect.top(), caption.origin.y() + last.y() + last.height() + 4);
    // The 8 is the padding of 2 between bubble and photo and the 6 that the footer stands inside
    // the photo.
    QCOMPARE(captioned.metaRect.right(), captioned.size.width() - 8);

    const std::shared_ptr<const BubbleLayout> reactedHeld = t.geometry(1).layout;
    const BubbleLayout &reacted = *reactedHeld;
    QCOMPARE(reacted.chips.size(), size_t(9));
    QCOMPARE(reacted.chips.front().rect.left(), reacted.mediaRect.left() + 6);
    QCOMPARE(reacted.chips.front().rect.top(), reacted.mediaRect.bottom() + 4);
    // Each chip is checked, not only the last one, since with several lines any of them could be
    // the one that ends furthest right.
    for (const ChipBox &chip : reacted.chips)
        QVERIFY2(chip.rect.right() <= reacted.mediaRect.right() - 6,
                 qPrintable(QString::number(chip.rect.right())));

    const std::shared_ptr<const BubbleLayout> linkHeld = t.geometry(2).layout;
    const BubbleLayout &linked = *linkHeld;
    QVERIFY(linked.link);
    // With a card under the text the time follows the card and not the text.
    QCOMPARE(linked.metaRect.top(), linked.link->rect.bottom() + 4);
}

// A poll's options and a link card's title are set in the message's own
// text size, as wide as that font draws them.
void TestMessageBubble::pollOptionsAndLinkTitlesAtTheTextSize()
{
    ThreadView t(700);
    const QString option = "Ramen on Main";
    const QJsonObject poll{{"id", "poll1"},
                           {"question", "Where?"},
                           {"options", QJsonArray{QJsonObject{{"id", "o1"}, {"text", option}, {"votes", 0}}}},
                           {"total_voters", 0}};
    append(t.model, {message("p", "u2", {}, 0, {{"type", "poll"}, {"poll", poll}}), "Jon"});
    const QJsonObject titled{{"url", "https://example.org/a"}, {"title", "A page"}, {"site_name", "Example"}};
    // The same card without a title. Everything else is equal, so the difference in height between
    // the two cards is the title alone.
    const QJsonObject untitled{{"url", "https://example.org/a"}, {"site_name", "Example"}};
    append(t.model, {message("l1", "u2", "https://example.org/a", 1, {{"link_preview", titled}}), "Jon"});
    append(t.model, {message("l2", "u2", "https://example.org/a", 2, {{"link_preview", untitled}}), "Jon"});
    t.show();

    const RowGeometry g = t.geometry(0);
    const QRectF row = ContentGeometry::pollOption(g.layout->mediaRect, 0).translated(g.bubble.topLeft());
    const QImage image = paintRow(t, 0);
    // Finds how wide the option is really drawn by looking for the last column of pixels that has
    // the colour of text.
    qreal inkRight = 0;
    // The scan begins 20 into the row, where the text starts, and ends 30 before its right edge,
    // so what is drawn there is not taken for a letter. Only the upper part of the row is looked
    // at.
    for (qreal x = row.left() + 20; x < row.right() - 30; ++x)
        if (pixelsOf(image, QRectF(x, row.top() + 2, 1, 20), colors().text, 60) > 0)
            inkRight = x + 1;
    const qreal drawn = inkRight - (row.left() + 20);
    const qreal expected = QFontMetricsF(AppTheme::font(15)).horizontalAdvance(option);
    // Three pixels are allowed, because the first and last letters do not fill their full advance
    // and their edges are smoothed. A font one size smaller or larger would differ by more.
    QVERIFY2(std::abs(drawn - expected) <= 3, qPrintable(QStringLiteral("%1 / %2").arg(drawn).arg(expected)));

    const qreal titleHeight =
        t.geometry(1).layout->link->rect.height() - t.geometry(2).layout->link->rect.height();
    // One line of the demibold font, rounded up to whole pixels, is what the title may add to the
    // card.
    QCOMPARE(titleHeight, std::ceil(QFontMetricsF(AppTheme::font(15, QFont::DemiBold)).lineSpacing()));
}

void TestMessageBubble::albumCaptionSpoilerReveals_data()
{
    QTest::addColumn<bool>("byPart");
    // Both rows end in the same click; they differ in where its position comes from, the character
    // in the text or the rectangle of the accessible part.
    QTest::newRow("pointer") << false;
    QTest::newRow("accessible part") << true;
}

// An album's caption may sit on a later member; its spoiler uncovers by a tap
// and by the button the accessibility tree offers over it.
void TestMessageBubble::albumCaptionSpoilerReveals()
{
    QFETCH(bool, byPart);
    ThreadView t;
    const QString caption = "Guess who won";
    append(t.model, {photo("c0", "u2", at(0), {{"album_id", "al3"}}), "Jon"});
    // The caption is on the second photo, while the row belongs to the first. Its spoiler covers
    // "who", 3 characters from 6 on, and revealing it has to work on the message that has the
    // text.
    append(
        t.model,
        {photo("c1", "u2", at(0),
               {{"album_id", "al3"}, {"body", caption}, {"entities", QJsonArray{entity("spoiler", 6, 3)}}}),
         "Jon"});
    // Searches all pieces and asks for the geometry again each time, since the click leads to a
    // new layout.
    const auto hidden = [&] {
        for (const TextPiece &piece : t.geometry(0).layout->pieces)
            for (const QTextLayout::FormatRange &range : piece.layout->formats())
                if (range.format.foreground().color() == QColor(Qt::transparent))
                    return true;
        return false;
    };
    // Collects the parts that offer to uncover text. The list is expected to hold one before the
    // click and none after it.
    const auto spoilerParts = [&] {
        QList<RowPart> found;
        const QModelIndex index = t.model.index(0, 0);
        for (const RowPart &part : t.delegate->rowParts(t.view.visualRect(index), index))
            if (part.key == "text-spoiler")
                found.append(part);
        return found;
    };
    t.show();
    // The first row shows the text of the second member, which is what the offsets below refer to.
    QCOMPARE(t.geometry(0).layout->text.text(), caption);
    QVERIFY(hidden());
    QPoint point = t.textPoint(0, 7);
    if (byPart) {
        const QList<RowPart> parts = spoilerParts();
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts.first().name, QStringLiteral("Show hidden text"));
        // The part has no action of its own. It is used by a click at its centre, so its rectangle
        // has to lie on the covered text.
        QVERIFY(parts.first().kind == RowPart::Kind::Button && !parts.first().press);
        point = parts.first().rect.center();
    }
    QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {}, point);
    QVERIFY(!hidden());
    // The button goes away with the spoiler; otherwise a screen reader would still offer to show
    // text that is already visible.
    QVERIFY(spoilerParts().isEmpty());
}

// Creates the application and runs the slots of the class. The generated file included after it is
// needed because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestMessageBubble)
#include "tst_message_bubble.moc"
