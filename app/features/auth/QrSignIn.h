#pragma once

#include "records/LoginResult.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLabel;
class SessionService;
class QPushButton;
class QStackedWidget;
class QTimer;

// The QR step of the sign-in screen: asks the server for a short-lived
// sign-in token, shows it as a QR code, counts its lifetime down and polls
// until a signed-in phone approves it. An approved sign-in enters the app
// through the session service; a password challenge goes to the callback.
class QrSignIn : public QWidget {
    Q_OBJECT
public:
    using NeedsPassword = std::function<void(const LoginResult &challenge)>;

    QrSignIn(QString deviceName, NeedsPassword onChallenge, QWidget *parent = nullptr);
    ~QrSignIn() override;

    std::optional<QString> token() const { return m_token; }
    int secondsLeft() const { return m_secondsLeft; }
    bool expired() const { return m_expired; }
    bool polling() const;

    // The QR code of a text as a black-on-white image, one pixel a module
    // (null when the text cannot be encoded).
    static QImage qrImage(const QString &text);
    // The poll interval (2 seconds); tests shorten it.
    static void setPollIntervalMs(int ms);

private:
    SessionService *session();
    QCoro::Task<> start();
    QCoro::Task<> claim();
    void stopTimers();
    void tick();
    void refresh();

    QString m_deviceName;
    NeedsPassword m_onChallenge;
    std::optional<QString> m_token;
    int m_secondsLeft = 0;
    bool m_expired = false;
    std::optional<QString> m_error;
    bool m_claiming = false;
    int m_generation = 0;
    QTimer *m_countdown = nullptr;
    QTimer *m_poll = nullptr;

    QStackedWidget *m_pages = nullptr;
    QLabel *m_code = nullptr;
    // Turns over the code's place while there is no code yet.
    QWidget *m_spinner = nullptr;
    QLabel *m_instruction = nullptr;
    QWidget *m_expiredBox = nullptr;
    QLabel *m_errorText = nullptr;
    QImage m_image;
};
