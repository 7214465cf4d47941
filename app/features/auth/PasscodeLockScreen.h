#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

#include <QCoro/QCoroTask>

class PasscodeLock;
class QLabel;
class QLineEdit;
class QPushButton;

// The cover of a locked app: takes the passcode (digits only) and unlocks on a
// match. OS user verification has no common service on Linux, so the device
// is treated as one that cannot verify users.
class PasscodeLockScreen : public QWidget {
    Q_OBJECT
public:
    PasscodeLockScreen(std::shared_ptr<PasscodeLock> store, std::function<void()> onUnlocked,
                       QWidget *parent = nullptr);

    // Whether this device can verify its user through the OS.
    static bool canVerifyUser() { return false; }

    QLineEdit *field() const { return m_field; }
    QString errorText() const;
    bool busy() const { return m_busy; }

    void submit();

private:
    QCoro::Task<> check(QString code);
    QCoro::Task<> tryOsVerification();

    std::shared_ptr<PasscodeLock> m_store;
    std::function<void()> m_onUnlocked;
    QLineEdit *m_field = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_button = nullptr;
    bool m_busy = false;
};
