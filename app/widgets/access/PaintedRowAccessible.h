#pragma once

#include <QtCore/QHash>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QPointer>
#include <QtGui/QAccessible>

class PaintedRows;
class QAbstractItemView;

// One row of a view with painted rows: named by its model, a heading when
// its delegate says so; its painted buttons are both its actions (named by
// their labels, after the row's own press) and its children.
class PaintedRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PaintedRowAccessible(PaintedRows *rows, const QModelIndex &index);

    QModelIndex index() const { return m_index; }
    PaintedRows *rows() const { return m_rows; }
    // Forgets its parts' accessible items (the row is going).
    void dropParts();
    // Whether the row lies (at least partly) in the view's viewport.
    bool showing() const;

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QAbstractItemView *view() const;

    QPointer<PaintedRows> m_rows;
    QPersistentModelIndex m_index;
    mutable QHash<int, QAccessible::Id> m_parts;
};
