#pragma once

#include "features/home/HomePage.h"
#include "records/PathCrumb.h"
#include "records/StorageUsage.h"
#include "services/drive/DrivePlace.h"

#include <QCoro/QCoroTask>

#include <QtCore/QPointer>

class DriveBrowser;
class DriveService;
class DriveUploadQueue;
class QTimer;

// The cloud drive: one place at a time through its browser, under a plain
// bar that names the place. While open it keeps the upload queue's hooks,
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

signals:
    void usageLoaded();

private:
    void loadUsage();
    QCoro::Task<> loadUsageNow();
    void onDriveEvent(const QString &name);
    void reloadListing();
    void showTitle();

    QPointer<DriveService> m_drive;
    QPointer<DriveUploadQueue> m_uploads;
    DriveBrowser *m_browser = nullptr;
    DrivePlace m_place;
    QList<PathCrumb> m_path;
    QTimer *m_usageTimer = nullptr;
    std::optional<StorageUsage> m_usage;
    std::optional<QString> m_usageError;
    bool m_selecting = false;
};
