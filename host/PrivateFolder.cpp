/*
 * Makes or checks a folder that belongs to the current user alone. On Unix, ensure opens the
 * folder first and then judges and corrects it through that descriptor, so the path is not looked
 * up again between the check and the mode change. Elsewhere it tests only the kind of the path and
 * creates what is missing. makeFresh finds an unused name beside the given path and returns an
 * empty string on failure.
 */
#include "PrivateFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

#ifdef Q_OS_UNIX
// Opens the folder itself, never what a link points to, so the checks below
// and the mode change act on one and the same object.
int openFolder(const QByteArray &path)
{
    // With O_NOFOLLOW a link as the last part of the path makes the open fail, and O_DIRECTORY
    // refuses other kinds of file.
    return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool checkOpened(int fd, QString *error)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Ownership is settled before the mode is touched. The mask 07777 covers the set-id and sticky
    // bits too: 0755 and 01700 are both changed to 0700, while an exact 0700 needs no call.
    if (info.st_uid != ::geteuid()) {
        setError(error, QStringLiteral("owned by another user"));
        return false;
    }
    if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}
#endif

} // namespace

bool PrivateFolder::ensure(const QString &path, QString *error)
{
    if (path.isEmpty()) {
        setError(error, QStringLiteral("no folder"));
        return false;
    }
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    int fd = openFolder(native);
    if (fd < 0 && errno == ENOENT) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // EEXIST is let through because another start may have made the folder since the first
        // open; the second open and checkOpened then judge what is there.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            setError(error, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        fd = openFolder(native);
    }
    if (fd < 0) {
        // Kept at once, since later calls may overwrite errno.
        const int code = errno;
        setError(error, code == ELOOP || code == ENOTDIR ? QStringLiteral("not a folder (or a symbolic link)")
                                                         : QString::fromLocal8Bit(std::strerror(code)));
        return false;
    }
    const bool ok = checkOpened(fd, error);
    ::close(fd);
    return ok;
#else
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        setError(error, QStringLiteral("not a folder (or a symbolic link)"));
        return false;
    }
    if (!QDir().mkpath(path)) {
        setError(error, QStringLiteral("cannot create it"));
        return false;
    }
    return true;
#endif
}

QString PrivateFolder::makeFresh(const QString &path)
{
#ifdef Q_OS_UNIX
    // mkdtemp replaces the six X in this buffer, so the result is read back from the same array.
    QByteArray name = QFile::encodeName(path + QStringLiteral("-XXXXXX"));
    return ::mkdtemp(name.data()) ? QFile::decodeName(name) : QString();
#else
    QString fresh;
    for (int n = 1; n < 100 && fresh.isEmpty(); ++n) {
        const QString candidate = path + QLatin1Char('-') + QString::number(n);
        if (!QFileInfo::exists(candidate) && ensure(candidate))
            fresh = candidate;
    }
    return fresh;
#endif
}
