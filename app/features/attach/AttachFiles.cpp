/*
 * Works out what may be attached to a chat and how picked files are treated, from the chat's
 * rights and from file names alone; no file is opened. Name helpers feed the media table, whose
 * category decides both whether a file can go in an album and which right it needs. Album ids are
 * given out by position, so their list runs parallel to the caller's files.
 */
#include "features/attach/AttachFiles.h"

#include "records/Uuid.h"
#include "services/media/MediaTypes.h"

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
        {"music", "Music", "music", {QStringLiteral("send_music")}},
        {"document", "File", "document", {QStringLiteral("send_files")}},
        {"poll", "Poll", "poll", {QStringLiteral("send_polls")}},
        {"location", "Location", "location", {QStringLiteral("send_text")}},
        {"contact", "Contact", "person", {QStringLiteral("send_text")}},
    };
    QList<AttachOption> options;
    // One granted right is enough: a chat that allows send_gifs but not send_photos still offers
    // Photo. Location and Contact both depend on send_text.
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
    // The later of the two separators wins. For "a/b.png" the slash is at 1, so the name starts at
    // 2; with no separator both searches give -1 and the whole string is kept. A path ending in a
    // separator gives an empty name.
    return path.mid(std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
}

// The category and type follow the name's extension through the media
// table alone: a container missing from it (.webm, .mkv) is no photo or video.
std::optional<MediaCategory> categoryOf(const QString &name)
{
    return MediaTypes::categoryForMimeType(MediaTypes::mimeTypeForFilename(nameOf(name)));
}

QString mimeTypeOf(const QString &name)
{
    return MediaTypes::mimeTypeForFilename(nameOf(name));
}

bool isAlbumFile(const QString &path)
{
    const std::optional<MediaCategory> category = categoryOf(path);
    // An empty category equals neither value, so a file of unknown type is no album file.
    return category == MediaCategory::Image || category == MediaCategory::Video;
}

QList<std::optional<QString>> albumIds(const QList<bool> &groupable)
{
    // Entries start without an id, and files outside an album stay that way.
    QList<std::optional<QString>> ids(groupable.size());
    qsizetype i = 0;
    while (i < groupable.size()) {
        if (!groupable[i]) {
            ++i;
            continue;
        }
        qsizetype end = i;
        // The run stops at a file that can't be grouped or at ten files. Twelve in a row make
        // albums of ten and two; eleven make one of ten and leave the last file single.
        while (end < groupable.size() && groupable[end] && end - i < kAlbumLimit)
            ++end;
        if (end - i >= 2) {
            const QString id = uuidV4();
            for (qsizetype k = i; k < end; ++k)
                ids[k] = id;
        }
        // The file at i was groupable, so end is at least i + 1 and the loop moves on.
        i = end;
    }
    return ids;
}

QString rightFor(MediaCategory category, const QString &mimeType)
{
    switch (category) {
    case MediaCategory::Image:
        // GIFs count as images but have a right of their own, picked out by the exact MIME type.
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

} // namespace AttachFiles
