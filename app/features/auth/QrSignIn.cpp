/*
 * Shows a sign-in token as a QR code and asks the server at intervals whether it has been
 * approved. start() resets the state, fetches a token and starts two timers: one counts the
 * seconds down through tick(), the other calls claim(). Both end when the code expires, a result
 * arrives or a new start begins. Each start raises a generation number, and answers that come back
 * under an older number are dropped. refresh() derives the visible page and its parts from the
 * token, the error and the remaining time.
 */
#include "features/auth/QrSignIn.h"

#include "AppScope.h"
#include "core/Async.h"
#include "services/session/SessionService.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <qrencode.h>

#include <algorithm>
#include <stdexcept>

namespace {

// Shared by all instances. start() reads it again for each code, so a change takes effect with the
// next code and not in the middle of a running poll.
int g_pollMs = 2000;
constexpr int kSide = 220;
constexpr int kSpinnerSide = 40;

} // namespace

void QrSignIn::setPollIntervalMs(int ms)
{
    g_pollMs = ms;
}

QImage QrSignIn::qrImage(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library choose the smallest symbol that fits, and the last argument keeps
    // upper and lower case apart. The result is owned here and has to be released with
    // QRcode_free().
    QRcode *code = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return {};
    // A QR code is square, so one width serves both sides. In this format a pixel is an index into
    // the two colours set below.
    QImage image(code->width, code->width, QImage::Format_Mono);
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            image.setPixel(x, y, code->data[y * code->width + x] & 1);
    QRcode_free(code);
    return image;
}

QrSignIn::QrSignIn(QString deviceName, NeedsPassword onChallenge, QWidget *parent)
    : QWidget(parent), m_deviceName(std::move(deviceName)), m_onChallenge(std::move(onChallenge))
{
    setObjectName(QStringLiteral("qr-sign-in"));
    const AppColors &c = colors();
    m_countdown = new QTimer(this);
    m_countdown->setInterval(1000);
    connect(m_countdown, &QTimer::timeout, this, &QrSignIn::tick);
    m_poll = new QTimer(this);
    m_poll->setInterval(g_pollMs);
    connect(m_poll, &QTimer::timeout, this,
            [this] { runDetached(claim(), QStringLiteral("qr sign-in"), QStringLiteral("claim failed")); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);

    // Page 0: the code (or a spinner), its instruction or its expiry.
    auto *live = new QWidget(m_pages);
    auto *liveLayout = new QVBoxLayout(live);
    liveLayout->setContentsMargins(0, 0, 0, 0);
    auto *box = new QWidget(live);
    box->setFixedSize(kSide + 16, kSide + 16);
    box->setStyleSheet(QStringLiteral("background: white; border-radius: 12px;"));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    m_code = new QLabel(box);
    m_code->setObjectName(QStringLiteral("sign-in-qr"));
    m_code->setFixedSize(kSide, kSide);
    m_code->setAlignment(Qt::AlignCenter);
    boxLayout->addWidget(m_code);
    m_spinner = ProgressIndicator::spinner(kSpinnerSide, m_code);
    m_spinner->setObjectName(QStringLiteral("qr-spinner"));
    // Placed by hand, as the label has no layout: (220 - 40) / 2 puts the spinner 90 in from the
    // left and the top.
    m_spinner->move((kSide - kSpinnerSide) / 2, (kSide - kSpinnerSide) / 2);
    liveLayout->addWidget(box, 0, Qt::AlignHCenter);
    m_instruction = new QLabel(live);
    m_instruction->setObjectName(QStringLiteral("qr-instruction"));
    m_instruction->setWordWrap(true);
    m_instruction->setAlignment(Qt::AlignCenter);
    m_instruction->setStyleSheet(QStringLiteral("color: %1;").arg(c.textMuted.name()));
    liveLayout->addWidget(m_instruction);
    m_expiredBox = new QWidget(live);
    auto *expiredLayout = new QVBoxLayout(m_expiredBox);
    auto *expiredText = new QLabel(QStringLiteral("That code expired."), m_expiredBox);
    expiredText->setObjectName(QStringLiteral("qr-expired"));
    expiredText->setAlignment(Qt::AlignCenter);
    expiredText->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 12px;").arg(c.textMuted.name())));
    expiredLayout->addWidget(expiredText);
    auto *renew = new QPushButton(QStringLiteral("Show a new code"), m_expiredBox);
    renew->setObjectName(QStringLiteral("qr-new-code"));
    connect(renew, &QPushButton::clicked, this,
            [this] { runDetached(start(), QStringLiteral("qr sign-in"), QStringLiteral("start failed")); });
    expiredLayout->addWidget(renew, 0, Qt::AlignHCenter);
    liveLayout->addWidget(m_expiredBox);
    m_pages->addWidget(live);

    // Page 1: why no code could be had.
    auto *failed = new QWidget(m_pages);
    auto *failedLayout = new QVBoxLayout(failed);
    m_errorText = new QLabel(failed);
    m_errorText->setObjectName(QStringLiteral("qr-error"));
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 12px;").arg(c.danger.name())));
    failedLayout->addWidget(m_errorText);
    auto *retry = new QPushButton(QStringLiteral("Try again"), failed);
    retry->setObjectName(QStringLiteral("qr-try-again"));
    connect(retry, &QPushButton::clicked, this,
            [this] { runDetached(start(), QStringLiteral("qr sign-in"), QStringLiteral("start failed")); });
    failedLayout->addWidget(retry, 0, Qt::AlignHCenter);
    m_pages->addWidget(failed);

    // Gives the pages a defined state, the spinner without a code, before the first request is
    // made.
    refresh();
    runDetached(start(), QStringLiteral("qr sign-in"), QStringLiteral("start failed"));
}

QrSignIn::~QrSignIn()
{
    stopTimers();
}

bool QrSignIn::polling() const
{
    return m_poll->isActive();
}

void QrSignIn::stopTimers()
{
    m_countdown->stop();
    m_poll->stop();
}

SessionService *QrSignIn::session()
{
    AppScope *scope = AppScope::of(this);
    return scope ? scope->session() : nullptr;
}

// Serves the first code, the renew button and the retry button alike. Timers, token, error and
// expiry are reset before the request, so nothing of the former code is shown or polled while
// waiting.
QCoro::Task<> QrSignIn::start()
{
    stopTimers();
    m_token.reset();
    m_error.reset();
    m_expired = false;
    // A code from an earlier start must never be claimed again.
    const int generation = ++m_generation;
    refresh();
    SessionService *service = session();
    if (!service)
        co_return;
    const Settled<QrCode> started = co_await settleWhileAlive(this, service->startQr(m_deviceName));
    // If another start ran during the await, the number has moved from, say, 1 to 2. The answer
    // for 1 is dropped so that it can't replace the newer code.
    if (generation != m_generation)
        co_return;
    if (!started.ok()) {
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(started.error);
        m_error = refusal ? refusal->message : QStringLiteral("Couldn't get a code. Check your connection.");
    } else {
        m_token = started.value->token;
        // Limited to between zero and one day before narrowing to int: 90000 becomes 86400 and -5
        // becomes 0. A value of 0 shows the code as expired straight away.
        m_secondsLeft = int(std::clamp<qint64>(started.value->expiresInSeconds, 0, 24 * 3600));
        m_image = qrImage(*m_token);
        m_countdown->start();
        m_poll->start(g_pollMs);
    }
    refresh();
}

// Runs once a second. When the count goes from 1 to 0 both timers stop, and refresh() then fades
// the code because of the seconds, without m_expired being set.
void QrSignIn::tick()
{
    --m_secondsLeft;
    if (m_expired || (m_token && m_secondsLeft < 1))
        stopTimers();
    refresh();
}

QCoro::Task<> QrSignIn::claim()
{
    // One claim at a time: if an answer takes longer than the poll interval, the timeouts in
    // between do nothing. A code whose time is up is not sent either.
    if (!m_token || m_claiming || m_expired || m_secondsLeft <= 0)
        co_return;
    SessionService *service = session();
    if (!service)
        co_return;
    m_claiming = true;
    const int generation = m_generation;
    // An approved sign-in enters the app inside the service, whether or not
    // this view is still there when the answer comes.
    const Settled<std::optional<LoginResult>> claimed =
        co_await settleWhileAlive(this, service->claimQr(*m_token));
    // Cleared before the generation test. If an outdated claim returned with the flag still set,
    // no claim for the new code would ever be sent.
    m_claiming = false;
    if (generation != m_generation)
        co_return;
    if (!claimed.ok()) {
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(claimed.error);
        // Status 404 is taken as the end of the code, even if the local countdown still has
        // seconds left.
        if (refusal && refusal->status == 404) {
            stopTimers();
            m_expired = true;
            refresh();
        }
        // Any other failure is retried on the next tick while the code lives.
        co_return;
    }
    const std::optional<LoginResult> &result = *claimed.value;
    // A successful answer without a result means that the code has not been approved yet, so the
    // timers go on running.
    if (!result)
        co_return;
    stopTimers();
    // A result that needs no password calls for nothing more here, as the service has already
    // entered the app.
    if (result->needsPassword() && m_onChallenge)
        m_onChallenge(*result);
}

void QrSignIn::refresh()
{
    // An error hides the code page altogether; start() clears it, which brings page 0 back.
    if (m_error) {
        m_errorText->setText(*m_error);
        m_pages->setCurrentIndex(1);
        return;
    }
    m_pages->setCurrentIndex(0);
    const bool faded = m_token && (m_expired || m_secondsLeft <= 0);
    if (!m_token) {
        m_code->setPixmap({});
        m_code->setGraphicsEffect(nullptr);
        m_spinner->show();
    } else {
        m_spinner->hide();
        // The image has one pixel a module and is enlarged without smoothing, so edges stay hard
        // for the scanner. A code of 29 modules gets 7 or 8 pixels for each.
        m_code->setPixmap(
            QPixmap::fromImage(m_image.scaled(kSide, kSide, Qt::KeepAspectRatio, Qt::FastTransformation)));
        // The label owns its effect and deletes the former one when a new one is set, so creating
        // one at every tick does not pile them up.
        auto *opacity = new QGraphicsOpacityEffect(m_code);
        opacity->setOpacity(faded ? 0.15 : 1.0);
        m_code->setGraphicsEffect(opacity);
    }
    QString instruction = QStringLiteral(
        "Open Kestrano on your phone, go to Settings › Devices › Add a device, and scan this.");
    if (m_token)
        instruction += QStringLiteral(" It expires in %1s.").arg(m_secondsLeft);
    m_instruction->setText(instruction);
    m_instruction->setVisible(!faded);
    // The renew button replaces the instruction, so the two are never visible together.
    m_expiredBox->setVisible(faded);
}
