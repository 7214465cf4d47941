/*
 * Draws a search hit directly with a painter, so the list needs no widget per row. Title,
 * breadcrumb and target row come from the model's roles, colours from the theme, and the fixed
 * height from sizeHint(), which the offsets in paint() rely on.
 */
#include "features/settings/SettingsSearchDelegate.h"

#include "models/SettingsSearchModel.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

namespace {
// The vertical offsets in paint() add up to this height, so change them together.
constexpr int kSearchRowHeight = 60;
constexpr int kSearchPad = 16;
} // namespace

SettingsSearchDelegate::SettingsSearchDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
}

QSize SettingsSearchDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    Q_UNUSED(option);
    return {1, kSearchRowHeight}; // as wide as the view: the list never scrolls sideways
}

void SettingsSearchDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const AppColors &c = colors();
    const QRect r = option.rect;
    // The view uses one painter for many rows; the matching restore() keeps this row's font, pen
    // and rotation from reaching the next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor back = c.surface;
    // The shade follows the surface: a light one gets slightly darker, a dark one lighter, so the
    // highlight shows in both.
    if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected))
        back = back.lightness() > 128 ? back.darker(106) : back.lighter(125);
    painter->fillRect(r, back);
    const int chevron = 18;
    // In a row 400 wide the text gets 400 - 32 - 18 - 8 = 342, which keeps it clear of the
    // chevron. The height of 40 holds the title's 20, a gap of 2 and the breadcrumb's 18.
    const QRect text(r.left() + kSearchPad, r.top() + 10, r.width() - 2 * kSearchPad - chevron - 8,
                     r.height() - 20);
    const QFont titleFont = AppTheme::font(15);
    const QFont subFont = AppTheme::font(13);
    painter->setFont(titleFont);
    painter->setPen(c.text);
    const QString title = index.data(SettingsSearchModel::TitleRole).toString();
    painter->drawText(QRect(text.left(), text.top(), text.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, text.width()));
    painter->setFont(subFont);
    painter->setPen(c.textMuted);
    const QString crumb = index.data(SettingsSearchModel::BreadcrumbRole).toString();
    painter->drawText(QRect(text.left(), text.top() + 22, text.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(subFont).elidedText(crumb, Qt::ElideRight, text.width()));
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap arrow = Icons::pixmap(QStringLiteral("expand-more"), chevron, c.textMuted, ratio);
    // Moves the origin to the chevron's centre, so the quarter turn to the left spins the downward
    // icon in place until it points right.
    painter->translate(r.right() - kSearchPad - chevron / 2.0, r.center().y());
    painter->rotate(-90);
    painter->drawPixmap(QPointF(-chevron / 2.0, -chevron / 2.0), arrow);
    // The divider uses the view's coordinates, so the turn must be undone first.
    painter->resetTransform();
    // With three rows, rows 0 and 1 get a line. The added 0.5 centres the one-pixel pen on the
    // row's last pixel line: bottom 59 gives 59.5, covering 59 to 60, which stays sharp and inside
    // the row.
    if (index.row() + 1 < index.model()->rowCount()) {
        painter->setPen(QPen(c.divider, 1));
        painter->drawLine(QPointF(r.left() + kSearchPad, r.bottom() + 0.5),
                          QPointF(r.right(), r.bottom() + 0.5));
    }
    painter->restore();
}
