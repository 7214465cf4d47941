/*
 * Draws one menu row and turns mouse events into the signals hovered, left and pressed. The row
 * acts on none of them itself: its owner listens and answers through setCurrent and setOpen, which
 * store the state and schedule a repaint. Painting narrows one text rectangle step by step, first
 * for the chevron or the shortcut, so the label gets what is left.
 */
#include "features/composer/ComposerMenuRow.h"

#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

using namespace Qt::StringLiterals;

namespace ComposerMenuRowLocal {

constexpr int kPadding = 14;
constexpr int kChevron = 18;
constexpr qreal kUnusableOpacity = 0.6;
constexpr qreal kHighlightOpacity = 0.06;

} // namespace ComposerMenuRowLocal

ComposerMenuRow::ComposerMenuRow(const QString &key, const QString &label, const QString &shortcut,
                                 bool opensPanel, bool usable, QWidget *parent)
    : QWidget(parent), m_label(label), m_shortcut(shortcut), m_opensPanel(opensPanel), m_usable(usable)
{
    setObjectName(key);
    setAccessibleName(label);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(kHeight);
}

void ComposerMenuRow::setCurrent(bool current)
{
    if (current == m_current)
        return;
    m_current = current;
    update();
}

void ComposerMenuRow::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    update();
}

void ComposerMenuRow::paintEvent(QPaintEvent *)
{
    using namespace ComposerMenuRowLocal;
    const AppColors &c = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only a row that can be used lights up under the pointer or the keys.
    if (m_open || (m_current && m_usable)) {
        QColor highlight = c.text;
        highlight.setAlphaF(float(kHighlightOpacity));
        painter.fillRect(rect(), highlight);
    }
    // Set after the highlight is filled, so only the text and the chevron are dimmed.
    if (!m_usable)
        painter.setOpacity(kUnusableOpacity);
    const QColor ink = m_usable ? c.text : c.textMuted;
    QRect text = rect().adjusted(kPadding, 0, -kPadding, 0);
    if (m_opensPanel) {
        // QRect::right() is the last pixel inside, hence the + 1. In a row 218 px wide the text
        // spans 14 to 203, the chevron starts at 186, and the label then ends at 178.
        const QRectF chevron(text.right() + 1 - kChevron, (height() - kChevron) / 2.0, kChevron, kChevron);
        Icons::paint(&painter, chevron, u"chevron-right"_s, ink);
        text.setRight(int(chevron.left()) - 8);
    } else if (!m_shortcut.isEmpty()) {
        painter.setFont(AppTheme::font(13));
        painter.setPen(c.textMuted);
        painter.drawText(text, Qt::AlignRight | Qt::AlignVCenter, m_shortcut);
        // Measured while the shortcut's smaller font is still set; after the switch to the label's
        // font the width would be wrong.
        text.setRight(text.right() - painter.fontMetrics().horizontalAdvance(m_shortcut) - 12);
    }
    painter.setFont(AppTheme::font(14));
    painter.setPen(ink);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(m_label, Qt::ElideRight, text.width()));
}

void ComposerMenuRow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    emit hovered();
}

void ComposerMenuRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    emit left();
}

void ComposerMenuRow::mousePressEvent(QMouseEvent *event)
{
    // Taken, so the release comes back here.
    event->accept();
}

// Letting go outside the row cancels the click. The signal goes out for an unusable row too, so
// the receiver has to check isUsable().
void ComposerMenuRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit pressed();
}
