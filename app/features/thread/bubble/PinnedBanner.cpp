/*
 * Paints a two-line strip for one pin out of a list and reports when that pin is chosen. setPins
 * stores the list and a safe index, then refreshes visibility, the accessible texts and the
 * painting; title() and preview() are worked out from those two members each time. A left click
 * and the keys both end in activate(), which emits the shown pin and leaves the index alone, so
 * moving on needs another setPins from outside.
 */
#include "features/thread/bubble/PinnedBanner.h"

#include "features/thread/bubble/QuotePreview.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

using namespace Qt::StringLiterals;

PinnedBanner::PinnedBanner(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"pinned-banner"_s);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setVisible(false);
    connect(&AppTheme::instance(), &AppTheme::changed, this, qOverload<>(&QWidget::update));
}

void PinnedBanner::setPins(const QList<Message> &pins, int index)
{
    m_pins = pins;
    // The empty list is handled first because std::clamp is undefined when its upper bound, here
    // -1, is below the lower. With 3 pins an index of 7 becomes 2.
    m_index = pins.isEmpty() ? 0 : std::clamp(index, 0, int(pins.size()) - 1);
    setVisible(!m_pins.isEmpty());
    setAccessibleName(title());
    setAccessibleDescription(preview());
    update();
}

QString PinnedBanner::title() const
{
    if (m_pins.size() <= 1)
        return u"Pinned message"_s;
    // Counts down from the newest: of 5 pins, index 0 reads #5 and index 4 reads #1.
    return u"Pinned message #"_s + QString::number(m_pins.size() - m_index);
}

QString PinnedBanner::preview() const
{
    if (m_pins.isEmpty())
        return {};
    QString text = quotePreview(m_pins.at(m_index));
    text.replace(u'\n', u' ');
    return text;
}

QSize PinnedBanner::sizeHint() const
{
    return {320, 8 + 18 + 18 + 8 + 1};
}

void PinnedBanner::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), c.surface);
    p.fillRect(QRect(0, height() - 1, width(), 1), c.divider);
    const QRectF icon(12, 8 + 1, 16, 16);
    Icons::paint(&p, icon, u"pin"_s, c.accent);
    const qreal left = icon.right() + 8;
    const qreal textWidth = width() - left - 12;
    p.setPen(c.accent);
    p.setFont(AppTheme::font(13, QFont::DemiBold));
    p.drawText(QRectF(left, 8, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter, title());
    p.setPen(c.textMuted);
    p.setFont(AppTheme::font(13));
    p.drawText(QRectF(left, 26, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(preview(), Qt::ElideRight, int(textWidth)));
    if (hasFocus()) {
        p.setPen(QPen(c.accent, 2));
        p.setBrush(Qt::NoBrush);
        // The bottom is inset by 2 so that the 2-wide pen ends just above the divider row.
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -2));
    }
}

void PinnedBanner::activate()
{
    if (!m_pins.isEmpty())
        emit pinActivated(m_pins.at(m_index));
}

void PinnedBanner::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the strip does nothing, so sliding off cancels a press.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        activate();
}

void PinnedBanner::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}
