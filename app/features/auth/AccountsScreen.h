#pragma once

#include "services/session/SessionService.h"

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

class ProgressIndicator;
class QVBoxLayout;

// Lists the accounts signed in on this device, marks the active one,
// switches with one tap and adds another through the sign-in screen.
class AccountsScreen : public QWidget {
    Q_OBJECT
public:
    explicit AccountsScreen(QWidget *parent = nullptr);

    bool switching() const { return m_switching; }
    bool loading() const { return m_loading; }

    // The title of an account's row: for the active account the signed-in
    // user's name when known, else the stored name, else the phone number.
    static QString titleFor(const SignedInAccount &account, bool active, const QString &myDisplayName);

    void switchTo(const SignedInAccount &account);
    // Why the last switch failed (none after a success or before any).
    const std::optional<QString> &switchError() const { return m_switchError; }

private:
    QCoro::Task<> load();
    void addAccount();
    QCoro::Task<> runSwitch(QString userId);
    void rebuild();

    bool m_loading = true;
    bool m_switching = false;
    std::optional<QString> m_switchError;
    QList<SignedInAccount> m_accounts;
    std::optional<QString> m_activeUserId;
    QVBoxLayout *m_body = nullptr;
    QWidget *m_content = nullptr;
    ProgressIndicator *m_progress = nullptr;
};
