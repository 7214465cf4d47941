#pragma once

#include "records/Media.h"

#include <QtCore/QRectF>
#include <QtCore/QSizeF>

#include <optional>

class HoverPicture;
class QPainter;
class QWidget;

// The picture of one sticker, drawn by every sticker view: fitted into a
// square box at the box's pixel size from the sealed image cache, an empty
// box while it loads, and a muted smiling face ("Sticker unavailable") when
// there is no picture to show. An address the server refuses is renewed
// through the media index of the chat store above the view. Still (the
// first frame of an animated one) unless a player is given, or the view
// lets it play in place.
namespace StickerPicture {

// The size of the picture inside a square box of that side: the box for
// media without a width or height, else the media scaled to fit.
QSizeF fit(const std::optional<Media> &media, qreal side);
// The address the picture is read from; empty when it cannot be shown.
QString addressOf(const std::optional<Media> &media);
// Draws the picture centred in `box`. `target` is repainted once a picture
// that was still loading is there. With `animation`, the picture plays in
// it (the still picture stands in until its first frame is read).
void paint(QPainter *painter, const QRectF &box, const std::optional<Media> &media, QWidget *target,
           HoverPicture *animation = nullptr);
// The same for a view where every animated sticker plays by itself (a
// message bubble): it plays while `animate` (the view's motion rules), more
// than half of it shows and the window is visible.
void paintInPlace(QPainter *painter, const QRectF &box, const std::optional<Media> &media, QWidget *target,
                  bool animate);
// True when the picture cannot be shown (no media, no address, removed, or
// its load failed).
bool unavailable(const std::optional<Media> &media, int pixelWidth);

} // namespace StickerPicture
