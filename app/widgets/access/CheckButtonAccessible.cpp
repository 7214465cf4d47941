/*
 * Presents an adopted button to assistive tools as checkable and turns their press and toggle into
 * a real click. Adoption is kept in two dynamic properties on the button: one lets the factory
 * recognise it, the other picks the page tab role, on which the selected state depends in turn.
 */
#include "widgets/access/CheckButtonAccessible.h"

#include "widgets/access/AccessFactory.h"

#include <QtWidgets/QAbstractButton>

CheckButtonAccessible::CheckButtonAccessible(QAbstractButton *button)
    : QAccessibleWidget(button, QAccessible::Button)
{
}

namespace {
const char *const kAdopted = "accessibleClick";
const char *const kTab = "accessibleTab";
} // namespace

void CheckButtonAccessible::adopt(QAbstractButton *button, bool tab)
{
    // Both properties must be set before renew, since the factory reads the mark when Qt next asks
    // for the item.
    AccessFactory::install();
    button->setProperty(kAdopted, true);
    button->setProperty(kTab, tab);
    AccessFactory::renew(button);
}

bool CheckButtonAccessible::adopted(const QObject *object)
{
    // A property that was not set reads as an invalid variant, hence false.
    return object->property(kAdopted).toBool();
}

QAbstractButton *CheckButtonAccessible::button() const
{
    return static_cast<QAbstractButton *>(widget());
}

QAccessible::Role CheckButtonAccessible::role() const
{
    return button()->property(kTab).toBool() ? QAccessible::PageTab : QAccessible::Button;
}

QAccessible::State CheckButtonAccessible::state() const
{
    QAccessible::State st = QAccessibleWidget::state();
    st.checkable = true;
    st.checked = button()->isChecked();
    if (role() == QAccessible::PageTab)
        st.selected = button()->isChecked();
    return st;
}

QString CheckButtonAccessible::text(QAccessible::Text t) const
{
    if (t != QAccessible::Name)
        return QAccessibleWidget::text(t);
    // The first non-empty source wins and loses its mnemonic marks: with no accessible name, a
    // text of "&All" is read as "All".
    for (const QString &name : {button()->accessibleName(), button()->text(), button()->toolTip()})
        if (!name.isEmpty())
            return QString(name).remove(u'&');
    return {};
}

QStringList CheckButtonAccessible::actionNames() const
{
    if (!button()->isEnabled())
        return QAccessibleWidget::actionNames();
    // Both names are offered because tools differ in which they look for; doAction treats them
    // alike.
    return QStringList{toggleAction(), pressAction()} + QAccessibleWidget::actionNames();
}

void CheckButtonAccessible::doAction(const QString &actionName)
{
    if (!button()->isEnabled())
        return;
    if (actionName == toggleAction() || actionName == pressAction())
        // After the tool's request is answered: a click may open a dialog.
        QMetaObject::invokeMethod(button(), &QAbstractButton::click, Qt::QueuedConnection);
    else
        QAccessibleWidget::doAction(actionName);
}
