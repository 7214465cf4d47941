#include "features/home/HomeShell.h"

#include "AppScope.h"
#include "core/text/TimeTexts.h"
#include "features/auth/ProfileSetupScreen.h"
#include "services/ChatsStore.h"
#include "widgets/frame/AppBar.h"
#include "widgets/state/EmptyStateView.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

HomeShell::HomeShell(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("home-shell"));
    m_stack = new QStackedLayout(this);
    m_home = new QWidget(this);
    auto *layout = new QVBoxLayout(m_home);
    layout->setContentsMargins(0, 0, 0, 0);
    m_bar = new AppBar(QStringLiteral("Kestrano"), m_home);
    layout->addWidget(m_bar);
    m_empty = new EmptyStateView(QStringLiteral("No chats yet"), nullptr, m_home);
    layout->addWidget(m_empty, 1);
    // Until the chat list screen arrives, the account's chats are summed up
    // in one line rather than claimed to be absent.
    m_count = new QLabel(m_home);
    m_count->setObjectName(QStringLiteral("home-chat-count"));
    m_count->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_count, 1);
    m_stack->addWidget(m_home);
    if (auto *scope = AppScope::of(this)) {
        if (ChatsStore *store = scope->store())
            connect(store, &ChatsStore::changed, this, &HomeShell::refresh);
    }
    refresh();
}

HomeShell::~HomeShell() = default;

bool HomeShell::showingProfileSetup() const
{
    return m_setup && m_stack->currentWidget() == m_setup;
}

void HomeShell::refresh()
{
    auto *scope = AppScope::of(this);
    ChatsStore *store = scope ? scope->store() : nullptr;
    const bool needsSetup = store && store->me() && ProfileSetupScreen::needsProfileSetup(*store->me());
    if (needsSetup) {
        if (!m_setup) {
            m_setup = new ProfileSetupScreen(this);
            m_stack->addWidget(m_setup);
        }
        m_stack->setCurrentWidget(m_setup);
        return;
    }
    if (m_setup) {
        m_setup->deleteLater();
        m_setup = nullptr;
    }
    m_stack->setCurrentWidget(m_home);
    const QString name = store ? store->myDisplayName() : QString();
    m_bar->setTitle(name.isEmpty() ? QStringLiteral("Kestrano") : name);
    const qsizetype chats = store ? store->chats().size() : 0;
    m_empty->setVisible(chats == 0);
    m_count->setVisible(chats > 0);
    m_count->setText(countOf(chats, QStringLiteral("chat")));
}
