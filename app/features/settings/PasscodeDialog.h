#pragma once

#include <QCoro/QCoroTask>
#include <QtWidgets/QDialog>

#include <optional>

class QLabel;
class QLineEdit;

// Asks for a passcode of at least four digits (twice, when confirming);
// anything but digits is dropped as it is typed.
class PasscodeDialog : public QDialog {
    Q_OBJECT
public:
    PasscodeDialog(bool confirm, const QString &title, QWidget *parent = nullptr);

    // The code, untrimmed, or none when cancelled or dismissed.
    static QCoro::Task<std::optional<QString>> ask(QWidget *context, bool confirm, QString title);

    QLineEdit *codeField() const { return m_code; }
    QLineEdit *repeatField() const { return m_repeat; }
    QString errorText() const;
    const QString &code() const { return m_result; }
    void submit();

private:
    bool m_confirm;
    QLineEdit *m_code = nullptr;
    QLineEdit *m_repeat = nullptr;
    QLabel *m_error = nullptr;
    QString m_result;
};
