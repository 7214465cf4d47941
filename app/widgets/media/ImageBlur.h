#pragma once

#include <QtGui/QImage>

// A Gaussian blur of a picture, approximated by three box blurs each way
// (within a few per cent of the true kernel, at a cost independent of the
// radius). Edges repeat their outermost pixels, so a blurred picture keeps
// its colours up to its border.
class ImageBlur {
public:
    // The picture blurred with standard deviation `sigma` (in its own pixels)
    // in both directions; `image` itself when sigma is not above 0.
    static QImage gaussian(const QImage &image, qreal sigma);
};
