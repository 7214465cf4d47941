/*
 * Finds a video among the program's arguments and passes videos on to the player. fromArgs builds
 * the value from the first argument that fits. open and setOpener share one static holder: with an
 * opener set, a video goes straight to it, otherwise it waits in a queue that setOpener empties in
 * order of arrival.
 */
#include "services/media/ExternalVideo.h"

#include <QtCore/QFileInfo>
#include <QtCore/QList>
#include <QtCore/QUrl>

namespace {

struct ExternalVideoOpener {
    std::function<void(const ExternalVideo &)> open;
    QList<ExternalVideo> waiting;
};

ExternalVideoOpener &videoOpener()
{
    static ExternalVideoOpener instance;
    return instance;
}

} // namespace

QString ExternalVideo::filePath() const
{
    return uri.startsWith(QLatin1String("file://")) ? QUrl(uri).toLocalFile() : uri;
}

QString ExternalVideo::resumeKey() const
{
    // The size keeps a replaced file of another length apart: "f:/v/a.mp4|1000" against
    // "f:/v/a.mp4|2000". An unknown size leaves the end empty.
    return QStringLiteral("f:") + uri + QLatin1Char('|') + (size ? QString::number(*size) : QString());
}

QString ExternalVideo::toString() const
{
    // The three-argument form of arg fills the places in one pass, so a "%2" inside the uri is
    // left alone.
    return QStringLiteral("ExternalVideo(%1, %2, %3)")
        .arg(uri, name, size ? QString::number(*size) : QStringLiteral("null"));
}

std::optional<ExternalVideo> ExternalVideo::fromArgs(const QStringList &arguments)
{
    static const QStringList extensions = {QStringLiteral("mp4"), QStringLiteral("mkv"),
                                           QStringLiteral("mov"), QStringLiteral("webm"),
                                           QStringLiteral("avi"), QStringLiteral("m4v")};
    for (const QString &raw : arguments) {
        QString argument = raw.trimmed();
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')) ||
            argument.startsWith(QLatin1String("kestrano:")))
            continue;
        // Converted first, so the name, the size and the returned uri all come from the local
        // path.
        if (argument.startsWith(QLatin1String("file://")))
            argument = QUrl(argument).toLocalFile();
        // Both kinds of slash count. Without one the result is -1, and the name is the whole
        // argument.
        const qsizetype cut =
            std::max(argument.lastIndexOf(QLatin1Char('/')), argument.lastIndexOf(QLatin1Char('\\')));
        const QString name = argument.mid(cut + 1);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // Skips names without a dot (-1) and names that only start with one, such as ".mp4" (0).
        if (dot <= 0)
            continue;
        if (!extensions.contains(name.mid(dot + 1).toLower()))
            continue;
        const QFileInfo info(argument);
        // Also turns away a folder named like a video.
        if (!info.isFile())
            continue;
        return ExternalVideo{argument, name, info.size()};
    }
    return std::nullopt;
}

void ExternalVideo::open(const ExternalVideo &video)
{
    ExternalVideoOpener &o = videoOpener();
    if (!o.open) {
        o.waiting.append(video);
        return;
    }
    o.open(video);
}

void ExternalVideo::setOpener(std::function<void(const ExternalVideo &)> open)
{
    ExternalVideoOpener &o = videoOpener();
    o.open = std::move(open);
    // An empty function unregisters the player, and later videos wait again.
    if (!o.open)
        return;
    // The queue is emptied before the first call, so an opener that calls setOpener itself does
    // not get the same videos twice.
    const QList<ExternalVideo> waiting = std::exchange(o.waiting, {});
    for (const ExternalVideo &video : waiting)
        o.open(video);
}
