/*
 * Decides which neighbouring messages are drawn as one album. albumSpans walks the list once and
 * puts adjacent pairs to continuesAlbum, so a message is matched against its predecessor, not
 * against the album's first. The run's count grows at index first while its later members get 0.
 */
#include "features/thread/bubble/AlbumSpans.h"

#include "records/IsoTime.h"

namespace AlbumRule {

constexpr int kMaxAlbum = 10;

bool isAlbumType(const QString &type)
{
    return type == QLatin1String("image") || type == QLatin1String("video");
}

bool isHidden(const Message &message)
{
    return message.extra().deletedAt || message.extra().moderation;
}

bool filesTogether(const Message &before, const Message &after)
{
    if (before.extra().albumId || !after->body.value_or(QString()).isEmpty())
        return false;
    // A time that cannot be read keeps the two files apart.
    const std::optional<QDateTime> a = parseIsoTime(before->createdAt);
    const std::optional<QDateTime> b = parseIsoTime(after->createdAt);
    return a && b && std::abs(a->msecsTo(*b)) <= 120'000;
}

} // namespace AlbumRule

bool continuesAlbum(const Message &before, const Message &after)
{
    using namespace AlbumRule;
    if (before->senderId != after->senderId || isHidden(before) || isHidden(after))
        return false;
    const std::optional<QString> &albumId = after.extra().albumId;
    const QLatin1String document("document");
    if (before->type == document && after->type == document)
        return albumId ? albumId == before.extra().albumId : filesTogether(before, after);
    return albumId && albumId == before.extra().albumId && isAlbumType(before->type) &&
           isAlbumType(after->type);
}

QList<int> albumSpans(const QList<Message> &messages)
{
    QList<int> spans(messages.size(), 1);
    qsizetype first = 0;
    for (qsizetype i = 1; i < messages.size(); ++i) {
        // At the cap the next message opens a new album even with the same id: 12 photos give 10,
        // nine zeros, then 2 and 0.
        if (spans[first] < AlbumRule::kMaxAlbum && continuesAlbum(messages[i - 1], messages[i])) {
            ++spans[first];
            spans[i] = 0;
        } else {
            first = i;
        }
    }
    return spans;
}
