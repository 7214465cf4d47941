/*
 * Runs the contact sync and copies the invite for whichever widget asks, and reports each in a
 * snack bar. The services come from the AppScope of that widget, and the sync result is boiled
 * down to whether anyone matched.
 */
#include "features/contacts/PhoneContactsSync.h"

#include "AppScope.h"
#include "services/chats/ChatsStore.h"
#include "services/people/ContactSync.h"
#include "services/people/PeopleService.h"
#include "widgets/frame/SnackBarHost.h"

#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

QCoro::Task<bool> PhoneContactsSync::syncPhoneContacts(QWidget *context)
{
    // The snack bars go to the window, which outlives the calling screen.
    QPointer<QWidget> host = context ? context->window() : nullptr;
    AppScope *scope = AppScope::of(context);
    QPointer<ChatsStore> store = scope ? scope->store() : nullptr;
    QPointer<PeopleService> people = scope ? scope->people() : nullptr;
    // Without a store or people service no sync starts and no message appears.
    if (!store || !people)
        co_return false;
    // The account's own number goes into the sync when it is known; a missing or empty one is
    // passed as no value.
    std::optional<QString> own;
    if (store->me()) {
        const QString number = store->me()->value(QLatin1String("phone_number")).toString();
        if (!number.isEmpty())
            own = number;
    }
    const ContactSync::Result result = co_await ContactSync::run(*people, own);
    // If the window went away during the sync there is nowhere to show a message, but the caller
    // still gets the result.
    if (!host)
        co_return !result.matched.isEmpty();
    if (result.permissionRefused) {
        showSnackBar(host, QStringLiteral("Kestrano needs contacts permission to find people you know."),
                     4000, SnackBarHost::Action{QStringLiteral("Open settings"), [] {
                                                    // No address-book layer here, so no settings page.
                                                }});
        co_return false;
    }
    showSnackBar(host, ContactSync::summary(result), 4000);
    co_return !result.matched.isEmpty();
}

void PhoneContactsSync::copyInvite(QWidget *context)
{
    QGuiApplication::clipboard()->setText(ContactSync::inviteText());
    showSnackBar(context, QStringLiteral("Invite copied. Paste it anywhere."), 4000);
}
