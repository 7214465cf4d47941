#pragma once

#include "widgets/access/RowPart.h"

#include <QtWidgets/QStyledItemDelegate>

// Paints the rows of the channel lists (discovery, the inbox, a community's
// chats) from ListRowRoles: the avatar, the title and the line under it, and
// at the end the time over an unread pill, a text button, a muted note, a
// spinner or a remove button. It reports which part a point hits; the
// screen decides what that does.
class ChannelRowDelegate : public QStyledItemDelegate, public RowPartSource {
    Q_OBJECT
public:
    enum class Hit { Row, Action, Remove };

    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    Hit hitAt(const QRect &rowRect, const QModelIndex &index, const QPoint &pos) const;
    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override;

private:
    // Where the end pieces of a row go.
    struct Parts {
        QRect remove;
        QRect action;
        int textRight = 0;
    };
    static Parts partsOf(const QRect &rect, const QModelIndex &index);
};
