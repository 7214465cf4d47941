/*
 * Ties the short names of settings screens to the widgets they open and the titles they carry. The
 * two lookups are independent: build compares a name against a fixed chain and makes a screen,
 * while titleOf reads a table that also covers names build has no screen for, such as "folders"
 * and "accounts". A caller that gets null from build can therefore still title a page for that
 * name.
 */
#include "features/settings/SettingsTargets.h"

#include "features/settings/AccountScreen.h"
#include "features/settings/ChatSettingsScreen.h"
#include "features/settings/DevicesScreen.h"
#include "features/settings/FaqScreen.h"
#include "features/settings/LanguageScreen.h"
#include "features/settings/NotificationSettingsScreen.h"
#include "features/settings/PrivacySettingsScreen.h"
#include "features/settings/ProxyScreen.h"
#include "features/settings/StorageSettingsScreen.h"
#include "features/settings/SupportScreen.h"

#include <QtCore/QHash>

namespace SettingsTargets {

// Makes a new widget without a parent on each call, so the caller must give it a parent or delete
// it. The match is exact and case-sensitive: "chat" opens the chat settings, "Chat" gives null.
QWidget *build(const QString &target)
{
    if (target == QLatin1String("account"))
        return new AccountScreen();
    if (target == QLatin1String("privacy"))
        return new PrivacySettingsScreen();
    if (target == QLatin1String("devices"))
        return new DevicesScreen();
    if (target == QLatin1String("notifications"))
        return new NotificationSettingsScreen();
    if (target == QLatin1String("language"))
        return new LanguageScreen();
    if (target == QLatin1String("chat"))
        return new ChatSettingsScreen();
    if (target == QLatin1String("storage"))
        return new StorageSettingsScreen();
    if (target == QLatin1String("proxy"))
        return new ProxyScreen();
    if (target == QLatin1String("faq"))
        return new FaqScreen();
    if (target == QLatin1String("support"))
        return new SupportScreen();
    return nullptr;
}

QString titleOf(const QString &target)
{
    // Built on the first call and kept for the life of the program.
    static const QHash<QString, QString> titles{
        {QStringLiteral("chat"), QStringLiteral("Chat Settings")},
        {QStringLiteral("notifications"), QStringLiteral("Notifications")},
        {QStringLiteral("storage"), QStringLiteral("Data and Storage")},
        {QStringLiteral("language"), QStringLiteral("Language")},
        {QStringLiteral("proxy"), QStringLiteral("Proxy")},
        {QStringLiteral("support"), QStringLiteral("Ask a question")},
        {QStringLiteral("faq"), QStringLiteral("FAQ")},
        {QStringLiteral("folders"), QStringLiteral("Chat Folders")},
        {QStringLiteral("account"), QStringLiteral("Account")},
        {QStringLiteral("privacy"), QStringLiteral("Privacy and Security")},
        {QStringLiteral("devices"), QStringLiteral("Devices")},
        {QStringLiteral("accounts"), QStringLiteral("Accounts")},
    };
    // A name missing from the table comes back unchanged as its own title, so the page shows the
    // raw name, not a blank.
    return titles.value(target, target);
}

} // namespace SettingsTargets
