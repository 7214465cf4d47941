// The stickers tab with many installed packs: the grid's viewport paint while
// it scrolls, beside a bare QListView in icon mode holding as many icons of
// the same cell size, scrolled the same way in the same run (median per
// step). Pictures come from the fake server through the image cache, which
// decodes them off the UI thread; every position's pictures are in memory
// before its step is timed, so each timed frame draws all of them. Also the
// longest the UI thread went without running a 1 ms timer while pictures
// loaded, beside the same timer's longest gap on an idle event loop. Then a
// full panel of animated stickers at rest and with one tile hovered: the
// viewport's paints and the process's CPU time over the same span, beside
// the bare view shown alone for as long, and the hovered animation's frames
// per second beside the rate its file declares.
//
// Run on demand: bench_stickers_tab [packs (50)] [stickers per pack (120)] [steps (200)]
#include "AnimatedPictures.h"
#include "BenchFigures.h"
#include "FakeServer.h"
#include "FixedTokens.h"
#include "ListScrolling.h"
#include "core/net/ApiService.h"
#include "features/stickers/StickerGridView.h"
#include "features/stickers/StickerPicture.h"
#include "features/stickers/StickersTab.h"
#include "services/media/CachedImage.h"
#include "services/media/HoverPicture.h"
#include "services/stickers/StickersStore.h"

#include <QCoro/QCoroTask>
#include <QtCore/QBuffer>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QStandardPaths>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <cstdio>

namespace {

constexpr int kPictures = 64;
constexpr int kPictureSide = 160;
// The animated stickers: 12 frames of 50 ms (5 hundredths), 20 frames a second.
constexpr int kFrames = 12;
constexpr int kFrameCs = 5;
constexpr int kSpanMs = 3000;

QImage face(int i)
{
    QImage image(kPictureSide, kPictureSide, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromHsv(i * 360 / kPictures, 160, 230));
    painter.setPen(QPen(Qt::white, 6));
    painter.drawEllipse(QRectF(12, 12, kPictureSide - 24, kPictureSide - 24));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(48, 56, 20, 20));
    painter.drawEllipse(QRectF(92, 56, 20, 20));
    return image;
}

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Counts the paints a widget receives.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Paints received and CPU milliseconds used while the event loop runs.
struct Span {
    int paints = 0;
    double cpuMs = 0;
};

Span runSpan(QWidget *watched)
{
    PaintCounter counter;
    watched->installEventFilter(&counter);
    const double before = cpuSeconds();
    runEventLoopMs(kSpanMs);
    watched->removeEventFilter(&counter);
    return {counter.paints, (cpuSeconds() - before) * 1000};
}

QByteArray animatedGif(int i)
{
    QList<QColor> colours;
    for (int f = 0; f < kFrames; ++f)
        colours.append(QColor::fromHsv((i * 37 + f * 30) % 360, 160, 230));
    return AnimatedPictures::gif(QSize(kPictureSide, kPictureSide), colours, QList<int>(kFrames, kFrameCs));
}

QJsonObject stickerJson(const QString &origin, const QString &packId, int index)
{
    const QString id = packId + QLatin1Char('-') + QString::number(index);
    return QJsonObject{{"id", id},
                       {"pack_id", packId},
                       {"emoji", "🦊"},
                       {"media", QJsonObject{{"id", "m-" + id},
                                             {"mime_type", "image/png"},
                                             {"file_size", 4096},
                                             {"status", "ready"},
                                             {"url", origin + "/pics/" + id + ".png"},
                                             {"width", kPictureSide},
                                             {"height", kPictureSide},
                                             {"created_at", "2026-12-01T10:00:00Z"}}}};
}

// Whether every sticker on screen has its picture in memory (asking for the
// ones that have not).
bool screenLoaded(StickerGridView &grid)
{
    bool all = true;
    const QRect visible = grid.viewport()->rect();
    for (int row = grid.indexAt(visible.topLeft()).row(); row >= 0 && row < grid.model()->rowCount(); ++row) {
        const QRect rowRect = grid.visualRect(grid.model()->index(row, 0));
        if (rowRect.top() > visible.bottom())
            break;
        const QList<Sticker> stickers = grid.gridModel()->stickersAt(row);
        if (stickers.isEmpty())
            continue;
        const int side = grid.cellRect(rowRect, 0).width() - 8;
        const int pixels = int(StickerPicture::fit(stickers.first().media, side).width());
        for (const Sticker &sticker : stickers) {
            const QString address = StickerPicture::addressOf(sticker.media);
            if (CachedImage::instance().peek(address, pixels).isNull() &&
                !CachedImage::instance().failed(address, pixels))
                all = false;
        }
    }
    return all;
}

// The longest stretch between ticks of a 1 ms timer while `until` is false.
// The stretch before the first tick counts: it holds whatever work was
// already waiting.
template <typename Until> double longestGapMs(Until until)
{
    double longest = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    sinceTick.start();
    ticker.start();
    if (!QTest::qWaitFor(until, 120000))
        qFatal("bench: the pictures did not load");
    return longest;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    const int packCount = argc > 1 ? std::atoi(argv[1]) : 50;
    const int perPack = argc > 2 ? std::atoi(argv[2]) : 120;
    const int steps = argc > 3 ? std::atoi(argv[3]) : 200;
    QCoro::waitFor(CachedImage::clear());

    QList<QImage> faces;
    QList<QByteArray> pngs;
    for (int i = 0; i < kPictures; ++i) {
        faces.append(face(i));
        pngs.append(pngOf(faces.last()));
    }
    FakeServer server;
    server.listen();
    QList<QByteArray> gifs;
    for (int i = 0; i < 8; ++i)
        gifs.append(animatedGif(i));
    server.route("GET", "/pics/*", [&](const FakeRequest &r) {
        if (r.path.contains(QLatin1String("/anim")))
            return FakeResponse::raw(200, gifs.at(int(qHash(r.path) % gifs.size())), "image/gif");
        return FakeResponse::raw(200, pngs.at(int(qHash(r.path) % kPictures)), "image/png");
    });
    QJsonArray packs;
    for (int p = 0; p < packCount; ++p) {
        const QString id = QStringLiteral("p%1").arg(p);
        QJsonArray stickers;
        for (int i = 0; i < perPack; ++i)
            stickers.append(stickerJson(server.origin(), id, i));
        packs.append(QJsonObject{{"id", id},
                                 {"title", QStringLiteral("Forest friends %1 🌲").arg(p)},
                                 {"short_name", id + "_pack"},
                                 {"installed", true},
                                 {"count", perPack},
                                 {"stickers", stickers}});
    }
    QJsonArray animatedPacks;
    for (int p = 0; p < 4; ++p) {
        const QString id = QStringLiteral("anim%1").arg(p);
        QJsonArray stickers;
        for (int i = 0; i < perPack; ++i)
            stickers.append(stickerJson(server.origin(), id, i));
        animatedPacks.append(QJsonObject{{"id", id},
                                         {"title", QStringLiteral("Moving %1 🎞️").arg(p)},
                                         {"short_name", id + "_pack"},
                                         {"installed", true},
                                         {"count", perPack},
                                         {"stickers", stickers}});
    }
    bool animated = false;
    server.route("GET", "/api/v1/stickers", [&](const FakeRequest &) {
        return FakeResponse::data(QJsonObject{{"packs", animated ? animatedPacks : packs}});
    });

    ApiService api(std::make_shared<FixedTokens>("u1", "a1"));
    api.setBaseUrl(server.origin());
    StickersStore store(&api, nullptr);
    QCoro::waitFor(store.refresh());
    // Idle, the timer's own gaps on an event loop with nothing waiting
    // (measured once the views were up, its first tick held their pending
    // work and the pictures their first paint asked for); then, from the
    // tab's first paint, its first screen's pictures loading.
    const double idleGap = longestGapMs([t = QDeadlineTimer(300)] { return t.hasExpired(); });
    StickersTab tab(&store, {});
    tab.resize(420, 480);
    tab.show();
    QApplication::processEvents();
    StickerGridView &grid = *tab.grid();
    grid.doItemsLayout();
    const double loadGap = longestGapMs([&] { return screenLoaded(grid); });
    QScrollBar &bar = *grid.verticalScrollBar();
    const int oursMax = bar.maximum();
    const int cell = grid.gridModel()->cellSide();

    // The bare view: as many icons, in cells of the same size.
    QStandardItemModel bareModel;
    const int total = packCount * perPack;
    QList<QIcon> icons;
    for (const QImage &image : std::as_const(faces))
        icons.append(QIcon(QPixmap::fromImage(
            image.scaled(cell - 8, cell - 8, Qt::KeepAspectRatio, Qt::SmoothTransformation))));
    for (int i = 0; i < total; ++i) {
        auto *item = new QStandardItem();
        item->setIcon(icons.at(i % icons.size()));
        bareModel.appendRow(item);
    }
    QListView bare;
    bare.setModel(&bareModel);
    bare.setViewMode(QListView::IconMode);
    bare.setMovement(QListView::Static);
    bare.setResizeMode(QListView::Adjust);
    bare.setUniformItemSizes(true);
    bare.setIconSize(QSize(cell - 8, cell - 8));
    bare.setGridSize(QSize(cell, cell));
    bare.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    bare.resize(420, 480 - StickersTab::kStripHeight);
    bare.show();
    QApplication::processEvents();
    bare.doItemsLayout();
    const int bareMax = bare.verticalScrollBar()->maximum();

    QList<double> oursMs;
    QList<double> bareMs;
    double scrollGap = 0;
    const int stride = std::max(1, oursMax / std::max(1, steps - 1));
    for (int i = 0; i < steps; ++i) {
        const double at = double(i) / std::max(1, steps - 1);
        const int y = int(at * oursMax);
        // Loads what this step and the one before it show, then puts the
        // view one step back, so the timed step scrolls onto pictures held
        // in memory.
        bar.setValue(y);
        grid.viewport()->repaint();
        scrollGap = std::max(scrollGap, longestGapMs([&] { return screenLoaded(grid); }));
        bar.setValue(std::max(0, y - stride));
        grid.viewport()->repaint();
        scrollGap = std::max(scrollGap, longestGapMs([&] { return screenLoaded(grid); }));
        oursMs.append(scrollStepMs(grid, y));
        bare.verticalScrollBar()->setValue(std::max(0, int(at * bareMax) - stride));
        bare.viewport()->repaint();
        bareMs.append(scrollStepMs(bare, int(at * bareMax)));
    }
    const double o = median(oursMs);
    const double b = median(bareMs);
    std::printf("stickers tab: %d packs of %d stickers (%d rows, %d px cells), %d scroll steps\n", packCount,
                perPack, grid.model()->rowCount(), cell, steps);
    std::printf("viewport paint while scrolling, median: %.3f ms (bare QListView of %d icons: %.3f ms, "
                "%.2fx)\n",
                o, total, b, b > 0 ? o / b : 0.0);
    std::printf("longest UI-thread gap of a 1 ms timer: idle %.2f ms; while the first screen's pictures "
                "loaded %.2f ms; while each step's loaded %.2f ms\n",
                idleGap, loadGap, scrollGap);

    // A full panel of animated stickers, every picture of its screen in
    // memory: at rest, then with the pointer resting on one tile.
    animated = true;
    StickersStore movingStore(&api, nullptr);
    QCoro::waitFor(movingStore.refresh());
    tab.hide();
    bare.hide();
    QListView restingBare;
    restingBare.setModel(&bareModel);
    restingBare.setViewMode(QListView::IconMode);
    restingBare.setIconSize(QSize(cell - 8, cell - 8));
    restingBare.setGridSize(QSize(cell, cell));
    restingBare.resize(420, 480 - StickersTab::kStripHeight);
    restingBare.show();
    const Span bareRest = runSpan(restingBare.viewport());
    restingBare.hide();
    StickersTab moving(&movingStore, {});
    moving.resize(420, 480);
    moving.show();
    QApplication::processEvents();
    StickerGridView &movingGrid = *moving.grid();
    movingGrid.doItemsLayout();
    if (!QTest::qWaitFor([&] { return screenLoaded(movingGrid); }, 120000))
        qFatal("bench: the animated pictures did not load");
    movingGrid.viewport()->repaint();
    const Span rest = runSpan(movingGrid.viewport());
    const QPoint tile = movingGrid.cellOf(QStringLiteral("anim0-0")).center();
    QTest::mouseMove(movingGrid.viewport(), tile);
    HoverPicture &playing = *movingGrid.hoverPicture();
    if (!QTest::qWaitFor([&] { return playing.framesShown() > 0; }, 60000))
        qFatal("bench: the hovered sticker did not animate");
    const int framesBefore = playing.framesShown();
    const Span hovered = runSpan(movingGrid.viewport());
    const int frames = playing.framesShown() - framesBefore;
    const double seconds = kSpanMs / 1000.0;
    std::printf("full panel of animated stickers over %.1f s: at rest %d viewport paints, CPU %.1f ms "
                "(bare QListView shown as long: %d paints, CPU %.1f ms)\n",
                seconds, rest.paints, rest.cpuMs, bareRest.paints, bareRest.cpuMs);
    std::printf("one tile hovered: %.1f frames/s shown (the file declares %.1f), %.1f viewport paints/s, "
                "CPU %.1f ms\n",
                frames / seconds, 100.0 / kFrameCs, hovered.paints / seconds, hovered.cpuMs);
    return 0;
}
