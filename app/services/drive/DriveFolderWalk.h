#pragma once

#include "services/drive/DriveUploadQueue.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <optional>

// Turns a folder chosen on the disk into upload entries: every file in it and
// its sub-folders, each with the folder's own name followed by the
// sub-folders between it and the file. Symbolic links are never followed nor
// uploaded, and folders without files make no entry. Any folder that cannot be
// read abandons the whole walk (none), so a partial tree is never uploaded.
namespace DriveFolderWalk {

// The folder's own name: the last non-empty segment of its path.
QString folderName(const QString &folder);
// The walk itself, on the calling thread; files in path order.
std::optional<QList<DriveUploadQueue::File>> entries(const QString &folder);
// The same on a worker thread, so a large tree does not stop the window.
QCoro::Task<std::optional<QList<DriveUploadQueue::File>>> entriesAsync(QString folder);

// For tests: folders the walk meets as refused by the system, the way a
// folder without read permission is refused to anyone but the superuser.
// Set it before a walk starts; empty (the default) leaves the system's word.
void setRefusedFolders(std::function<bool(const QString &folder)> refused);

} // namespace DriveFolderWalk
