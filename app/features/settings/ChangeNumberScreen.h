#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>

class QWidget;
class SectionTextField;

// Moves the account to a new number in two steps: a code is sent to the new
// number, then the change is confirmed with it.
class ChangeNumberScreen : public HomePage {
    Q_OBJECT
public:
    explicit ChangeNumberScreen(QWidget *parent = nullptr);

    bool codeSent() const { return m_codeSent; }
    const QString &error() const { return m_error; }

    QCoro::Task<> sendCode();
    QCoro::Task<> confirm();
    // Back to the first step.
    void useDifferentNumber();

private:
    void rebuild();

    SectionTextField *m_number = nullptr;
    SectionTextField *m_code = nullptr;
    QWidget *m_checkHolder = nullptr;
    bool m_codeSent = false;
    bool m_busy = false;
    QString m_error;
};
