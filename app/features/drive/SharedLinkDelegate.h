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

    // A link's tile: a folder's icon, or a square of its file type's colour
    // (muted for a type without a look) with that look's icon in white.
    static void paintTile(QPainter *painter, const QRectF &box, const ShareLink &link);
    // The ending of the item's name, or the end of its MIME type when the
    // name has none.
    static QString typeOf(const ShareLink &link);
};
