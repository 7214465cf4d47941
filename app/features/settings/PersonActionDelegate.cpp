#include "features/settings/PersonActionDelegate.h"

#include "features/settings/SettingsPageKit.h"
#include "models/PersonActionModel.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace {
constexpr int kPersonRowHeight = 60;
constexpr int kPersonAvatar = 44;
constexpr int kPersonPad = 16;

QFont actionFont()
{
    return AppTheme::font(14, QFont::DemiBold);
}
} // namespace

PersonActionDelegate::PersonActionDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
}

QSize PersonActionDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    Q_UNUSED(option);
    return {1, kPersonRowHeight}; // as wide as the view: the list never scrolls sideways
}

QRect PersonActionDelegate::actionRect(const QRect &row, const QString &label)
{
    const int width = QFontMetrics(actionFont()).horizontalAdvance(label) + 24;
    return {row.right() - kPersonPad - width, row.center().y() - 16, width, 32};
}

void PersonActionDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    const AppColors &c = colors();
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(r, c.surface);
    const PublicUser user =
        static_cast<const PersonActionModel *>(index.model())->people().value(index.row());
    const QString name = index.data(PersonActionModel::NameRole).toString();
    const QRectF avatar(r.left() + kPersonPad, r.center().y() - kPersonAvatar / 2.0, kPersonAvatar,
                        kPersonAvatar);
    paintAvatar(painter, avatar, AvatarSpec{std::nullopt, name, user.id, user.nameColor});
    const QString label = index.data(PersonActionModel::ActionRole).toString();
    const QRect action = actionRect(r, label);
    const int textLeft = int(avatar.right()) + 12;
    const QFont nameFont = AppTheme::font(15);
    painter->setFont(nameFont);
    painter->setPen(c.text);
    const int textWidth = action.left() - 8 - textLeft;
    painter->drawText(QRect(textLeft, r.top(), textWidth, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, textWidth));
    if (index.data(PersonActionModel::BusyRole).toBool()) {
        // A still ring: the row is busy (no timer runs for a painted row).
        painter->setPen(QPen(c.accent, 2));
        painter->drawArc(QRectF(action.center().x() - 9, action.center().y() - 9, 18, 18), 90 * 16, 270 * 16);
    } else {
        painter->setFont(actionFont());
        painter->setPen(c.accent);
        painter->drawText(action, Qt::AlignCenter, label);
    }
    SettingsPageKit::paintRowEdges(painter, option, index, textLeft);
    painter->restore();
}

bool PersonActionDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                       const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QString label = index.data(PersonActionModel::ActionRole).toString();
        if (mouse->button() == Qt::LeftButton &&
            actionRect(option.rect, label).contains(mouse->position().toPoint()) &&
            !index.data(PersonActionModel::BusyRole).toBool()) {
            emit actionClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QList<RowPart> PersonActionDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    const QString label = index.data(PersonActionModel::ActionRole).toString();
    if (label.isEmpty())
        return {};
    return {{RowPart::Kind::Button, label, actionRect(rowRect, label),
             !index.data(PersonActionModel::BusyRole).toBool()}};
}
