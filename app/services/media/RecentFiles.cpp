/*
 * Builds the rows of the file picker from two sources, the sealed list of files an account sent
 * and its downloads. The stored list holds only paths and times; size, name and existence are
 * looked up on disk at each load, so a file deleted since simply drops out. Sending rewrites the
 * list through a write chain, and rows from all sources pass through the same sorting and
 * duplicate removal.
 */
#include "services/media/RecentFiles.h"

#include "core/storage/EncryptedStore.h"
#include "core/storage/TokenWriteChain.h"
#include "services/media/Download.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>

#include <algorithm>

namespace RecentFilesStore {

EncryptedStore &store()
{
    static EncryptedStore sealed(QStringLiteral("recent_files_v1"));
    return sealed;
}

// One chain for all accounts: each read-change-write of the list has to finish before the next
// starts, or two sends close together would lose one's paths.
TokenWriteChain &chain()
{
    static TokenWriteChain writes;
    return writes;
}

} // namespace RecentFilesStore

std::optional<PickableFile> PickableFile::fromPath(const QString &path, const std::optional<QDateTime> &at,
                                                   const std::optional<QString> &name)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || info.isDir())
        return std::nullopt;
    PickableFile row;
    row.path = path;
    row.size = info.size();
    // Without a given name the text after the last slash or backslash is used; with neither,
    // lastIndexOf gives -1 and the whole path is taken.
    row.name = name.value_or(
        path.mid(std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1));
    // The four characters are the ".kse" ending, so "a.pdf.kse" is shown as "a.pdf". The path
    // keeps the ending, since it must still find the file.
    if (EncryptedStore::isSealed(row.name))
        row.name.chop(4);
    row.at = at.value_or(info.lastModified());
    return row;
}

QList<PickableFile> PickableFile::newestFirst(const QList<std::optional<PickableFile>> &rows)
{
    QList<PickableFile> present;
    for (const std::optional<PickableFile> &row : rows)
        if (row)
            present.append(*row);
    // Sorting comes before the duplicate check, so the row that survives for a path is its latest
    // one. The sort is stable: with equal times the row given first wins.
    std::stable_sort(present.begin(), present.end(),
                     [](const PickableFile &a, const PickableFile &b) { return a.at > b.at; });
    QSet<QString> seen;
    present.removeIf([&](const PickableFile &row) {
        if (seen.contains(row.path))
            return true;
        seen.insert(row.path);
        return false;
    });
    return present;
}

QList<RecentFiles::Entry> RecentFiles::decode(const QJsonValue &value)
{
    QList<Entry> entries;
    for (const QJsonValue &element : value.toArray()) {
        const QJsonObject object = element.toObject();
        const QJsonValue path = object.value(QLatin1String("path"));
        const QJsonValue at = object.value(QLatin1String("at"));
        if (!path.isString() || !at.isString())
            continue;
        // Has to use the same format as encode, or stored entries would be skipped as broken.
        const QDateTime when = QDateTime::fromString(at.toString(), Qt::ISODateWithMs);
        if (when.isValid())
            entries.append({path.toString(), when});
    }
    return entries;
}

QJsonValue RecentFiles::encode(const QList<Entry> &entries)
{
    QJsonArray array;
    for (const Entry &entry : entries)
        array.append(QJsonObject{{QStringLiteral("path"), entry.path},
                                 {QStringLiteral("at"), entry.at.toString(Qt::ISODateWithMs)}});
    return array;
}

QCoro::Task<QList<RecentFiles::Entry>> RecentFiles::read(QString accountId)
{
    const std::optional<QJsonValue> stored = co_await RecentFilesStore::store().readJson(accountId);
    co_return stored ? decode(*stored) : QList<Entry>{};
}

QCoro::Task<QList<PickableFile>> RecentFiles::load(QString accountId, QList<Download> downloads)
{
    QList<std::optional<PickableFile>> rows;
    for (const Entry &entry : co_await read(accountId))
        rows.append(PickableFile::fromPath(entry.path, entry.at));
    for (const Download &download : downloads)
        rows.append(PickableFile::fromPath(download.path, download.downloadedAt, download.fileName));
    QList<PickableFile> sorted = PickableFile::newestFirst(rows);
    // The limit is applied last, so missing files and duplicates take no places away from rows
    // that can be shown.
    if (sorted.size() > kLimit)
        sorted.resize(kLimit);
    co_return sorted;
}

QCoro::Task<> RecentFiles::add(QString accountId, QStringList paths)
{
    co_await RecentFilesStore::chain().run<void>([accountId, paths]() -> QCoro::Task<> {
        const QDateTime now = QDateTime::currentDateTime();
        QList<Entry> entries;
        QSet<QString> given;
        // The new paths share one time and go in front in the order given; old entries for the
        // same paths are then passed over. With 20 stored and 3 new paths, the 3 new and the first
        // 17 stored ones remain.
        for (const QString &path : paths) {
            if (!given.contains(path))
                entries.append({path, now});
            given.insert(path);
        }
        for (const Entry &old : co_await read(accountId))
            if (!given.contains(old.path))
                entries.append(old);
        if (entries.size() > kLimit)
            entries.resize(kLimit);
        co_await RecentFilesStore::store().writeJson(accountId, encode(entries));
    });
}

QCoro::Task<QList<std::pair<QString, QString>>> RecentFiles::plainCopies(QStringList paths)
{
    QList<std::pair<QString, QString>> opened;
    // The result can be shorter than the input, so callers match by the picked path in each pair
    // and not by index.
    for (const QString &path : paths)
        if (const std::optional<QString> copy = co_await EncryptedStore::plainCopyOf(path))
            opened.append({path, *copy});
    co_return opened;
}

QList<PickableFile> RecentFiles::ownFiles(const QList<Download> &downloads, const QStringList &mediaPaths)
{
    QList<std::optional<PickableFile>> rows;
    for (const Download &download : downloads)
        rows.append(PickableFile::fromPath(download.path, download.downloadedAt, download.fileName));
    // No time is known for these, so they sort by the file's last modification. This list has no
    // length limit.
    for (const QString &path : mediaPaths)
        rows.append(PickableFile::fromPath(path));
    return PickableFile::newestFirst(rows);
}
