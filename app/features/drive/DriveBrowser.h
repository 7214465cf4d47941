#pragma once

#include "features/drive/DriveActions.h"
#include "records/PathCrumb.h"
#include "services/drive/DrivePlace.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class DriveActionPill;
class DriveListModel;
class DriveListView;
class DriveRowFilter;
class DriveService;
class DriveSelectionFade;
class DriveThumbnails;
class DriveTileDelegate;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The scrolling list or grid of one drive place: loads it page by page while
// less than 600 px remain below the view, filters and orders what the server
// cannot, selects rows (with the floating action bar), opens folders and
// files and hands row actions to the drive actions.
class DriveBrowser : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(QString folderId)> openFolder;
        std::function<void(ChatFolder)> openChatFolder;
        std::function<void(QList<PathCrumb>)> path;
        std::function<void(bool)> selecting;
        std::function<void()> usageChanged;
        std::function<void(QString chatId, QString messageId)> openChat;
        // Where uploads are offered; empty elsewhere.
        std::function<void()> upload;
        std::function<void()> manageStorage;
    };

    DriveBrowser(DriveService *drive, Hooks hooks, QWidget *parent = nullptr);

    // A new place drops what is shown, clears the selection, scrolls to the
    // top and loads; the same place changes nothing.
    void setPlace(const DrivePlace &place);
    const DrivePlace &place() const;
    // "grid", "list" or none for automatic.
    void setLayoutChoice(const std::optional<QString> &layout);
    void setWide(bool wide);
    bool isWide() const { return m_wide; }
    void setChatSort(ChatFileSort sort);
    // Views above the rows (usage, breadcrumb, banners, filters).
    void addHeader(QWidget *header);
    // Loads the first page again.
    void reload();
    // Whether rows were selected; empties the selection.
    bool clearSelection();

    DriveListModel *model() const { return m_model; }
    DriveRowFilter *filter() const { return m_filter; }
    DriveListView *view() const { return m_view; }
    DriveThumbnails *thumbnails() const { return m_thumbnails; }
    DriveActionPill *actionBar() const { return m_actionBar; }
    DriveSelectionFade *fade() const { return m_fade; }
    bool gridShown() const;
    // The actions of this browser for rows.
    DriveActions actions() const;

    // Opening a row: folders, chat folders, files (or the row's menu).
    void open(const QModelIndex &index);
    void showMenu(const QModelIndex &index, std::optional<QPoint> globalPos);

signals:
    // The shown state changed (tests and the screen wait on it).
    void shown();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    // The empty text shows (under the two chat folders, or alone).
    bool emptyShown() const;
    void refreshEmpty();
    void refreshFooter();
    void refreshLayout();
    void refreshActionBar();
    void placeActionBar();
    void fillCheck();
    void maybeLoadMore();
    bool mayOpen(const DriveRow &row) const;
    QString emptyText() const;
    QWidget *buildTrashLine();
    QWidget *buildColumns();

    QPointer<DriveService> m_drive;
    Hooks m_hooks;
    DriveListModel *m_model = nullptr;
    DriveRowFilter *m_filter = nullptr;
    DriveListView *m_view = nullptr;
    DriveTileDelegate *m_delegate = nullptr;
    DriveThumbnails *m_thumbnails = nullptr;
    DriveSelectionFade *m_fade = nullptr;
    QVBoxLayout *m_headers = nullptr;
    QLabel *m_searchHint = nullptr;
    QWidget *m_trashLine = nullptr;
    QWidget *m_columns = nullptr;
    QWidget *m_skeleton = nullptr;
    QWidget *m_errorHost = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_footer = nullptr;
    DriveActionPill *m_actionBar = nullptr;
    std::optional<QString> m_layout;
    bool m_wide = false;
};
