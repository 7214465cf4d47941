#include "DragOut.h"

#include "HostLog.h"
#include "PrivateFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

std::filesystem::path nativePath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

bool hardLink(const QString &source, const QString &target)
{
#ifdef Q_OS_UNIX
    // Follow a symbolic link given as source, as a copy would: the drop
    // target must get the file, not a link that may not resolve from there.
    return ::linkat(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD,
                    QFile::encodeName(target).constData(), AT_SYMLINK_FOLLOW)
           == 0;
#else
    std::error_code error;
    std::filesystem::create_hard_link(nativePath(source), nativePath(target), error);
    return !error;
#endif
}

} // namespace

DragOut::DragOut(QString baseFolder) : m_baseFolder(std::move(baseFolder)) {}

QString DragOut::defaultBaseFolder()
{
    QString base = QDir::tempPath() + QStringLiteral("/Kestrano drag");
#ifdef Q_OS_UNIX
    base += QLatin1Char('-') + QString::number(::geteuid());
#endif
    return base;
}

QString DragOut::finalComponent(const QString &name)
{
    const qsizetype slash = name.lastIndexOf(QRegularExpression(QStringLiteral("[/\\\\]")));
    const QString last = slash < 0 ? name : name.mid(slash + 1);
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return {};
    return last;
}

QString DragOut::prepare(const QString &source, const QString &name) const
{
    const QString fileName = finalComponent(name);
    if (fileName.isEmpty() || !QFileInfo(source).isFile())
        return {};
    QString error;
    if (!PrivateFolder::ensure(m_baseFolder, &error)) {
        // Someone else holds the usual name (the temporary folder is shared):
        // drags go on in a fresh folder of this process's own instead.
        hostLog(QStringLiteral("drag folder refused"), error);
        const QString fresh = PrivateFolder::makeFresh(m_baseFolder);
        if (fresh.isEmpty())
            return {};
        m_baseFolder = fresh;
    }
    clearEarlierDrags();
    const auto sinceStart = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    const QString folder = m_baseFolder + QLatin1Char('/') + QString::number(sinceStart.count());
    if (!PrivateFolder::ensure(folder, &error)) {
        hostLog(QStringLiteral("drag folder not created"), error);
        return {};
    }
    const QString target = folder + QLatin1Char('/') + fileName;
    if (hardLink(source, target) || QFile::copy(source, target))
        return target;
    hostLog(QStringLiteral("drag file not prepared"), fileName);
    return {};
}

void DragOut::clearEarlierDrags() const
{
    // Listed first, removed after, so removal never disturbs the listing;
    // remove_all removes a symbolic link itself and never what it points to.
    std::error_code error;
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator it(nativePath(m_baseFolder), error), end; !error && it != end;
         it.increment(error)) {
        entries.push_back(it->path());
    }
    for (const auto &entry : entries) {
        std::error_code ignored;
        std::filesystem::remove_all(entry, ignored);
    }
}
