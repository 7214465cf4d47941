/*
 * Fills a titled page with one chat's shared-content tabs, not embedded, so each tab's list
 * scrolls by itself.
 */
#include "features/profile/SharedMediaScreen.h"

#include "features/profile/ProfileTabs.h"

SharedMediaScreen::SharedMediaScreen(const QString &chatId, const QString &title, QWidget *parent)
    : HomePage(title, parent)
{
    setObjectName(QStringLiteral("shared-media-screen"));
    m_tabs = new ProfileTabs(chatId, std::nullopt, nullptr, nullptr, false);
    setBody(m_tabs);
}
