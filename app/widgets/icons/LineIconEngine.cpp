/*
 * Renders a named symbol for QIcon at the size and mode asked for, keeping no pixmaps of its own.
 * Both pixmap() and paint() go through drawn(), which works out the colour at that moment, so a
 * role found at construction yields the current theme's colour at the next draw.
 */
#include "widgets/icons/LineIconEngine.h"

#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ThemeRepolish.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

LineIconEngine::LineIconEngine(QString name, QColor color, int size, bool followsTheme)
    : m_name(std::move(name)), m_color(color), m_size(size),
      m_role(followsTheme ? ThemeRepolish::roleOf(color, colors()) : std::nullopt)
{
}

QColor LineIconEngine::color() const
{
    return m_role ? ThemeRepolish::colorOf(*m_role, colors(), m_color.alpha()) : m_color;
}

int LineIconEngine::sideFor(const QSize &size) const
{
    // For an icon of size 24, a 100x60 request gives min(100, 60, 48) = 48 and a 20x32 one gives
    // 20; a negative size gives 0, for which drawn() returns a null pixmap.
    return std::max(0, std::min({size.width(), size.height(), 2 * m_size}));
}

QSize LineIconEngine::actualSize(const QSize &size, QIcon::Mode, QIcon::State)
{
    const int side = sideFor(size);
    return {side, side};
}

QPixmap LineIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State)
{
    return drawn(sideFor(size), mode);
}

QPixmap LineIconEngine::drawn(int side, QIcon::Mode mode) const
{
    if (side <= 0)
        return {};
    if (mode == QIcon::Disabled) {
        QColor dim = color();
        // Replaces the colour's own alpha rather than scaling it.
        dim.setAlphaF(0.4f);
        return Icons::pixmap(m_name, side, dim);
    }
    const QPixmap normal = Icons::pixmap(m_name, side, color());
    if (mode == QIcon::Normal)
        return normal;
    QStyleOption option(0);
    option.palette = QGuiApplication::palette();
    const QPixmap styled = QApplication::style()->generatedIconPixmap(mode, normal, &option);
    return styled.isNull() ? normal : styled;
}

void LineIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State)
{
    // Painted into the whole box, as an icon of pixmaps scales to it.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    // The side skips sideFor(), so the symbol is drawn at the box's real device pixels: 24 at
    // ratio 1.5 gives 36.
    const int side = std::min(rect.width(), rect.height());
    QPixmap shown = drawn(qRound(side * ratio), mode);
    if (shown.isNull())
        return;
    shown.setDevicePixelRatio(ratio);
    painter->drawPixmap(
        QRectF(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0, side, side),
        shown, QRectF(shown.rect()));
}

QIconEngine *LineIconEngine::clone() const
{
    // The role is copied, not looked up again: after a theme change m_color may no longer match a
    // colour of the theme in force.
    auto *copy = new LineIconEngine(m_name, m_color, m_size, false);
    copy->m_role = m_role;
    return copy;
}

QString LineIconEngine::key() const
{
    return QStringLiteral("kestrano-line");
}
