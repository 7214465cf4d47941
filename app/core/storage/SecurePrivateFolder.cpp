#include "core/storage/SecurePrivateFolder.h"

#include "core/storage/SealedFileError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

[[noreturn]] void refuse(const QString &path, const QString &why)
{
    throw SealedFileError(QStringLiteral("unsafe private folder ") + path + QStringLiteral(": ") + why);
}

#ifdef Q_OS_UNIX
// Checks an existing entry; false when it does not exist.
bool checkExisting(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        if (errno == ENOENT)
            return false;
        refuse(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (S_ISLNK(info.st_mode))
        refuse(path, QStringLiteral("is a symbolic link"));
    if (!S_ISDIR(info.st_mode))
        refuse(path, QStringLiteral("is not a folder"));
    if (info.st_uid != ::getuid())
        refuse(path, QStringLiteral("owned by another user"));
    // Only the owner could have loosened the mode, so tightening it is safe.
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        refuse(path, QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}
#endif

} // namespace

void SecurePrivateFolder::ensure(const QString &path)
{
#ifdef Q_OS_UNIX
    if (checkExisting(path))
        return;
    const QByteArray native = QFile::encodeName(path);
    // mkdir refuses to follow a name someone planted meanwhile; check again.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        refuse(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!checkExisting(path))
        refuse(path, QStringLiteral("vanished"));
#else
    if (!QDir().mkpath(path))
        refuse(path, QStringLiteral("could not be created"));
#endif
}

bool SecurePrivateFolder::isSafeOrAbsent(const QString &path)
{
#ifdef Q_OS_UNIX
    try {
        checkExisting(path);
        return true;
    } catch (const SealedFileError &) {
        return false;
    }
#else
    Q_UNUSED(path);
    return true;
#endif
}

QString SecurePrivateFolder::defaultRoot()
{
    static const QString root = chooseRoot(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath());
    return root;
}

// Only this user can make names in the runtime folder; under the shared
// temporary folder anyone can, so a name another user took first is passed
// over for a fresh one of this process's own.
QString SecurePrivateFolder::chooseRoot(const QString &runtime, const QString &temporary)
{
#ifdef Q_OS_UNIX
    const QString user = QString::number(::getuid());
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        try {
            if (checkExisting(runtime)) {
                const QString root = runtime + QStringLiteral("/kestrano");
                ensure(root);
                return root;
            }
        } catch (const SealedFileError &) {
        }
    }
    const QString usual = temporary + QStringLiteral("/kestrano-") + user;
    try {
        ensure(usual);
        return usual;
    } catch (const SealedFileError &) {
    }
    QByteArray fresh = QFile::encodeName(usual + QStringLiteral("-XXXXXX"));
    if (::mkdtemp(fresh.data()))
        return QFile::decodeName(fresh);
    return usual;
#else
    Q_UNUSED(runtime);
    return temporary + QStringLiteral("/kestrano-") + qEnvironmentVariable("USERNAME");
#endif
}
