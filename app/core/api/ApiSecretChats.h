#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

class ApiService;

// The secret chats the server relays ("/api/v1/secret-chats"). The secret-chat
// engine builds and reads every object itself, so answers stay JSON objects.
class ApiSecretChats {
public:
    ApiSecretChats() = delete;

    // The account's secret chats; an answer without data is the empty list.
    static QCoro::Task<QList<QJsonObject>> listSecretChats(ApiService &api);
    static QCoro::Task<QJsonObject> createSecretChat(ApiService &api, QString userId);
    // `action` is "accept", "decline" or "close"; none when the answer has no
    // object (accepting answers with the accepted chat).
    static QCoro::Task<std::optional<QJsonObject>> secretChatAction(ApiService &api, QString secretChatId,
                                                                    QString action);
    // "reason", "details" (trimmed, only when something is left) and always
    // "evidence", the messages the engine chose, possibly none.
    static QCoro::Task<> reportSecretChat(ApiService &api, QString secretChatId, QString reason,
                                          std::optional<QString> details, QJsonArray evidence);

private:
    // The report body of every report, then the evidence.
    static QByteArray reportBody(const QString &reason, const std::optional<QString> &details,
                                 const QJsonArray &evidence);
};
