#pragma once

#include "widgets/access/RowPart.h"

#include <QtGui/QAccessible>

#include <optional>

class PaintedRowAccessible;

// One painted part of a row: a button that presses like a click (a
// checkable one toggles the same way), a heading, or a piece of text.
class PaintedPartAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PaintedPartAccessible(PaintedRowAccessible *row, int part);

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    // The part's element key (empty when it has none), as a widget's object
    // name is read.
    QString key() const;

private:
    std::optional<RowPart> part() const;

    PaintedRowAccessible *m_row;
    int m_part;
};
