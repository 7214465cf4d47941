#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <memory>
#include <optional>

class QAction;
class QMenu;
class QWidget;

// A context menu whose items answer a key: rows 40 high with an 18 px icon,
// a destructive one in the danger colour, a checked one with a tick at its
// end. Each item's object name is the
// menu's name, "-" and its key, so tests find it. Copies share the menu and
// its answer, so one may be handed to a coroutine after its items are added.
class KeyedMenu {
public:
    KeyedMenu(QWidget *parent, const QString &name);

    // The item, so a caller may make it a check item or give it a name of its own.
    QAction *add(const QString &key, const QString &label, const QString &icon, bool danger = false);
    // Rows taller than the usual 40, for menus whose rows are set apart.
    void setRowHeight(int height);
    // Icons larger than the usual 18 px, and the space between icon and label.
    void setIconLook(int size, int gap);
    // A line between two groups of items.
    void addDivider();
    // Shows the menu at globalPos and gives the chosen key, none when it was
    // dismissed. The menu deletes itself once it has closed.
    QCoro::Task<std::optional<QString>> choose(QPoint globalPos);

private:
    QPointer<QMenu> m_menu;
    QString m_name;
    std::shared_ptr<std::optional<QString>> m_chosen = std::make_shared<std::optional<QString>>();
};
