#pragma once

#include "services/calls/CallSignaling.h"

#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

class SecretChats;
struct SecretCallSignal;

// Signalling of a call inside a secret chat: offers, answers and ICE
// candidates travel end-to-end encrypted as call actions of that chat, never
// through the server's call events. Local candidates gathered within 200 ms
// go out together in one "ice" action.
class SecretCallSignaling : public CallSignaling {
    Q_OBJECT
public:
    SecretCallSignaling(SecretChats *engine, QString secretChatId, QString callId, QObject *parent = nullptr);

    void send(const QString &event, const QJsonObject &data) override;

    static constexpr int kIceBatchMs = 200;

private:
    void onSignal(const SecretCallSignal &signal);
    void flushIce();
    void sendNow(const QJsonObject &action);

    QPointer<SecretChats> m_engine;
    QString m_secretChatId;
    QString m_callId;
    QJsonArray m_iceBatch;
    QTimer m_iceTimer;
};
