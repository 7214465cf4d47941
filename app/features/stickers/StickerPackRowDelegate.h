#pragma once

#include "widgets/access/RowPart.h"

#include <QtWidgets/QStyledItemDelegate>

class StickerPackListModel;

// One row of the sticker manager: the pack's first sticker in a 40 box (a
// collection icon for an empty pack), its title and "12 stickers · yours",
// and the remove button at the end in the danger colour. It paints and says
// where the remove button lies; the screen decides what a click does.
class StickerPackRowDelegate : public QStyledItemDelegate, public RowPartSource {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;

    StickerPackRowDelegate(const StickerPackListModel *model, QObject *parent = nullptr);

    static QRect removeButton(const QRect &row);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The remove button, for the keyboard and assistive tools.
    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override;
    // The remove button's tooltip.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    static QString removeLabel() { return QStringLiteral("Remove from my stickers"); }

private:
    const StickerPackListModel *m_model;
};
