/*
 * Turns a tap on a received file into a text view, a download or a hand-over to another
 * application. For the hand-over the local path is resolved first, confirmRunnable then asks if it
 * must, and only after that does an application get the file; openWith puts the desktop's chooser
 * between the question and the default application. The chooser and the question can each be
 * replaced through a slot that the setters overwrite, and an empty slot means the built-in
 * behaviour. The coroutines hold the widget and the media store as QPointers, because either may
 * be destroyed during a wait.
 */
#include "features/thread/bubble/contents/DocumentOpening.h"

#include "core/Async.h"
#include "features/thread/bubble/contents/FileLooks.h"
#include "features/thread/bubble/contents/TextFileViewer.h"
#include "services/media/BubbleMedia.h"
#include "services/media/FileOpener.h"
#include "services/media/MediaErrors.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/SheetDialog.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QScopeGuard>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusUnixFileDescriptor>

namespace DocumentOpening {
namespace {

// Holds what setChooser stored. A function-local static is built at first use, so it does not
// depend on the initialisation order of other files; it starts empty, which sends openWith to
// portalChooser.
Chooser &chooserSlot()
{
    static Chooser chooser;
    return chooser;
}

Confirm &confirmSlot()
{
    static Confirm confirm;
    return confirm;
}

// The desktop portal's chooser: the file goes over as an open descriptor,
// so no path is ever put into a command.
bool portalChooser(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.OpenURI"), QStringLiteral("OpenFile"));
    QVariantMap options{{QStringLiteral("ask"), true}};
    // QDBusUnixFileDescriptor duplicates the handle, so the message owns its own copy and does not
    // depend on this QFile, which closes at return. The empty string is the parent window: none is
    // named.
    call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(file.handle())) << options;
    // Blocks the calling thread for up to 5000 ms. An error, an absent portal or a timeout comes
    // back as something other than ReplyMessage, so each gives false and openWith goes on to the
    // default application.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

// The text is taken by value, so the coroutine's frame owns it while the answer is awaited.
QCoro::Task<bool> ask(QWidget *context, QString text)
{
    if (const Confirm &replaced = confirmSlot()) {
        const bool yes = co_await replaced(context, text);
        co_return yes;
    }
    const bool yes =
        co_await confirmDialog(context, QStringLiteral("Open this file?"), text, QStringLiteral("Open"), true,
                               QStringLiteral("confirm-open-file"));
    co_return yes;
}

// Hands the file to the default application and says why when it did not open.
void openAndReport(QWidget *context, const QString &path)
{
    // The file is opened even when the widget is gone by now; the context is needed only to show
    // the message.
    const FileOpener::Outcome outcome = FileOpener::open(path);
    if (!context || outcome == FileOpener::Outcome::Done)
        return;
    showSnackBar(context,
                 outcome == FileOpener::Outcome::NoApplication
                     ? QStringLiteral("No app on this device can open that file.")
                     : QStringLiteral("Couldn't open that file."),
                 4000);
}

// Hands the file to the default application after the question for programs.
QCoro::Task<> openDefault(QPointer<QWidget> context, QString path, QString name)
{
    if (!co_await confirmRunnable(context.data(), path, name))
        co_return;
    openAndReport(context, path);
}

// Prefers the name in the record; when that is absent or empty, the last part of the local path
// takes its place.
QString nameOf(const Media &file, const QString &path)
{
    return file.fileName.value_or(QString()).isEmpty() ? QFileInfo(path).fileName() : *file.fileName;
}

} // namespace

QString runnableQuestion(const QString &path, const QString &fileName)
{
    QMimeDatabase types;
    // The content is asked first, so a renamed file is described by what it holds. The extension
    // counts only when the content gives nothing beyond the generic default type.
    QMimeType type = types.mimeTypeForFile(path, QMimeDatabase::MatchContent);
    if (!type.isValid() || type.isDefault())
        type = types.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    const QString suffix = QFileInfo(fileName).suffix().toUpper();
    // When neither check finds a type the word is "program": "tool.zzz" with unknown content is
    // called a "program (.zzz)".
    QString kind = type.isValid() && !type.isDefault() ? type.comment() : QStringLiteral("program");
    if (!suffix.isEmpty())
        kind += QStringLiteral(" (.") + suffix.toLower() + QLatin1Char(')');
    // The two-argument arg() fills both places in one pass, so a file named "100%2.sh" keeps its
    // own "%2" instead of having the type written into it.
    return QStringLiteral("“%1” is a %2 and can run on this computer when opened. Open it only if you trust "
                          "the person who sent it.")
        .arg(fileName, kind);
}

QCoro::Task<bool> confirmRunnable(QWidget *context, QString path, QString fileName)
{
    // The local path and the name in the record can differ, so one of them being marked is enough
    // to ask.
    if (!FileOpener::needsConfirmation(path) && !FileOpener::needsConfirmation(fileName))
        co_return true;
    const bool yes = co_await ask(context, runnableQuestion(path, fileName));
    co_return yes;
}

QCoro::Task<> open(QPointer<QWidget> context, QPointer<BubbleMedia> media, Media file,
                   std::optional<QString> chatId, bool external)
{
    // A second tap while the file is on its way opens nothing more.
    if (!file.url || !media || media->isOpening(file.id))
        co_return;
    // Text is decided before the transfer state is looked at, so a text file that is not on this
    // device yet still goes straight to the viewer, with a closure that can download it.
    if (!external && FileLooks::opensAsText(file)) {
        Navigator *navigator = context ? Navigator::of(context) : nullptr;
        if (!navigator)
            co_return;
        // The viewer keeps the closure and may close during the download:
        // the coroutine works on its own copies, never on the closure's.
        auto fetchFile = [](QPointer<BubbleMedia> source, Media file,
                            std::optional<QString> chatId) -> QCoro::Task<QString> {
            // The store is tested before the download and again after it, since it may be
            // destroyed in between. Failures are thrown, so they reach whoever awaits the task.
            if (!source || !source->index())
                throw std::runtime_error("no media store");
            co_await source->index()->download(file, source->settings(), chatId);
            if (!source)
                throw std::runtime_error("no media store");
            const std::optional<QString> plain = co_await source->localFile(file);
            if (!plain)
                throw std::runtime_error("file not on this device");
            co_return *plain;
        };
        QPointer<BubbleMedia> source = media;
        auto fetch = [fetchFile, source, file, chatId] { return fetchFile(source, file, chatId); };
        navigator->push(new TextFileViewer(file, chatId, fetch));
        co_return;
    }
    if (media->stateOf(file).transfer != BubbleMedia::Transfer::Local) {
        // The first tap only downloads; the row then offers to open it.
        media->download(file, chatId, BubbleMedia::Listing::InDownloads);
        co_return;
    }
    // This mark is what the isOpening test at the top reads. The guard clears it on each way out,
    // be it a missing path, a refused question or a finished hand-over, so the mark also stands
    // while the question is on screen.
    media->setOpening(file.id, true);
    const auto done = qScopeGuard([media, id = file.id] {
        if (media)
            media->setOpening(id, false);
    });
    const std::optional<QString> path = co_await media->localFile(file);
    if (!path) {
        if (context)
            showSnackBar(context, QStringLiteral("Couldn't open that file."), 4000);
        co_return;
    }
    co_await openDefault(context, *path, nameOf(file, *path));
}

QCoro::Task<> openWith(QPointer<QWidget> context, QPointer<BubbleMedia> media, Media file)
{
    if (!media)
        co_return;
    const std::optional<QString> path = co_await media->localFile(file);
    if (!path)
        co_return;
    if (!co_await confirmRunnable(context.data(), *path, nameOf(file, *path)))
        co_return;
    // A replacement stands in for the portal entirely: when it returns false the default
    // application follows, not the portal. The question is already answered here, which is why
    // openAndReport is called directly; openDefault would ask a second time.
    const Chooser &replaced = chooserSlot();
    if (replaced ? replaced(*path) : portalChooser(*path))
        co_return;
    // No chooser on this desktop: the default application, asked already.
    openAndReport(context, *path);
}

void setChooser(Chooser chooser)
{
    chooserSlot() = std::move(chooser);
}

void setConfirm(Confirm confirm)
{
    confirmSlot() = std::move(confirm);
}

} // namespace DocumentOpening
