/*
 * Lays sections of stickers out as list rows. The setters store sections, headers, column count,
 * cell side, pending cells and the add cell, and rebuild m_rows inside a model reset. A row holds
 * just its section and the number of its first cell; stickersAt(), pendingAt() and addCellAt()
 * work out the contents from that. Cells in a section are numbered in one run: the add cell (first
 * section), the stickers, then the pending cells (last section), and these methods must agree on
 * that numbering.
 */
#include "models/StickerGridModel.h"

#include "services/stickers/StickersStore.h"

#include <QtCore/QSize>

#include <algorithm>

StickerGridModel::StickerGridModel(QObject *parent) : QAbstractListModel(parent)
{
}

QList<StickerSection> StickerGridModel::sectionsOf(const StickersStore &store)
{
    QList<StickerSection> sections;
    if (!store.favorites().isEmpty())
        sections.append({QStringLiteral("favorites"), QStringLiteral("Favorites"), store.favorites(), {}});
    if (!store.recent().isEmpty())
        sections.append({QStringLiteral("recent"), QStringLiteral("Recently used"), store.recent(), {}});
    for (const StickerPack &pack : store.packs())
        sections.append({QStringLiteral("pack-") + pack.id, pack.title, pack.stickers, pack.id});
    return sections;
}

int StickerGridModel::columnsFor(int width)
{
    // A width of 400 gives 5 columns; 200 would give 2 and is raised to 4.
    return std::max(kMinColumns, width / kColumnWidth);
}

QMap<QString, int> StickerGridModel::sectionOffsets(const QList<StickerSection> &sections, int width)
{
    QMap<QString, int> offsets;
    const int columns = columnsFor(width);
    // The cell side stays fractional and just the stored offset is cut to an integer, so rounding
    // does not add up over the sections. At width 400 a section of 12 stickers takes 3 rows of 80
    // plus the header, so the next one starts at 272.
    const double cell = double(width) / columns;
    double start = 0;
    for (const StickerSection &section : sections) {
        offsets.insert(section.key, int(start));
        const qsizetype rows = (section.stickers.size() + columns - 1) / columns;
        start += cell * double(rows) + kHeaderHeight;
    }
    return offsets;
}

void StickerGridModel::setSections(QList<StickerSection> sections)
{
    beginResetModel();
    m_sections = std::move(sections);
    rebuild();
    endResetModel();
}

void StickerGridModel::setHeaders(bool headers)
{
    if (headers == m_headers)
        return;
    beginResetModel();
    m_headers = headers;
    rebuild();
    endResetModel();
}

void StickerGridModel::setWidth(int width, int maxCell)
{
    int columns = columnsFor(width);
    int cell = std::max(1, width / columns);
    // At width 1000 the 13 columns would be 76 wide; with maxCell 60 this becomes 16 columns,
    // whose share of 62 is cut to 60.
    if (maxCell > 0 && cell > maxCell) {
        // Cells of at most that side, as many as fit.
        columns = std::max(1, width / maxCell);
        cell = std::min(maxCell, width / columns);
    }
    // Small width changes often end here: 400 and 404 both give 5 columns of 80, so the view keeps
    // its rows.
    if (columns == m_columns && cell == m_cell)
        return;
    beginResetModel();
    m_columns = columns;
    m_cell = cell;
    rebuild();
    endResetModel();
}

void StickerGridModel::setPendingCells(int count)
{
    count = std::max(0, count);
    if (count == m_pending)
        return;
    beginResetModel();
    m_pending = count;
    rebuild();
    endResetModel();
}

void StickerGridModel::setAddCell(bool shown)
{
    if (shown == m_addCell)
        return;
    beginResetModel();
    m_addCell = shown;
    rebuild();
    endResetModel();
}

int StickerGridModel::leadOf(int section) const
{
    return m_addCell && section == 0 ? 1 : 0;
}

bool StickerGridModel::addCellAt(int row) const
{
    // A header row has first at -1, so it does not pass as the row with cell 0.
    return row >= 0 && row < m_rows.size() && m_rows.at(row).first == 0 && leadOf(m_rows.at(row).section) > 0;
}

void StickerGridModel::rebuild()
{
    m_rows.clear();
    for (int s = 0; s < m_sections.size(); ++s) {
        if (m_headers)
            m_rows.append({s, -1});
        const bool last = s == m_sections.size() - 1;
        // With 4 columns, an add cell, 5 stickers and 3 pending cells, the section has 9 cells and
        // its rows start at cells 0, 4 and 8. An empty section still gets a row for its add cell
        // or pending cells, but without sections there are no rows at all.
        const int count = leadOf(s) + int(m_sections.at(s).stickers.size()) + (last ? m_pending : 0);
        for (int first = 0; first < count; first += m_columns)
            m_rows.append({s, first});
    }
}

StickerGridModel::RowKind StickerGridModel::kind(int row) const
{
    // A row out of range also counts as a header, in line with stickersAt(), which returns nothing
    // for both.
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).first < 0)
        return RowKind::Header;
    return RowKind::Stickers;
}

QList<Sticker> StickerGridModel::stickersAt(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).first < 0)
        return {};
    const Row &r = m_rows.at(row);
    const int lead = leadOf(r.section);
    // Turns cell numbers into sticker numbers. In the example of rebuild(), row 0 gives up one
    // column to the add cell and takes stickers 0 to 2, the next row takes 3 and 4, and the last
    // starts past the end and gets none.
    const int first = std::max(0, r.first - lead);
    return m_sections.at(r.section).stickers.mid(first, r.first + m_columns - lead - first);
}

int StickerGridModel::pendingAt(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).first < 0 ||
        m_rows.at(row).section != m_sections.size() - 1)
        return 0;
    const int first = m_rows.at(row).first;
    const int taken = leadOf(m_rows.at(row).section) + int(m_sections.last().stickers.size());
    const int cells = std::min(m_columns, taken + m_pending - first);
    // Cells of the row in use, less those taken by the add cell and stickers. In the same example
    // the rows give 4 - 4, 4 - 2 and 1 - 0, together the 3 pending cells.
    return std::max(0, cells - std::max(0, std::min(m_columns, taken - first)));
}

QString StickerGridModel::tileKey(const Sticker &sticker)
{
    return QStringLiteral("sticker-") + sticker.id;
}

QString StickerGridModel::cellKey(int row, int column) const
{
    // The column counts stickers, not cells: 0 is the row's first sticker even when the add cell
    // stands before it. Pending cells lie past the stickers and get an empty key.
    const QList<Sticker> stickers = stickersAt(row);
    if (column < 0 || column >= stickers.size())
        return {};
    const Sticker &sticker = stickers.at(column);
    if (!m_headers)
        return m_tilePrefix + sticker.id;
    return m_sections.at(m_rows.at(row).section).key + QLatin1Char('-') + sticker.id;
}

int StickerGridModel::rowOfSection(const QString &key) const
{
    // With headers this finds the section's header row. Without them a section that has no cells
    // has no row, so the result is -1 although the section exists.
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_sections.at(m_rows.at(row).section).key == key)
            return row;
    }
    return -1;
}

int StickerGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant StickerGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    const StickerSection &section = m_sections.at(row.section);
    switch (role) {
    case KindRole:
        return int(kind(index.row()));
    case Qt::DisplayRole:
    case TitleRole:
        return section.title;
    case SectionKeyRole:
        return section.key;
    case StickerCountRole:
        return int(stickersAt(index.row()).size());
    case TileKeysRole: {
        QStringList keys;
        for (const Sticker &sticker : stickersAt(index.row()))
            keys.append(tileKey(sticker));
        return keys;
    }
    case Qt::SizeHintRole:
        // The cell side is a whole number, so the row can be slightly narrower than the given
        // width: 406 gives 5 cells of 81, which is 405.
        return QSize(m_cell * m_columns, row.first < 0 ? kHeaderHeight : m_cell);
    default:
        return {};
    }
}
