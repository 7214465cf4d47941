#include "services/media/Download.h"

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
    row.fileName = json.value(QStringLiteral("file_name")).toString(QStringLiteral("File"));
    row.bytes = qint64(json.value(QStringLiteral("bytes")).toDouble(0));
    if (json.value(QStringLiteral("mime_type")).isString())
        row.mimeType = json.value(QStringLiteral("mime_type")).toString();
    if (json.value(QStringLiteral("chat_id")).isString())
        row.chatId = json.value(QStringLiteral("chat_id")).toString();
    return row;
}

QJsonObject Download::toJson() const
{
    // QJsonObject sorts its keys; the reader does not depend on their order.
    QJsonObject json;
    json.insert(QStringLiteral("media_id"), mediaId);
    json.insert(QStringLiteral("file_name"), fileName);
    json.insert(QStringLiteral("mime_type"), mimeType ? QJsonValue(*mimeType) : QJsonValue(QJsonValue::Null));
    json.insert(QStringLiteral("bytes"), bytes);
    json.insert(QStringLiteral("path"), path);
    json.insert(QStringLiteral("chat_id"), chatId ? QJsonValue(*chatId) : QJsonValue(QJsonValue::Null));
    json.insert(QStringLiteral("downloaded_at"),
                downloadedAt.toLocalTime().toString(Qt::ISODateWithMs).left(23));
    return json;
}
