#pragma once

#include "core/text/Country.h"
#include "records/LoginResult.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <exception>
#include <optional>

class ApiException;
class PhoneInputFormatter;
class QLabel;
class QLineEdit;
class ElidedLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;
class QrSignIn;
class SessionService;

// The one sign-in screen: the QR code, the phone number, the one-time code
// and, for accounts that have one, the two-step password, one step at a time
// on one page. A finished sign-in restarts the chat store for the account
// that has just become active and replaces every page with the home shell.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    enum class Step { Qr, Phone, Otp, Password };

    explicit LoginScreen(QWidget *parent = nullptr);
    ~LoginScreen() override;

    Step step() const { return m_step; }
    const Country &country() const { return m_country; }
    int resendWait() const { return m_resendWait; }
    bool busy() const { return m_busy; }

    // The name this computer signs in as: "Linux device", "Windows device".
    static QString deviceName();
    // "Resend code in 0:59", or "Resend code" when the wait is over.
    static QString resendText(int secondsLeft);

private:
    void switchTo(Step step);
    void render();
    void refresh();
    QWidget *buildQr();
    QWidget *buildPhone();
    QWidget *buildOtp();
    QWidget *buildPassword();
    QPushButton *stepLink(const QString &text, Step target, QWidget *parent);
    QLabel *errorLabel(QWidget *parent);
    QString subtitle() const;

    void setCountry(const Country &country, bool setDial, bool reformatNumber);
    void onNumberEdited(const QString &text);
    void onDialEdited(const QString &text);
    void pickCountry();
    void startResendWait();
    void setError(std::optional<QString> error);
    void showFailure(std::exception_ptr failure, bool mayBeBan);

    QCoro::Task<> useIpCountry();
    QCoro::Task<> requestOtp();
    QCoro::Task<> resend();
    QCoro::Task<> requestSms();
    QCoro::Task<> sendCode(bool viaSms, bool fromPhoneStep);
    QCoro::Task<> verifyOtp();
    QCoro::Task<> verifyPassword();
    void finishStep(std::exception_ptr failure, const std::optional<LoginResult> &result);
    SessionService *session();
    void takeResult(const LoginResult &result);
    void launch(QCoro::Task<> task, const QString &what);

    Step m_step = Step::Qr;
    Country m_country;
    PhoneInputFormatter *m_formatter = nullptr;
    QString m_dialText;
    QString m_numberText;
    QString m_sentTo;
    bool m_codeInApp = false;
    bool m_smsMode = false;
    int m_resendWait = 0;
    QTimer *m_resendTicker = nullptr;
    QString m_challengeToken;
    std::optional<QString> m_passwordHint;
    bool m_busy = false;
    std::optional<QString> m_error;

    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QVBoxLayout *m_stepLayout = nullptr;
    QPointer<QWidget> m_stepWidget;
    // The controls of the step shown (null for the others).
    QPointer<QLineEdit> m_dialEdit;
    QPointer<QLineEdit> m_numberEdit;
    QPointer<QLineEdit> m_codeEdit;
    QPointer<QLineEdit> m_passwordEdit;
    QPointer<QPushButton> m_countryButton;
    // The country's flag and name on one line, cut with an ellipsis.
    QPointer<ElidedLabel> m_countryName;
    QPointer<QPushButton> m_mainButton;
    QPointer<QPushButton> m_resendButton;
    QPointer<QPushButton> m_smsButton;
    QPointer<QLabel> m_errorLabel;
    QList<QPointer<QPushButton>> m_busyDisabled;
};
