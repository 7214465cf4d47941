/*
 * Reads the record of a stored file from JSON and answers questions about it, such as its track
 * title. Along the way it fills one process-wide map from media id to content hash: fromJson and
 * asRemovedByOwner add to it through registerHash, and hashOf looks ids up. Both sides hold the
 * map's mutex while they touch it.
 */
#include "records/Media.h"

#include "records/JsonReader.h"

#include <QtCore/QMutex>

using namespace Qt::StringLiterals;

namespace {

struct HashRegistry {
    QMutex mutex;
    QHash<QString, QString> hashes;
};

HashRegistry &registry()
{
    static HashRegistry instance;
    return instance;
}

} // namespace

Media Media::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    Media media;
    media.id = in.string(u"id"_s);
    media.mimeType = in.string(u"mime_type"_s);
    media.fileSize = in.integer(u"file_size"_s);
    media.status = in.string(u"status"_s);
    media.url = in.optString(u"url"_s);
    media.thumbnailUrl = in.optString(u"thumbnail_url"_s);
    media.createdAt = in.string(u"created_at"_s);
    media.fileName = in.optString(u"file_name"_s);
    media.audioKind = in.optString(u"audio_kind"_s);
    media.audioTitle = in.optString(u"audio_title"_s);
    media.audioPerformer = in.optString(u"audio_performer"_s);
    media.durationSeconds = in.optInteger(u"duration_seconds"_s);
    media.videoKind = in.optString(u"video_kind"_s);
    media.spoiler = in.trueOnly(u"spoiler"_s);
    media.width = in.optNumber(u"width"_s);
    media.height = in.optNumber(u"height"_s);
    media.sha256 = in.optString(u"sha256"_s);
    media.requestsOpen = in.trueOnly(u"requests_open"_s);
    media.requestedByMe = in.trueOnly(u"requested_by_me"_s);
    media.requestCount = in.optNumber(u"request_count"_s);
    media.encrypted = in.trueOnly(u"encrypted"_s);
    // The server's hash of end-to-end encrypted bytes says nothing about the
    // plaintext the local index holds.
    if (media.encrypted)
        media.sha256.reset();
    // Has to follow the reset above, or the hash of encrypted bytes would enter the map.
    media.registerHash();
    return media;
}

void Media::registerHash() const
{
    // A record without a hash leaves an earlier entry for its id in place; one with a hash
    // replaces it.
    if (!sha256)
        return;
    HashRegistry &reg = registry();
    QMutexLocker lock(&reg.mutex);
    reg.hashes.insert(id, *sha256);
}

std::optional<QString> Media::hashOf(const QString &mediaId)
{
    HashRegistry &reg = registry();
    QMutexLocker lock(&reg.mutex);
    const auto it = reg.hashes.constFind(mediaId);
    if (it == reg.hashes.constEnd())
        return std::nullopt;
    // The text is copied out while the lock is still held, so a later insert cannot disturb the
    // result.
    return it.value();
}

bool Media::isGif() const
{
    return mimeType == QLatin1String("image/gif") || videoKind == QLatin1String("gif");
}

QString Media::trackTitle() const
{
    // A title of nothing but spaces counts as missing and falls through to the file name.
    if (audioTitle) {
        const QString title = audioTitle->trimmed();
        if (!title.isEmpty())
            return title;
    }
    if (!fileName || fileName->isEmpty())
        return u"Unknown track"_s;
    const qsizetype dot = fileName->lastIndexOf(u'.');
    // Covers no dot (-1) and a leading dot (0): ".mp3" stays whole, while "a.b.mp3" becomes "a.b".
    if (dot <= 0)
        return *fileName;
    return fileName->left(dot);
}

Media Media::asRemovedByOwner(bool open) const
{
    Media copy = *this;
    copy.status = u"removed_by_owner"_s;
    copy.url.reset();
    copy.thumbnailUrl.reset();
    copy.requestsOpen = open;
    copy.requestedByMe = false;
    // The copy keeps its id and hash, so the file can still be recognised by them after the urls
    // are gone.
    copy.registerHash();
    return copy;
}
