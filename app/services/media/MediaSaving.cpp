/*
 * Decides where a message's media may be saved, gives it a usable file name and puts the file
 * there. Placing happens in two steps: the source is first linked or copied under a hidden name in
 * the target folder, then renamed to the final name, so an unfinished copy never shows under that
 * name. Exports compare sizes before hashes and reuse a file that already holds the same bytes.
 * The Downloads folder and the way a file is shown come from two process-wide functions, with the
 * desktop's own behaviour used while they are empty.
 */
#include "services/media/MediaSaving.h"

#include "core/config/AppSettings.h"
#include "services/media/ContentDigest.h"
#include "services/media/DownloadsStore.h"
#include "services/media/MediaIndex.h"
#include "services/media/MediaTypes.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryFile>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

// Returned by reference, so the setter and the reader share one object, built on first use. An
// empty function means the system's Downloads folder.
std::function<QString()> &downloadsProvider()
{
    static std::function<QString()> provider;
    return provider;
}

std::function<void(const QString &)> &folderShower()
{
    static std::function<void(const QString &)> shower;
    return shower;
}

// Control characters are those below 0x20. The reserved set joins both path separators with the
// characters Windows refuses in names.
bool forbiddenInName(QChar c)
{
    static const QString reserved = QStringLiteral("\\/:*?\"<>|");
    return c.unicode() < 0x20 || reserved.contains(c);
}

// Runs the cheap tests first: same path, then same size, and hashes only when both leave the
// question open. The source's hash is kept in the caller's sourceHash, so a loop over many
// candidates reads the source once.
bool sameContent(const QString &candidate, const QString &source, qint64 sourceLength,
                 std::optional<QString> &sourceHash)
{
    if (QFileInfo(candidate).absoluteFilePath() == QFileInfo(source).absoluteFilePath())
        return true;
    const QFileInfo info(candidate);
    if (!info.isFile() || info.size() != sourceLength)
        return false;
    if (!sourceHash)
        sourceHash = MediaSaving::sha256Of(source);
    // An unreadable source leaves sourceHash empty and an unreadable candidate yields none, which
    // differs from a set hash. Either way the files count as different.
    return sourceHash && MediaSaving::sha256Of(candidate) == sourceHash;
}

} // namespace

namespace MediaSaving {

std::optional<SaveTarget> saveTargetFor(const Message &message)
{
    // The media must be tested before its url, which is read through it.
    if (message.extra().deletedAt || message.extra().moderation || !message->media || !message->media->url)
        return std::nullopt;
    // The message's type decides, not the media's MIME type: a picture sent under another message
    // type goes to Downloads.
    if (message->type == QLatin1String("image") || message->type == QLatin1String("video"))
        return SaveTarget::Gallery;
    return SaveTarget::Downloads;
}

// Cleans the name, keeps its extension if that suits the type, and otherwise adds one from the
// type. "../a:b.pdf" becomes ".._a_b.pdf" and, without its leading dots, "_a_b.pdf".
QString savedFileName(const Media &media)
{
    QString name = media.fileName.value_or(QString());
    for (QChar &c : name) {
        if (forbiddenInName(c))
            c = QLatin1Char('_');
    }
    // Dots and spaces are skipped in one loop because they can alternate, as in ". .name";
    // trimming alone would stop at the first dot.
    qsizetype lead = 0;
    while (lead < name.size() && (name.at(lead) == QLatin1Char('.') || name.at(lead).isSpace()))
        ++lead;
    name = name.mid(lead).trimmed();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && dot < name.size() - 1) {
        // A picture, video or sound never keeps an extension of another kind
        // (a ".jar" sent as a video): it takes its type's instead.
        const QString kind = media.mimeType.section(QLatin1Char('/'), 0, 0);
        const bool picture = kind == QLatin1String("image") || kind == QLatin1String("video") ||
                             kind == QLatin1String("audio");
        // The comparison ignores case, but the name is returned as written: "Photo.JPG" with
        // image/jpeg stays as it is. "clip.jar" with video/mp4 has "mp4" as its stored extension,
        // so it is cut to "clip" and leaves below as "clip.mp4".
        if (!picture || MediaTypes::storedExtension(name, media.mimeType) == name.mid(dot + 1).toLower())
            return name;
        name.truncate(dot);
    }
    if (name.isEmpty()) {
        // The id comes from the server: only its safe characters name a file.
        QString id = media.id;
        // Dots are replaced too, so that the id cannot bring an extension of its own: "a/b.c"
        // gives "kestrano_a_b_c".
        for (QChar &c : id) {
            if (forbiddenInName(c) || c == QLatin1Char('.'))
                c = QLatin1Char('_');
        }
        name = QStringLiteral("kestrano_") + id;
    }
    // "bin" is the answer for a type the table lacks. Pictures and videos then get their family's
    // common extension, so image/bmp ends in ".jpg", while other unknown types leave the name
    // without one.
    const QString extension = MediaTypes::extensionForUploadType(media.mimeType);
    if (extension != QLatin1String("bin"))
        return name + QLatin1Char('.') + extension;
    if (media.mimeType.startsWith(QLatin1String("image/")))
        return name + QStringLiteral(".jpg");
    if (media.mimeType.startsWith(QLatin1String("video/")))
        return name + QStringLiteral(".mp4");
    return name;
}

QString numberedName(const QString &name, int number)
{
    if (number == 0)
        return name;
    const QString mark = QStringLiteral(" (") + QString::number(number) + QLatin1Char(')');
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last dot splits the name, and a leading dot does not count: "a.tar.gz" with 1 gives
    // "a.tar (1).gz", ".profile" gives ".profile (1)".
    if (dot > 0)
        return name.left(dot) + mark + name.mid(dot);
    return name + mark;
}

QString withExtensionOf(const QString &picked, const QString &suggested)
{
    const qsizetype suggestedDot = suggested.lastIndexOf(QLatin1Char('.'));
    if (suggestedDot <= 0)
        return picked;
    // Dots in folder names must not pass for an extension: in "/home/x.d/report" only "report" is
    // searched. Without a separator the cut is -1 and the whole text is searched.
    const qsizetype cut =
        std::max(picked.lastIndexOf(QLatin1Char('/')), picked.lastIndexOf(QLatin1Char('\\')));
    if (picked.mid(cut + 1).lastIndexOf(QLatin1Char('.')) > 0)
        return picked;
    // The dialog asked only about the name picked: a file that already has
    // the longer name is never replaced without a question.
    const QString extended = picked + suggested.mid(suggestedDot);
    return QFileInfo::exists(extended) ? picked : extended;
}

bool hardLink(const QString &existing, const QString &link)
{
    // The encoded names are temporaries that live until the call returns. link() refuses an
    // existing name instead of replacing it.
    return ::link(QFile::encodeName(existing).constData(), QFile::encodeName(link).constData()) == 0;
}

namespace {

// Past this many names taken, saving gives up rather than trying on.
constexpr int kMaxNumberedNames = 10000;

// A hard link, else a copy, of the source under a fresh hidden name beside the
// destination; `copy` owns the copy until it is renamed. Raises when neither
// works.
QString stagedBeside(const QString &source, const QString &destination, QTemporaryFile &copy)
{
    const QFileInfo target(destination);
    const QString stem = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.');
    // The random part keeps parallel saves to one destination apart. The name must be in the
    // destination's folder, since a rename cannot cross file systems.
    const QString made = stem + QString::number(QRandomGenerator::global()->generate64(), 36);
    // A link shares the source's data, so nothing is copied and a later write through either name
    // shows in both.
    if (hardLink(source, made))
        return made;
    copy.setFileTemplate(stem + QStringLiteral("XXXXXX"));
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly) || !copy.open())
        throw std::runtime_error(QStringLiteral("Couldn't copy to %1").arg(destination).toStdString());
    // Copied in blocks of 1 MiB, so memory use does not grow with the file.
    QByteArray block(1 << 20, Qt::Uninitialized);
    qint64 got = 0;
    bool written = true;
    while (written && (got = in.read(block.data(), block.size())) > 0)
        written = copy.write(block.constData(), got) == got;
    // A negative count is a read error, zero the normal end. The flush brings out write errors
    // still held in the buffer, such as a full disk.
    if (!written || got < 0 || !copy.flush())
        throw std::runtime_error(QStringLiteral("Couldn't copy to %1").arg(destination).toStdString());
    // A temporary file is created for its owner alone; the copy takes over the source's
    // permissions.
    copy.setPermissions(in.permissions());
    return copy.fileName();
}

// Renames `from` to `to` unless something has that name; false with errno
// EEXIST when it has. A file system without the no-replace rename gets a
// check and a plain rename.
bool renameWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // These two codes mean that the file system or the kernel lacks the no-replace rename. Any
    // other failure returns with errno untouched, because the caller reads it.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (QFileInfo::exists(to)) {
        // Set by hand so that the caller sees the same answer as from the kernel and tries the
        // next number.
        errno = EEXIST;
        return false;
    }
    return std::rename(source.constData(), target.constData()) == 0;
}

} // namespace

QString linkOrCopy(const QString &source, const QString &destination)
{
    // Made under a fresh name beside the destination and renamed over it:
    // what was there stays until the new file is whole.
    QTemporaryFile copy;
    const QString made = stagedBeside(source, destination, copy);
    if (std::rename(QFile::encodeName(made).constData(), QFile::encodeName(destination).constData()) != 0) {
        // A hard link has no owner that would delete it, so it is removed here before raising.
        QFile::remove(made);
        throw std::runtime_error(QStringLiteral("Couldn't replace %1").arg(destination).toStdString());
    }
    // The temporary name is gone after the rename, so the destructor must no longer delete by it.
    // This has no effect when a hard link was made.
    copy.setAutoRemove(false);
    return destination;
}

QString placeWithoutReplacing(const QString &source, const QString &destination)
{
    QTemporaryFile copy;
    const QString made = stagedBeside(source, destination, copy);
    const QFileInfo target(destination);
    // A file given the name since it was checked is kept: the new one takes
    // the first numbered name still free.
    for (int n = 0; n < kMaxNumberedNames; ++n) {
        const QString candidate = QDir(target.absolutePath()).filePath(numberedName(target.fileName(), n));
        if (renameWithoutReplacing(made, candidate)) {
            copy.setAutoRemove(false);
            return candidate;
        }
        // Only a taken name is worth another number. Errors such as a missing permission would
        // meet the next name as well.
        if (errno != EEXIST)
            break;
    }
    QFile::remove(made);
    throw std::runtime_error(QStringLiteral("Couldn't save to %1").arg(destination).toStdString());
}

// Nothing is awaited inside, so hashing and copying run on the calling thread.
QCoro::Task<QString> exportInto(QString folder, QString source, QString name, std::optional<QString> known)
{
    const qint64 length = QFileInfo(source).size();
    std::optional<QString> sourceHash;
    // A copy known from before counts only if it lies directly in this folder and still has the
    // source's content.
    if (known && QFileInfo(*known).absolutePath() == QFileInfo(folder).absoluteFilePath() &&
        sameContent(*known, source, length, sourceHash))
        co_return *known;
    // If "a.pdf" holds other content and "a (1).pdf" the same, the second path is answered and
    // nothing is written. Otherwise the first free name gets the file.
    for (int n = 0;; ++n) {
        const QString candidate = QDir(folder).filePath(numberedName(name, n));
        if (!QFileInfo::exists(candidate))
            co_return linkOrCopy(source, candidate);
        if (sameContent(candidate, source, length, sourceHash))
            co_return candidate;
    }
}

std::optional<QString> downloadsDir()
{
    const auto &provider = downloadsProvider();
    const QString downloads =
        provider ? provider() : QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        return std::nullopt;
    return downloads;
}

std::optional<QString> kestranoDownloadsDir()
{
    const std::optional<QString> downloads = downloadsDir();
    if (!downloads)
        return std::nullopt;
    const QString folder = *downloads + QStringLiteral("/Kestrano");
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(folder))
        return std::nullopt;
    return folder;
}

void setDownloadsDirectoryFor(std::function<QString()> provider)
{
    downloadsProvider() = std::move(provider);
}

void setFolderShowerFor(std::function<void(const QString &path)> shower)
{
    folderShower() = std::move(shower);
}

void showInFinder(const QString &path)
{
    if (folderShower()) {
        folderShower()(path);
        return;
    }
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    // The interface is null without a session bus, and a failed query yields false or an empty
    // list, so both cases end at xdg-open. A service that is not running but can be activated is
    // good enough, as the bus starts it on the call.
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    const bool registered = bus && bus->isServiceRegistered(service).value();
    const bool activatable = bus && bus->activatableServiceNames().value().contains(service);
    if (!registered && !activatable) {
        QProcess::startDetached(QStringLiteral("xdg-open"), {QFileInfo(path).absolutePath()});
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Sent without waiting for a reply, so an error in the file manager goes unnoticed here.
    QDBusConnection::sessionBus().send(call);
}

std::optional<QString> localCopyOf(const Media &media, MediaIndex &index, const DownloadsStore *downloads)
{
    // The index's own file comes first, then a row of the downloads list, then a saved copy. The
    // list may be null, and its rows can outlive their files, hence the existence check.
    if (std::optional<QString> file = index.fileFor(media.id))
        return file;
    if (downloads) {
        for (const Download &row : downloads->rows()) {
            if (row.mediaId == media.id && !row.path.endsWith(QLatin1String(".kse")) &&
                QFileInfo::exists(row.path))
                return row.path;
        }
    }
    return index.savedCopyOf(media.id);
}

// Tries the cheapest source first: an existing file, then revealing, then downloading. The media
// is taken by value to survive the suspensions, but the index is a reference and must outlive the
// task.
QCoro::Task<QString> localFileOf(Media media, MediaIndex &index, AppSettings *settings,
                                 DownloadsStore *downloads, std::optional<QString> chatId)
{
    if (std::optional<QString> file = localCopyOf(media, index, downloads))
        co_return *file;
    // Either may go while the copy is revealed.
    const QPointer<AppSettings> liveSettings(settings);
    const QPointer<DownloadsStore> liveDownloads(downloads);
    if (std::optional<QString> revealed = co_await index.reveal(media.id))
        co_return *revealed;
    // The guarded pointers are read only now, after the wait: an object deleted meanwhile is
    // passed on as null instead of dangling.
    QString file = co_await index.download(media, liveSettings.data(), chatId, liveDownloads.data());
    co_return file;
}

std::optional<QString> sha256Of(const QString &path)
{
    return ContentDigest::ofFile(path);
}

} // namespace MediaSaving
