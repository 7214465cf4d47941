#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QVariantList>

#include <functional>
#include <optional>

// The notification side of calls: the incoming-call notification at the
// desktop notification server (at most one; a new one replaces it) with its
// "Accept" and "Decline" buttons, the payload that carries the call back into
// the app ("call:" and JSON), and the check of call-action messages handed
// over from outside the UI.
class CallNotifications : public QObject {
    Q_OBJECT
public:
    explicit CallNotifications(QObject *parent = nullptr);

    static QString encodePayload(const QJsonObject &map);
    static std::optional<QJsonObject> decodePayload(const std::optional<QString> &text);
    static QString secretRingId(const QString &secretChatId);
    static QString titleOf(const QJsonObject &map);
    static QString bodyOf(const QJsonObject &map);

    using Handler = std::function<void(const QString &action, const QJsonObject &payload)>;
    // A call-action message: [action text, payload map, reply]. Every
    // three-item message is answered (true: acknowledged); only a
    // well-formed one reaches the handler. Another shape gets no answer.
    static bool takeMessage(const QVariantList &message, const Handler &handler);

    // Shows the notification of a ringing call; nothing without a call id.
    void show(const QJsonObject &map);
    // Removes the notification when it is this call's (any call's for "").
    void cancel(const QString &callId = {});
    // The payload of the notification shown now ("" when none).
    QString shownPayload() const { return m_payload; }
    uint shownId() const { return m_id; }

signals:
    // "open" (the notification was clicked), "answer" or "decline", with
    // the call's payload.
    void action(const QString &action, const QJsonObject &payload);
    void shownChanged();

private slots:
    void onActionInvoked(uint id, const QString &key);
    void onClosed(uint id, uint reason);

private:
    uint m_id = 0;
    QString m_payload;
    // Bumped by every show and cancel: an answer to an older request is
    // not taken for the notification shown now.
    quint64 m_generation = 0;
};
