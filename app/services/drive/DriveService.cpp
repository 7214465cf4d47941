/*
 * Connects the drive screens with the server's drive, media and message calls. Requests made here
 * directly are coroutines that take the API from server(), which throws once the service is
 * disposed, and await the answer through whileAlive(). loadPage() picks one of three listings and
 * turns the result into rows of one form. Usage figures and request counts are shared with the
 * chats store, which may be absent, and chosen socket events are passed on as driveEvent.
 */
#include "DriveService.h"

#include "DriveTexts.h"
#include "DriveUploadQueue.h"
#include "core/Async.h"
#include "core/api/ApiMedia.h"
#include "core/api/ApiMessages.h"
#include "core/net/ApiException.h"
#include "core/net/ApiService.h"
#include "core/net/WebSocketService.h"
#include "core/net/WsEvent.h"
#include "services/chats/ChatsStore.h"
#include "services/media/MediaUploader.h"

#include <QtCore/QSet>

using namespace Qt::StringLiterals;

DriveService::DriveService(ApiService *api, WebSocketService *ws, ChatsStore *store, QObject *parent)
    : QObject(parent), m_api(api), m_store(store)
{
    if (ws)
        connect(ws, &WebSocketService::eventReceived, this, &DriveService::onEvent);
}

DriveService::~DriveService()
{
    dispose();
}

DriveUploadQueue *DriveService::uploads()
{
    // Made on first use, so dispose() has a queue to stop only if one was asked for.
    if (!m_uploads)
        m_uploads = new DriveUploadQueue(this, this);
    return m_uploads;
}

void DriveService::dispose()
{
    if (m_disposed)
        return;
    // Set before the queue is disposed, so a request made while it shuts down already fails in
    // server().
    m_disposed = true;
    if (m_uploads)
        m_uploads->dispose();
    // Without arguments this cuts the receivers of this object's own signals, so those connected
    // so far hear no later driveEvent.
    disconnect();
}

// A missing API and a disposed service both count as an unreachable server. The callers here are
// coroutines, so the exception surfaces when their task is awaited.
ApiService &DriveService::server() const
{
    if (!m_api || m_disposed)
        throw ApiException::unreachable();
    return *m_api;
}

void DriveService::onEvent(const WsEvent &event)
{
    // Other events are ignored; these six go on with their name and data unchanged.
    static const QSet<QString> drive{u"storage.usage"_s,          u"media.removed_by_owner"_s,
                                     u"media.restored"_s,         u"media.requested"_s,
                                     u"share.access_requested"_s, u"share.access_decided"_s};
    if (drive.contains(event.event()))
        emit driveEvent(event.event(), event.data());
}

QCoro::Task<DrivePage> DriveService::loadPage(DrivePlace place, std::optional<QString> cursor)
{
    // An empty search text means no search, and is sent as none rather than as an empty string.
    const std::optional<QString> query = place.query.isEmpty() ? std::nullopt : std::optional(place.query);
    DrivePage page;
    // A chat folder counts only under All files; in another section the field is ignored.
    if (place.section == DriveSection::All && place.chatFolder) {
        const ChatFilesPage files =
            co_await listChatFiles(DriveNames::chatFolderName(*place.chatFolder),
                                   DriveTexts::serverCategory(place.filter), cursor, query);
        page.cursor = files.nextCursor;
        page.rows.reserve(files.files.size());
        for (const ChatFile &file : files.files)
            page.rows.append(DriveRow::chatFile(file, *place.chatFolder));
        co_return page;
    }
    // Neither the query nor the sort fields reach this request.
    if (place.section == DriveSection::Shared) {
        // The server cannot search these: the browser filters what it loaded.
        const SharedWithMePage shared = co_await listSharedWithMe(cursor);
        page.cursor = shared.nextCursor;
        page.rows.reserve(shared.items.size());
        for (const SharedWithMe &entry : shared.items)
            page.rows.append(DriveRow::shared(entry));
        co_return page;
    }
    DriveListQuery list;
    // A search is sent without the open folder, and so is any other section.
    if (place.section == DriveSection::All && !query)
        list.parentId = place.folderId;
    list.view = DriveNames::sectionName(place.section);
    list.q = query;
    list.sort = place.sort;
    list.order = place.order;
    list.cursor = cursor;
    // Not const, so the items below can be moved into their rows instead of copied.
    DriveListing listing = co_await listItems(list);
    page.cursor = listing.nextCursor;
    page.path = listing.path;
    page.rows.reserve(listing.items.size());
    for (DriveItem &item : listing.items)
        page.rows.append(DriveRow::fromItem(std::move(item)));
    co_return page;
}

QCoro::Task<DriveListing> DriveService::listItems(DriveListQuery query)
{
    co_return co_await whileAlive(this, ApiDrive::listDriveItems(server(), std::move(query)));
}

QCoro::Task<ChatFilesPage> DriveService::listChatFiles(QString direction, std::optional<QString> category,
                                                       std::optional<QString> cursor,
                                                       std::optional<QString> query)
{
    co_return co_await whileAlive(this,
                                  ApiDrive::listChatFiles(server(), direction, category, cursor, query));
}

QCoro::Task<SharedWithMePage> DriveService::listSharedWithMe(std::optional<QString> cursor)
{
    co_return co_await whileAlive(this, ApiDrive::listSharedWithMe(server(), cursor));
}

QCoro::Task<DriveItem> DriveService::addToDrive(QString mediaId, std::optional<QString> parentId)
{
    co_return co_await whileAlive(this, ApiDrive::addToDrive(server(), mediaId, parentId));
}

QCoro::Task<DriveItem> DriveService::saveToDrive(QString mediaId)
{
    co_return co_await whileAlive(this, ApiDrive::saveToDrive(server(), mediaId));
}

QCoro::Task<DriveItem> DriveService::createFolder(QString name, std::optional<QString> parentId)
{
    co_return co_await whileAlive(this, ApiDrive::createDriveFolder(server(), name, parentId));
}

QCoro::Task<DriveItem> DriveService::updateItem(QString itemId, DriveItemUpdate update)
{
    co_return co_await whileAlive(this, ApiDrive::updateDriveItem(server(), itemId, update));
}

QCoro::Task<DriveItem> DriveService::trashItem(QString itemId)
{
    co_return co_await whileAlive(this, ApiDrive::trashDriveItem(server(), itemId));
}

QCoro::Task<DriveItem> DriveService::restoreItem(QString itemId)
{
    co_return co_await whileAlive(this, ApiDrive::restoreDriveItem(server(), itemId));
}

QCoro::Task<> DriveService::deleteItem(QString itemId)
{
    co_await whileAlive(this, ApiDrive::deleteDriveItem(server(), itemId));
}

QCoro::Task<> DriveService::emptyTrash()
{
    co_await whileAlive(this, ApiDrive::emptyDriveTrash(server()));
}

QCoro::Task<> DriveService::deleteMedia(QString mediaId, QString mode)
{
    co_await whileAlive(this, ApiMedia::deleteMedia(server(), mediaId, mode));
}

QCoro::Task<Message> DriveService::sendToChat(QString chatId, QString kind, QString mediaId)
{
    const Message message = co_await whileAlive(
        this, ApiMessages::sendMedia(server(), chatId, kind, mediaId, std::nullopt, std::nullopt));
    // Reached only when the request succeeded: a failed send throws above and leaves the store
    // unchanged.
    if (m_store)
        m_store->appendOwnMessage(chatId, message);
    co_return message;
}

// Finds the drive item that holds the given media by paging through a listing and comparing media
// ids, since the name only narrows the search and may be shared by several files. Answers none
// when no page read holds it.
QCoro::Task<std::optional<DriveItem>> DriveService::itemForMedia(Media media)
{
    // A named file is searched for by its name; a nameless one can only have
    // been put in the root, where sharing adds it. Every page is read: the
    // file may be anywhere in the results.
    DriveListQuery query;
    if (media.fileName && !media.fileName->isEmpty())
        query.q = *media.fileName;
    // The page limit ends the search even if the server keeps naming further pages.
    for (int pages = 0; pages < kMaxLookupPages; ++pages) {
        const DriveListing listing = co_await listItems(query);
        for (const DriveItem &item : listing.items) {
            if (item.media && item.media->id == media.id)
                co_return item;
        }
        // A cursor equal to the one just used would ask for the same page again, so it ends the
        // search like a missing one.
        if (!listing.nextCursor || listing.nextCursor == query.cursor)
            break;
        query.cursor = listing.nextCursor;
    }
    co_return std::nullopt;
}

QCoro::Task<QList<ShareLink>> DriveService::itemLinks(QString itemId)
{
    co_return co_await whileAlive(this, ApiDrive::listItemLinks(server(), itemId));
}

QCoro::Task<ShareLink> DriveService::createShareLink(QString itemId, LinkAccess access,
                                                     std::optional<QDateTime> expiresAt,
                                                     std::optional<QString> password)
{
    co_return co_await whileAlive(this,
                                  ApiDrive::createShareLink(server(), itemId, access, expiresAt, password));
}

QCoro::Task<ShareLink> DriveService::updateShareLink(QString linkId, ShareLinkUpdate update)
{
    co_return co_await whileAlive(this, ApiDrive::updateShareLink(server(), linkId, std::move(update)));
}

QCoro::Task<> DriveService::deleteShareLink(QString linkId)
{
    co_await whileAlive(this, ApiDrive::deleteShareLink(server(), linkId));
}

QCoro::Task<StorageUsage> DriveService::loadUsage()
{
    StorageUsage usage = co_await whileAlive(this, ApiDrive::getStorageUsage(server()));
    // Kept whole for lastUsage(); the store below is given only the used and limit figures.
    m_usage = usage;
    // The store's figures are the last known usage for every screen.
    if (m_store)
        m_store->setStorageFigures(usage.used, usage.limit);
    co_return usage;
}

std::optional<StorageUsage> DriveService::lastUsage() const
{
    // The store follows "storage.usage" for the drawer; its figures are the
    // newer ones once they arrived.
    const auto &figures = m_store ? m_store->storageFigures() : std::nullopt;
    // Say loadUsage() kept 40 used and the store has since moved to 55: the kept usage is answered
    // with 55 in place of 40.
    if (m_usage && figures)
        return m_usage->withFigures(figures->used, figures->limit);
    // Nothing was loaded yet, so the two figures are set on an otherwise default usage.
    if (figures) {
        StorageUsage usage;
        return usage.withFigures(figures->used, figures->limit);
    }
    return m_usage;
}

qint64 DriveService::storageRequestCount() const
{
    // Without a store the count reads as zero, not as unknown.
    return m_store ? m_store->storageRequestCount() : 0;
}

QCoro::Task<> DriveService::refreshStorageRequests()
{
    // With no store there is nothing to refresh, and the task simply completes.
    if (m_store)
        co_await whileAlive(this, m_store->refreshStorageRequests());
}

QCoro::Task<MyLinksPage> DriveService::myLinks(std::optional<QString> cursor)
{
    co_return co_await whileAlive(this, ApiDrive::listMyLinks(server(), cursor));
}

QCoro::Task<QList<AccessRequest>> DriveService::accessRequests(QString status)
{
    co_return co_await whileAlive(this, ApiDrive::listAccessRequests(server(), status));
}

QCoro::Task<> DriveService::decideAccessRequest(QString requestId, bool approve)
{
    co_await whileAlive(this, ApiDrive::decideAccessRequest(server(), requestId, approve));
}

QCoro::Task<QList<RemovedFile>> DriveService::removedFiles()
{
    co_return co_await whileAlive(this, ApiMedia::listRemovedFiles(server()));
}

QCoro::Task<> DriveService::closeFileRequests(QString mediaId)
{
    co_await whileAlive(this, ApiMedia::closeFileRequests(server(), mediaId));
}

// Works in two steps: the file is uploaded as new media, then the server is asked to restore the
// removed one with the new id. If the upload throws, the restore request is never sent.
QCoro::Task<> DriveService::restoreRemovedFile(QString mediaId, QString path,
                                               std::function<void(double)> progress)
{
    // Lives in the coroutine's frame, so it outlasts the awaited upload.
    MediaUploader uploader(server());
    const QString mimeType = MediaUploader::inspect(path, true).second;
    MediaUploader::Options options;
    // The bytes go up as they are: a photo is not re-encoded.
    options.asFile = true;
    options.onProgress = std::move(progress);
    const Media uploaded = co_await whileAlive(this, uploader.upload(path, mimeType, options));
    co_await whileAlive(this, ApiMedia::restoreRemovedFile(server(), mediaId, uploaded.id));
}

// Counts each access request, but a removed file once however many ask for it. With 2 access
// requests and files that are open with 4 requests, open with 0 and closed with 5, the result is
// 3.
qint64 DriveService::requestCount(const QList<AccessRequest> &access, const QList<RemovedFile> &removed)
{
    qint64 count = access.size();
    for (const RemovedFile &file : removed) {
        if (file.requestsOpen && file.requestCount >= 1)
            ++count;
    }
    return count;
}

void DriveService::setStorageRequests(qint64 count)
{
    // Without a store the count is dropped, since nothing here keeps it.
    if (m_store)
        m_store->setStorageRequests(count);
}
