#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

// The room left on disks, for work that writes large files.
namespace FreeSpace {

// Tells the free bytes for a folder; -1 when it cannot tell.
using Probe = std::function<qint64(const QString &folder)>;

// The free bytes of the disk a folder is (or will be) on, read from its
// nearest existing folder; -1 when the system cannot tell.
qint64 bytesFreeFor(const QString &folder);

// Whether every folder has at least `bytes` free; a folder whose free space
// cannot be told does not stand in the way.
bool roomFor(qint64 bytes, const QStringList &folders, const Probe &probe = bytesFreeFor);

} // namespace FreeSpace
