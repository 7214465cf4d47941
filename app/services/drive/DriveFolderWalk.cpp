/*
 * Walks a chosen folder with std::filesystem and lists its regular files as upload entries. The
 * root is checked first, then each entry is examined without following links, and the first error
 * makes the whole answer none. Found files are sorted by relative path, which is dropped before
 * the list is returned. entriesAsync() runs the same walk on the global thread pool.
 */
#include "services/drive/DriveFolderWalk.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QThreadPool>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace DriveFolderWalk {

namespace {

std::function<bool(const QString &)> &refusedFolders()
{
    static std::function<bool(const QString &)> refused;
    return refused;
}

// A folder refused by the tests' stand-in: read as one the system refused.
bool refused(const fs::path &folder)
{
    const auto &check = refusedFolders();
    return check && check(QString::fromStdU16String(folder.u16string()));
}

} // namespace

void setRefusedFolders(std::function<bool(const QString &folder)> check)
{
    refusedFolders() = std::move(check);
}

QString folderName(const QString &folder)
{
    // Backslashes count as separators too: "C:\Pics\Trip\" and "/home/Trip/" both give "Trip",
    // while "/" gives an empty name.
    const QStringList parts = QString(folder).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

std::optional<QList<DriveUploadQueue::File>> entries(const QString &folder)
{
    const fs::path root = fs::path(folder.toStdU16String());
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(root, error)) || error) {
        // A link to a folder was chosen: follow that one step only.
        if (!fs::is_directory(fs::status(root, error)) || error)
            return std::nullopt;
    }
    const QString own = folderName(folder);
    QList<std::pair<QString, DriveUploadQueue::File>> found;
    if (refused(root))
        return std::nullopt;
    // No follow_directory_symlink and no skip_permission_denied: a linked
    // folder is a plain entry, an unreadable one an error.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
    if (error)
        return std::nullopt;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return std::nullopt;
        // The link itself is examined, not its target, so a link to a file is not regular and gets
        // skipped.
        const fs::file_status status = it->symlink_status(error);
        // A refused sub-folder is caught here, before the next increment would enter it.
        if (error || (fs::is_directory(status) && refused(it->path())))
            return std::nullopt;
        if (!fs::is_regular_file(status))
            continue;
        const fs::path relative = it->path().lexically_relative(root);
        // For Trip/a/b.txt with Trip chosen, the segments become Trip, a; the file name is not
        // among them.
        QStringList segments;
        if (!own.isEmpty())
            segments.append(own);
        for (const fs::path &part : relative.parent_path()) {
            const QString name = QString::fromStdU16String(part.u16string());
            if (!name.isEmpty() && name != QStringLiteral("."))
                segments.append(name);
        }
        found.append({QString::fromStdU16String(relative.generic_u16string()),
                      DriveUploadQueue::File{QString::fromStdU16String(it->path().u16string()), segments}});
    }
    // A failed increment turns the iterator into the end, so the loop stops without its own check
    // seeing the error.
    if (error)
        return std::nullopt;
    // Directory order is unspecified. The comparison goes by UTF-16 unit, so "B.txt" comes before
    // "a.txt".
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<DriveUploadQueue::File> out;
    out.reserve(found.size());
    for (auto &entry : found)
        out.append(std::move(entry.second));
    return out;
}

QCoro::Task<std::optional<QList<DriveUploadQueue::File>>> entriesAsync(QString folder)
{
    co_return co_await QtConcurrent::run(QThreadPool::globalInstance(), [folder] { return entries(folder); });
}

} // namespace DriveFolderWalk
