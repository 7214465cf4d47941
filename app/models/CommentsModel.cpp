/*
 * Serves the comments of one post as list rows, working out text, author and reportability each
 * time data() is asked. The rows hold only the messages: author names are looked up in the chat
 * store on every read, so a change there needs just a repaint signal and no copying. setComments
 * swaps the whole list, while append adds one row at its end and leaves the other rows alone.
 */
#include "models/CommentsModel.h"

#include "core/text/TimeTexts.h"
#include "services/chats/ChatsStore.h"

CommentsModel::CommentsModel(ChatsStore *store, QString chatId, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_chatId(std::move(chatId))
{
    if (store)
        connect(store, &ChatsStore::changed, this, [this] {
            // With no rows the last index would be row -1, which is no valid range to signal.
            if (!m_comments.isEmpty())
                emit dataChanged(index(0), index(int(m_comments.size()) - 1), {AuthorRole});
        });
}

QString CommentsModel::textOf(const Message &comment)
{
    // Moderation is tested before deletion, so a comment both removed by a moderator and deleted
    // shows the moderator's line.
    if (comment.extra().moderation == QLatin1String("removed"))
        return QStringLiteral("This message was removed by a moderator");
    if (comment.extra().moderation == QLatin1String("hidden"))
        return QStringLiteral("This message is hidden pending review");
    if (comment.extra().deletedAt)
        return QStringLiteral("This message was deleted");
    return comment->body.value_or(QString());
}

bool CommentsModel::gone(const Message &comment)
{
    return comment.extra().deletedAt.has_value() || comment.extra().moderation.has_value();
}

std::optional<QString> CommentsModel::authorOf(const Message &comment) const
{
    if (!m_store)
        return std::nullopt;
    // An anonymous comment is signed with the channel's title and returns here, before the sender
    // is looked up.
    if (comment->anonymous) {
        const std::optional<Chat> channel = m_store->chatById(m_chatId);
        return channel ? std::optional<QString>(channel->title()) : std::nullopt;
    }
    const std::optional<PublicUser> user = m_store->userById(comment->senderId);
    if (!user)
        return std::nullopt;
    // Empty strings count as missing names. A user the store knows but who has neither name gets a
    // label, while an unknown user gets no author at all.
    if (user->displayName && !user->displayName->isEmpty())
        return *user->displayName;
    if (user->username && !user->username->isEmpty())
        return *user->username;
    return QStringLiteral("Unnamed account");
}

bool CommentsModel::reportable(const Message &comment) const
{
    const std::optional<QString> me = m_store ? m_store->myId() : std::nullopt;
    // Until the account's own id is known, no comment can be told to be its own, so each one that
    // is not gone counts as reportable.
    return !gone(comment) && (!me || comment->senderId != *me);
}

void CommentsModel::setComments(QList<Message> comments)
{
    beginResetModel();
    m_comments = std::move(comments);
    endResetModel();
}

void CommentsModel::append(const Message &comment)
{
    // The new row's number is the old size, so it must be taken before the append.
    const int row = int(m_comments.size());
    beginInsertRows({}, row, row);
    m_comments.append(comment);
    endInsertRows();
}

int CommentsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_comments.size());
}

QVariant CommentsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_comments.size())
        return {};
    const Message &comment = m_comments.at(index.row());
    switch (role) {
    case IdRole:
        return comment->id;
    case AuthorRole: {
        const std::optional<QString> author = authorOf(comment);
        return author ? QVariant(*author) : QVariant();
    }
    case Qt::DisplayRole:
    case TextRole:
        return textOf(comment);
    case Qt::AccessibleTextRole: {
        const std::optional<QString> author = authorOf(comment);
        return author ? *author + QStringLiteral(": ") + textOf(comment) : textOf(comment);
    }
    case GoneRole:
        return gone(comment);
    case TimeRole: {
        // A time that does not parse gives an empty string.
        const QDateTime at = QDateTime::fromString(comment->createdAt, Qt::ISODateWithMs);
        return at.isValid() ? chatListTimestamp(at) : QString();
    }
    case ReportableRole:
        return reportable(comment);
    default:
        return {};
    }
}
