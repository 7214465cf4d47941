#pragma once

#include <QtWidgets/QWidget>

#include <optional>

class ChatListModel;
class ChatListScreen;
class QAbstractButton;
class QStackedWidget;

// The four home tabs over a 52-high bar: all chats, groups, channels and
// updates. Every tab is built once and kept, so each keeps its scroll
// position and state while another shows.
class HomeTabs : public QWidget {
    Q_OBJECT
public:
    HomeTabs(ChatListModel *model, QWidget *parent = nullptr);

    int currentIndex() const { return m_index; }
    void setCurrentIndex(int index);
    // The chat kind of the current tab for the previous/next chat keys
    // (none: all chats, also on "Updates").
    std::optional<QString> currentKind() const;
    ChatListScreen *chatList(int index) const;
    ChatListScreen *currentChatList() const;
    QWidget *bar() const { return m_bar; }

signals:
    void currentChanged(int index);

private:
    void refreshBar();

    QStackedWidget *m_pages = nullptr;
    QWidget *m_bar = nullptr;
    QList<QAbstractButton *> m_buttons;
    QList<ChatListScreen *> m_lists;
    int m_index = 0;
};
