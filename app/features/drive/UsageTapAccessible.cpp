/*
 * Presents tappable usage views to assistive tools as buttons. A view calls adopt(), which
 * registers the factory once and then has the view's item made again. A press arrives in
 * doAction() and is queued to the view as its tapped signal, so it takes the same path as a mouse
 * tap.
 */
#include "features/drive/UsageTapAccessible.h"

#include "features/drive/UsageLegendRow.h"
#include "features/drive/UsageMeter.h"
#include "widgets/access/AccessFactory.h"

namespace {

// A null result lets Qt go on to its other factories, so views that are not tappable keep their
// ordinary item.
QAccessibleInterface *tapInterface(const QString &, QObject *object)
{
    if (auto *row = qobject_cast<UsageLegendRow *>(object); row && row->tappable())
        return new UsageTapAccessible(row);
    if (auto *meter = qobject_cast<UsageMeter *>(object); meter && meter->tappable())
        return new UsageTapAccessible(meter);
    return nullptr;
}

} // namespace

UsageTapAccessible::UsageTapAccessible(QWidget *view) : QAccessibleWidget(view, QAccessible::Button)
{
}

void UsageTapAccessible::adopt(QWidget *view)
{
    // The static's initialiser runs once per process, however many views are adopted.
    static const bool installed = [] {
        QAccessible::installFactory(tapInterface);
        return true;
    }();
    Q_UNUSED(installed);
    // An item made while the view was being built is a plain one.
    AccessFactory::renew(view);
}

QAccessible::State UsageTapAccessible::state() const
{
    QAccessible::State st = QAccessibleWidget::state();
    if (const auto *row = qobject_cast<const UsageLegendRow *>(object())) {
        st.selectable = true;
        st.selected = row->selected();
    }
    return st;
}

QStringList UsageTapAccessible::actionNames() const
{
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
}

void UsageTapAccessible::doAction(const QString &actionName)
{
    if (actionName != pressAction()) {
        QAccessibleWidget::doAction(actionName);
        return;
    }
    // After the tool's request is answered: a tap rebuilds the view.
    QMetaObject::invokeMethod(widget(), "tapped", Qt::QueuedConnection);
}
