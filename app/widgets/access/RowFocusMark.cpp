/*
 * Reads the focused part and the current row's parts afresh at each paint, so the ring keeps no
 * geometry of its own.
 */
#include "widgets/access/RowFocusMark.h"

#include "widgets/access/PaintedRows.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>

RowFocusMark::RowFocusMark(PaintedRows *rows, QWidget *viewport) : QWidget(viewport), m_rows(rows)
{
    setObjectName(QStringLiteral("row-focus-mark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void RowFocusMark::paintEvent(QPaintEvent *)
{
    const int part = m_rows->focusedPart();
    QAbstractItemView *view = m_rows->view();
    if (part < 0 || !view->hasFocus())
        return;
    const QList<RowPart> parts = m_rows->partsOf(view->currentIndex());
    // The kept index can lie past the end when the row now paints fewer parts.
    if (part >= parts.size())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colors().accent, 2));
    p.setBrush(Qt::NoBrush);
    // The 2 pixel pen is centred 2 pixels outside the button, so the ring covers from 1 to 3
    // pixels out.
    p.drawRoundedRect(QRectF(parts.at(part).rect).adjusted(-2, -2, 2, 2), 8, 8);
}
