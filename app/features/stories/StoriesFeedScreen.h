#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>

#include <QtCore/QPointer>

#include <exception>
#include <memory>
#include <optional>

class ChatListView;
class QListView;
class StateStack;
class StoryTrayModel;
class UpdatesModel;
class UpdatesRowDelegate;
struct StoryGroup;
class StoriesFeedScreen;

// The first feed load of an "Updates" page, which the home starts before the
// page is built; the page takes it over, finished or not.
struct StoriesFeedScreenLoad {
    bool quiet = false;
    bool done = false;
    bool failed = false;
    // What a load that was not quiet says of its failure.
    std::optional<QString> error;
    QPointer<StoriesFeedScreen> screen;
};

// The "Updates" tab: the tray of authors, the stories still being posted,
// and the feed grouped by author. It lives as long as the home shell (or the
// drawer's popup), loads on its own triggers, and follows the feed and the
// posting queue as they change. `active` says whether the user sees it.
class StoriesFeedScreen : public HomePage {
    Q_OBJECT
public:
    // Without a first load begun for it, the screen starts its own.
    explicit StoriesFeedScreen(bool active = false, QWidget *parent = nullptr,
                               std::shared_ptr<StoriesFeedScreenLoad> first = {});

    // Starts the load a new screen makes (quiet when the feed shows stories
    // already) for a screen built later under `owner`; it ends with the owner.
    static std::shared_ptr<StoriesFeedScreenLoad> startFirstLoad(QWidget *owner);
    // Reloads the feed for `owner` as a quiet load of the screen would.
    static void reloadQuietly(QWidget *owner);

    bool active() const { return m_active; }
    // Selecting the tab reloads the feed quietly.
    void setActive(bool active);

    // Reloads the feed. A quiet load never shows the loading or error state
    // and leaves the screen as it was when it fails.
    QCoro::Task<> load(bool quiet = false);
    // Opens the composer (media first when asked) and reloads once it closes.
    void compose(bool media = false);
    // Opens the viewer at a group of the viewing list; reloads once it closes.
    void watch(int viewIndex);

    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    UpdatesModel *rows() const { return m_rows; }
    StoryTrayModel *tray() const { return m_tray; }
    QListView *trayView() const { return m_trayView; }
    ChatListView *listView() const { return m_list; }

private:
    static QCoro::Task<> runFirstLoad(QWidget *owner, std::shared_ptr<StoriesFeedScreenLoad> load);
    void finishLoad(bool failed, const std::optional<QString> &error);
    void rebuild();
    void queueChanged();
    void showBody();
    void quietLoad();
    void openRow(const QModelIndex &index);
    void openTrayItem(const QModelIndex &index);
    bool eventFilter(QObject *watched, QEvent *event) override;

    bool m_active;
    bool m_loading = true;
    std::optional<QString> m_error;
    StateStack *m_stack = nullptr;
    QWidget *m_content = nullptr;
    QListView *m_trayView = nullptr;
    StoryTrayModel *m_tray = nullptr;
    ChatListView *m_list = nullptr;
    UpdatesModel *m_rows = nullptr;
    UpdatesRowDelegate *m_delegate = nullptr;
};
