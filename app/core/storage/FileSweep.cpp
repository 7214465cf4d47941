/*
 * Walks the regular files below a folder and either adds up their sizes or deletes them. Both jobs
 * share one walker, and their coroutine forms run the plain functions on a single-threaded pool,
 * with the arguments copied into the job. Spared files are matched by cleaned absolute path, so
 * the caller's set must hold paths in that same form. Folders themselves stay, even when the sweep
 * empties them.
 */
#include "core/storage/FileSweep.h"

#include "core/AppExit.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThreadPool>

#include <functional>

namespace {

void eachFileBelow(const QString &folder, const std::function<void(const QFileInfo &)> &visit)
{
    if (folder.isEmpty())
        return;
    // Without FollowSymlinks the iterator never descends through a linked
    // folder; NoSymLinks leaves linked files out of the listing.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // The System filter also lists sockets, FIFOs and devices on Unix; isFile() drops them
        // here.
        if (!info.isSymLink() && info.isFile())
            visit(info);
    }
}

} // namespace

// One thread: sweeps and measures queue behind each other instead of racing
// over the same files, and the disk is not asked for more at once.
QThreadPool &FileSweep::worker()
{
    // Created once, on first use. A job must not wait for another job of this pool, since the only
    // thread would be the one waiting.
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool();
        made->setMaxThreadCount(1);
        AppExit::drainAtTeardown(*made);
        return made;
    }();
    return *pool;
}

QString FileSweep::key(const QString &path)
{
    // Purely textual: "/data/a/../b" becomes "/data/b", and links are not resolved.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

qint64 FileSweep::sizeBelow(const QStringList &folders)
{
    qint64 total = 0;
    for (const QString &folder : folders)
        eachFileBelow(folder, [&total](const QFileInfo &info) { total += std::max<qint64>(0, info.size()); });
    return total;
}

FileSweep::Swept FileSweep::removeBelow(const QString &folder, const QSet<QString> &spared,
                                        const InUse &inUse)
{
    Swept swept;
    eachFileBelow(folder, [&](const QFileInfo &info) {
        const QString path = info.absoluteFilePath();
        const QString pathKey = key(path);
        // A spared path settles the matter without calling inUse; otherwise inUse is asked just
        // before the delete.
        if (spared.contains(pathKey) || (inUse && inUse(pathKey)))
            ++swept.spared;
        else if (QFile::remove(path))
            ++swept.removed;
        else
            ++swept.skipped;
    });
    return swept;
}

QCoro::Task<qint64> FileSweep::measure(QStringList folders)
{
    co_return co_await QtConcurrent::run(&worker(), [folders] { return sizeBelow(folders); });
}

QCoro::Task<FileSweep::Swept> FileSweep::sweep(QString folder, QSet<QString> spared, InUse inUse)
{
    co_return co_await QtConcurrent::run(
        &worker(), [folder, spared, inUse] { return removeBelow(folder, spared, inUse); });
}
