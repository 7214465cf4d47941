#pragma once

#include "records/Media.h"

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>

#include <optional>

// The on-screen sizes of media in the thread, in logical pixels. "available"
// is the width the bubble may use; "wide" is the pane's wide layout (at least
// 700 wide). Pure functions.
namespace MediaSizes {

// A photo or video standing alone; GIFs follow gifBubbleSize.
QSizeF mediaBubbleSize(const Media &media, bool wide, qreal available);
QSizeF gifBubbleSize(std::optional<qreal> aspect, bool wide, qreal available);
qreal albumWidth(bool wide, qreal available);
qreal fileBubbleWidth(bool wide, qreal available);
qreal audioBubbleWidth(bool wide, qreal available);
// A voice note's row is this wide whatever the bubble's width.
constexpr qreal kVoiceWidth = 220;

// The tiles of an album of `count` items laid out `width` wide: a full-width
// top tile from three items on, then rows of two or three tiles whose
// heights follow the items' width / height ratios (none: 1.0, or 4/3 for the
// top tile). Tiles are 2 apart.
QList<QRectF> albumMosaic(int count, qreal width, const QList<std::optional<qreal>> &ratios = {});

// width / height when both are known and at least 1.
std::optional<qreal> aspectOf(const Media &media);

} // namespace MediaSizes
