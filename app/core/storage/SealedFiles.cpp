/*
 * Wraps QFile and a few C calls so that a failed step ends in a SealedFileError and callers need
 * no return checks. The open, read, write and close steps work in that order on a QFile the caller
 * owns; syncAndClose and flushAndClose leave it open when they throw. writeAtomically joins
 * temporaryFor, writeAll, syncAndClose and replace into one whole-file write.
 */
#include "core/storage/SealedFiles.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

[[noreturn]] void fail(const QString &what, const QString &path, const QString &error)
{
    throw SealedFileError(what + QStringLiteral(" ") + path + QStringLiteral(": ") + error);
}

} // namespace

void SealedFiles::openForReading(QFile &file)
{
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("could not read"), file.fileName(), file.errorString());
}

void SealedFiles::openForWriting(QFile &file)
{
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("could not write"), file.fileName(), file.errorString());
}

// QFile::read may return fewer bytes than asked, so it is repeated: with size 10 and 7 bytes left,
// the rounds give 7 and then 0, and 7 comes back. A count below size therefore means the end of
// the file, not an error.
qsizetype SealedFiles::readUpTo(QFile &file, char *buffer, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        const qint64 got = file.read(buffer + done, size - done);
        if (got < 0)
            fail(QStringLiteral("could not read"), file.fileName(), file.errorString());
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

void SealedFiles::writeAll(QFile &file, const char *data, qsizetype size)
{
    if (file.write(data, size) != size)
        fail(QStringLiteral("could not write"), file.fileName(), file.errorString());
}

// The order counts: fsync covers just what the kernel already has, so Qt's buffer is flushed
// first, and the handle is valid only until close.
void SealedFiles::syncAndClose(QFile &file)
{
    if (!file.flush())
        fail(QStringLiteral("could not write"), file.fileName(), file.errorString());
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0)
        fail(QStringLiteral("could not sync"), file.fileName(), QString::fromLocal8Bit(std::strerror(errno)));
#endif
    file.close();
}

void SealedFiles::flushAndClose(QFile &file)
{
    if (!file.flush())
        fail(QStringLiteral("could not write"), file.fileName(), file.errorString());
    file.close();
}

QByteArray SealedFiles::readAll(const QString &path)
{
    QFile file(path);
    openForReading(file);
    QByteArray bytes = file.readAll();
    // QFile::readAll returns what it got, perhaps nothing, when reading fails, so error() tells a
    // failure from an empty file.
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("could not read"), path, file.errorString());
    return bytes;
}

QString SealedFiles::temporaryFor(const QString &path)
{
    QByteArray suffix(8, Qt::Uninitialized);
    QRandomGenerator::system()->generate(suffix.begin(), suffix.end());
    return path + QStringLiteral(".tmp-") + QString::fromLatin1(suffix.toHex());
}

void SealedFiles::writeAtomically(const QString &path, const QByteArray &bytes)
{
    const QString temporary = temporaryFor(path);
    QFile file(temporary);
    try {
        // A fresh name only: never truncate a file someone else is writing.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            fail(QStringLiteral("could not write"), temporary, file.errorString());
        writeAll(file, bytes.constData(), bytes.size());
        // Synced before the rename, or a crash could leave path naming a file whose data never
        // reached the disk.
        syncAndClose(file);
        replace(temporary, path);
    } catch (...) {
        file.close();
        QFile::remove(temporary);
        throw;
    }
}

void SealedFiles::replace(const QString &source, const QString &destination)
{
    // QFile::rename refuses to replace; rename(2) replaces atomically.
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) != 0)
        fail(QStringLiteral("could not rename to"), destination, QString::fromLocal8Bit(std::strerror(errno)));
}

void SealedFiles::makeParent(const QString &path)
{
    // A relative path is resolved against the current folder; mkpath also succeeds if the folder
    // already exists.
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent))
        fail(QStringLiteral("could not create"), parent, QStringLiteral("mkpath failed"));
}
