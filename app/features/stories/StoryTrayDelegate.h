#pragma once

#include <QtWidgets/QStyledItemDelegate>

// Paints one item of the Updates tray: a ringed avatar of radius 28 over a
// one-line label; on the own item the posting progress and its marks.
class StoryTrayDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kWidth = 76;
    static constexpr int kHeight = 88;

    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    // The avatar's circle with room for the ring (64 pixels).
    static QRectF avatarBox(const QRect &rect);

private:
    void paintOwnMarks(QPainter *p, const QRectF &box, const QModelIndex &index) const;
};
