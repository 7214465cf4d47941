#pragma once

#include "records/TextEntity.h"

#include <QtCore/QList>

#include <optional>

// One piece of a long text with its spans, offsets relative to the piece.
struct TextChunk {
    QString body;
    QList<TextEntity> entities;
    bool operator==(const TextChunk &) const = default;
};

// The largest message and caption the server takes, in code points.
inline constexpr qsizetype kMaxMessageCodePoints = 4096;

// Cuts a text into chunks of at most `max` code points, preferring a newline and
// then a space in the second half of each window; spans crossing a cut appear in
// both chunks, clipped.
QList<TextChunk> splitLongText(const QString &text, const QList<TextEntity> &entities,
                               qsizetype max = kMaxMessageCodePoints);

// None when the caption may be sent, else the message saying why not.
std::optional<QString> captionTooLong(const QString &caption);

// The address the copy-link action of a message copies, or none.
std::optional<QString> linkInMessage(const std::optional<QString> &body,
                                     const std::optional<QList<TextEntity>> &entities);

// A safe file name for a long text sent as a ".txt" file.
QString txtFileName(const QString &typedName);
