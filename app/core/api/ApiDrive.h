#pragma once

#include "records/AccessRequest.h"
#include "records/ChatFilesPage.h"
#include "records/DriveItem.h"
#include "records/DriveListing.h"
#include "records/PublicShare.h"
#include "records/ShareLink.h"
#include "records/SharedWithMePage.h"
#include "records/StorageUsage.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

class ApiService;

// What a drive listing asks for; empty values stay out of the query.
struct DriveListQuery {
    // Only when browsing a folder of the "all" section without a search.
    std::optional<QString> parentId;
    // "all", "recent", "starred" or "trash".
    QString view = QStringLiteral("all");
    std::optional<QString> q;
    // "name", "date", "size" or "type", with "asc" or "desc".
    std::optional<QString> sort;
    std::optional<QString> order;
    std::optional<QString> cursor;
};

// A partial change of a drive item: renaming sends only the name, starring
// only the flag, moving the parent or moveToRoot.
struct DriveItemUpdate {
    std::optional<QString> name;
    std::optional<QString> parentId;
    // Sends "parent_id": null (the top level), over any parentId.
    bool moveToRoot = false;
    std::optional<bool> starred;
};

// A partial change of a sharing link.
struct ShareLinkUpdate {
    std::optional<LinkAccess> access;
    std::optional<QString> password;
    std::optional<QDateTime> expiresAt;
    // Sends "expires_at": null (never expires), over any expiresAt.
    bool clearExpiry = false;
    std::optional<bool> disabled;
};

// The account's sharing links, one page.
struct MyLinksPage {
    QList<ShareLink> links;
    std::optional<QString> nextCursor;
};

// The personal cloud drive, its sharing links and access requests, the public
// page of a share code and the storage figures.
class ApiDrive {
public:
    ApiDrive() = delete;

    // --- drive items -------------------------------------------------------------------
    static QCoro::Task<DriveListing> listDriveItems(ApiService &api, DriveListQuery query = {});
    static QCoro::Task<DriveItem> addToDrive(ApiService &api, QString mediaId,
                                             std::optional<QString> parentId = std::nullopt);
    // A media object of a chat saved into the drive.
    static QCoro::Task<DriveItem> saveToDrive(ApiService &api, QString mediaId);
    static QCoro::Task<DriveItem> createDriveFolder(ApiService &api, QString name,
                                                    std::optional<QString> parentId);
    static QCoro::Task<DriveItem> updateDriveItem(ApiService &api, QString itemId, DriveItemUpdate update);
    static QCoro::Task<DriveItem> trashDriveItem(ApiService &api, QString itemId);
    static QCoro::Task<DriveItem> restoreDriveItem(ApiService &api, QString itemId);
    // Deletes the item for good; "in_chats" while chats still show the file.
    static QCoro::Task<> deleteDriveItem(ApiService &api, QString itemId);
    static QCoro::Task<> emptyDriveTrash(ApiService &api);
    static QCoro::Task<SharedWithMePage> listSharedWithMe(ApiService &api, std::optional<QString> cursor);
    // direction "sent" or "received"; category "photos", "videos", "audio",
    // "documents" or none for all files.
    static QCoro::Task<ChatFilesPage> listChatFiles(ApiService &api, QString direction,
                                                    std::optional<QString> category,
                                                    std::optional<QString> cursor,
                                                    std::optional<QString> query);

    // --- sharing links and access requests -----------------------------------------------
    static QCoro::Task<QList<ShareLink>> listItemLinks(ApiService &api, QString itemId);
    static QCoro::Task<MyLinksPage> listMyLinks(ApiService &api,
                                                std::optional<QString> cursor = std::nullopt);
    static QCoro::Task<ShareLink> createShareLink(ApiService &api, QString itemId, LinkAccess access,
                                                  std::optional<QDateTime> expiresAt,
                                                  std::optional<QString> password);
    static QCoro::Task<ShareLink> updateShareLink(ApiService &api, QString linkId, ShareLinkUpdate update);
    static QCoro::Task<> deleteShareLink(ApiService &api, QString linkId);
    static QCoro::Task<QList<AccessRequest>> listAccessRequests(ApiService &api,
                                                                QString status = QStringLiteral("pending"));
    // The decided request.
    static QCoro::Task<AccessRequest> decideAccessRequest(ApiService &api, QString requestId, bool approve);

    // --- public share by link code --------------------------------------------------------
    // The code comes from links anyone can send, so it always travels as one
    // escaped path segment. The unlock token goes as "X-Unlock-Token" when given.
    static QCoro::Task<PublicShare> getPublicShare(ApiService &api, QString code,
                                                   std::optional<QString> cursor = std::nullopt,
                                                   std::optional<QString> folderId = std::nullopt,
                                                   std::optional<QString> unlockToken = std::nullopt);
    // The unlock token for the later reads, downloads and saves.
    static QCoro::Task<QString> unlockShare(ApiService &api, QString code, QString password);
    static QCoro::Task<AccessStatus> requestShareAccess(ApiService &api, QString code);
    // The address to fetch the file from (absolute or relative to the API origin).
    static QCoro::Task<QString> shareDownloadUrl(ApiService &api, QString code, std::optional<QString> itemId,
                                                 std::optional<QString> ticket,
                                                 std::optional<QString> unlockToken);
    // The copy in the account's own drive; no item id saves the shared item itself.
    static QCoro::Task<DriveItem> saveSharedToDrive(ApiService &api, QString code,
                                                    std::optional<QString> itemId,
                                                    std::optional<QString> unlockToken);
    static QCoro::Task<> reportShare(ApiService &api, QString code, QString reasonCode,
                                     std::optional<QString> details);

    // --- storage ---------------------------------------------------------------------------
    static QCoro::Task<StorageUsage> getStorageUsage(ApiService &api);
};
