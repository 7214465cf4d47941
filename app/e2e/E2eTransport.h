#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

// One socket event for the secret-chat engine.
struct E2eEvent {
    QString name;
    QJsonObject data;
};

// One page of the to-device queue; next is the following "after" value.
struct ToDevicePage {
    QList<QJsonObject> items;
    std::optional<qint64> next;
};

// Everything the secret-chat engine, the Olm machine and secret media ask of
// the server. Operations raise the error of the call they make.
class E2eTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // "to_device", "keys.otk_low" and every "secret_chat." name.
    static bool isE2eEvent(const QString &name);

    virtual QCoro::Task<ToDevicePage> pullToDevice(qint64 after) = 0;
    virtual QCoro::Task<> ackToDevice(qint64 upToId) = 0;
    virtual QCoro::Task<QJsonObject> uploadKeys(QJsonObject body) = 0;
    virtual QCoro::Task<QJsonObject> claimKeys(QStringList deviceIds) = 0;
    virtual QCoro::Task<QJsonObject> queryKeys(QStringList userIds) = 0;
    virtual QCoro::Task<> sendSecret(QString transactionId, QJsonArray messages,
                                     std::optional<QString> push) = 0;
    // Uploads an already encrypted file bound to the chat, read from the file
    // in pieces as it goes out; the media id. Asks isCancelled (when given)
    // before each request and while the bytes go, and raises once it holds.
    virtual QCoro::Task<QString> uploadSecretFile(QString filePath, QString secretChatId,
                                                  std::function<bool()> isCancelled) = 0;
    // Writes the body of the media into the file; a body longer than maxBytes
    // is cut off as soon as it passes the limit, and fails.
    virtual QCoro::Task<> downloadSecretFile(QString mediaId, QString filePath, qint64 maxBytes) = 0;
    virtual QCoro::Task<> secretMediaReceived(QString mediaId) = 0;
    virtual QCoro::Task<QList<QJsonObject>> listSecretChats() = 0;
    virtual QCoro::Task<QJsonObject> createSecretChat(QString userId) = 0;
    // Fails when the answer holds no chat.
    virtual QCoro::Task<QJsonObject> acceptSecretChat(QString chatId) = 0;
    virtual QCoro::Task<> declineSecretChat(QString chatId) = 0;
    virtual QCoro::Task<> closeSecretChat(QString chatId) = 0;
    virtual QCoro::Task<> reportSecretChat(QString chatId, QString reason, std::optional<QString> details,
                                           QJsonArray evidence) = 0;
    virtual QCoro::Task<bool> secretChatsEnabled() = 0;

signals:
    void received(const E2eEvent &event);
    // After every successful connect of the socket, the first one included.
    void reconnected();
};
