#pragma once

#include "records/Chat.h"
#include "records/Folder.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <optional>

class ArchivedChatsRow;
class ChatListFilter;
class ChatListModel;
class ChatListView;
class ChatRowDelegate;
class ChatsStore;
class FolderTabs;
class HomeDrawer;
class MessageRequestsRow;
class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// One list of the account's chats in the store's order, for a kind (none:
// all chats, "group", "channel") and an optional folder chosen from the chip
// strip. The all-chats list also shows the archive row and message requests.
// It pages further chats in on scroll, shows the store's loading and error
// states, opens chats on a click or Enter, and holds the selection the
// selection bar acts on.
class ChatListScreen : public QWidget {
    Q_OBJECT
public:
    // Folders known already (another list's) show at once, until the list's
    // own read of them answers.
    ChatListScreen(std::optional<QString> kind, ChatListModel *model, QWidget *parent = nullptr,
                   QList<Folder> folders = {});
    ~ChatListScreen() override;

    const std::optional<QString> &kind() const { return m_kind; }
    // The chats shown now, in list order.
    QList<Chat> visibleChats() const;
    const QSet<QString> &selection() const { return m_selection; }
    bool selecting() const { return !m_selection.isEmpty(); }
    void toggleSelected(const QString &chatId);
    void clearSelection();
    const QList<Folder> &folders() const { return m_folders; }
    const std::optional<QString> &folderId() const { return m_folderId; }
    void selectFolder(const std::optional<QString> &folderId);
    const QList<Chat> &archived() const { return m_archived; }

    ChatListView *view() const { return m_view; }
    ChatListFilter *filter() const { return m_filter; }
    ChatRowDelegate *delegate() const { return m_delegate; }
    HomeDrawer *drawer() const;

    void openDrawer();
    void closeDrawer();
    void openFolderSettings();
    void openArchive();
    void openSearch();
    QCoro::Task<> loadFolders();
    QCoro::Task<> loadArchived();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Body { Loading, Error, NoChats, List };
    void buildBar();
    void buildSelectionBar();
    void refresh();
    void refreshBars();
    void refreshBody();
    void refreshSelectionBar();
    void setBody(Body body, const QString &text);
    QString listEmptyText() const;
    void onStore();
    static QStringList archiveSignature(const QList<Chat> &chats);
    void openChat(const QModelIndex &index);
    void longPress(const QModelIndex &index);
    void bulk(const QString &action);
    void deleteSelected();
    ChatsStore *store() const;

    std::optional<QString> m_kind;
    QPointer<ChatListModel> m_model;
    ChatListFilter *m_filter = nullptr;
    ChatRowDelegate *m_delegate = nullptr;
    ChatListView *m_view = nullptr;
    QWidget *m_bar = nullptr;
    QToolButton *m_menu = nullptr;
    QLabel *m_menuBadge = nullptr;
    QWidget *m_searchField = nullptr;
    QWidget *m_waiting = nullptr;
    QWidget *m_selectionBar = nullptr;
    QLabel *m_selectionCount = nullptr;
    QToolButton *m_selPin = nullptr;
    QToolButton *m_selMute = nullptr;
    QToolButton *m_selDelete = nullptr;
    FolderTabs *m_folderTabs = nullptr;
    MessageRequestsRow *m_requestsRow = nullptr;
    ArchivedChatsRow *m_archiveRow = nullptr;
    QWidget *m_listPage = nullptr;
    QWidget *m_listEmpty = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_stateView = nullptr;
    std::optional<Body> m_shownBody;
    QString m_shownText;
    QPointer<HomeDrawer> m_drawer;

    QList<Folder> m_folders;
    std::optional<QString> m_folderId;
    QSet<QString> m_selection;
    QList<Chat> m_archived;
    // The number of chats and the ids of those marked archived, as last seen.
    QStringList m_archiveSignature;
    int m_folderLoads = 0;
};
