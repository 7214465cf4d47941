#pragma once

#include "DrivePlace.h"
#include "DriveRow.h"
#include "core/api/ApiDrive.h"
#include "records/AccessRequest.h"
#include "records/ChatFilesPage.h"
#include "records/DriveItem.h"
#include "records/DriveListing.h"
#include "records/Media.h"
#include "records/Message.h"
#include "records/RemovedFile.h"
#include "records/ShareLink.h"
#include "records/SharedWithMePage.h"
#include "records/StorageUsage.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <optional>

class ApiService;
class ChatsStore;

// One page of a drive place as the browser shows it.
struct DrivePage {
    std::optional<QString> cursor;
    QList<PathCrumb> path;
    QList<DriveRow> rows;
};
class DriveUploadQueue;
class WebSocketService;
class WsEvent;

// The account's cloud drive: every drive call, the last known storage usage,
// the storage-request count and the drive's socket events. One per account:
// the app scope makes it on first use and drops it when the account changes;
// an answer that arrives after that is dropped with the service (OwnerGone).
class DriveService : public QObject {
    Q_OBJECT
public:
    DriveService(ApiService *api, WebSocketService *ws, ChatsStore *store, QObject *parent = nullptr);
    ~DriveService() override;

    // The account's upload queue, made on first use; it lives as long as the
    // service.
    DriveUploadQueue *uploads();
    ApiService *api() const { return m_api; }
    // Stops the queue and every listener; the service answers nothing more.
    void dispose();
    bool disposed() const { return m_disposed; }

    // ---- listings ---------------------------------------------------------------
    // One page of the place (none: the first) as rows: a chat folder's files,
    // the entries shared with the user, or a drive listing.
    QCoro::Task<DrivePage> loadPage(DrivePlace place, std::optional<QString> cursor);
    QCoro::Task<DriveListing> listItems(DriveListQuery query);
    QCoro::Task<ChatFilesPage> listChatFiles(QString direction, std::optional<QString> category,
                                             std::optional<QString> cursor, std::optional<QString> query);
    QCoro::Task<SharedWithMePage> listSharedWithMe(std::optional<QString> cursor);

    // ---- changes ------------------------------------------------------------------
    QCoro::Task<DriveItem> addToDrive(QString mediaId, std::optional<QString> parentId = std::nullopt);
    // A chat file added to the user's cloud storage.
    QCoro::Task<DriveItem> saveToDrive(QString mediaId);
    QCoro::Task<DriveItem> createFolder(QString name, std::optional<QString> parentId);
    QCoro::Task<DriveItem> updateItem(QString itemId, DriveItemUpdate update);
    QCoro::Task<DriveItem> trashItem(QString itemId);
    QCoro::Task<DriveItem> restoreItem(QString itemId);
    QCoro::Task<> deleteItem(QString itemId);
    QCoro::Task<> emptyTrash();
    // Deletes a file that chats still show: "allow_requests" or "for_good".
    QCoro::Task<> deleteMedia(QString mediaId, QString mode);

    // Posts a stored file into a chat and shows it there as the user's own
    // message. `kind` is "image", "video", "audio" or "document".
    QCoro::Task<Message> sendToChat(QString chatId, QString kind, QString mediaId);

    // ---- links ----------------------------------------------------------------------
    // The drive item that holds this very media, or none: looked up by its
    // file name through every page of results, a nameless one in the root.
    QCoro::Task<std::optional<DriveItem>> itemForMedia(Media media);
    QCoro::Task<QList<ShareLink>> itemLinks(QString itemId);
    QCoro::Task<ShareLink> createShareLink(QString itemId, LinkAccess access,
                                           std::optional<QDateTime> expiresAt,
                                           std::optional<QString> password);
    QCoro::Task<ShareLink> updateShareLink(QString linkId, ShareLinkUpdate update);
    QCoro::Task<> deleteShareLink(QString linkId);
    // The user's links, one page (none: the first).
    QCoro::Task<MyLinksPage> myLinks(std::optional<QString> cursor);

    // ---- requests ---------------------------------------------------------------------
    // Access requests to approval-only links: "pending" or "approved".
    QCoro::Task<QList<AccessRequest>> accessRequests(QString status = QStringLiteral("pending"));
    QCoro::Task<> decideAccessRequest(QString requestId, bool approve);
    // Files removed from chats that people asked for.
    QCoro::Task<QList<RemovedFile>> removedFiles();
    QCoro::Task<> closeFileRequests(QString mediaId);
    // Uploads the file unchanged (progress 0 to 1) and puts the removed media
    // back from it.
    QCoro::Task<> restoreRemovedFile(QString mediaId, QString path, std::function<void(double)> progress);
    // Access requests plus removed files with open requests and at least one.
    static qint64 requestCount(const QList<AccessRequest> &access, const QList<RemovedFile> &removed);
    // The count the drawer and the settings row show, as a list just loaded it.
    void setStorageRequests(qint64 count);

    // ---- storage ----------------------------------------------------------------------
    // Loads the usage and keeps it as the last known one.
    QCoro::Task<StorageUsage> loadUsage();
    // The last loaded usage with the figures "storage.usage" pushed since.
    std::optional<StorageUsage> lastUsage() const;
    // The pending access requests and asked-for removed files; the chat store
    // keeps the count for the drawer and the settings row.
    qint64 storageRequestCount() const;
    QCoro::Task<> refreshStorageRequests();

signals:
    // The drive's socket events: "storage.usage", "media.removed_by_owner",
    // "media.restored", "media.requested", "share.access_requested" and
    // "share.access_decided".
    void driveEvent(const QString &name, const QJsonObject &data);

private:
    // A guard against a server that keeps answering the same cursor.
    static constexpr int kMaxLookupPages = 200;
    void onEvent(const WsEvent &event);
    ApiService &server() const;

    ApiService *m_api = nullptr;
    QPointer<ChatsStore> m_store;
    DriveUploadQueue *m_uploads = nullptr;
    std::optional<StorageUsage> m_usage;
    bool m_disposed = false;
};
