#pragma once

#include "records/UploadState.h"
#include "services/media/MediaUploader.h"

#include <QCoro/QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>

class DriveService;

enum class UploadStatus { Waiting, Uploading, Done, Error, Cancelled };

// One file of the drive's upload queue.
struct DriveUpload {
    QString id;
    // The folder segments and the file's name, joined by "/": what the panel shows.
    QString path;
    QString file;
    // The drive folder that receives the file or its folder tree; none is the top.
    std::optional<QString> targetFolderId;
    // The folders between the target and the file, outermost first.
    QStringList segments;
    double progress = 0;
    UploadStatus status = UploadStatus::Waiting;
    std::optional<QString> error;
    // Set once the transfer finished: a retry only files it again.
    std::optional<QString> mediaId;
    std::shared_ptr<UploadState> state = std::make_shared<UploadState>();
    bool cancelled = false;
};

// The account's queue of files going into the cloud drive: one file at a
// time through the media uploader, each then filed into the drive, folder
// trees recreated on the way. It lives in memory only and goes on after the
// drive screen closes; the newest screen that set its hooks hears the results.
class DriveUploadQueue : public QObject {
    Q_OBJECT
public:
    DriveUploadQueue(DriveService *service, QObject *parent = nullptr);
    ~DriveUploadQueue() override;

    struct File {
        QString path;
        QStringList segments;
    };
    // Drops finished and cancelled uploads, then queues the files in order.
    void add(const QList<File> &files, const std::optional<QString> &targetFolderId);
    void cancel(const QString &uploadId);
    void retry(const QString &uploadId);
    // Drops everything that is neither waiting nor uploading.
    void clear();
    struct InFlight {
        int count = 0;
        double progress = 0;
    };
    InFlight inFlight() const;
    const QList<std::shared_ptr<DriveUpload>> &items() const { return m_items; }
    // Cancels everything; no hook runs and nothing is notified afterwards.
    void dispose();
    bool disposed() const { return m_disposed; }

    // The screen's two hooks (the storage-full one gets the server's refusal), kept with the screen that set
    // them so that an older screen closing does not take away a newer one's.
    void setHooks(QObject *owner, std::function<void()> onUploaded,
                  std::function<void(std::exception_ptr)> onStorageFull);
    void clearHooks(QObject *owner);

signals:
    void changed();

private:
    QCoro::Task<> pump();
    QCoro::Task<> transfer(std::shared_ptr<DriveUpload> upload);
    QCoro::Task<> fileIntoDrive(std::shared_ptr<DriveUpload> upload);
    QCoro::Task<std::optional<QString>> folderFor(std::shared_ptr<DriveUpload> upload);
    QCoro::Task<QString> folderIn(std::optional<QString> parentId, QString name);
    void fail(const std::shared_ptr<DriveUpload> &upload, const std::exception_ptr &error);
    void notify();
    std::shared_ptr<DriveUpload> find(const QString &uploadId) const;

    QPointer<DriveService> m_service;
    std::optional<MediaUploader> m_uploader;
    QList<std::shared_ptr<DriveUpload>> m_items;
    QList<std::shared_ptr<DriveUpload>> m_waiting;
    QHash<QString, QString> m_folderIds;
    QPointer<QObject> m_hookOwner;
    std::function<void()> m_onUploaded;
    std::function<void(std::exception_ptr)> m_onStorageFull;
    bool m_running = false;
    bool m_disposed = false;
    int m_counter = 0;
};
