#pragma once

#include "records/Message.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>

#include <optional>

class ChatsStore;

// The comments under one channel post, in the server's order, with the
// ones sent here after them. Authors' names come from the chat store and
// follow it: a name fetched later shows as soon as it arrives.
class CommentsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        // The author line, none while the store does not know the author.
        AuthorRole,
        // The comment's text, or what stands for a removed one.
        TextRole,
        // Removed or hidden: drawn muted and in italics.
        GoneRole,
        TimeRole,
        // Whether the account may report it.
        ReportableRole,
    };

    CommentsModel(ChatsStore *store, QString chatId, QObject *parent = nullptr);

    static QString textOf(const Message &comment);
    static bool gone(const Message &comment);
    std::optional<QString> authorOf(const Message &comment) const;
    bool reportable(const Message &comment) const;

    void setComments(QList<Message> comments);
    void append(const Message &comment);
    const Message &commentAt(int row) const { return m_comments.at(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QPointer<ChatsStore> m_store;
    QString m_chatId;
    QList<Message> m_comments;
};
