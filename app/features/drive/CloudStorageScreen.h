#pragma once

#include "features/home/HomePage.h"
#include "records/PathCrumb.h"
#include "records/StorageUsage.h"
#include "services/drive/ChatViewChoices.h"
#include "services/drive/DrivePlace.h"

#include <QCoro/QCoroTask>

#include <QtCore/QPointer>

#include <functional>

class DriveBreadcrumb;
class DriveBrowser;
class DriveToolbar;
class QLineEdit;
class QMenu;
class DriveService;
class DriveSidebar;
class DriveUploadControls;
class QToolButton;
class UploadQueuePanel;
class QFrame;
class DriveUploadQueue;
class QScrollArea;
class QStackedWidget;
class QTimer;
class RequestsView;
class SharedLinksView;

// The cloud drive: one place at a time, under a toolbar with the breadcrumb,
// the search, the sort and the grid/list switch (in the app bar when narrow),
// beside its sections (a column when wide, chips when narrow): the browser for the sections of files, the
// shared links, the requests and the usage page for the others. While open it keeps the upload queue's hooks,
// the usage figures (reloaded 500 ms after the last "storage.usage") and
// follows the drive's events; uploads go on after it closes.
class CloudStorageScreen : public HomePage {
    Q_OBJECT
public:
    explicit CloudStorageScreen(DriveSection section = DriveSection::All, QWidget *parent = nullptr);
    ~CloudStorageScreen() override;

    const DrivePlace &place() const { return m_place; }
    void setPlace(const DrivePlace &place);
    DriveBrowser *browser() const { return m_browser; }
    const std::optional<StorageUsage> &usage() const { return m_usage; }
    const std::optional<QString> &usageError() const { return m_usageError; }
    bool selecting() const { return m_selecting; }
    // Clears a selection, else leaves the search, else goes up one level,
    // else closes.
    void goBack();
    // One step of a back request inside the screen (a selection, a search,
    // a chat folder, a folder); false when there is none left.
    bool stepBack();
    // "Show in chat": the chat opens in the app, not inside the drive.
    void openChat(const QString &chatId, const QString &messageId);
    // Loads what the section shows again (the refresh button and F5).
    void refresh();
    // The usage category whose files are listed, or none.
    void setCategory(std::optional<UsageCategory> category);
    SharedLinksView *linksView() const { return m_links; }
    RequestsView *requestsView() const { return m_requests; }
    QWidget *usagePage() const;
    // At least 720 px: the sections in a column with the usage meter at its
    // foot; narrower: a row of section chips.
    static constexpr int kWideFrom = 720;
    bool wide() const;
    DriveSidebar *sidebar() const { return m_sidebar; }
    DriveSidebar *sectionChips() const { return m_chips; }
    // Uploads go to the folder shown in All files, else to the top.
    bool canUpload() const;
    std::optional<QString> uploadTarget() const;
    DriveUploadControls *uploadControls() const { return m_controls; }
    UploadQueuePanel *uploadPanel() const { return m_panel; }
    QToolButton *uploadFab() const { return m_fab; }
    // Opens a chat folder with the filter and sort it was last left with.
    void openChatFolder(ChatFolder folder);
    // Remembers a chat folder's filter or sort and shows it that way.
    void setChatView(ChatFolder folder, std::optional<ChatFileFilter> filter,
                     std::optional<ChatFileSort> sort);
    ChatViewChoices::View chatView(ChatFolder folder) const { return m_chatViews.view(folder); }
    // The sort button of the layout shown: the chat sort in a chat folder, else the drive sort.
    QToolButton *chatSortButton() const;
    DriveToolbar *toolbar() const { return m_toolbar; }
    DriveToolbar *narrowBar() const { return m_bar; }
    // The breadcrumb over the rows of the narrow layout while a folder is open.
    DriveBreadcrumb *narrowBreadcrumb() const { return m_narrowCrumbs; }
    // The search of the layout shown: a change searches 300 ms after the last one.
    QLineEdit *searchField() const;
    bool searchOpen() const { return m_searchOpen; }
    // Whether an edit of the search waits for its debounce.
    bool queryPending() const;
    // "grid", "list" or none: the browser picks.
    const std::optional<QString> &layoutChoice() const { return m_layoutChoice; }
    void setLayoutChoice(const std::optional<QString> &layout);
    // The drive sort menu ("Name", "Upload date", "Size", "Type"), or the chat
    // sort menu in a chat folder; the caller owns it.
    QMenu *sortMenu();
    void setSort(const QString &key, const QString &order);
    // The dialog form's close: a close button in the bar.
    void setCloseAction(std::function<void()> close);
    static constexpr int kQueryDelayMs = 300;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

signals:
    void usageLoaded();

private:
    void loadUsage();
    QCoro::Task<> loadUsageNow();
    void onDriveEvent(const QString &name);
    void reloadListing();
    void showTitle();
    void showSection();
    void showHeaders();
    // The short usage header (narrow only) and the storage banner.
    void addUsageHeaders();
    void showUsagePage();
    // Moves to another place: the search closes and empties; the sort stays, and the category too unless told
    // otherwise or a chat folder opens (a chat folder opens as it was last left).
    void go(DriveSection section, const std::optional<QString> &folderId = std::nullopt,
            std::optional<ChatFolder> chatFolder = std::nullopt, bool keepCategory = true);
    // A folder opened from the rows shown: one crumb further when known.
    void stepInto(const QString &folderId);
    void applyWidth();
    void addUploadEntries();
    void showUploadEntries();
    void addChatFilters();
    void addFilterLine();
    void onQuery(const QString &text);
    void runQuery();
    void showToolbar();
    void showSortMenu();

    QPointer<DriveService> m_drive;
    DriveSidebar *m_sidebar = nullptr;
    DriveSidebar *m_chips = nullptr;
    QFrame *m_sidebarRule = nullptr;
    QPointer<DriveUploadQueue> m_uploads;
    DriveBrowser *m_browser = nullptr;
    // The layout the browser and the headers were last given.
    std::optional<bool> m_appliedWide;
    QStackedWidget *m_sections = nullptr;
    QWidget *m_headers = nullptr;
    SharedLinksView *m_links = nullptr;
    RequestsView *m_requests = nullptr;
    QScrollArea *m_usagePage = nullptr;
    DrivePlace m_place;
    QList<PathCrumb> m_path;
    QTimer *m_usageTimer = nullptr;
    std::optional<StorageUsage> m_usage;
    std::optional<QString> m_usageError;
    bool m_selecting = false;
    ChatViewChoices m_chatViews;
    DriveUploadControls *m_controls = nullptr;
    UploadQueuePanel *m_panel = nullptr;
    QToolButton *m_fab = nullptr;
    DriveToolbar *m_toolbar = nullptr;
    DriveToolbar *m_bar = nullptr;
    QFrame *m_toolbarRule = nullptr;
    DriveBreadcrumb *m_narrowCrumbs = nullptr;
    QTimer *m_queryTimer = nullptr;
    QString m_pendingQuery;
    bool m_searchOpen = false;
    std::optional<QString> m_layoutChoice;
    std::function<void()> m_close;
};
