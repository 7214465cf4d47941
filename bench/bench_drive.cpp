// The cloud drive's browser under load: a folder of 10,000 items painted
// viewport by viewport while scrolling, in the list and in the grid, beside a
// bare QListView over a QStandardItemModel of the same names (median paint
// time of each); then a listing page of 1,000 items read into rows, beside a
// bare QJsonDocument::fromJson of the same bytes (median of the runs).
// Run on demand: bench_drive [items] [paints] [page items] [runs]
#include "BenchFigures.h"
#include "FakeConversation.h"
#include "FakeDrive.h"
#include "FakeServer.h"
#include "FixedTokens.h"
#include "ListScrolling.h"
#include "core/api/ApiRecords.h"
#include "core/net/ApiService.h"
#include "features/drive/DriveListView.h"
#include "features/drive/DriveTileDelegate.h"
#include "models/DriveListModel.h"
#include "models/DriveRowFilter.h"
#include "records/DriveListing.h"
#include "records/JsonValue.h"
#include "services/drive/DriveService.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtGui/QPixmap>
#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <cstdio>

namespace {

// The name depends on nothing but i, so the fake drive's files, the bare model's rows and the
// generated page carry identical text for the same index. The extension cycles through the six
// kinds: i = 8 leaves remainder 2 and ends in ".mp4".
QString nameOf(int i)
{
    static const QStringList kinds{"pdf", "jpg", "mp4", "xlsx", "txt", "zip"};
    return QStringLiteral("Document number %1 from the quarterly archive 📁.%2")
        .arg(i)
        .arg(kinds[i % kinds.size()]);
}

// Builds the body of one listing answer without its envelope; main adds the "data" wrapper for the
// measurements that need it. Each name is written twice, once for the item and once for its media,
// so string reading weighs heavily in the parse.
QByteArray listingBytes(int count)
{
    QJsonArray items;
    for (int i = 0; i < count; ++i) {
        items.append(QJsonObject{{"id", QStringLiteral("i%1").arg(i)},
                                 {"kind", "file"},
                                 {"name", nameOf(i)},
                                 {"parent_id", QJsonValue::Null},
                                 {"starred", i % 5 == 0},
                                 {"size", 1000 + i},
                                 {"in_chats", false},
                                 {"link_count", i % 3},
                                 {"created_at", "2026-12-01T10:00:00Z"},
                                 {"updated_at", "2026-12-01T10:00:00Z"},
                                 {"media", QJsonObject{{"id", QStringLiteral("m%1").arg(i)},
                                                       {"mime_type", "application/pdf"},
                                                       {"file_size", 1000 + i},
                                                       {"status", "ready"},
                                                       {"file_name", nameOf(i)},
                                                       {"url", "https://files.test/x"},
                                                       {"created_at", "2026-12-01T10:00:00Z"}}}});
    }
    // toJson() writes indented JSON by default, so the readers being compared all have to step
    // over the same whitespace.
    return QJsonDocument(QJsonObject{{"items", items}, {"next_cursor", "c2"}, {"path", QJsonArray()}})
        .toJson();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The defaults apply when an argument is absent; text that is not a number reads as 0.
    const int items = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int paints = argc > 2 ? QByteArray(argv[2]).toInt() : 60;
    const int pageItems = argc > 3 ? QByteArray(argv[3]).toInt() : 1000;
    const int runs = argc > 4 ? QByteArray(argv[4]).toInt() : 30;

    // These objects refer to one another by pointer or reference, and locals are destroyed in
    // reverse order, so the model and service go before the API client, and the server goes last.
    FakeServer server;
    server.listen();
    FakeConversation conv(server);
    conv.addUser({"u1", "Ann Lee", {}, "ann"}, "a1");
    FakeDrive drive(server, conv);
    // Matching the page size to the item count asks for the whole folder in one page. The printed
    // row count shows how many rows the model really held while painting.
    drive.pageSize = items;
    for (int i = 0; i < items; ++i)
        drive.addFile(QStringLiteral("u1"), nameOf(i), QStringLiteral("application/pdf"), 1000 + i);
    ApiService api(std::make_shared<FixedTokens>("u1", "a1"));
    api.setBaseUrl(server.origin());
    DriveService service(&api, nullptr, nullptr);

    DriveListModel model(&service);
    DriveRowFilter filter(&model);
    DrivePlace place;
    place.folderId = std::nullopt;
    place.section = DriveSection::Recent;
    model.setPlace(place);
    // The wait keeps the event loop turning, which the loopback request needs to finish. After 60
    // seconds qFatal ends the run, so no figures are printed for a list that did not load.
    if (!QTest::qWaitFor([&] { return model.loaded(); }, 60000))
        qFatal("bench: the listing did not load");

    DriveListView view;
    DriveTileDelegate delegate(&model, nullptr);
    view.setTileDelegate(&delegate);
    // The view reads its rows through the filter while the delegate was given the source model, so
    // the timed paint includes the filter's index mapping.
    view.setModel(&filter);
    view.resize(1000, 800);
    view.show();
    // Delivers the events that show() and resize() left pending, so that the first timed paint
    // does not carry them.
    QCoreApplication::processEvents();
    // The list has to be timed before the grid, because the lines below turn this same view and
    // delegate into the grid.
    const double list = paintMedian(&view, paints);
    delegate.setGrid(true);
    delegate.setCellSize(QSize(132, 169));
    view.setViewMode(QListView::IconMode);
    view.setWrapping(true);
    view.setResizeMode(QListView::Adjust);
    // The grid step is 4 px larger than the tile in both directions, which leaves the gap between
    // tiles. At 1000 px wide, seven columns fit: 7 x 136 = 952, while eight would need 1088.
    view.setGridSize(QSize(136, 173));
    // Lays the items out now; otherwise the view's delayed layout could fall inside the first
    // timed paint.
    view.doItemsLayout();
    QCoreApplication::processEvents();
    const double grid = paintMedian(&view, paints);

    QStandardItemModel bare;
    for (int i = 0; i < items; ++i)
        bare.appendRow(new QStandardItem(nameOf(i)));
    QListView bareView;
    bareView.setModel(&bare);
    // With uniform sizes the view measures one item and reuses the result, which keeps the
    // baseline's layout cost low.
    bareView.setUniformItemSizes(true);
    bareView.resize(1000, 800);
    bareView.show();
    QCoreApplication::processEvents();
    // The bare view stays in list mode, so the grid's ratio compares a grid of tiles with plain
    // rows of text.
    const double baseline = paintMedian(&bareView, paints);

    std::printf("drive paint, %d items, %d rows loaded: list %.3f ms, grid %.3f ms; bare QListView %.3f ms "
                "(list %.2fx, grid %.2fx)\n",
                items, model.rowCount(), list, grid, baseline, list / baseline, grid / baseline);

    const QByteArray bytes = listingBytes(pageItems);
    QList<double> rowsTimes;
    QList<double> bareTimes;
    QList<double> parseTimes;
    QList<double> recordTimes;
    QList<double> answerTimes;
    QList<double> envelopeBareTimes;
    QList<double> qtAnswerTimes;
    const QByteArray envelope = "{\"data\":" + bytes + "}";
    // Collects something from each timed result and is printed at the end, so the work has a
    // visible use and cannot be optimised away.
    qsizetype sink = 0;
    // Each run times all the variants one after another, so a slow spell of the machine touches
    // them alike and the medians stay comparable.
    for (int i = 0; i < runs; ++i) {
        bareTimes.append(elapsedMs([&] { sink += QJsonDocument::fromJson(bytes).object().size(); }));
        // Where the time goes: the parse alone, then the records without rows.
        parseTimes.append(elapsedMs([&] { sink += JsonValue::parse(bytes).isObject() ? 1 : 0; }));
        // This parses again before building the records, so the figure holds both; the report
        // subtracts the parse median to isolate the records.
        recordTimes.append(
            elapsedMs([&] { sink += DriveListing::fromJson(JsonValue::parse(bytes)).items.size(); }));
        // The listing and the rows are local to the timed function, so freeing them is part of the
        // figure. The items are moved from because the listing is dropped straight afterwards.
        rowsTimes.append(elapsedMs([&] {
            DriveListing listing = DriveListing::fromJson(JsonValue::parse(bytes));
            QList<DriveRow> rows;
            rows.reserve(listing.items.size());
            for (DriveItem &item : listing.items)
                rows.append(DriveRow::fromItem(std::move(item)));
            sink += rows.size();
        }));
        // As an answer reaches the drive service: the envelope's body read
        // once by the records' reader; beside it the bare parse of those
        // bytes and the common path (Qt's parse, then the records).
        envelopeBareTimes.append(
            elapsedMs([&] { sink += QJsonDocument::fromJson(envelope).object().size(); }));
        // Fills in the answer's text alone, since recordOfBody reads the raw envelope; the variant
        // below fills in data instead, with Qt's parse inside the timed part so that whole paths
        // are compared.
        answerTimes.append(elapsedMs([&] {
            ApiAnswer answer;
            answer.text = envelope;
            sink += ApiRecords::recordOfBody<DriveListing>(answer).items.size();
        }));
        qtAnswerTimes.append(elapsedMs([&] {
            ApiAnswer answer;
            answer.data = QJsonDocument::fromJson(envelope).object().value(QStringLiteral("data"));
            sink += ApiRecords::record<DriveListing>(answer).items.size();
        }));
    }
    const double rowsMs = median(rowsTimes);
    const double bareMs = median(bareTimes);
    std::printf(
        "drive page of %d items into rows: %.3f ms; bare QJsonDocument::fromJson %.3f ms (%.2fx) [%lld]\n",
        pageItems, rowsMs, bareMs, rowsMs / bareMs, qlonglong(sink));
    // The records figure is a difference of two medians taken from separate passes: 5.0 ms with
    // the parse and 3.0 ms for the parse alone print as 2.0 ms.
    std::printf("  of which the JSON parse %.3f ms, the records %.3f ms\n", median(parseTimes),
                median(recordTimes) - median(parseTimes));
    // The answer's ratios divide by the bare parse of the envelope, not of the page, so both sides
    // have read the same bytes.
    const double envelopeBareMs = median(envelopeBareTimes);
    std::printf("  the API answer of that page into records: %.3f ms; bare QJsonDocument::fromJson of the "
                "answer %.3f ms (%.2fx); through Qt's parse then the records %.3f ms (%.2fx)\n",
                median(answerTimes), envelopeBareMs, median(answerTimes) / envelopeBareMs,
                median(qtAnswerTimes), median(qtAnswerTimes) / envelopeBareMs);
    return 0;
}
