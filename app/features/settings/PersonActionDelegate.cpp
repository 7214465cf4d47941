/*
 * Draws a person row with an action at its end and reports clicks on that action. Painting,
 * clicks, tooltips and row parts take the button's place from actionRect(), so the area that is
 * drawn is also the one that reacts. The label, icon and busy state come from the roles of
 * PersonActionModel, while the avatar details are read from its list of people. A busy row draws a
 * spinner in place of the button and emits no click.
 */
#include "features/settings/PersonActionDelegate.h"

#include "features/search/RowPaint.h"
#include "features/settings/SettingsPageKit.h"
#include "models/PersonActionModel.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/avatar/RowPictures.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>

namespace {
constexpr int kPersonRowHeight = 60;
constexpr int kPersonAvatar = 44;
constexpr int kPersonPad = 16;
// Side of the square that takes the click. paint() insets the icon by 8 on each side, so the icon
// itself is 20 wide.
constexpr int kIconButton = 36;

// An empty result means the row has a text button; actionRect(), paint() and helpEvent() all
// decide by this.
QString iconOf(const QModelIndex &index)
{
    return index.data(PersonActionModel::ActionIconRole).toString();
}

// Shared by the measuring in actionRect() and the drawing in paint(); with two different fonts the
// label would no longer fit its button.
QFont actionFont()
{
    return AppTheme::font(14, QFont::DemiBold);
}
} // namespace

PersonActionDelegate::PersonActionDelegate(QAbstractItemView *view) : QStyledItemDelegate(view)
{
}

QSize PersonActionDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    Q_UNUSED(option);
    return {1, kPersonRowHeight}; // as wide as the view: the list never scrolls sideways
}

QRect PersonActionDelegate::actionRect(const QRect &row, const QString &label)
{
    // The label gets 12 on each side. In a row from 0 with width 360, right() is 359, so a label
    // 50 wide gives a button 74 wide whose left edge is at 359 - 16 - 74 = 269.
    const int width = QFontMetrics(actionFont()).horizontalAdvance(label) + 24;
    return {row.right() - kPersonPad - width, row.center().y() - 16, width, 32};
}

QRect PersonActionDelegate::actionRect(const QRect &row, const QModelIndex &index)
{
    if (iconOf(index).isEmpty())
        return actionRect(row, index.data(PersonActionModel::ActionRole).toString());
    // The square is pushed 8 into the side padding to make up for the icon's inset. In a row whose
    // right() is 359 it starts at 315, and the icon inside ends at 343, which is 16 in from the
    // edge.
    return {row.right() - kPersonPad + 8 - kIconButton, row.center().y() - kIconButton / 2, kIconButton,
            kIconButton};
}

void PersonActionDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    const AppColors &c = colors();
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(r, c.surface);
    // The cast is unchecked, so the view must use a PersonActionModel directly; with a proxy model
    // in between, it would read the wrong type.
    const PublicUser user =
        static_cast<const PersonActionModel *>(index.model())->people().value(index.row());
    const QString name = index.data(PersonActionModel::NameRole).toString();
    const QRectF avatar(r.left() + kPersonPad, r.center().y() - kPersonAvatar / 2.0, kPersonAvatar,
                        kPersonAvatar);
    QImage photo;
    // The picture is asked for in device pixels: 44 at a ratio of 2 gives 88. Without an avatar
    // address the photo stays a null image.
    if (user.avatarUrl && !user.avatarUrl->isEmpty())
        photo = RowPictures::peek(painter, r, *user.avatarUrl,
                                  int(kPersonAvatar * painter->device()->devicePixelRatioF()));
    paintAvatar(painter, avatar, AvatarSpec{user.avatarUrl, name, user.id, user.nameColor}, photo);
    const QString label = index.data(PersonActionModel::ActionRole).toString();
    const QRect action = actionRect(r, index);
    const int textLeft = int(avatar.right()) + 12;
    const QFont nameFont = AppTheme::font(15);
    painter->setFont(nameFont);
    painter->setPen(c.text);
    // The name stops 8 before the button and is elided beyond that. With the avatar ending at 60
    // the text starts at 72, so a button at 269 leaves 269 - 8 - 72 = 189.
    const int textWidth = action.left() - 8 - textLeft;
    painter->drawText(QRect(textLeft, r.top(), textWidth, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, textWidth));
    // Busy is tested first, so the spinner replaces the icon as well as the text button.
    if (index.data(PersonActionModel::BusyRole).toBool()) {
        RowPaint::spinner(painter, QRectF(action.center().x() - 9, action.center().y() - 9, 18, 18),
                          c.accent);
    } else if (const QString icon = iconOf(index); !icon.isEmpty()) {
        Icons::paint(painter, QRectF(action).adjusted(8, 8, -8, -8), icon, c.textMuted);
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
        // Only a left release inside the button of a row that isn't busy counts as a click. It is
        // consumed here; other events go on to the base class.
        if (mouse->button() == Qt::LeftButton &&
            actionRect(option.rect, index).contains(mouse->position().toPoint()) &&
            !index.data(PersonActionModel::BusyRole).toBool()) {
            emit actionClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// Describes the button for the row's parts, using the same rectangle as the mouse. A row without
// an action label has no part, and a busy one keeps its part with the last value false.
QList<RowPart> PersonActionDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    const QString label = index.data(PersonActionModel::ActionRole).toString();
    if (label.isEmpty())
        return {};
    return {{RowPart::Kind::Button, label, actionRect(rowRect, index),
             !index.data(PersonActionModel::BusyRole).toBool()}};
}

bool PersonActionDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                     const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Only an icon button needs the tip, since a text button already shows its label.
    if (!iconOf(index).isEmpty() && RowPaint::buttonTip(event, view, actionRect(option.rect, index),
                                                        index.data(PersonActionModel::ActionRole).toString()))
        return true;
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
