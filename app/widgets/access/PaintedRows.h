#pragma once

#include "widgets/access/RowPart.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QHash>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QAccessible>

class QAbstractItemView;
class QKeyEvent;
class QAccessibleInterface;
class PaintedRowAccessible;
class RowFocusMark;

// Makes what the delegates of one item view paint reachable without the
// pointer: each row is an accessible item named by its model (its text or
// Qt::AccessibleTextRole) whose painted buttons are its actions and its
// children, a heading row has the heading role, and meaningful painted text
// is read as the row's children. By keyboard, Tab walks into the current
// row's buttons (a ring marks the one in focus), Enter or Space presses it,
// and Tab past the last one leaves the row. A button pressed either way gets
// the same click the pointer would give, so the screen's own hit handling
// decides what it does. The view's delegate(s) implement RowPartSource.
class PaintedRows : public QObject {
    Q_OBJECT
public:
    // Idempotent; the helper lives as long as the view.
    static PaintedRows *attach(QAbstractItemView *view);
    static PaintedRows *of(const QObject *view);
    // While the passcode lock is up every painted view lies under it: its
    // rows and their parts are not read out (nor listed) to anyone.
    static bool sealed();

    QAbstractItemView *view() const { return m_view; }
    // The parts painted in a row now (none when its delegate paints none).
    QList<RowPart> partsOf(const QModelIndex &index) const;
    bool isHeading(const QModelIndex &index) const;
    // Whether a click on the row itself does something (rows of delegates
    // that paint no parts are pressed as a whole).
    bool hasRowAction(const QModelIndex &index) const;
    std::optional<bool> rowChecked(const QModelIndex &index) const;
    // A row's check mark was set or cleared: tools read its state again.
    void checkChanged(const QModelIndex &index);
    // Brings the part into view and clicks it; false when it is not there
    // or disabled.
    bool press(const QModelIndex &index, int part);
    // The row's own action: a click on the row away from its buttons.
    void pressRow(const QModelIndex &index);
    // The same once the event loop runs again: an assistive tool's request
    // is answered before what the click opens (a dialog may wait on its own).
    void pressLater(const QModelIndex &index, int part);
    // The keyboard's button within the current row (-1: the row itself).
    int focusedPart() const { return m_focusedPart; }

    // The accessible item of a row, made on first request and kept until
    // the row goes.
    QAccessibleInterface *rowInterface(int row);
    int rowOf(const QAccessibleInterface *iface) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit PaintedRows(QAbstractItemView *view);
    ~PaintedRows() override;

    void watchModel();
    // Starts over when the view was given another model.
    void followModel();
    // Drops the accessible rows whose model rows are gone; the rest are
    // found again by their current row.
    void refreshRows();
    void dropAll();
    void dropRow(QAccessible::Id id);
    // The lock came or went: tools read the rows again.
    void lockChanged();
    bool handleKey(QKeyEvent *event);
    void focusPart(int part);
    void repaintMark();
    void click(const QPoint &at);
    QList<int> buttonsOf(const QModelIndex &index) const;

    QAbstractItemView *m_view;
    QPointer<QAbstractItemModel> m_model;
    QPointer<QItemSelectionModel> m_selection;
    // Goes with the viewport, which the view deletes before this helper.
    QPointer<RowFocusMark> m_mark;
    int m_focusedPart = -1;
    QList<QMetaObject::Connection> m_modelLinks;
    QList<QAccessible::Id> m_rows;
    QHash<int, QAccessible::Id> m_byRow;
    bool m_stale = false;
};
