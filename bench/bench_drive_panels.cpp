// The drive's two long lists under load. The user's share links (5,000 by
// default) painted viewport by viewport while scrolling, beside a bare
// QListView over a QStandardItemModel of the same names (median paint of
// each). Then the upload panel holding 1,000 uploads while the running one
// reports its progress (100 reports by default, as a second of a transfer
// brings them): each report's model update with the repaint it asks for,
// beside a bare QStandardItemModel::setData on one row with the same repaint
// (median of each), and how often the panel's view was reset (never, when
// it is right).
// Run on demand: bench_drive_panels [links] [paints] [uploads] [reports]
#include "BenchFigures.h"
#include "FakeConversation.h"
#include "FakeDrive.h"
#include "FakeServer.h"
#include "FixedTokens.h"
#include "ListScrolling.h"
#include "core/net/ApiService.h"
#include "features/drive/SharedLinksView.h"
#include "features/drive/UploadQueuePanel.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveUploadQueue.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QPixmap>
#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>

#include <cstdio>

namespace {

QString nameOf(int i)
{
    return QStringLiteral("Quarterly report %1 for the archive 📁.pdf").arg(i);
}

QListView *bareList(QStandardItemModel &model, int rows, QWidget *parent)
{
    for (int i = 0; i < rows; ++i)
        model.appendRow(new QStandardItem(nameOf(i)));
    auto *view = new QListView(parent);
    view->setModel(&model);
    view->setUniformItemSizes(true);
    return view;
}

void linksFigures(FakeDrive &drive, DriveService &service, int links, int paints)
{
    drive.pageSize = links;
    for (int i = 0; i < links; ++i) {
        const QString item =
            drive.addFile(QStringLiteral("u1"), nameOf(i), QStringLiteral("application/pdf"), 1000 + i);
        drive.addLink(QStringLiteral("u1"), item,
                      i % 3 == 0 ? QStringLiteral("password") : QStringLiteral("anyone"));
    }
    SharedLinksView screen(&service);
    screen.resize(1000, 800);
    screen.show();
    if (!QTest::qWaitFor(
            [&] { return screen.list()->model() && screen.list()->model()->rowCount() >= links; }, 60000))
        qFatal("bench: the links did not load");
    QCoreApplication::processEvents();
    const double app = paintMedian(screen.list(), paints);

    QWidget bareWindow;
    QStandardItemModel bare;
    QListView *bareView = bareList(bare, links, &bareWindow);
    bareWindow.resize(1000, 800);
    bareView->resize(screen.list()->viewport()->size());
    bareWindow.show();
    QCoreApplication::processEvents();
    const double baseline = paintMedian(bareView, paints);
    std::printf("share links paint, %d links: %.3f ms; bare QListView %.3f ms (%.2fx)\n", links, app,
                baseline, app / baseline);
}

void uploadFigures(FakeServer &server, DriveService &service, int uploads, int reports)
{
    // The first upload's ticket never comes: it stays running while the
    // others wait, as in a long transfer.
    server.route("POST", QStringLiteral("/api/v1/media/uploads"), FakeResponse::later());
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("report.pdf"));
    QFile bytes(file);
    if (!bytes.open(QIODevice::WriteOnly) || bytes.write(QByteArray(4096, 'x')) != 4096)
        qFatal("bench: could not write the upload's file");
    bytes.close();
    DriveUploadQueue queue(&service);
    QList<DriveUploadQueue::File> files;
    for (int i = 0; i < uploads; ++i)
        files.append({file, {QStringLiteral("Archive"), QStringLiteral("Part %1").arg(i / 100)}});
    queue.add(files, std::nullopt);
    if (!QTest::qWaitFor(
            [&] { return queue.inFlight().count == uploads && server.pendingRequests().size() == 1; }, 60000))
        qFatal("bench: the queue did not start");
    UploadQueuePanel panel(&queue, nullptr);
    panel.resize(420, 560);
    panel.show();
    QCoreApplication::processEvents();
    QListView *list = panel.list();
    int resets = 0;
    QObject::connect(list->model(), &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    std::shared_ptr<DriveUpload> running;
    for (const std::shared_ptr<DriveUpload> &upload : queue.items())
        if (upload->status == UploadStatus::Uploading)
            running = upload;
    if (!running)
        qFatal("bench: no upload is running");
    QList<double> app;
    for (int i = 0; i < reports; ++i) {
        app.append(elapsedMs([&] {
            running->progress = double(i + 1) / (reports + 1);
            emit queue.changed();
            list->viewport()->repaint();
        }));
    }

    QWidget bareWindow;
    QStandardItemModel bare;
    QListView *bareView = bareList(bare, uploads, &bareWindow);
    bareWindow.resize(420, 560);
    bareView->resize(list->viewport()->size());
    bareWindow.show();
    QCoreApplication::processEvents();
    QList<double> baseline;
    for (int i = 0; i < reports; ++i) {
        baseline.append(elapsedMs([&] {
            bare.setData(bare.index(0, 0), double(i + 1) / (reports + 1), Qt::UserRole);
            bareView->viewport()->repaint();
        }));
    }
    const double appMs = median(app);
    const double bareMs = median(baseline);
    std::printf(
        "upload panel, %d uploads, %d progress reports: %.3f ms a report; bare setData with its repaint "
        "%.3f ms (%.2fx); view resets %d\n",
        uploads, reports, appMs, bareMs, appMs / bareMs, resets);
    server.answerPending(server.pendingRequests().first(), FakeResponse::error(503, "gone"));
    queue.dispose();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int links = argc > 1 ? QByteArray(argv[1]).toInt() : 5000;
    const int paints = argc > 2 ? QByteArray(argv[2]).toInt() : 60;
    const int uploads = argc > 3 ? QByteArray(argv[3]).toInt() : 1000;
    const int reports = argc > 4 ? QByteArray(argv[4]).toInt() : 100;
    FakeServer server;
    server.listen();
    FakeConversation conv(server);
    conv.addUser({"u1", "Ann Lee", {}, "ann"}, "a1");
    FakeDrive drive(server, conv);
    ApiService api(std::make_shared<FixedTokens>("u1", "a1"));
    api.setBaseUrl(server.origin());
    DriveService service(&api, nullptr, nullptr);
    linksFigures(drive, service, links, paints);
    uploadFigures(server, service, uploads, reports);
    return 0;
}
