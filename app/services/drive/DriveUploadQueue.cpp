/*
 * Moves files into the cloud drive one after another: a single pump takes uploads from the waiting
 * list, transfers the bytes, then files the resulting media into its folder, creating folders as
 * needed. The list of items feeds the display and the waiting list is the work still to do; both
 * share the same upload objects, so a change of status is seen through either. Cancelling sets a
 * flag that the running transfer and the pump read. Folder ids are cached across uploads. After
 * each wait the queue may be gone or disposed, so waits are tied to its lifetime.
 */
#include "DriveUploadQueue.h"

#include "DriveService.h"
#include "DriveTexts.h"
#include "core/Async.h"
#include "core/net/ApiException.h"
#include "core/net/TransferErrors.h"
#include "services/media/MediaErrors.h"

#include <QtCore/QFileInfo>

using namespace Qt::StringLiterals;

DriveUploadQueue::DriveUploadQueue(DriveService *service, QObject *parent)
    : QObject(parent), m_service(service)
{
    // Without a service or its API there is no uploader, and transfer() then fails each upload as
    // unreachable.
    if (service && service->api())
        m_uploader.emplace(*service->api());
}

DriveUploadQueue::~DriveUploadQueue()
{
    dispose();
}

void DriveUploadQueue::add(const QList<File> &files, const std::optional<QString> &targetFolderId)
{
    if (m_disposed)
        return;
    // Failed uploads stay in the list so that they can still be retried. An upload dropped here
    // while its transfer is winding down is kept alive by the pump's own pointer.
    m_items.removeIf([](const std::shared_ptr<DriveUpload> &u) {
        return u->status == UploadStatus::Done || u->status == UploadStatus::Cancelled;
    });
    for (const File &file : files) {
        auto upload = std::make_shared<DriveUpload>();
        upload->id = QString::number(m_counter++);
        // Segments "Trips" and "Rome" with the file /tmp/a.jpg show as "Trips/Rome/a.jpg".
        upload->path = (file.segments + QStringList{QFileInfo(file.path).fileName()}).join(u'/');
        upload->file = file.path;
        upload->targetFolderId = targetFolderId;
        upload->segments = file.segments;
        m_items.append(upload);
        m_waiting.append(upload);
    }
    notify();
    // If a pump is already running, this one returns at once, and the running one reaches the new
    // files because it tests the waiting list on every round.
    runDetached(pump(), u"drive"_s, u"upload queue stopped"_s);
}

void DriveUploadQueue::cancel(const QString &uploadId)
{
    const std::shared_ptr<DriveUpload> upload = find(uploadId);
    if (!upload)
        return;
    // The flag is what stops work under way: the uploader polls it, and the pump checks it between
    // transfer and filing. The status only changes what is shown.
    upload->cancelled = true;
    upload->status = UploadStatus::Cancelled;
    m_waiting.removeAll(upload);
    notify();
}

void DriveUploadQueue::retry(const QString &uploadId)
{
    const std::shared_ptr<DriveUpload> upload = find(uploadId);
    if (!upload || m_disposed)
        return;
    // The flag has to be cleared, or the pump would skip the upload. The media id and upload state
    // are kept, so finished work is not thrown away.
    upload->cancelled = false;
    upload->error.reset();
    upload->status = UploadStatus::Waiting;
    m_waiting.append(upload);
    notify();
    runDetached(pump(), u"drive"_s, u"upload queue stopped"_s);
}

void DriveUploadQueue::clear()
{
    m_items.removeIf([](const std::shared_ptr<DriveUpload> &u) {
        return u->status != UploadStatus::Waiting && u->status != UploadStatus::Uploading;
    });
    notify();
}

// The progress is the plain average over waiting and uploading files, whatever their size: one at
// 0.5 and one waiting give 0.25. Finished files drop out, so the value can fall when one
// completes. An empty queue gives 0.
DriveUploadQueue::InFlight DriveUploadQueue::inFlight() const
{
    InFlight flight;
    double sum = 0;
    for (const std::shared_ptr<DriveUpload> &u : m_items) {
        if (u->status == UploadStatus::Waiting || u->status == UploadStatus::Uploading) {
            ++flight.count;
            sum += u->progress;
        }
    }
    if (flight.count > 0)
        flight.progress = sum / flight.count;
    return flight;
}

void DriveUploadQueue::dispose()
{
    if (m_disposed)
        return;
    // Set first, so that notify() is silent from here on and a second call returns early.
    m_disposed = true;
    for (const std::shared_ptr<DriveUpload> &u : std::as_const(m_items))
        u->cancelled = true;
    // With nothing waiting, a pump that is still suspended ends its loop after the current upload.
    m_waiting.clear();
    m_onUploaded = nullptr;
    m_onStorageFull = nullptr;
    m_hookOwner = nullptr;
    disconnect(this, &DriveUploadQueue::changed, nullptr, nullptr);
}

void DriveUploadQueue::setHooks(QObject *owner, std::function<void()> onUploaded,
                                std::function<void(std::exception_ptr)> onStorageFull)
{
    if (m_disposed)
        return;
    // Only the identity of the owner is tracked. The functions stay set until they are replaced,
    // cleared or the queue is disposed, so an owner must call clearHooks before it goes away.
    m_hookOwner = owner;
    m_onUploaded = std::move(onUploaded);
    m_onStorageFull = std::move(onStorageFull);
}

void DriveUploadQueue::clearHooks(QObject *owner)
{
    if (m_hookOwner != owner)
        return;
    m_hookOwner = nullptr;
    m_onUploaded = nullptr;
    m_onStorageFull = nullptr;
}

void DriveUploadQueue::notify()
{
    if (!m_disposed)
        emit changed();
}

std::shared_ptr<DriveUpload> DriveUploadQueue::find(const QString &uploadId) const
{
    for (const std::shared_ptr<DriveUpload> &u : m_items) {
        if (u->id == uploadId)
            return u;
    }
    return nullptr;
}

// Works through the waiting list until it is empty. Each co_await hands control back to the event
// loop, where add, cancel, retry or dispose may run, so flags are read again after the transfer. A
// failure ends one upload, not the loop.
QCoro::Task<> DriveUploadQueue::pump()
{
    // Keeps uploads strictly one at a time; a second loop would also race the first for the same
    // folders.
    if (m_running)
        co_return;
    m_running = true;
    int stored = 0;
    while (!m_waiting.isEmpty()) {
        const std::shared_ptr<DriveUpload> upload = m_waiting.takeFirst();
        // Cancelled and retried while its first attempt still ran, an upload
        // can be filed by that attempt before its turn comes: filing it again
        // would put a second copy into the drive.
        if (upload->cancelled || upload->status == UploadStatus::Done)
            continue;
        upload->status = UploadStatus::Uploading;
        notify();
        std::exception_ptr failure;
        try {
            // An upload that was transferred but not filed already has its media id, so a retry
            // goes straight to filing.
            if (!upload->mediaId)
                co_await transfer(upload);
            // Cancelled during the transfer: the file is not put into the drive.
            if (upload->cancelled)
                continue;
            co_await fileIntoDrive(upload);
        } catch (const OwnerGone &) {
            // The owner of the awaited call is gone, so the loop must end here without fail() or
            // anything else that uses the queue's members.
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            fail(upload, failure);
            continue;
        }
        // Filed while a cancel arrived: the file is in the drive all the same.
        upload->status = UploadStatus::Done;
        upload->progress = 1;
        upload->cancelled = false;
        ++stored;
        notify();
    }
    // Cleared before the hook runs: if the hook adds files, a new pump must be able to start,
    // because this loop has already ended.
    m_running = false;
    // One call for the whole run, however many files were stored, and none if nothing was.
    if (stored > 0 && !m_disposed && m_onUploaded)
        m_onUploaded();
}

QCoro::Task<> DriveUploadQueue::transfer(std::shared_ptr<DriveUpload> upload)
{
    if (!m_uploader)
        throw ApiException::unreachable();
    const QString mimeType = MediaUploader::inspect(upload->file, true).second;
    MediaUploader::Options options;
    options.purpose = u"drive"_s;
    // Photos are stored byte for byte, never re-encoded.
    options.asFile = mimeType.startsWith(u"image/"_s);
    options.state = upload->state;
    // The callbacks hold the upload by shared pointer, so they stay valid after it leaves the
    // list. The queue is held weakly, since progress may be reported after it is gone.
    options.isCancelled = [upload] { return upload->cancelled; };
    QPointer<DriveUploadQueue> self(this);
    options.onProgress = [self, upload](double progress) {
        upload->progress = progress;
        if (self)
            self->notify();
    };
    const Media media = co_await whileAlive(this, m_uploader->upload(upload->file, mimeType, options));
    upload->mediaId = media.id;
}

// Finds or creates the folder, then adds the media to it. When the server reports item_not_found
// for a file with segments, the folder ids are looked up afresh and the step is repeated once; a
// second failure goes to the pump.
QCoro::Task<> DriveUploadQueue::fileIntoDrive(std::shared_ptr<DriveUpload> upload)
{
    if (!m_service)
        throw ApiException::unreachable();
    bool vanished = false;
    try {
        const std::optional<QString> parent = co_await folderFor(upload);
        co_await whileAlive(this, m_service->addToDrive(*upload->mediaId, parent));
        co_return;
    } catch (const ApiException &error) {
        // A cached folder that was deleted meanwhile: build the chain again once.
        if (error.code() != u"item_not_found"_s || upload->segments.isEmpty())
            throw;
        // C++ does not allow co_await inside a catch handler, so the second attempt has to wait
        // until after it.
        vanished = true;
    }
    if (vanished && m_service) {
        // The error does not tell which folder vanished, so the whole cache goes.
        m_folderIds.clear();
        const std::optional<QString> parent = co_await folderFor(upload);
        co_await whileAlive(this, m_service->addToDrive(*upload->mediaId, parent));
    }
}

// Walks the segments from the target down, with each folder becoming the parent of the next. A
// file without segments gets the target itself.
QCoro::Task<std::optional<QString>> DriveUploadQueue::folderFor(std::shared_ptr<DriveUpload> upload)
{
    std::optional<QString> parent = upload->targetFolderId;
    for (qsizetype i = 0; i < upload->segments.size(); ++i) {
        // The key holds the target and the path so far, so equal names in different places stay
        // apart: target "7" with segments "a" and "b" uses "7/a", then "7/a/b". Without a target
        // they are "/a" and "/a/b".
        const QString key =
            upload->targetFolderId.value_or(QString()) + u'/' + upload->segments.mid(0, i + 1).join(u'/');
        if (const auto it = m_folderIds.constFind(key); it != m_folderIds.cend()) {
            parent = *it;
            continue;
        }
        const QString id = co_await folderIn(parent, upload->segments[i]);
        m_folderIds.insert(key, id);
        parent = id;
    }
    co_return parent;
}

// Tries to create the folder first and searches the parent's listing only when the name is taken.
QCoro::Task<QString> DriveUploadQueue::folderIn(std::optional<QString> parentId, QString name)
{
    if (!m_service)
        throw ApiException::unreachable();
    std::exception_ptr taken;
    try {
        co_return (co_await whileAlive(this, m_service->createFolder(name, parentId))).id;
    } catch (const ApiException &error) {
        if (error.code() != u"name_taken"_s)
            throw;
        // Kept for the end: if no folder matches, the server's original refusal is what the caller
        // gets.
        taken = std::current_exception();
    }
    // The folder exists already (in any letter case): reuse it.
    const QString wanted = name.toLower();
    std::optional<QString> cursor;
    do {
        if (!m_service)
            throw ApiException::unreachable();
        DriveListQuery query;
        query.parentId = parentId;
        query.sort = u"name"_s;
        query.cursor = cursor;
        const DriveListing page = co_await whileAlive(this, m_service->listItems(query));
        for (const DriveItem &item : page.items) {
            // A plain file may hold the name too, and it cannot serve as a parent, so only folders
            // match.
            if (item.isFolder && item.name.toLower() == wanted)
                co_return item.id;
        }
        cursor = page.nextCursor;
    } while (cursor);
    std::rethrow_exception(taken);
}

void DriveUploadQueue::fail(const std::shared_ptr<DriveUpload> &upload, const std::exception_ptr &error)
{
    // A cancelled transfer may end in an exception; that is the user's choice and not shown as an
    // error.
    if (upload->cancelled) {
        upload->status = UploadStatus::Cancelled;
        notify();
        return;
    }
    upload->status = UploadStatus::Error;
    bool storageFull = false;
    try {
        std::rethrow_exception(error);
    } catch (const MediaValidationError &e) {
        upload->error = e.message();
    } catch (const ApiException &e) {
        upload->error = e.code() == u"storage_full"_s ? u"Storage full"_s : e.message();
        storageFull = e.code() == u"storage_full"_s;
    } catch (...) {
        upload->error = DriveTexts::failureText(std::current_exception());
    }
    // A full drive stops the whole queue: each waiting file is marked as failed and can be retried
    // on its own. Emptying the list also ends the pump's loop.
    if (storageFull) {
        for (const std::shared_ptr<DriveUpload> &waiting : std::as_const(m_waiting)) {
            waiting->status = UploadStatus::Error;
            waiting->error = u"Not uploaded: storage full"_s;
        }
        m_waiting.clear();
        if (!m_disposed && m_onStorageFull)
            m_onStorageFull(error);
    }
    notify();
}
