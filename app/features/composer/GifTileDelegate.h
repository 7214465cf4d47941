#pragma once

#include <QtWidgets/QStyledItemDelegate>

#include <QtCore/QPersistentModelIndex>

class HoverPicture;
class QAbstractItemView;

// One GIF of the results grid: its preview covering the square cell with
// 4 px corners, decoded at the cell's pixel width from the sealed image
// cache, or a plain box in the divider colour until it is there (and when it
// cannot be loaded). It stands still (its first frame) until the pointer
// rests on it and plays while it does; only that tile repaints.
class GifTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GifTileDelegate(QAbstractItemView *view);
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    HoverPicture *hoverPicture() const { return m_playing; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractItemView *m_view;
    QWidget *m_viewport;
    HoverPicture *m_playing;
    // The tile that plays; painted without the pointer over it, it stops.
    mutable QPersistentModelIndex m_playingIndex;
};
