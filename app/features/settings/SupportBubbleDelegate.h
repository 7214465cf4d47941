#pragma once

#include <QtCore/QHash>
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

private:
    static int bodyWidth(int rowWidth);
    static QRect bodyRect(const QString &body, int width);
    // Lays the body out in lines of that width; the size it takes.
    static QRect layOut(QTextLayout &layout, int width);

    mutable QHash<QString, QSize> m_sizes; // by id and row width
};
