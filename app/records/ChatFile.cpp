/*
 * Builds one file entry from JSON, handing the nested media object to the Media parser along with
 * its own path.
 */
#include "records/ChatFile.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

ChatFile ChatFile::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    const JsonReader media = in.object(u"media"_s);
    ChatFile file;
    file.media = Media::fromJson(media.json(), media.path());
    file.messageId = in.string(u"message_id"_s);
    file.chatId = in.string(u"chat_id"_s);
    // A missing title becomes an empty text, whereas message_id and chat_id are required.
    file.chatTitle = in.stringOr(u"chat_title"_s, QString());
    in.optString(u"sender_id"_s);
    file.senderName = in.stringOr(u"sender_name"_s, QString());
    file.sentAt = in.stringOr(u"sent_at"_s, QString());
    return file;
}
