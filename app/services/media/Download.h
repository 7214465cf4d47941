#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

// One downloaded file of the downloads list.
struct Download {
    QString mediaId;
    QString fileName = QStringLiteral("File");
    std::optional<QString> mimeType;
    qint64 bytes = 0;
    QString path; // plain file, sealed ".kse" file or plain kept file
    std::optional<QString> chatId;
    QDateTime downloadedAt; // local time

    // None when the id, the path or the time is missing or not readable.
    static std::optional<Download> fromJson(const QJsonObject &json);
    // One row as JSON text, its keys in the list's fixed order.
    QByteArray toJsonText() const;
    bool operator==(const Download &) const = default;
};
