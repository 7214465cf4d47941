/*
 * Sizes and paints list rows according to the kind that ContactsModel gives for them. Both steps
 * look the row up by its index, so the heights chosen in sizeHint have to leave room for the fixed
 * offsets used in paint. The static rectangle for the trailing control lets a click handler tell
 * that area from the rest of the row.
 */
#include "features/contacts/ContactRowDelegate.h"

#include "features/search/RowPaint.h"
#include "models/ContactsModel.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

// Takes the full row height and the padding beside the control, so the click target is larger than
// the drawn mark.
QRect ContactRowDelegate::trailingRect(const QRect &row)
{
    return QRect(row.right() - RowPaint::kPad - 72, row.top(), 72 + RowPaint::kPad, row.height());
}

QSize ContactRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // An index from another model, a proxy included, fails this cast: it gets the default size
    // here and is not painted by paint().
    const auto *model = qobject_cast<const ContactsModel *>(index.model());
    if (!model)
        return QStyledItemDelegate::sizeHint(option, index);
    switch (model->rowAt(index.row()).kind) {
    case ContactsModel::Kind::Note:
        return {option.rect.width(), 64};
    case ContactsModel::Kind::Header:
        // Holds the title from 8 to 30 and the subtitle from 30 to 50, with 6 px left below.
        return {option.rect.width(), 56};
    case ContactsModel::Kind::Invite:
        return {option.rect.width(), 52};
    default:
        return {option.rect.width(), 62};
    }
}

void ContactRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ContactsModel *>(index.model());
    if (!model)
        return;
    using Kind = ContactsModel::Kind;
    const ContactsModel::Row &row = model->rowAt(index.row());
    const AppColors &c = colors();
    const QRect rect = option.rect;
    // The view uses one painter for many rows, so the pen, font and render hint set here are
    // undone at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Rows that can't be selected get no shade. When a row has both focus and the mouse, the
    // stronger focus shade wins.
    if ((option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) &&
        (index.flags() & Qt::ItemIsSelectable)) {
        QColor shade = c.text;
        shade.setAlphaF(option.state & QStyle::State_HasFocus ? 0.08 : 0.05);
        p->fillRect(rect, shade);
    }
    switch (row.kind) {
    case Kind::Note:
        p->setFont(AppTheme::font(14));
        p->setPen(c.textMuted);
        p->drawText(rect.adjusted(24, 4, -24, -4), Qt::AlignCenter | Qt::TextWordWrap, row.title);
        break;
    case Kind::Header:
        p->setFont(AppTheme::font(14, QFont::DemiBold));
        p->setPen(c.text);
        p->drawText(QRect(rect.left() + 16, rect.top() + 8, rect.width() - 32, 22),
                    Qt::AlignLeft | Qt::AlignVCenter, row.title);
        p->setFont(AppTheme::font(13));
        p->setPen(c.textMuted);
        p->drawText(QRect(rect.left() + 16, rect.top() + 30, rect.width() - 32, 20),
                    Qt::AlignLeft | Qt::AlignVCenter, row.subtitle);
        break;
    case Kind::Invite:
        p->drawPixmap(QRect(rect.left() + RowPaint::kPad + 11, rect.center().y() - 11, 22, 22),
                      Icons::pixmap(QStringLiteral("plus"), 22, c.accent, p->device()->devicePixelRatioF()));
        p->setFont(AppTheme::font(15, QFont::Medium));
        p->setPen(c.accent);
        p->drawText(QRect(RowPaint::textLeft(rect), rect.top(), rect.width(), rect.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, row.title);
        break;
    default: {
        RowPaint::avatar(p, rect, AvatarSpec{row.user.avatarUrl, row.title, row.user.id, row.user.nameColor});
        int right = rect.right() - RowPaint::kPad;
        if (row.kind == Kind::Suggestion) {
            // The text ends 8 px before the position that pill() returns, so a long name doesn't
            // run under it.
            right = RowPaint::pill(p, rect, QStringLiteral("Add"), c) - 8;
        } else {
            p->drawPixmap(
                QRect(rect.right() - RowPaint::kPad - 26, rect.center().y() - 11, 22, 22),
                Icons::pixmap(QStringLiteral("pencil"), 22, c.textMuted, p->device()->devicePixelRatioF()));
            // The pencil starts 26 px before the padding, so taking off 36 leaves a gap of 10 px
            // between the text and the mark.
            right -= 36;
        }
        const int left = RowPaint::textLeft(rect);
        // Both text lines get just the space between the avatar and the trailing control.
        RowPaint::twoLines(p, QRect(left, rect.top(), right - left, rect.height()), row.title, row.subtitle,
                           c);
        break;
    }
    }
    p->restore();
}
