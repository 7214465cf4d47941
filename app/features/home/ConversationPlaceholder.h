#pragma once

#include "features/home/HomePage.h"

#include <QtCore/QPointer>

class ChatAvatar;
class ChatsStore;
class QLabel;

// The conversation of a chat until the thread screen exists: the chat's title
// bar (avatar, title, status) over an empty thread.
class ConversationPlaceholder : public HomePage {
    Q_OBJECT
public:
    ConversationPlaceholder(const QString &chatId, QWidget *parent = nullptr);
    const QString &chatId() const { return m_chatId; }

private:
    void refresh();

    QString m_chatId;
    QPointer<ChatsStore> m_store;
    ChatAvatar *m_avatar = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_status = nullptr;
};

// The conversation pane with no chat open: the product mark and "Select a
// chat to start messaging" on the wallpaper colour.
class NoChatOpen : public QWidget {
    Q_OBJECT
public:
    explicit NoChatOpen(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
