/*
 * Loads the rows of one drive place page by page and keeps the selection over them. setPlace,
 * retry and reload start a first page, and fetchMore continues from the stored cursor. Each first
 * load raises m_generation, and an answer carrying an older number is dropped, so a slow reply
 * cannot fill a list that has moved on. The selection is held by row key rather than row number,
 * which lets it survive a reload for rows still listed.
 */
#include "models/DriveListModel.h"

#include "core/Async.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveTexts.h"

#include <QtCore/QAbstractProxyModel>

using namespace Qt::StringLiterals;

DriveListModel::DriveListModel(DriveService *service, QObject *parent)
    : QAbstractListModel(parent), m_service(service)
{
}

int DriveListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DriveListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const DriveRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.name;
    case Qt::AccessibleTextRole: {
        QStringList parts{row.name, row.meta()};
        if (row.subtitle)
            parts.append(*row.subtitle);
        if (row.starred)
            parts.append(u"Starred"_s);
        if (row.hasLinks)
            parts.append(u"Shared by link"_s);
        if (m_selection.contains(row.key))
            parts.append(u"Selected"_s);
        // Empty parts would otherwise be read out as stray commas.
        parts.removeAll(QString());
        return parts.join(u", "_s);
    }
    case KeyRole:
        return (m_grid ? u"drive-cell-"_s : u"drive-row-"_s) + row.key;
    case KindRole:
        return int(row.kind);
    case SelectedRole:
        return m_selection.contains(row.key);
    default:
        return {};
    }
}

void DriveListModel::setGrid(bool grid)
{
    if (m_grid == grid)
        return;
    m_grid = grid;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {KeyRole});
}

const DriveRow *DriveListModel::rowOf(const QModelIndex &index)
{
    // A view may hand over an index of a proxy, whose row numbers differ from this model's, so it
    // is mapped back through each layer of proxies first.
    QModelIndex at = index;
    while (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(at.model()))
        at = proxy->mapToSource(at);
    const auto *model = qobject_cast<const DriveListModel *>(at.model());
    if (!model || !at.isValid() || at.row() >= model->m_rows.size())
        return nullptr;
    return &model->m_rows.at(at.row());
}

bool DriveListModel::canFetchMore(const QModelIndex &parent) const
{
    // A failed next page blocks further fetching until the error is cleared, so a view that keeps
    // asking does not repeat the failing request.
    return !parent.isValid() && m_loaded && m_cursor && !m_loadingMore && !m_loadMoreError;
}

void DriveListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    // Set before the request starts, so that canFetchMore turns down a second call for the same
    // page.
    m_loadingMore = true;
    m_loadMoreError.reset();
    emit stateChanged();
    runDetached(loadNext(m_generation, *m_cursor), u"drive"_s, u"next page failed"_s);
}

void DriveListModel::setPlace(const DrivePlace &place)
{
    // The same place is ignored once a load was started. A generation of 0 means none was, so the
    // first call loads even if its place equals the initial one.
    if (place == m_place && (m_loaded || m_error || m_generation > 0))
        return;
    m_place = place;
    beginResetModel();
    m_rows.clear();
    m_cursor.reset();
    m_loaded = false;
    m_error.reset();
    m_loadMoreError.reset();
    m_loadingMore = false;
    endResetModel();
    // Done after the reset, when no rows are left, so clearing signals the selection change
    // without a repaint.
    clearSelection();
    emit stateChanged();
    reload();
}

void DriveListModel::reload()
{
    // Raising the number here also outdates a next page still under way, since loadNext carries
    // the number from before.
    runDetached(loadFirst(++m_generation), u"drive"_s, u"first page failed"_s);
}

void DriveListModel::clearLoadMoreError()
{
    m_loadMoreError.reset();
}

void DriveListModel::retry()
{
    m_error.reset();
    emit stateChanged();
    reload();
}

QCoro::Task<> DriveListModel::loadFirst(quint64 generation)
{
    if (!m_service)
        co_return;
    const Settled<DrivePage> page =
        co_await settleWhileAlive(this, m_service->loadPage(m_place, std::nullopt));
    // For example, if load 3 answers after reload has started load 4, its page and its error are
    // both ignored.
    if (generation != m_generation)
        co_return;
    if (!page.ok()) {
        // A page already shown stays shown; the error shows only without one.
        // A next page asked for before this reload was dropped with its
        // answer: the list no longer waits for it.
        m_loadingMore = false;
        m_error = DriveTexts::failureText(page.error);
        emit stateChanged();
        emit firstPageFailed(*m_error);
        co_return;
    }
    storeFirst(page.value->rows, page.value->cursor, page.value->path);
}

void DriveListModel::storeFirst(QList<DriveRow> rows, std::optional<QString> cursor, QList<PathCrumb> path)
{
    if (m_place.isDriveTop()) {
        // Sent is prepended last, so it ends up first, above Received.
        rows.prepend(DriveRow::chatFolderRow(ChatFolder::Received));
        rows.prepend(DriveRow::chatFolderRow(ChatFolder::Sent));
    }
    beginResetModel();
    m_rows = std::move(rows);
    m_cursor = std::move(cursor);
    m_path = std::move(path);
    m_loaded = true;
    m_error.reset();
    m_loadMoreError.reset();
    m_loadingMore = false;
    endResetModel();
    // Keys no longer listed leave the selection.
    QSet<QString> listed;
    for (const DriveRow &row : std::as_const(m_rows))
        listed.insert(row.key);
    // Compares and signals only after the new rows are in place, so listeners to the selection
    // already see the new list.
    selectionChangedFor(m_selection & listed);
    emit stateChanged();
    emit pathChanged(m_path);
    emit pageStored();
}

// The cursor is taken by value because m_cursor can be reset or replaced while the request is
// waiting.
QCoro::Task<> DriveListModel::loadNext(quint64 generation, QString cursor)
{
    if (!m_service)
        co_return;
    const Settled<DrivePage> page = co_await settleWhileAlive(this, m_service->loadPage(m_place, cursor));
    // The loading flag is left alone here: it may already belong to a request of the newer
    // generation.
    if (generation != m_generation)
        co_return;
    m_loadingMore = false;
    if (!page.ok()) {
        m_loadMoreError = DriveTexts::failureText(page.error);
        emit stateChanged();
        co_return;
    }
    const QList<DriveRow> &more = page.value->rows;
    // The range given to beginInsertRows includes its last row: 20 rows added to 50 are 50 to 69.
    // An empty page would give a last row before the first, so it is skipped.
    if (!more.isEmpty()) {
        beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + more.size() - 1));
        m_rows.append(more);
        endInsertRows();
    }
    // A page without a cursor is the last one; canFetchMore then stays false.
    m_cursor = page.value->cursor;
    emit stateChanged();
    emit pageStored();
}

void DriveListModel::toggle(const QString &key)
{
    const auto row =
        std::find_if(m_rows.cbegin(), m_rows.cend(), [&](const DriveRow &r) { return r.key == key; });
    // Virtual rows, such as the chat folders put on top, cannot be selected.
    if (row != m_rows.cend() && row->isVirtual())
        return;
    QSet<QString> keys = m_selection;
    // remove() returns false when the key was not selected, and only then is it added.
    if (!keys.remove(key))
        keys.insert(key);
    selectionChangedFor(keys);
}

bool DriveListModel::clearSelection()
{
    // Read before clearing, so the caller learns whether there was a selection to drop.
    const bool had = !m_selection.isEmpty();
    selectionChangedFor({});
    return had;
}

QList<DriveRow> DriveListModel::selectedRows() const
{
    QList<DriveRow> rows;
    for (const DriveRow &row : m_rows) {
        if (m_selection.contains(row.key))
            rows.append(row);
    }
    return rows;
}

void DriveListModel::selectionChangedFor(const QSet<QString> &keys)
{
    if (keys == m_selection)
        return;
    const bool wasSelecting = !m_selection.isEmpty();
    m_selection = keys;
    // Every row repaints: a row's look depends on whether any row is selected.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole});
    // The signal also goes out when a selection grows or shrinks without becoming empty: going
    // from one selected row to two sends true again.
    if (wasSelecting != !m_selection.isEmpty() || !m_selection.isEmpty())
        emit selectingChanged(!m_selection.isEmpty());
}
