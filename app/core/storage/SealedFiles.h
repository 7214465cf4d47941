#pragma once

#include "core/storage/SealedFileError.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>

// Small file-system steps shared by the cipher and the store; every failure
// raises SealedFileError naming the path.
class SealedFiles {
public:
    SealedFiles() = delete;

    static void openForReading(QFile &file);
    // Creates or truncates.
    static void openForWriting(QFile &file);
    // Reads until size bytes or the end of the file; the count read.
    static qsizetype readUpTo(QFile &file, char *buffer, qsizetype size);
    static void writeAll(QFile &file, const char *data, qsizetype size);
    // Flushes Qt's buffer and the kernel's to the disk, then closes.
    static void syncAndClose(QFile &file);
    // Flushes Qt's buffer and closes (for files that need not survive a crash).
    static void flushAndClose(QFile &file);
    static QByteArray readAll(const QString &path);
    // Writes a temporary file of its own beside path, synced, then renames it
    // over path, so path is always either the old or the new content, also
    // when two writes of one path overlap.
    static void writeAtomically(const QString &path, const QByteArray &bytes);
    // A temporary name beside path that no other write uses.
    static QString temporaryFor(const QString &path);
    // Renames source over destination (replacing it).
    static void replace(const QString &source, const QString &destination);
    // Creates the parent folder of path with all missing ancestors.
    static void makeParent(const QString &path);
};
