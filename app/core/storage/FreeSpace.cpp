/*
 * Reads the free bytes of the disk behind a folder and judges, through a replaceable probe,
 * whether a write fits.
 */
#include "core/storage/FreeSpace.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStorageInfo>

qint64 FreeSpace::bytesFreeFor(const QString &folder)
{
    // A folder not made yet lives on the disk of its nearest existing parent.
    QFileInfo existing(folder);
    // With only /data present, /data/new/sub steps to /data/new, then stops at /data.
    while (!existing.exists() && !existing.isRoot()) {
        const QString parent = existing.absolutePath();
        if (parent == existing.absoluteFilePath())
            break;
        existing = QFileInfo(parent);
    }
    const QStorageInfo disk(existing.absoluteFilePath());
    return disk.isValid() && disk.isReady() ? disk.bytesAvailable() : -1;
}

bool FreeSpace::roomFor(qint64 bytes, const QStringList &folders, const Probe &probe)
{
    for (const QString &folder : folders) {
        const qint64 free = probe ? probe(folder) : -1;
        // For 500 bytes, 499 refuses but -1 passes.
        if (free >= 0 && free < bytes)
            return false;
    }
    return true;
}
