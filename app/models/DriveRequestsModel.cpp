/*
 * Turns two lists from the drive service into one flat list of rows and applies each new answer as
 * small row changes. A row holds only its kind and id; data() finds the record through hashes that
 * map an id to its position in the list. reload() therefore replaces both lists and both hashes
 * before applyRows() runs, because the signals sent there make views read the new records. Busy
 * flags, progress and errors live in a separate hash keyed by kind and id, which is how they
 * outlast a reload.
 */
#include "models/DriveRequestsModel.h"

#include "core/Async.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveTexts.h"

#include <QtCore/QSet>

#include <cmath>

using namespace Qt::StringLiterals;

DriveRequestsModel::DriveRequestsModel(DriveService *service, QObject *parent)
    : QAbstractListModel(parent), m_service(service)
{
}

int DriveRequestsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QString DriveRequestsModel::shownName(const AccessRequest &request)
{
    const QString name = request.userDisplayName.value_or(QString());
    return name.isEmpty() ? u"Someone"_s : name;
}

QString DriveRequestsModel::shownName(const RemovedFile &file)
{
    const QString name = file.media.fileName.value_or(QString());
    return name.isEmpty() ? u"File"_s : name;
}

QString DriveRequestsModel::requestWord(qint64 count)
{
    return count == 1 ? u"request"_s : u"requests"_s;
}

QVariant DriveRequestsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    const RowState rowState = state(row.kind, row.id);
    switch (role) {
    case KindRole:
        return int(row.kind);
    case IdRole:
        return row.id;
    case BusyRole:
        // Progress counts as busy as soon as it has a value, so an upload at 0 is busy too.
        return rowState.busy || rowState.stopping || rowState.progress.has_value();
    case ErrorRole:
        return rowState.error.value_or(QString());
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        break;
    default:
        return {};
    }
    // Only the two text roles get this far; the spoken text adds what the plain one leaves out.
    const bool spoken = role == Qt::AccessibleTextRole;
    switch (row.kind) {
    case Kind::AccessHeading:
        return u"Asking to open your links"_s;
    case Kind::RemovedHeading:
        return u"Files you removed that people asked for"_s;
    case Kind::RemovedLine:
        return u"Upload the file again to put it back in every chat. Everyone who asked gets a notification."_s;
    case Kind::Access: {
        const AccessRequest *found = request(row.id);
        if (!found)
            return {};
        QString text = shownName(*found) + u" wants to open “"_s + found->itemName + u"”"_s;
        // An error takes the place of the date asked, so the spoken text has one or the other.
        if (spoken)
            text += u", "_s + rowState.error.value_or(u"asked "_s + DriveTexts::shortDate(found->createdAt));
        return text;
    }
    case Kind::Removed: {
        const RemovedFile *found = removedFile(row.id);
        if (!found)
            return {};
        QString text = shownName(*found);
        if (!spoken)
            return text;
        text += u", "_s + QString::number(found->requestCount) + u" "_s + requestWord(found->requestCount);
        if (!found->requestsOpen)
            text += u", not taking requests"_s;
        // Rounded to whole percent: a progress of 0.456 reads as 46%.
        if (rowState.progress)
            text += u", uploading %1%"_s.arg(int(std::lround(*rowState.progress * 100)));
        if (rowState.error)
            text += u", "_s + *rowState.error;
        return text;
    }
    }
    return {};
}

Qt::ItemFlags DriveRequestsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return Qt::NoItemFlags;
    const Kind kind = m_rows.at(index.row()).kind;
    return kind == Kind::Access || kind == Kind::Removed ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                                         : Qt::NoItemFlags;
}

QCoro::Task<> DriveRequestsModel::reload()
{
    if (!m_service)
        co_return;
    // The number is taken before anything is awaited. If load 1 is still waiting when load 2
    // starts, m_generation is 2 by the time load 1 returns, and it ends without touching rows or
    // sending a signal, even if it failed.
    const quint64 generation = ++m_generation;
    // Both lists at once.
    QCoro::Task<QList<AccessRequest>> accessTask = m_service->accessRequests();
    QCoro::Task<QList<RemovedFile>> removedTask = m_service->removedFiles();
    // Both tasks are already running, so awaiting them in turn takes about as long as the slower
    // one.
    const Settled<QList<AccessRequest>> access = co_await settleWhileAlive(this, std::move(accessTask));
    const Settled<QList<RemovedFile>> removed = co_await settleWhileAlive(this, std::move(removedTask));
    if (generation != m_generation)
        co_return;
    // The two lists count as one answer: if either fails, neither is stored and the rows stay as
    // they were. When both fail, the error of the access list is the one shown.
    if (!access.ok() || !removed.ok()) {
        m_error = DriveTexts::failureText(access.ok() ? removed.error : access.error);
        emit stateChanged();
        emit failed(*m_error);
        co_return;
    }
    m_error.reset();
    m_access = *access.value;
    m_removed = *removed.value;
    m_accessAt.clear();
    // A repeated id keeps its last position, since insert replaces the earlier one: ids a, b, a
    // leave a at 2. The single row applyRows() makes for it then shows that last record.
    for (qsizetype i = 0; i < m_access->size(); ++i)
        m_accessAt.insert(m_access->at(i).id, i);
    m_removedAt.clear();
    for (qsizetype i = 0; i < m_removed->size(); ++i)
        m_removedAt.insert(m_removed->at(i).media.id, i);
    applyRows(rowsOf(*m_access, *m_removed));
    const qint64 count = DriveService::requestCount(*m_access, *m_removed);
    // The service may have been destroyed during the awaits, which sets the QPointer to null, so
    // it is tested again.
    if (m_service)
        m_service->setStorageRequests(count);
    emit stateChanged();
    emit loaded(count);
}

void DriveRequestsModel::clearError()
{
    m_error.reset();
    emit stateChanged();
}

QList<DriveRequestsModel::Row> DriveRequestsModel::rowsOf(const QList<AccessRequest> &access,
                                                          const QList<RemovedFile> &removed)
{
    QList<Row> rows;
    // The 3 leaves room for the access heading, the removed heading and the line below it.
    rows.reserve(access.size() + removed.size() + 3);
    if (!access.isEmpty())
        rows.append({Kind::AccessHeading, {}});
    for (const AccessRequest &request : access)
        rows.append({Kind::Access, request.id});
    if (!removed.isEmpty()) {
        rows.append({Kind::RemovedHeading, {}});
        rows.append({Kind::RemovedLine, {}});
    }
    for (const RemovedFile &file : removed)
        rows.append({Kind::Removed, file.media.id});
    return rows;
}

// Turns m_rows into the wanted order with remove, move and insert steps. With A B C shown and C A
// D wanted, B is removed, C moves from 1 to 0, A already fits and D is inserted at 2.
void DriveRequestsModel::applyRows(const QList<Row> &rows)
{
    // A server that repeats an id shows it once.
    QList<Row> wanted;
    QSet<QString> seen;
    for (const Row &row : rows) {
        const QString key = stateKey(row.kind, row.id);
        if (!seen.contains(key)) {
            seen.insert(key);
            wanted.append(row);
        }
    }
    // Rows no longer listed go, then the rest is put in order: moved where it
    // is listed elsewhere, inserted where it is new.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        // Going from the end keeps the positions still to be visited unchanged when a row is
        // removed.
        if (seen.contains(stateKey(m_rows.at(i).kind, m_rows.at(i).id)))
            continue;
        beginRemoveRows({}, int(i), int(i));
        // The state goes with its row, so an id that is listed again later starts without an old
        // error or progress. The key has to be built before the row is taken out.
        m_states.remove(stateKey(m_rows.at(i).kind, m_rows.at(i).id));
        m_rows.removeAt(i);
        endRemoveRows();
    }
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        if (i < m_rows.size() && m_rows.at(i) == wanted.at(i))
            continue;
        // Rows before i are already final, so the search starts at i. The row at i was just found
        // not to match, so the result is either beyond i, a move up, or -1, a new row.
        const qsizetype from = m_rows.indexOf(wanted.at(i), i);
        if (from > i) {
            beginMoveRows({}, int(from), int(from), {}, int(i));
            m_rows.move(from, i);
            endMoveRows();
        } else {
            beginInsertRows({}, int(i), int(i));
            m_rows.insert(i, wanted.at(i));
            endInsertRows();
        }
    }
    // Rows compare by kind and id alone, so a row that kept its place may still stand for a
    // changed record. The whole range is announced to have it read again.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

QString DriveRequestsModel::stateKey(Kind kind, const QString &id)
{
    // The kind is part of the key because a request and a media item could share an id: with id 7
    // they give "1:7" and "4:7".
    return QString::number(int(kind)) + u':' + id;
}

int DriveRequestsModel::rowOf(Kind kind, const QString &id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).kind == kind && m_rows.at(i).id == id)
            return int(i);
    return -1;
}

const AccessRequest *DriveRequestsModel::request(const QString &id) const
{
    const auto at = m_accessAt.constFind(id);
    // The pointer leads into the held list, so it must not be kept across a reload. A hit also
    // means m_access has a value, as the hash is filled from it.
    return at == m_accessAt.cend() ? nullptr : &m_access->at(*at);
}

const RemovedFile *DriveRequestsModel::removedFile(const QString &id) const
{
    const auto at = m_removedAt.constFind(id);
    return at == m_removedAt.cend() ? nullptr : &m_removed->at(*at);
}

DriveRequestsModel::RowState DriveRequestsModel::state(Kind kind, const QString &id) const
{
    // A row without a stored state gets a default one: not busy, no progress, no error.
    return m_states.value(stateKey(kind, id));
}

void DriveRequestsModel::setState(Kind kind, const QString &id, const RowState &state)
{
    const int row = rowOf(kind, id);
    // A row that left the list keeps no state.
    if (row < 0)
        return;
    const QString key = stateKey(kind, id);
    // A default state is removed instead of stored, so the hash holds only rows that have
    // something to report.
    if (state == RowState{})
        m_states.remove(key);
    else
        m_states.insert(key, state);
    emit dataChanged(index(row), index(row));
}
