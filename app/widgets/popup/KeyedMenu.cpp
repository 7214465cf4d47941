#include "widgets/popup/KeyedMenu.h"

#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QCoro/QCoroSignal>
#include <QtWidgets/QMenu>

KeyedMenu::KeyedMenu(QWidget *parent, const QString &name) : m_menu(new QMenu(parent)), m_name(name)
{
    m_menu->setObjectName(name);
}

void KeyedMenu::add(const QString &key, const QString &label, const QString &icon, bool danger)
{
    const AppColors &c = colors();
    QAction *item = m_menu->addAction(Icons::icon(icon, danger ? c.danger : c.textMuted), label);
    item->setObjectName(m_name + QLatin1Char('-') + key);
    QMenu *menu = m_menu;
    QObject::connect(item, &QAction::triggered, menu, [chosen = m_chosen, key, menu] {
        *chosen = key;
        menu->close();
    });
}

void KeyedMenu::addDivider()
{
    m_menu->addSeparator();
}

QCoro::Task<std::optional<QString>> KeyedMenu::choose(QPoint globalPos)
{
    QMenu *menu = m_menu;
    menu->popup(globalPos);
    // The resume is queued: by then the clicked item has told its key.
    co_await qCoro(menu, &QMenu::aboutToHide);
    if (m_menu)
        m_menu->deleteLater();
    co_return *m_chosen;
}
