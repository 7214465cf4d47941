/*
 * Works out a grid from the number of tiles and the area, then places the tiles in it row by row.
 * The static functions only calculate, so a layout can be asked for without a widget.
 */
#include "features/calls/ParticipantGrid.h"

#include "features/calls/ParticipantTile.h"

int ParticipantGrid::columns(int count, int width, int height)
{
    if (count <= 1)
        return 1;
    if (count == 2)
        return width > height ? 2 : 1;
    return count <= 4 ? 2 : 3;
}

ParticipantGrid::Metrics ParticipantGrid::metrics(int count, int width, int height)
{
    Metrics made;
    made.columns = columns(count, width, height);
    // Rounds up: 5 tiles in 3 columns give (5 + 2) / 3 = 2 rows.
    made.rows = (count + made.columns - 1) / made.columns;
    const int tileWidth = width / made.columns;
    made.scrolls = count > 9;
    // Ten tiles at width 900 are 300 by 400 each, so 4 rows need 1600. With no tiles there are no
    // rows to divide by.
    const int tileHeight = made.scrolls ? tileWidth * 4 / 3 : (made.rows > 0 ? height / made.rows : height);
    made.tile = QSize(tileWidth, tileHeight);
    made.height = made.scrolls ? tileHeight * made.rows : height;
    return made;
}

ParticipantGrid::ParticipantGrid(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("participant-grid"));
}

void ParticipantGrid::setTiles(const QList<ParticipantTile *> &tiles, const QSize &area)
{
    m_tiles = tiles;
    m_metrics = metrics(int(tiles.size()), area.width(), area.height());
    setFixedSize(area.width(), m_metrics.height);
    const int gap = 4;
    for (int i = 0; i < tiles.size(); ++i) {
        ParticipantTile *tile = tiles.at(i);
        if (tile->parentWidget() != this)
            tile->setParent(this);
        const int row = i / m_metrics.columns;
        const int column = i % m_metrics.columns;
        // Half the gap on each side leaves 4 pixels between neighbours.
        tile->setGeometry(column * m_metrics.tile.width() + gap / 2, row * m_metrics.tile.height() + gap / 2,
                          m_metrics.tile.width() - gap, m_metrics.tile.height() - gap);
        tile->show();
    }
}
