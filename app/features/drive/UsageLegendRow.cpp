/*
 * Paints one legend line, with swatch, label, file count and size, and reports a tap from mouse or
 * keyboard through one signal. Whether it is tappable is fixed at construction and decides the
 * cursor, the focus and whether input does anything. A tap doesn't change the row's own selected
 * look.
 */
#include "features/drive/UsageLegendRow.h"

#include "features/drive/UsageTapAccessible.h"
#include "services/drive/DriveTexts.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

using namespace Qt::StringLiterals;

UsageLegendRow::UsageLegendRow(const UsageSegment &segment, bool selected, bool tappable, QWidget *parent)
    : QWidget(parent), m_segment(segment), m_selected(selected), m_tappable(tappable)
{
    setObjectName(u"legend-"_s + DriveTexts::categoryName(segment.category));
    setFixedHeight(40);
    // The texts are painted rather than held in labels, so the accessible name has to carry them,
    // along with the selection.
    setAccessibleName(segment.label + u", "_s + DriveUsage::fileCount(segment.files) + u", "_s +
                      DriveTexts::sizeLabel(segment.bytes) + (selected ? u", selected"_s : QString()));
    if (tappable) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        UsageTapAccessible::adopt(this);
    } else {
        setToolTip(u"Stories, profile photos and stickers aren't listed in your files"_s);
    }
}

void UsageLegendRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppColors &c = colors();
    if (m_selected) {
        QColor tint = c.accent;
        tint.setAlphaF(0.10f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    if (hasFocus()) {
        painter.setPen(QPen(c.accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by 1 px so the 1.5 px outline isn't cut off at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
    const int mid = height() / 2;
    painter.fillRect(QRect(12, mid - 6, 12, 12), QColor::fromRgba(m_segment.color));
    const QFont font = AppTheme::font(14);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    painter.setPen(c.text);
    const int labelX = 36;
    painter.drawText(QRect(labelX, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, m_segment.label);
    const int countX = labelX + metrics.horizontalAdvance(m_segment.label) + 8;
    painter.setPen(c.textMuted);
    painter.setFont(AppTheme::font(13));
    // The 92 is the 80 px size column plus its 12 px margin. In a row 360 wide with a label of 60
    // px the count starts at 104 and gets 164 px, ending at 268 where the size column begins. The
    // max covers rows too narrow for a count.
    painter.drawText(QRect(countX, 0, std::max(0, width() - countX - 92), height()),
                     Qt::AlignVCenter | Qt::AlignLeft, DriveUsage::fileCount(m_segment.files));
    painter.setFont(AppTheme::font(14));
    painter.setPen(c.text);
    painter.drawText(QRect(width() - 12 - 80, 0, 80, height()), Qt::AlignVCenter | Qt::AlignRight,
                     DriveTexts::sizeLabel(m_segment.bytes));
}

void UsageLegendRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The release goes to the widget that took the press, even outside it, so dragging off the row
    // before letting go cancels the tap.
    if (m_tappable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}

void UsageLegendRow::keyPressEvent(QKeyEvent *event)
{
    if (m_tappable &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        emit tapped();
        return;
    }
    // Other keys, and every key on a row that can't be tapped, take the default path, which lets
    // the parent have them.
    QWidget::keyPressEvent(event);
}
