// Own texts: shown at once as pending chunks, then posted in order. A chunk
// that fails for lack of a connection waits for the one retry timer; a chunk
// the server refuses keeps the server's text until retried or deleted. The
// client message id lets the echo and the answer meet, so a retried post
// never shows twice.
#include "services/chats/ChatsStore.h"

#include "core/Async.h"
#include "core/api/ApiMessages.h"
#include "core/net/ApiService.h"
#include "core/net/TransferErrors.h"
#include "services/chats/LongText.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Upper bound for the doubling wait in scheduleRetry(); without it a long outage would push the
// next attempt ever further away.
constexpr std::chrono::milliseconds kMaxRetryDelay{60000};

const QString &notSentText()
{
    static const QString text = u"Not sent."_s;
    return text;
}

// How a failed post leaves its chunk: waiting for the network (no text), or
// failed with the text the user sees.
struct SendFailure {
    bool network = false;
    QString text;
};

// Rethrows the stored exception to sort it by type. Only failures that mean no answer arrived
// count as network; anything else ends up as a text on the chunk and is not resent by the timer.
SendFailure classify(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &error) {
        // Status 0: no answer came (no network, TLS, time-out, aborted).
        if (error.status() == 0)
            return {true, {}};
        return {false, error.message()};
    } catch (const TransferTimeout &) {
        return {true, {}};
    } catch (const TransferConnectionError &) {
        return {true, {}};
    } catch (...) {
        return {false, notSentText()};
    }
}

} // namespace

// Gives -1 when the chunk is gone, whether sent, confirmed or deleted. The index holds only until
// the list next changes, so callers look it up again after each co_await.
int ChatsStore::outgoingIndexOf(const QString &clientMessageId) const
{
    for (qsizetype i = 0; i < m_outgoingTexts.size(); ++i) {
        if (m_outgoingTexts.at(i).clientMessageId == clientMessageId)
            return int(i);
    }
    return -1;
}

// Puts every chunk into the windows and the outgoing list before the first suspension, then posts
// them one at a time. Returns the last stored message; the first failure ends the run and is
// rethrown.
QCoro::Task<Message> ChatsStore::sendText(QString chatId, QString text, TextOptions options)
{
    std::optional<LastMessage> previous;
    std::optional<QDateTime> previousAt;
    // Taken before the preview changes below. Each chunk carries this same earlier state, which
    // deleteText() needs to put the chat row back.
    if (const Chat *row = m_list->find(chatId)) {
        previous = (*row)->lastMessage;
        previousAt = (*row)->lastMessageAt;
    }
    const QList<TextChunk> chunks = splitLongText(text, options.entities);
    QStringList ids;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        OutgoingText chunk;
        chunk.chatId = chatId;
        chunk.topicId = options.topicId;
        chunk.body = chunks.at(i).body;
        chunk.entities = chunks.at(i).entities;
        // Only the first chunk answers the replied message.
        chunk.replyToMessageId = i == 0 ? options.replyToMessageId : std::nullopt;
        chunk.silent = options.silent;
        chunk.noLinkPreview = options.noLinkPreview;
        chunk.previousLastMessage = previous;
        chunk.previousLastMessageAt = previousAt;
        // Ids rather than indexes are remembered, since the list can shrink while a post is
        // awaited. The id must be read before the chunk is moved into the list.
        ids.append(chunk.clientMessageId);
        const Message shown = pendingMessageOf(chunk);
        for (const ThreadKey &key : keysFor(chatId, options.topicId))
            window(key)->addPending(shown);
        m_outgoingTexts.append(std::move(chunk));
    }
    m_list->update(chatId, ChatList::Field::Preview | ChatList::Field::Draft, [this](const Chat &row) {
        return withPendingPreview(row, m_outgoingTexts.last()).copyWith({.clearDraft = true});
    });
    emit changed();

    const quint64 generation = m_generation;
    QPointer<ChatsStore> self(this);
    // Posting starts only once this operation has ended, successfully or not; the chunks are
    // already visible while it runs.
    if (options.pendingDraft) {
        try {
            co_await std::move(*options.pendingDraft);
        } catch (...) {
            // The draft is the composer's business; the text goes anyway.
        }
    }
    std::optional<Message> last;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (!self || !current(generation))
            break;
        if (outgoingIndexOf(ids.at(i)) < 0)
            continue; // deleted by the user before its turn
        std::exception_ptr failure;
        try {
            last = co_await deliverText(ids.at(i));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        // Later chunks must not overtake a failed one. With three chunks and the second cut off by
        // the network, deliverText() has marked the second waiting and the third is marked waiting
        // here, so one retry takes both in order. Had the server refused the second, the third
        // would get "Not sent." instead. A failed chunk that has left the list counts as not
        // waiting.
        if (self && current(generation)) {
            const int failed = outgoingIndexOf(ids.at(i));
            markLater(ids.mid(i + 1), failed >= 0 && m_outgoingTexts.at(failed).waiting);
            emit changed();
        }
        std::rethrow_exception(failure);
    }
    // Still empty when no chunk was stored, for instance when all were deleted before their turn.
    if (!last)
        throw std::runtime_error("the text was deleted before it was sent");
    co_return *last;
}

// Leaves each chunk either waiting without an error or failed with one, never both. Ids that
// already left the list are skipped. Emitting changed() is left to the caller, so a batch causes
// one signal.
void ChatsStore::markLater(const QStringList &clientMessageIds, bool waiting)
{
    for (const QString &id : clientMessageIds) {
        const int at = outgoingIndexOf(id);
        if (at < 0)
            continue;
        OutgoingText &text = m_outgoingTexts[at];
        text.waiting = waiting;
        text.error = waiting ? std::nullopt : std::optional(notSentText());
        touchPending(text);
    }
}

Message ChatsStore::pendingMessageOf(const OutgoingText &text) const
{
    MessageData shown;
    // The client id doubles as the message id until the server gives one; touchPending() and
    // dropPending() find the entry in the windows by it.
    shown.id = text.clientMessageId;
    shown.chatId = text.chatId;
    shown.senderId = myId().value_or(QString());
    shown.type = u"text"_s;
    shown.body = text.body;
    if (!text.entities.isEmpty())
        shown.entities = text.entities;
    shown.replyToMessageId = text.replyToMessageId;
    shown.topicId = text.topicId;
    shown.clientMessageId = text.clientMessageId;
    // Normalised to UTC, so 14:00:00.250 at two hours ahead becomes 12:00:00.250Z.
    shown.createdAt = text.createdAt.toUTC().toString(Qt::ISODateWithMs);
    return Message::fromData(std::move(shown));
}

// The waiting and error states live in OutgoingText, not in the pending message, so a change to
// them has to be passed on to each window showing the chunk.
void ChatsStore::touchPending(const OutgoingText &text)
{
    for (const ThreadKey &key : keysFor(text.chatId, text.topicId))
        window(key)->touch(text.clientMessageId);
}

// Clears only the windows; the entry in m_outgoingTexts is removed by the caller.
void ChatsStore::dropPending(const OutgoingText &text)
{
    for (const ThreadKey &key : keysFor(text.chatId, text.topicId))
        window(key)->removePending(text.clientMessageId);
}

// Returns a changed copy and leaves storing it to the caller. With lastSequence 41 and a last
// message at 43 the preview gets 44; a chat without a last message counts as 0 on that side.
Chat ChatsStore::withPendingPreview(const Chat &row, const OutgoingText &text) const
{
    LastMessage preview;
    preview.id = text.clientMessageId;
    preview.senderId = myId().value_or(QString());
    preview.isMine = true;
    preview.type = u"text"_s;
    preview.body = text.body;
    // One above anything known, so the preview counts as the newest.
    preview.sequence = std::max(row->lastSequence, row->lastMessage ? row->lastMessage->sequence : 0) + 1;
    return row.copyWith({.lastMessageAt = text.createdAt, .lastMessage = preview});
}

QCoro::Task<Message> ChatsStore::postText(OutgoingText text)
{
    // ApiService limits every exchange to its request time-out (30 seconds,
    // the send limit) and reports it as status 0, "network_unavailable".
    // A named local: a braced temporary inside the co_await expression is
    // destroyed twice by GCC 12.
    SendTextOptions options{.clientMessageId = text.clientMessageId,
                            .entities = text.entities,
                            .noLinkPreview = text.noLinkPreview,
                            .replyToMessageId = text.replyToMessageId,
                            .silent = text.silent};
    // Dereferences m_api unchecked; deliverText() tests it right before calling.
    co_return co_await ApiMessages::sendText(*m_api, text.chatId, text.body, text.topicId,
                                             std::move(options));
}

// Makes one attempt for one chunk. A failure is recorded on the chunk and still rethrown, because
// sendText() and resumeWaitingTexts() decide from it whether to go on.
QCoro::Task<Message> ChatsStore::deliverText(QString clientMessageId)
{
    const int at = outgoingIndexOf(clientMessageId);
    if (at < 0 || !m_api)
        throw std::runtime_error("the text is no longer pending");
    // A copy, because the list may be changed or reallocated while the post is awaited.
    const OutgoingText text = m_outgoingTexts.at(at);
    const quint64 generation = m_generation;
    QPointer<ChatsStore> self(this);
    std::optional<Message> stored;
    std::exception_ptr failure;
    try {
        stored = co_await postText(text);
    } catch (...) {
        failure = std::current_exception();
    }
    // The store was destroyed or reset during the post, so no member may be touched; the caller
    // still learns the outcome.
    if (!self || !current(generation)) {
        if (failure)
            std::rethrow_exception(failure);
        co_return *stored;
    }
    if (!failure) {
        // The echo may have removed the entry already, hence the second lookup.
        if (const int done = outgoingIndexOf(clientMessageId); done >= 0)
            m_outgoingTexts.removeAt(done);
        appendOwnMessage(text.chatId, *stored);
        co_return *stored;
    }
    // Deleted or confirmed by its echo meanwhile: a late failure must not
    // bring a sent or unwanted text back.
    const int pending = outgoingIndexOf(clientMessageId);
    if (pending >= 0) {
        const SendFailure how = classify(failure);
        OutgoingText &chunk = m_outgoingTexts[pending];
        chunk.waiting = how.network;
        chunk.error = how.network ? std::nullopt : std::optional(how.text);
        touchPending(chunk);
        // Only lost connections start the timer. A refused chunk stays as it is until retryText()
        // or deleteText().
        if (how.network)
            scheduleRetry();
        emit changed();
    }
    std::rethrow_exception(failure);
}

void ChatsStore::scheduleRetry()
{
    if (!m_retryTimer) {
        m_retryTimer = new QTimer(this);
        m_retryTimer->setSingleShot(true);
        connect(m_retryTimer, &QTimer::timeout, this, &ChatsStore::resumeWaiting);
    }
    // Failures within one wait share one retry.
    if (m_retryTimer->isActive())
        return;
    // Uses the current delay, then doubles it for the next time. From the 2 seconds set by reset()
    // and onSocketOpened() the waits run 2, 4, 8, 16, 32 and then 60 seconds, as 64 is cut to the
    // limit.
    m_retryTimer->start(m_retryDelay);
    m_retryDelay = std::min(m_retryDelay * 2, kMaxRetryDelay);
}

bool ChatsStore::retryScheduled() const
{
    return m_retryTimer && m_retryTimer->isActive();
}

// Runs on the timer and also when the socket opens. In the second case the timer may still be
// active; stopping it avoids a needless second run and lets scheduleRetry() arm it afresh.
void ChatsStore::resumeWaiting()
{
    if (m_retryTimer)
        m_retryTimer->stop();
    runDetached(resumeWaitingTexts(), u"store"_s, u"could not resume waiting texts"_s);
    resumeWaitingMedia();
}

QCoro::Task<> ChatsStore::resumeWaitingTexts()
{
    QStringList ids;
    for (OutgoingText &text : m_outgoingTexts) {
        if (!text.waiting)
            continue;
        // Cleared for all chunks before the first post, so a second call during this run does not
        // collect and post them again.
        text.waiting = false;
        ids.append(text.clientMessageId);
        touchPending(text);
    }
    if (ids.isEmpty())
        co_return;
    emit changed();
    const quint64 generation = m_generation;
    QPointer<ChatsStore> self(this);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (!self || !current(generation))
            co_return;
        if (outgoingIndexOf(ids.at(i)) < 0)
            continue;
        bool failed = false;
        try {
            co_await deliverText(ids.at(i));
        } catch (...) {
            failed = true;
        }
        // When the store is gone or was reset, the check at the top of the loop ends the run.
        if (!failed || !self || !current(generation))
            continue;
        const int at = outgoingIndexOf(ids.at(i));
        // A chunk the server refused has waiting false, so the loop moves on to the next one; only
        // a lost connection stops it.
        if (at >= 0 && m_outgoingTexts.at(at).waiting) {
            // Still offline: the rest waits for the next retry, in order.
            markLater(ids.mid(i + 1), true);
            emit changed();
            co_return;
        }
    }
}

// Applies only to a chunk with an error; one that is gone, waiting or being posted gives nullopt.
// Only the id of the argument is used, the list entry being the current state.
QCoro::Task<std::optional<Message>> ChatsStore::retryText(OutgoingText text)
{
    const int at = outgoingIndexOf(text.clientMessageId);
    if (at < 0 || !m_outgoingTexts.at(at).error)
        co_return std::nullopt;
    // Cleared before the post, so a repeated call meanwhile returns at the check above.
    m_outgoingTexts[at].error.reset();
    touchPending(m_outgoingTexts.at(at));
    emit changed();
    co_return co_await deliverText(text.clientMessageId);
}

void ChatsStore::deleteText(const OutgoingText &text)
{
    const int at = outgoingIndexOf(text.clientMessageId);
    if (at < 0)
        return;
    // Once the id is out of the list, the sending loops skip it and deliverText() records no
    // failure for it. A post already under way is not cancelled.
    const OutgoingText removed = m_outgoingTexts.takeAt(at);
    dropPending(removed);
    const Chat *row = m_list->find(removed.chatId);
    // The row is restored only while it still previews this chunk. After a three-chunk send the
    // preview is the third, so deleting the second leaves it alone, as does a newer message.
    if (row && removed.previousLastMessage && (*row)->lastMessage &&
        (*row)->lastMessage->id == removed.clientMessageId) {
        m_list->update(removed.chatId, ChatList::Field::Preview,
                       Chat::Changes{.lastMessageAt = removed.previousLastMessageAt,
                                     .lastMessage = removed.previousLastMessage});
    }
    emit changed();
}

QList<OutgoingText> ChatsStore::outgoingTextsFor(const QString &chatId,
                                                 const std::optional<QString> &topicId) const
{
    // A stored message can reach the window while its chunk is still listed; leaving out such ids
    // keeps the text from appearing twice.
    QSet<QString> confirmed;
    for (const Message &message : messagesOf(ThreadKey(chatId, topicId))) {
        if (message->clientMessageId)
            confirmed.insert(*message->clientMessageId);
    }
    QList<OutgoingText> pending;
    for (const OutgoingText &text : m_outgoingTexts) {
        if (text.chatId == chatId && text.topicId == topicId && !confirmed.contains(text.clientMessageId))
            pending.append(text);
    }
    return pending;
}

// Hands out a copy, so later changes to the chunk do not show in it.
std::optional<OutgoingText> ChatsStore::outgoingTextById(const QString &clientMessageId) const
{
    const int at = outgoingIndexOf(clientMessageId);
    return at < 0 ? std::nullopt : std::optional(m_outgoingTexts.at(at));
}
