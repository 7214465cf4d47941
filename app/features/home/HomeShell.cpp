#include "features/home/HomeShell.h"

#include "AppScope.h"
#include "services/ChatsStore.h"
#include "widgets/state/EmptyStateView.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

HomeShell::HomeShell(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("home-shell"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QWidget(this);
    bar->setProperty("role", QStringLiteral("appBar"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 0, 16, 0);
    m_title = new QLabel(QStringLiteral("Kestrano"), bar);
    m_title->setObjectName(QStringLiteral("home-title"));
    m_title->setProperty("role", QStringLiteral("appBarTitle"));
    barLayout->addWidget(m_title);
    layout->addWidget(bar);
    layout->addWidget(new EmptyStateView(QStringLiteral("No chats yet"), nullptr, this), 1);
    if (auto *scope = AppScope::of(this)) {
        if (ChatsStore *store = scope->store())
            connect(store, &ChatsStore::changed, this, &HomeShell::refresh);
    }
    refresh();
}

void HomeShell::refresh()
{
    auto *scope = AppScope::of(this);
    const QString name = scope && scope->store() ? scope->store()->myDisplayName() : QString();
    m_title->setText(name.isEmpty() ? QStringLiteral("Kestrano") : name);
}
