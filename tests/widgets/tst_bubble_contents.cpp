// The contents of thread bubbles: the sizes of media, album mosaics, file
// looks, location, poll and contact texts, link preview placement, the text
// viewer's pieces, which content a message gets, what a click on it asks
// for, and every kind drawn in a thread into the screens folder.
#include "BubbleRows.h"
#include "ScreenShot.h"
#include "features/thread/bubble/MessageBubbleDelegate.h"
#include "features/thread/bubble/contents/ContentKind.h"
#include "features/thread/bubble/contents/ContentPainter.h"
#include "features/thread/bubble/contents/FileLooks.h"
#include "features/thread/bubble/contents/MediaSizes.h"
#include "features/thread/bubble/contents/TextFileViewer.h"
#include "services/media/BubbleMedia.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppColors.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QListView>

using namespace BubbleRows;

namespace {

// Builds a parsed media object directly, without going through JSON. A width of 0 leaves both
// dimensions unset and the height is then ignored; this is how the size tests get a picture of
// unknown shape.
Media mediaOf(qint64 width, qint64 height, const QString &mime = QStringLiteral("image/jpeg"))
{
    Media media;
    media.id = QStringLiteral("m");
    media.mimeType = mime;
    media.status = QStringLiteral("ready");
    if (width > 0) {
        media.width = width;
        media.height = height;
    }
    return media;
}

// Builds the server's form of a ready media item, with an address but no local file. The extra
// keys go in last and replace a default of the same name, so {"status", "removed"} turns a ready
// item into a removed one.
QJsonObject mediaJson(const QString &id, const QString &mime, qint64 size, QJsonObject more = {})
{
    QJsonObject json{{"id", id},          {"mime_type", mime},   {"file_size", size},
                     {"status", "ready"}, {"created_at", at(0)}, {"url", "/files/" + id}};
    // QJsonObject::insert overwrites an existing key. Running this loop before the defaults were
    // set would lose the overrides that the removed kinds depend on.
    for (auto it = more.begin(); it != more.end(); ++it)
        json.insert(it.key(), it.value());
    return json;
}

// Each option is a pair of vote count and "voted by me", and ids follow the position: o1, o2, o3.
// Voters are passed apart from the votes because one voter may pick several options when multiple
// choices are allowed.
QJsonObject pollJson(bool multiple, bool closed, QList<std::pair<int, bool>> options, int voters)
{
    QJsonArray list;
    const QStringList texts{"Pizza at Luigi's 🍕", "Sushi",
                            "The new ramen place on the corner of Main Street"};
    // value(i) gives an empty text past the third option instead of asserting, so a longer list
    // still builds.
    for (qsizetype i = 0; i < options.size(); ++i)
        list.append(QJsonObject{{"id", QStringLiteral("o%1").arg(i + 1)},
                                {"text", texts.value(i)},
                                {"votes", options[i].first},
                                {"voted_by_me", options[i].second}});
    return QJsonObject{{"id", "poll1"},      {"question", "Where do we eat on Friday?"},
                       {"options", list},    {"multiple_choice", multiple},
                       {"anonymous", false}, {"total_voters", voters},
                       {"closed", closed}};
}

// Goes through the real parser, so the vote tests also depend on the JSON keys being read
// correctly. The poll is always open and has 0 voters.
Poll pollOf(bool multiple, QList<std::pair<int, bool>> options)
{
    return Poll::fromJson(JsonValue::fromQt(pollJson(multiple, false, options, 0)));
}

// Every kind of content, from others and from me.
void fillContents(QStandardItemModel &model)
{
    // The order of these twelve rows is part of their contract: clicks() addresses them by number
    // (1 video, 7 location, 9 poll, 10 link, 11 removed photo) and expects the ids "h", "o1" and
    // "o2". Add new kinds at the end, or adjust those numbers.
    append(model,
           {message("a", "u2", QString(), 0,
                    {{"type", "image"},
                     {"media", mediaJson("ph1", "image/jpeg", 240000, {{"width", 1600}, {"height", 1000}})}}),
            QStringLiteral("Amélie Dubois 🌸"), false, true});
    append(model,
           {message("b", "u2", QStringLiteral("Our hike, in slow motion"), 1,
                    {{"type", "video"},
                     {"media", mediaJson("v1", "video/mp4", 8400000,
                                         {{"width", 1280}, {"height", 720}, {"duration_seconds", 74}})}}),
            QStringLiteral("Amélie Dubois 🌸")});
    // An MP4 by type, but its video_kind makes it a GIF, so it is laid out by the GIF rules and
    // not as a video.
    append(model, {message("c", "u1", QString(), 2,
                           {{"type", "video"},
                            {"media", mediaJson("g1", "video/mp4", 400000,
                                                {{"width", 480}, {"height", 270}, {"video_kind", "gif"}})}}),
                   "Me", true});
    append(model, {message("d", "u2", QString(), 3,
                           {{"type", "audio"},
                            {"media", mediaJson("a1", "audio/ogg", 52000,
                                                {{"audio_kind", "voice"}, {"duration_seconds", 14}})}}),
                   QStringLiteral("Amélie Dubois 🌸")});
    append(model, {message("e", "u1", QString(), 4,
                           {{"type", "audio"},
                            {"media", mediaJson("a2", "audio/mpeg", 5200000,
                                                {{"audio_kind", "music"},
                                                 {"duration_seconds", 215},
                                                 {"audio_title", "Clair de lune (Suite bergamasque)"},
                                                 {"audio_performer", "Claude Debussy"}})}}),
                   "Me", true});
    append(model, {message("f", "u2", QString(), 5,
                           {{"type", "document"},
                            {"media", mediaJson("d1", "application/pdf", 1250000,
                                                {{"file_name", "Quarterly report — final version.pdf"}})}}),
                   QStringLiteral("Amélie Dubois 🌸")});
    // The name has no extension and the type is the general binary one, so neither gives the tile
    // a specific file look.
    append(model,
           {message("g", "u1", QString(), 6,
                    {{"type", "document"},
                     {"media", mediaJson("d2", "application/octet-stream", 3000, {{"file_name", "notes"}})}}),
            "Me", true});
    append(
        model,
        {message("h", "u2", QString(), 7,
                 {{"type", "location"},
                  {"location",
                   QJsonObject{{"latitude", 48.85837}, {"longitude", 2.294481}, {"label", "Tour Eiffel"}}}}),
         QStringLiteral("Amélie Dubois 🌸")});
    append(model, {message("i", "u2", QString(), 8,
                           {{"type", "contact"},
                            {"contact", QJsonObject{{"display_name", "Dr. Jonathan Archibald Worthington"},
                                                    {"phone_number", "+44 20 7946 0958"},
                                                    {"user_id", "u3"}}}}),
                   QStringLiteral("Amélie Dubois 🌸")});
    // The first option is already mine and several are allowed. A tap on the second therefore has
    // to send both ids, which clicks() checks.
    append(model, {message("j", "u2", QString(), 9,
                           {{"type", "poll"},
                            {"poll", pollJson(true, false, {{3, true}, {1, false}, {0, false}}, 4)}}),
                   QStringLiteral("Amélie Dubois 🌸")});
    // The preview's address equals the link in the text, and the text stays in the bubble above or
    // below its card. clicks() later expects exactly this address from a tap on the card.
    append(model,
           {message("k", "u1", QStringLiteral("Look at this https://example.org/articles/slow-travel"), 10,
                    {{"link_preview",
                      QJsonObject{
                          {"url", "https://example.org/articles/slow-travel"},
                          {"site_name", "Example Travel"},
                          {"title", "Slow travel: why taking the train across Europe is worth every minute"},
                          {"description",
                           "Night trains are back. We rode six of them from Lisbon to Helsinki and "
                           "kept a diary of every border, breakfast and delay."}}}}),
            "Me", true});
    // Written out by hand and not with mediaJson(), so that it has no url: a removed item has
    // nothing left to download.
    append(model, {message("l", "u2", QString(), 11,
                           {{"type", "image"},
                            {"media", QJsonObject{{"id", "gone"},
                                                  {"mime_type", "image/jpeg"},
                                                  {"file_size", 1},
                                                  {"status", "removed"},
                                                  {"created_at", at(0)}}}}),
                   QStringLiteral("Amélie Dubois 🌸")});
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and calls each one with a
// matching _data slot once per row of its table. The theme is one shared instance across all of
// them, so a test that switches it sets Light again at its end.
class TestBubbleContents : public QObject {
    Q_OBJECT
private slots:
    // Runs before the first test. The colour checks read colors(), so a theme has to be in place
    // before anything is painted.
    void initTestCase() { AppTheme::instance().apply(Brightness::Light); }
    void mediaSizes_data();
    void mediaSizes();
    void widths();
    void mosaic_data();
    void mosaic();
    void fileLooks_data();
    void fileLooks();
    void documentTilesDrawTheirLooksIcon_data();
    void documentTilesDrawTheirLooksIcon();
    void renderDocumentTiles();
    void textFiles_data();
    void textFiles();
    void kinds();
    void pollVotes_data();
    void pollVotes();
    void pollTexts();
    void locations();
    void locationBubbleDrawsTheMapsPinAndAttribution();
    void contacts();
    void previewPictures_data();
    void previewPictures();
    void videoLinksGetTheirCard_data();
    void videoLinksGetTheirCard();
    void textPieces();
    void audioTimes_data();
    void audioTimes();
    void textViewerReadsOnlySmallFiles();
    void clicks();
    void ringsWithoutATotalSpin();
    void renderContents_data();
    void renderContents();
};

// Expected sizes by shape, room and layout. At 500 narrow, a 2:1 photo gets 380, which is 76 % of
// the room, and 190 high; a 1:2 photo stops at 400 high and so is 200 wide. The 10:1 panorama
// would be 38 high and is raised to 120. Without dimensions the shape is 4:5, as in 290 x 362.5.
void TestBubbleContents::mediaSizes_data()
{
    QTest::addColumn<Media>("media");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<qreal>("available");
    QTest::addColumn<QSizeF>("size");
    QTest::newRow("landscape") << mediaOf(1000, 500) << false << 500.0 << QSizeF(380, 190);
    QTest::newRow("portrait") << mediaOf(500, 1000) << false << 500.0 << QSizeF(200, 400);
    QTest::newRow("no dimensions") << mediaOf(0, 0) << false << 500.0 << QSizeF(290, 362.5);
    QTest::newRow("panorama") << mediaOf(4000, 400) << false << 500.0 << QSizeF(380, 120);
    QTest::newRow("wide landscape") << mediaOf(1000, 500) << true << 900.0 << QSizeF(360, 180);
    // The height limit decides here: 420 high at 9:16 gives 420 * 1080 / 1920 = 236.25 wide.
    QTest::newRow("wide video") << mediaOf(1080, 1920, "video/mp4") << true << 900.0 << QSizeF(236.25, 420);
    // 76 % of 100 is 76, and a square would be just as high, but the minimum height of 120 wins.
    // The proportions are given up in favour of a usable area.
    QTest::newRow("narrow room") << mediaOf(800, 800) << false << 100.0 << QSizeF(76, 120);
    QTest::newRow("square gif") << mediaOf(300, 300, "image/gif") << false << 400.0 << QSizeF(200, 200);
    // GIFs have tighter limits than photos: 240 high at the fallback shape of 4:5 makes 192 wide,
    // however much room there is.
    QTest::newRow("gif without size, wide")
        << mediaOf(0, 0, "image/gif") << true << 1200.0 << QSizeF(192, 240);
}

void TestBubbleContents::mediaSizes()
{
    QFETCH(Media, media);
    QFETCH(bool, wide);
    QFETCH(qreal, available);
    QFETCH(QSizeF, size);
    const QSizeF got = MediaSizes::mediaBubbleSize(media, wide, available);
    // qFuzzyCompare tolerates rounding relative to the values, which works because no expected
    // side is 0. The message prints the size that came out, since a failed QVERIFY2 would not show
    // it by itself.
    QVERIFY2(qFuzzyCompare(got.width(), size.width()) && qFuzzyCompare(got.height(), size.height()),
             qPrintable(QStringLiteral("%1 x %2").arg(got.width()).arg(got.height())));
}

// Checks that wide layouts stop at a fixed width (320 for audio, 420 for albums at 1000) while
// narrow ones follow the room: 400 gives 260 for audio, and 500 gives 380 for a file.
void TestBubbleContents::widths()
{
    QCOMPARE(MediaSizes::audioBubbleWidth(true, 1000), 320.0);
    QCOMPARE(MediaSizes::audioBubbleWidth(false, 400), 260.0);
    QCOMPARE(MediaSizes::fileBubbleWidth(false, 500), 380.0);
    QCOMPARE(MediaSizes::albumWidth(true, 1000), 420.0);
    // A voice note is 220 wide whatever the bubble's width; a track follows the bubble.
    Message voice =
        message("v", "u2", {}, 0,
                {{"type", "audio"}, {"media", mediaJson("a", "audio/ogg", 10, {{"audio_kind", "voice"}})}});
    Message music =
        message("m", "u2", {}, 0,
                {{"type", "audio"}, {"media", mediaJson("b", "audio/mpeg", 10, {{"audio_kind", "music"}})}});
    // The same note at 900 and at 300 must give the same width, which proves that the room plays
    // no part.
    QCOMPARE(MessageContents::contentSize(voice, false, 900).width(), 220.0);
    QCOMPARE(MessageContents::contentSize(voice, false, 300).width(), 220.0);
    // The 260 is the value audioBubbleWidth(false, 400) gave above, so the content size and the
    // width rule have to agree.
    QCOMPARE(MessageContents::contentSize(music, false, 400).width(), 260.0);
}

// Tiles are 2 apart and a row shares one height. For two tiles, 300 - 2 = 298 is divided by the
// ratio sum 1.5 + 0.5 = 2, giving a height of 149 and widths of 223.5 and 74.5. From three on, the
// first tile takes the full width and the others go in rows beneath it.
void TestBubbleContents::mosaic_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<QList<std::optional<qreal>>>("ratios");
    QTest::addColumn<QList<QRectF>>("tiles");
    QTest::newRow("two") << 2 << 300.0 << QList<std::optional<qreal>>{1.5, 0.5}
                         << QList<QRectF>{{0, 0, 223.5, 149}, {225.5, 0, 74.5, 149}};
    QTest::newRow("three squares") << 3 << 300.0 << QList<std::optional<qreal>>{1.0, 1.0, 1.0}
                                   << QList<QRectF>{
                                          {0, 0, 300, 300}, {0, 302, 149, 149}, {151, 302, 149, 149}};
    // A missing ratio counts as 4:3 for the top tile, hence 300 x 225, but as a square within a
    // row: 298 / 2 = 149 for both sides.
    QTest::newRow("no ratios") << 3 << 300.0 << QList<std::optional<qreal>>{}
                               << QList<QRectF>{{0, 0, 300, 225}, {0, 227, 149, 149}, {151, 227, 149, 149}};
    // Three ratios of 10 would make a row only 296 / 30, about 9.9 high. The expected height of
    // about 89.7 shows that very wide pictures cannot squash a row flat; the three tiles still
    // share the 296 equally.
    QTest::newRow("very wide row") << 4 << 300.0 << QList<std::optional<qreal>>{1.0, 10.0, 10.0, 10.0}
                                   << QList<QRectF>{{0, 0, 300, 300},
                                                    {0, 302, 296.0 / 3, 296.0 / 3 / 1.1},
                                                    {296.0 / 3 + 2, 302, 296.0 / 3, 296.0 / 3 / 1.1},
                                                    {2 * 296.0 / 3 + 4, 302, 296.0 / 3, 296.0 / 3 / 1.1}};
    // A single tile fills the width, and an unknown ratio again means 4:3.
    QTest::newRow("one") << 1 << 300.0 << QList<std::optional<qreal>>{std::nullopt}
                         << QList<QRectF>{{0, 0, 300, 225}};
}

void TestBubbleContents::mosaic()
{
    QFETCH(int, count);
    QFETCH(qreal, width);
    QFETCH(QList<std::optional<qreal>>, ratios);
    QFETCH(QList<QRectF>, tiles);
    const QList<QRectF> got = MediaSizes::albumMosaic(count, width, ratios);
    // The counts are compared first because the loop reads both lists by the same index.
    QCOMPARE(got.size(), tiles.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        // Thirds of 296 have no exact binary value, so each side may be off by 0.01. Offsets can
        // be 0, where a relative comparison would not work, so the tolerance is absolute.
        QVERIFY2(std::abs(got[i].left() - tiles[i].left()) < 0.01 &&
                     std::abs(got[i].top() - tiles[i].top()) < 0.01 &&
                     std::abs(got[i].width() - tiles[i].width()) < 0.01 &&
                     std::abs(got[i].height() - tiles[i].height()) < 0.01,
                 qPrintable(QStringLiteral("tile %1: %2,%3 %4x%5")
                                .arg(i)
                                .arg(got[i].left())
                                .arg(got[i].top())
                                .arg(got[i].width())
                                .arg(got[i].height())));
    }
    // Rows by count under the top tile: 8 → 2 + 2 + 3.
    const QList<QRectF> eight = MediaSizes::albumMosaic(8, 300);
    // Tile 0 stands alone on top, which makes the rows 1-2, 3-4 and 5-7. Equal tops mean the same
    // row, and a greater top means a later one.
    QCOMPARE(eight[1].top(), eight[2].top());
    QVERIFY(eight[3].top() > eight[2].top());
    QCOMPARE(eight[5].top(), eight[7].top());
    // An empty album yields no tiles at all, not one empty rectangle.
    QVERIFY(MediaSizes::albumMosaic(0, 300).isEmpty());
}

// The glyph is stored as an int so that -1 can stand for "no look known". The upper-case "MSIX"
// row requires the lookup to ignore case.
void TestBubbleContents::fileLooks_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("glyph");
    QTest::addColumn<QColor>("color");
    QTest::newRow("gz") << "gz" << int(FileGlyph::Archive) << QColor(0xFF8E6C2Du);
    QTest::newRow("pages") << "pages" << int(FileGlyph::TextDocument) << QColor(0xFF2B579Au);
    QTest::newRow("msix") << "MSIX" << int(FileGlyph::Windows) << QColor(0xFF0078D4u);
    QTest::newRow("yaml") << "yaml" << int(FileGlyph::Code) << QColor(0xFF475569u);
    QTest::newRow("unknown") << "xyz" << -1 << QColor();
}

void TestBubbleContents::fileLooks()
{
    QFETCH(QString, extension);
    QFETCH(int, glyph);
    QFETCH(QColor, color);
    const std::optional<FileTypeLook> look = FileLooks::fileTypeLook(extension);
    // For an unknown extension the look has to be absent, and not filled with a general icon. Only
    // when one is present are its glyph and colour read.
    QCOMPARE(look.has_value(), glyph >= 0);
    if (look) {
        QCOMPARE(int(look->glyph), glyph);
        QCOMPARE(look->color, color);
    }
    // Sizes count in units of 1024: 1258291 / 1048576 is 1.2 to one decimal. The extension is put
    // in capitals after it.
    QCOMPARE(FileLooks::fileSizeLabel(1258291, "pdf"), QStringLiteral("1.2 MB PDF"));
    QCOMPARE(FileLooks::fileIconFor("application/x-7z-compressed"), FileGlyph::Archive);
    QCOMPARE(FileLooks::fileIconFor("video/webm"), FileGlyph::Video);
    // Unlike fileTypeLook(), the lookup by MIME type always has an answer here: an unknown type
    // falls back to the generic icon.
    QCOMPARE(FileLooks::fileIconFor("application/x-thing"), FileGlyph::Generic);
}

// Several rows share the general binary type, so their icon can only come from the extension. The
// "main.rs" row announces plain text and still expects the code icon, so the extension goes before
// the type.
void TestBubbleContents::documentTilesDrawTheirLooksIcon_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("icon");
    QTest::newRow("pdf") << "report.pdf"
                         << "application/pdf"
                         << "file-pdf";
    QTest::newRow("document") << "letter.docx"
                              << "application/octet-stream"
                              << "document";
    QTest::newRow("table") << "sums.xlsx"
                           << "application/octet-stream"
                           << "file-table";
    QTest::newRow("slides") << "talk.key"
                            << "application/octet-stream"
                            << "file-slides";
    QTest::newRow("archive") << "photos.7z"
                             << "application/x-7z-compressed"
                             << "file-archive";
    QTest::newRow("android") << "app.apk"
                             << "application/vnd.android.package-archive"
                             << "android";
    QTest::newRow("windows") << "setup.msi"
                             << "application/octet-stream"
                             << "monitor";
    QTest::newRow("apple") << "app.dmg"
                           << "application/octet-stream"
                           << "apple";
    QTest::newRow("audio") << "song.flac"
                           << "audio/flac"
                           << "file-audio";
    QTest::newRow("video") << "clip.webm"
                           << "video/webm"
                           << "file-video";
    QTest::newRow("image") << "scan.tiff"
                           << "image/tiff"
                           << "image";
    QTest::newRow("code") << "main.rs"
                          << "text/plain"
                          << "code";
    QTest::newRow("article") << "notes.md"
                             << "text/markdown"
                             << "article";
}

// A typed file's tile shows its look's own icon, the extension 2 below it;
// a status mark stands in the tile's middle on its dark circle and leaves
// the icon showing through.
void TestBubbleContents::documentTilesDrawTheirLooksIcon()
{
    QFETCH(QString, name);
    QFETCH(QString, mime);
    QFETCH(QString, icon);
    const QRectF box(0, 0, 260, 56);
    // Paints one document row on the colour of a received bubble. With remote set, the item keeps
    // its url and counts as not downloaded, so the mark is drawn; without the url the tile is
    // plain.
    const auto paint = [&](bool remote) {
        QJsonObject file = mediaJson("f", mime, 4200, {{"file_name", name}});
        if (!remote)
            file.remove("url");
        const Message m = BubbleRows::message("d", "u2", {}, 0, {{"type", "document"}, {"media", file}});
        QImage image(box.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(colors().bubbleIn);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        ContentPainter(&painter, nullptr, false, 0).paint(m, ContentKind::Document, box);
        return image;
    };
    const QImage plain = paint(false);
    // Section -1 is the part after the last dot, "pdf" for "report.pdf". The look must exist
    // before its colour is used below.
    const std::optional<FileTypeLook> look = FileLooks::fileTypeLook(name.section(QLatin1Char('.'), -1));
    QVERIFY(look);
    // The icon, 22 px, 10 from the tile's top (the label takes the 2 + 12 below).
    QImage expected(22, 22, QImage::Format_ARGB32_Premultiplied);
    // The reference is the bare icon in white on the look's colour, drawn at the same size and
    // with the same smoothing as the tile, so that the two can be compared pixel by pixel.
    expected.fill(look->color);
    {
        // The inner scope ends this painter before the image is read; a QImage should not be read
        // while a painter is still active on it.
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        Icons::paint(&painter, QRectF(0, 0, 22, 22), icon, Qt::white);
    }
    // The tile is 56 square, so its middle is at 28, and an icon 22 wide starts at 28 - 11 = 17.
    // Vertically 10 + 22 + 2 + 12 + 10 fills the 56.
    const QImage drawn = plain.copy(QRect(28 - 11, 10, 22, 22));
    int off = 0;
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 22; ++x) {
            const QColor a = drawn.pixelColor(x, y);
            const QColor b = expected.pixelColor(x, y);
            // A pixel counts as different when its red, green and blue differences add up to more
            // than 24. This lets small smoothing differences pass while a wrong shape or colour is
            // caught.
            off += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                               std::abs(a.blue() - b.blue()) >
                           24
                       ? 1
                       : 0;
        }
    // At most 4 of the 22 * 22 = 484 pixels may differ, so a different icon, or one shifted by a
    // pixel, fails.
    QVERIFY2(off <= 4, qPrintable(QStringLiteral("%1 pixels differ from the icon").arg(off)));

    // Not downloaded: the down-arrow mark over the icon, in the middle.
    const QImage marked = paint(true);
    const auto luma = [](const QColor &c) { return 0.3 * c.red() + 0.59 * c.green() + 0.11 * c.blue(); };
    // The dark circle leaves 62 % of the brightness beneath it. The white icon under the same veil
    // comes to about 255 * 0.62 = 158, which is what makes it stand out from the veiled tile
    // colour.
    const qreal veiled = luma(look->color) * 0.62;
    // The icon's top rows lie above the arrow: still lighter than the veil.
    qreal lightest = 0;
    // Rows 10 to 16 are the icon's top seven, searched over its full width. The brightest pixel is
    // enough, since icons differ in where their strokes lie.
    for (int y = 10; y < 17; ++y)
        for (int x = 28 - 11; x < 28 + 11; ++x)
            lightest = std::max(lightest, luma(marked.pixelColor(x, y)));
    QVERIFY2(lightest > veiled + 50, qPrintable(QStringLiteral("%1 over %2").arg(lightest).arg(veiled)));
    // The circle is centred on the tile: it reaches left of the icon, down
    // by the label.
    const QPoint low(28 - 16, 28 + 4);
    // The point (12, 32) lies left of the icon, which starts at 17, and about 16.5 from the tile's
    // middle. The circle must reach that far to darken it.
    QVERIFY2(std::abs(luma(marked.pixelColor(low)) - veiled) < 12, qPrintable(marked.pixelColor(low).name()));
    // The same point on the plain tile has the look's full colour, so the darkening comes from the
    // mark alone.
    QVERIFY(std::abs(luma(plain.pixelColor(low)) - luma(look->color)) < 12);
}

// Every file tile in both themes, own and others', plain and marked.
void TestBubbleContents::renderDocumentTiles()
{
    const QStringList names{"report.pdf", "letter.docx", "sums.xlsx", "talk.pptx", "photos.zip",
                            "app.apk",    "setup.exe",   "app.dmg",   "song.mp3",  "clip.mp4",
                            "scan.png",   "main.cpp",    "notes.txt", "data.bin",  "clip.mpeg2ts", "backup.sqlite3"};
    // The theme is applied before the sheet is filled, because colors() answers for the theme in
    // force at that moment.
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        // Four columns of 270 and a row of 64 for each name: 1080 x 1024 for the sixteen names.
        QImage sheet(4 * 270, int(names.size()) * 64, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(colors().background);
        QPainter painter(&sheet);
        painter.setRenderHint(QPainter::Antialiasing);
        for (qsizetype row = 0; row < names.size(); ++row) {
            for (int column = 0; column < 4; ++column) {
                // The columns are received plain, received marked, own plain and own marked: the
                // column's half decides the side, and its parity decides whether the url stays.
                const bool own = column >= 2;
                // The last two are too long for a label: the icon of their type.
                const QString mime = row == 14 ? "video/mp2t" : "application/x-sqlite3";
                // The first fourteen rows carry the last row's MIME type as well, so what tells
                // their tiles apart is the file name alone.
                QJsonObject file = mediaJson("f" + QString::number(row), mime, 4200, {{"file_name", names[row]}});
                if (column % 2 == 0)
                    file.remove("url");
                const Message m = BubbleRows::message("d", own ? "u1" : "u2", {}, 0,
                                                      {{"type", "document"}, {"media", file}});
                const QRectF box(column * 270 + 4, row * 64 + 4, 260, 56);
                // The bubble colour reaches 4 beyond the content on every side, 268 wide in a
                // column of 270. That leaves a strip of 2 in the background colour between
                // columns.
                painter.fillRect(box.adjusted(-4, -4, 4, 4), own ? colors().bubbleOut : colors().bubbleIn);
                ContentPainter(&painter, nullptr, own, 0).paint(m, ContentKind::Document, box);
            }
        }
        // The painter has to finish before the image is saved, so that everything drawn is in it.
        painter.end();
        QVERIFY(sheet.save(screenShotFolder() +
                           (dark ? "/document-tiles-dark.png" : "/document-tiles-light.png")));
    }
    // The tests after this one expect the Light theme that initTestCase() set.
    AppTheme::instance().apply(Brightness::Light);
}

// The limit of 2097152 bytes (2 * 1024 * 1024) is inclusive, and one byte more is refused. The
// ending counts regardless of case, even with the general binary type. For ".xml" the name is not
// enough: the announced type decides, so text/plain opens and application/xml does not.
void TestBubbleContents::textFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("text");
    // The casts are needed: a data row checks each value against its column's type, and a plain
    // int literal would not match a qint64 column.
    QTest::newRow("at the limit") << "notes.TXT"
                                  << "application/octet-stream" << qint64(2097152) << true;
    QTest::newRow("one byte over") << "notes.TXT"
                                   << "application/octet-stream" << qint64(2097153) << false;
    QTest::newRow("json") << "report.json"
                          << "application/json" << qint64(10) << true;
    QTest::newRow("xml as text") << "data.xml"
                                 << "text/plain" << qint64(10) << true;
    QTest::newRow("xml") << "data.xml"
                         << "application/xml" << qint64(10) << false;
    QTest::newRow("no name") << ""
                             << "application/pdf" << qint64(10) << false;
}

void TestBubbleContents::textFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, mime);
    QFETCH(qint64, size);
    QFETCH(bool, text);
    Media media;
    media.mimeType = mime;
    media.fileSize = size;
    // With an empty name the field stays unset, which tests a file that came without a name and
    // not one named "".
    if (!name.isEmpty())
        media.fileName = name;
    QCOMPARE(FileLooks::opensAsText(media), text);
}

// Shows the order of precedence: a removed status goes before everything, then the media's own
// type and sub-kind refine the message type, and a message type without its media is Missing.
void TestBubbleContents::kinds()
{
    // Puts the type and, if there is one, the media into a message and asks for its kind. An empty
    // media object is left out altogether, which is how the Missing case arises.
    auto kindOf = [](const QString &type, const QJsonObject &media, QJsonObject more = {}) {
        more.insert("type", type);
        if (!media.isEmpty())
            more.insert("media", media);
        return MessageContents::contentKindOf(message("x", "u2", {}, 0, more));
    };
    QCOMPARE(kindOf("image", mediaJson("1", "image/png", 1)), ContentKind::Photo);
    // The message type says image for both this and the photo above; only the MIME type makes it a
    // GIF.
    QCOMPARE(kindOf("image", mediaJson("1", "image/gif", 1)), ContentKind::Gif);
    QCOMPARE(kindOf("video", mediaJson("1", "video/mp4", 1, {{"video_kind", "gif"}})), ContentKind::Gif);
    QCOMPARE(kindOf("video", mediaJson("1", "video/mp4", 1, {{"video_kind", "round"}})),
             ContentKind::RoundVideo);
    QCOMPARE(kindOf("video", mediaJson("1", "video/mp4", 1)), ContentKind::Video);
    // A photo sent as a file, and a type no list knows, are document rows.
    QCOMPARE(kindOf("document", mediaJson("1", "image/png", 1)), ContentKind::Document);
    QCOMPARE(kindOf("image", mediaJson("1", "application/x-unknown", 1)), ContentKind::Document);
    // An audio message without an audio_kind counts as a voice note; music has to be announced.
    QCOMPARE(kindOf("audio", mediaJson("1", "audio/ogg", 1)), ContentKind::Voice);
    QCOMPARE(kindOf("audio", mediaJson("1", "audio/mpeg", 1, {{"audio_kind", "music"}})), ContentKind::Music);
    QCOMPARE(kindOf("image", mediaJson("1", "image/png", 1, {{"status", "removed"}})), ContentKind::Removed);
    QCOMPARE(kindOf("image", mediaJson("1", "image/png", 1, {{"status", "removed_by_owner"}})),
             ContentKind::RemovedByOwner);
    // An image message promises media, so its absence is a kind of its own. A text message
    // promises none and gets None.
    QCOMPARE(kindOf("image", {}), ContentKind::Missing);
    QCOMPARE(kindOf("text", {}), ContentKind::None);
    // An empty contact object is enough: the kind depends on the type, and describeContact()
    // supplies the fallback texts.
    QCOMPARE(kindOf("contact", {}, {{"contact", QJsonObject{}}}), ContentKind::Contact);
}

// The sent list is the whole choice after the tap, not the change. With several answers allowed, a
// tap switches one option and keeps the rest: o1 chosen and o2 tapped sends both. Dropping the
// last one sends an empty list, which withdraws the vote.
void TestBubbleContents::pollVotes_data()
{
    QTest::addColumn<bool>("multiple");
    QTest::addColumn<QList<bool>>("chosen");
    QTest::addColumn<QString>("tapped");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("multiple: add B") << true << QList<bool>{true, false} << "o2" << QStringList{"o1", "o2"};
    QTest::newRow("multiple: drop A") << true << QList<bool>{true, true} << "o1" << QStringList{"o2"};
    QTest::newRow("multiple: drop the last") << true << QList<bool>{false, true} << "o2" << QStringList{};
    QTest::newRow("single: switch") << false << QList<bool>{true, false} << "o2" << QStringList{"o2"};
    // In a single-choice poll a second tap on the chosen option sends it again; it does not
    // withdraw the vote.
    QTest::newRow("single: again") << false << QList<bool>{true, false} << "o1" << QStringList{"o1"};
}

void TestBubbleContents::pollVotes()
{
    QFETCH(bool, multiple);
    QFETCH(QList<bool>, chosen);
    QFETCH(QString, tapped);
    QFETCH(QStringList, sent);
    QList<std::pair<int, bool>> options;
    // Every option gets one vote, so the expected lists depend only on which options are mine.
    for (bool mine : chosen)
        options.append({1, mine});
    QCOMPARE(MessageContents::pollVoteIds(pollOf(multiple, options), tapped), sent);
}

void TestBubbleContents::pollTexts()
{
    Poll poll = pollOf(true, {{0, false}});
    poll.anonymous = false;
    poll.closed = true;
    // The parts come in a fixed order: who can see the votes, then multiple answers, then closed.
    // The line below shows that a part which does not apply leaves no separator behind.
    QCOMPARE(MessageContents::pollKindLine(poll), QStringLiteral("Public poll · multiple answers · closed"));
    poll.multipleChoice = false;
    poll.anonymous = true;
    poll.closed = false;
    QCOMPARE(MessageContents::pollKindLine(poll), QStringLiteral("Anonymous poll"));
    // Zero takes the plural, and only exactly one is singular.
    QCOMPARE(MessageContents::pollVotesLine(0), QStringLiteral("0 votes"));
    QCOMPARE(MessageContents::pollVotesLine(1), QStringLiteral("1 vote"));
}

void TestBubbleContents::locations()
{
    // The time is taken once and handed to every call, so the texts do not change with how long
    // the test runs.
    const QDateTime now = QDateTime::currentDateTime();
    // This format has whole seconds only, so up to a second is lost. The offsets used below keep
    // some seconds in hand, such as 20 beyond 95 minutes, so the minute shown stays the same.
    auto iso = [](const QDateTime &at) { return at.toUTC().toString(Qt::ISODate); };
    using MessageContents::describeLocation;
    // Without a label the coordinates are the second line, rounded to five decimals: 2.2944813
    // becomes 2.29448.
    QCOMPARE(describeLocation({{"latitude", 48.858372}, {"longitude", 2.2944813}}, now).subtitle,
             QStringLiteral("48.85837, 2.29448"));
    QCOMPARE(describeLocation({}, now).title, QStringLiteral("Location"));
    QCOMPARE(describeLocation({{"label", "Café"}}, now).title, QStringLiteral("Café"));
    // A live time in the past changes the title even when the place has a label, so an ended share
    // is never shown as a plain place.
    QCOMPARE(describeLocation({{"live_until", iso(now.addSecs(-5))}, {"label", "Café"}}, now).title,
             QStringLiteral("Live location ended"));
    // 95 minutes and 20 seconds remain, shown as 1 h 35 min, and the update 130 seconds ago counts
    // as 2 min. Both are rounded down.
    const auto live = describeLocation(
        {{"live_until", iso(now.addSecs(95 * 60 + 20))}, {"live_updated_at", iso(now.addSecs(-130))}}, now);
    QVERIFY(live.live);
    QCOMPARE(live.title, QStringLiteral("Live location"));
    QCOMPARE(live.subtitle, QStringLiteral("updated 2 min ago · 1 h 35 min left"));
    QCOMPARE(MessageContents::leftText(now.addSecs(30), now), QStringLiteral("less than a minute left"));
    // A remainder of 5 seconds makes no full minute, so the text is only "2 h left", without "0
    // min".
    QCOMPARE(MessageContents::leftText(now.addSecs(7200 + 5), now), QStringLiteral("2 h left"));
    // An update time ahead of now, as clocks that disagree can produce, reads as "just now" and
    // not as a negative age.
    QCOMPARE(MessageContents::agoText(now.addSecs(30), now), QStringLiteral("just now"));
    QCOMPARE(MessageContents::agoText(now.addSecs(-3 * 3600 - 50), now), QStringLiteral("3 h ago"));
    // Tile of the point at zoom 15.
    const MessageContents::TilePoint tile = MessageContents::tileOf(48.85837, 2.29448, 15);
    // At zoom 15 the world is 2^15 = 32768 tiles across: (2.29448 + 180) / 360 * 32768 is about
    // 16592.85, rounded down. Rows are counted from the north.
    QCOMPARE(tile.x, 16592);
    QCOMPARE(tile.y, 11272);
}

void TestBubbleContents::locationBubbleDrawsTheMapsPinAndAttribution()
{
    // An end one hour ahead keeps the location live for as long as the painting takes.
    const QString until = QDateTime::currentDateTime().addSecs(3600).toUTC().toString(Qt::ISODate);
    const Message live = BubbleRows::message(
        "loc", "u2", {}, 0,
        {{"type", "location"},
         {"location", QJsonObject{{"latitude", 48.85837}, {"longitude", 2.29448}, {"live_until", until}}}});
    const QRectF box(0, 0, 240, 176);
    QImage image(box.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    // A transparent start lets the alpha of the attribution field be measured; on an opaque ground
    // it would always read 255.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ContentPainter(&painter, nullptr, false, 0).paint(live, ContentKind::Location, box);
    painter.end();
    const QRectF map = ContentGeometry::mapArea(box);
    // The still map's attribution field at its bottom-right corner: white at 70 %.
    const QRgb field = qUnpremultiply(image.pixel(int(map.right()) - 3, int(map.bottom()) - 3));
    QVERIFY2(qAlpha(field) > 150 && qRed(field) > 200 && qGreen(field) > 200,
             qPrintable(QString::number(field, 16)));
    // The pin stands in the danger colour, live or not, 36 high above the centre.
    const QColor danger = colors().danger;
    // Counts pixels in the 36 x 36 square that stands on the map's centre. Only opaque ones within
    // 8 per channel count, which leaves out the smoothed outline; more than 300 of the 1296 have
    // to match.
    int pin = 0;
    for (int y = int(map.center().y()) - 36; y < int(map.center().y()); ++y)
        for (int x = int(map.center().x()) - 18; x < int(map.center().x()) + 18; ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            pin += c.alpha() == 255 && std::abs(c.red() - danger.red()) < 8 &&
                   std::abs(c.green() - danger.green()) < 8 && std::abs(c.blue() - danger.blue()) < 8;
        }
    QVERIFY2(pin > 300, qPrintable(QString::number(pin)));
}

// The user id does two things: it marks the contact as someone with an account, and it picks the
// colour. Without it the flag is false. A missing name becomes "Contact", but a missing phone
// number stays empty.
void TestBubbleContents::contacts()
{
    const auto full = MessageContents::describeContact(
        {{"display_name", "Dana"}, {"phone_number", "+1 555"}, {"user_id", "u9"}});
    QVERIFY(full.onKestrano);
    QCOMPARE(full.colorId, QStringLiteral("u9"));
    const auto bare = MessageContents::describeContact({});
    QCOMPARE(bare.name, QStringLiteral("Contact"));
    QCOMPARE(bare.phone, QString());
    QVERIFY(!bare.onKestrano);
}

// Both the shape and the size matter: 400 x 400 is not large although it has the pixels, and 299 x
// 100 is not although it is wide. A picture of unknown size is treated as large.
void TestBubbleContents::previewPictures_data()
{
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::addColumn<bool>("large");
    QTest::newRow("1200x630") << qint64(1200) << qint64(630) << true;
    QTest::newRow("400x400") << qint64(400) << qint64(400) << false;
    QTest::newRow("299x100") << qint64(299) << qint64(100) << false;
    QTest::newRow("unknown") << qint64(0) << qint64(0) << true;
}

void TestBubbleContents::previewPictures()
{
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    QFETCH(bool, large);
    LinkPreview preview;
    preview.url = QStringLiteral("https://example.org");
    // A width of 0 leaves both fields unset, so the "unknown" row tests absent dimensions and not
    // a picture of 0 x 0.
    if (width > 0) {
        preview.imageWidth = width;
        preview.imageHeight = height;
    }
    QCOMPARE(MessageContents::largePreviewPicture(preview), large);
}

// The link is followed by the sentence's full stop, which must not become part of the address. The
// last row has the same path and query on another host, so the host has to be what decides.
void TestBubbleContents::videoLinksGetTheirCard_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("translated");
    QTest::addColumn<bool>("card");
    const QString watch = QStringLiteral("Listen to this! https://www.youtube.com/watch?v=dQw4w9WgXcQ.");
    QTest::newRow("video link without the server's preview") << watch << false << true;
    QTest::newRow("shown translated") << watch << true << false;
    QTest::newRow("another site") << QStringLiteral("https://example.org/watch?v=dQw4w9WgXcQ") << false
                                  << false;
}

void TestBubbleContents::videoLinksGetTheirCard()
{
    QFETCH(QString, body);
    QFETCH(bool, translated);
    QFETCH(bool, card);
    // No server preview is set on the message, so a card can only have been made from the link in
    // the text.
    RowFacts facts;
    facts.message = message(QStringLiteral("v"), QStringLiteral("u2"), body, 1);
    facts.width = 600;
    facts.translated = translated;
    const std::shared_ptr<const BubbleLayout> layout = buildBubbleLayout(facts, {}, {}, {});
    QCOMPARE(layout->link.has_value(), card);
    // Rows without a card stop here, since the optional link below may only be read when it is
    // present.
    if (!card)
        return;
    QVERIFY(layout->link->video);
    QCOMPARE(layout->link->site, QStringLiteral("YouTube"));
    QCOMPARE(layout->link->url, QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ"));
}

// The place in a track is shown in music always and in a voice note only while it is current.
// 65000 ms reads 1:05 and 205000 ms reads 3:25. If no length is known the file's size takes its
// place: 2097152 bytes is 2.0 MB.
void TestBubbleContents::audioTimes_data()
{
    QTest::addColumn<bool>("music");
    QTest::addColumn<bool>("current");
    QTest::addColumn<bool>("withDuration");
    QTest::addColumn<qint64>("positionMs");
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<QString>("time");
    QTest::newRow("music not playing") << true << false << true << 0LL << 205000LL << "0:00 / 3:25";
    QTest::newRow("music playing") << true << true << true << 65000LL << 205000LL << "1:05 / 3:25";
    QTest::newRow("voice not playing") << false << false << true << 0LL << 205000LL << "3:25";
    QTest::newRow("voice playing") << false << true << true << 65000LL << 205000LL << "1:05 / 3:25";
    QTest::newRow("music without a duration") << true << false << false << 0LL << 0LL << "2.0 MB";
    // The player has not reported a length yet: a track still shows its
    // place in it, a voice note its size.
    QTest::newRow("music starting without a duration")
        << true << true << false << 0LL << 0LL << "0:00 / 0:00";
    QTest::newRow("voice starting without a duration") << false << true << false << 0LL << 0LL << "2.0 MB";
}

void TestBubbleContents::audioTimes()
{
    QFETCH(bool, music);
    QFETCH(bool, current);
    QFETCH(bool, withDuration);
    QFETCH(qint64, positionMs);
    QFETCH(qint64, durationMs);
    QFETCH(QString, time);
    QJsonObject more{{"audio_kind", music ? "music" : "voice"}};
    // Leaving the key out, and not sending 0, is what makes the duration unknown to the parser.
    if (withDuration)
        more.insert("duration_seconds", 205);
    const Media media = Media::fromJson(JsonValue::fromQt(mediaJson("a", "audio/mpeg", 2097152, more)));
    QCOMPARE(ContentGeometry::audioTime(media, music, current, positionMs, durationMs), time);
}

void TestBubbleContents::textPieces()
{
    // Cuts at the last newline in the second half, dropping it.
    const QString text = QString(1500, u'a') + u'\n' + QString(1000, u'b');
    // A piece holds at most 2,000 code points. The newline at 1500 lies in the second half of that
    // span (1000 to 2000), so the cut falls there and the pieces are 1500 and 1000 long, with the
    // newline in neither.
    const QStringList pieces = TextFileViewer::pieces(text);
    QCOMPARE(pieces.size(), 2);
    QCOMPARE(pieces[0], QString(1500, u'a'));
    QCOMPARE(pieces[1], QString(1000, u'b'));
    // A newline or space right after the first 2,000 code points is the cut
    // itself, dropped like any other.
    for (const QChar separator : {QChar(u'\n'), QChar(u' ')}) {
        // Here the first piece is full and the separator is the very next character. It must not
        // start the second piece, nor may the cut move to an earlier place.
        const QStringList edge = TextFileViewer::pieces(QString(2000, u'a') + separator + QString(100, u'b'));
        QCOMPARE(edge, QStringList({QString(2000, u'a'), QString(100, u'b')}));
    }
    // No break in the second half: exactly 2,000 code points, surrogates kept whole.
    QString emoji;
    for (int i = 0; i < 2100; ++i)
        emoji += QStringLiteral("😀");
    const QStringList cut = TextFileViewer::pieces(emoji);
    QCOMPARE(cut.size(), 2);
    // QString counts UTF-16 units and each of these emoji takes two: 2,000 code points are 4000
    // units, and the 100 left over are 200. Counting units as characters would have cut after
    // 1,000 emoji.
    QCOMPARE(cut[0].size(), 4000);
    QCOMPARE(cut[1].size(), 200);
    // Bad bytes become replacement characters.
    QCOMPARE(TextFileViewer::decode(QByteArray("ok \xff\xfe end")), QStringLiteral("ok \uFFFD\uFFFD end"));
    // An empty text has no pieces, so there is not even one blank piece to show.
    QVERIFY(TextFileViewer::pieces(QString()).isEmpty());
}

// The announced size chose the viewer; the file on disk decides what is read:
// one that turned out larger than the viewer takes shows the failure.
void TestBubbleContents::textViewerReadsOnlySmallFiles()
{
    // The folder and its files are deleted when the test ends.
    QTemporaryDir folder;
    // One size well within the limit and one a single byte over it.
    for (const qint64 size : {qint64(12), FileLooks::kTextViewerLimit + 1}) {
        const QString path = folder.filePath(QString::number(size) + ".txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Sets the length without writing any content; the test looks only at how many characters
        // come back.
        QVERIFY(file.resize(size));
        file.close();
        Media media;
        media.id = QStringLiteral("t1");
        media.mimeType = QStringLiteral("text/plain");
        // Both rounds announce 12 bytes, so the larger file passes every check on the announced
        // size and can only be stopped by its size on disk.
        media.fileSize = 12;
        media.fileName = QStringLiteral("notes.txt");
        // Stands in for the download: it hands back the path of the local file at once.
        TextFileViewer viewer(media, std::nullopt, [path]() -> QCoro::Task<QString> { co_return path; });
        QSignalSpy settled(&viewer, &TextFileViewer::settled);
        // The read the viewer started itself may already be over (a worker
        // that finished first resumes the read at once): read again, and
        // take the settle whether it came within reload() or after it.
        viewer.reload();
        QTRY_VERIFY_WITH_TIMEOUT(!settled.isEmpty(), kTestConditionLimitMs);
        // A refused file also settles, but with no text. So the signal alone does not mean
        // success, and the text's length tells the two apart.
        QCOMPARE(viewer.text().size(), size == 12 ? 12 : 0);
    }
}

void TestBubbleContents::clicks()
{
    QStandardItemModel model;
    fillContents(model);
    QListView view;
    // The view is the delegate's parent and deletes it. setItemDelegate() does not take ownership,
    // so the parent is what keeps it from leaking.
    auto *delegate = new MessageBubbleDelegate(&view);
    BubbleContext context;
    context.myUserId = QStringLiteral("u1");
    delegate->setContext(context);
    view.setItemDelegate(delegate);
    view.setModel(&model);
    // Clicks are aimed at viewport positions, so the rows have to be within the view without
    // scrolling; the great height provides for that.
    view.resize(600, 3000);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The picker returns a point in the bubble's own coordinates. Adding the bubble's corner makes
    // it relative to the row, and adding the row's corner makes it a viewport position. The
    // geometry is asked for at the row's actual width, so it matches what the view lays out.
    auto clickAt = [&](int row, auto pick) {
        const QRect rect = view.visualRect(model.index(row, 0));
        const RowGeometry g = delegate->geometry(model.index(row, 0), rect.width());
        const QPointF inside = pick(*g.layout) + g.bubble.topLeft();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, rect.topLeft() + inside.toPoint());
    };
    // A poll option sends the choice with the tapped option switched.
    QSignalSpy votes(delegate, &MessageBubbleDelegate::pollVoteRequested);
    // Option 1 is the second one, o2. With o1 already mine in row 9, both ids are expected.
    clickAt(9, [](const BubbleLayout &l) { return ContentGeometry::pollOption(l.mediaRect, 1).center(); });
    QCOMPARE(votes.size(), 1);
    QCOMPARE(votes[0][1].toStringList(), (QStringList{"o1", "o2"}));
    // A location asks for its viewer.
    QSignalSpy opens(delegate, &MessageBubbleDelegate::mediaOpenRequested);
    clickAt(7, [](const BubbleLayout &l) { return l.mediaRect.center(); });
    QCOMPARE(opens.size(), 1);
    QCOMPARE(opens[0][0].value<Message>()->id, QStringLiteral("h"));
    // A video streams, so a tap opens it even when it is not here.
    clickAt(1, [](const BubbleLayout &l) { return l.mediaRect.topLeft() + QPointF(10, 10); });
    QCOMPARE(opens.size(), 2);
    // A removed photo takes no tap; the link card opens its address.
    clickAt(11, [](const BubbleLayout &l) { return l.mediaRect.center(); });
    // The spy adds up over all the clicks, so an unchanged 2 means the removed photo asked for
    // nothing.
    QCOMPARE(opens.size(), 2);
    QSignalSpy links(delegate, &MessageBubbleDelegate::linkActivated);
    // Row 10 has to have a link card, because the optional link is read here without a check.
    clickAt(10, [](const BubbleLayout &l) { return l.link->rect.center(); });
    QCOMPARE(links.size(), 1);
    QCOMPARE(links[0][0].toUrl(), QUrl("https://example.org/articles/slow-travel"));
}

void TestBubbleContents::ringsWithoutATotalSpin()
{
    // The value: none until the download knows its total.
    BubbleMedia::State state;
    state.transfer = BubbleMedia::Transfer::Downloading;
    state.progress.received = 4096;
    // With bytes received but no total there is no fraction at all. Returning 0 instead would draw
    // a ring that seems stuck.
    QCOMPARE(state.fraction(), std::optional<double>());
    state.progress.total = 409600;
    // 4096 of 409600 bytes is 0.01. More bytes than announced, as in the next step, are held at
    // 1.0.
    QCOMPARE(state.fraction(), std::optional(0.01));
    state.progress.received = 900000;
    QCOMPARE(state.fraction(), std::optional(1.0));

    // Drawn: a small still arc at 1 %, a long turning one without a value.
    const auto inked = [](std::optional<double> value) {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ContentGlyphs::ring(&painter, QRectF(4, 4, 32, 32), value, Qt::white, 3);
        painter.end();
        int white = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                white += qAlpha(image.pixel(x, y)) > 200;
        return white;
    };
    const int smallest = inked(0.01);
    // A value of 0 inks as much as 1 %, so a transfer that has just begun already shows a small
    // arc.
    QCOMPARE(inked(0.0), smallest);
    QVERIFY2(inked(std::nullopt) > smallest * 5, qPrintable(QString::number(smallest)));
}

// Two widths, to cover the wide and the narrow layout, each in both themes. The row's name becomes
// part of the picture's file name.
void TestBubbleContents::renderContents_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("dark");
    QTest::newRow("wide-light") << 900 << false;
    QTest::newRow("wide-dark") << 900 << true;
    QTest::newRow("narrow-light") << 380 << false;
    QTest::newRow("narrow-dark") << 380 << true;
}

void TestBubbleContents::renderContents()
{
    QFETCH(int, width);
    QFETCH(bool, dark);
    // Comes before the view and its style are made, because the wallpaper colour and the painted
    // bubbles both depend on the theme.
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    QStandardItemModel model;
    fillContents(model);
    QListView view;
    // Without a frame, and with the scroll bar off below, the viewport is exactly as wide as the
    // view. The geometry checks rely on this when they pass the same width.
    view.setFrameShape(QFrame::NoFrame);
    view.setStyleSheet(
        QStringLiteral("QListView { background: %1; }")
            .arg(
                wallpaperColor(QStringLiteral("dusk"), dark ? Brightness::Dark : Brightness::Light)->name()));
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *delegate = new MessageBubbleDelegate(&view);
    BubbleContext context;
    context.myUserId = QStringLiteral("u1");
    delegate->setContext(context);
    view.setItemDelegate(delegate);
    view.setModel(&model);
    int height = 0;
    // The width has to be set before the heights are asked for, since text wraps and media scale
    // by it. The height of 800 is only temporary.
    view.resize(width, 800);
    for (int row = 0; row < model.rowCount(); ++row)
        height += view.sizeHintForRow(row);
    // With all the rows' heights and 8 more, the whole thread is visible in one picture.
    view.resize(width, height + 8);
    view.show();
    // Every content row is taller than a line of text and fits the width.
    for (int row = 0; row < model.rowCount(); ++row) {
        const RowGeometry g = delegate->geometry(model.index(row, 0), width);
        // The row number is the message, so a failure says which kind of content overflows.
        QVERIFY2(g.bubble.right() <= width, qPrintable(QString::number(row)));
        QVERIFY(g.height > 40);
    }
    QVERIFY(saveScreenShot(
        &view, QStringLiteral("bubble-contents-%1").arg(QString::fromLatin1(QTest::currentDataTag()))));
    // Puts the shared theme back, so the next row and any later test start from Light.
    AppTheme::instance().apply(Brightness::Light);
}

// Creates the application object that the widgets need and runs the slots. The class is declared
// in a .cpp, so its generated moc code has to be included after it.
QTEST_MAIN(TestBubbleContents)
#include "tst_bubble_contents.moc"
