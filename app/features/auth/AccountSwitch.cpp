/*
 * Switches the running app to another stored account in a fixed order: the active key is written,
 * the store is reset and started, and the pages are replaced last.
 */
#include "features/auth/AccountSwitch.h"

#include "AppScope.h"
#include "core/storage/SecureStore.h"
#include "core/storage/StoredAccount.h"
#include "core/storage/TokenStorage.h"
#include "features/home/HomeShell.h"
#include "services/ChatsStore.h"
#include "widgets/frame/Navigator.h"

#include <QtCore/QPointer>

QCoro::Task<> switchToAccount(QWidget *context, StoredAccount account)
{
    // Both are taken before anything is awaited: the context may go away.
    AppScope *scope = AppScope::of(context);
    QPointer<Navigator> navigator = Navigator::root() ? Navigator::root() : Navigator::of(context);
    // Guarded pointers, since the store and the navigator may be destroyed during the waits below.
    QPointer<ChatsStore> store = scope ? scope->store() : nullptr;
    co_await SecureStore::write(TokenStorage::kActiveKey, account.userId());
    if (store) {
        store->reset();
        co_await store->start();
    }
    if (navigator)
        navigator->replaceAll(new HomeShell());
}
