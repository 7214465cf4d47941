#pragma once

#include "services/calls/ActiveCall.h"
#include "services/calls/CallEntry.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPointer>

class SecretChats;
struct SecretCallSignal;
struct SecretIncomingCall;

// A one-to-one call between the two members of a secret chat. The media run
// as in any call; the invite, answer, end, reactions and every offer, answer
// and candidate travel end-to-end encrypted inside the secret chat. The
// server keeps no record of it: the caller makes the call id, nothing is
// posted to the call endpoints, and the screen is never shared.
class SecretCall : public ActiveCall {
    Q_OBJECT
public:
    SecretCall(ApiService *api, WebSocketService *socket, SecretChats *engine, QString secretChatId,
               QString callId, bool outgoing, bool video, const QString &peerName);
    ~SecretCall() override;

    QString secretChatId() const { return m_secretChatId; }

    QCoro::Task<> start() override;
    void sendReaction(const QString &emoji) override;

    // Why a secret call could not begin.
    static const QString kUnreachableText;
    static const QString kBusyText;

    // ---- the ways into a secret call --------------------------------------------
    // Places a call in the secret chat (hanging up the current call) and
    // shows its screen; none without secret chats on this device.
    static std::shared_ptr<SecretCall> place(const CallEntry::Links &links, const QString &secretChatId,
                                             const QString &peerName, bool video);
    // Answers the ringing secret call: the current call when it is this one
    // and still live, else a new call. Shows its screen.
    static std::shared_ptr<ActiveCall> answer(const CallEntry::Links &links,
                                              const SecretIncomingCall &ringing, const QString &peerName);
    // Stops the ring and tells the caller; a reject that cannot be sent is
    // let go.
    static QCoro::Task<> decline(SecretChats *engine, SecretIncomingCall ringing);
    // While another call is live, a secret call that starts ringing is
    // turned away as busy at once.
    static void turnAwayWhileBusy(SecretChats *engine);

    // The secret call ringing on this device, as the banner shows it: the
    // caller is the secret chat peer's display name, else user name, else
    // "Someone" (also while the chat is unknown here).
    struct Ringing {
        QString chatId;
        QString callId;
        bool video = false;
        // The name the banner shows: "Someone" for a peer it cannot name.
        QString callerName;
        // The peer's own name; none when the chat or its peer is unknown.
        std::optional<QString> peerName;
    };
    static std::optional<Ringing> ringing(ChatsStore *store);
    // Answers or declines that call; nothing happens while none rings.
    static std::shared_ptr<ActiveCall> answerRinging(const CallEntry::Links &links);
    static void declineRinging(ChatsStore *store);

private:
    QCoro::Task<std::optional<Call>> join() override;
    QCoro::Task<std::optional<QString>> recheck() override;
    void leave() override;
    void release() override;
    void onSecret(const SecretCallSignal &signal);
    // Sends {"call_id", …keys} inside the secret chat; raises when the
    // engine refuses.
    QCoro::Task<> sendCall(QJsonObject keys, std::optional<QString> push = std::nullopt);
    // The same without waiting; a failure is let go.
    void sendQuietly(QJsonObject keys, std::optional<QString> push = std::nullopt);

    QPointer<SecretChats> m_secretChats;
    QString m_secretChatId;
    QMetaObject::Connection m_signalSub;
};
