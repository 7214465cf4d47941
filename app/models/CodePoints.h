#pragma once

#include <QtCore/QStringView>

// Text limits count Unicode code points, while positions in a QString count UTF-16
// units; these two helpers bridge them. A high surrogate followed by any unit counts
// as one code point of two units; every other unit counts as one.
qsizetype codePointCount(QStringView text);

// The position reached after walking at most `count` code points from `from`.
qsizetype advanceCodePoints(QStringView text, qsizetype from, qsizetype count);
