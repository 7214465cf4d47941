#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class DriveService;
class QListView;
class QStackedWidget;
class SharedLinkDelegate;
class SharedLinksModel;
class TrailingRowProxy;

// The Shared links section: the user's links, further pages loaded while
// less than 600 px remain below the visible rows (also right after a page
// that leaves the window unfilled). A row opens the link's share sheet;
// when it closes, that item's links are fetched again and patched in.
class SharedLinksView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPrefetch = 600;

    explicit SharedLinksView(DriveService *drive, QWidget *parent = nullptr);

    SharedLinksModel *model() const { return m_model; }
    QListView *list() const { return m_list; }
    // Loads the first page again; the links shown stay until it comes.
    void reload();
    // Opens the share sheet of the link at that row.
    void open(const QModelIndex &index);

signals:
    // The shown state changed (tests wait on it).
    void shown();

private:
    void refresh();
    void refreshFooter();
    void fillCheck();

    QPointer<DriveService> m_drive;
    SharedLinksModel *m_model = nullptr;
    SharedLinkDelegate *m_delegate = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_skeleton = nullptr;
    QWidget *m_errorHost = nullptr;
    QWidget *m_content = nullptr;
    QListView *m_list = nullptr;
    QWidget *m_empty = nullptr;
    TrailingRowProxy *m_rows = nullptr;
};
