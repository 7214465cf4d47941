#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>

#include <optional>

class SectionTextField;

// Turns two-step verification on (a password and an optional hint) and off
// (the current password). A status that cannot be read shows the error with
// a retry, never a turn-on form for an account that may already have it on.
class TwoFactorScreen : public HomePage {
    Q_OBJECT
public:
    explicit TwoFactorScreen(QWidget *parent = nullptr);

    bool loading() const { return m_loading; }
    bool enabled() const { return m_enabled; }
    const QString &error() const { return m_error; }

    QCoro::Task<> load();
    QCoro::Task<> submit();

private:
    void rebuild();

    SectionTextField *m_password = nullptr;
    SectionTextField *m_hint = nullptr;
    QWidget *m_checkHolder = nullptr;
    bool m_loading = true;
    bool m_busy = false;
    bool m_enabled = false;
    std::optional<QString> m_hintShown;
    QString m_error;
};
