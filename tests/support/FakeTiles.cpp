/*
 * Answers map tile requests with PNGs painted on the spot from the tile's z, x and y alone, so one
 * address gives the same picture each time. The route lives exactly as long as the object: the
 * constructor registers a handler that captures this, and the destructor removes it, so the server
 * has to outlive the object. A well-formed request is logged before the failure counter is
 * consulted, which means refused tries are in the log too.
 */
#include "FakeTiles.h"

#include "FakeRequest.h"
#include "FakeResponse.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QPainter>

namespace {
const QString kPattern = QStringLiteral("/tiles/{z}/{x}/{file}");

QByteArray drawTile(int z, int x, int y)
{
    QImage image(256, 256, QImage::Format_RGB32);
    // Land in soft greens and sands; a "river" crosses some tiles.
    const QColor land = QColor::fromHsv((x * 37 + y * 53 + z * 11) % 60 + 60, 40, 236);
    // The hue stays within 60 to 119 for non-negative addresses: tile 3/1/2 gives (37 + 106 + 33)
    // % 60 + 60 = 116.
    image.fill(land);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255), 6));
    painter.drawLine(0, 128, 256, 128);
    painter.drawLine(128, 0, 128, 256);
    painter.setPen(QPen(QColor(250, 210, 120), 10));
    painter.drawLine(0, (x * 31 + y * 17) % 256, 256, (x * 13 + y * 41) % 256);
    if ((x + y) % 3 == 0) {
        painter.setPen(QPen(QColor(150, 190, 230), 14));
        painter.drawLine(0, 40, 256, 220);
    }
    painter.setPen(QColor(120, 120, 120));
    painter.drawRect(0, 0, 255, 255);
    painter.drawText(QRect(8, 8, 240, 20), Qt::AlignLeft, QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y));
    // Painting has to finish before the image is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

FakeTiles::FakeTiles(FakeServer &server, QObject *parent) : QObject(parent), m_server(server)
{
    m_server.route("GET", kPattern, [this](const FakeRequest &r) { return tile(r); });
}

FakeTiles::~FakeTiles()
{
    m_server.removeRoute("GET", kPattern);
}

QString FakeTiles::origin() const
{
    return m_server.origin() + QStringLiteral("/tiles");
}

FakeResponse FakeTiles::tile(const FakeRequest &r)
{
    const QString file = r.param(QStringLiteral("file"));
    bool zOk = false, xOk = false, yOk = false;
    const int z = r.param(QStringLiteral("z")).toInt(&zOk);
    const int x = r.param(QStringLiteral("x")).toInt(&xOk);
    // A name without ".png" leaves yOk false and so ends in the 404, while "5.png" gives 5.
    const int y = file.endsWith(QLatin1String(".png")) ? file.chopped(4).toInt(&yOk) : 0;
    if (!zOk || !xOk || !yOk)
        return FakeResponse::raw(404, "no such tile", "text/plain");
    m_asked.append(QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y));
    m_agents.append(r.header("user-agent"));
    if (m_failures > 0) {
        --m_failures;
        return FakeResponse::raw(503, "busy", "text/plain");
    }
    return FakeResponse::raw(200, drawTile(z, x, y), "image/png");
}
