#include "models/TimelineModel.h"

#include "core/Async.h"
#include "core/text/TextClock.h"
#include "core/text/TimeTexts.h"
#include "models/ThreadDays.h"
#include "records/IsoTime.h"
#include "services/ChatsStore.h"
#include "services/MessageWindow.h"

using namespace TimelineRoles;

TimelineModel::TimelineModel(ChatsStore *store, const ThreadKey &key, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_key(key), m_window(store ? store->window(key) : nullptr)
{
    connectWindow();
    if (store)
        connect(store->users(), &UserDirectory::userChanged, this, &TimelineModel::senderChanged);
}

void TimelineModel::connectWindow()
{
    if (!m_window)
        return;
    MessageWindow *w = m_window;
    connect(w, &MessageWindow::rowsAboutToBeInserted, this,
            [this](int first, int last) { beginInsertRows({}, first, last); });
    connect(w, &MessageWindow::rowsInserted, this, [this](int, int last) {
        endInsertRows();
        dayNeighbourChanged(last + 1);
    });
    connect(w, &MessageWindow::rowsAboutToBeRemoved, this,
            [this](int first, int last) { beginRemoveRows({}, first, last); });
    connect(w, &MessageWindow::rowsRemoved, this, [this](int first, int) {
        endRemoveRows();
        dayNeighbourChanged(first);
    });
    connect(w, &MessageWindow::rowAboutToBeMoved, this,
            [this](int from, int to) { beginMoveRows({}, from, from, {}, to > from ? to + 1 : to); });
    connect(w, &MessageWindow::rowMoved, this, [this](int from, int to) {
        endMoveRows();
        for (int row : {from, from + 1, to, to + 1})
            dayNeighbourChanged(row);
    });
    connect(w, &MessageWindow::rowsChanged, this, [this](int first, int last) { changeRows(first, last); });
    connect(w, &MessageWindow::pendingMerged, this, [this](int row) {
        changeRows(row, row);
        dayNeighbourChanged(row + 1);
    });
    connect(w, &MessageWindow::aboutToReset, this, [this] { beginResetModel(); });
    connect(w, &MessageWindow::resetDone, this, [this] { endResetModel(); });
}

void TimelineModel::changeRows(int first, int last, const QList<int> &roles)
{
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
        if (m_window->at(row)->senderId == userId)
            changeRows(row, row, {SenderNameRole, Qt::AccessibleTextRole});
    }
}

int TimelineModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_window ? 0 : m_window->size();
}

const Message &TimelineModel::messageAt(int row) const
{
    return m_window->at(row);
}

bool TimelineModel::isPendingRow(int row) const
{
    return m_window && m_window->isPending(row);
}

int TimelineModel::storedCount() const
{
    return m_window ? m_window->storedCount() : 0;
}

int TimelineModel::rowOf(const QString &messageId) const
{
    return m_window ? m_window->positionOf(messageId) : -1;
}

bool TimelineModel::isOwn(const Message &message) const
{
    const std::optional<QString> me = m_store ? m_store->myId() : std::nullopt;
    return me && message->senderId == *me;
}

QString TimelineModel::senderName(const Message &message) const
{
    if (isOwn(message))
        return QStringLiteral("You");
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

SendState TimelineModel::sendState(int row) const
{
    if (!m_window->isPending(row) || !m_store)
        return SendState::Stored;
    const std::optional<OutgoingText> text = m_store->outgoingTextById(m_window->at(row)->id);
    if (!text)
        return SendState::Sending;
    if (text->error)
        return SendState::Failed;
    return text->waiting ? SendState::Waiting : SendState::Sending;
}

bool TimelineModel::startsDay(int row) const
{
    // Pending sends carry no date line: they belong to now.
    if (m_window->isPending(row) || !ThreadDays::messageDay(m_window->at(row)))
        return false;
    return ThreadDays::startsNewDay(row > 0 ? &m_window->at(row - 1) : nullptr, m_window->at(row));
}

QString TimelineModel::accessibleText(int row) const
{
    const Message &message = m_window->at(row);
    QString text = message->body.value_or(QString());
    if (text.isEmpty())
        text = message.placeholderText().value_or(QString());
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
    if (!index.isValid() || !m_window || index.row() >= m_window->size())
        return {};
    const int row = index.row();
    const Message &message = m_window->at(row);
    switch (role) {
    case Qt::DisplayRole:
        return message->body ? *message->body : message.placeholderText().value_or(QString());
    case Qt::AccessibleTextRole:
        return accessibleText(row);
    case MessageRole:
        return QVariant::fromValue(message);
    case SendStateRole:
        return int(sendState(row));
    case SendErrorRole: {
        const std::optional<OutgoingText> text =
            m_window->isPending(row) && m_store ? m_store->outgoingTextById(message->id) : std::nullopt;
        return text && text->error ? *text->error : QString();
    }
    case OutgoingRole:
        return isOwn(message);
    case SenderNameRole:
        return senderName(message);
    case DayStartRole:
        return startsDay(row);
    case UnreadDividerRole:
        return !m_window->isPending(row) && m_dividerSeq && message->sequence == *m_dividerSeq;
    case HighlightRole:
        return !m_highlightId.isEmpty() && message->id == m_highlightId;
    case ReplyQuoteRole: {
        if (!message->replyToMessageId)
            return {};
        std::optional<Message> quoted =
            m_store ? m_store->messageById(message->chatId, *message->replyToMessageId) : std::nullopt;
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
    return names;
}

bool TimelineModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_olderWanted && !m_loadingOlder && m_store && m_store->hasOlder(m_key);
}

void TimelineModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    m_loadingOlder = true;
    emit loadingOlderChanged(true);
    runDetached(loadOlder(), QStringLiteral("thread"), QStringLiteral("older page failed"));
}

QCoro::Task<> TimelineModel::loadOlder()
{
    // A failed page only clears the flag: the next scroll to the top asks again.
    const Settled<void> done =
        co_await settleWhileAlive(this, m_store->loadMoreMessages(m_key.chatId(), m_key.topicId()));
    m_loadingOlder = false;
    emit loadingOlderChanged(false);
    if (!done.ok())
        std::rethrow_exception(done.error);
}

void TimelineModel::setOlderWanted(bool wanted)
{
    m_olderWanted = wanted;
}

void TimelineModel::setDividerSequence(std::optional<qint64> sequence)
{
    if (sequence == m_dividerSeq)
        return;
    const std::optional<qint64> old = m_dividerSeq;
    m_dividerSeq = sequence;
    for (int row = 0; row < storedCount(); ++row) {
        const qint64 seq = m_window->at(row)->sequence;
        if ((old && seq == *old) || (sequence && seq == *sequence))
            changeRows(row, row, {UnreadDividerRole});
    }
}

void TimelineModel::setHighlightId(const QString &messageId)
{
    if (messageId == m_highlightId)
        return;
    const int old = rowOf(m_highlightId);
    m_highlightId = messageId;
    changeRows(old, old, {HighlightRole});
    const int now = rowOf(messageId);
    changeRows(now, now, {HighlightRole});
}

void TimelineModel::addKnownMessage(const Message &message)
{
    m_known.insert(message->id, message);
    for (int row = 0; row < rowCount(); ++row) {
        if (m_window->at(row)->replyToMessageId == message->id)
            changeRows(row, row, {ReplyQuoteRole});
    }
}

std::optional<Message> TimelineModel::knownMessage(const QString &messageId) const
{
    const auto it = m_known.constFind(messageId);
    return it == m_known.cend() ? std::nullopt : std::optional<Message>(*it);
}
