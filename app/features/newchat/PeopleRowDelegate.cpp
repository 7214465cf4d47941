#include "features/newchat/PeopleRowDelegate.h"

#include "features/search/RowPaint.h"
#include "models/PeopleListModel.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

QSize PeopleRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const PeopleListModel *>(index.model());
    if (!model)
        return QStyledItemDelegate::sizeHint(option, index);
    switch (model->rowAt(index.row()).kind) {
    case PeopleListModel::Kind::Header:
        return {option.rect.width(), 40};
    case PeopleListModel::Kind::Action:
        return {option.rect.width(), 50};
    default:
        return {option.rect.width(), 62};
    }
}

void PeopleRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const PeopleListModel *>(index.model());
    if (!model)
        return;
    using Kind = PeopleListModel::Kind;
    const PeopleListModel::Row &row = model->rowAt(index.row());
    const AppColors &c = colors();
    const QRect rect = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if ((option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) &&
        (index.flags() & Qt::ItemIsSelectable)) {
        QColor shade = c.text;
        shade.setAlphaF(option.state & QStyle::State_HasFocus ? 0.08 : 0.05);
        p->fillRect(rect, shade);
    }
    const QRectF spin(rect.right() - RowPaint::kPad - 16, rect.center().y() - 8, 16, 16);
    switch (row.kind) {
    case Kind::Header:
        p->setFont(AppTheme::font(13, QFont::DemiBold));
        p->setPen(c.accent);
        p->drawText(QRect(rect.left() + 16, rect.top() + 12, rect.width() - 32, 24),
                    Qt::AlignLeft | Qt::AlignVCenter, row.title);
        break;
    case Kind::Action: {
        const QColor tint = row.enabled ? c.accent : c.textMuted;
        p->drawPixmap(QRect(rect.left() + RowPaint::kPad + 11, rect.center().y() - 11, 22, 22),
                      Icons::pixmap(row.icon, 22, tint, p->device()->devicePixelRatioF()));
        p->setFont(AppTheme::font(15, QFont::Medium));
        p->setPen(row.enabled ? c.text : c.textMuted);
        p->drawText(QRect(RowPaint::textLeft(rect), rect.top(), rect.width() - RowPaint::textLeft(rect) - 40,
                          rect.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, row.title);
        if (row.busy)
            RowPaint::spinner(p, spin, c.accent);
        break;
    }
    case Kind::Person: {
        RowPaint::avatar(p, rect, AvatarSpec{row.user.avatarUrl, row.title, row.user.id, row.user.nameColor});
        const int left = RowPaint::textLeft(rect);
        const int right = rect.right() - RowPaint::kPad - (row.busy ? 28 : 0);
        const bool online = row.subtitle == QLatin1String("online");
        RowPaint::twoLines(p, QRect(left, rect.top(), right - left, rect.height()), row.title, row.subtitle,
                           c, online ? std::optional<QColor>(c.accent) : std::nullopt);
        if (row.busy)
            RowPaint::spinner(p, spin, c.accent);
        break;
    }
    }
    p->restore();
}
