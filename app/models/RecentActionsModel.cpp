/*
 * Keeps log entries beside their ready-made texts and presents them with one extra footer row at
 * the end. setFirstPage fills both lists in a reset, appendPage extends them above the footer, and
 * the setters for loading and error only repaint that footer. Until a page with entries has been
 * set the model reports no rows at all. A request for older entries goes through fetchMore to the
 * installed callback.
 */
#include "models/RecentActionsModel.h"

#include "core/text/TimeTexts.h"
#include "services/groups/AdminLogText.h"

RecentActionsModel::RecentActionsModel(QObject *parent) : QAbstractListModel(parent)
{
}

// The texts are made once per entry, so data only reads them; the time text stays as it was when
// the page arrived.
RecentActionsModel::Shown RecentActionsModel::shownOf(const AdminLogEntry &entry)
{
    const AdminLogText::Description said = AdminLogText::describe(entry);
    return {said.headline, said.detail.value_or(QString()), chatListTimestamp(entry.createdAt)};
}

void RecentActionsModel::setFirstPage(const QList<AdminLogEntry> &entries, std::optional<QString> nextCursor)
{
    // A first page is a new list (another filter, or a retry): one reset.
    beginResetModel();
    m_entries = entries;
    // m_shown runs parallel to m_entries: data takes a row's texts from it by the same index, so
    // both must change within the same reset or insert.
    m_shown.clear();
    m_shown.reserve(entries.size());
    for (const AdminLogEntry &entry : entries)
        m_shown.append(shownOf(entry));
    m_nextCursor = std::move(nextCursor);
    m_footerError.reset();
    m_loadingOlder = false;
    m_loaded = true;
    endResetModel();
}

void RecentActionsModel::appendPage(const QList<AdminLogEntry> &entries, std::optional<QString> nextCursor)
{
    // The paging state is stored before any row signal, so a view that reads the footer during the
    // insert already gets the new cursor.
    m_nextCursor = std::move(nextCursor);
    m_loadingOlder = false;
    m_footerError.reset();
    // Going from no entries to n also brings in the footer, n + 1 rows in all, which the insert
    // below would not announce.
    if (m_entries.isEmpty()) {
        // The list had no rows, not even its footer.
        setFirstPage(entries, m_nextCursor);
        return;
    }
    if (!entries.isEmpty()) {
        // With 20 entries the footer is row 20; a page of 10 goes in as rows 20 to 29 and the
        // footer moves to row 30.
        const int first = int(m_entries.size());
        beginInsertRows({}, first, first + int(entries.size()) - 1);
        m_entries.append(entries);
        for (const AdminLogEntry &entry : entries)
            m_shown.append(shownOf(entry));
        endInsertRows();
    }
    // Needed even after an empty page: a missing cursor turns "Load older" into the 48-hour note.
    footerChanged();
}

void RecentActionsModel::clear()
{
    // A list that loaded with zero entries still passes, because m_loaded has to drop back to
    // false.
    if (!m_loaded && m_entries.isEmpty())
        return;
    beginResetModel();
    m_entries.clear();
    m_shown.clear();
    m_nextCursor.reset();
    m_footerError.reset();
    m_loadingOlder = false;
    m_loaded = false;
    endResetModel();
}

void RecentActionsModel::setLoadingOlder(bool loading)
{
    if (m_loadingOlder == loading)
        return;
    m_loadingOlder = loading;
    footerChanged();
}

void RecentActionsModel::setFooterError(std::optional<QString> error)
{
    m_footerError = std::move(error);
    footerChanged();
}

void RecentActionsModel::footerChanged()
{
    // Without entries there is no footer row, so there is no index to signal.
    if (!m_loaded || m_entries.isEmpty())
        return;
    const QModelIndex footer = index(int(m_entries.size()));
    emit dataChanged(footer, footer);
}

RecentActionsModel::Kind RecentActionsModel::kindAt(int row) const
{
    return row < m_entries.size() ? Kind::Entry : Kind::Footer;
}

int RecentActionsModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_loaded || m_entries.isEmpty())
        return 0;
    return int(m_entries.size()) + 1;
}

QVariant RecentActionsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    // Answered before the split below, since both kinds of row carry it.
    if (role == KindRole)
        return int(kindAt(row));
    if (kindAt(row) == Kind::Footer) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            if (m_nextCursor)
                return m_loadingOlder ? QStringLiteral("Loading…") : QStringLiteral("Load older");
            return QStringLiteral("Actions are kept for 48 hours.");
        case FooterErrorRole:
            return m_footerError.value_or(QString());
        case HasOlderRole:
            return m_nextCursor.has_value();
        case LoadingOlderRole:
            return m_loadingOlder;
        default:
            return {};
        }
    }
    const Shown &shown = m_shown.at(row);
    switch (role) {
    case Qt::DisplayRole:
    case HeadlineRole:
        return shown.headline;
    case Qt::AccessibleTextRole:
        return shown.detail.isEmpty()
                   ? shown.headline + QStringLiteral(", ") + shown.time
                   : shown.headline + QStringLiteral(", ") + shown.detail + QStringLiteral(", ") + shown.time;
    case DetailRole:
        return shown.detail;
    case TimeRole:
        return shown.time;
    default:
        return {};
    }
}

QHash<int, QByteArray> RecentActionsModel::roleNames() const
{
    return {{KindRole, "kind"},
            {HeadlineRole, "headline"},
            {DetailRole, "detail"},
            {TimeRole, "time"},
            {FooterErrorRole, "footerError"},
            {HasOlderRole, "hasOlder"},
            {LoadingOlderRole, "loadingOlder"}};
}

bool RecentActionsModel::canFetchMore(const QModelIndex &) const
{
    return false;
}

void RecentActionsModel::fetchMore(const QModelIndex &parent)
{
    // m_loadingOlder is only read here. Whoever installs the fetcher has to call
    // setLoadingOlder(true) for this check to hold back a second request.
    if (parent.isValid() || !m_nextCursor || m_loadingOlder || !m_fetcher)
        return;
    m_fetcher();
}
