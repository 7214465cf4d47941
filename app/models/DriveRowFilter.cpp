/*
 * Filters and orders the rows of the source model by the place that model currently holds. The
 * place is read afresh for every row, so a change of place has to be followed by placeChanged(),
 * which runs filter and sort again. The chat sort is the only setting kept here.
 */
#include "models/DriveRowFilter.h"

#include "models/DriveListModel.h"
#include "services/drive/DriveTexts.h"

DriveRowFilter::DriveRowFilter(DriveListModel *source, QObject *parent)
    : QSortFilterProxyModel(parent), m_source(source)
{
    setSourceModel(source);
    setDynamicSortFilter(true);
    // Without a sort column the proxy would keep the source order and never call lessThan().
    sort(0);
}

void DriveRowFilter::setChatSort(ChatFileSort sort)
{
    if (sort == m_sort)
        return;
    m_sort = sort;
    invalidate();
}

void DriveRowFilter::placeChanged()
{
    invalidate();
}

bool DriveRowFilter::showsNothing() const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (!DriveListModel::rowOf(index(row, 0))->isVirtual())
            return false;
    }
    return true;
}

bool DriveRowFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    const DriveRow &row = m_source->rowAt(sourceRow);
    // The chat folders at the top of All files stand whatever the filter.
    if (row.isVirtual())
        return true;
    const DrivePlace &place = m_source->place();
    // A category leaves out folders and rows without media. Inside a chat folder the folder's own
    // filter decides, even if a category is set.
    if (place.category && !place.chatFolder) {
        return row.kind == DriveRow::RowKind::File && row.media &&
               DriveTexts::categoryOfMedia(*row.media) == *place.category;
    }
    if (place.chatFolder)
        return row.media && DriveTexts::matches(place.filter, *row.media);
    if (!place.query.isEmpty() && place.section == DriveSection::Shared)
        return row.name.toLower().contains(place.query.toLower());
    return true;
}

bool DriveRowFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (m_source->place().chatFolder && m_sort != ChatFileSort::Newest) {
        const DriveRow &a = m_source->rowAt(left.row());
        const DriveRow &b = m_source->rowAt(right.row());
        // Asking in both directions tells a real order from a tie; a tie falls through to the
        // loaded order.
        if (DriveTexts::chatRowBefore(a, b, m_sort))
            return true;
        if (DriveTexts::chatRowBefore(b, a, m_sort))
            return false;
    }
    // Otherwise the loaded order, which also keeps equal rows stable.
    return left.row() < right.row();
}
