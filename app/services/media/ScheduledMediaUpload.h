#pragma once

#include "records/MediaCategory.h"
#include "records/ScheduledMessage.h"
#include "records/TextEntity.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>

#include <exception>
#include <optional>

class ApiService;

// A file posted to a chat's scheduled list: uploaded at once, then scheduled
// as one message of its category with the caption and its formatting.
class ScheduledMediaUpload {
public:
    ScheduledMediaUpload() = delete;

    struct Request {
        QString chatId;
        QString path;
        MediaCategory category = MediaCategory::Document;
        QString mimeType;
        std::optional<QString> caption;
        QList<TextEntity> entities;
        QDateTime sendAt;
        bool silent = false;
        std::optional<QString> topicId;
    };

    // Failures reach the caller.
    static QCoro::Task<ScheduledMessage> run(ApiService &api, Request request);
    // What the person reads for a failed file: the server's message, else
    // "couldn't schedule it.", after the file's name.
    static QString failureText(const QString &name, std::exception_ptr error);
};
