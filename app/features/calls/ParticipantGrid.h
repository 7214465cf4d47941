#pragma once

#include <QtCore/QList>
#include <QtCore/QSize>
#include <QtWidgets/QWidget>

class ParticipantTile;

// The tiles of a group call in rows: 1 column for one participant, 2 for two
// side by side when the area is wider than tall (else stacked), 2 for three
// or four, 3 from five on. Up to nine fill the area; from ten on the tiles
// are portrait (3:4) and the grid scrolls.
class ParticipantGrid : public QWidget {
    Q_OBJECT
public:
    struct Metrics {
        int columns = 1;
        int rows = 0;
        QSize tile;
        bool scrolls = false;
        // The height the grid needs (the area's, unless it scrolls).
        int height = 0;
    };

    static int columns(int count, int width, int height);
    static Metrics metrics(int count, int width, int height);

    explicit ParticipantGrid(QWidget *parent = nullptr);

    // Shows these tiles in this order in an area of that size; the tiles
    // become the grid's children.
    void setTiles(const QList<ParticipantTile *> &tiles, const QSize &area);
    const Metrics &current() const { return m_metrics; }

private:
    QList<ParticipantTile *> m_tiles;
    Metrics m_metrics;
};
