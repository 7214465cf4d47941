#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractItemDelegate>

#include <vector>

class TimelineModel;

// The heights the thread's list lays its rows out with. Measuring a bubble
// shapes its text (and decodes its colour emoji), so a row is measured by
// the real delegate only once it comes into view; until then it stands in
// with an estimate from its text length, kind and the list's width. The
// view asks for the measurement of the rows it is about to show and keeps
// its anchor in place when a measured height differs from the estimate.
//
// The list sees this object as its delegate: sizes come from the table and
// painting, clicks and tooltips go to the real delegate unchanged.
class TimelineRowSizer : public QAbstractItemDelegate {
    Q_OBJECT
public:
    explicit TimelineRowSizer(QObject *parent = nullptr);

    // The model's row changes move the table along; connect before the
    // list does, so the table is current when the list lays out.
    void setModel(TimelineModel *model);
    // The width rows are laid out and painted at (the list's viewport);
    // the option.rect of a size request is not it while the list lays out.
    void setWidth(int width);
    int width() const { return m_width; }
    // The delegate that paints and measures (the list's own delegate).
    void setDelegate(QAbstractItemDelegate *delegate);
    QAbstractItemDelegate *delegate() const { return m_delegate; }

    // Measures the rows first..last that are still estimated; answers
    // whether any height differs from what the list was laid out with.
    bool measure(int first, int last);
    bool isMeasured(int row) const;
    int measuredCount() const;
    // The estimate for a row at a width (what the list uses until it is measured).
    int estimate(int row, int width) const;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    QList<int> paintingRoles() const override;

private:
    struct Row {
        int height = -1; // -1: not estimated yet
        bool measured = false;
    };

    void syncRows() const;
    void forget(int first, int last);
    void forgetAll();

    QPointer<TimelineModel> m_model;
    QPointer<QAbstractItemDelegate> m_delegate;
    mutable std::vector<Row> m_rows;
    // The width the table holds heights for, and the option measurements use.
    int m_width = -1;
    QStyleOptionViewItem m_option;
};
