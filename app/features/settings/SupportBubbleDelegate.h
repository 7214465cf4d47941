#pragma once

#include <QtCore/QHash>
#include <QtCore/QPersistentModelIndex>
#include <QtWidgets/QStyledItemDelegate>

class QTextLayout;

// Paints one message of the support conversation as a bubble at most 320
// wide: the team's on the left on the surface colour under the "Kestrano
// Support" label, the person's own on the right in a light accent; the body,
// then the time in the muted colour. Heights are kept by message and width,
// so a long conversation lays out once.
class SupportBubbleDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SupportBubbleDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The bubble within a row's rectangle.
    static QRect bubbleRect(const QRect &row, const QModelIndex &index);
    // Where the body's lines stand within a row's rectangle.
    static QRect bodyBox(const QRect &row, const QModelIndex &index);
    // The place between two characters of the body nearest `point`, which
    // may lie outside the body: above it is the start, below it the end.
    static int positionAt(const QRect &row, const QModelIndex &index, QPoint point);

    // The part of one message's body drawn as selected (none: nothing is).
    void setSelection(const QPersistentModelIndex &index, int from, int to);

private:
    static int bodyWidth(int rowWidth);
    static QRect bodyRect(const QString &body, int width);
    // Lays the body out in lines of that width; the size it takes.
    static QRect layOut(QTextLayout &layout, int width);

    mutable QHash<QString, QSize> m_sizes; // by id and row width
    QPersistentModelIndex m_selected;
    int m_selectedFrom = 0;
    int m_selectedTo = 0;
};
