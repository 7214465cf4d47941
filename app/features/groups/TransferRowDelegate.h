#pragma once

#include <QtWidgets/QStyledItemDelegate>

// A candidate of the ownership transfer: the avatar, the name on one line cut
// with an ellipsis, "@username" under it when there is one, and a check mark
// on the chosen member. The row's item carries what it paints (roles below).
class TransferRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Role {
        UserIdRole = Qt::UserRole,
        KeyRole,
        NameRole,
        UsernameRole,
        AvatarUrlRole,
        NameColorRole,
        ChosenRole,
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static constexpr int kRowHeight = 52;
    static constexpr qreal kAvatarRadius = 16;
};
