/*
 * Takes a scanned code through four steps: describe it, ask the person, approve it, close the
 * page. The source emits pictures, which go to CameraView, and lists of codes, which start
 * onDetect() as a detached coroutine. m_busy is set from the first non-empty code until that
 * coroutine ends, so detections in between are dropped, not queued. A refusal by the server leaves
 * the page open with the message under the picture. The source factory is shared by the whole
 * process and read when a screen is constructed.
 */
#include "features/settings/ScanLoginScreen.h"

#include "core/Async.h"
#include "features/settings/CameraQrSource.h"
#include "features/settings/SettingsPageKit.h"
#include "services/settings/SettingsService.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString kScanLoginScreenArea = QStringLiteral("scan sign-in");
ScanLoginScreen::SourceFactory g_factory;

// The camera picture, scaled to cover, under a fixed 240 × 240 frame.
class CameraView : public QWidget {
public:
    CameraView(bool hasCamera, QWidget *parent) : QWidget(parent), m_hasCamera(hasCamera)
    {
        setObjectName(QStringLiteral("scan-camera"));
        setAccessibleName(hasCamera ? QStringLiteral("Camera") : QStringLiteral("No camera was found"));
        setMinimumHeight(300);
    }
    // Hides QWidget::show() for calls through a CameraView pointer. The screen's m_camera is a
    // plain QWidget pointer, so the frame handler captures the typed one to reach this function.
    void show(const QImage &picture)
    {
        m_picture = picture;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), Qt::black);
        if (!m_picture.isNull()) {
            // Expanding makes the picture at least as large as the view on both axes, and the
            // negative offset centres the surplus, which is clipped. A 640 × 480 picture in a 400
            // × 400 view becomes 533 × 400 and is drawn from x = -66, y = 0.
            const QSize size = m_picture.size().scaled(this->size(), Qt::KeepAspectRatioByExpanding);
            const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
            p.drawImage(target, m_picture);
        }
        // Without a camera the text takes the place of the frame, so the page does not invite
        // aiming at a black field.
        if (!m_hasCamera) {
            p.setPen(Qt::white);
            p.setFont(AppTheme::font(15));
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("No camera was found."));
            return;
        }
        p.setPen(QPen(Qt::white, 3));
        p.setBrush(Qt::NoBrush);
        // Half the side is taken off the centre: in a 400 × 300 view the frame starts at x = 80, y
        // = 30. The view's minimum height of 300 keeps it from being cut off above and below.
        p.drawRoundedRect(QRectF(width() / 2.0 - 120, height() / 2.0 - 120, 240, 240), 16, 16);
    }

private:
    bool m_hasCamera;
    QImage m_picture;
};

// "Sign in on <platform>?": true for "Sign it in".
QCoro::Task<bool> confirmApproval(QWidget *context, QRLoginRequest request)
{
    // `context` is used before the first await only. The request is taken by value, so it lives in
    // the coroutine while the sheet is open.
    auto *sheet = new QDialog(context ? context->window() : nullptr);
    sheet->setObjectName(QStringLiteral("qr-approve-sheet"));
    sheet->setWindowTitle(QStringLiteral("Sign in on ") + request.platformLabel() + QLatin1Char('?'));
    sheet->setMinimumWidth(380);
    // Only the buttons answer: a click outside does not close it.
    sheet->setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto *layout = new QVBoxLayout(sheet);
    auto *title = new QLabel(sheet->windowTitle(), sheet);
    title->setObjectName(QStringLiteral("qr-approve-title"));
    // The title contains the platform label from the request; plain text shows any markup in it
    // literally.
    title->setTextFormat(Qt::PlainText);
    title->setFont(AppTheme::font(20, QFont::DemiBold));
    layout->addWidget(title);
    auto *text = SettingsPageKit::note(
        request.deviceName + QStringLiteral(" is asking to sign in to your account. It will be able to "
                                            "read and send your messages until you sign it out."),
        false, sheet);
    layout->addWidget(text);
    auto *warning = SettingsPageKit::note(
        QStringLiteral("Only continue if you are looking at that screen yourself."), true, sheet);
    warning->setObjectName(QStringLiteral("qr-approve-warning"));
    // Appended to the existing style, since setting the weight alone would drop the size and
    // danger colour that note() gave.
    warning->setStyleSheet(warning->styleSheet() + QStringLiteral(" font-weight: 500;"));
    layout->addWidget(warning);
    auto *buttons = new QHBoxLayout;
    auto *no = new QPushButton(QStringLiteral("Not now"), sheet);
    no->setObjectName(QStringLiteral("qr-approve-no"));
    no->setStyleSheet(DialogStyle::textButton());
    auto *yes = new QPushButton(QStringLiteral("Sign it in"), sheet);
    yes->setObjectName(QStringLiteral("qr-approve-yes"));
    yes->setStyleSheet(DialogStyle::primaryButton());
    buttons->addStretch(1);
    buttons->addWidget(no);
    buttons->addWidget(yes);
    layout->addLayout(buttons);
    QObject::connect(no, &QPushButton::clicked, sheet, &QDialog::reject);
    QObject::connect(yes, &QPushButton::clicked, sheet, &QDialog::accept);
    // Any result other than Accepted counts as a no, so a sheet that ends in another way does not
    // approve the sign-in.
    co_return co_await SheetDialog::run(sheet) == QDialog::Accepted;
}

} // namespace

// Counts for screens made afterwards; one that is already open keeps the source its constructor
// obtained.
void ScanLoginScreen::setSourceFactory(SourceFactory factory)
{
    g_factory = std::move(factory);
}

ScanLoginScreen::ScanLoginScreen(QWidget *parent) : HomePage(QStringLiteral("Scan a sign-in code"), parent)
{
    setObjectName(QStringLiteral("scan-login-screen"));
    // Made before the view, which needs hasCamera() in its constructor. A factory is given this
    // screen as the owner for what it creates.
    m_source = g_factory ? g_factory(this) : new CameraQrSource(this);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 16);
    auto *camera = new CameraView(m_source->hasCamera(), body);
    m_camera = camera;
    column->addWidget(camera, 1);
    m_error = SettingsPageKit::note(QString(), true, body);
    m_error->setObjectName(QStringLiteral("scan-error"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->hide();
    column->addWidget(m_error);
    auto *help =
        SettingsPageKit::note(QStringLiteral("Open Kestrano on the other device, choose \"Sign in by QR "
                                             "code\", and point the camera at it."),
                              false, body);
    help->setAlignment(Qt::AlignCenter);
    column->addWidget(help);
    setBody(body);
    connect(m_source, &QrDetectionSource::frame, this,
            [camera](const QImage &picture) { camera->show(picture); });
    connect(m_source, &QrDetectionSource::detected, this, [this](const QStringList &codes) {
        runDetached(onDetect(codes), kScanLoginScreenArea, QStringLiteral("approval failed"));
    });
}

QString ScanLoginScreen::error() const
{
    // Asks isHidden() and not isVisible(): the latter is also false while the page itself is not
    // on screen, which would lose a message already set.
    return m_error->isHidden() ? QString() : m_error->text();
}

void ScanLoginScreen::setError(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

// The codes are taken by value because the signal's list is only a reference, which need not last
// beyond the first suspension.
QCoro::Task<> ScanLoginScreen::onDetect(QStringList codes)
{
    if (m_busy)
        co_return;
    QString code;
    // One detection leads to one request: of "", "a" and "b", the code "a" is used and "b" is
    // ignored.
    for (const QString &candidate : codes) {
        if (!candidate.isEmpty()) {
            code = candidate;
            break;
        }
    }
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    if (code.isEmpty() || !settings)
        co_return;
    // Set before the first await, so a detection arriving while this one waits returns at the top.
    // A list without a usable code never gets here and leaves the shown error in place.
    m_busy = true;
    setError(QString());
    // Whatever happens below, scanning goes on afterwards.
    struct Release {
        // The destructor runs on every co_return and also when an exception leaves the coroutine.
        // That can happen because the screen is gone, so the guarded pointer is tested before the
        // raw one is used.
        ScanLoginScreen *screen;
        QPointer<ScanLoginScreen> alive;
        ~Release()
        {
            if (alive)
                screen->m_busy = false;
        }
    } release{this, this};
    const auto described = co_await settleWhileAlive(this, settings->describeQr(code));
    if (!described.ok()) {
        // Only a refusal has text for the person. Other failures are logged and give an empty
        // string, which keeps the error line hidden.
        setError(SettingsPageKit::refusalText(described.error, kScanLoginScreenArea).value_or(QString()));
        co_return;
    }
    const QRLoginRequest request = *described.value;
    // The sheet can stay open for long, and the service may disappear meanwhile, so its guarded
    // pointer is tested again before the approval.
    if (!co_await whileAlive(this, confirmApproval(this, request)) || !settings)
        co_return;
    const auto approved = co_await settleWhileAlive(this, settings->approveQr(code));
    if (!approved.ok()) {
        setError(SettingsPageKit::refusalText(approved.error, kScanLoginScreenArea).value_or(QString()));
        co_return;
    }
    // Shown on the window, not on this screen, because the screen is closed in the next step.
    showSnackBar(window(), request.deviceName + QStringLiteral(" is signed in."), 3000);
    PopupRouting::closeScreen(this);
}
