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

} // namespace MediaFile
