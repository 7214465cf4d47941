#pragma once

#include "features/actions/MessageActions.h"
#include "features/viewers/ViewerActions.h"
#include "records/Chat.h"
#include "records/Message.h"
#include "records/PublicUser.h"

#include <QCoro/QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

class ChatsStore;
class ConversationComposer;
class QWidget;

// Everything a person does to the messages of one open thread, and to its
// chat from there: the message menu and what its items run (reactions,
// reply, edit, copies, pins, stars, translation, info, reports, deletes), the
// selection with its bulk actions, forwarding through the chat picker,
// blocking, and the message-request answers. Every change goes through the
// chat store and shows only once the server accepted it; refusals become the
// screen's error line or a snack bar; any other failure of a click is logged
// and shown.
class ThreadActions : public QObject {
    Q_OBJECT
public:
    // What the conversation screen lends the actions.
    struct Host {
        std::function<std::optional<Chat>()> chat;
        // The thread's shown messages, oldest first.
        std::function<QList<Message>()> thread;
        std::function<void(const std::optional<QString> &)> setError;
        std::function<ConversationComposer *()> composer;
        std::function<std::optional<PublicUser>()> peer;
        std::function<bool()> peerBlocked;
        std::function<void(bool)> setPeerBlocked;
        // The text the user selected in a bubble, or "".
        std::function<QString()> selectedText;
        // The chat became something else (an accepted request).
        std::function<void(const Chat &)> replaceChat;
        // Closes the screen (a request deleted).
        std::function<void()> close;
        // Closes the screen and every page above the first (a chat left:
        // nothing opened from it stays).
        std::function<void()> closeToFirst;
        // A message was pinned or unpinned here: the pins are listed again.
        std::function<void()> pinsChanged;
    };

    ThreadActions(ChatsStore *store, QString chatId, std::optional<QString> topicId, QWidget *screen,
                  Host host);

    // The menu of one message, floating at the pointer or, without one, as
    // a sheet (long press).
    void showMenu(const QString &messageId, std::optional<QPoint> at);
    // Runs a menu code on a message (the menu's answer).
    void run(const QString &code, const Message &message);
    // What the media viewers opened from this chat may do with the message
    // they show, by the chat's rights and protection as they are now.
    ViewerActions viewerActions();

    // Reactions (also the chips under a bubble).
    void react(const Message &message, const QString &emoji);

    // Selection.
    const QStringList &selection() const { return m_selected; }
    bool selecting() const { return !m_selected.isEmpty(); }
    void toggleSelected(const Message &message);
    void select(const QString &messageId);
    // A mouse drag across rows chose this selection (nothing in the service
    // chat or where the content is locked).
    void dragSelect(const QStringList &ids);
    void clearSelection();
    bool selectionReportable() const;
    void copySelected();
    void deleteSelected();
    void forwardSelected();
    void reportSelected();

    // Forwarding: picks the target and leaves the draft for its screen.
    void forward(const QList<Message> &messages);
    // Reports and blocks.
    void reportPeer(const QString &userId);
    void reportChat();
    void toggleBlock();
    // Chat actions of the header's menu.
    void chooseWallpaper();
    void chooseAutoDelete();
    void clearHistory();
    void toggleMute(bool muted);
    // Message requests.
    void acceptRequest();
    void deleteRequest();
    void blockRequest();
    bool requestBusy() const { return m_requestBusy; }

    // Whole-chat translation: the newest text messages translated into the
    // app's language and shown in place of their text, or the originals
    // again when some are shown translated.
    void toggleChatTranslation();
    // The signed-in user has not turned the translate entries off.
    bool translateOffered() const;
    const QHash<QString, QString> &translations() const { return m_translations; }
    bool translatingChat() const { return m_translatingChat; }

    std::optional<QString> senderLabelOf(const Message &message) const;
    QString authorOf(const Message &message) const;

signals:
    void selectionChanged();
    void requestBusyChanged();
    // The translations or whether one runs changed.
    void translationsChanged();

private:
    QCoro::Task<> openMenu(QString messageId, std::optional<QPoint> at);
    QCoro::Task<> dispatch(QString code, Message message);
    // Saving, cloud storage, info and copying of the message's file.
    QCoro::Task<> fileAction(QString code, Message message);
    QCoro::Task<> reactNow(Message message, QString emoji);
    QCoro::Task<> pickReaction(Message message);
    QCoro::Task<bool> confirmDelete(Message message);
    // The same for a viewer, which may outlive the thread.
    static QCoro::Task<bool> confirmDeleteFor(QPointer<ThreadActions> self, Message message);
    QCoro::Task<> deleteAllFrom(Message message);
    QCoro::Task<> togglePin(Message message);
    QCoro::Task<> toggleStar(Message message);
    QCoro::Task<> translate(Message message);
    QCoro::Task<> toggleChatTranslationNow();
    QCoro::Task<> deleteBatch(QList<Message> messages);
    QCoro::Task<> forwardPicked(QList<Message> messages);
    QCoro::Task<> report(QString title, std::function<QCoro::Task<>(QString, std::optional<QString>)> send,
                         std::optional<QString> senderId, bool clearsSelection);
    QCoro::Task<> blockAfterReport(QString userId);
    QCoro::Task<bool> toggleBlockNow();
    QCoro::Task<> chooseWallpaperNow();
    // A photo from the gallery, uploaded with its progress shown.
    QCoro::Task<> chooseGalleryWallpaper();
    QCoro::Task<> chooseAutoDeleteNow();
    QCoro::Task<> clearHistoryNow();
    QCoro::Task<> toggleMuteNow(bool muted);
    // A refusal's message in a snack bar; any other failure is raised.
    void snackOrRaise(const std::exception_ptr &error);
    QCoro::Task<> acceptNow();
    QCoro::Task<> deleteRequestNow(bool quiet);
    QCoro::Task<> leaveNow();
    QCoro::Task<> blockRequestNow();
    void replyTo(const Message &message);
    void startEdit(const Message &message);
    void copyText(const Message &message);
    void copyLink(const Message &message);
    void openInfo(const Message &message);
    void start(QCoro::Task<> task, const QString &what);
    // Awaits a server call; a refusal's message goes to the error line and
    // answers false; any other failure is raised.
    QCoro::Task<bool> orError(QCoro::Task<> call);
    void setRequestBusy(bool busy);
    std::optional<QString> myId() const;
    std::optional<Message> messageById(const QString &messageId) const;
    QList<Message> thread() const { return m_host.thread(); }

    QPointer<ChatsStore> m_store;
    QString m_chatId;
    std::optional<QString> m_topicId;
    QPointer<QWidget> m_screen;
    Host m_host;
    QStringList m_selected;
    bool m_requestBusy = false;
    QHash<QString, QString> m_translations; // message id → translated text
    bool m_translatingChat = false;
};
