/*
 * Runs the writing area of one chat or topic: text, stickers, GIFs, voice recordings and files
 * leave through the store or a service, with the reply, edit, forward and schedule state kept
 * around them. Signals from the child widgets start coroutines here, and failures come back as an
 * error line or a snack bar. refreshInputs() gathers the state into one ComposerInputs, so code
 * that changes a field calls it afterwards. An edit borrows the same text field, so startEdit()
 * puts the draft and reply aside and endEdit() brings them back. setChat() should come before
 * threadLoaded(), which skips its slow mode step without a chat record.
 */
#include "features/composer/ConversationComposer.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/TextCounting.h"
#include "features/attach/AttachSender.h"
#include "features/composer/ComposerPanel.h"
#include "features/composer/ComposerTextEdit.h"
#include "features/composer/EntityTextController.h"
#include "features/composer/LinkPreviewChip.h"
#include "features/composer/LongMessageDialog.h"
#include "features/composer/MentionSuggestions.h"
#include "features/composer/ScheduledBanner.h"
#include "features/recorder/VoiceRecording.h"
#include "services/chats/ChatsStore.h"
#include "services/chats/DraftSaver.h"
#include "services/chats/LongText.h"
#include "services/chats/MessageWindow.h"
#include "services/chats/ScheduledMessages.h"
#include "services/chats/SlowMode.h"
#include "services/groups/GroupAdmin.h"
#include "services/links/ShareIntake.h"
#include "services/media/LongTextFile.h"
#include "services/media/MediaErrors.h"
#include "services/media/MediaUploader.h"
#include "services/media/PrivateTempFile.h"
#include "services/media/VoiceWaveforms.h"
#include "services/session/ServerFailure.h"
#include "services/session/SessionService.h"
#include "services/settings/ScreenConfig.h"
#include "services/stickers/StickersStore.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ConversationComposerLocal {

// The day and time a text should go out, or none when the person backs out.
std::optional<QDateTime> pickSendTime(QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(u"Schedule message"_s);
    auto *column = new QVBoxLayout(&dialog);
    // Proposes one hour from now: opened at 14:20, the field starts at 15:20.
    auto *when = new QDateTimeEdit(QDateTime::currentDateTime().addSecs(3600), &dialog);
    when->setObjectName(u"schedule-time"_s);
    when->setAccessibleName(u"Send at"_s);
    when->setCalendarPopup(true);
    // Both bounds are whole days, from today to 365 days ahead.
    when->setMinimumDate(QDate::currentDate());
    when->setMaximumDate(QDate::currentDate().addDays(365));
    column->addWidget(when);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &dialog);
    buttons->addButton(u"Schedule"_s, QDialogButtonBox::AcceptRole)->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(buttons);
    when->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    QDateTime picked = when->dateTime();
    // The starting value carries the current seconds, so they are cut off: 15:20:37 becomes
    // 15:20:00 and the text is due on the full minute.
    picked.setTime(QTime(picked.time().hour(), picked.time().minute()));
    return picked;
}

} // namespace ConversationComposerLocal

// The store may be null: the composer is still built, but text, GIFs and voice are then not sent.
// The objects created here are parented to this widget, so Qt deletes them with it.
ConversationComposer::ConversationComposer(ChatsStore *store, ApiService *api, AppSettings *settings,
                                           QString chatId, std::optional<QString> topicId, QWidget *parent)
    : QWidget(parent), m_store(store), m_api(api), m_settings(settings), m_chatId(std::move(chatId)),
      m_topicId(std::move(topicId)), m_controller(new EntityTextController(this)),
      m_composer(new ChatComposer(m_controller, this)),
      m_drafts(new DraftSaver(store, m_chatId, m_topicId, this)), m_banner(new ScheduledBanner(this)),
      m_error(new QLabel(this)), m_linkChip(new LinkPreviewChip(m_controller, this)),
      m_slowTicker(new QTimer(this)), m_scheduledTimer(new QTimer(this))
{
    setObjectName(u"conversation-composer"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // From top to bottom: scheduled banner, error line, link chip, input. setChat() later inserts
    // the mention suggestions by looking up the chip's index, so the chip has to stay a direct
    // item of this layout.
    column->addWidget(m_banner);
    m_error->setObjectName(u"composer-error"_s);
    m_error->setWordWrap(true);
    m_error->setContentsMargins(16, 4, 16, 0);
    m_error->hide();
    column->addWidget(m_error);
    column->addWidget(m_linkChip);
    column->addWidget(m_composer);

    // A signal cannot wait for a coroutine, so the slots here start theirs detached, with a label
    // and a message for the failure.
    connect(m_composer, &ChatComposer::sendRequested, this,
            [this](bool silent) { runDetached(send(silent), u"composer"_s, u"send failed"_s); });
    connect(m_composer, &ChatComposer::scheduleRequested, this,
            [this] { runDetached(scheduleDraft(), u"composer"_s, u"schedule failed"_s); });
    // The strip's close button closes the strip alone, whatever else is open.
    connect(m_composer, &ChatComposer::cancelReplyOrEdit, this, [this] { cancelReplyOrEdit(); });
    // A handler in m_escape takes the key instead of the composer; without one, cancelOne() undoes
    // a single layer.
    connect(m_composer, &ChatComposer::escapePressed, this, [this] { m_escape ? m_escape() : cancelOne(); });
    m_composer->setEditLast([this] { return editLast(); });
    connect(m_composer, &ChatComposer::draftChanged, this, &ConversationComposer::draftChanged);
    connect(m_composer, &ChatComposer::stickerChosen, this, [this](const Sticker &sticker) {
        runDetached(sendSticker(sticker), u"composer"_s, u"sticker not sent"_s);
    });
    connect(m_composer, &ChatComposer::gifChosen, this, &ConversationComposer::sendGif);
    connect(m_composer, &ChatComposer::pickGifFileRequested, this,
            [this] { runDetached(pickGifFile(), u"composer"_s, u"GIF file not sent"_s); });
    // Has to run before the first refreshInputs(), which asks m_attach which attachment options
    // there are.
    makeAttach();
    // Content shared from outside into this chat while it is open.
    connect(&ShareIntake::instance(), &ShareIntake::handed, this, [this](const QString &chatId) {
        // Without a chat record the content stays with ShareIntake; setChat() ends with
        // takeShared() and fetches it then.
        if (chatId == m_chatId && m_chat)
            takeShared();
    });
    m_voice = new VoiceRecording(
        [this](QString file, std::chrono::microseconds duration, QList<int> bars) {
            // sendVoice() takes over the recorded file, including the removal of its folder.
            return sendVoice(std::move(file), duration, std::move(bars));
        },
        [this](const QString &text) { setError(text); }, this);
    m_composer->setVoice(m_voice);
    connect(m_linkChip, &LinkPreviewChip::dismiss, this, [this] {
        // Holds for the message being written: send() passes it on as noLinkPreview, and
        // composerSent() clears it for the next one.
        m_noLinkPreview = true;
        m_linkChip->setDismissed(true);
    });
    connect(m_banner, &ScheduledBanner::cancelRequested, this, [this](const ScheduledMessage &entry) {
        runDetached(cancelScheduled(entry), u"composer"_s, u"cancel failed"_s);
    });
    connect(m_banner, &ScheduledBanner::viewRequested, this, [this](const ScheduledMessage &entry) {
        runDetached(viewScheduled(entry), u"composer"_s, u"view failed"_s);
    });
    // refreshInputs() reads the send-with-Enter choice from the settings, so a change there
    // reaches an open composer at once.
    ScreenConfig::onChanged(settings, this, [this] { refreshInputs(); });
    // A change in the store may mean that a scheduled message has been posted, so what still waits
    // is worked out again. refreshScheduled() returns early when the result is the same.
    if (store)
        connect(store, &ChatsStore::changed, this, &ConversationComposer::refreshScheduled);

    // Once a second is enough for a countdown shown in the panel. The ticker runs only while a
    // wait is on: startSlowMode() starts it and it stops itself.
    m_slowTicker->setInterval(1000);
    connect(m_slowTicker, &QTimer::timeout, this, [this] {
        // On the last tick the end time is cleared first and the inputs are refreshed after it, so
        // the panel gets an empty slowModeLeft and lifts the countdown.
        if (!slowLeft()) {
            m_slowTicker->stop();
            m_slowUntil.reset();
        }
        refreshInputs();
    });
    // Fires once, and loadScheduled() then leads back to refreshScheduled(), which arms it again
    // if messages still wait.
    m_scheduledTimer->setSingleShot(true);
    connect(m_scheduledTimer, &QTimer::timeout, this,
            [this] { runDetached(loadScheduled(), u"composer"_s, u"scheduled reload failed"_s); });
    // None means the person backed out. Otherwise the first value is true for sending as a file
    // and the second is the file name.
    m_askLong = [this](qsizetype length, bool allowFile,
                       int parts) -> std::optional<std::pair<bool, QString>> {
        const std::optional<LongMessageDialog::Answer> answer =
            LongMessageDialog::ask(this, length, allowFile, parts);
        if (!answer)
            return std::nullopt;
        return std::pair{answer->choice == LongMessageDialog::Choice::File, answer->fileName};
    };
    // Comes last because it reads m_attach and writes to m_composer, which must both be set up by
    // now.
    refreshInputs();
}

ConversationComposer::~ConversationComposer()
{
    // Leaving soon after a keystroke still keeps what was typed.
    m_drafts->flush(m_editing ? m_draftBeforeEdit.value_or(QString()) : m_controller->text());
}

// Gives the attachment sender callbacks rather than values, so it reads the reply, text and slow
// mode state as they are when it sends, not as they were when it was built.
void ConversationComposer::makeAttach()
{
    AttachSender::Host host;
    host.slowModeBlocks = [this] { return slowModeBlocks(); };
    host.presetCaption = [this] {
        // Text under edit belongs to an existing message and must not turn into the caption of a
        // new file.
        const TrimmedText text = m_editing ? TrimmedText{} : m_controller->trimmed();
        return CaptionText{text.text, text.entities};
    };
    host.replyToId = [this] { return m_replyTarget ? std::optional((*m_replyTarget)->id) : std::nullopt; };
    host.showError = [this](const std::optional<QString> &text) { setError(text); };
    host.captionBack = [this](const CaptionText &caption) {
        // Putting the caption back during an edit would overwrite the message text being changed.
        if (m_editing)
            return;
        m_controller->setWithEntities(caption.text, caption.entities);
        // refreshInputs() reads this flag and not the field, so code that sets the text itself
        // also has to update the flag.
        m_hasText = !caption.text.trimmed().isEmpty();
        refreshInputs();
    };
    host.draftSent = [this] {
        // The draft went out as the caption, so the field and the saved draft are both done with.
        m_controller->setWithEntities(QString());
        m_hasText = false;
        m_drafts->sent();
        refreshInputs();
    };
    host.queued = [this] {
        // The reply is used up by the queued file. Unlike composerSent(), this leaves the field
        // and a waiting forward alone; draftSent clears the text when it was used.
        m_replyTarget.reset();
        setError(std::nullopt);
        sentNow();
        refreshInputs();
        emit sent();
    };
    host.scheduled = [this](const ScheduledMessage &entry) {
        // Added to the local list directly, so the banner shows the new entry without another
        // request for the list.
        m_scheduled.append(entry);
        refreshScheduled();
    };
    m_attach = new AttachSender(m_store, m_api, m_chatId, m_topicId, this, std::move(host));
    connect(m_composer, &ChatComposer::attachRequested, this,
            [this] { runDetached(m_attach->showAttachSheet(), u"composer"_s, u"attach failed"_s); });
    m_composer->setPasteFiles([this] { return m_attach->pasteFiles(); });
    connect(m_composer, &ChatComposer::contentInserted, this,
            [this](const QByteArray &bytes, const QString &type) {
                runDetached(m_attach->sendInserted(bytes, type), u"composer"_s, u"inserted content failed"_s);
            });
}

QString ConversationComposer::errorText() const
{
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // a parent is off screen, and a standing error would then be reported as empty.
    return m_error->isHidden() ? QString() : m_error->text();
}

void ConversationComposer::setError(const std::optional<QString> &text)
{
    m_error->setText(text.value_or(QString()));
    // The colour is read on each call, so a changed theme takes effect with the next message.
    m_error->setStyleSheet(u"color: %1;"_s.arg(colors().danger.name()));
    m_error->setVisible(text.has_value());
}

void ConversationComposer::setChat(const Chat &chat)
{
    // The screen passes the store's row on every change; only a new record
    // can change what the composer shows.
    if (m_chat && m_chat->operator->() == chat.operator->())
        return;
    m_chat = chat;
    // The attachment sender needs the new record before refreshInputs() below, which takes
    // canAttach from its options.
    m_attach->setChat(chat);
    // Made once, for the first group record that arrives with a store. Later records keep the same
    // object.
    if (chat->type == u"group" && !m_mentions && m_store) {
        QPointer<ConversationComposer> self(this);
        const QString chatId = m_chatId;
        // Looks the service up at each search, through a guarded pointer, instead of holding on to
        // it. Without a composer, scope or admin service the search fails as unreachable.
        auto search = [self, chatId](QString query) -> QCoro::Task<QList<GroupMember>> {
            AppScope *scope = self ? AppScope::of(self) : nullptr;
            GroupAdmin *admin = scope ? scope->groupAdmin() : nullptr;
            if (!admin)
                ServerFailure::raiseUnreachable();
            co_return co_await admin->searchGroupMembers(chatId, query);
        };
        m_mentions =
            new MentionSuggestions(m_controller, search, m_store ? m_store->myId() : std::nullopt, this);
        // The suggestions stand above the link preview chip.
        static_cast<QVBoxLayout *>(layout())->insertWidget(layout()->indexOf(m_linkChip), m_mentions);
    }
    if (!m_draftRestored) {
        // setChat() runs again for each new record, but the draft is restored once. A second
        // restore could bring old text back into a field the person has just emptied.
        m_draftRestored = true;
        runDetached(restoreDraft(chat), u"drafts"_s, u"restore failed"_s);
    }
    refreshInputs();
    // Picks up content that was handed over before this chat had its record.
    takeShared();
}

void ConversationComposer::takeShared()
{
    // Gives none when nothing is meant for this chat, which is the usual case on a call from
    // setChat().
    std::optional<SharedContent> content = ShareIntake::instance().takeFor(m_chatId);
    if (!content)
        return;
    if (content->files.isEmpty()) {
        // A shared text waits in the composer; nothing goes until it is sent.
        const QString text = content->text.value_or(QString());
        // Replaces what the field holds. A draft restore still under way finds the field filled
        // and leaves it as it is.
        m_controller->setWithEntities(text);
        // Called directly so that the shared text is treated like typed text: m_hasText, the
        // typing notice and the queued draft all follow it, or, during an edit, all but the draft.
        draftChanged(text);
        m_composer->field()->setFocus();
        return;
    }
    // Files go through the share preview once the conversation is on screen;
    // the text comes along as their caption and the composer stays as it is.
    QTimer::singleShot(0, this, [this, files = content->files, text = content->text] {
        runDetached(m_attach->sendShared(files, text), u"composer"_s, u"share failed"_s);
    });
}

void ConversationComposer::refreshInputs()
{
    ComposerInputs inputs;
    // Until the chat record arrives, text is allowed, so the person can start typing at once.
    // Stickers and GIFs are stricter: maySendStickers() is false without a record.
    inputs.canSendText = !m_chat || m_chat->can(u"send_text"_s);
    inputs.canAttach = !m_attach->options().isEmpty();
    inputs.canSendVoice = m_store && (!m_chat || m_chat->can(u"send_voice"_s));
    inputs.savingEdit = m_savingEdit;
    // A waiting forward counts as content, so it can be sent with an empty field. It does not
    // count during an edit, where sending means saving the edited text.
    inputs.hasContent = m_hasText || (m_forward && !m_editing);
    inputs.editing = m_editing;
    inputs.replyTo = m_replyTarget;
    if (m_replyTarget) {
        // An empty name or invalid colour is passed on as none, so the panel can tell "not known"
        // from a real value.
        inputs.replyAuthorName = m_replyAuthor.isEmpty() ? std::nullopt : std::optional(m_replyAuthor);
        inputs.replyAuthorColor = m_replyColor.isValid() ? std::optional(m_replyColor) : std::nullopt;
    }
    if (m_forward) {
        inputs.forward = std::pair{m_forward->title, m_forward->subtitle};
        // The first message is looked up by its source chat, as it comes from there and not from
        // this one.
        if (m_store && !m_forward->messageIds.isEmpty())
            inputs.forwardFirst =
                m_store->messageById(m_forward->sourceChatId, m_forward->messageIds.first());
    }
    inputs.slowModeLeft = slowLeft();
    inputs.sendWithEnter = ScreenConfig::sendWithEnter(m_settings);
    inputs.stickers = inputs.gifs = maySendStickers();
    m_composer->setInputs(inputs);
}

void ConversationComposer::draftChanged(const QString &text)
{
    const bool hasText = !text.trimmed().isEmpty();
    // The inputs are rebuilt only when the field turns from blank to filled or back: typing
    // "hello" refreshes at the "h" and not for the other four letters.
    if (hasText != m_hasText) {
        m_hasText = hasText;
        refreshInputs();
    }
    if (m_store) {
        // Tests the raw text, not the trimmed one, so a single space counts as typing although
        // m_hasText stays false.
        if (text.isEmpty())
            m_store->stopTyping(m_chatId);
        else
            m_store->startTyping(m_chatId);
    }
    // The text of an edit must not be stored as the draft; the real draft waits in
    // m_draftBeforeEdit.
    if (!m_editing)
        m_drafts->queue(text);
}

QCoro::Task<> ConversationComposer::restoreDraft(Chat chat)
{
    // The wait leaves time to type or to begin an edit, and both win over the saved draft. That is
    // why the field and m_editing are checked after it and not before.
    const std::optional<QString> body = co_await m_drafts->restore(chat);
    // restore() returns none once the saver (and so this screen) is gone.
    if (!body || body->isEmpty() || !m_controller->text().isEmpty() || m_editing)
        co_return;
    m_controller->setWithEntities(*body);
    m_hasText = !body->trimmed().isEmpty();
    refreshInputs();
}

void ConversationComposer::socketReopened()
{
    runDetached(m_drafts->retryPending(), u"drafts"_s, u"retry failed"_s);
}

// Tries the cases in a fixed order: an edit, then the slow mode check, a forward alone, a text
// over the limit, and an ordinary text. An edit comes before slow mode because it changes an
// existing message and is not held up by the wait.
QCoro::Task<> ConversationComposer::send(bool silent)
{
    const TrimmedText draft = m_controller->trimmed();
    // startEdit() leaves a waiting forward in place, so one can exist during an edit. It is left
    // out here until the edit is over.
    const bool forwarding = m_forward && !m_editing;
    if ((draft.text.isEmpty() && !forwarding) || m_savingEdit || !m_store)
        co_return;
    if (m_editing) {
        if (!draft.text.isEmpty())
            co_await saveEdit(draft.text, draft.entities);
        co_return;
    }
    if (slowModeBlocks())
        co_return;
    if (draft.text.isEmpty()) {
        // Taken out of the member before the wait, so a second press of send cannot send the same
        // forward again.
        const ForwardDraft forward = *std::exchange(m_forward, std::nullopt);
        refreshInputs();
        co_await sendForward(forward, silent);
        co_return;
    }
    // Counts code points, not the UTF-16 units of QString::size(): an emoji such as 😀 is two units
    // but counts as one here.
    if (TextCounting::codePoints(draft.text) > kMaxMessageCodePoints) {
        const bool allowFile = m_chat && m_chat->can(u"send_files"_s);
        const int parts = int(splitLongText(draft.text, draft.entities).size());
        // The question may run a dialog with its own event loop, in which the composer can be
        // destroyed. No member may be touched afterwards until this pointer has been checked.
        const QPointer<ConversationComposer> self(this);
        const auto answer = m_askLong(TextCounting::codePoints(draft.text), allowFile, parts);
        if (!self || !answer)
            co_return;
        // With the other answer the flow goes on below, and the whole text is handed to sendText()
        // in one call.
        if (answer->first) {
            co_await sendLongAsFile(draft.text, answer->second, m_forward, silent);
            co_return;
        }
    }
    // Copied, because composerSent() clears m_forward while afterSend() still needs it.
    std::optional<ForwardDraft> forward = m_forward;
    ChatsStore::TextOptions options;
    // Taken out of the saver before composerSent() tells it that the draft was sent, so the store
    // gets hold of a save that is still running.
    options.pendingDraft = m_drafts->takePendingSave();
    options.entities = draft.entities;
    options.noLinkPreview = m_noLinkPreview;
    if (m_replyTarget)
        options.replyToMessageId = (*m_replyTarget)->id;
    options.silent = silent;
    options.topicId = m_topicId;
    // The send is started here and awaited in afterSend(), so the field is free for the next text
    // without waiting for the server.
    QCoro::Task<Message> sending = m_store->sendText(m_chatId, draft.text, std::move(options));
    runDetached(afterSend(std::move(sending), std::move(forward), silent), u"composer"_s, u"send failed"_s);
    composerSent();
}

// Waits for the text before sending the forward, so that the two arrive in that order. If the text
// fails, the forward is dropped and the error line says so.
QCoro::Task<> ConversationComposer::afterSend(QCoro::Task<Message> sending,
                                              std::optional<ForwardDraft> forward, bool silent)
{
    const Settled<Message> sent = co_await settleWhileAlive(this, std::move(sending));
    if (sent.ok()) {
        if (forward)
            co_await sendForward(*forward, silent);
        co_return;
    }
    // composerSent() has already started a wait from the chat's own setting. When the refusal
    // names a wait, that one replaces it, counted from now.
    if (const auto wait =
            SlowMode::waitFrom(sent.error, m_chat ? (*m_chat)->more().slowModeSeconds : std::nullopt))
        startSlowMode(QDateTime::currentDateTime().addMSecs(wait->count()));
    if (const std::optional<ServerRefusal> refusal = ServerRefusal::of(sent.error);
        refusal && refusal->code == u"antispam")
        showSnackBar(this, refusal->message);
    // The failed text shows on its bubble; the forward that was to follow it
    // would otherwise vanish without a word.
    if (forward)
        setError(u"The forwarded messages were not sent, because the message before them failed."_s);
}

QCoro::Task<> ConversationComposer::sendForward(ForwardDraft draft, bool silent)
{
    if (!m_store)
        co_return;
    // Sent silently if either the send action or the forward itself asks for it.
    const Settled<QList<Message>> done = co_await settleWhileAlive(
        this, m_store->forwardMessages(draft.sourceChatId, draft.messageIds, m_chatId, draft.hideSender,
                                       silent || draft.silent, m_topicId));
    // The server's own words are preferred; the general sentence covers failures that carry none.
    if (!done.ok())
        setError(ServerFailure::messageOf(done.error).value_or(u"Couldn't forward the messages."_s));
}

QCoro::Task<> ConversationComposer::sendLongAsFile(QString text, QString fileName,
                                                   std::optional<ForwardDraft> forward, bool silent)
{
    LongTextFile::Written written;
    // The file is written before anything is cleared. If that fails, the text, reply and forward
    // are still in the composer for another try.
    try {
        written = LongTextFile::write(text, fileName);
    } catch (const std::exception &error) {
        showSnackBar(this, u"Couldn't save the file: "_s + QString::fromLocal8Bit(error.what()));
        co_return;
    }
    // Taken before composerSent() marks the draft as sent, and then given to the saver so the
    // server's draft is cleared after that save and not overtaken by it.
    std::optional<QCoro::Task<>> pending = m_drafts->takePendingSave();
    const OutgoingMedia queued = m_store->sendMediaFile(
        m_chatId, written.file, MediaCategory::Document, u"text/plain"_s,
        m_replyTarget ? std::optional((*m_replyTarget)->id) : std::nullopt, silent, m_topicId, {});
    // The folder must outlast the upload, so the store gets it under the message's client id and
    // discards it after the send.
    m_store->discardAfterSend(queued.clientMessageId, written.folder);
    m_drafts->clearServerDraftAfter(std::move(pending));
    // Starts as soon as the file is queued, without waiting for its upload, unlike the forward
    // that follows an ordinary text.
    if (forward)
        runDetached(sendForward(*forward, silent), u"composer"_s, u"forward failed"_s);
    composerSent();
}

// Readies the composer for the next message once a text or long-text file has been handed to the
// store. It does not wait for the server, so a failure that comes later has to be reported
// elsewhere.
void ConversationComposer::composerSent()
{
    sentNow();
    m_replyTarget.reset();
    m_forward.reset();
    setError(std::nullopt);
    m_controller->setWithEntities(QString());
    m_hasText = false;
    m_noLinkPreview = false;
    m_linkChip->setDismissed(false);
    m_drafts->sent();
    if (m_store)
        m_store->stopTyping(m_chatId);
    m_composer->field()->setFocus();
    refreshInputs();
    emit sent();
}

QCoro::Task<> ConversationComposer::saveEdit(QString text, QList<TextEntity> entities)
{
    // While this is set send() returns at once, so a second press cannot save the edit twice. It
    // must be cleared on success and failure alike.
    m_savingEdit = true;
    setError(std::nullopt);
    refreshInputs();
    // Copied before the wait, as the request needs the id even if m_editing changes in the
    // meantime.
    const QString messageId = (*m_editing)->id;
    const Settled<Message> saved =
        co_await settleWhileAlive(this, m_store->editMessage(m_chatId, messageId, text, entities));
    m_savingEdit = false;
    // Three outcomes: a saved edit closes, a refusal with a message shows it and keeps the edit
    // open, and any other failure is thrown on below, after the flag and inputs are back in order.
    const std::optional<QString> refused = saved.ok() ? std::nullopt : ServerFailure::messageOf(saved.error);
    if (saved.ok())
        endEdit();
    else if (refused)
        setError(*refused);
    refreshInputs();
    if (!saved.ok() && !refused)
        std::rethrow_exception(saved.error);
}

void ConversationComposer::startEdit(const Message &message)
{
    // Puts the draft aside only when no edit is open. With the draft "hi", going from editing one
    // message straight to another keeps "hi"; without the check, the first message's text would
    // take its place.
    if (!m_editing) {
        // The saver gets the draft before the field is overwritten, so it is kept even if the
        // composer closes during the edit.
        m_drafts->flush(m_controller->text());
        m_draftBeforeEdit = m_controller->text();
        m_replyBeforeEdit = m_replyTarget;
    }
    m_editing = message;
    m_replyTarget.reset();
    m_controller->setWithEntities(message->body.value_or(QString()),
                                  message->entities.value_or(QList<TextEntity>()));
    m_hasText = !m_controller->text().trimmed().isEmpty();
    m_composer->field()->setFocus();
    refreshInputs();
}

// Walks the loaded messages from the end and edits the first one that is the person's own text and
// is not cleared, deleted or moderated. Returns false when no edit was started, as when one is
// already open.
bool ConversationComposer::editLast()
{
    if (m_editing || !m_store || !m_store->myId())
        return false;
    const QList<Message> messages = m_store->messagesOf(ThreadKey(m_chatId, m_topicId));
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        const Message &message = *it;
        if (message->senderId == *m_store->myId() && message.kind() == MessageKind::Text &&
            message->sequence > 0 && !message->cleared && !message.extra().deletedAt &&
            !message.extra().moderation) {
            startEdit(message);
            return true;
        }
    }
    return false;
}

// Ends an edit both when it is saved and when it is given up. The put-aside draft and reply are
// copied back before they are reset.
void ConversationComposer::endEdit()
{
    m_editing.reset();
    m_controller->setWithEntities(m_draftBeforeEdit.value_or(QString()));
    m_replyTarget = m_replyBeforeEdit;
    m_draftBeforeEdit.reset();
    m_replyBeforeEdit.reset();
    m_hasText = !m_controller->text().trimmed().isEmpty();
    refreshInputs();
}

void ConversationComposer::replyTo(const Message &message, const QString &authorName,
                                   const QColor &authorColor)
{
    // The edit has to end first: endEdit() brings back the reply from before it and would
    // otherwise overwrite the new target.
    if (m_editing)
        endEdit();
    m_replyTarget = message;
    m_forward.reset(); // a reply and a forward exclude each other
    m_replyAuthor = authorName;
    m_replyColor = authorColor;
    m_composer->field()->setFocus();
    refreshInputs();
}

void ConversationComposer::setForwardDraft(const ForwardDraft &draft)
{
    // A forward into this chat ends an edit in progress (its text goes back
    // to the draft it put aside).
    if (m_editing)
        endEdit();
    m_forward = draft;
    // Cleared after endEdit(), which may just have brought an older reply back.
    m_replyTarget.reset();
    m_composer->field()->setFocus();
    refreshInputs();
}

// Undoes one layer per call and returns whether there was one. Recording a voice message with a
// reply set takes two calls: the first cancels the recording, the second removes the reply.
bool ConversationComposer::cancelOne()
{
    if (m_voice->recording()) {
        m_voice->cancel();
        return true;
    }
    if (cancelReplyOrEdit())
        return true;
    return m_composer->closePanelOnLeave();
}

bool ConversationComposer::cancelReplyOrEdit()
{
    // An edit ends alone. If a reply was set before it, endEdit() shows it again, and a further
    // call removes it.
    if (m_editing) {
        endEdit();
        return true;
    }
    if (!m_replyTarget && !m_forward)
        return false;
    m_replyTarget.reset();
    m_forward.reset();
    refreshInputs();
    return true;
}

// None means no wait, whether none was set or its time has passed, so a returned value is greater
// than zero.
std::optional<std::chrono::milliseconds> ConversationComposer::slowLeft() const
{
    if (!m_slowUntil)
        return std::nullopt;
    const qint64 left = QDateTime::currentDateTime().msecsTo(*m_slowUntil);
    if (left <= 0)
        return std::nullopt;
    return std::chrono::milliseconds(left);
}

void ConversationComposer::startSlowMode(const QDateTime &until)
{
    // A newer end time replaces the old one, be it earlier or later, and starting a running timer
    // only restarts its current second.
    m_slowUntil = until;
    m_slowTicker->start();
    refreshInputs();
}

// Also tells the person how long to wait, so it belongs at an attempt to send. Code that only
// wants to know uses slowLeft().
bool ConversationComposer::slowModeBlocks()
{
    const auto left = slowLeft();
    if (!left)
        return false;
    showSnackBar(this, u"Slow mode is on. You can send again in "_s + SlowMode::label(*left) + u"."_s);
    return true;
}

void ConversationComposer::sentNow()
{
    // The seconds are an optional, read only where SlowMode::applies() holds. With 30 seconds set,
    // the next send is possible 30 seconds from now.
    if (m_chat && SlowMode::applies(*m_chat))
        startSlowMode(QDateTime::currentDateTime().addSecs(*(*m_chat)->more().slowModeSeconds));
}

void ConversationComposer::threadLoaded()
{
    if (m_chat && m_store) {
        const MessageWindow *window = m_store->window(ThreadKey(m_chatId, m_topicId));
        // Works the wait out from the loaded messages and the person's own id, so reopening the
        // chat does not lose a wait that is still on.
        if (const auto until = SlowMode::until(*m_chat, window->rows(), m_store->myId()))
            startSlowMode(*until);
    }
    runDetached(loadScheduled(), u"composer"_s, u"scheduled load failed"_s);
}

QCoro::Task<> ConversationComposer::scheduleDraft()
{
    if (m_controller->trimmed().text.isEmpty())
        co_return;
    // The dialog runs its own event loop, so the composer may be gone when it closes.
    const QPointer<ConversationComposer> self(this);
    const std::optional<QDateTime> when = ConversationComposerLocal::pickSendTime(this);
    if (!self || !when)
        co_return;
    co_await scheduleAt(*when);
}

QCoro::Task<> ConversationComposer::scheduleAt(QDateTime sendAt)
{
    // The text is read here and not passed in, so what goes out is what the field holds once the
    // time has been picked.
    const TrimmedText draft = m_controller->trimmed();
    ScheduledMessages *service = AppScope::serviceOf(this, &AppScope::scheduled);
    if (draft.text.isEmpty() || !service)
        co_return;
    // The text keeps its formatting and its topic, as it would when sent now.
    const Settled<ScheduledMessage> answer = co_await settleWhileAlive(
        this, service->scheduleText(m_chatId, draft.text, draft.entities, sendAt, m_topicId));
    if (!answer.ok()) {
        showSnackBar(this, ServerFailure::messageOrRethrow(answer.error));
        co_return;
    }
    // Unlike send(), this clears the draft and field only after the server has accepted. On a
    // failure above, the text is still there.
    m_drafts->sent();
    m_scheduled.append(*answer.value);
    m_controller->setWithEntities(QString());
    m_hasText = false;
    refreshInputs();
    refreshScheduled();
}

QCoro::Task<> ConversationComposer::loadScheduled()
{
    ScheduledMessages *service = AppScope::serviceOf(this, &AppScope::scheduled);
    if (!service)
        co_return;
    const Settled<QList<ScheduledMessage>> answer =
        co_await settleWhileAlive(this, service->listScheduled(m_chatId));
    // A failed load leaves the previous list and banner as they are and shows no error.
    if (!answer.ok())
        co_return;
    m_scheduled = *answer.value;
    m_waitingIds.clear();
    refreshScheduled();
}

QList<ScheduledMessage> ConversationComposer::waitingScheduled() const
{
    // A posted message carries the id of its scheduled entry as its client id. With entries A and
    // B waiting and a loaded message whose client id is A, only B is returned.
    QSet<QString> posted;
    if (m_store) {
        if (const MessageWindow *window = m_store->window(ThreadKey(m_chatId, m_topicId))) {
            for (const Message &message : window->rows()) {
                if (message->clientMessageId)
                    posted.insert(*message->clientMessageId);
            }
        }
    }
    QList<ScheduledMessage> waiting;
    for (const ScheduledMessage &entry : m_scheduled) {
        if (!posted.contains(entry.id))
            waiting.append(entry);
    }
    return waiting;
}

bool ConversationComposer::scheduleReloadArmed() const
{
    return m_scheduledTimer->isActive();
}

void ConversationComposer::refreshScheduled()
{
    // Armed when the list or the loaded thread changes what waits, never
    // when the banner happens to be drawn.
    const QList<ScheduledMessage> waiting = waitingScheduled();
    QStringList ids;
    for (const ScheduledMessage &entry : waiting)
        ids.append(entry.id);
    // The same ids with a running timer need no work. The timer is checked as well because it
    // fires only once: after that, unchanged entries must get past here to arm it again.
    if (ids == m_waitingIds && (ids.isEmpty() || m_scheduledTimer->isActive()))
        return;
    m_waitingIds = ids;
    m_banner->setEntries(waiting);
    if (waiting.isEmpty()) {
        m_scheduledTimer->stop();
        return;
    }
    // Starting it again replaces the earlier delay, so a single reload is pending, timed for the
    // entries that wait now.
    m_scheduledTimer->start(ScheduledBanner::reloadDelay(waiting));
}

QCoro::Task<> ConversationComposer::cancelScheduled(ScheduledMessage entry)
{
    ScheduledMessages *service = AppScope::serviceOf(this, &AppScope::scheduled);
    if (!service)
        co_return;
    const Settled<void> done = co_await settleWhileAlive(this, service->cancelScheduled(m_chatId, entry.id));
    if (!done.ok()) {
        showSnackBar(this, ServerFailure::messageOrRethrow(done.error));
        co_return;
    }
    // Removed by id and not by position, as the list may have been replaced during the wait.
    m_scheduled.removeIf([&](const ScheduledMessage &other) { return other.id == entry.id; });
    refreshScheduled();
}

// Takes the entry by value, because the list it came from can change while the dialog is open.
QCoro::Task<> ConversationComposer::viewScheduled(ScheduledMessage entry)
{
    QDialog dialog(this);
    dialog.setWindowTitle(u"Scheduled for "_s + ScheduledBanner::formatSchedule(entry.sendAt));
    auto *column = new QVBoxLayout(&dialog);
    auto *body = new QTextBrowser(&dialog);
    // Set as plain text, so markup in a message is shown as typed. An entry without text shows the
    // label of its kind instead.
    body->setPlainText(entry.body && !entry.body->isEmpty() ? *entry.body
                                                            : ScheduledBanner::kindLabel(entry.type));
    column->addWidget(body);
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *cancel = buttons->addButton(u"Cancel message"_s, QDialogButtonBox::DestructiveRole);
    cancel->setStyleSheet(u"color: %1;"_s.arg(colors().danger.name()));
    // "Accepted" means cancelling the message here; the Close button and Escape reject the dialog
    // and leave the message scheduled.
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(buttons->addButton(u"Close"_s, QDialogButtonBox::RejectRole), &QPushButton::clicked, &dialog,
            &QDialog::reject);
    column->addWidget(buttons);
    const QPointer<ConversationComposer> self(this);
    if (dialog.exec() == QDialog::Accepted && self)
        co_await cancelScheduled(entry);
}

bool ConversationComposer::maySendStickers() const
{
    // One permission, send_gifs, covers both stickers and GIFs. A missing chat record or sticker
    // service also counts as not allowed.
    return m_chat && m_chat->can(u"send_gifs"_s) && AppScope::serviceOf(m_composer, &AppScope::stickers);
}

// Wires a separate panel to the same senders as the composer's own signals. Call it once per
// panel: a second call connects again and each choice would arrive twice.
void ConversationComposer::followPanel(ComposerPanel *panel)
{
    connect(panel, &ComposerPanel::stickerChosen, this, [this](const Sticker &sticker) {
        runDetached(sendSticker(sticker), u"composer"_s, u"sticker not sent"_s);
    });
    connect(panel, &ComposerPanel::gifChosen, this, &ConversationComposer::sendGif);
    connect(panel, &ComposerPanel::pickGifFileRequested, this,
            [this] { runDetached(pickGifFile(), u"composer"_s, u"GIF file not sent"_s); });
}

QCoro::Task<> ConversationComposer::sendSticker(Sticker sticker)
{
    QPointer<StickersStore> stickers = AppScope::serviceOf(m_composer, &AppScope::stickers);
    // A second tap on the same sticker is dropped while the first is still on its way; a different
    // sticker can go.
    if (!stickers || !maySendStickers() || m_stickersInFlight.contains(sticker.id))
        co_return;
    m_stickersInFlight.insert(sticker.id);
    // The reply's id is copied and the reply cleared before the wait, so a message sent meanwhile
    // does not answer the same one.
    const std::optional<QString> replyTo = m_replyTarget ? std::optional((*m_replyTarget)->id) : std::nullopt;
    m_replyTarget.reset();
    setError(std::nullopt);
    refreshInputs();
    QPointer<ConversationComposer> self(this);
    // The failure is kept instead of handled in the catch block, so success and failure both pass
    // the check on self before a member is touched.
    std::exception_ptr failure;
    try {
        co_await stickers->send(m_chatId, sticker, replyTo, m_topicId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Removed after a failure too, or this sticker could not be tried again.
    m_stickersInFlight.remove(sticker.id);
    if (failure) {
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(failure);
        showSnackBar(this, refusal ? refusal->message : u"Sticker not sent. Please try again."_s);
        co_return;
    }
    // The slow mode wait starts once the sticker has gone out, so a failed one costs no wait.
    sentNow();
    emit sent();
}

void ConversationComposer::sendGif(const Gif &gif)
{
    if (!m_store || !maySendStickers())
        return;
    // A double tap queues the GIF once; after a failure it can go again.
    for (const OutgoingMedia &queued : m_store->outgoingFor(m_chatId, m_topicId)) {
        if (queued.gif && queued.gif->id == gif.id && !queued.error && !queued.failure && !queued.cancelled)
            return;
    }
    const std::optional<QString> replyTo = m_replyTarget ? std::optional((*m_replyTarget)->id) : std::nullopt;
    m_store->sendGif(m_chatId, gif, replyTo, m_topicId);
    m_replyTarget.reset();
    setError(std::nullopt);
    sentNow();
    refreshInputs();
    emit sent();
}

QCoro::Task<> ConversationComposer::sendVoice(QString file, std::chrono::microseconds duration,
                                              QList<int> bars)
{
    const QPointer<ConversationComposer> self(this);
    // The recording's folder is this method's to clear up: it is removed on the early exits below,
    // or passed to the store once the file is queued.
    const QString folder = QFileInfo(file).path();
    co_await VoiceWaveforms::instance().remember(file, bars);
    if (!self || !m_store) {
        PrivateTempFile::remove(folder);
        co_return;
    }
    // A recording is checked like any other file: an empty or oversized one
    // is refused on the error line and goes.
    QPair<MediaCategory, QString> inspected;
    try {
        inspected = MediaUploader::inspect(file);
    } catch (const MediaValidationError &invalid) {
        PrivateTempFile::remove(folder);
        setError(invalid.message());
        refreshInputs();
        co_return;
    }
    ChatsStore::MediaOptions options;
    // The voice mark is set only if the file was recognised as audio; otherwise it goes out under
    // the category that was found.
    if (inspected.first == MediaCategory::Audio)
        options.audioKind = u"voice"_s;
    // Rounded to whole seconds, but at least one: 2.6 seconds become 3, and 0.3 seconds would
    // round to 0 and are sent as 1.
    options.durationSeconds = std::max<qint64>(1, std::llround(double(duration.count()) / 1e6));
    const OutgoingMedia queued = m_store->sendMediaFile(
        m_chatId, file, inspected.first, inspected.second,
        m_replyTarget ? std::optional((*m_replyTarget)->id) : std::nullopt, false, m_topicId, options);
    // The upload still needs the file, so the store discards the folder after the send.
    m_store->discardAfterSend(queued.clientMessageId, folder);
    m_replyTarget.reset();
    setError(std::nullopt);
    sentNow();
    refreshInputs();
    emit sent();
}

QCoro::Task<> ConversationComposer::pickGifFile()
{
    QPointer<ConversationComposer> self(this);
    const QString path = QFileDialog::getOpenFileName(this, u"Choose a GIF"_s, {}, u"GIF (*.gif)"_s);
    // An empty path means the person closed the file dialog. The composer may also have gone while
    // it was open.
    if (path.isEmpty() || !self)
        co_return;
    co_await sendGifFile(path);
}

QCoro::Task<> ConversationComposer::sendGifFile(QString path)
{
    AttachSender::SendOptions options;
    options.slowModeExempt = true;
    // An empty caption is passed on purpose of the call, so the typed draft is not handed over
    // with the GIF.
    co_await m_attach->sendPaths({path}, CaptionText{}, options);
}
