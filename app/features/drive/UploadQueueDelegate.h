#pragma once

#include "widgets/access/RowPart.h"

#include <QtWidgets/QStyledItemDelegate>

// Paints one upload of the panel: its path on one line and under it the error
// in the danger colour or a thin progress bar; at the end a check when it is
// stored, Retry and Remove when it failed, Cancel while it waits or runs.
// It reports which button a point falls on; the panel acts on it.
class UploadQueueDelegate : public QStyledItemDelegate, public RowPartSource {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 56;
    static constexpr int kButton = 32;

    enum class Hit { None, Retry, Remove, Cancel };

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The button under a point of a row's rectangle.
    static Hit hitAt(const QRect &row, const QModelIndex &index, const QPoint &point);
    // The buttons a row offers, from the left: what each does and where it sits.
    static QList<std::pair<Hit, QRect>> buttons(const QRect &row, const QModelIndex &index);
    // "Retry a.pdf", "Remove a.pdf", "Cancel a.pdf".
    static QString buttonLabel(Hit hit, const QString &path);
    // Where a stored upload's check mark ("Uploaded") sits in its row.
    static QRect doneMark(const QRect &row);

    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override;
    bool rowHasAction(const QModelIndex &) const override { return false; }
};
