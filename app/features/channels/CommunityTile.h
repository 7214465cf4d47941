#pragma once

#include "records/Chat.h"

#include <QCoro/QCoroTask>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;

// The "Community" row of a group's or channel's page: the community the
// chat is in, which opens its page; for who may change the chat's info, a
// button that puts the chat into one of the account's communities, a new
// one, or takes it out. The callback hears the chat's new community.
class CommunityTile : public QWidget {
    Q_OBJECT
public:
    using Changed = std::function<void(const std::optional<ChatCommunity> &)>;

    CommunityTile(Chat chat, Changed changed, QWidget *parent = nullptr);

    // Whether the row shows at all for this chat.
    static bool shownFor(const Chat &chat);
    // "1 chat", "4 chats" under a community in the chooser.
    static QString chatCount(qint64 count);

    bool working() const { return m_working; }
    void setChat(Chat chat);

    QCoro::Task<> choose();
    QCoro::Task<> set(std::optional<QString> communityId);
    QCoro::Task<> create();

private:
    void rebuild();
    void tap();
    bool canChange() const;

    Chat m_chat;
    Changed m_changed;
    bool m_working = false;
    QHBoxLayout *m_layout = nullptr;
};
