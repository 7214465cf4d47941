#pragma once

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

class QVBoxLayout;

// The navigator's first page: finds out once whether an account is signed in,
// starts that account's store and shows its home, else the welcome screen.
class AuthGate : public QWidget {
    Q_OBJECT
public:
    explicit AuthGate(QWidget *parent = nullptr);

    // None while checking, then whether an access token exists.
    std::optional<bool> hasToken() const { return m_hasToken; }

signals:
    void decided(bool hasToken);

private:
    QCoro::Task<> check();
    void show(QWidget *page);

    QVBoxLayout *m_layout = nullptr;
    QWidget *m_page = nullptr;
    std::optional<bool> m_hasToken;
};
