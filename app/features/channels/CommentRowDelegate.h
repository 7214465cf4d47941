#pragma once

#include <QtWidgets/QStyledItemDelegate>

class QListView;

// Paints one comment: the author in the accent colour, the text wrapped
// (muted and in italics when removed), and the time under it. Rows are as
// tall as their text at the list's width.
class CommentRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CommentRowDelegate(QListView *view);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Layout {
        QRect author;
        QRect text;
        QRect time;
        int height = 0;
    };
    Layout layoutOf(int width, const QModelIndex &index) const;

    QListView *m_view;
};
