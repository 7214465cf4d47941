/*
 * Shows the newest part of one secret chat and turns engine changes into row-level model signals.
 * The constructor takes the last rows and counts the rest in m_hidden, so row r stands for the
 * engine's message m_hidden + r. revealOlder() lowers that count and puts the messages in front,
 * while sync(), run on the engine's changed signal, works the count out anew and edits m_rows
 * until they match the engine's list from there on. With the engine gone, both read an empty list.
 */
#include "models/SecretMessageListModel.h"

#include "services/secret/SecretChatTexts.h"

#include <QtCore/QSet>

#include <algorithm>

SecretMessageListModel::SecretMessageListModel(SecretChatAccess *engine, QString chatId, QObject *parent)
    : QAbstractListModel(parent), m_engine(engine), m_chatId(std::move(chatId))
{
    if (engine) {
        connect(engine, &SecretChatAccess::changed, this, &SecretMessageListModel::sync);
        const QList<SecretMessage> all = engine->messages(m_chatId);
        // With 400 messages 250 are hidden and messages 250 to 399 become the rows; with 150 or
        // fewer nothing is hidden.
        m_hidden = std::max(0, int(all.size()) - kInitialRows);
        m_rows = all.mid(m_hidden);
    }
}

void SecretMessageListModel::setPeerName(const QString &name)
{
    if (name == m_peerName)
        return;
    m_peerName = name;
    // Both service lines and reader texts contain the name, so the rows are announced without a
    // role list, which stands for all roles.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

int SecretMessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QString SecretMessageListModel::readerText(const SecretMessage &message) const
{
    if (message.isService())
        return SecretChatTexts::serviceText(message, m_peerName);
    QString text = message.out() ? QStringLiteral("You: ") : m_peerName + QStringLiteral(": ");
    text += message.body().value_or(message.hasMedia() ? QStringLiteral("File") : QString());
    // Sending and failed are tested before the read flag, so they win over it. An outgoing message
    // with media, no body and the read flag gives "You: File, read".
    if (message.out()) {
        const QString state = message.state();
        text += state == QLatin1String("sending")  ? QStringLiteral(", sending")
                : state == QLatin1String("failed") ? QStringLiteral(", not sent")
                : message.read()                   ? QStringLiteral(", read")
                                                   : QStringLiteral(", sent");
    }
    return text;
}

QVariant SecretMessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const SecretMessage &message = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return message.isService() ? SecretChatTexts::serviceText(message, m_peerName)
                                   : message.body().value_or(QString());
    case Qt::AccessibleTextRole:
        return readerText(message);
    case MessageRole:
        return QVariant::fromValue(message);
    case IdRole:
        return message.id();
    case KeyRole:
        return QStringLiteral("secret-msg-") + message.id();
    default:
        return {};
    }
}

int SecretMessageListModel::rowOf(const QString &messageId) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).id() == messageId)
            return row;
    }
    return -1;
}

void SecretMessageListModel::revealOlder(int count)
{
    const QList<SecretMessage> all = m_engine ? m_engine->messages(m_chatId) : QList<SecretMessage>();
    // With 250 hidden, a step of 100 leaves 150 hidden and inserts messages 150 to 249 as rows 0
    // to 99; with 30 hidden just those 30 come in.
    count = std::min({count, m_hidden, int(all.size())});
    if (count <= 0)
        return;
    beginInsertRows({}, 0, count - 1);
    m_hidden -= count;
    m_rows = all.mid(m_hidden, count) + m_rows;
    endInsertRows();
}

void SecretMessageListModel::sync()
{
    const QList<SecretMessage> all = m_engine ? m_engine->messages(m_chatId) : QList<SecretMessage>();
    // The shown rows start at the first one still in the chat; older ones
    // that came or went meanwhile stay hidden.
    int first = -1;
    // The old place is tried first because it still fits when no older message came or went. After
    // one of 250 hidden messages is deleted, the search finds the first shown one at 249. If that
    // one was deleted itself, the next shown row serves as the anchor.
    for (const SecretMessage &shown : std::as_const(m_rows)) {
        const QString id = shown.id();
        if (m_hidden < all.size() && all.at(m_hidden).id() == id) {
            first = m_hidden;
        } else {
            for (int at = 0; at < all.size() && first < 0; ++at) {
                if (all.at(at).id() == id)
                    first = at;
            }
        }
        if (first >= 0)
            break;
    }
    // No shown row survived. A model that was empty with nothing hidden takes the whole chat;
    // otherwise it starts over with the newest rows.
    if (first < 0)
        first = m_rows.isEmpty() && m_hidden == 0 ? 0 : std::max(0, int(all.size()) - kInitialRows);
    m_hidden = first;
    const QList<SecretMessage> target = all.mid(first);
    QSet<QString> wanted;
    for (const SecretMessage &message : target)
        wanted.insert(message.id());
    // Going from the bottom up keeps the row numbers still to be visited valid after a removal.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (!wanted.contains(m_rows.at(row).id())) {
            beginRemoveRows({}, row, row);
            m_rows.removeAt(row);
            endRemoveRows();
        }
    }
    // The engine keeps its order, so what is left lines up with the target
    // and each place holds its message or a new one goes in there.
    for (int place = 0; place < target.size(); ++place) {
        const SecretMessage &want = target.at(place);
        if (place >= m_rows.size() || m_rows.at(place).id() != want.id()) {
            const int found = rowOf(want.id());
            // A match further down is moved up, so the destination passed to beginMoveRows() is
            // also the row's final place. Without a match the message is new.
            if (found > place) {
                beginMoveRows({}, found, found, {}, place);
                m_rows.move(found, place);
                endMoveRows();
            } else {
                beginInsertRows({}, place, place);
                m_rows.insert(place, want);
                endInsertRows();
                continue;
            }
        }
        // A moved row reaches this comparison too, so content that changed along with its place is
        // also announced.
        if (m_rows.at(place).toJson() != want.toJson()) {
            m_rows[place] = want;
            emit dataChanged(index(place), index(place));
        }
    }
}
