/*
 * Builds a bar button and a shortcut action that run the same callback. The screen is the context
 * of both connections, so neither runs the callback once the screen is gone.
 */
#include "features/home/RefreshAction.h"

#include "features/home/HomePage.h"

#include <QtGui/QAction>
#include <QtGui/QKeySequence>
#include <QtWidgets/QToolButton>

QToolButton *RefreshAction::install(QWidget *screen, QWidget *bar, const QString &objectName,
                                    std::function<void()> refresh)
{
    QToolButton *button =
        HomePage::iconButton(QStringLiteral("rotate"), QStringLiteral("Refresh"), objectName, bar);
    button->setToolTip(QStringLiteral("Refresh (F5)"));
    QObject::connect(button, &QToolButton::clicked, screen, refresh);
    auto *key = new QAction(QStringLiteral("Refresh"), screen);
    key->setObjectName(objectName + QStringLiteral("-key"));
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Refresh);
    // F5 is added only where the platform's own list lacks it, so it is not listed twice.
    if (!keys.contains(QKeySequence(Qt::Key_F5)))
        keys.prepend(QKeySequence(Qt::Key_F5));
    key->setShortcuts(keys);
    key->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(key, &QAction::triggered, screen, refresh);
    screen->addAction(key);
    return button;
}
