/*
 * Puts files into fresh folders under the app's private root and takes those folders away again.
 * Writing, copying and reserving differ only in the fill step they hand to one shared routine,
 * which makes the folder, runs the step and turns an error text into an exception. On success the
 * folder belongs to the caller, who has to remove it.
 */
#include "services/media/PrivateTempFile.h"

#include "core/storage/SecurePrivateFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <functional>
#include <stdexcept>

namespace PrivateTempFileLocal {

// A fresh folder of the private root with the file that fill writes into the
// given path; fill answers the error text, empty on success. Nothing is left
// behind on failure.
PrivateTempFile::Written place(const QString &prefix, const QString &fileName,
                               const std::function<QString(const QString &)> &fill)
{
    const QString root = SecurePrivateFolder::defaultRoot();
    try {
        SecurePrivateFolder::ensure(root);
    } catch (const std::exception &error) {
        throw std::runtime_error(error.what());
    }
    // Until auto-remove is switched off, this object deletes the folder with its contents when the
    // function throws, which is how a failed fill leaves nothing behind.
    QTemporaryDir folder(QDir(root).filePath(prefix + QStringLiteral("-XXXXXX")));
    if (!folder.isValid())
        throw std::runtime_error(folder.errorString().toStdString());
    const QString path = QDir(folder.path()).filePath(fileName);
    if (const QString error = fill(path); !error.isEmpty())
        throw std::runtime_error(error.toStdString());
    folder.setAutoRemove(false);
    return {folder.path(), path};
}

} // namespace PrivateTempFileLocal

PrivateTempFile::Written PrivateTempFile::write(const QByteArray &bytes, const QString &fileName,
                                                const QString &prefix)
{
    return PrivateTempFileLocal::place(prefix, fileName, [&bytes](const QString &path) {
        QFile file(path);
        // The flush brings out a write error, such as a full disk, that buffering would otherwise
        // hide until the file closes.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size() ||
            !file.flush())
            return path + QStringLiteral(": ") + file.errorString();
        return QString();
    });
}

PrivateTempFile::Written PrivateTempFile::copy(const QString &source, const QString &fileName,
                                               const QString &prefix)
{
    return PrivateTempFileLocal::place(prefix, fileName, [&source](const QString &path) {
        QFile original(source);
        return original.copy(path) ? QString() : source + QStringLiteral(": ") + original.errorString();
    });
}

PrivateTempFile::Written PrivateTempFile::reserve(const QString &fileName, const QString &prefix)
{
    return PrivateTempFileLocal::place(prefix, fileName, [](const QString &) { return QString(); });
}

void PrivateTempFile::remove(const QString &folder)
{
    const QString root = QDir(SecurePrivateFolder::defaultRoot()).absolutePath() + QLatin1Char('/');
    // The absolute path has its ".." parts folded before the comparison, and the slash at the end
    // of root keeps the root itself and a sibling like "root2" from matching. An empty folder
    // would mean the current directory to QDir, hence the extra check.
    const QString path = QDir(folder).absolutePath();
    if (folder.isEmpty() || !path.startsWith(root))
        return;
    QDir(path).removeRecursively();
}

QString PrivateTempFile::safeName(const QString &name)
{
    static const QString allowed = QStringLiteral(" ._-()[]+,@#&'!~");
    // Both separators count on every platform: "docs\a:b.txt" becomes "a:b.txt" here and "a_b.txt"
    // after the loop.
    QString last =
        name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    last = last.trimmed();
    QString safe;
    safe.reserve(last.size());
    for (const QChar c : std::as_const(last))
        safe += (c.isLetterOrNumber() || allowed.contains(c)) ? c : QLatin1Char('_');
    safe.truncate(180);
    // The cut at 180 can leave a space at the end, so the name is trimmed a second time.
    safe = safe.trimmed();
    if (safe == QLatin1String(".") || safe == QLatin1String(".."))
        return {};
    return safe;
}
