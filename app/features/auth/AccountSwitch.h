#pragma once

#include <QCoro/QCoroTask>

class QWidget;
class StoredAccount;

// Makes another stored account active while the app runs: writes it as the
// active account, resets and restarts the store for it and replaces every
// page with its home. Signs nothing out. A failed write ends it with that
// error before anything else changes.
QCoro::Task<> switchToAccount(QWidget *context, StoredAccount account);
