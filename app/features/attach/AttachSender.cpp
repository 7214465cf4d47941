/*
 * Takes files that were dropped, pasted, picked or shared and turns the accepted ones into queued
 * or scheduled messages. Drops, pastes and gallery picks meet in confirmAndSend(), which asks the
 * dialog and hands over to sendPaths(); that groups albums and lets sendEach() check a file before
 * uploadAndSend() or scheduleOne() gets it. Files written just for a send travel along as a map
 * from file path to private folder. The view is the QObject parent of this object, so coroutines
 * that need its members after a wait hold a QPointer to it and test that first.
 */
#include "features/attach/AttachSender.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/attach/AttachSheet.h"
#include "features/attach/ContactPicker.h"
#include "features/attach/FilePickerSheet.h"
#include "features/attach/FilePicking.h"
#include "features/attach/LocationPickerScreen.h"
#include "features/attach/NewPollScreen.h"
#include "features/attach/PastedFiles.h"
#include "features/attach/SendFilesDialog.h"
#include "features/attach/SharePreview.h"
#include "features/recorder/RoundVideoRecorderScreen.h"
#include "services/chats/ChatsStore.h"
#include "services/chats/LongText.h"
#include "services/location/DeviceLocation.h"
#include "services/location/LiveLocationSharer.h"
#include "services/media/DownloadsStore.h"
#include "services/media/FilesInUse.h"
#include "services/media/MediaErrors.h"
#include "services/media/MediaIndex.h"
#include "services/media/MediaUploader.h"
#include "services/media/ScheduledMediaUpload.h"
#include "services/session/ServerFailure.h"
#include "widgets/frame/SnackBarHost.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace AttachSenderLocal {

const QString kScheduleUploadingKey = u"schedule-uploading"_s;
// The notice of scheduled uploads stays until they ended.
constexpr int kScheduleNoticeMs = 86400 * 1000;

// The map is keyed by the file but holds its folder, and the folder is what gets removed. A path
// that is not in the map is the person's own file and stays untouched.
void removeTemporary(const QHash<QString, QString> &temporary, const QString &path)
{
    if (temporary.contains(path))
        PrivateTempFile::remove(temporary.value(path));
}

} // namespace AttachSenderLocal

using namespace AttachSenderLocal;

AttachSender::AttachSender(ChatsStore *store, ApiService *api, QString chatId, std::optional<QString> topicId,
                           QWidget *view, Host host)
    : QObject(view), m_store(store), m_api(api), m_chatId(std::move(chatId)), m_topicId(std::move(topicId)),
      m_view(view), m_host(std::move(host))
{
}

void AttachSender::setChat(const Chat &chat)
{
    m_chat = chat;
}

QList<AttachOption> AttachSender::options() const
{
    // Until setChat() has run there are no rights to judge by, so the list is empty.
    return m_chat ? AttachFiles::attachOptions(*m_chat) : QList<AttachOption>{};
}

void AttachSender::sendDropped(const QStringList &paths)
{
    // Runs detached, so the caller gets control back while the dialog is still open; a failure
    // ends up in the log under these two labels.
    runDetached(confirmAndSend(paths), u"attach"_s, u"drop failed"_s);
}

// The answer says whether the clipboard was taken as files, not whether anything was sent: the
// dialog runs detached, and true comes back while it is still open. Local files win over picture
// content, which first has to be written to a private file.
QCoro::Task<bool> AttachSender::pasteFiles()
{
    if (!m_chat)
        co_return false;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    const QStringList files = PastedFiles::localFiles(data);
    if (!files.isEmpty()) {
        runDetached(confirmAndSend(files), u"attach"_s, u"paste failed"_s);
        co_return true;
    }
    const QPointer<AttachSender> self(this);
    const std::optional<PrivateTempFile::Written> written = co_await PastedFiles::writeContent(data);
    // The view can go while the content is being written. No dialog will then take the file over,
    // so its folder is removed here.
    if (written && !self) {
        PrivateTempFile::remove(written->folder);
        co_return false;
    }
    if (written) {
        runDetached(confirmAndSend({written->file}, false, {{written->file, written->folder}}), u"attach"_s,
                    u"paste failed"_s);
        co_return true;
    }
    co_return false;
}

QCoro::Task<> AttachSender::sendInserted(QByteArray bytes, QString mimeType)
{
    PrivateTempFile::Written written;
    try {
        written = PastedFiles::writeInserted(bytes, mimeType);
    } catch (const std::exception &error) {
        m_host.showError(u"Couldn't keep the inserted content: "_s + QString::fromLocal8Bit(error.what()));
        co_return;
    }
    co_await confirmAndSend({written.file}, false, {{written.file, written.folder}});
}

// The parameters are taken by value because the coroutine outlives the call that started it when
// it runs detached; references would dangle after the first wait.
QCoro::Task<> AttachSender::confirmAndSend(QStringList files, bool asDocument,
                                           QHash<QString, QString> temporary,
                                           std::optional<CaptionText> caption)
{
    // What was written for this send is kept from "Clear temporary files"
    // until it is queued.
    const std::vector<FilesInUse::Lease> held = FilesInUse::holdAll(temporary.keys());
    const auto dropTemporary = [&temporary] {
        for (const QString &folder : std::as_const(temporary))
            PrivateTempFile::remove(folder);
    };
    // These refusals come before the dialog opens, so nobody picks options for a send that cannot
    // go. Files already written for it are dropped at once.
    if (!m_chat || files.isEmpty() || m_host.slowModeBlocks()) {
        dropTemporary();
        co_return;
    }
    // A caption typed elsewhere for these files comes first; the composer's
    // text is then left where it is.
    const bool fromComposer = !caption;
    // Read before the dialog opens, because the composer's text is what the dialog starts with. A
    // caption passed in replaces it completely, even when that caption is empty.
    const CaptionText preset = caption.value_or(m_host.presetCaption());
    const QPointer<AttachSender> self(this);
    std::optional<SendFilesResult> answer =
        co_await SendFilesDialog::ask(m_view, files, asDocument, preset, temporary);
    // From here on the map in the answer counts, not the parameter, since the dialog returns its
    // own. An answer with no files left can still carry folders to remove.
    if (!self || !answer || answer->files.isEmpty()) {
        if (answer)
            for (const QString &folder : std::as_const(answer->temporary))
                PrivateTempFile::remove(folder);
        co_return;
    }
    // The limit is tested after the dialog, on the text as edited there. It has to come before
    // draftSent(): a caption that is too long goes back to the composer, which must not be cleared
    // for it.
    if (const std::optional<QString> tooLong = captionTooLong(answer->caption.text)) {
        for (const QString &folder : std::as_const(answer->temporary))
            PrivateTempFile::remove(folder);
        m_host.captionBack(answer->caption);
        m_host.showError(*tooLong);
        co_return;
    }
    // Leases are taken again because the answer's files need not be the ones held above. They live
    // in this coroutine's frame and so last until sendPaths() has finished.
    const std::vector<FilesInUse::Lease> handedOn = FilesInUse::holdAll(answer->temporary.keys());
    // Clears the composer only if its text was the source and there was some; a caption from the
    // file picker leaves the draft alone.
    if (fromComposer && !preset.text.isEmpty())
        m_host.draftSent();
    SendOptions options;
    options.asFile = answer->asDocument;
    options.scheduleAt = answer->scheduleAt;
    options.silent = answer->silent;
    options.spoilers = answer->spoilers;
    options.temporary = answer->temporary;
    std::optional<CaptionText> sent;
    if (!answer->caption.text.isEmpty())
        sent = answer->caption;
    co_await sendPaths(answer->files, sent, options);
}

// Runs from the cheapest test to the chat's rights and stops at the first failure, writing its
// text into problem. On success problem is left as it was.
std::optional<AttachSender::Checked> AttachSender::check(const QString &path, bool asFile,
                                                         QString &problem) const
{
    const QString name = AttachFiles::nameOf(path);
    const QFileInfo info(path);
    // Folders come first to get their own message; the open test below would otherwise report them
    // as unreadable files.
    if (info.isDir()) {
        problem = u"Folders can't be sent — drop the files."_s;
        return std::nullopt;
    }
    // A file that is gone or cannot be read would otherwise pass as empty
    // or be queued as a send that can only fail.
    QFile probe(path);
    if (!info.exists() || !probe.open(QIODevice::ReadOnly)) {
        problem = name + u": couldn't open this file."_s;
        return std::nullopt;
    }
    probe.close();
    // The size limit is that of the file's own kind, also when it goes as a
    // plain file.
    try {
        MediaUploader::inspect(path, false);
    } catch (const MediaValidationError &invalid) {
        problem = invalid.message();
        return std::nullopt;
    }
    Checked checked{AttachFiles::categoryOf(name).value_or(MediaCategory::Document),
                    AttachFiles::mimeTypeOf(name)};
    // The override precedes the rights test, so a photo sent as a file needs the right for
    // documents, not the one for photos. The MIME type still comes from the file name.
    if (asFile)
        checked.category = MediaCategory::Document;
    if (!m_chat || !m_chat->can(AttachFiles::rightFor(checked.category, checked.mimeType))) {
        problem = name + u": that kind of file can't be sent here."_s;
        return std::nullopt;
    }
    return checked;
}

QCoro::Task<> AttachSender::sendPaths(QStringList paths, std::optional<CaptionText> caption,
                                      SendOptions options)
{
    if (!m_chat || !m_store)
        co_return;
    // The slow-mode gate is asked once for the whole batch, not per file: queuing the first file
    // starts slow mode, and a test inside the loop would then hold back the rest. Scheduled sends
    // skip the gate.
    if (!options.scheduleAt && !options.slowModeExempt && m_host.slowModeBlocks())
        co_return;
    QList<bool> groupable;
    // One flag per path, in the same order, so the album ids line up with the paths. The folder
    // test matters because isAlbumFile() is given only the path, and a folder that check() will
    // refuse should not take a place in an album.
    for (const QString &path : paths)
        groupable.append(!options.asFile && AttachFiles::isAlbumFile(path) && !QFileInfo(path).isDir());
    const QList<std::optional<QString>> albums = AttachFiles::albumIds(groupable);
    if (!options.scheduleAt) {
        co_await sendEach(paths, albums, caption, options);
        co_return;
    }
    // Scheduled files are uploaded now; a notice with a spinner stays while
    // they go.
    const QPointer<QWidget> window = m_view ? m_view->window() : nullptr;
    // The window is held by a QPointer and the snack bar host is looked up again after the
    // uploads, since either may be gone by then.
    if (SnackBarHost *host = SnackBarHost::of(window))
        host->showProgress(kScheduleUploadingKey,
                           paths.size() == 1 ? u"Uploading the file to schedule…"_s
                                             : u"Uploading %1 files to schedule…"_s.arg(paths.size()),
                           {ProgressIndicator::State::Kind::Spinner, std::nullopt}, kScheduleNoticeMs);
    const int scheduled = co_await sendEach(paths, albums, caption, options);
    SnackBarHost *host = SnackBarHost::of(window);
    if (!host)
        co_return;
    host->dismiss();
    // Counts the files that were really scheduled: with three files of which one is refused, the
    // notice says 2. With none, only the spinner goes away and the error line keeps the reason.
    if (scheduled > 0)
        host->show(scheduled == 1 ? u"Scheduled."_s : u"%1 files scheduled."_s.arg(scheduled));
}

// Works strictly in order. Only the scheduled branch waits, so scheduled uploads run one after
// another, while files sent now are handed to the store without a pause between them.
QCoro::Task<int> AttachSender::sendEach(QStringList paths, QList<std::optional<QString>> albums,
                                        std::optional<CaptionText> caption, SendOptions options)
{
    const QPointer<AttachSender> self(this);
    int scheduled = 0;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths[i];
        // Tested at the top of each round because the view may have gone during the previous
        // upload. If that happened at index 1 of 4, scheduleOne() has already cleaned up that file
        // and mid(2) covers the two left.
        if (!self) {
            // The conversation went: what the app wrote for the rest goes too.
            for (const QString &rest : paths.mid(i))
                removeTemporary(options.temporary, rest);
            co_return 0;
        }
        // The error line holds one text: each refused file replaces it, and
        // each file queued after it clears it.
        QString problem;
        const std::optional<Checked> checked = check(path, options.asFile, problem);
        // A refused file does not stop the batch. Its temporary folder goes now, as no later step
        // will see this path again.
        if (!checked) {
            removeTemporary(options.temporary, path);
            m_host.showError(problem);
            continue;
        }
        // The caption goes with the first file that is allowed.
        const std::optional<CaptionText> first = std::exchange(caption, std::nullopt);
        if (options.scheduleAt) {
            scheduled += co_await scheduleOne(path, *checked, first, options) ? 1 : 0;
            continue;
        }
        // Spoilers and album ids are looked up by the position in the full list, which is why
        // refused files still count in i. A list shorter than the paths means no spoiler for the
        // rest.
        const bool spoiler = i < options.spoilers.size() && options.spoilers[i];
        const std::optional<QString> audioKind =
            checked->category == MediaCategory::Audio ? std::optional(u"music"_s) : std::nullopt;
        uploadAndSend(path, *checked, albums.value(i), first, options.silent, spoiler, options.temporary,
                      audioKind);
    }
    co_return self ? scheduled : 0;
}

// Queues one checked file and returns without waiting for the upload. Album and spoiler are kept
// for images and videos only, and the audio kind for audio only, so callers may pass them along
// regardless of the category.
void AttachSender::uploadAndSend(const QString &path, const Checked &checked, std::optional<QString> albumId,
                                 const std::optional<CaptionText> &caption, bool silent, bool spoiler,
                                 const QHash<QString, QString> &temporary, std::optional<QString> audioKind)
{
    const bool visual = checked.category == MediaCategory::Image || checked.category == MediaCategory::Video;
    ChatsStore::MediaOptions media;
    media.albumId = visual ? albumId : std::nullopt;
    media.spoiler = visual && spoiler;
    media.audioKind = checked.category == MediaCategory::Audio ? audioKind : std::nullopt;
    if (caption) {
        media.caption = caption->text;
        media.captionEntities = caption->entities;
    }
    const OutgoingMedia queued = m_store->sendMediaFile(m_chatId, path, checked.category, checked.mimeType,
                                                        m_host.replyToId(), silent, m_topicId, media);
    // The upload may still be reading the file, so its folder is not removed here but tied to the
    // queued message and left to the store.
    if (temporary.contains(path))
        m_store->discardAfterSend(queued.clientMessageId, temporary.value(path));
    m_host.queued();
}

// Needs options.scheduleAt to be set; it is dereferenced without a test. Unlike uploadAndSend(),
// it waits for the upload to end, so it can remove the temporary file itself.
QCoro::Task<bool> AttachSender::scheduleOne(QString path, Checked checked, std::optional<CaptionText> caption,
                                            SendOptions options)
{
    const QPointer<AttachSender> self(this);
    ScheduledMediaUpload::Request request;
    request.chatId = m_chatId;
    request.path = path;
    request.category = checked.category;
    request.mimeType = checked.mimeType;
    if (caption) {
        request.caption = caption->text;
        request.entities = caption->entities;
    }
    request.sendAt = *options.scheduleAt;
    request.silent = options.silent;
    request.topicId = m_topicId;
    std::optional<ScheduledMessage> entry;
    std::exception_ptr error;
    // The exception is kept rather than handled in the catch block, so the cleanup below is
    // written once for success and failure and runs before the test for a closed view.
    try {
        entry = co_await ScheduledMediaUpload::run(*m_api, std::move(request));
    } catch (...) {
        error = std::current_exception();
    }
    // The file the app wrote goes whether or not the screen is still there.
    removeTemporary(options.temporary, path);
    if (!self)
        co_return false;
    if (entry)
        m_host.scheduled(*entry);
    else
        m_host.showError(ScheduledMediaUpload::failureText(AttachFiles::nameOf(path), error));
    co_return entry.has_value();
}

QCoro::Task<> AttachSender::sendShared(QStringList paths, std::optional<QString> text)
{
    if (paths.isEmpty())
        co_return;
    const QPointer<AttachSender> self(this);
    QHash<QString, QString> temporary;
    const std::optional<QString> caption = co_await SharePreview::ask(m_view, paths, temporary, text);
    // No caption object means the preview was put away, while an empty string means send without a
    // caption. Only the first drops the files.
    if (!self || !caption || !m_chat) {
        for (const QString &folder : std::as_const(temporary))
            PrivateTempFile::remove(folder);
        co_return;
    }
    // Goes straight to sendPaths(), since the share preview has already asked; the composer's
    // draft is neither used nor cleared.
    SendOptions options;
    options.temporary = temporary;
    co_await sendPaths(paths, caption->isEmpty() ? std::nullopt : std::optional(CaptionText{*caption, {}}),
                       options);
}

QCoro::Task<> AttachSender::showAttachSheet()
{
    if (m_host.slowModeBlocks())
        co_return;
    const QPointer<AttachSender> self(this);
    const std::optional<AttachResult> answer = co_await AttachSheet::ask(m_view, options());
    if (!self || !answer)
        co_return;
    // Files picked from the gallery part take precedence over an action; otherwise the tab's key
    // decides.
    if (!answer->files.isEmpty()) {
        co_await confirmAndSend(answer->files);
        co_return;
    }
    if (answer->action)
        co_await runAction(*answer->action);
}

// Maps a tab's key to its flow; a key that matches no branch does nothing.
QCoro::Task<> AttachSender::runAction(QString key)
{
    const QPointer<AttachSender> self(this);
    if (key == u"document") {
        // Everything the picker lists is gathered before the wait, each source falling back to
        // empty when its owner is absent.
        AppScope *scope = AppScope::of(m_view);
        const QList<Download> downloads =
            scope && scope->downloads() ? scope->downloads()->rows() : QList<Download>{};
        const QStringList media = m_store ? m_store->mediaIndex().paths() : QStringList{};
        const QString account = m_store ? m_store->myId().value_or(QString()) : QString();
        const std::optional<AttachResult> picked =
            co_await FilePickerSheet::ask(m_view, account, downloads, media);
        if (!self || !picked || picked->files.isEmpty())
            co_return;
        // The caption typed in the picker goes with the files.
        std::optional<CaptionText> caption;
        if (picked->caption)
            caption = CaptionText{*picked->caption, {}};
        // The picks start out as documents in the dialog. Without a caption from the picker,
        // confirmAndSend() falls back to the composer's text.
        co_await confirmAndSend(picked->files, true, {}, caption);
        co_return;
    }
    if (key == u"music") {
        const QStringList files =
            co_await FilePicking::pick(m_view, FilePicking::Request{false, {u"mp3"_s, u"wav"_s}, true});
        if (!self || files.isEmpty())
            co_return;
        QString problem;
        // Music skips the dialog, so the check that sendEach() would do is made here. Only the
        // first picked file goes, without caption or album.
        const std::optional<Checked> checked = check(files.first(), false, problem);
        if (!checked) {
            m_host.showError(problem);
            co_return;
        }
        uploadAndSend(files.first(), *checked, std::nullopt, std::nullopt, false, false, {}, u"music"_s);
        co_return;
    }
    if (key == u"round") {
        co_await recordRound();
        co_return;
    }
    if (key == u"location") {
        co_await shareLocation();
        co_return;
    }
    if (key == u"poll") {
        composePoll();
        co_return;
    }
    if (key == u"contact")
        co_await shareContact();
}

void AttachSender::setDeviceLocation(std::shared_ptr<DeviceLocation> location)
{
    m_location = std::move(location);
}

void AttachSender::composePoll()
{
    if (m_view)
        NewPollScreen::open(m_view, m_store, m_chatId, m_topicId);
}

std::optional<AttachSender::PostTarget> AttachSender::postTarget() const
{
    // The notices go to the window the action started in, also when the
    // conversation closed meanwhile.
    PostTarget target{m_view ? m_view->window() : nullptr, m_store, m_chatId, m_topicId};
    if (!target.window || !target.store)
        return std::nullopt;
    return target;
}

QCoro::Task<> AttachSender::shareContact()
{
    const std::optional<PostTarget> target = postTarget();
    if (!target)
        co_return;
    // These names refer to copies held in this coroutine's frame. Nothing below touches a member,
    // so the contact is still posted when the conversation closed while one was being picked.
    const auto &[window, store, chatId, topicId] = *target;
    try {
        const std::optional<Contact> picked = co_await ContactPicker::pick(window);
        if (!picked || picked->user.id.isEmpty())
            co_return;
        const QString phone = picked->user.phoneNumber.value_or(QString()).trimmed();
        if (phone.isEmpty()) {
            showSnackBar(window, u"That contact has no phone number."_s);
            co_return;
        }
        const QString name = ContactPicker::nameOf(*picked).trimmed();
        // The store is tested again as it may have gone during the pick. A contact whose name is
        // blank after trimming is posted with the phone number in place of the name.
        if (store)
            co_await store->postContact(chatId, name.isEmpty() ? phone : name, phone, topicId);
    } catch (...) {
        if (window)
            showSnackBar(window, ServerFailure::messageOf(std::current_exception())
                                     .value_or(u"Couldn't share that contact."_s));
    }
}

QCoro::Task<> AttachSender::shareLocation()
{
    const QPointer<AttachSender> self(this);
    const std::optional<PostTarget> target = postTarget();
    if (!target)
        co_return;
    const auto &[window, store, chatId, topicId] = *target;
    const std::optional<PickedLocation> picked =
        co_await LocationPickerScreen::ask(m_view, m_location ? m_location : DeviceLocation::system());
    // Unlike a contact, a location is given up when the conversation closed during the pick. Once
    // posting has begun, only the copies in target are used.
    if (!picked || !self)
        co_return;
    try {
        if (!store)
            co_return;
        const Message message = co_await store->postLocation(chatId, picked->latitude, picked->longitude,
                                                             picked->accuracy, picked->livePeriod, topicId);
        // Live sharing starts from the message the server call returned, so it has to follow the
        // post, and only when a live period was picked.
        if (store && picked->livePeriod)
            LiveLocationSharer::instance().start(store, message);
    } catch (...) {
        if (window)
            showSnackBar(window, ServerFailure::messageOf(std::current_exception())
                                     .value_or(u"Couldn't share the location."_s));
    }
}

QCoro::Task<> AttachSender::recordRound()
{
    const QPointer<AttachSender> self(this);
    const std::optional<RecordedRound> clip = co_await RoundVideoRecorderScreen::record(m_view);
    if (!clip)
        co_return;
    // The clip exists on disk by now, so leaving without queuing it means removing its folder.
    // self is tested first because m_store may not be read once this object is gone.
    if (!self || !m_store) {
        PrivateTempFile::remove(clip->folder);
        co_return;
    }
    ChatsStore::MediaOptions media;
    media.videoKind = u"round"_s;
    media.durationSeconds = clip->seconds;
    const OutgoingMedia queued =
        m_store->sendMediaFile(m_chatId, clip->file, MediaCategory::Video, u"video/mp4"_s, m_host.replyToId(),
                               false, m_topicId, media);
    // The recording stays on disk until the store is done with the queued message, as the upload
    // reads from it.
    m_store->discardAfterSend(queued.clientMessageId, clip->folder);
    m_host.queued();
}
