#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>

#include <functional>
#include <optional>

class ChatAvatar;
class ElidedLabel;
class QLabel;
class QTimer;
class QVBoxLayout;
class QToolButton;
class SecretChat;
class SecretChatAccess;
class SecretComposer;
class SecretMediaFiles;
class SecretMessageListModel;
class SecretMessageView;
class SecretVoicePlayer;
class ViewerSpinner;
class VoiceRecording;

// The conversation screen of one secret chat: an incoming request to accept
// or decline, the wait for the peer or the key exchange, then the messages
// and the composer. Everything it shows is read from the engine, taken once
// when the screen opens; it keeps no copy of chats or messages.
class SecretChatScreen : public HomePage {
    Q_OBJECT
public:
    enum class Body { Unavailable, Deleted, Request, Waiting, Empty, Messages };

    explicit SecretChatScreen(const QString &secretChatId, QWidget *parent = nullptr);
    ~SecretChatScreen() override;

    const QString &chatId() const { return m_chatId; }
    Body shownBody() const { return m_shown; }
    bool busy() const { return m_busy; }
    SecretComposer *composer() const { return m_composer; }
    SecretMessageView *messageView() const { return m_view; }
    SecretMessageListModel *messages() const { return m_model; }
    SecretMediaFiles *mediaFiles() const { return m_media; }
    SecretVoicePlayer *voice() const { return m_voice; }
    QString statusText() const;

    // The actions of the bar and the message menu, as their controls run them.
    QCoro::Task<> pickTimer();
    QCoro::Task<> toggleDirect();
    QCoro::Task<> deleteChat();
    QCoro::Task<> openMessageMenu(QString messageId);
    QCoro::Task<> send();
    QCoro::Task<> attach();
    // "Take photo" or "Record video", then the capture is sent.
    QCoro::Task<> capture();
    QCoro::Task<> openMedia(QString messageId);

private:
    void rebuild();
    void buildBar();
    void updateBar(const std::optional<SecretChat> &chat);
    void startCall(bool video);
    void updateComposer(const SecretChat &chat);
    QWidget *makeBody(Body body, const SecretChat &chat);
    QWidget *requestBody(const SecretChat &chat);
    QWidget *factsColumn(QWidget *lead, const QString &key);
    void scheduleDisplayed(const SecretChat &chat);
    void tick();
    QCoro::Task<> openMenu();
    QCoro::Task<> runBusy(std::function<QCoro::Task<>()> action, bool closeAfter = false);
    QCoro::Task<> sendFile(QString path, std::optional<QString> caption);
    QCoro::Task<> sendVoice(QString file, std::chrono::microseconds duration, QList<int> bars);
    QCoro::Task<> openFile(QString messageId, QString sealed, QString name);
    QCoro::Task<> playVideo(QString messageId, QString sealed, QString name);
    QCoro::Task<> toggleVoice(QString messageId, QString sealed, QString name);
    void showError(const std::exception_ptr &error);

    QString m_chatId;
    SecretChatAccess *m_engine = nullptr;
    // The voice note the composer's microphone records.
    VoiceRecording *m_recording = nullptr;
    std::optional<Body> m_built;
    Body m_shown = Body::Unavailable;
    QString m_peerName;
    bool m_busy = false;
    bool m_displayPending = false;
    QTimer *m_tick = nullptr;
    ChatAvatar *m_avatar = nullptr;
    ElidedLabel *m_name = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_lock = nullptr;
    QToolButton *m_voiceCall = nullptr;
    QToolButton *m_videoCall = nullptr;
    QToolButton *m_ttlButton = nullptr;
    QToolButton *m_menuButton = nullptr;
    SecretComposer *m_composer = nullptr;
    SecretMessageListModel *m_model = nullptr;
    SecretMessageView *m_view = nullptr;
    SecretMediaFiles *m_media = nullptr;
    SecretVoicePlayer *m_voice = nullptr;
    QVBoxLayout *m_pageLayout = nullptr;
    QWidget *m_content = nullptr;
    QString m_contentKey;
    QList<QWidget *> m_requestButtons;
    QPointer<ViewerSpinner> m_acceptRing;
};
