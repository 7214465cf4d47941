/*
 * Describes the menu's rows and panels to assistive tools through a factory registered with Qt.
 * Each query reads the row's present state, so nothing is cached here that could go stale. Actions
 * travel the other way and end in the row's press(), the same signal a mouse click emits.
 */
#include "features/composer/ComposerMenuRowAccessible.h"

#include "features/composer/ComposerMenuPanel.h"
#include "features/composer/ComposerMenuRow.h"

namespace ComposerMenuRowAccessibleLocal {

// The class name is all that vouches for the casts, so the strings must match the Q_OBJECT class
// names. Returning null lets Qt go on to other factories.
QAccessibleInterface *menuPart(const QString &className, QObject *object)
{
    if (className == QLatin1String("ComposerMenuRow"))
        return new ComposerMenuRowAccessible(static_cast<ComposerMenuRow *>(object));
    if (className == QLatin1String("ComposerMenuPanel"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::PopupMenu);
    return nullptr;
}

} // namespace ComposerMenuRowAccessibleLocal

ComposerMenuRowAccessible::ComposerMenuRowAccessible(ComposerMenuRow *row)
    : QAccessibleWidget(row, QAccessible::MenuItem)
{
}

void ComposerMenuRowAccessible::install()
{
    // A function-local static is initialised once, so later calls do not register the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(&ComposerMenuRowAccessibleLocal::menuPart);
        return true;
    }();
    Q_UNUSED(installed);
}

ComposerMenuRow *ComposerMenuRowAccessible::row() const
{
    return static_cast<ComposerMenuRow *>(widget());
}

QString ComposerMenuRowAccessible::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name:
        return row()->label();
    case QAccessible::Accelerator:
        return row()->shortcut();
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::State ComposerMenuRowAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.disabled = !row()->isUsable();
    s.focusable = row()->isUsable();
    // The row never holds the real keyboard focus, so the base class could not report it; the
    // menu's current row stands in for it.
    s.focused = row()->isCurrent();
    if (row()->opensPanel()) {
        s.hasPopup = true;
        s.expandable = true;
        s.expanded = row()->isOpen();
        s.collapsed = !row()->isOpen();
    }
    return s;
}

QStringList ComposerMenuRowAccessible::actionNames() const
{
    if (!row()->isUsable())
        return {};
    return {row()->opensPanel() ? showMenuAction() : pressAction()};
}

void ComposerMenuRowAccessible::doAction(const QString &actionName)
{
    // Names not offered by actionNames(), including those of the base class, are ignored.
    if (row()->isUsable() && actionNames().contains(actionName))
        row()->press();
}
