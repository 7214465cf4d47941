#pragma once

#include "core/SharedResult.h"
#include "services/alerts/NotificationTargets.h"

#include <QCoro/QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

class MethodChannel;
class QDBusMessage;

// Desktop notifications for new messages over the freedesktop notification
// service (org.freedesktop.Notifications on the session bus). There is at
// most one per chat: a newer message replaces it and reading the chat closes
// it. It shows the chat's picture, its default action brings the window
// forward and opens the chat, and where the server offers inline replies a
// reply typed into it is sent as the account it was made for (the root
// object's handlers refuse what arrives while the passcode lock is on). Every
// notification also asks the host to flash the window.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    using OpenHandler = std::function<void(const PushTarget &)>;
    // Answers true once the action is done, false when it failed.
    using ActionHandler =
        std::function<QCoro::Task<bool>(QString action, PushTarget target, std::optional<QString> input)>;

    explicit DesktopNotifier(QObject *parent = nullptr);
    ~DesktopNotifier() override;

    // The host's window channel ("focus", "flash"); set once by the app's entry.
    static void setWindowChannel(MethodChannel *window);

    // Reads what the notification server offers, once; later calls share
    // the first and their handler is not used.
    QCoro::Task<> init(OpenHandler open);
    void setActionHandler(ActionHandler handler) { m_action = std::move(handler); }
    // Set by the root object: whether the passcode lock covers the app now.
    // A notification drawn while locked offers no reply and shows no message.
    void setLockProbe(std::function<bool()> locked) { m_locked = std::move(locked); }
    // The lock came on: every notification that shows a message (one drawn
    // while the auto-lock time ran) is replaced by its locked form.
    void conceal();

    // Never fails; a failure is logged.
    QCoro::Task<> show(std::optional<QString> avatarUrl, QString body, PushTarget target, QString title);
    QCoro::Task<> clear(QString chatId);
    QCoro::Task<> flash();
    // A stable non-negative 31-bit number per chat.
    static int idFor(const QString &chatId);

    // The stored picture of an avatar address (fetched at most once, within
    // 3 seconds), or none.
    static QCoro::Task<std::optional<QString>> avatarFile(QString url);
    static QString avatarFolder();
    // A stored avatar cut to a circle, kept beside it as a PNG and made once;
    // none when the picture does not decode or cannot be written.
    static std::optional<QString> roundCopy(const QString &avatar);

    bool canReply() const { return m_capabilities.contains(QStringLiteral("inline-reply")); }
    // The server's id of the chat's notification, or 0 without one.
    uint shownIdOf(const QString &chatId) const { return m_chats.value(chatId).id; }

signals:
    // A notification was drawn (or replaced) with that server id.
    void shown(const QString &chatId, uint id);

private slots:
    void onActionInvoked(uint id, const QString &key);
    void onReplied(uint id, const QString &text);
    void onClosed(uint id, uint reason);

private:
    struct Request {
        QString title;
        QString body;
        QString payload;
        QString image;
        // Shows what a message says: hidden while locked.
        bool message = false;
    };
    struct Shown {
        uint id = 0;
        QString payload;
        bool inFlight = false;
        std::optional<Request> next;
        bool closeWanted = false;
        // The last request sent or queued shows a message.
        bool message = false;
    };

    QCoro::Task<> readCapabilities();
    void send(const QString &chatId, Request request);
    bool locked() const { return m_locked && m_locked(); }
    // A message notification as the lock shows it: no names, no text.
    static Request lockedForm(const QString &payload);
    void close(const QString &chatId);
    QCoro::Task<> answer(QString action, PushTarget target, std::optional<QString> input, QString payload);
    std::optional<PushTarget> targetOf(uint id) const;
    void askHost(const QString &method);

    OpenHandler m_open;
    ActionHandler m_action;
    std::function<bool()> m_locked;
    SharedResult<void> m_initialising;
    bool m_initialised = false;
    QStringList m_capabilities;
    bool m_capabilitiesKnown = false;
    QHash<QString, Shown> m_chats;
    QHash<uint, QString> m_chatOfId;
};
