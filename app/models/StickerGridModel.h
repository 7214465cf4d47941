#pragma once

#include "records/Sticker.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>

class StickersStore;

// One titled run of stickers in a sticker grid: the favourites, the recently
// sent ones, or an installed pack ("pack-" and its id).
struct StickerSection {
    QString key;
    QString title;
    QList<Sticker> stickers;
    // For a pack: its id (the strip draws its first sticker).
    QString packId;
};

// A sticker grid as list rows: a header row for each section that has a
// title, then rows of as many stickers as there are columns. Rows are made
// from the sections whenever they or the width change, so only the rows on
// screen are ever painted.
class StickerGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 32;
    static constexpr int kColumnWidth = 76;
    static constexpr int kMinColumns = 4;

    enum class RowKind { Header, Stickers };
    enum Roles {
        KindRole = Qt::UserRole + 1,
        TitleRole,
        SectionKeyRole,
        StickerCountRole,
        TileKeysRole, // QStringList: the element key of each sticker tile in the row
    };

    explicit StickerGridModel(QObject *parent = nullptr);

    // The favourites, the recent stickers and every installed pack, in the
    // order the stickers tab shows them; empty runs of the first two are left
    // out, an empty pack is not.
    static QList<StickerSection> sectionsOf(const StickersStore &store);
    // Columns for an available width: one per 76 px, at least four.
    static int columnsFor(int width);
    // Where each section starts in a grid of that width.
    static QMap<QString, int> sectionOffsets(const QList<StickerSection> &sections, int width);

    void setSections(QList<StickerSection> sections);
    const QList<StickerSection> &sections() const { return m_sections; }
    // A grid without headers (the stickers of one pack).
    void setHeaders(bool headers);
    // Cells after the last sticker of the last section for pictures still on
    // their way (uploads under way), one each.
    void setPendingCells(int count);
    int pendingCells() const { return m_pending; }
    // A cell of its own before the first sticker (the editor's add cell).
    void setAddCell(bool shown);
    bool hasAddCell() const { return m_addCell; }
    // Whether the row starts with the add cell (its stickers then start one
    // column further).
    bool addCellAt(int row) const;
    // The element key of the tiles of a grid without headers.
    void setTileKeyPrefix(const QString &prefix) { m_tilePrefix = prefix; }
    // Gives the cell side (at most `maxCell` when above 0).
    void setWidth(int width, int maxCell = 0);
    int columns() const { return m_columns; }
    int cellSide() const { return m_cell; }

    RowKind kind(int row) const;
    // The stickers of a row of stickers (none for a header).
    QList<Sticker> stickersAt(int row) const;
    // How many pending cells follow the stickers of that row.
    int pendingAt(int row) const;
    // A sticker tile's element key, wherever it is shown.
    static QString tileKey(const Sticker &sticker);
    // The element key of the cell at `column` of a sticker row: in a grid
    // of titled sections the section's key and the sticker's id, so the
    // same sticker in two sections stays two cells; otherwise the tile's key.
    QString cellKey(int row, int column) const;
    // The first row of a section, -1 when there is none.
    int rowOfSection(const QString &key) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    struct Row {
        int section;
        int first; // first cell of the section in the row; -1 for the header
    };
    void rebuild();
    // The cells of a section before its first sticker.
    int leadOf(int section) const;

    QList<StickerSection> m_sections;
    QList<Row> m_rows;
    bool m_headers = true;
    int m_pending = 0;
    bool m_addCell = false;
    QString m_tilePrefix = QStringLiteral("sticker-");
    int m_columns = kMinColumns;
    int m_cell = kColumnWidth;
};
