/*
 * Draws a device row from the model's roles and turns a left click on it into deviceClicked.
 * Painting works inward from the right edge: the chevron, then the spinner or the action text,
 * move the limit to the left, and the title and subtitle get what remains. The delegate keeps no
 * state of its own, so a change in what a row shows must come through the model.
 */
#include "features/settings/DeviceDelegate.h"

#include "features/search/RowPaint.h"
#include "features/settings/SettingsPageKit.h"
#include "models/DevicesModel.h"
#include "widgets/icons/Icons.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace {
// DevicesScreen multiplies this by the row count, through rowHeight(), to size its lists, so rows
// must all keep this height.
constexpr int kDeviceRowHeight = 64;
constexpr int kDevicePad = 16;
constexpr int kDeviceTile = 30;
constexpr int kTrailingWidth = 72;
} // namespace

DeviceDelegate::DeviceDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
}

int DeviceDelegate::rowHeight()
{
    return kDeviceRowHeight;
}

QSize DeviceDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {1, kDeviceRowHeight}; // as wide as the view: the list never scrolls sideways
}

void DeviceDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const
{
    const AppColors &c = colors();
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(r, c.surface);
    const bool current = index.data(DevicesModel::CurrentRole).toBool();
    const QIcon icon = Icons::icon(index.data(DevicesModel::IconRole).toString(), Qt::white);
    painter->drawPixmap(r.left() + kDevicePad, r.center().y() - kDeviceTile / 2,
                        SettingsRow::tilePixmap(icon, current ? c.accent : c.textMuted));

    const bool tappable = index.data(DevicesModel::TappableRole).toBool();
    const bool busy = index.data(DevicesModel::BusyRole).toBool();
    const QString action = index.data(DevicesModel::ActionRole).toString();
    // In a row 360 wide from x 0, right() is 359 and the limit starts at 343. A chevron takes it
    // to 327 and a spinner then to 303; the text starts at 62, which leaves it 241.
    int right = r.right() - kDevicePad;
    if (tappable) {
        painter->setFont(AppTheme::font(20));
        painter->setPen(c.textMuted);
        const QRect chevron(right - 12, r.top(), 12, r.height());
        painter->drawText(chevron, Qt::AlignCenter, QStringLiteral("›"));
        right = chevron.left() - 4;
    }
    // The spinner takes the place of the action text, so a busy row does not show both.
    if (busy) {
        RowPaint::spinner(painter, QRectF(right - 16, r.center().y() - 8, 16, 16), c.accent);
        right -= 16 + 8;
    } else if (!action.isEmpty()) {
        painter->setFont(AppTheme::font(15));
        painter->setPen(c.textMuted);
        const QRect trailing(right - kTrailingWidth, r.top(), kTrailingWidth, r.height());
        painter->drawText(trailing, Qt::AlignRight | Qt::AlignVCenter, action);
        // Only the measured width of the action and a gap of 8 come off, not the whole box of 72,
        // so a short word leaves more room for the name. The measure relies on the font set just
        // above.
        right -= QFontMetrics(painter->font()).horizontalAdvance(action) + 8;
    }

    const int textLeft = r.left() + kDevicePad + kDeviceTile + kDevicePad;
    // In a very narrow row the limit can fall left of where the text starts; the width is then 0
    // and not negative.
    const int textWidth = std::max(0, right - textLeft);
    const QFont titleFont = AppTheme::font(15);
    const QFont subtitleFont = AppTheme::font(13);
    const int titleHeight = QFontMetrics(titleFont).height();
    // Centres the title, the gap of 2 and the subtitle as one block: with heights of 18 and 16 the
    // block is 36 and starts 18 above the centre.
    const int top = r.center().y() - (titleHeight + 2 + QFontMetrics(subtitleFont).height()) / 2;
    painter->setFont(titleFont);
    painter->setPen(c.text);
    painter->drawText(QRect(textLeft, top, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(titleFont).elidedText(index.data(Qt::DisplayRole).toString(),
                                                         Qt::ElideRight, textWidth));
    painter->setFont(subtitleFont);
    painter->setPen(c.textMuted);
    painter->drawText(
        QRect(textLeft, top + titleHeight + 2, textWidth, QFontMetrics(subtitleFont).height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(subtitleFont)
            .elidedText(index.data(DevicesModel::SubtitleRole).toString(), Qt::ElideRight, textWidth));

    SettingsPageKit::paintRowEdges(painter, option, index, textLeft);
    painter->restore();
}

bool DeviceDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    // The release counts, not the press, and only with the left button inside a row that is
    // tappable at that moment. Anything else goes to the base class.
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint()) &&
            index.data(DevicesModel::TappableRole).toBool()) {
            emit deviceClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
