#pragma once

#include "features/home/HomePage.h"
#include "records/PathCrumb.h"
#include "records/StorageUsage.h"
#include "services/drive/DrivePlace.h"

#include <QCoro/QCoroTask>

#include <QtCore/QPointer>

class DriveBrowser;
class DriveService;
class DriveSidebar;
class QFrame;
class DriveUploadQueue;
class QScrollArea;
class QStackedWidget;
class QTimer;
class RequestsView;
class SharedLinksView;

// The cloud drive: one place at a time, under a bar that names the place,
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
    // Clears a selection, else goes up one level, else closes.
    void goBack();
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

protected:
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
    void showUsagePage();
    void go(DriveSection section, bool keepCategory = true);
    void applyWidth();

    QPointer<DriveService> m_drive;
    DriveSidebar *m_sidebar = nullptr;
    DriveSidebar *m_chips = nullptr;
    QFrame *m_sidebarRule = nullptr;
    QPointer<DriveUploadQueue> m_uploads;
    DriveBrowser *m_browser = nullptr;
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
};
