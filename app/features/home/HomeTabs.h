#pragma once

#include <QtWidgets/QWidget>

#include <optional>

class ChatListModel;
class ChatListScreen;
class QAbstractButton;
class QStackedWidget;
class StoriesFeedScreen;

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
    StoriesFeedScreen *updates() const { return m_updates; }
    QWidget *bar() const { return m_bar; }
    // The dot on "Updates" that says some story is still unseen.
    void setUpdatesDot(bool shown);
    bool updatesDot() const;

signals:
    void currentChanged(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshBar();
    void placeDot();

    QStackedWidget *m_pages = nullptr;
    QWidget *m_bar = nullptr;
    QList<QAbstractButton *> m_buttons;
    QList<ChatListScreen *> m_lists;
    StoriesFeedScreen *m_updates = nullptr;
    QWidget *m_dot = nullptr;
    int m_index = 0;
};
