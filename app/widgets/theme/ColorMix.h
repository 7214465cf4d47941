#pragma once

#include <QtGui/QColor>

// A colour on the straight way from one to another, channel by channel
// (alpha too): t = 0 gives `from`, t = 1 gives `to`. Colour changes that
// animate run through it.
QColor mixColors(const QColor &from, const QColor &to, qreal t);
