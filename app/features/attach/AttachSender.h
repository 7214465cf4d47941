#pragma once

#include "features/attach/AttachFiles.h"
#include "records/ScheduledMessage.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <optional>

class ApiService;
class ChatsStore;
class DeviceLocation;
class QWidget;

// The one road by which files leave a conversation: dropped, pasted or
// inserted files, the attach sheet and its actions, the file picker and
// shared files all pass the send-files dialog, then are grouped into albums
// and, one after another, checked (folder, readable, size, the chat's rights)
// and queued in the chat store with the caption on the first file allowed.
// The error line holds one text, the latest refusal, until a file is queued.
// Files the app wrote only for the send are removed once it ended or failed.
class AttachSender : public QObject {
    Q_OBJECT
public:
    // What the conversation's composer gives it.
    struct Host {
        std::function<bool()> slowModeBlocks;
        // The trimmed composer text with its formatting ("" while editing).
        std::function<CaptionText()> presetCaption;
        std::function<std::optional<QString>()> replyToId;
        // The inline error line (none clears it).
        std::function<void(const std::optional<QString> &)> showError;
        // A caption over the limit goes back into the composer.
        std::function<void(const CaptionText &)> captionBack;
        // The composer's text went out as the caption: clear it.
        std::function<void()> draftSent;
        // A file was queued (clears the error line and the reply, starts slow mode).
        std::function<void()> queued;
        std::function<void(const ScheduledMessage &)> scheduled;
    };

    AttachSender(ChatsStore *store, ApiService *api, QString chatId, std::optional<QString> topicId,
                 QWidget *view, Host host);

    void setChat(const Chat &chat);
    const std::optional<Chat> &chat() const { return m_chat; }

    // The options the chat's rights allow (the attach button shows when any).
    QList<AttachOption> options() const;

    void sendDropped(const QStringList &paths);
    // The composer's paste: true when the clipboard held files or a picture.
    QCoro::Task<bool> pasteFiles();
    QCoro::Task<> sendInserted(QByteArray bytes, QString mimeType);
    QCoro::Task<> showAttachSheet();
    // Files shared into the chat from outside: the share preview, then sent
    // with its caption.
    QCoro::Task<> sendShared(QStringList paths, std::optional<QString> text);
    // temporary: files written for this send, with their private folders;
    // caption: typed elsewhere for these files (else the composer's text).
    QCoro::Task<> confirmAndSend(QStringList files, bool asDocument = false,
                                 QHash<QString, QString> temporary = {},
                                 std::optional<CaptionText> caption = std::nullopt);

    struct SendOptions {
        bool asFile = false;
        std::optional<QDateTime> scheduleAt;
        bool silent = false;
        QList<bool> spoilers; // by position
        QHash<QString, QString> temporary;
        // GIF files are queued without asking the slow-mode gate.
        bool slowModeExempt = false;
    };
    QCoro::Task<> sendPaths(QStringList paths, std::optional<CaptionText> caption, SendOptions options);

    // The attach sheet's actions that post no file.
    QCoro::Task<> shareContact();
    QCoro::Task<> shareLocation();
    // Records a video message and sends it as a round video.
    QCoro::Task<> recordRound();
    void composePoll();
    // Where the location picker reads the position (the system's by default).
    void setDeviceLocation(std::shared_ptr<DeviceLocation> location);

private:
    struct Checked {
        MediaCategory category;
        QString mimeType;
    };
    // The file's kind when it may go, else what the error line says.
    std::optional<Checked> check(const QString &path, bool asFile, QString &problem) const;
    // Checks and queues (or schedules) the files in order; answers how many
    // were scheduled.
    QCoro::Task<int> sendEach(QStringList paths, QList<std::optional<QString>> albums,
                              std::optional<CaptionText> caption, SendOptions options);
    // True when the file was scheduled; a failure shows in the error line.
    QCoro::Task<bool> scheduleOne(QString path, Checked checked, std::optional<CaptionText> caption,
                                  SendOptions options);
    void uploadAndSend(const QString &path, const Checked &checked, std::optional<QString> albumId,
                       const std::optional<CaptionText> &caption, bool silent, bool spoiler,
                       const QHash<QString, QString> &temporary, std::optional<QString> audioKind = {});
    QCoro::Task<> runAction(QString key);
    // What a posted contact or location needs after the conversation may
    // have gone: none without a window or store.
    struct PostTarget {
        QPointer<QWidget> window;
        QPointer<ChatsStore> store;
        QString chatId;
        std::optional<QString> topicId;
    };
    std::optional<PostTarget> postTarget() const;

    QPointer<ChatsStore> m_store;
    // Services of the root object: they outlive every screen.
    ApiService *m_api;
    QString m_chatId;
    std::optional<QString> m_topicId;
    QPointer<QWidget> m_view;
    Host m_host;
    std::optional<Chat> m_chat;
    std::shared_ptr<DeviceLocation> m_location;
};
