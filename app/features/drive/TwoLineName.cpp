/*
 * Measures and draws a name on one or two lines. Drawing relies on the same width test as
 * lineCount, so a box sized by that count fits what is painted.
 */
#include "features/drive/TwoLineName.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

int TwoLineName::lineCount(const QString &name, int width, const QFont &font)
{
    return QFontMetrics(font).horizontalAdvance(name) > width ? 2 : 1;
}

void TwoLineName::draw(QPainter *painter, const QRect &box, const QString &name, const QFont &font)
{
    const QFontMetrics fm(font);
    painter->setFont(font);
    if (lineCount(name, box.width(), font) == 1) {
        painter->drawText(QRect(box.left(), box.top(), box.width(), fm.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, name);
        return;
    }
    // Grows the first line one UTF-16 unit at a time while the next prefix still fits.
    qsizetype cut = 1;
    while (cut < name.size() && fm.horizontalAdvance(name.left(cut + 1)) <= box.width())
        ++cut;
    // Break after a space when one is near.
    const qsizetype space = name.left(cut).lastIndexOf(u' ');
    // With cut at 20, a space at 14 moves it to 15; one at 8 is ignored, as it would leave the
    // line under half full.
    if (space > cut / 2)
        cut = space + 1;
    // Never split a surrogate pair.
    if (cut < name.size() && name.at(cut).isLowSurrogate())
        --cut;
    painter->drawText(QRect(box.left(), box.top(), box.width(), fm.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, name.left(cut));
    painter->drawText(QRect(box.left(), box.top() + fm.height(), box.width(), fm.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      fm.elidedText(name.mid(cut), Qt::ElideRight, box.width()));
}
