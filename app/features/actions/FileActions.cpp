/*
 * Copies a media picture to the clipboard, adds a media item to cloud storage, and tells the user
 * how each went. Both coroutines take the window and the AppScope from the context widget before
 * their first wait and hold them as guarded pointers, since widgets may be gone when the wait
 * ends. Exceptions thrown by the awaited services are caught here and turned into snack-bar text.
 * A failed save goes through saveToCloudFailure, whose empty answer is the signal to open the
 * storage-full dialog with the refusal's details.
 */
#include "features/actions/FileActions.h"

#include "AppScope.h"
#include "services/chats/ChatsStore.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveTexts.h"
#include "services/media/MediaIndex.h"
#include "services/media/MediaSaving.h"
#include "services/media/MediaTypes.h"
#include "services/session/SessionService.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace FileActions {

namespace {

// The window's snack bars, taken before the first wait so the outcome shows
// even when the screen closed meanwhile.
QPointer<QWidget> snackHost(const QPointer<QWidget> &context)
{
    return context ? QPointer<QWidget>(context->window()) : QPointer<QWidget>();
}

// A null host, from a missing context or a window destroyed during a wait, drops the message.
void tell(const QPointer<QWidget> &host, const QString &text, int ms = 4000)
{
    if (host)
        showSnackBar(host, text, ms);
}

std::optional<qint64> figure(const QJsonObject &details, const QString &key)
{
    const QJsonValue value = details.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return qint64(value.toDouble());
}

} // namespace

QByteArray asPng(const QByteArray &encoded)
{
    // The buffer is not opened here because QImageReader opens a closed device for reading by
    // itself. With no format named, the reader works it out from the bytes.
    QBuffer source;
    source.setData(encoded);
    QImageReader reader(&source);
    QByteArray png;
    {
        // Only the first frame; the decoded picture is dropped at once.
        const QImage frame = reader.read();
        if (frame.isNull())
            return {};
        // The buffer writes straight into png. A failed save returns a fresh empty array below, so
        // a half-written picture is not handed out.
        QBuffer target(&png);
        target.open(QIODevice::WriteOnly);
        if (!frame.save(&target, "PNG"))
            return {};
    }
    return png;
}

// A missing scope or store, a file that cannot be opened, bytes that do not decode and a thrown
// exception all leave png empty, so the single check after the try covers every failure.
QCoro::Task<> copyImage(QPointer<QWidget> context, Media media, std::optional<QString> chatId)
{
    const QPointer<QWidget> host = snackHost(context);
    QPointer<AppScope> scope = AppScope::of(context);
    QByteArray png;
    try {
        // The scope is used only to start the fetch and is not touched once the wait is over, when
        // it may already be null.
        if (scope && scope->store()) {
            const QString file = co_await MediaSaving::localFileOf(
                media, scope->store()->mediaIndex(), scope->settings(), scope->downloads(), chatId);
            QFile source(file);
            if (source.open(QIODevice::ReadOnly))
                png = asPng(source.readAll());
        }
    } catch (...) {
        png.clear();
    }
    if (png.isEmpty()) {
        tell(host, QStringLiteral("Couldn't copy the image."));
        co_return;
    }
    // The clipboard takes ownership of the mime data, so it has no parent and must not be deleted
    // here.
    auto *data = new QMimeData;
    // The picture is offered in two forms: the PNG bytes for programs that ask for image/png, and
    // a decoded image for those that ask for Qt's own image data.
    data->setData(QStringLiteral("image/png"), png);
    data->setImageData(QImage::fromData(png, "PNG"));
    QGuiApplication::clipboard()->setMimeData(data);
    if (context)
        showBriefSnackBar(context, QStringLiteral("Image copied"));
}

// The order of the checks decides the text. No refusal, or one with status 0, counts as an
// unreachable server. Codes come before the bare status, so content_protected sent with a 404
// still gives the "restricted" text. After that the server's own message wins over the general
// one: status 500 with an empty message gives "Could not save the file."
std::optional<QString> saveToCloudFailure(const std::exception_ptr &error)
{
    const std::optional<ServerRefusal> refusal = ServerRefusal::of(error);
    if (!refusal || refusal->status == 0)
        return QStringLiteral("Could not reach the server.");
    if (refusal->code == QLatin1String("storage_full"))
        return std::nullopt;
    if (refusal->code == QLatin1String("content_protected"))
        return QStringLiteral("Saving is restricted in this chat.");
    if (refusal->status == 404)
        return QStringLiteral("This file is no longer available.");
    return refusal->message.isEmpty() ? QStringLiteral("Could not save the file.") : refusal->message;
}

QCoro::Task<> saveToCloud(QPointer<QWidget> context, Media media)
{
    const QPointer<QWidget> host = snackHost(context);
    QPointer<AppScope> scope = AppScope::of(context);
    QPointer<DriveService> drive = scope ? scope->drive() : nullptr;
    if (!drive)
        co_return;
    // A co_await is not allowed inside a catch block, so the exception is kept here and dealt with
    // after the try, where the dialog can be awaited.
    std::exception_ptr error;
    try {
        co_await drive->saveToDrive(media.id);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        tell(host, QStringLiteral("Saved to Cloud Storage"));
        co_return;
    }
    if (const std::optional<QString> text = saveToCloudFailure(error)) {
        tell(host, *text);
        co_return;
    }
    // Reached only when the failure text was none, which requires a refusal with the code
    // storage_full, so the optional dereferenced here has a value. No onManage is passed, so this
    // dialog offers "Not now" alone.
    if (context)
        co_await showStorageFullDialog(context, ServerRefusal::of(error)->details);
}

// The usage sentence needs both figures. With only "used" present, or no details, the body is just
// the advice on deleting files.
QString storageFullText(const std::optional<QJsonObject> &details)
{
    const std::optional<qint64> used = details ? figure(*details, QStringLiteral("used")) : std::nullopt;
    const std::optional<qint64> limit = details ? figure(*details, QStringLiteral("limit")) : std::nullopt;
    QString text;
    if (used && limit)
        text =
            QStringLiteral("You're using ") + DriveTexts::usageSummary(*used, *limit) + QStringLiteral(". ");
    return text + QStringLiteral("Delete files you no longer need. Files people send you don't count.");
}

// The details and the callback are taken by value, so the coroutine keeps its own copies while the
// dialog is open. The context is read only to find the parent window, before the wait.
QCoro::Task<> showStorageFullDialog(QWidget *context, std::optional<QJsonObject> details,
                                    std::function<void()> onManage)
{
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("storage-full-dialog"));
    dialog->setWindowTitle(QStringLiteral("Your storage is full"));
    dialog->setAccessibleName(QStringLiteral("Your storage is full"));
    dialog->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(colors().background.name()));
    dialog->setMinimumWidth(360);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(22, 20, 14, 12);
    auto *heading = new QLabel(QStringLiteral("Your storage is full"), dialog);
    heading->setFont(AppTheme::font(17, QFont::DemiBold));
    layout->addWidget(heading);
    auto *body = new QLabel(storageFullText(details), dialog);
    body->setObjectName(QStringLiteral("storage-full-text"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 14px;").arg(colors().textMuted.name())));
    layout->addSpacing(6);
    layout->addWidget(body);
    layout->addSpacing(12);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Not now"), dialog);
    close->setObjectName(QStringLiteral("storage-full-close"));
    close->setStyleSheet(DialogStyle::textButton());
    buttons->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    if (onManage) {
        auto *manage = new QPushButton(QStringLiteral("Manage storage"), dialog);
        manage->setObjectName(QStringLiteral("storage-full-manage"));
        manage->setStyleSheet(DialogStyle::textButton());
        buttons->addWidget(manage);
        // Accepted is what the check after the wait reads as the wish to manage storage. "Not now"
        // and Escape both reject, so neither runs onManage.
        QObject::connect(manage, &QPushButton::clicked, dialog, &QDialog::accept);
    }
    layout->addLayout(buttons);
    // "Manage storage" closes the dialog first, then leads to the usage.
    if (co_await SheetDialog::run(dialog) == QDialog::Accepted && onManage)
        onManage();
}

} // namespace FileActions
