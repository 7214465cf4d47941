#pragma once

#include "features/home/HomePage.h"
#include "models/LocalSearchIndex.h"
#include "records/SearchResults.h"
#include "services/search/RecentSearches.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class ChatListView;
class ChatRowDelegate;
class DownloadsList;
class DownloadsStore;
class QLineEdit;
class StateStack;
class QTimer;
class QToolButton;
class SearchResultsModel;
class SearchScopeTabs;
class SearchStartPage;

// The one search of the home window. Typing ranks the chats and saved
// contacts held on this device at once and, 300 ms after the last keystroke,
// asks the server for people, groups, channels, messages and files; local hits
// come first and server hits repeat none of them. The scope tabs narrow the
// search; the seventh lists the downloads. An empty query shows the start
// page. People, groups and channels opened from here become recent searches.
class SearchScreen : public HomePage {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 300;
    static constexpr int kLimit = 15;

    // With a close action the screen stands in the list pane: its back arrow
    // ("Close search") and Escape run the action.
    explicit SearchScreen(std::function<void()> close = {}, QWidget *parent = nullptr);
    ~SearchScreen() override;

    // Where the downloads tab finds its list in place of the account's own
    // (tests); downloadsStore() is the list the tab shows.
    static void setDownloadsSource(std::function<DownloadsStore *()> source);
    DownloadsStore *downloadsStore();

    enum class Body { Start, Results, Empty, Loading, Error, Downloads };
    Body body() const { return m_bodyKind; }
    QLineEdit *field() const { return m_field; }
    SearchScopeTabs *tabs() const { return m_tabs; }
    SearchResultsModel *results() const { return m_model; }
    ChatListView *view() const { return m_view; }
    SearchStartPage *startPage() const { return m_start; }
    const QList<RecentSearch> &recents() const { return m_recents; }
    const QString &scope() const { return m_scope; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }

    QCoro::Task<> search();
    void selectTab(int index);
    // Runs what a tap on the result row does.
    void activate(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildHeader();
    void followChatRows(ChatRowDelegate *rows);
    void onQueryChanged();
    void refresh();
    void showBody(Body body);
    std::optional<QString> myId() const;
    std::optional<Chat> chatById(const QString &id) const;

    void openUser(const PublicUser &user);
    QCoro::Task<> openDirectChatWith(QString userId);
    void pushThread(const QString &chatId);
    void openResultChat(const Chat &chat);
    void offerToJoin(const RecentSearch &entry);
    void rememberChat(const Chat &chat);
    void remember(const RecentSearch &entry);
    void openRecent(const RecentSearch &entry);
    QCoro::Task<> changeRecents(std::function<QCoro::Task<QList<RecentSearch>>(QString)> change);
    QCoro::Task<> loadContacts();
    QCoro::Task<> loadRecents();

    std::function<void()> m_close;
    QLineEdit *m_field = nullptr;
    QToolButton *m_clear = nullptr;
    SearchScopeTabs *m_tabs = nullptr;
    StateStack *m_stack = nullptr;
    SearchStartPage *m_start = nullptr;
    ChatListView *m_view = nullptr;
    SearchResultsModel *m_model = nullptr;
    DownloadsList *m_downloads = nullptr;
    QTimer *m_debounce = nullptr;

    QString m_scope = QStringLiteral("all");
    bool m_downloadsTab = false;
    std::optional<SearchResults> m_results;
    bool m_loading = false;
    std::optional<QString> m_error;
    QList<RecentSearch> m_recents;
    LocalSearchIndex m_index;
    bool m_chatsDirty = true;
    int m_generation = 0;
    Body m_bodyKind = Body::Start;
};
