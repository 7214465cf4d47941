// Storage accounting and clearing of MediaIndex: purge by age, sizes per chat
// and in all, clearing one chat or everything. Only own files count, and the
// figures cover only what was measured and actually deleted.
#include "services/media/MediaIndex.h"

#include "core/storage/FileSweep.h"
#include "services/media/OneShot.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

namespace {

// Makes paths comparable as set keys: a\b and a/b both become a/b. The purge passes the deleted
// files and the recorded paths through it alike.
QString normalisedPath(const QString &path)
{
    QString out = path;
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return out;
}

// Every regular file below the folder, links not followed.
QList<QFileInfo> filesBelow(const QString &folder)
{
    QList<QFileInfo> files;
    // No folder is no files, never the working folder.
    if (folder.isEmpty())
        return files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isFile() && !info.isSymLink())
            files.append(info);
    }
    return files;
}

} // namespace

// Deletes by the time of last modification. Only files whose removal succeeded are counted and
// added to the set, so the caller drops no entry of a file that is still there.
QCoro::Task<qint64> MediaIndex::purgeFolder(QString folder, QDateTime cutOff, QSet<QString> &deleted)
{
    qint64 freed = 0;
    for (const QFileInfo &info : filesBelow(folder)) {
        // A file changed exactly at the cut-off stays.
        if (info.lastModified() >= cutOff)
            continue;
        const qint64 size = info.size();
        if (QFile::remove(info.absoluteFilePath())) {
            freed += size;
            deleted.insert(normalisedPath(info.absoluteFilePath()));
        }
    }
    co_return freed;
}

// Works from the folders, so old files without an index entry go too; the entries are then matched
// against what was deleted.
QCoro::Task<qint64> MediaIndex::purgeOlderThan(std::chrono::seconds age)
{
    QPointer<MediaIndex> self(this);
    if (!m_support)
        m_support = directoryFor();
    // An age of 86400 seconds puts the cut-off one day back.
    const QDateTime cutOff = QDateTime::currentDateTime().addSecs(-age.count());
    QSet<QString> deleted;
    qint64 freed = 0;
    for (const QString &name : {QStringLiteral("downloads"), QStringLiteral("sent-media")})
        freed += co_await purgeFolder(ownFolder(name), cutOff, deleted);
    // The files are already gone at this point, so the freed bytes are returned even if the index
    // no longer exists.
    if (!self || deleted.isEmpty())
        co_return freed;
    // keys() returns a separate list, so entries can be dropped during the loop.
    for (const QString &id : m_paths.keys()) {
        if (!deleted.contains(normalisedPath(QFileInfo(m_paths.value(id)).absoluteFilePath())))
            continue;
        forgetEntry(id);
        dropPlain(id);
    }
    notify();
    co_await persist();
    co_return freed;
}

QCoro::Task<QHash<QString, qint64>> MediaIndex::bytesByChat()
{
    if (!m_support)
        m_support = directoryFor();
    QHash<QString, qint64> sizes;
    for (auto it = m_paths.cbegin(); it != m_paths.cend(); ++it) {
        if (!isOwn(it.value()))
            continue;
        const QFileInfo info(it.value());
        // An entry whose file has disappeared adds nothing.
        if (!info.isFile())
            continue;
        sizes[m_chats.value(it.key())] += info.size();
    }
    co_return sizes;
}

// Measures the folders themselves, so files without an entry count here although bytesByChat
// leaves them out.
QCoro::Task<qint64> MediaIndex::ownBytes()
{
    if (directoryFor().isEmpty())
        co_return 0;
    co_return co_await FileSweep::measure(
        {ownFolder(QStringLiteral("downloads")), ownFolder(QStringLiteral("sent-media"))});
}

QCoro::Task<qint64> MediaIndex::clearChat(QString chatId)
{
    QPointer<MediaIndex> self(this);
    if (!m_support)
        m_support = directoryFor();
    // Collected up front, because the loop below changes the maps searched here. Files outside the
    // own folders are left out and are neither deleted nor forgotten.
    QStringList ids;
    for (auto it = m_chats.cbegin(); it != m_chats.cend(); ++it) {
        if (it.value() == chatId && m_paths.contains(it.key()) && isOwn(m_paths.value(it.key())))
            ids << it.key();
    }
    qint64 freed = 0;
    for (const QString &id : std::as_const(ids)) {
        // Signals a download of this media to stop before its file is removed.
        cancel(id);
        const QString path = m_paths.value(id);
        const QFileInfo info(path);
        // Only bytes that were really given back count.
        if (info.isFile()) {
            const qint64 size = info.size();
            if (QFile::remove(path))
                freed += size;
        }
        // The entry goes even when the file could not be deleted; only the freed bytes depend on
        // that.
        forgetEntry(id);
        dropPlain(id);
    }
    if (!ids.isEmpty() && self) {
        notify();
        co_await persist();
    }
    co_return freed;
}

// Signals all downloads to stop, drops the entries of own files and then removes both folders
// whole, including files that have no entry. Entries that point elsewhere keep their path and
// chat.
QCoro::Task<> MediaIndex::clearOwnCopies()
{
    for (const auto &signal : std::as_const(m_cancels))
        signal->fire();
    if (!m_support)
        m_support = directoryFor();
    for (const QString &id : m_paths.keys()) {
        if (!isOwn(m_paths.value(id)))
            continue;
        m_paths.remove(id);
        dropPlain(id);
    }
    // Runs after the paths were dropped, so a chat stays recorded only for media that still have a
    // path.
    for (const QString &id : m_chats.keys()) {
        if (!m_paths.contains(id))
            m_chats.remove(id);
    }
    for (const QString &name : {QStringLiteral("downloads"), QStringLiteral("sent-media")}) {
        const QString folder = ownFolder(name);
        // An empty name would make QDir mean the working folder, which must not be removed.
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }
    m_confirmed.clear();
    m_stopped.clear();
    notify();
    co_await persist();
}
