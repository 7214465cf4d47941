/*
 * Builds and paints one colour choice, answers its keys and lays several out in a strip. Whether a
 * swatch is selected is fixed at construction and has no setter, so a changed choice needs new
 * swatches; the button's own checked state plays no part. Painting places the square and the label
 * within the fixed 56 by 76 size.
 */
#include "features/settings/ColorSwatch.h"

#include "widgets/theme/AppTheme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>

ColorSwatch::ColorSwatch(const QString &label, const QColor &color, bool selected, QWidget *parent)
    : QAbstractButton(parent), m_color(color), m_selected(selected)
{
    setText(label);
    setAccessibleName(label);
    setAccessibleDescription(selected ? QStringLiteral("Selected") : QString());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QWidget *ColorSwatch::row(const QList<ColorSwatch *> &swatches, QWidget *parent)
{
    auto *strip = new QWidget();
    auto *layout = new QHBoxLayout(strip);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    // addWidget() makes the strip the swatches' parent and setWidget() gives the strip to the
    // scroll area, so deleting the returned widget deletes the swatches too.
    for (ColorSwatch *swatch : swatches)
        layout->addWidget(swatch);
    layout->addStretch(1);
    auto *scroll = new QScrollArea(parent);
    scroll->setWidget(strip);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A swatch 76 high plus the margins of 8 above and below makes 92; a change to sizeHint()
    // needs one here too.
    scroll->setFixedHeight(92);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    return scroll;
}

void ColorSwatch::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At width 56 the square runs from x 6 to 50 and from y 2 to 46, so the label starts at y 50.
    const QRectF square((width() - 44) / 2.0, 2, 44, 44);
    painter.setBrush(m_color);
    if (m_selected)
        painter.setPen(QPen(c.accent, 3));
    else
        painter.setPen(QPen(c.divider, 1));
    // A pen straddles its path, so the path moves in by half the pen width, 1.5 or 0.5, to keep
    // the border within the square.
    painter.drawRoundedRect(
        m_selected ? square.adjusted(1.5, 1.5, -1.5, -1.5) : square.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    if (m_selected) {
        painter.setPen(c.accent);
        painter.setFont(AppTheme::font(20, QFont::Bold));
        painter.drawText(square, Qt::AlignCenter, QStringLiteral("✓"));
    }
    if (hasFocus()) {
        painter.setPen(QPen(c.accent, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(square.adjusted(-3, -3, 3, 3), 10, 10);
    }
    painter.setPen(c.textMuted);
    painter.setFont(AppTheme::font(11));
    painter.drawText(QRectF(0, square.bottom() + 4, width(), 18), Qt::AlignHCenter | Qt::AlignTop,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, width()));
}

void ColorSwatch::keyPressEvent(QKeyEvent *event)
{
    // The base class handles Space; Enter clicks at once here and is not passed on.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
