/*
 * Shows a thread's message window as list rows, with the oldest loaded rows held back until asked
 * for. The messages stay in the window; this model keeps m_hidden, the count of held-back rows at
 * the top, and a model row plus m_hidden is the window's position. Insert, remove, move and reset
 * signals come in pairs, which the handlers turn into Qt's begin and end calls for the shown rows,
 * or into a change of m_hidden. Stored rows stand before pending ones. Older rows come from the
 * hidden ones first, then from a page the store loads.
 */
#include "models/TimelineModel.h"

#include "core/Async.h"
#include "core/text/TextClock.h"
#include "core/text/TimeTexts.h"
#include "models/ThreadDays.h"
#include "records/IsoTime.h"
#include "services/chats/ChatsStore.h"
#include "services/chats/MessageWindow.h"

using namespace TimelineRoles;

TimelineModel::TimelineModel(ChatsStore *store, const ThreadKey &key, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_key(key), m_window(store ? store->window(key) : nullptr)
{
    // Without a store m_window is null too, and the model stays empty.
    connectWindow();
    if (store) {
        connect(store->users(), &UserDirectory::userChanged, this, &TimelineModel::senderChanged);
        // A page's older cursor is kept after its rows are in the window:
        // the button follows the cursor, not only the rows.
        connect(store, &ChatsStore::changed, this, &TimelineModel::refreshLoadOlder);
    }
    refreshLoadOlder();
}

namespace {
// A long window shows its newest rows first; older loaded rows are revealed
// a step at a time as the list nears its top (so the first frame lays out a
// screenful, not the whole window).
constexpr int kInitialRows = 150;
constexpr int kRevealStep = 100;
} // namespace

namespace TimelineModelText {
// What a screen reader names a pending media item by.
QString outgoingLabel(const OutgoingMedia &media)
{
    // The voice and GIF tests come before the category, which would name a voice message by its
    // file and a GIF as a photo or video.
    if (media.audioKind == QLatin1String("voice"))
        return QStringLiteral("Voice message");
    if (media.gif || media.mimeType == QLatin1String("image/gif"))
        return QStringLiteral("GIF");
    switch (media.category) {
    case MediaCategory::Image:
        return QStringLiteral("Photo");
    case MediaCategory::Video:
        return QStringLiteral("Video");
    case MediaCategory::Audio:
    case MediaCategory::Document:
        break;
    }
    return media.fileName();
}
} // namespace TimelineModelText

void TimelineModel::connectWindow()
{
    if (!m_window)
        return;
    MessageWindow *w = m_window;
    connect(w, &MessageWindow::rowsAboutToBeInserted, this, [this](int first, int last) {
        // Rows put among the hidden ones stay hidden.
        m_insertingHidden = first < m_hidden ? last - first + 1 : 0;
        if (!m_insertingHidden)
            beginInsertRows({}, first - m_hidden, last - m_hidden);
    });
    connect(w, &MessageWindow::rowsInserted, this, [this](int, int last) {
        if (m_insertingHidden) {
            m_hidden += std::exchange(m_insertingHidden, 0);
            refreshLoadOlder();
            return;
        }
        endInsertRows();
        // The row after the new ones has another message before it now, so its date line may come
        // or go.
        dayNeighbourChanged(last - m_hidden + 1);
        if (m_window->isPending(last))
            pendingRowsChanged();
        refreshLoadOlder();
    });
    connect(w, &MessageWindow::rowsAboutToBeRemoved, this, [this](int first, int last) {
        // A removal can cross the border and is split there. With 100 hidden, removing 95 to 104
        // takes 5 hidden rows and the shown rows 0 to 4.
        m_removingHidden = first < m_hidden ? std::min(last, m_hidden - 1) - first + 1 : 0;
        const int visibleFirst = std::max(first, m_hidden);
        m_removingVisible = visibleFirst <= last;
        if (m_removingVisible)
            beginRemoveRows({}, visibleFirst - m_hidden, last - m_hidden);
    });
    connect(w, &MessageWindow::rowsRemoved, this, [this](int first, int) {
        // Lowered before endRemoveRows: the window has shrunk already, and a view asking for
        // rowCount at that signal must get the right number.
        m_hidden -= std::exchange(m_removingHidden, 0);
        if (std::exchange(m_removingVisible, false))
            endRemoveRows();
        dayNeighbourChanged(std::max(0, first - m_hidden));
        if (first >= m_window->storedCount())
            pendingRowsChanged();
        refreshLoadOlder();
    });
    connect(w, &MessageWindow::rowAboutToBeMoved, this, [this](int from, int to) {
        // Moves happen among the newest rows; one that touches the hidden
        // rows (never seen in practice) is shown as a reset.
        m_movingAsReset = from < m_hidden || to < m_hidden;
        if (m_movingAsReset)
            beginResetModel();
        else
            beginMoveRows({}, from - m_hidden, from - m_hidden, {}, (to > from ? to + 1 : to) - m_hidden);
    });
    connect(w, &MessageWindow::rowMoved, this, [this](int from, int to) {
        if (std::exchange(m_movingAsReset, false)) {
            endResetModel();
            return;
        }
        endMoveRows();
        // These cover both directions: the moved row, the one after it, and the one that closed
        // the gap have a new row before them. Numbers outside the list are dropped by changeRows.
        for (int row : {from, from + 1, to, to + 1})
            dayNeighbourChanged(row - m_hidden);
        refreshLoadOlder();
    });
    connect(w, &MessageWindow::rowsChanged, this, [this](int first, int last) {
        if (m_window->isPending(first))
            pendingRowsChanged();
        else
            changeRows(std::max(first, m_hidden) - m_hidden, last - m_hidden);
    });
    connect(w, &MessageWindow::pendingMerged, this, [this](int row) {
        // A pending row became a stored one in the same place, so it is redrawn in full. The next
        // row may gain or lose its date line, and the remaining pending rows may look different
        // without it.
        changeRows(row - m_hidden, row - m_hidden);
        dayNeighbourChanged(row - m_hidden + 1);
        pendingRowsChanged();
    });
    connect(w, &MessageWindow::aboutToReset, this, [this] { beginResetModel(); });
    connect(w, &MessageWindow::resetDone, this, [this] {
        // The upper bound keeps pending rows from being hidden. 400 rows with 370 stored hide 250
        // and show 150; 200 rows with 20 stored hide 20, not 50.
        m_hidden = std::clamp(m_window->size() - kInitialRows, 0, m_window->storedCount());
        // Forgotten with the old rows, so refreshLoadOlder places the button afresh.
        m_loadOlderOn.clear();
        endResetModel();
        refreshLoadOlder();
    });
}

// Shows up to count more of the hidden rows at the top. The window is not touched: lowering
// m_hidden between the begin and end calls is what adds the rows.
void TimelineModel::reveal(int count)
{
    count = std::min(count, m_hidden);
    if (count <= 0 || m_revealing)
        return;
    // Listeners of the insert may ask for more (a view at its top): not
    // until this step is done.
    m_revealing = true;
    beginInsertRows({}, 0, count - 1);
    m_hidden -= count;
    endInsertRows();
    m_revealing = false;
    // The row that was first carried a date line regardless of its day. Now it is compared with
    // the message really before it.
    dayNeighbourChanged(count);
    refreshLoadOlder();
}

bool TimelineModel::revealMessage(const QString &messageId)
{
    const int row = m_window ? m_window->positionOf(messageId) : -1;
    if (row < 0)
        return false;
    // With 100 hidden and the message at 40, 60 rows are revealed and it becomes row 0. For a row
    // already shown the count is zero or less and reveal does nothing.
    reveal(m_hidden - row);
    return true;
}

bool TimelineModel::olderAvailable() const
{
    return m_hidden > 0 || (m_store && m_store->hasOlder(m_key));
}

// Moves the load-older button to the first shown row, or takes it away. The row is remembered by
// message id because row numbers shift with inserts; both the old and the new holder are redrawn.
// A thread with pending rows alone gets no button.
void TimelineModel::refreshLoadOlder()
{
    const QString now = olderAvailable() && storedCount() > 0 ? messageAt(0)->id : QString();
    if (now == m_loadOlderOn)
        return;
    const QString before = std::exchange(m_loadOlderOn, now);
    for (const QString &id : {before, now}) {
        if (const int row = id.isEmpty() ? -1 : rowOf(id); row >= 0)
            changeRows(row, row, {LoadOlderRole});
    }
}

void TimelineModel::changeRows(int first, int last, const QList<int> &roles)
{
    // Callers lean on this check: they pass the -1 of rowOf, or a row one past the end, without
    // testing it first. An empty roles list tells views that any role may have changed.
    if (first < 0 || last >= rowCount() || first > last)
        return;
    emit dataChanged(index(first), index(last), roles);
}

void TimelineModel::dayNeighbourChanged(int row)
{
    changeRows(row, row, {DayStartRole, Qt::AccessibleTextRole});
}

void TimelineModel::senderChanged(const QString &userId)
{
    // A sender's record arrived or changed: the rows naming them are redrawn.
    for (int row = 0; row < rowCount(); ++row) {
        if (messageAt(row)->senderId == userId)
            changeRows(row, row, {SenderNameRole, Qt::AccessibleTextRole});
    }
}

int TimelineModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_window ? 0 : m_window->size() - m_hidden;
}

const Message &TimelineModel::messageAt(int row) const
{
    // Needs a window and a row within rowCount; neither is checked here.
    return m_window->at(row + m_hidden);
}

bool TimelineModel::isPendingRow(int row) const
{
    return m_window && m_window->isPending(row + m_hidden);
}

int TimelineModel::storedCount() const
{
    // Counts the shown stored rows, which makes it the number of the first pending row as well.
    return m_window ? m_window->storedCount() - m_hidden : 0;
}

int TimelineModel::rowOf(const QString &messageId) const
{
    const int row = m_window ? m_window->positionOf(messageId) : -1;
    // One test covers two cases: an unknown id, at -1, and a message that is loaded but still
    // hidden.
    return row < m_hidden ? -1 : row - m_hidden;
}

bool TimelineModel::isOwn(const Message &message) const
{
    const std::optional<QString> me = m_store ? m_store->myId() : std::nullopt;
    return me && message->senderId == *me;
}

QString TimelineModel::senderName(const Message &message) const
{
    // A channel posts into a subscriber's direct messages under its own name.
    const std::optional<Chat> chat = m_store ? m_store->chatById(message->chatId) : std::nullopt;
    // Own messages are let through to authorName, so they still read "You".
    if (message->anonymous && !isOwn(message) && chat && chat->kind() == ChatKind::ChannelDm) {
        const std::optional<DirectMessagesOf> &of = (*chat)->more().directMessagesOf;
        return (of ? of->name : std::nullopt).value_or(QStringLiteral("Channel"));
    }
    return authorName(message);
}

QString TimelineModel::authorName(const Message &message) const
{
    if (isOwn(message))
        return QStringLiteral("You");
    // An anonymous post takes the chat's title before the sender is looked up, so the person's own
    // name is not shown.
    if (message->anonymous && m_store) {
        if (const std::optional<Chat> chat = m_store->chatById(message->chatId))
            return chat->title();
    }
    const std::optional<PublicUser> user = m_store ? m_store->userById(message->senderId) : std::nullopt;
    if (user && user->displayName && !user->displayName->isEmpty())
        return *user->displayName;
    if (user && user->username && !user->username->isEmpty())
        return *user->username;
    // In a direct chat the other side is the chat itself.
    if (const std::optional<Chat> chat = m_store ? m_store->chatById(message->chatId) : std::nullopt;
        chat && (*chat)->type == QLatin1String("direct"))
        return chat->title();
    return QStringLiteral("Unnamed account");
}

// Finds a pending row's state by its id, first among the outgoing texts, then among the media. An
// error outranks waiting, and a pending row found in neither counts as sending.
SendState TimelineModel::sendState(int row) const
{
    if (!isPendingRow(row) || !m_store)
        return SendState::Stored;
    const QString &id = messageAt(row)->id;
    if (const std::optional<OutgoingText> text = m_store->outgoingTextById(id)) {
        if (text->error)
            return SendState::Failed;
        return text->waiting ? SendState::Waiting : SendState::Sending;
    }
    if (const OutgoingMedia *media = outgoingMediaAt(row)) {
        if (media->error)
            return SendState::Failed;
        return media->waiting ? SendState::Waiting : SendState::Sending;
    }
    return SendState::Sending;
}

const OutgoingMedia *TimelineModel::outgoingMediaAt(int row) const
{
    if (!isPendingRow(row) || !m_store)
        return nullptr;
    // A thread holds a handful of pending items at most.
    const QString &id = messageAt(row)->id;
    for (const OutgoingMedia &media : m_store->outgoingMedia()) {
        // Until it is stored, a pending row carries the client's id as its message id.
        if (media.clientMessageId == id)
            return &media;
    }
    return nullptr;
}

void TimelineModel::pendingRowsChanged()
{
    // A pending album is drawn by its first row from the rows after it, so a
    // change of one pending row may change how the others look.
    if (m_window && m_window->size() > m_window->storedCount())
        changeRows(std::max(0, storedCount()), rowCount() - 1);
}

// Takes commands from a view, not edits: the value is a list of two strings, the verb and the
// outgoing item's id, such as "retry" and the id. True means the command was passed to the store,
// not that it succeeded, and no dataChanged is sent from here.
bool TimelineModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != OutgoingActionRole || !index.isValid() || !m_store)
        return false;
    const QStringList action = value.toStringList();
    if (action.size() != 2)
        return false;
    if (action[0] == QLatin1String("retry"))
        m_store->retryOutgoing(action[1]);
    else if (action[0] == QLatin1String("cancel"))
        m_store->cancelOutgoing(action[1]);
    else
        return false;
    return true;
}

bool TimelineModel::startsDay(int row) const
{
    // Pending sends carry no date line: they belong to now.
    const int at = row + m_hidden;
    // The day must be tested here, because startsNewDay answers true for a time that does not
    // parse, and such a row has no date to write.
    if (m_window->isPending(at) || !ThreadDays::messageDay(m_window->at(at)))
        return false;
    // The first row shown always carries its day's line.
    return ThreadDays::startsNewDay(row > 0 ? &m_window->at(at - 1) : nullptr, m_window->at(at));
}

// Joins what a screen reader says for a row: sender, content, time and sending state. An own
// message "Hi" that failed reads "You, Hi", then its time, then "not sent". The content falls back
// from the body to the placeholder, the pending media's label and the call's title; a time that
// does not parse is left out.
QString TimelineModel::accessibleText(int row) const
{
    const Message &message = messageAt(row);
    QString text = message->body.value_or(QString());
    if (text.isEmpty())
        text = message.placeholderText().value_or(QString());
    if (text.isEmpty()) {
        if (const OutgoingMedia *media = outgoingMediaAt(row))
            text = TimelineModelText::outgoingLabel(*media);
    }
    if (text.isEmpty() && message->type == QLatin1String("call")) {
        const std::optional<MessageCall> &call = message.extra().call;
        text = call ? call->title(isOwn(message)) : QStringLiteral("Call");
        if (m_callBackOffered)
            text += QStringLiteral(". Call back");
    }
    QString time;
    if (const std::optional<QDateTime> at = parseIsoTime(message->createdAt))
        time = clockTime(TextClock::instance().local(*at));
    QStringList parts{senderName(message), text};
    if (!time.isEmpty())
        parts.append(time);
    switch (sendState(row)) {
    case SendState::Failed:
        parts.append(QStringLiteral("not sent"));
        break;
    case SendState::Sending:
    case SendState::Waiting:
        parts.append(QStringLiteral("sending"));
        break;
    case SendState::Stored:
        break;
    }
    return parts.join(QStringLiteral(", "));
}

QVariant TimelineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_window || index.row() >= rowCount())
        return {};
    const int row = index.row();
    const Message &message = messageAt(row);
    switch (role) {
    case Qt::DisplayRole:
        // An existing but empty body is returned as it is, while accessibleText goes on to the
        // placeholder.
        return message->body ? *message->body : message.placeholderText().value_or(QString());
    case Qt::AccessibleTextRole:
        return accessibleText(row);
    case MessageRole:
        return QVariant::fromValue(message);
    case SendStateRole:
        return int(sendState(row));
    case SendErrorRole: {
        // A media item answers at once, with an empty string if it has no error; the texts are
        // searched just for rows without one.
        if (const OutgoingMedia *media = outgoingMediaAt(row))
            return media->error.value_or(QString());
        const std::optional<OutgoingText> text =
            isPendingRow(row) && m_store ? m_store->outgoingTextById(message->id) : std::nullopt;
        return text && text->error ? *text->error : QString();
    }
    case OutgoingMediaRole: {
        const OutgoingMedia *media = outgoingMediaAt(row);
        return media ? QVariant::fromValue(*media) : QVariant();
    }
    case OutgoingRole:
        return isOwn(message);
    case SenderNameRole:
        return senderName(message);
    case DayStartRole:
        return startsDay(row);
    case UnreadDividerRole:
        // A pending row never carries the divider, whatever its sequence is.
        return !isPendingRow(row) && m_dividerSeq && message->sequence == *m_dividerSeq;
    case LoadOlderRole:
        // The row is tested along with the id: after an insert at the top, the id names the former
        // first row until refreshLoadOlder runs.
        return row == 0 && !m_loadOlderOn.isEmpty() && message->id == m_loadOlderOn;
    case CallBackRole:
        return m_callBackOffered && message->type == QLatin1String("call") &&
               message.extra().call.has_value();
    case HighlightRole:
        return !m_highlightId.isEmpty() && message->id == m_highlightId;
    case ReplyQuoteRole: {
        if (!message->replyToMessageId)
            return {};
        std::optional<Message> quoted =
            m_store ? m_store->messageById(message->chatId, *message->replyToMessageId) : std::nullopt;
        // The store is asked first, and a message given through addKnownMessage fills in. With
        // neither the value is empty, and addKnownMessage redraws the row once the message is
        // there.
        if (!quoted)
            quoted = knownMessage(*message->replyToMessageId);
        return quoted ? QVariant::fromValue(*quoted) : QVariant();
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> TimelineModel::roleNames() const
{
    // Starts from the base names, so the standard roles stay reachable by name.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(MessageRole, "message");
    names.insert(SendStateRole, "sendState");
    names.insert(SendErrorRole, "sendError");
    names.insert(OutgoingRole, "outgoing");
    names.insert(SenderNameRole, "senderName");
    names.insert(DayStartRole, "dayStart");
    names.insert(UnreadDividerRole, "unreadDivider");
    names.insert(HighlightRole, "highlight");
    names.insert(ReplyQuoteRole, "replyQuote");
    names.insert(OutgoingMediaRole, "outgoingMedia");
    names.insert(LoadOlderRole, "loadOlder");
    names.insert(CallBackRole, "callBack");
    return names;
}

bool TimelineModel::canFetchMore(const QModelIndex &parent) const
{
    // Views ask this on their own, so nothing is fetched until m_olderWanted is set. The other two
    // flags prevent a second page request and a reveal inside a reveal.
    return !parent.isValid() && m_olderWanted && !m_loadingOlder && !m_revealing && m_store &&
           (m_hidden > 0 || m_store->hasOlder(m_key));
}

void TimelineModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    // Rows already loaded go first. With 250 hidden, three calls reveal 100, 100 and 50, and the
    // fourth asks the store for a page.
    if (m_hidden > 0) {
        reveal(kRevealStep);
        return;
    }
    m_loadingOlder = true;
    emit loadingOlderChanged(true);
    runDetached(loadOlder(), QStringLiteral("thread"), QStringLiteral("older page failed"));
}

QCoro::Task<> TimelineModel::loadOlder()
{
    // A failed page only clears the flag: the next scroll to the top asks again.
    const Settled<void> done =
        co_await settleWhileAlive(this, m_store->loadMoreMessages(m_key.chatId(), m_key.topicId()));
    // Cleared before the result is looked at: if it stayed set after a failure, canFetchMore would
    // refuse every later request.
    m_loadingOlder = false;
    emit loadingOlderChanged(false);
    // The last page takes the button away though it added no row.
    refreshLoadOlder();
    // Thrown again so that the failure reaches runDetached, which fetchMore gave the text for it.
    if (!done.ok())
        std::rethrow_exception(done.error);
}

void TimelineModel::loadOlderNow()
{
    // Lifts the gate for this one call and then puts it back as it was. A page request started
    // here runs on, but one already under way is not doubled.
    const bool wanted = std::exchange(m_olderWanted, true);
    fetchMore({});
    m_olderWanted = wanted;
}

void TimelineModel::setOlderWanted(bool wanted)
{
    m_olderWanted = wanted;
}

void TimelineModel::setDividerSequence(std::optional<qint64> sequence)
{
    if (sequence == m_dividerSeq)
        return;
    // The new value is stored before any signal, since views read data again when told of a
    // change. Both the row that loses the divider and the one that gets it are redrawn; no
    // sequence means no divider.
    const std::optional<qint64> old = m_dividerSeq;
    m_dividerSeq = sequence;
    for (int row = 0; row < storedCount(); ++row) {
        const qint64 seq = messageAt(row)->sequence;
        if ((old && seq == *old) || (sequence && seq == *sequence))
            changeRows(row, row, {UnreadDividerRole});
    }
}

void TimelineModel::setHighlightId(const QString &messageId)
{
    if (messageId == m_highlightId)
        return;
    // A hidden or unknown message gives -1 and no signal. If it is revealed later, the new row
    // reads its highlight from m_highlightId.
    const int old = rowOf(m_highlightId);
    m_highlightId = messageId;
    changeRows(old, old, {HighlightRole});
    const int now = rowOf(messageId);
    changeRows(now, now, {HighlightRole});
}

void TimelineModel::setCallBackOffered(bool offered)
{
    if (offered == m_callBackOffered)
        return;
    m_callBackOffered = offered;
    for (int row = 0; row < rowCount(); ++row) {
        // The spoken text changes too, because it ends with "Call back" while that is offered.
        if (messageAt(row)->type == QLatin1String("call"))
            changeRows(row, row, {Qt::AccessibleTextRole, CallBackRole});
    }
}

void TimelineModel::addKnownMessage(const Message &message)
{
    // A message with the same id is replaced, and the rows that reply to it are redrawn with the
    // new quote.
    m_known.insert(message->id, message);
    for (int row = 0; row < rowCount(); ++row) {
        if (messageAt(row)->replyToMessageId == message->id)
            changeRows(row, row, {ReplyQuoteRole});
    }
}

std::optional<Message> TimelineModel::knownMessage(const QString &messageId) const
{
    const auto it = m_known.constFind(messageId);
    return it == m_known.cend() ? std::nullopt : std::optional<Message>(*it);
}
