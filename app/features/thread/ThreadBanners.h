#pragma once

#include "records/Chat.h"
#include "records/PersonalChannel.h"

#include <QCoro/QCoroTask>
#include <QtWidgets/QWidget>

class ChatAvatar;
class ChatsStore;
class QLabel;

// The strip over a direct chat's thread that shows the peer's personal
// channel: avatar, name, subscribers and "Open" (already in the chat list) or
// "Join" (subscribes first). While it subscribes it ignores taps.
class PersonalChannelBanner : public QWidget {
    Q_OBJECT
public:
    PersonalChannelBanner(const PersonalChannel &channel, ChatsStore *store, QWidget *parent = nullptr);
    bool busy() const { return m_busy; }
    void activate();
    // The peer's record came again (a fresh load): shows its name, count and
    // picture; a subscription under way goes on.
    void setChannel(const PersonalChannel &channel);

signals:
    void openChat(const QString &chatId);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> join();
    void refresh();

    PersonalChannel m_channel;
    ChatsStore *m_store = nullptr;
    ChatAvatar *m_avatar = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_trailing = nullptr;
    QWidget *m_spinner = nullptr;
    bool m_busy = false;
};

// The centred card of an empty chat with its welcome text.
class WelcomeBanner : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeBanner(const QString &text, QWidget *parent = nullptr);
};

namespace ThreadBanners {
// Why a group member may not send: the restriction's end, a member-only
// restriction, or a group where nobody may send.
QString restrictedNotice(const Chat &chat);
} // namespace ThreadBanners
