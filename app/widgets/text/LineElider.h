#pragma once

#include <QtCore/QString>
#include <QtGui/QFont>

// Text wrapped to a width and cut to a number of lines: the last line kept
// ends with an ellipsis when more text followed.
class LineElider {
public:
    static QString elide(const QString &text, const QFont &font, int width, int maxLines);
};
