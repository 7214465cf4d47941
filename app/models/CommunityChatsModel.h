#pragma once

#include "records/CommunityChat.h"

#include <QtCore/QAbstractListModel>

#include <optional>

// The chats a community's page lists, in the server's order: each with
// "Join" or "Open", "Invite only" when it cannot be joined, a spinner while
// it is being joined or taken out, and for the owner a remove button.
class CommunityChatsModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit CommunityChatsModel(QObject *parent = nullptr);

    static QString nameOf(const CommunityChat &chat);
    // "Channel · 12 subscribers", "Group · 1 member".
    static QString subtitleOf(const CommunityChat &chat);

    void setChats(QList<CommunityChat> chats, bool owner);
    void setWorking(const std::optional<QString> &chatId);
    const std::optional<QString> &working() const { return m_working; }
    const CommunityChat &chatAt(int row) const { return m_chats.at(row); }
    int rowOfChat(const QString &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<CommunityChat> m_chats;
    bool m_owner = false;
    std::optional<QString> m_working;
};
