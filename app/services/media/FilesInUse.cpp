/*
 * Counts the live leases on each path, so that several readers can hold the same file
 * independently. hold() turns a path into its key, the Lease adds one to that key's count, and its
 * reset or destruction takes one away. isHeld() and paths() read the same mutex-guarded table.
 */
#include "services/media/FilesInUse.h"

#include "core/storage/FileSweep.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

#include <utility>

namespace {

// Uploads and viewers take leases on the UI thread; the lock only keeps a
// worker that asks for the set honest.
struct Held {
    QMutex lock;
    QHash<QString, int> counts;
};

Held &held()
{
    static Held state;
    return state;
}

void add(const QString &key)
{
    Held &state = held();
    const QMutexLocker locker(&state.lock);
    ++state.counts[key];
}

// With two leases on a file the first drop leaves 1 and it stays held; the second reaches 0 and
// erases the entry, since isHeld() tests for presence, not for the number.
void drop(const QString &key)
{
    Held &state = held();
    const QMutexLocker locker(&state.lock);
    const auto it = state.counts.find(key);
    if (it != state.counts.end() && --it.value() <= 0)
        state.counts.erase(it);
}

} // namespace

FilesInUse::Lease::Lease(QString key) : m_path(std::move(key))
{
    if (!m_path.isEmpty())
        add(m_path);
}

// The emptied source drops nothing when destroyed, so the count stays as it was.
FilesInUse::Lease::Lease(Lease &&other) noexcept : m_path(std::exchange(other.m_path, QString()))
{
}

FilesInUse::Lease &FilesInUse::Lease::operator=(Lease &&other) noexcept
{
    if (this != &other) {
        // Gives up the old path first; overwriting it would leave its count raised for good.
        reset();
        m_path = std::exchange(other.m_path, QString());
    }
    return *this;
}

FilesInUse::Lease::~Lease()
{
    reset();
}

void FilesInUse::Lease::reset()
{
    if (!m_path.isEmpty())
        drop(std::exchange(m_path, QString()));
}

FilesInUse::Lease FilesInUse::hold(const QString &path)
{
    // Tested before key(), so an empty path stays empty whatever key() makes of it.
    return Lease(path.isEmpty() ? QString() : key(path));
}

std::vector<FilesInUse::Lease> FilesInUse::holdAll(const QStringList &paths)
{
    std::vector<Lease> leases;
    leases.reserve(paths.size());
    for (const QString &path : paths)
        leases.push_back(hold(path));
    return leases;
}

bool FilesInUse::isHeld(const QString &path)
{
    Held &state = held();
    const QMutexLocker locker(&state.lock);
    return state.counts.contains(key(path));
}

QSet<QString> FilesInUse::paths()
{
    Held &state = held();
    const QMutexLocker locker(&state.lock);
    QSet<QString> all;
    all.reserve(state.counts.size());
    for (auto it = state.counts.cbegin(); it != state.counts.cend(); ++it)
        all.insert(it.key());
    return all;
}

QString FilesInUse::key(const QString &path)
{
    return FileSweep::key(path);
}
