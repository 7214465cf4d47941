#include "features/attach/AttachFiles.h"

#include "core/MediaEngine.h"
#include "records/Uuid.h"
#include "services/media/MediaTypes.h"

#include <QtCore/QMimeDatabase>

namespace AttachFiles {

QList<AttachOption> attachOptions(const Chat &chat)
{
    struct Row {
        const char *key;
        const char *label;
        const char *icon;
        QStringList rights;
    };
    static const QList<Row> rows = {
        {"photo", "Photo", "photo", {QStringLiteral("send_photos"), QStringLiteral("send_gifs")}},
        {"video", "Video", "video", {QStringLiteral("send_videos")}},
        {"round", "Video message", "video", {QStringLiteral("send_videos")}},
        {"music", "Music", "music", {QStringLiteral("send_music")}},
        {"document", "File", "document", {QStringLiteral("send_files")}},
        {"poll", "Poll", "poll", {QStringLiteral("send_polls")}},
        {"location", "Location", "location", {QStringLiteral("send_text")}},
        {"contact", "Contact", "person", {QStringLiteral("send_text")}},
    };
    QList<AttachOption> options;
    for (const Row &row : rows) {
        const bool allowed =
            std::any_of(row.rights.begin(), row.rights.end(), [&](const QString &r) { return chat.can(r); });
        if (allowed)
            options.append({QString::fromLatin1(row.icon), QString::fromLatin1(row.key),
                            QString::fromLatin1(row.label)});
    }
    return options;
}

QString nameOf(const QString &path)
{
    return path.mid(std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
}

bool isPlayableVideo(const QString &name)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(nameOf(name), QMimeDatabase::MatchExtension);
    if (!type.isValid() || !type.name().startsWith(QLatin1String("video/")))
        return false;
    static const QStringList playable = MediaEngine::get().playableTypes();
    return playable.contains(type.name()) ||
           std::any_of(playable.begin(), playable.end(), [&](const QString &p) { return type.inherits(p); });
}

std::optional<MediaCategory> categoryOf(const QString &name)
{
    const QString mime = MediaTypes::mimeTypeForFilename(nameOf(name));
    if (const std::optional<MediaCategory> known = MediaTypes::categoryForMimeType(mime))
        return known;
    if (isPlayableVideo(name))
        return MediaCategory::Video;
    return std::nullopt;
}

QString mimeTypeOf(const QString &name)
{
    const QString mime = MediaTypes::mimeTypeForFilename(nameOf(name));
    if (!MediaTypes::categoryForMimeType(mime) && isPlayableVideo(name))
        return QMimeDatabase().mimeTypeForFile(nameOf(name), QMimeDatabase::MatchExtension).name();
    return mime;
}

bool isAlbumFile(const QString &path)
{
    const std::optional<MediaCategory> category = categoryOf(path);
    return category == MediaCategory::Image || category == MediaCategory::Video;
}

QList<std::optional<QString>> albumIds(const QList<bool> &groupable)
{
    QList<std::optional<QString>> ids(groupable.size());
    qsizetype i = 0;
    while (i < groupable.size()) {
        if (!groupable[i]) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < groupable.size() && groupable[end] && end - i < kAlbumLimit)
            ++end;
        if (end - i >= 2) {
            const QString id = uuidV4();
            for (qsizetype k = i; k < end; ++k)
                ids[k] = id;
        }
        i = end;
    }
    return ids;
}

QString rightFor(MediaCategory category, const QString &mimeType)
{
    switch (category) {
    case MediaCategory::Image:
        return mimeType == QLatin1String("image/gif") ? QStringLiteral("send_gifs")
                                                      : QStringLiteral("send_photos");
    case MediaCategory::Video:
        return QStringLiteral("send_videos");
    case MediaCategory::Audio:
        return QStringLiteral("send_music");
    case MediaCategory::Document:
        break;
    }
    return QStringLiteral("send_files");
}

QString notMediaText(const QString &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(nameOf(path), QMimeDatabase::MatchExtension);
    if (type.name().startsWith(QLatin1String("video/")))
        return nameOf(path) + QStringLiteral(": this video format can't be played here. Send it as a file.");
    return nameOf(path) + QStringLiteral(": not a photo or video. Send it as a file.");
}

} // namespace AttachFiles
