/*
 * Paints a translucent panel with an icon and a caption over its parent. An event filter on the
 * parent keeps the geometry equal to the parent's rectangle, so no layout has to manage it. It
 * starts hidden, and showing it is up to its user.
 */
#include "features/thread/DropOverlay.h"

#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace {
constexpr int kInset = 12;
constexpr qreal kRadius = 16;
constexpr int kIcon = 48;
} // namespace

DropOverlay::DropOverlay(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("drop-overlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Drop files to send"));
    // The parent is dereferenced here, so it must not be null.
    setGeometry(parent->rect());
    // It always covers the page it lies on.
    parent->installEventFilter(this);
    hide();
}

bool DropOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed: it goes on to the base class, so the parent still handles its
    // own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void DropOverlay::paintEvent(QPaintEvent *)
{
    const AppColors &palette = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is 2 px wide and centred on the path, so the extra pixel puts its outer edge
    // exactly kInset from the widget's border.
    const QRectF panel = QRectF(rect()).adjusted(kInset + 1, kInset + 1, -kInset - 1, -kInset - 1);
    QColor fill = palette.background;
    fill.setAlphaF(0.9f);
    QPainterPath path;
    path.addRoundedRect(panel, kRadius, kRadius);
    painter.fillPath(path, fill);
    painter.setPen(QPen(palette.accent, 2));
    painter.drawPath(path);

    QFont font = AppTheme::font(16, QFont::DemiBold);
    const QString text = QStringLiteral("Drop files to send");
    const int textHeight = QFontMetrics(font).height();
    const int gap = 12;
    // Icon, gap and caption are centred as one block. With a text height of 20 the block is 48 +
    // 12 + 20 = 80 high and starts 40 above the centre.
    const qreal top = panel.center().y() - (kIcon + gap + textHeight) / 2.0;
    Icons::paint(&painter, QRectF(panel.center().x() - kIcon / 2.0, top, kIcon, kIcon),
                 QStringLiteral("upload"), palette.accent);
    painter.setFont(font);
    painter.setPen(palette.accent);
    painter.drawText(QRectF(panel.left(), top + kIcon + gap, panel.width(), textHeight), Qt::AlignCenter,
                     text);
}
