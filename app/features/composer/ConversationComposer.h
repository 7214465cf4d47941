#pragma once

#include "features/composer/ChatComposer.h"
#include "records/Chat.h"
#include "records/ScheduledMessage.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>

#include <optional>

class ApiService;
class AppSettings;
class AttachSender;
class ChatsStore;
class ComposerPanel;
class DraftSaver;
class EntityTextController;
class LinkPreviewChip;
class MentionSuggestions;
class QLabel;
class QTimer;
class ScheduledBanner;
class VoiceRecording;

// Messages chosen elsewhere to be forwarded into this chat with its next send.
struct ForwardDraft {
    QString sourceChatId;
    QStringList messageIds;
    QString title;
    QString subtitle;
    bool hideSender = false;
    // Forwarded without a notification sound, whatever the send itself says.
    bool silent = false;
};

// Everything below a conversation's thread that writes and sends: the
// scheduled banner, the inline error line, the mention suggestions of a group
// and the composer. It owns the draft text with its entities and does every
// send of the composer's text: through the chat store, as an edit, as a
// forward, as a ".txt" file, or scheduled; it keeps the draft saved, and
// mirrors slow mode.
class ConversationComposer : public QWidget {
    Q_OBJECT
public:
    ConversationComposer(ChatsStore *store, ApiService *api, AppSettings *settings, QString chatId,
                         std::optional<QString> topicId, QWidget *parent = nullptr);
    ~ConversationComposer() override;

    EntityTextController *controller() const { return m_controller; }
    ChatComposer *composer() const { return m_composer; }
    DraftSaver *drafts() const { return m_drafts; }
    ScheduledBanner *scheduledBanner() const { return m_banner; }
    // Sends files (attach sheet, paste, drops on the thread).
    AttachSender *attach() const { return m_attach; }
    // The voice note the composer's main button records.
    VoiceRecording *voice() const { return m_voice; }
    QString errorText() const;

    // The chat record came or changed (rights, slow mode, draft at first).
    void setChat(const Chat &chat);
    // The thread's messages loaded: the slow-mode wait they imply, the
    // scheduled list.
    void threadLoaded();
    void socketReopened();
    void replyTo(const Message &message, const QString &authorName, const QColor &authorColor);
    void startEdit(const Message &message);
    // Edits the newest own text message of the thread that is neither
    // deleted nor moderated; nothing while an edit is open.
    // Edits the last own text message of the thread; false when there is none.
    bool editLast();
    void setForwardDraft(const ForwardDraft &draft);
    std::optional<std::chrono::milliseconds> slowLeft() const;
    void startSlowMode(const QDateTime &until);
    // Escape: a recording, else the reply / forward / edit, else the inline
    // panel (in place of leaving); false when nothing was closed (the screen
    // may then leave).
    bool cancelOne();
    // Ends an edit (giving back what it put aside), else drops the reply
    // target and the pending forward; false when there was none.
    bool cancelReplyOrEdit();
    // What Escape in the composer does: by default cancelOne; the
    // conversation screen puts its own chain here.
    void setEscapeHandler(std::function<bool()> handler) { m_escape = std::move(handler); }

    // Sends what the composer holds (the composer's send action).
    QCoro::Task<> send(bool silent = false);
    // Schedules the composer's text at the time given (the picker's answer).
    QCoro::Task<> scheduleAt(QDateTime sendAt);
    QCoro::Task<> loadScheduled();
    QCoro::Task<> cancelScheduled(ScheduledMessage entry);
    const QList<ScheduledMessage> &scheduled() const { return m_scheduled; }
    QList<ScheduledMessage> waitingScheduled() const;
    bool scheduleReloadArmed() const;

    // Stickers and GIFs, allowed together by the chat's "send_gifs" right.
    bool maySendStickers() const;
    // A sticker posts at once; a second tap on one still on its way is
    // ignored. The reply target goes with the first one sent.
    QCoro::Task<> sendSticker(Sticker sticker);
    // A GIF is queued like a file; one already queued and not failed is not
    // queued again.
    void sendGif(const Gif &gif);
    QCoro::Task<> pickGifFile();
    // A GIF file goes as a picture, without the send-files dialog, caption or
    // album; like every GIF it does not wait for slow mode.
    QCoro::Task<> sendGifFile(QString path);
    // Sends what a panel (the side column's) chooses.
    void followPanel(ComposerPanel *panel);

    // How the long-message question is asked (a dialog by default).
    using LongMessageAsk = std::function<std::optional<std::pair<bool, QString>>(qsizetype, bool, int)>;
    void setLongMessageAsk(LongMessageAsk ask) { m_askLong = std::move(ask); }

signals:
    // A text left the composer (the thread scrolls to the newest message).
    void sent();

private:
    void refreshInputs();
    void draftChanged(const QString &text);
    void composerSent();
    void setError(const std::optional<QString> &text);
    bool slowModeBlocks();
    void sentNow();
    void refreshScheduled();
    QCoro::Task<> saveEdit(QString text, QList<TextEntity> entities);
    QCoro::Task<> afterSend(QCoro::Task<Message> sending, std::optional<ForwardDraft> forward, bool silent);
    QCoro::Task<> sendForward(ForwardDraft draft, bool silent);
    QCoro::Task<> sendLongAsFile(QString text, QString fileName, std::optional<ForwardDraft> forward,
                                 bool silent);
    QCoro::Task<> restoreDraft(Chat chat);
    // Takes what was shared into this chat from outside, if anything.
    void takeShared();
    QCoro::Task<> scheduleDraft();
    QCoro::Task<> viewScheduled(ScheduledMessage entry);
    void endEdit();
    void makeAttach();

    std::function<bool()> m_escape;
    // Services of the root object: they outlive every screen.
    ChatsStore *m_store;
    ApiService *m_api;
    AppSettings *m_settings;
    QString m_chatId;
    std::optional<QString> m_topicId;
    std::optional<Chat> m_chat;
    bool m_draftRestored = false;

    EntityTextController *m_controller;
    ChatComposer *m_composer;
    DraftSaver *m_drafts;
    ScheduledBanner *m_banner;
    QLabel *m_error;
    AttachSender *m_attach = nullptr;
    MentionSuggestions *m_mentions = nullptr;
    LinkPreviewChip *m_linkChip;

    std::optional<Message> m_replyTarget;
    QString m_replyAuthor;
    QColor m_replyColor;
    std::optional<Message> m_editing;
    std::optional<QString> m_draftBeforeEdit;
    std::optional<Message> m_replyBeforeEdit;
    std::optional<ForwardDraft> m_forward;
    bool m_savingEdit = false;
    bool m_hasText = false;
    bool m_noLinkPreview = false;

    std::optional<QDateTime> m_slowUntil;
    QTimer *m_slowTicker;

    QSet<QString> m_stickersInFlight;
    QList<ScheduledMessage> m_scheduled;
    QStringList m_waitingIds;
    QTimer *m_scheduledTimer;
    LongMessageAsk m_askLong;

    // Sends a finished voice note (the recording's send callback).
    QCoro::Task<> sendVoice(QString file, std::chrono::microseconds duration, QList<int> bars);
    VoiceRecording *m_voice = nullptr;
};
