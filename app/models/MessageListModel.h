#pragma once

#include "records/Message.h"

#include <QtCore/QAbstractListModel>

// A plain list of messages in the server's order (pinned highlights, starred
// messages, the pages of a chat's shared content). Later pages are appended
// as inserted rows; a reload replaces the list.
class MessageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TypeRole,
        KeyRole, // the row's element key: the screen's prefix and the message id (none without a prefix)
    };

    explicit MessageListModel(QObject *parent = nullptr);

    void setMessages(QList<Message> messages);
    void append(const QList<Message> &messages);
    const Message &messageAt(int row) const { return m_messages.at(row); }
    const QList<Message> &messages() const { return m_messages; }
    int rowOfId(const QString &messageId) const;

    // The text screen readers announce for a row (set by the screen that
    // knows how the row is shown).
    using Describe = std::function<QString(const Message &)>;
    void setDescribe(Describe describe) { m_describe = std::move(describe); }
    void setKeyPrefix(const QString &prefix) { m_keyPrefix = prefix; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<Message> m_messages;
    Describe m_describe;
    QString m_keyPrefix;
};
