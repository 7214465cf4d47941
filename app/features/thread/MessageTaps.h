#pragma once

#include "features/thread/bubble/ContentTap.h"
#include "records/Chat.h"
#include "records/Message.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include <functional>
#include <optional>

class ChatsStore;
class MessageBubbleDelegate;
class QWidget;

// Decides what a tap inside the thread's rows opens. The delegate reports
// what was hit; this controller, owned by the screen, opens profiles, links,
// the origin of a forwarded message, a post's comments and a sticker's pack,
// asks before calling the chat again and before leaving for an address whose
// text hides it, and starts downloads, file openings and playback.
class MessageTaps : public QObject {
    Q_OBJECT
public:
    // What the controller needs of the screen; each may be left empty.
    struct Host {
        std::function<std::optional<Chat>()> chat;
        std::function<bool()> selecting;
        std::function<void(const Message &message)> openMedia;
        std::function<void(const QString &callType)> startCall;
        // Tells the server the user saw a post (opening its comments).
        std::function<void(const QString &messageId)> recordView;
        // Reloads the thread's newest page (after a post's comments).
        std::function<void()> reloadNewest;
        std::function<void(const Message &message, const QStringList &optionIds)> vote;
        // Opens a sticker's pack (the link router's opener when empty).
        std::function<void(const QString &packId)> openStickerPack;
    };

    // Listens to the delegate's reports; `screen` is where pages open and
    // questions are asked.
    MessageTaps(MessageBubbleDelegate *delegate, QWidget *screen, ChatsStore *store, Host host);

    // Asks before opening an address that a link's text hides; the default
    // is the "Open link?" question naming the address.
    using ConfirmAddress = std::function<QCoro::Task<bool>(QWidget *context, QUrl url)>;
    void setConfirmAddress(ConfirmAddress confirm) { m_confirmAddress = std::move(confirm); }

    void openLink(const QUrl &url, bool askFirst);
    // Inside a message request every link asks "Open link?" first, naming
    // it and who sent it; elsewhere the answer is yes at once.
    static QCoro::Task<bool> confirmRequestLink(QWidget *context, QUrl url);
    void openUserProfile(const QString &userId);
    void openPublicName(const QString &name);
    QCoro::Task<> forwardOriginTap(Message message);
    void openComments(const QString &messageId);
    void openStickerPack(const Message &message);
    // "Call … again?" with the button of the earlier call's kind last.
    QCoro::Task<> confirmCallBack(QString callType);
    void runContent(const ContentTap &tap);

signals:
    // An address was handed on to be opened (after any question).
    void linkOpened(const QUrl &url);

private:
    bool selecting() const;
    void toggleAudio(const ContentTap &tap);
    // Asks for a removed file or withdraws the request, the button busy
    // meanwhile; a failure leaves it as it was and says why.
    QCoro::Task<> toggleFileRequest(Media file);
    void run(QCoro::Task<> task, const QString &what);

    QPointer<MessageBubbleDelegate> m_delegate;
    QPointer<QWidget> m_screen;
    QPointer<ChatsStore> m_store;
    Host m_host;
    ConfirmAddress m_confirmAddress;
};
