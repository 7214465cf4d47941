#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QCoro/QCoroTask>

#include <optional>

class ApiService;
class AppSettings;
class WebSocketService;

// The per-account store every screen reads. This first version holds the
// signed-in user record and runs the account's event socket: it starts with
// the account and is reset when the account changes or its session ends.
class ChatsStore : public QObject {
    Q_OBJECT
public:
    ChatsStore(ApiService *api, WebSocketService *ws, AppSettings *settings, QObject *parent = nullptr);

    // Reads what the offline copies know about the account (its user record).
    QCoro::Task<> loadCache();
    // Starts the store for the active account; never fails.
    QCoro::Task<> start();
    // Drops everything of the current account and stops the socket.
    void reset();
    void dispose();

    const std::optional<QJsonObject> &me() const { return m_me; }
    void setMe(QJsonObject user);
    // The display name of the signed-in user record, or "".
    QString myDisplayName() const;
    std::optional<QString> viewingChatId() const { return m_viewingChatId; }
    bool started() const { return m_started; }

signals:
    void changed();

private:
    QPointer<ApiService> m_api;
    QPointer<WebSocketService> m_ws;
    QPointer<AppSettings> m_settings;
    std::optional<QJsonObject> m_me;
    std::optional<QString> m_viewingChatId;
    bool m_started = false;
    quint64 m_generation = 0;
};
