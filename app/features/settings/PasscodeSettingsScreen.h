#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>

// The app passcode of this device: on and off, a new code, the auto-lock
// delay and unlocking with the system's user verification. Everything lives
// in the passcode store. A keyring that cannot be read is said so, with a
// retry, and no switch is offered until it reads.
class PasscodeSettingsScreen : public HomePage {
    Q_OBJECT
public:
    explicit PasscodeSettingsScreen(QWidget *parent = nullptr);

    bool loading() const { return m_loading; }
    bool isSet() const { return m_isSet; }
    int autoLockSeconds() const { return m_autoLock; }
    bool biometrics() const { return m_biometrics; }

    QCoro::Task<> load();
    QCoro::Task<> setPasscode();
    QCoro::Task<> turnOff();
    QCoro::Task<> chooseAutoLock();
    QCoro::Task<> setBiometrics(bool on);
    // The label of the stored delay; "Immediately" for any other value.
    static QString autoLockLabel(int seconds);

private:
    void rebuild();
    // Runs a store change and tells its failure in words; true when it went through.
    QCoro::Task<bool> change(QCoro::Task<> work);

    bool m_loading = true;
    bool m_unreadable = false;
    bool m_isSet = false;
    int m_autoLock = 0;
    bool m_biometrics = false;
};
