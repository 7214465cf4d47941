#pragma once

#include "records/StorageUsage.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <optional>

class DriveService;
class QWidget;

// The drive screen's ways to put things into the drive: chosen files (any,
// or photos and videos only), a whole folder from the disk with its
// sub-folders, and a new empty folder. Files go to the upload queue, all to
// the screen's target folder; uploads are refused up front while the usage
// the screen holds says storage is full.
class DriveUploadControls : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The folder uploads and new folders go to; none is the top.
        std::function<std::optional<QString>()> target;
        std::function<std::optional<StorageUsage>()> usage;
        // A new folder was made (the screen shows it).
        std::function<void()> folderCreated;
    };

    DriveUploadControls(QWidget *context, DriveService *drive, Hooks hooks);

    QCoro::Task<> uploadFiles(bool gallery = false);
    QCoro::Task<> uploadFolder();
    QCoro::Task<> newFolder();
    // Whether uploads are refused now; shows the storage-full dialog when so.
    bool refuseIfFull();
    // The narrow layout's sheet: "File", "Photos and videos", "New folder".
    void showUploadSheet();

    // The system's folder chooser, or a replacement (tests); an empty
    // function restores the system one. A cancelled choice answers empty.
    using FolderPicker = std::function<QCoro::Task<QString>(QWidget *context)>;
    static void setFolderPicker(FolderPicker picker);

private:
    QPointer<QWidget> m_context;
    QPointer<DriveService> m_drive;
    Hooks m_hooks;
};
