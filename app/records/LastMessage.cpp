/*
 * Reads the newest message of a chat from JSON and builds its one-line text. A table of fields
 * fills the record and its rare parts side by side; fromReader then hands the rare parts to
 * setExtra, which stores them only if one is set. preview reads them back through extra, so it
 * needs no check for a record that has none.
 */
#include "records/LastMessage.h"

#include "records/JsonFields.h"
#include "records/MessageKind.h"
#include "records/MessageSticker.h"
#include "records/MessageTexts.h"

using namespace Qt::StringLiterals;

LastMessage LastMessage::fromJson(const JsonValue &json, const QString &path)
{
    return fromReader(JsonReader(json, path));
}

namespace LastMessageFields {

// What a last message is read into before its rare parts are set apart.
struct Parts {
    LastMessage last;
    LastMessageExtra extra;
};

using Field = JsonFields<Parts>::Field;

// The fields in the order a bad message is checked in.
const JsonFields<Parts> &fields()
{
    // Built once, on the first call, and used by later reads. The functions capture nothing, so
    // what is read lands only in the Parts passed in.
    static const JsonFields<Parts> table{
        Field{u"id"_s, [](Parts &p, const JsonMember &m) { p.last.id = m.string(); }},
        Field{u"sender_id"_s, [](Parts &p, const JsonMember &m) { p.last.senderId = m.string(); }},
        Field{u"sender_name"_s, [](Parts &p, const JsonMember &m) { p.last.senderName = m.optString(); }},
        Field{u"is_mine"_s, [](Parts &p, const JsonMember &m) { p.last.isMine = m.boolOr(false); }},
        Field{u"anonymous"_s, [](Parts &p, const JsonMember &m) { p.last.anonymous = m.boolOr(false); }},
        Field{u"type"_s,
              [](Parts &p, const JsonMember &m) { p.last.type = sharedMessageType(m.stringOr(u"text"_s)); }},
        Field{u"call"_s,
              [](Parts &p, const JsonMember &m) { p.extra.call = m.parsed(&MessageCall::tryParse); }},
        Field{u"service"_s,
              [](Parts &p, const JsonMember &m) { p.extra.service = m.parsed(&ServiceInfo::tryParse); }},
        Field{u"body"_s, [](Parts &p, const JsonMember &m) { p.last.body = m.optString(); }},
        Field{u"sequence"_s, [](Parts &p, const JsonMember &m) { p.last.sequence = m.numberOr(0); }},
        Field{u"audio_kind"_s, [](Parts &p, const JsonMember &m) { p.extra.audioKind = m.optString(); }},
        Field{u"audio_title"_s, [](Parts &p, const JsonMember &m) { p.extra.audioTitle = m.optString(); }},
        Field{u"mime_type"_s, [](Parts &p, const JsonMember &m) { p.extra.mimeType = m.optString(); }},
        Field{u"video_kind"_s, [](Parts &p, const JsonMember &m) { p.extra.videoKind = m.optString(); }},
        Field{u"album_id"_s, [](Parts &p, const JsonMember &m) { p.extra.albumId = m.optString(); }},
        Field{u"album_count"_s, [](Parts &p, const JsonMember &m) { p.extra.albumCount = m.optNumber(); }},
        Field{u"thumbnail_url"_s,
              [](Parts &p, const JsonMember &m) { p.extra.thumbnailUrl = m.optString(); }},
        Field{u"sticker"_s,
              [](Parts &p, const JsonMember &m) {
                  // Only the emoji is taken out of the sticker; one that does not parse leaves
                  // stickerEmoji unset.
                  if (const auto sticker = m.parsed(&MessageSticker::tryParse))
                      p.extra.stickerEmoji = sticker->emoji;
              }},
        // Checked, not kept.
        Field{u"created_at"_s, [](Parts &, const JsonMember &m) { m.time(); }},
    };
    return table;
}

} // namespace LastMessageFields

LastMessage LastMessage::fromReader(const JsonReader &in)
{
    LastMessageFields::Parts parts;
    LastMessageFields::fields().read(in, parts);
    // Has to run before the return moves the record out.
    parts.last.setExtra(std::move(parts.extra));
    // The record is a member of a local, not a local itself, so without the move it would be
    // copied.
    return std::move(parts.last);
}

const LastMessageExtra &LastMessage::extra() const
{
    // Lives until the program ends, so the reference stays valid. A reference to stored parts is
    // good only while this record keeps them.
    static const LastMessageExtra none;
    return more ? *more : none;
}

void LastMessage::setExtra(LastMessageExtra extra)
{
    // One set field is enough to keep the parts, even an album count of 0, because a set zero
    // differs from an unset count.
    if (extra.isEmpty())
        more.reset();
    else
        more = std::move(extra);
}

QString LastMessage::preview() const
{
    const LastMessageExtra &x = extra();
    // A count of 2 reads "🖼 2 media"; a count of 1, or none, goes on to the ordinary text below.
    if (x.albumCount && *x.albumCount >= 2)
        return u"🖼 "_s + QString::number(*x.albumCount) + u" media"_s;
    // The facts are given by position, and several are optional texts, so two swapped ones would
    // still compile.
    return messagePreview(
        type, body,
        PreviewFacts{x.audioKind, x.audioTitle, x.call, x.mimeType, isMine, x.stickerEmoji, x.videoKind});
}
