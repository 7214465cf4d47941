#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

// A picture made ready to upload as a sticker: its bytes and their type
// ("image/png", "image/webp" or "image/gif").
struct PreparedSticker {
    QByteArray bytes;
    QString mimeType;
};

// What a background preparation gives: the sticker, or the message of the
// StickerFileError that refused the picture.
struct StickerPreparation {
    std::optional<PreparedSticker> sticker;
    std::optional<QString> error;
};

// The largest sticker the server takes, in bytes.
inline constexpr qint64 kMaxStickerBytes = 1024 * 1024;
// The longer side of a still sticker, in pixels.
inline constexpr int kStickerSide = 512;

// Checks and converts a picture: animated GIF and WebP pass unchanged, still
// pictures that fit 512×512 as PNG or WebP pass unchanged, anything else is
// scaled to fit and encoded as PNG. Raises StickerFileError.
PreparedSticker prepareStickerBytes(const QByteArray &bytes, const QString &fileName);

// prepareStickerBytes on a worker thread; the picture is decoded and encoded
// there, never on the UI thread. Any failure other than a refusal is raised.
QCoro::Task<StickerPreparation> prepareStickerInBackground(QByteArray bytes, QString fileName);
