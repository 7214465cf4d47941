#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

class QWidget;

// The one way a profile or chat photo is chosen: one picture from disk, a
// short GIF as it is, a still picture scaled down and cropped square. The
// result lives in a fresh private folder of its own ("avatar-…"); the caller
// uploads it and removes the folder.
namespace PhotoPicking {

constexpr double kMaxGifSeconds = 3.0;
constexpr int kCropSide = 1024;

bool isGif(const QByteArray &bytes);
// The animation's length in seconds (whole milliseconds), none when it does not decode.
std::optional<double> gifSeconds(const QByteArray &bytes);
// The picture at most 1024 pixels on its longer side (as PNG when scaled),
// else the bytes as given.
QByteArray boundedForCrop(const QByteArray &bytes);

QCoro::Task<std::optional<QString>> pickAndCropPhoto(QWidget *context);

} // namespace PhotoPicking
