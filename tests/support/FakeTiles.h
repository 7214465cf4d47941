#pragma once

#include "FakeServer.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

// A raster tile server on a FakeServer: "GET /tiles/{z}/{x}/{y}.png" answers
// a 256-pixel PNG drawn for that tile (a land colour, a grid and its
// address), so screens show a believable map and tests can tell tiles apart.
//
//   FakeTiles tiles(server);
//   MapTiles::setOrigin(tiles.origin());
class FakeTiles : public QObject {
    Q_OBJECT
public:
    explicit FakeTiles(FakeServer &server, QObject *parent = nullptr);
    ~FakeTiles() override;

    QString origin() const;
    // "z/x/y" of every tile asked for, in order.
    QStringList asked() const { return m_asked; }
    QList<QByteArray> userAgents() const { return m_agents; }
    // The next `count` requests answer 503.
    void failNext(int count) { m_failures = count; }

private:
    FakeResponse tile(const FakeRequest &request);

    FakeServer &m_server;
    QStringList m_asked;
    QList<QByteArray> m_agents;
    int m_failures = 0;
};
