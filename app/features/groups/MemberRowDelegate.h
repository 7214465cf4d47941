#pragma once

#include "widgets/access/RowPart.h"

#include <QtWidgets/QStyledItemDelegate>

// Paints the rows of a GroupMembersModel: the avatar, the name, the status
// line (in the accent colour when online) with the member's tags under it,
// the badge and, at the end, a spinner while the member's action runs or the
// menu button when an action is offered. The footer row is a small spinner or
// the failure of the last page with "Retry". The screen decides what a click
// on a part opens.
class MemberRowDelegate : public QStyledItemDelegate, public RowPartSource {
    Q_OBJECT
public:
    enum class Part { Row, Menu, Retry, None };

    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // What a point of the row hits.
    static Part hit(const QModelIndex &index, const QRect &row, const QPoint &at);
    static QRect menuRect(const QRect &row);
    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override;
    bool rowHasAction(const QModelIndex &index) const override;
    static constexpr int kRowHeight = 60;
    // A row with tags: the name and status in a top part this high, then the
    // tags wrapping over as many lines as they need, and this below them.
    static constexpr int kTaggedTop = 52;
    static constexpr int kTaggedBottom = 8;
};
