#pragma once

#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QImage>

// A small picture stretched to cover a box and blurred, as the placeholder
// of a photo that is not here shows its thumbnail. Each picture and size is
// blurred once and kept in a small cache: rows repaint on every frame of a
// scroll, and a blur of the whole box is not free.
class BlurredCover {
public:
    // `key` names the picture (a new picture needs a new key); `pixels` is
    // the box in device pixels and `sigma` the blur in those pixels.
    static QImage of(const QString &key, const QImage &picture, QSize pixels, qreal sigma);
};
