#pragma once

#include "records/Topic.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>

class ChatsStore;

// The topics of one forum as the chat store holds them, in the store's
// order. It shows nothing until the screen says the first load landed; from
// then on it follows the store's copy, which the store reads again when a
// message arrives in a topic or a topic is read, so unread counts and times
// stay live. A change that keeps the same topics in the same order is told
// row by row; any other change resets the list.
class TopicsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        // "Nothing said yet" or "Last message 5 minutes ago".
        SubtitleRole,
        UnreadRole,
        PinnedRole,
        ClosedRole,
        GeneralRole,
        KeyRole, // "topic-" and the topic's id
    };

    TopicsModel(ChatsStore *store, QString chatId, QObject *parent = nullptr);

    // Starts showing the store's topics of the chat (an empty list when it
    // holds none) and follows them afterwards.
    void follow();
    bool following() const { return m_following; }
    const Topic &topicAt(int row) const { return m_topics.at(row); }
    int rowOfTopic(const QString &id) const;

    static QString subtitleOf(const Topic &topic);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    void sync();

    QPointer<ChatsStore> m_store;
    QString m_chatId;
    QList<Topic> m_topics;
    bool m_following = false;
};
