#include "records/UploadState.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

void UploadState::closeMultipart()
{
    mediaId.reset();
    partSize.reset();
}

void UploadState::discardPrepared()
{
    const std::optional<QString> file = std::exchange(preparedFile, std::nullopt);
    if (!file)
        return;
    QFile::remove(*file);
    // Each copy has a folder of its own; rmdir leaves one that is not empty.
    QDir().rmdir(QFileInfo(*file).absolutePath());
}
