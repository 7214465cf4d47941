#pragma once

#include <QtWidgets/QAccessibleWidget>

class ComposerMenuRow;

// A row of the composer's text menu as assistive tools see it: a menu item
// named by its label, with its shortcut text, unavailable while it cannot be
// used, focused while it is the menu's current row, and for the formatting
// row a submenu that is open or closed. Pressing it is a click. The menu's
// panels are popup menus of their own.
class ComposerMenuRowAccessible : public QAccessibleWidget {
public:
    explicit ComposerMenuRowAccessible(ComposerMenuRow *row);

    // Makes the menu's rows and panels answer as above; idempotent.
    static void install();

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

private:
    ComposerMenuRow *row() const;
};
