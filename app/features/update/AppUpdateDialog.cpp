/*
 * Walks the user through an app update in one dialog, driven by m_stage. The constructor builds
 * the widgets once and starts check(), which ends in Available, UpToDate or Failed. The Update
 * button runs install(), which passes through Downloading and Installing to Saved, Failed, the
 * offer again or a closed dialog. Stage changes go through setStage(), and render() alone turns
 * the stage, versions, byte counts and messages into text and visible buttons. Both flows are
 * coroutines, so their waits are tied to the dialog's lifetime.
 */
#include "features/update/AppUpdateDialog.h"

#include "core/Async.h"
#include "services/settings/ScreenConfig.h"
#include "widgets/frame/BesideClickDismissal.h"
#include "widgets/frame/Navigator.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QPointer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Counts a megabyte as 1,048,576 bytes and keeps one decimal, so 1,572,864 bytes give "1.5".
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1048576.0, 'f', 1);
}

} // namespace

// The check is wrapped in a lambda because checkForUpdate takes one more argument in front, passed
// here as null; the other three functions fit their slots directly.
AppUpdateDialog::Services AppUpdateDialog::Services::standard()
{
    Services services;
    services.currentVersion = &UpdateService::currentVersion;
    services.check = [](QString installed) { return UpdateService::checkForUpdate(nullptr, installed); };
    services.download = &UpdateService::downloadUpdate;
    services.install = &UpdateService::installUpdate;
    return services;
}

// An expected size below 1 means the total is not known, and then only the head is returned. With
// version 2.1, 5,242,880 of 10,485,760 bytes give "Downloading 2.1… 5.0 / 10.0 MB".
QString AppUpdateDialog::downloadingText(const QString &version, qint64 received, qint64 expected)
{
    const QString head = QStringLiteral("Downloading ") + version + QStringLiteral("…");
    if (expected < 1)
        return head;
    return head + QLatin1Char(' ') + megabytes(received) + QStringLiteral(" / ") + megabytes(expected) +
           QStringLiteral(" MB");
}

// Only the host part of the configured web address goes into the sentence, without scheme or path.
// install() uses this one text for a failed download as well as for a failed installer start.
QString AppUpdateDialog::failedInstallText()
{
    return QStringLiteral("The update couldn't be installed. Try again, or download it from ") +
           QUrl(ScreenConfig::webBaseUrl()).host() + QStringLiteral(".");
}

AppUpdateDialog::AppUpdateDialog(std::optional<AppUpdate> update, bool required, QString message,
                                 Services services, QWidget *parent)
    : QDialog(parent), m_update(std::move(update)), m_required(required), m_message(std::move(message)),
      m_services(std::move(services))
{
    setObjectName(QStringLiteral("update-dialog"));
    // The title is chosen once, from whether an offer was passed in; render() does not touch it
    // afterwards.
    setWindowTitle(m_update ? QStringLiteral("Update available — Kestrano ") + m_update->version
                            : QStringLiteral("Check for updates"));
    setMinimumWidth(360);
    auto *layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    // The message and the version come from outside the dialog, so they are shown literally and
    // never read as rich text.
    m_text->setTextFormat(Qt::PlainText);
    auto *line = new QHBoxLayout();
    line->setSpacing(12);
    m_spinner = ProgressIndicator::spinner(20, this);
    m_spinner->setObjectName(QStringLiteral("update-spinner"));
    line->addWidget(m_spinner, 0, Qt::AlignVCenter);
    line->addWidget(m_text, 1);
    layout->addLayout(line);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("update-progress"));
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    // Creates a button and appends it to the row, so the calls below fix the order from left to
    // right. The object name is the key the button can be found by.
    auto button = [&](const QString &text, const QString &key, bool filled) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(key);
        if (filled)
            b->setProperty("kind", QStringLiteral("filled"));
        buttons->addWidget(b);
        return b;
    };
    // All five buttons exist from the start; render() only shows or hides them to suit the stage.
    m_later = button(QStringLiteral("Later"), QStringLiteral("update-later"), false);
    m_close = button(QStringLiteral("Close"), QStringLiteral("update-close"), false);
    m_ok = button(QStringLiteral("OK"), QStringLiteral("update-ok"), false);
    m_retry = button(QStringLiteral("Try again"), QStringLiteral("update-retry"), true);
    m_install = button(QStringLiteral("Update"), QStringLiteral("update-install"), true);
    layout->addLayout(buttons);
    // These close through accept() because reject() does nothing while the update is required.
    connect(m_later, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ok, &QPushButton::clicked, this, [this] {
        // The saved file is where the install ended with the app still
        // running: a required offer goes back to its offer, as it does when
        // an installer returns.
        if (m_stage == Stage::Saved && m_required)
            setStage(Stage::Available);
        else
            accept();
    });
    connect(m_retry, &QPushButton::clicked, this, &AppUpdateDialog::retry);
    connect(m_install, &QPushButton::clicked, this,
            [this] { runDetached(install(), QStringLiteral("update"), QStringLiteral("install failed")); });
    // Takes the close button off the window frame; reject() and closeEvent() cover the other ways
    // to close a required update.
    if (m_required)
        setWindowFlag(Qt::WindowCloseButtonHint, false);
    render();
    // Started last, since check() renders at once and so needs the widgets created above.
    runDetached(check(), QStringLiteral("update"), QStringLiteral("check failed"));
}

void AppUpdateDialog::reject()
{
    // A required update cannot be put off with Escape or the back action.
    if (m_required)
        return;
    QDialog::reject();
}

// A close request reaches the window here and not through reject() first, so a required update has
// to refuse it separately. Ignoring the event keeps the window open.
void AppUpdateDialog::closeEvent(QCloseEvent *event)
{
    if (m_required) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Repeats the step that failed. A known update means the check had succeeded, so the download
// starts again from the beginning; without one the check is what has to be repeated.
void AppUpdateDialog::retry()
{
    if (m_update)
        runDetached(install(), QStringLiteral("update"), QStringLiteral("install failed"));
    else
        runDetached(check(), QStringLiteral("update"), QStringLiteral("check failed"));
}

void AppUpdateDialog::setStage(Stage stage)
{
    m_stage = stage;
    render();
}

// With an offer already in m_update nothing is awaited: only the installed version is read and the
// stage goes straight on to Available. Otherwise the service is asked, and an empty answer means
// there is nothing newer.
QCoro::Task<> AppUpdateDialog::check()
{
    setStage(Stage::Checking);
    std::optional<AppUpdate> found;
    QString installed;
    bool failed = false;
    try {
        installed = m_services.currentVersion();
        if (m_update)
            found = m_update;
        else
            found = co_await whileAlive(this, m_services.check(installed));
    } catch (const OwnerGone &) {
        // The dialog is gone, so the exception must leave the coroutine here. Treating it as a
        // failed check would write to members of a destroyed object.
        throw;
    } catch (...) {
        // Reading the installed version can end here too, not just the request to the service.
        failed = true;
    }
    if (failed) {
        m_failure = QStringLiteral("Couldn't check for updates. Check your connection and try again.");
        setStage(Stage::Failed);
        co_return;
    }
    // Stored before the stage changes, because setStage() renders at once and the texts contain
    // the installed version.
    m_installed = installed;
    m_update = found;
    setStage(found ? Stage::Available : Stage::UpToDate);
}

// Download and installer start are one run, so a retry after a failed installer downloads the file
// anew. Without an update it returns without changing the stage.
QCoro::Task<> AppUpdateDialog::install()
{
    if (!m_update)
        co_return;
    QPointer<AppUpdateDialog> self(this);
    // Clears the counts of an earlier attempt before the first render, so that a retry opens with
    // a busy bar and not with the old progress.
    m_received = 0;
    m_expected = 0;
    setStage(Stage::Downloading);
    // A copy of the update for the length of the run, independent of what m_update holds after the
    // wait.
    const AppUpdate update = *m_update;
    QString file;
    bool failed = false;
    // The service may still report progress after the dialog has closed, so the callback holds a
    // guarded pointer and drops such reports.
    const UpdateService::Progress onProgress = [self](qint64 received, qint64 expected) {
        if (!self)
            return;
        self->m_received = received;
        self->m_expected = expected;
        self->render();
    };
    // A failed download comes back as a result whose ok() is false, so it joins a failed installer
    // in the one branch below.
    const Settled<QString> downloaded =
        co_await settleWhileAlive(this, m_services.download(update, onProgress));
    if (downloaded.ok())
        file = *downloaded.value;
    else
        failed = true;
    if (!failed) {
        setStage(Stage::Installing);
        try {
            // False means no installer was started and leads to Saved; true falls through to the
            // end of the function; an exception counts as a failure.
            if (!m_services.install(update, file)) {
                // This build does not run installers: the verified file is
                // the person's to open.
                m_savedFile = file;
                setStage(Stage::Saved);
                co_return;
            }
        } catch (...) {
            failed = true;
        }
    }
    if (failed) {
        m_failure = failedInstallText();
        setStage(Stage::Failed);
        co_return;
    }
    // The installer was started but the app is still running.
    if (m_required)
        setStage(Stage::Available);
    else
        accept();
}

QString AppUpdateDialog::text() const
{
    return m_text->text();
}

// Sets text, colour, progress and buttons afresh from the members, so it can be called at any time
// and in any order of stages. It runs on stage changes and on each progress report.
void AppUpdateDialog::render()
{
    const QString version = m_update ? m_update->version : QString();
    QString text;
    // The label's object name changes with the stage; stages that set no name of their own keep
    // this one.
    QString key = QStringLiteral("update-status");
    switch (m_stage) {
    case Stage::Checking:
        text = QStringLiteral("Checking for updates…");
        break;
    case Stage::UpToDate:
        text = QStringLiteral("You're on the latest version (") + m_installed + QStringLiteral(").");
        key = QStringLiteral("update-current");
        break;
    case Stage::Available:
        if (!m_message.isEmpty())
            text = m_message + QStringLiteral("\n\n");
        text += QStringLiteral("Version ") + version + QStringLiteral(" is available. You have ") +
                m_installed + QStringLiteral(".");
        key = QStringLiteral("update-available");
        break;
    case Stage::Downloading:
        text = downloadingText(version, m_received, m_expected);
        break;
    case Stage::Restart:
    case Stage::Installing:
        text = QStringLiteral("Installing… Kestrano will close and reopen on the new version.");
        break;
    case Stage::Saved:
        text = QStringLiteral("Kestrano ") + version +
               QStringLiteral(" is downloaded and verified. Install it from ") + m_savedFile +
               QStringLiteral(".");
        key = QStringLiteral("update-saved");
        break;
    case Stage::Failed:
        text = m_failure;
        break;
    }
    m_text->setText(text);
    m_text->setObjectName(key);
    m_text->setStyleSheet(m_stage == Stage::Failed ? QStringLiteral("color: %1;").arg(colors().danger.name())
                                                   : QString());
    m_spinner->setVisible(m_stage == Stage::Checking);
    m_progress->setVisible(m_stage == Stage::Downloading);
    // A range of 0 to 0 makes the bar a moving busy indicator while the total size is unknown.
    if (m_expected < 1) {
        m_progress->setRange(0, 0);
    } else {
        m_progress->setRange(0, 1000);
        // Progress is scaled to thousandths because byte counts can exceed the bar's int range: 5
        // of 20 MB gives 250. The clamp covers a download that turns out larger than announced.
        m_progress->setValue(int(std::clamp(double(m_received) / double(m_expected), 0.0, 1.0) * 1000));
    }
    // A required offer shows Update alone, and after a failure Try again alone. An optional one
    // also gets Later or Close.
    m_later->setVisible(m_stage == Stage::Available && !m_required);
    m_install->setVisible(m_stage == Stage::Available);
    m_ok->setVisible(m_stage == Stage::UpToDate || m_stage == Stage::Saved);
    m_close->setVisible(m_stage == Stage::Failed && !m_required);
    m_retry->setVisible(m_stage == Stage::Failed);
}

// Relies on openOver() setting WA_DeleteOnClose: the destruction of the dialog is what ends this
// wait.
QCoro::Task<> AppUpdateDialog::showOffer(UpdateOffer offer, QWidget *context)
{
    // A dialog held back while the app is locked is not visible yet: wait
    // until it is gone, however long that takes.
    co_await untilDestroyed(openOver(offer.update, offer.required, offer.message, context));
}

// Without an offer the constructor's check() asks the service. The caller gets the dialog back
// while it is still open.
AppUpdateDialog *AppUpdateDialog::showAppUpdateDialog(QWidget *context)
{
    return openOver(std::nullopt, false, QString(), context);
}

AppUpdateDialog *AppUpdateDialog::openOver(std::optional<AppUpdate> offered, bool required,
                                           const QString &message, QWidget *context)
{
    auto *dialog = new AppUpdateDialog(std::move(offered), required, message, Services::standard(),
                                       context ? context->window() : nullptr);
    // Nobody else owns the dialog's end, and showOffer() waits for exactly this deletion.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // An offer that may be put off goes away with a click beside it.
    const auto dismissal =
        required ? Navigator::Dismissal::ByItsButtons : Navigator::Dismissal::ByAClickBeside;
    // The navigator gets the chosen way of dismissal with the dialog. Without a navigator, an
    // optional offer gets the same click-beside behaviour installed here, while a required one
    // uses open(), which makes it window modal.
    if (Navigator *navigator = Navigator::of(context)) {
        navigator->showDialog(dialog, dismissal);
    } else if (dismissal == Navigator::Dismissal::ByAClickBeside) {
        BesideClickDismissal::install(dialog);
        dialog->show();
    } else {
        dialog->open();
    }
    return dialog;
}
