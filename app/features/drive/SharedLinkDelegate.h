#pragma once

#include <QtWidgets/QStyledItemDelegate>

struct ShareLink;

// Paints a share link's row: the item's tile, its name (with "Off" when the
// link is switched off), who may open it, its expiry and creation, and the
// view and download counts at the right.
class SharedLinkDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The row a link's tile is drawn from: a folder, or a file of its name
    // and MIME type.
    static void paintTile(QPainter *painter, const QRectF &box, const ShareLink &link);
};
