#include "records/LastMessage.h"

#include "records/JsonReader.h"
#include "records/MessageSticker.h"
#include "records/MessageTexts.h"

using namespace Qt::StringLiterals;

LastMessage LastMessage::fromJson(const JsonValue &json, const QString &path)
{
    return fromReader(JsonReader(json, path));
}

LastMessage LastMessage::fromReader(const JsonReader &in)
{
    LastMessage last;
    last.id = in.string(u"id"_s);
    last.senderId = in.string(u"sender_id"_s);
    last.senderName = in.optString(u"sender_name"_s);
    last.isMine = in.boolOr(u"is_mine"_s, false);
    last.anonymous = in.boolOr(u"anonymous"_s, false);
    last.type = in.stringOr(u"type"_s, u"text"_s);
    last.call = MessageCall::tryParse(in.value(u"call"_s), in.pathOf(u"call"_s));
    last.service = ServiceInfo::tryParse(in.value(u"service"_s), in.pathOf(u"service"_s));
    last.body = in.optString(u"body"_s);
    last.sequence = in.numberOr(u"sequence"_s, 0);
    last.audioKind = in.optString(u"audio_kind"_s);
    last.audioTitle = in.optString(u"audio_title"_s);
    last.mimeType = in.optString(u"mime_type"_s);
    last.videoKind = in.optString(u"video_kind"_s);
    last.albumId = in.optString(u"album_id"_s);
    last.albumCount = in.optNumber(u"album_count"_s);
    last.thumbnailUrl = in.optString(u"thumbnail_url"_s);
    if (const auto sticker = MessageSticker::tryParse(in.value(u"sticker"_s), in.pathOf(u"sticker"_s)))
        last.stickerEmoji = sticker->emoji;
    in.time(u"created_at"_s);
    return last;
}

QString LastMessage::preview() const
{
    if (albumCount && *albumCount >= 2)
        return u"🖼 "_s + QString::number(*albumCount) + u" media"_s;
    return messagePreview(
        type, body, PreviewFacts{audioKind, audioTitle, call, mimeType, isMine, stickerEmoji, videoKind});
}
