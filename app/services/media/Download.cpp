/*
 * Turns one row of the downloads list into JSON text and back. Reading rejects a row without a
 * usable id, path or time and fills in or leaves empty the other fields, so a row from toJsonText
 * reads back as long as its time is valid.
 */
#include "services/media/Download.h"

#include "core/api/JsonBody.h"

#include <QtCore/QJsonValue>

std::optional<Download> Download::fromJson(const QJsonObject &json)
{
    const QJsonValue id = json.value(QStringLiteral("media_id"));
    const QJsonValue path = json.value(QStringLiteral("path"));
    const QJsonValue at = json.value(QStringLiteral("downloaded_at"));
    if (!id.isString() || !path.isString() || !at.isString())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(at.toString(), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    Download row;
    row.mediaId = id.toString();
    row.path = path.toString();
    row.downloadedAt = time;
    // A missing or non-string name becomes "File"; an empty string stays empty.
    row.fileName = json.value(QStringLiteral("file_name")).toString(QStringLiteral("File"));
    // Read as a double, which is exact for whole numbers up to 2^53.
    row.bytes = qint64(json.value(QStringLiteral("bytes")).toDouble(0));
    if (json.value(QStringLiteral("mime_type")).isString())
        row.mimeType = json.value(QStringLiteral("mime_type")).toString();
    if (json.value(QStringLiteral("chat_id")).isString())
        row.chatId = json.value(QStringLiteral("chat_id")).toString();
    return row;
}

QByteArray Download::toJsonText() const
{
    // The keys in their fixed order (a QJsonObject would sort them).
    JsonBody body;
    // An absent type or chat is written as null, which fromJson reads as none. The time is local
    // and has no offset: 10 characters of date, the T and 12 of time make the 23 kept.
    body.add(QStringLiteral("media_id"), mediaId)
        .add(QStringLiteral("file_name"), fileName)
        .add(QStringLiteral("mime_type"), mimeType ? QJsonValue(*mimeType) : QJsonValue(QJsonValue::Null))
        .add(QStringLiteral("bytes"), QJsonValue(bytes))
        .add(QStringLiteral("path"), path)
        .add(QStringLiteral("chat_id"), chatId ? QJsonValue(*chatId) : QJsonValue(QJsonValue::Null))
        .add(QStringLiteral("downloaded_at"),
             downloadedAt.toLocalTime().toString(Qt::ISODateWithMs).left(23));
    return body.text();
}
