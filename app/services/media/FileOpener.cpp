/*
 * Judges whether a file could run code and passes files on to the desktop. needsConfirmation()
 * tries the name, the executable permission and the content in turn and stops at the first hit.
 * open() does not call it, so asking the user first is up to the caller. One process-wide
 * launcher, written by setLauncher() and read by open(), stands in for the desktop service when it
 * is set.
 */
#include "services/media/FileOpener.h"

#include "core/storage/EncryptedStore.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

namespace FileOpenerState {

// Starts as an empty function, which open() takes as "use QDesktopServices".
FileOpener::Launcher &launcher()
{
    static FileOpener::Launcher current;
    return current;
}

// Extensions of programs and scripts on any desktop system: a file from a
// chat may come from any of them.
const QSet<QString> &runnableSuffixes()
{
    // Lower case and without the dot, because needsConfirmation() lowers the suffix before the
    // lookup; an entry such as "EXE" would never match.
    static const QSet<QString> suffixes{
        QStringLiteral("exe"),         QStringLiteral("msi"),     QStringLiteral("bat"),
        QStringLiteral("cmd"),         QStringLiteral("com"),     QStringLiteral("scr"),
        QStringLiteral("pif"),         QStringLiteral("ps1"),     QStringLiteral("vbs"),
        QStringLiteral("vbe"),         QStringLiteral("js"),      QStringLiteral("jse"),
        QStringLiteral("wsf"),         QStringLiteral("hta"),     QStringLiteral("lnk"),
        QStringLiteral("reg"),         QStringLiteral("jar"),     QStringLiteral("sh"),
        QStringLiteral("bash"),        QStringLiteral("zsh"),     QStringLiteral("csh"),
        QStringLiteral("ksh"),         QStringLiteral("py"),      QStringLiteral("pyw"),
        QStringLiteral("pl"),          QStringLiteral("rb"),      QStringLiteral("php"),
        QStringLiteral("run"),         QStringLiteral("bin"),     QStringLiteral("appimage"),
        QStringLiteral("desktop"),     QStringLiteral("deb"),     QStringLiteral("rpm"),
        QStringLiteral("apk"),         QStringLiteral("app"),     QStringLiteral("dmg"),
        QStringLiteral("pkg"),         QStringLiteral("command"), QStringLiteral("elf"),
        QStringLiteral("so"),          QStringLiteral("dll"),     QStringLiteral("url"),
        QStringLiteral("application"),
    };
    return suffixes;
}

// inherits() also accepts derived types and aliases, so a subtype of a listed kind counts too.
bool runnableMime(const QString &path)
{
    static const QStringList kinds{
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msi"),
        QStringLiteral("application/java-archive"),
        QStringLiteral("application/vnd.debian.binary-package"),
        QStringLiteral("application/x-executable-script"),
    };
    // MatchContent ignores the file name, so a program renamed to "photo.jpg" is judged by its
    // bytes.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    for (const QString &kind : kinds)
        if (type.inherits(kind))
            return true;
    return false;
}

} // namespace FileOpenerState

// Runs from cheap to costly: the suffix needs just the string, the permission a file lookup, the
// type a read of the content.
bool FileOpener::needsConfirmation(const QString &path)
{
    const QFileInfo info(path);
    // suffix() is the part after the last dot: "photo.jpg.EXE" gives "EXE", then "exe", which is
    // in the set.
    if (FileOpenerState::runnableSuffixes().contains(info.suffix().toLower()))
        return true;
    // isFile() matters here, as folders usually carry the execute permission as well.
    if (info.isFile() && info.isExecutable())
        return true;
    return info.isFile() && FileOpenerState::runnableMime(path);
}

QCoro::Task<std::optional<QString>> FileOpener::plainCopyOf(QString path)
{
    co_return co_await EncryptedStore::plainCopyOf(path);
}

// The launcher answers with a bare bool, so the causes that can be told apart are checked before
// it is called.
FileOpener::Outcome FileOpener::open(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile())
        return Outcome::NotFound;
    if (!info.isReadable())
        return Outcome::PermissionDenied;
    const Launcher &replaced = FileOpenerState::launcher();
    // fromLocalFile() escapes the path; in a name like "a#1.pdf" the "#" would otherwise start a
    // URL fragment.
    const bool taken = replaced ? replaced(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    // The file may vanish while the launcher runs, so a refusal asks the file system again instead
    // of using `info`, which caches its answers.
    if (taken)
        return Outcome::Done;
    // The file is there and readable: the system found nothing to open it with.
    return QFileInfo::exists(path) ? Outcome::NoApplication : Outcome::NotFound;
}

void FileOpener::setLauncher(Launcher launcher)
{
    FileOpenerState::launcher() = std::move(launcher);
}

QString FileOpener::confirmationText(const QString &fileName)
{
    return QStringLiteral(
               "“%1” is a program or script. Opening it lets it run on this computer. Open it only if "
               "you trust the person who sent it.")
        .arg(fileName);
}
