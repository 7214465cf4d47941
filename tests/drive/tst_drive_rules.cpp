// The drive's rows, labels and name rules, and the values that name a place:
// plain functions, checked against the cases people meet.
#include "records/JsonValue.h"
#include "records/StorageUsage.h"
#include "services/drive/DrivePlace.h"
#include "services/drive/DriveRow.h"
#include "services/drive/DriveTexts.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QTimeZone>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;

namespace {

// Calls plain functions and value types directly, with no window or server, and compares the exact
// text, order or flag that comes back. Small builders make the input records and leave the fields
// they don't set at their defaults, which is how the fallback texts get tested. Sizes and name
// rules run from tables: a slot ending in _data feeds the slot of the same name once per row. The
// date test changes the default locale of the whole process and has to set it again for the tests
// after it.
Media media(const QString &mime, qint64 size = 10, const QString &status = u"ready"_s,
            std::optional<QString> videoKind = std::nullopt)
{
    Media m;
    m.id = u"m"_s;
    m.mimeType = mime;
    m.fileSize = size;
    m.status = status;
    m.videoKind = videoKind;
    return m;
}

// Size and date are optional so that a test can build a row that lacks one, as the sort test does
// with its second row.
DriveRow fileRow(const QString &key, std::optional<qint64> size, std::optional<QString> date)
{
    DriveRow row;
    row.key = key;
    row.size = size;
    row.date = date;
    return row;
}

QStringList keys(const QList<DriveRow> &rows)
{
    QStringList out;
    for (const DriveRow &r : rows)
        out.append(r.key);
    return out;
}

} // namespace

class TestDriveRules : public QObject {
    Q_OBJECT
private slots:
    // Units step by 1024 and the rows sit where the format changes: 1536 bytes are 1.5 KB and
    // round up to 2, while 1572864 bytes, 1.5 MB, keep their decimal.
    void sizesAndSummaries_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("label");
        QTest::newRow("zero") << qint64(0) << u"0 B"_s;
        QTest::newRow("under a KB") << qint64(1023) << u"1023 B"_s;
        QTest::newRow("KB carry no decimal") << qint64(1536) << u"2 KB"_s;
        QTest::newRow("whole MB") << qint64(1048576) << u"1 MB"_s;
        QTest::newRow("MB and a half") << qint64(1572864) << u"1.5 MB"_s;
        QTest::newRow("whole GB") << qint64(1073741824) << u"1 GB"_s;
        // The qint64 factor makes the product 64-bit; as int it would overflow. The row catches a
        // label that trims the 0 of 10 along with an empty decimal.
        QTest::newRow("10 GB keep their zero") << qint64(10) * 1073741824 << u"10 GB"_s;
    }
    void sizesAndSummaries()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, label);
        QCOMPARE(DriveTexts::sizeLabel(bytes), label);
        // The limit is fixed, so each row also proves that the summary formats its used part
        // exactly as sizeLabel does.
        QCOMPARE(DriveTexts::usageSummary(bytes, 1073741824), label + u" of 1 GB"_s);
    }

    void shortDatesInEnglishWhateverTheLocale()
    {
        QLocale::setDefault(QLocale(QLocale::German));
        const QDateTime now(QDate(2026, 12, 15), QTime(14, 0));
        // Turns a local time into the UTC text a label is made from. The expected labels are local
        // times again, so the test holds in whatever time zone it runs.
        const auto iso = [](QDate day, QTime time) {
            return QDateTime(day, time).toUTC().toString(Qt::ISODate);
        };
        // Three forms by distance from now: the same day gives the time, the same year gives day
        // and month, another year adds the year.
        QCOMPARE(DriveTexts::shortDate(iso(QDate(2026, 12, 15), QTime(9, 5)), now), u"09:05"_s);
        QCOMPARE(DriveTexts::shortDate(iso(QDate(2026, 3, 3), QTime(12, 0)), now), u"3 Mar"_s);
        QCOMPARE(DriveTexts::shortDate(iso(QDate(2024, 3, 3), QTime(12, 0)), now), u"3 Mar 2024"_s);
        QCOMPARE(DriveTexts::shortDate(u"yesterday"_s, now), QString());
        // The default locale belongs to the process, so later tests would otherwise format in
        // German.
        QLocale::setDefault(QLocale::c());
    }

    void categoriesAndChatFilters()
    {
        QCOMPARE(DriveTexts::categoryOfMime(u"application/pdf"_s), UsageCategory::Documents);
        // Documents is the fallback for a type that names no known kind.
        QCOMPARE(DriveTexts::categoryOfMime(u"nonsense"_s), UsageCategory::Documents);
        QCOMPARE(DriveTexts::categoryOfMime(u"image/gif"_s), UsageCategory::Photos);
        QCOMPARE(DriveTexts::categoryOfMime(u"video/mp4"_s), UsageCategory::Videos);
        QCOMPARE(DriveTexts::categoryOfMime(u"audio/ogg"_s), UsageCategory::Audio);
        // GIFs stand apart from the photos and videos they are stored as.
        QVERIFY(DriveTexts::matches(ChatFileFilter::Photos, media(u"image/png"_s)));
        QVERIFY(!DriveTexts::matches(ChatFileFilter::Photos, media(u"image/gif"_s)));
        // Only the video kind marks this file as a GIF; by its MIME type alone it would be a
        // video.
        QVERIFY(!DriveTexts::matches(ChatFileFilter::Videos, media(u"video/mp4"_s, 1, u"ready"_s, u"gif"_s)));
        QVERIFY(DriveTexts::matches(ChatFileFilter::Gifs, media(u"video/mp4"_s, 1, u"ready"_s, u"gif"_s)));
        QVERIFY(DriveTexts::matches(ChatFileFilter::Files, media(u"application/zip"_s)));
        QCOMPARE(DriveTexts::serverCategory(ChatFileFilter::Files), u"documents"_s);
        QCOMPARE(DriveTexts::serverCategory(ChatFileFilter::Gifs), std::nullopt);
        QCOMPARE(DriveTexts::emptyCopy(ChatFileFilter::Videos, ChatFolder::Received),
                 u"No videos you received"_s);
        QCOMPARE(DriveTexts::emptyCopy(ChatFileFilter::Gifs, ChatFolder::Sent), u"No GIFs you sent"_s);
    }

    // Row b has neither a size nor a readable date, which shows where each order puts incomplete
    // rows.
    void chatRowOrders()
    {
        const QList<DriveRow> rows{fileRow(u"a"_s, 5, u"2026-01-02T00:00:00Z"_s),
                                   fileRow(u"b"_s, std::nullopt, u"x"_s),
                                   fileRow(u"c"_s, 9, u"2026-01-01T00:00:00Z"_s)};
        // Newest leaves the given order alone: b stays between a and c, where a sort by date would
        // move it to one end.
        QCOMPARE(keys(DriveTexts::sortChatRows(rows, ChatFileSort::Newest)), (QStringList{"a", "b", "c"}));
        // The other orders do sort, and a missing value counts as the lowest: b leads in Oldest
        // and Smallest and comes last in Largest.
        QCOMPARE(keys(DriveTexts::sortChatRows(rows, ChatFileSort::Oldest)), (QStringList{"b", "c", "a"}));
        QCOMPARE(keys(DriveTexts::sortChatRows(rows, ChatFileSort::Largest)), (QStringList{"c", "a", "b"}));
        QCOMPARE(keys(DriveTexts::sortChatRows(rows, ChatFileSort::Smallest)), (QStringList{"b", "a", "c"}));
    }

    void mediaHeavyAtSixtyPercent()
    {
        const Media photo = media(u"image/jpeg"_s);
        const Media doc = media(u"application/pdf"_s);
        QVERIFY(!DriveTexts::mediaHeavy({}));
        // 3 of 5 is exactly 60 percent, so the threshold itself counts as heavy.
        QVERIFY(DriveTexts::mediaHeavy({&photo, &photo, &photo, &doc, &doc}));
        QVERIFY(!DriveTexts::mediaHeavy({&photo, &doc}));
        // A null entry counts in the total but not as media: 1 of 2 is 50 percent. Were it
        // skipped, 1 of 1 would be heavy.
        QVERIFY(!DriveTexts::mediaHeavy({&photo, nullptr}));
    }

    void bulkResults()
    {
        const auto moved = [](int n) { return n == 1 ? u"Moved"_s : u"Moved %1 items"_s.arg(n); };
        QCOMPARE(DriveTexts::bulkResult(3, 0, moved, std::nullopt).text, u"Moved 3 items"_s);
        // The total in the text is done plus failed: 2 + 1 gives "1 of 3".
        const DriveTexts::BulkResult some = DriveTexts::bulkResult(2, 1, moved, u"Folder not found."_s);
        QVERIFY(some.failed);
        QCOMPARE(some.text, u"Moved 2 items. 1 of 3 failed: Folder not found."_s);
        // With nothing done the success sentence is dropped, and without a reason the text ends
        // after "failed".
        QCOMPARE(DriveTexts::bulkResult(0, 2, moved, std::nullopt).text, u"2 of 2 failed."_s);
    }

    // An empty problem means the name is allowed.
    void nameRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        QTest::newRow("plain") << u"report.pdf"_s << QString();
        QTest::newRow("trimmed") << u"  report.pdf  "_s << QString();
        QTest::newRow("empty") << u""_s << u"Enter a name."_s;
        QTest::newRow("spaces") << u"   "_s << u"Enter a name."_s;
        QTest::newRow("dot") << u"."_s << u"That name isn't allowed."_s;
        QTest::newRow("dots") << u".."_s << u"That name isn't allowed."_s;
        QTest::newRow("slash") << u"a/b"_s << u"Names can't contain / or \\."_s;
        QTest::newRow("backslash") << u"a\\b"_s << u"Names can't contain / or \\."_s;
        QTest::newRow("tab") << u"a\tb"_s << u"Names can't contain / or \\."_s;
        // This character is invisible and reverses the text after it, so it could disguise a
        // name's ending. It shares the message for slashes and control characters.
        QTest::newRow("right-to-left override") << u"a\u202Eb"_s << u"Names can't contain / or \\."_s;
        QTest::newRow("256") << QString(256, u'x') << u"Names can be at most 255 characters."_s;
        // Outside the basic plane each character counts once.
        QString wide;
        // Each emoji takes two UTF-16 units, so the string's size is 510. A check on size() would
        // refuse this name.
        for (int i = 0; i < 255; ++i)
            wide += QString::fromUcs4(U"\U0001F600", 1);
        QTest::newRow("255 emoji") << wide << QString();
    }
    void nameRules()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        QCOMPARE(DriveTexts::nameProblem(name).value_or(QString()), problem);
    }

    void rowsOfEveryOrigin()
    {
        ChatFile file;
        file.media = media(u"application/pdf"_s, 2048);
        file.messageId = u"msg"_s;
        file.chatTitle = u"Team"_s;
        file.senderName = u"Bob"_s;
        const DriveRow received = DriveRow::chatFile(file, ChatFolder::Received);
        // The key joins message and media id, so one file sent in two messages gives two distinct
        // rows.
        QCOMPARE(received.key, u"msg:m"_s);
        // The media has no file name here, so the row falls back to a general one.
        QCOMPARE(received.name, u"File"_s);
        QCOMPARE(received.subtitle, u"From Bob in Team"_s);
        QCOMPARE(received.meta(), u"2 KB"_s);
        QCOMPARE(DriveRow::chatFile(file, ChatFolder::Sent).subtitle, u"In Team"_s);

        SharedWithMe shared;
        shared.linkCode = u"abc"_s;
        shared.item.id = u"i1"_s;
        const DriveRow sharedRow = DriveRow::shared(shared);
        QCOMPARE(sharedRow.key, u"abc:i1"_s);
        QCOMPARE(sharedRow.subtitle, u"Shared by someone"_s);

        DriveItem folder;
        folder.isFolder = true;
        QCOMPARE(DriveRow::fromItem(folder).meta(), u"0 items"_s);
        folder.childCount = 1;
        QCOMPARE(DriveRow::fromItem(folder).meta(), u"1 item"_s);
        DriveItem removed;
        removed.media = media(u"image/png"_s, 10, u"removed"_s);
        // The status replaces the size in the line; otherwise it would read "10 B".
        QCOMPARE(DriveRow::fromItem(removed).meta(), u"Removed by Kestrano"_s);
        removed.media->status = u"removed_by_owner"_s;
        QCOMPARE(DriveRow::fromItem(removed).meta(), u"Removed by owner"_s);
        QCOMPARE(DriveRow::chatFolderRow(ChatFolder::Received).key, u"virtual-received"_s);
        QCOMPARE(DriveRow::chatFolderRow(ChatFolder::Sent).meta(), u"Folder"_s);
    }

    void usageWithoutLimitDoesNotBlockUploads()
    {
        const auto read = [](const char *json) { return StorageUsage::fromJson(JsonValue::parse(json)); };
        // A missing limit must not be read as 0, or any used byte would count as over it.
        QVERIFY(!StorageUsage::uploadsBlocked(read(R"({"used": 500})")));
        QCOMPARE(read(R"({"used": 500})").level(), UsageLevel::Ok);
        QCOMPARE(read(R"({"used": 500, "over_limit": true})").level(), UsageLevel::Over);
        // A real 0 of 0 is full, as the server says.
        QVERIFY(StorageUsage::uploadsBlocked(read(R"({"used": 0, "limit": 0})")));
        // Setting both figures makes the limit known, and 10 of 10 is full.
        QVERIFY(StorageUsage::uploadsBlocked(read(R"({"used": 500})").withFigures(10, 10)));
    }

    void placesCompareAllEightFields()
    {
        DrivePlace a;
        DrivePlace b;
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
        b.order = u"desc"_s;
        QVERIFY(!(a == b));
        b = a;
        b.folderId = QString();
        // An empty folder id is still a folder, not the top level.
        QVERIFY(!(a == b));
        // Hashes of unequal places may collide by contract; this makes sure that having a folder
        // id at all feeds the hash.
        QVERIFY(qHash(a) != qHash(b));
        QCOMPARE(a.emptyKey(), u"root"_s);
        a.chatFolder = ChatFolder::Sent;
        QCOMPARE(a.emptyKey(), u"sent"_s);
        a.query = u"x"_s;
        // A search outranks the chat folder still set on the place, so no empty-state key applies.
        QCOMPARE(a.emptyKey(), std::nullopt);
        DrivePlace trash;
        trash.section = DriveSection::Trash;
        QCOMPARE(trash.emptyKey(), u"trash"_s);
    }
};

QTEST_GUILESS_MAIN(TestDriveRules)
#include "tst_drive_rules.moc"
