/*
 * Mirrors a queue of uploads as list rows, leaving out cancelled ones. A row keeps a shared
 * pointer to its upload plus a copy of the status, progress and error last shown, because the
 * upload objects change in place and the copy is what reveals a difference. The queue's changed
 * signal leads to follow(), which first brings the set of rows in line by removing and inserting,
 * then compares the copies and signals the rows that differ. Views therefore keep their selection
 * and scroll position, as the model is never reset.
 */
#include "models/UploadQueueModel.h"

#include <QtCore/QSet>

using namespace Qt::StringLiterals;

UploadQueueModel::UploadQueueModel(DriveUploadQueue *queue, QObject *parent)
    : QAbstractListModel(parent), m_queue(queue)
{
    if (!queue)
        return;
    // Fills the rows directly without insert signals, since no view can be attached during
    // construction.
    for (const std::shared_ptr<DriveUpload> &upload : queue->items()) {
        if (upload->status != UploadStatus::Cancelled)
            m_rows.append({upload, upload->status, upload->progress, upload->error});
    }
    connect(queue, &DriveUploadQueue::changed, this, &UploadQueueModel::follow);
}

int UploadQueueModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant UploadQueueModel::data(const QModelIndex &index, int role) const
{
    // Refuses indexes that are invalid, out of range or from another model, so the lookup below
    // stays within the rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Shown &row = m_rows.at(index.row());
    switch (role) {
    case UploadIdRole:
        return row.upload->id;
    case Qt::DisplayRole:
    case PathRole:
        return row.upload->path;
    case StatusRole:
        // Status, progress and error come from the row's copy, not the live upload, so a view sees
        // them change together with the signal from follow().
        return int(row.status);
    case ProgressRole:
        return row.progress;
    case ErrorRole:
        return row.error.value_or(QString());
    case Qt::AccessibleTextRole: {
        QString text = row.upload->path + u", "_s;
        switch (row.status) {
        case UploadStatus::Waiting:
            return text + u"waiting"_s;
        case UploadStatus::Uploading:
            // Progress is a fraction: 0.426 reads "43% uploaded".
            return text + QString::number(qRound(row.progress * 100)) + u"% uploaded"_s;
        case UploadStatus::Done:
            return text + u"uploaded"_s;
        case UploadStatus::Error:
            return text + row.error.value_or(QString());
        case UploadStatus::Cancelled:
            return text + u"cancelled"_s;
        }
        return text;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> UploadQueueModel::roleNames() const
{
    return {{UploadIdRole, "uploadId"},
            {PathRole, "path"},
            {StatusRole, "status"},
            {ProgressRole, "progress"},
            {ErrorRole, "error"}};
}

std::shared_ptr<DriveUpload> UploadQueueModel::uploadAt(const QModelIndex &index) const
{
    // An index of a proxy placed on top gives null; it has to be mapped to this model first.
    if (!index.isValid() || index.model() != this || index.row() >= m_rows.size())
        return nullptr;
    return m_rows.at(index.row()).upload;
}

int UploadQueueModel::runningCount() const
{
    int count = 0;
    for (const Shown &row : m_rows) {
        // Counts by the copied status, so the number matches the rows shown and moves on when
        // follow() has run.
        if (row.status == UploadStatus::Waiting || row.status == UploadStatus::Uploading)
            ++count;
    }
    return count;
}

void UploadQueueModel::follow()
{
    if (!m_queue)
        return;
    // Plain pointers are enough to identify uploads here: the queue holds these and the rows hold
    // theirs, so no address can be reused while the two are compared.
    QList<DriveUpload *> wanted;
    for (const std::shared_ptr<DriveUpload> &upload : m_queue->items()) {
        if (upload->status != UploadStatus::Cancelled)
            wanted.append(upload.get());
    }
    bool sameRows = wanted.size() == m_rows.size();
    for (qsizetype i = 0; sameRows && i < wanted.size(); ++i)
        sameRows = wanted.at(i) == m_rows.at(i).upload.get();
    if (!sameRows) {
        // The queue keeps the order of what it holds: rows only leave or
        // arrive. Leaving ones go first, from the end, in runs.
        const QSet<DriveUpload *> kept(wanted.cbegin(), wanted.cend());
        // Going from the end keeps the numbers of rows still to be checked valid. With rows A B C
        // D E and A, D kept, E goes first as 4 to 4, then B and C together as 1 to 2.
        for (qsizetype last = m_rows.size() - 1; last >= 0;) {
            if (kept.contains(m_rows.at(last).upload.get())) {
                --last;
                continue;
            }
            qsizetype first = last;
            while (first > 0 && !kept.contains(m_rows.at(first - 1).upload.get()))
                --first;
            beginRemoveRows({}, int(first), int(last));
            m_rows.remove(first, last - first + 1);
            endRemoveRows();
            last = first - 1;
        }
        const QList<std::shared_ptr<DriveUpload>> &items = m_queue->items();
        // Gives back the shared pointer for a plain one, so that a new row shares ownership of its
        // upload.
        QHash<DriveUpload *, std::shared_ptr<DriveUpload>> byPointer;
        for (const std::shared_ptr<DriveUpload> &upload : items)
            byPointer.insert(upload.get(), upload);
        // By now the rows are a subset of the wanted list. With rows A D and A B C D wanted, A
        // matches, then B and C are inserted as rows 1 to 2, and i goes on at 3, where D matches.
        // Past the last held row, the rest is inserted in one run.
        for (qsizetype i = 0; i < wanted.size();) {
            if (i < m_rows.size() && m_rows.at(i).upload.get() == wanted.at(i)) {
                ++i;
                continue;
            }
            qsizetype end = i;
            // The rows held are in the wanted order: insert up to the next one.
            while (end < wanted.size() && !(i < m_rows.size() && m_rows.at(i).upload.get() == wanted.at(end)))
                ++end;
            beginInsertRows({}, int(i), int(end - 1));
            for (qsizetype k = i; k < end; ++k) {
                const std::shared_ptr<DriveUpload> &upload = byPointer.value(wanted.at(k));
                // The copies are taken fresh here, so the comparison below finds nothing to report
                // for a new row unless its upload changes meanwhile.
                m_rows.insert(k, {upload, upload->status, upload->progress, upload->error});
            }
            endInsertRows();
            i = end;
        }
    }
    // What changed in rows already shown: one signal per run of changed rows.
    qsizetype runStart = -1;
    // Closes the open run, if there is one; end is the row after its last. If rows 2 and 3
    // changed, the unchanged row 4 calls flush(4), which signals 2 to 3.
    const auto flush = [this, &runStart](qsizetype end) {
        if (runStart >= 0)
            emit dataChanged(index(int(runStart)), index(int(end - 1)),
                             {StatusRole, ProgressRole, ErrorRole, Qt::AccessibleTextRole});
        runStart = -1;
    };
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        Shown &row = m_rows[i];
        const DriveUpload &now = *row.upload;
        const bool differs =
            row.status != now.status || row.progress != now.progress || row.error != now.error;
        if (differs) {
            // The copy is updated before the run is signalled, so views that read back at once get
            // the new values.
            row.status = now.status;
            row.progress = now.progress;
            row.error = now.error;
            if (runStart < 0)
                runStart = i;
        } else {
            flush(i);
        }
    }
    // Signals a run that reaches the last row, which no unchanged row has closed.
    flush(m_rows.size());
}
