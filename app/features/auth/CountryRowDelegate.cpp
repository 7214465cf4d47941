/*
 * Draws the rows of a country list straight onto the view's painter, without a widget per row. The
 * view asks for a row height, then hands over a rectangle and a model index for each row; the
 * flag, dial code, name and chosen state come from the model's roles, and colours and fonts from
 * the theme. The delegate itself keeps no state.
 */
#include "features/auth/CountryRowDelegate.h"

#include "models/CountryListModel.h"
#include "widgets/emoji/NotoEmoji.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

namespace {
constexpr int kCountryRowHeight = 52;
constexpr int kCountryPad = 16;
constexpr int kCountryFlag = 28;
constexpr int kCountryGap = 16;
} // namespace

CountryRowDelegate::CountryRowDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
}

QSize CountryRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {1, AppTheme::scaledPixels(kCountryRowHeight)}; // as wide as the view
}

void CountryRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const AppColors &c = colors();
    const QRect r = option.rect;
    const bool current = index.data(CountryListModel::CurrentRole).toBool();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor back = c.background;
    // The chosen row wins over the pointer: its factor is used even while hovered. A light
    // background gets darker and a dark one lighter, so the mark shows in both themes.
    if (current || (option.state & QStyle::State_MouseOver))
        back = back.lightness() > 128 ? back.darker(current ? 108 : 104) : back.lighter(current ? 150 : 125);
    painter->fillRect(r, back);

    const int flag = AppTheme::scaledPixels(kCountryFlag);
    NotoEmoji::paint(painter, QRectF(r.left() + kCountryPad, r.center().y() - flag / 2.0 + 0.5, flag, flag),
                     index.data(CountryListModel::FlagRole).toString());

    const QFont dialFont = AppTheme::font(15, current ? QFont::DemiBold : QFont::Normal);
    const QString dial = index.data(CountryListModel::DialRole).toString();
    // The dial code is measured before the name is laid out, since the name gets only the width
    // that is left.
    const int dialWidth = QFontMetrics(dialFont).horizontalAdvance(dial);
    painter->setFont(dialFont);
    painter->setPen(current ? c.accent : c.textMuted);
    painter->drawText(QRect(r.right() - kCountryPad - dialWidth, r.top(), dialWidth, r.height()),
                      Qt::AlignRight | Qt::AlignVCenter, dial);

    const QFont nameFont = AppTheme::font(15);
    const int nameLeft = r.left() + kCountryPad + flag + kCountryGap;
    // With a row from 0 to 399, a flag of 28 and a dial code 30 wide, the name starts at 60 and
    // gets 399 - 16 - 30 - 16 - 60 = 277 pixels.
    const int nameWidth = r.right() - kCountryPad - dialWidth - kCountryGap - nameLeft;
    painter->setFont(nameFont);
    painter->setPen(c.text);
    painter->drawText(QRect(nameLeft, r.top(), nameWidth, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(nameFont).elidedText(index.data().toString(), Qt::ElideRight, nameWidth));
    painter->restore();
}
