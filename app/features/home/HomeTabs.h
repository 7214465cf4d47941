#pragma once

#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class ChatListModel;
class ChatListScreen;
class QAbstractButton;
class QStackedWidget;
class StoriesFeedScreen;
struct StoriesFeedScreenLoad;

// The four home tabs over a 52-high bar: all chats, groups, channels and
// updates. A tab's page is built when it is first shown or asked for, then
// kept, so each keeps its scroll position and state while another shows.
class HomeTabs : public QWidget {
    Q_OBJECT
public:
    HomeTabs(ChatListModel *model, QWidget *parent = nullptr);

    int currentIndex() const { return m_index; }
    void setCurrentIndex(int index);
    // The chat kind of the current tab for the previous/next chat keys
    // (none: all chats, also on "Updates").
    std::optional<QString> currentKind() const;
    // The list of a chat tab (0 to 2) and the "Updates" page, built if needed.
    ChatListScreen *chatList(int index);
    ChatListScreen *currentChatList();
    StoriesFeedScreen *updates();
    // The chat the conversation pane shows, marked in every list.
    void setOpenChatId(const std::optional<QString> &chatId);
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
    QWidget *page(int index);
    void addPage(QWidget *page);
    void placeInFocusChain(QWidget *page);

    ChatListModel *m_model = nullptr;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_bar = nullptr;
    QList<QAbstractButton *> m_buttons;
    QList<ChatListScreen *> m_lists;
    StoriesFeedScreen *m_updates = nullptr;
    // The first load of "Updates", started with the tabs and handed to the
    // page when it is built.
    std::shared_ptr<StoriesFeedScreenLoad> m_updatesLoad;
    std::optional<QString> m_openChatId;
    QWidget *m_dot = nullptr;
    int m_index = 0;
};
