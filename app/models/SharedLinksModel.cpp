/*
 * Holds the user's share links and fetches them from the drive service in coroutines. reload()
 * raises m_generation and starts loadFirst(), which replaces the list; loadMore() starts
 * loadNext() under the current number, which appends the page behind m_cursor. Both compare their
 * number after the wait and drop an outdated answer. patchItem() carries no number and merges one
 * item's links into whatever is held when its answer comes.
 */
#include "models/SharedLinksModel.h"

#include "core/Async.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveTexts.h"

#include <QtCore/QAbstractProxyModel>
#include <QtCore/QSet>

using namespace Qt::StringLiterals;

SharedLinksModel::SharedLinksModel(DriveService *service, QObject *parent)
    : QAbstractListModel(parent), m_service(service)
{
}

int SharedLinksModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_links.size());
}

QVariant SharedLinksModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_links.size())
        return {};
    const ShareLink &link = m_links.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return link.itemName.isEmpty() ? u"Untitled"_s : link.itemName;
    case LinkIdRole:
        return link.id;
    case KeyRole:
        return u"link-"_s + link.id;
    case Qt::AccessibleTextRole:
        // What a screen reader says for the row, the painted counters in
        // words; the counters are read as tallies, "1 views" included.
        return (link.itemName.isEmpty() ? u"Untitled"_s : link.itemName) + u", "_s +
               DriveTexts::linkDetails(link) + u", "_s + QString::number(link.viewCount) + u" views, "_s +
               QString::number(link.downloadCount) + u" downloads"_s;
    default:
        return {};
    }
}

// Unwraps proxies layer by layer until it reaches the source model; an invalid index has no model
// and gives null. The pointer leads into m_links, so it must not be kept across a reload, a
// further page or a patch.
const ShareLink *SharedLinksModel::linkOf(const QModelIndex &index)
{
    QModelIndex source = index;
    while (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(source.model()))
        source = proxy->mapToSource(source);
    const auto *model = qobject_cast<const SharedLinksModel *>(source.model());
    if (!model || !source.isValid() || source.row() >= model->m_links.size())
        return nullptr;
    return &model->m_links.at(source.row());
}

void SharedLinksModel::reload()
{
    runDetached(loadFirst(++m_generation), u"drive"_s, u"links failed"_s);
}

void SharedLinksModel::retry()
{
    // Signalled before the fetch starts, because loadFirst() reports nothing until its answer is
    // there.
    m_error.reset();
    emit stateChanged();
    reload();
}

void SharedLinksModel::loadMore()
{
    if (!m_loaded || !m_cursor || m_loadingMore)
        return;
    // Set before the fetch starts, so a second call during the wait stops at the check above
    // instead of asking for the same page again.
    m_loadingMore = true;
    m_loadMoreError.reset();
    emit stateChanged();
    runDetached(loadNext(m_generation, *m_cursor), u"drive"_s, u"links page failed"_s);
}

QCoro::Task<> SharedLinksModel::loadFirst(quint64 generation)
{
    if (!m_service)
        co_return;
    const Settled<MyLinksPage> page = co_await settleWhileAlive(this, m_service->myLinks(std::nullopt));
    // After two quick reloads the numbers are 1 and 2; the answer to 1 finds m_generation at 2 and
    // is dropped, whichever comes first.
    if (generation != m_generation)
        co_return;
    if (!page.ok()) {
        // A next page asked for before this reload was dropped with its
        // answer: the list no longer waits for it.
        m_loadingMore = false;
        m_error = DriveTexts::failureText(page.error);
        emit stateChanged();
        // Links and cursor are left as they were, so loadMore() can still go on from the old list.
        if (m_loaded)
            emit refreshFailed(*m_error);
        co_return;
    }
    beginResetModel();
    m_links = page.value->links;
    m_cursor = page.value->nextCursor;
    m_loaded = true;
    m_error.reset();
    m_loadMoreError.reset();
    // A further page asked for before this reload is outdated.
    m_loadingMore = false;
    endResetModel();
    emit stateChanged();
    emit pageStored();
}

// The cursor is taken by value because the coroutine outlives the call and a reload may replace
// m_cursor meanwhile.
QCoro::Task<> SharedLinksModel::loadNext(quint64 generation, QString cursor)
{
    if (!m_service)
        co_return;
    const Settled<MyLinksPage> page = co_await settleWhileAlive(this, m_service->myLinks(cursor));
    // m_loadingMore is left alone here: loadFirst() clears it for the newer reload, and by now it
    // may belong to a newer loadMore(), whose guard would be lost.
    if (generation != m_generation)
        co_return;
    m_loadingMore = false;
    if (!page.ok()) {
        m_loadMoreError = DriveTexts::failureText(page.error);
        emit stateChanged();
        co_return;
    }
    const QList<ShareLink> &more = page.value->links;
    // An empty page would give beginInsertRows() a last row before the first. With 50 links held
    // and 20 more, the new rows are 50 to 69.
    if (!more.isEmpty()) {
        beginInsertRows({}, int(m_links.size()), int(m_links.size() + more.size() - 1));
        m_links.append(more);
        endInsertRows();
    }
    // Taken over for an empty page as well, so paging moves on; a page without a next cursor ends
    // it. After a failure the old cursor stays and the same page can be asked for again.
    m_cursor = page.value->nextCursor;
    emit stateChanged();
    emit pageStored();
}

QCoro::Task<> SharedLinksModel::patchItem(QString itemId)
{
    if (!m_service)
        co_return;
    const Settled<QList<ShareLink>> fetched = co_await settleWhileAlive(this, m_service->itemLinks(itemId));
    // A failure keeps the list; so does a list that holds nothing yet.
    if (!fetched.ok() || !m_loaded)
        co_return;
    // A patch can add, replace and drop links in one go, so it is announced as a reset. The paging
    // cursor is not touched.
    beginResetModel();
    m_links = patched(m_links, itemId, *fetched.value);
    endResetModel();
    emit stateChanged();
}

// With a and c of the item and b of another one held, and d and a newer c fetched, the result is
// d, b, newer c: d was not held and goes first, a is no longer fetched and drops out, and c is
// replaced in its place.
QList<ShareLink> SharedLinksModel::patched(const QList<ShareLink> &held, const QString &itemId,
                                           const QList<ShareLink> &fetched)
{
    QSet<QString> heldIds;
    for (const ShareLink &link : held)
        heldIds.insert(link.id);
    QList<ShareLink> out;
    for (const ShareLink &link : fetched) {
        if (!heldIds.contains(link.id))
            out.append(link);
    }
    for (const ShareLink &link : held) {
        if (link.itemId != itemId) {
            out.append(link);
            continue;
        }
        const auto it = std::find_if(fetched.cbegin(), fetched.cend(),
                                     [&link](const ShareLink &f) { return f.id == link.id; });
        if (it != fetched.cend())
            out.append(*it);
    }
    return out;
}
