#pragma once

#include "core/storage/SecureStore.h"

#include <QtCore/QStringList>

// A sign-out that the keyring did not carry out: the account is signed out of
// this device all the same (a pending record hides it from every read, and
// the removal is tried again at every start until the keyring takes it), but
// its tokens are still in the keyring for now, so the user must be told.
// Raised by TokenStorage's sign-out operations after everything else is done.
class SignOutIncomplete : public SecureStoreException {
public:
    SignOutIncomplete(QString cause, QStringList userIds)
        : SecureStoreException(std::move(cause)), m_userIds(std::move(userIds))
    {
    }

    // The accounts whose removal is pending ("*": every account).
    const QStringList &userIds() const { return m_userIds; }

private:
    QStringList m_userIds;
};
