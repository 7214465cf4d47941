#pragma once

#include "records/Media.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <optional>

class AppScope;

// Where a viewer finds a media's bytes on this machine.
namespace MediaFile {

// The plain local copy: the indexed file, a finished download, a saved copy,
// else the opened copy of a sealed kept file; none when there is none.
QCoro::Task<std::optional<QString>> localCopy(AppScope *scope, Media media);
// The media's address made absolute; none without an address.
std::optional<QString> absoluteUrl(const Media &media);
bool isVideo(const Media &media);
// Starts the media's download and returns at once; how it goes shows through
// the media index (its progress and, at the end, the local file).
void startDownload(AppScope *scope, const Media &media, std::optional<QString> chatId);
// While a video streams its whole file downloads too, when none runs yet and
// the automatic download rules allow a video of its size now: the stream
// cache's file is the one the download completes, so no byte is fetched twice.
void downloadAlongside(AppScope *scope, const Media &media, std::optional<QString> chatId);

} // namespace MediaFile
