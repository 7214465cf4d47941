#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QImage>

class QPainter;

// One emoji drawn in a square box: the frame of its animation when one is
// showing, fitted inside the box, else the emoji as text in the colour-emoji
// font with a line height of 1, unaffected by the text scale, scaled down to
// fit the box.
namespace NotoEmoji {

inline constexpr char kFamily[] = "Noto Color Emoji";

void paint(QPainter *painter, const QRectF &box, const QString &emoji, const QImage &frame = {});

} // namespace NotoEmoji
