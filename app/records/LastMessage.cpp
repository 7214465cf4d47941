#include "records/LastMessage.h"

#include "records/JsonFields.h"
#include "records/MessageSticker.h"
#include "records/MessageTexts.h"

using namespace Qt::StringLiterals;

LastMessage LastMessage::fromJson(const JsonValue &json, const QString &path)
{
    return fromReader(JsonReader(json, path));
}

namespace LastMessageFields {

using Field = JsonFields<LastMessage>::Field;

// The fields in the order a bad message is checked in.
const JsonFields<LastMessage> &fields()
{
    static const JsonFields<LastMessage> table{
        Field{u"id"_s, [](LastMessage &l, const JsonMember &m) { l.id = m.string(); }},
        Field{u"sender_id"_s, [](LastMessage &l, const JsonMember &m) { l.senderId = m.string(); }},
        Field{u"sender_name"_s, [](LastMessage &l, const JsonMember &m) { l.senderName = m.optString(); }},
        Field{u"is_mine"_s, [](LastMessage &l, const JsonMember &m) { l.isMine = m.boolOr(false); }},
        Field{u"anonymous"_s, [](LastMessage &l, const JsonMember &m) { l.anonymous = m.boolOr(false); }},
        Field{u"type"_s, [](LastMessage &l, const JsonMember &m) { l.type = m.stringOr(u"text"_s); }},
        Field{u"call"_s,
              [](LastMessage &l, const JsonMember &m) { l.call = m.parsed(&MessageCall::tryParse); }},
        Field{u"service"_s,
              [](LastMessage &l, const JsonMember &m) { l.service = m.parsed(&ServiceInfo::tryParse); }},
        Field{u"body"_s, [](LastMessage &l, const JsonMember &m) { l.body = m.optString(); }},
        Field{u"sequence"_s, [](LastMessage &l, const JsonMember &m) { l.sequence = m.numberOr(0); }},
        Field{u"audio_kind"_s, [](LastMessage &l, const JsonMember &m) { l.audioKind = m.optString(); }},
        Field{u"audio_title"_s, [](LastMessage &l, const JsonMember &m) { l.audioTitle = m.optString(); }},
        Field{u"mime_type"_s, [](LastMessage &l, const JsonMember &m) { l.mimeType = m.optString(); }},
        Field{u"video_kind"_s, [](LastMessage &l, const JsonMember &m) { l.videoKind = m.optString(); }},
        Field{u"album_id"_s, [](LastMessage &l, const JsonMember &m) { l.albumId = m.optString(); }},
        Field{u"album_count"_s, [](LastMessage &l, const JsonMember &m) { l.albumCount = m.optNumber(); }},
        Field{u"thumbnail_url"_s,
              [](LastMessage &l, const JsonMember &m) { l.thumbnailUrl = m.optString(); }},
        Field{u"sticker"_s,
              [](LastMessage &l, const JsonMember &m) {
                  if (const auto sticker = m.parsed(&MessageSticker::tryParse))
                      l.stickerEmoji = sticker->emoji;
              }},
        // Checked, not kept.
        Field{u"created_at"_s, [](LastMessage &, const JsonMember &m) { m.time(); }},
    };
    return table;
}

} // namespace LastMessageFields

LastMessage LastMessage::fromReader(const JsonReader &in)
{
    LastMessage last;
    LastMessageFields::fields().read(in, last);
    return last;
}

QString LastMessage::preview() const
{
    if (albumCount && *albumCount >= 2)
        return u"🖼 "_s + QString::number(*albumCount) + u" media"_s;
    return messagePreview(
        type, body, PreviewFacts{audioKind, audioTitle, call, mimeType, isMine, stickerEmoji, videoKind});
}
