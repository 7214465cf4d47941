/*
 * Supplies Qt with accessible items for views that carry a PaintedRows child and for buttons
 * marked as adopted; for other objects it returns nullptr, which leaves them to Qt's other
 * factories. The factory has to be installed and the object marked before renew runs, or the next
 * query makes a stock item again.
 */
#include "widgets/access/AccessFactory.h"

#include "widgets/access/CheckButtonAccessible.h"
#include "widgets/access/PaintedListAccessible.h"
#include "widgets/access/PaintedRows.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>

namespace {

QAccessibleInterface *ownInterface(const QString &, QObject *object)
{
    if (auto *view = qobject_cast<QAbstractItemView *>(object))
        if (PaintedRows *rows = PaintedRows::of(view))
            return new PaintedListAccessible(view, rows);
    auto *button = qobject_cast<QAbstractButton *>(object);
    if (button && CheckButtonAccessible::adopted(button))
        return new CheckButtonAccessible(button);
    return nullptr;
}

} // namespace

void AccessFactory::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(ownInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

void AccessFactory::renew(QObject *object)
{
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(object);
    const bool own =
        dynamic_cast<PaintedListAccessible *>(made) || dynamic_cast<CheckButtonAccessible *>(made);
    // The query above may itself have made one of ours, which stays; a stock item leaves Qt's
    // cache, so the next query asks the factories.
    if (made && !own)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}
