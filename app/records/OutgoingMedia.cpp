/*
 * Answers name and size questions from the local path.
 */
#include "records/OutgoingMedia.h"

#include <QtCore/QFileInfo>

QString OutgoingMedia::fileName() const
{
    return QFileInfo(file).fileName();
}

qint64 OutgoingMedia::size() const
{
    const QFileInfo info(file);
    // A folder gives 0 too.
    return info.exists() && info.isFile() ? info.size() : 0;
}
