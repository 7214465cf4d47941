#pragma once

#include <QCoro/QCoroTask>

class QWidget;

// The sync and invite buttons of the people screens: each tells its outcome
// in a snack bar.
class PhoneContactsSync {
public:
    PhoneContactsSync() = delete;

    // Runs the address-book sync for the signed-in account and tells the
    // outcome on the window of context. True when someone matched.
    static QCoro::Task<bool> syncPhoneContacts(QWidget *context);
    // Puts the invite text on the clipboard.
    static void copyInvite(QWidget *context);
};
