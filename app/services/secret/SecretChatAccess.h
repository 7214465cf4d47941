#pragma once

#include "e2e/SecretChat.h"
#include "e2e/SecretMessage.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <optional>

class AppSettings;
class ChatsStore;
class SecretChats;

// The account's secret-chat engine as the secret screens use it: its chats
// and messages to read, and the operations they run. The engine is taken
// once, when the screen opens; without one (secret chats off on this device)
// every read is empty and every operation raises. A screen that shows
// secret content holds the device's screen security while it lives.
class SecretChatAccess : public QObject {
    Q_OBJECT
public:
    SecretChatAccess(ChatsStore *store, AppSettings *heldSettings = nullptr, QObject *parent = nullptr);
    ~SecretChatAccess() override;

    bool available() const { return !m_engine.isNull(); }
    std::optional<SecretChat> chat(const QString &chatId) const;
    QList<SecretMessage> messages(const QString &chatId) const;
    std::optional<SecretMessage> message(const QString &chatId, const QString &messageId) const;
    std::optional<QByteArray> fingerprint(const QString &chatId) const;
    bool loaded() const;
    std::optional<QString> loadError() const;

    QCoro::Task<> refresh();
    QCoro::Task<> accept(QString chatId);
    QCoro::Task<> decline(QString chatId);
    QCoro::Task<> close(QString chatId);
    QCoro::Task<> setTtl(QString chatId, qint64 seconds);
    QCoro::Task<> sendText(QString chatId, QString text);
    QCoro::Task<> edit(QString chatId, QString messageId, QString text);
    QCoro::Task<> deleteMessage(QString chatId, QString messageId);
    QCoro::Task<> retry(QString chatId, QString messageId);
    QCoro::Task<> markDisplayed(QString chatId);
    QCoro::Task<> typing(QString chatId);
    QCoro::Task<> report(QString chatId, QString reason, std::optional<QString> details);
    QCoro::Task<> sendFile(QString chatId, QString path, std::optional<QString> caption);
    // A recorded voice note with its length and level bars (0..31).
    QCoro::Task<> sendVoice(QString chatId, QString path, qint64 durationMs, QList<int> bars);
    void setDirectMedia(const QString &chatId, bool on);

signals:
    // Every change of the engine.
    void changed();

private:
    SecretChats &engine() const;

    QPointer<SecretChats> m_engine;
    QPointer<AppSettings> m_heldSettings;
};
