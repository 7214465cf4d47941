#pragma once

#include <QtWidgets/QAccessibleWidget>

class QAbstractButton;

// A checkable push or tool button (a tab, a filter chip) as assistive tools
// see it: its text or tooltip names it, it says whether it is checked, and
// its one action is a click, so pressing or toggling it through a tool does
// what a click does (the screens listen to clicks). Qt makes a button's
// accessible item as the button is built, before it is checkable: adopt()
// replaces that item with this one.
class CheckButtonAccessible : public QAccessibleWidget {
public:
    explicit CheckButtonAccessible(QAbstractButton *button);

    // A checkable button whose tool actions click it; `tab`: a page tab.
    static void adopt(QAbstractButton *button, bool tab);
    // Whether the button was adopted.
    static bool adopted(const QObject *object);

    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

private:
    QAbstractButton *button() const;
};
