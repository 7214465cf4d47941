/*
 * Builds a tab bar above a column of pages and creates each media page the first time its tab is
 * chosen. The constructor fills the bar, takes in the caller's optional leading widget as page 0
 * and shows tab 0; after that the bar's currentChanged drives show(). Pages are kept by tab index
 * in m_pages and are hidden, not destroyed, when another tab is chosen.
 */
#include "features/profile/ProfileTabs.h"

#include "features/profile/SharedMediaTab.h"
#include "widgets/frame/PageTabBar.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QTabBar>
#include <QtWidgets/QVBoxLayout>

ProfileTabs::ProfileTabs(QString chatId, std::optional<QString> leadingLabel, QWidget *leading,
                         QWidget *parent, bool embedded)
    : QWidget(parent), m_chatId(std::move(chatId)), m_leading(leadingLabel.has_value()), m_embedded(embedded)
{
    setObjectName(QStringLiteral("profile-tabs-block"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new PageTabBar(this);
    m_bar->setObjectName(QStringLiteral("profile-tabs"));
    m_bar->setAccessibleName(QStringLiteral("Shared content"));
    m_bar->setExpanding(false);
    m_bar->setDrawBase(true);
    m_bar->setUsesScrollButtons(true);
    m_bar->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 8px 14px; color: %1; border: none; }"
                                        " QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; }")
                             .arg(colors().textMuted.name(), colors().accent.name()));
    if (leadingLabel)
        m_bar->addTab(*leadingLabel);
    for (const SharedMediaTab::Category &category : SharedMediaTab::categories())
        m_bar->addTab(category.label);
    column->addWidget(m_bar);
    m_pagesLayout = new QVBoxLayout;
    m_pagesLayout->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_pagesLayout, embedded ? 0 : 1);
    // The leading widget needs its label beside it: the label names the page and shifts the shared
    // tabs by one, so show(1) then opens the first category.
    if (leading) {
        leading->setParent(this);
        leading->setObjectName(QStringLiteral("profile-tab-") + *leadingLabel);
        m_pages.insert(0, leading);
        m_pagesLayout->addWidget(leading);
    }
    connect(m_bar, &QTabBar::currentChanged, this, &ProfileTabs::show);
    // The bar made its first tab current while the tabs were being added, before the signal was
    // connected, so the first page is opened by hand.
    show(0);
}

// Finds a page by the tab's label first ("Media") and then by its category key ("media"); null
// while that tab was not yet chosen, as its page does not exist.
SharedMediaTab *ProfileTabs::mediaTab(const QString &category) const
{
    for (QWidget *page : m_pages)
        if (page->objectName() == QStringLiteral("profile-tab-") + category)
            return qobject_cast<SharedMediaTab *>(page);
    for (QWidget *page : m_pages)
        if (auto *tab = qobject_cast<SharedMediaTab *>(page); tab && tab->property("category") == category)
            return tab;
    return nullptr;
}

void ProfileTabs::show(int index)
{
    if (index < 0)
        return;
    m_visited.insert(index);
    if (!m_pages.contains(index)) {
        const SharedMediaTab::Category &category =
            SharedMediaTab::categories().at(index - (m_leading ? 1 : 0));
        auto *tab = new SharedMediaTab(m_chatId, category.key, m_embedded, this);
        tab->setObjectName(QStringLiteral("profile-tab-") + category.label);
        tab->setProperty("category", category.key);
        m_pages.insert(index, tab);
        m_pagesLayout->addWidget(tab);
    }
    // Only the current page takes room; the others keep their state hidden.
    for (auto it = m_pages.begin(); it != m_pages.end(); ++it)
        it.value()->setVisible(it.key() == index);
}
