/*
 * Turns the rows selected in the drive into the actions that fit them, and runs those actions.
 * actionsFor picks a set by section and kind of row; an action holds its own copy of this object
 * and of the rows or values it needs, so it acts on the selection as it stood when the list was
 * built. Running one goes through runHeld, often to a member coroutine that opens a dialog or
 * sends one request per row. Results come back through the hooks and through say. The context and
 * the services may go during an await, so they are tested again before use.
 */
#include "features/drive/DriveActions.h"

#include "features/actions/ChatPicker.h"
#include "features/actions/FileActions.h"
#include "features/drive/DriveSharing.h"
#include "features/drive/MoveDialog.h"
#include "features/drive/NameDialog.h"
#include "features/media/MediaSaveFlow.h"
#include "services/chats/ChatsStore.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveTexts.h"
#include "services/media/MediaTypes.h"
#include "services/session/ServerFailure.h"
#include "services/session/SessionService.h"

using namespace Qt::StringLiterals;

// Gives the text for a count: exactly 1 takes `one`, any other count, 0 included, takes `many`
// with the count in place of N. Each capital N in `many` is replaced, so the text may hold no
// other: "Restored N items" with 3 gives "Restored 3 items".
std::function<QString(int)> countedTexts(QString one, QString many)
{
    return [one, many](int count) {
        return count == 1 ? one : QString(many).replace(u"N"_s, QString::number(count));
    };
}

DriveActions::DriveActions(QWidget *context, DriveService *drive, ChatsStore *store, DriveSection section,
                           std::optional<ChatFolder> chatFolder, Hooks hooks)
    : m_context(context), m_drive(drive), m_store(store), m_section(section), m_chatFolder(chatFolder),
      m_hooks(std::move(hooks))
{
}

namespace {

// Runs an action on a copy of the actions that lives in this frame: the
// member coroutines the action starts point at it until they end, however
// long the list that offered the action lives.
QCoro::Task<> runHeld(DriveActions self, std::function<QCoro::Task<>(const DriveActions &)> run)
{
    // `run` is held in this frame too: a lambda coroutine reads its captures (the rows, the link
    // code) through the lambda object, which has to outlive the await.
    co_await run(self);
}

} // namespace

DriveAction DriveActions::action(QString id, QString label, QString icon, bool destructive,
                                 std::function<QCoro::Task<>(const DriveActions &)> run) const
{
    // The action carries a copy of this object, and runHeld takes a fresh one on each run, so the
    // action doesn't depend on the object that built it.
    return {id, label, icon, destructive, [self = *this, run] { return runHeld(self, run); }};
}

// Tells whether a row's content may be taken out of its chat. The chat is looked up only for a row
// with a message file; without that or without a store, DriveTexts gets no chat and decides on
// that.
bool DriveActions::takeOutAllowed(const DriveRow &row) const
{
    const bool received = m_chatFolder == ChatFolder::Received;
    std::optional<Chat> chat;
    if (row.messageFile && m_store)
        chat = m_store->chatById(row.messageFile->chatId);
    return DriveTexts::takeOutAllowed(received, chat);
}

QList<DriveAction> DriveActions::actionsFor(const QList<DriveRow> &rows) const
{
    // trashActions doesn't look at the rows, so without this an empty selection in the Trash would
    // be offered Restore and Delete forever.
    if (rows.isEmpty())
        return {};
    if (m_section == DriveSection::Trash)
        return trashActions(rows);
    const auto all = [&](auto test) { return std::all_of(rows.cbegin(), rows.cend(), test); };
    // Each kind needs all rows to agree, so a mixed selection ends up in ownActions. Files shared
    // with the user have just Open, and that for a single row only.
    if (all([](const DriveRow &r) { return r.sharedWithMe.has_value(); })) {
        if (rows.size() != 1)
            return {};
        const QString code = rows.first().sharedWithMe->linkCode;
        return {action(u"open"_s, u"Open"_s, u"open-in-new"_s, false,
                       [code](const DriveActions &self) -> QCoro::Task<> {
                           if (self.alive())
                               DriveSharing::openShareLink(self.m_context, code);
                           co_return;
                       })};
    }
    if (all([](const DriveRow &r) { return r.messageFile.has_value(); }))
        return chatFileActions(rows);
    return ownActions(rows);
}

QList<DriveAction> DriveActions::trashActions(const QList<DriveRow> &rows) const
{
    return {action(u"restore"_s, u"Restore"_s, u"undo"_s, false,
                   [rows](const DriveActions &self) {
                       return self.each(
                           rows,
                           [drive = self.m_drive](DriveRow row) -> QCoro::Task<> {
                               // A row without a drive item, or a drive service that is gone,
                               // counts as a failed row: each catches the exception and goes on.
                               if (!drive || !row.item)
                                   ServerFailure::raiseUnreachable();
                               co_await drive->restoreItem(row.item->id);
                           },
                           countedTexts(u"Restored"_s, u"Restored N items"_s));
                   }),
            action(u"forever"_s, u"Delete forever"_s, u"delete-forever"_s, true,
                   [rows](const DriveActions &self) { return self.deleteForever(rows); })};
}

// The folder decides the set: received files can be saved to the storage, while files outside the
// received folder can be put in a folder, shared or deleted, which needs ready media in every row
// because those steps read row.media without a test. Show in chat is offered for a single file in
// either case.
QList<DriveAction> DriveActions::chatFileActions(const QList<DriveRow> &rows) const
{
    QList<DriveAction> out;
    const bool received = m_chatFolder == ChatFolder::Received;
    const auto allowed = [this](const DriveRow &r) { return r.downloadable() && takeOutAllowed(r); };
    const bool allReady = std::all_of(rows.cbegin(), rows.cend(),
                                      [](const DriveRow &r) { return r.media && r.media->isReady(); });
    // Saving needs all rows to be allowed, while Download below drops the others: with 3 received
    // files, one of them barred, Save is missing and Download takes 2.
    if (received && std::all_of(rows.cbegin(), rows.cend(), allowed))
        out.append(action(u"save"_s, u"Save to my storage"_s, u"save"_s, false,
                          [rows](const DriveActions &self) { return self.save(rows); }));
    if (rows.size() == 1) {
        const ChatFile file = *rows.first().messageFile;
        out.append(action(u"show"_s, u"Show in chat"_s, u"chat"_s, false,
                          [file](const DriveActions &self) -> QCoro::Task<> {
                              if (self.m_hooks.openChat)
                                  self.m_hooks.openChat(file.chatId, file.messageId);
                              co_return;
                          }));
    }
    QList<DriveRow> downloadable;
    std::copy_if(rows.cbegin(), rows.cend(), std::back_inserter(downloadable), allowed);
    if (!downloadable.isEmpty())
        out.append(action(u"download"_s, u"Download"_s, u"download"_s, false,
                          [downloadable](const DriveActions &self) { return self.download(downloadable); }));
    if (!received && allReady) {
        out.append(action(u"add-to-folder"_s, u"Add to folder"_s, u"folder-new"_s, false,
                          [rows](const DriveActions &self) { return self.addToFolder(rows); }));
        if (rows.size() == 1) {
            const DriveRow row = rows.first();
            out.append(action(u"share"_s, u"Share link"_s, u"link"_s, false,
                              [row](const DriveActions &self) -> QCoro::Task<> {
                                  if (self.alive())
                                      DriveSharing::shareMediaLink(self.m_context, *row.media,
                                                                   self.m_hooks.changed);
                                  co_return;
                              }));
            out.append(action(u"delete"_s, u"Delete"_s, u"delete"_s, true,
                              [row](const DriveActions &self) { return self.deleteChatFile(row); }));
        }
    }
    return out;
}

QList<DriveAction> DriveActions::ownActions(const QList<DriveRow> &rows) const
{
    QList<DriveAction> out;
    const bool one = rows.size() == 1;
    if (std::all_of(rows.cbegin(), rows.cend(), [](const DriveRow &r) { return r.downloadable(); }))
        out.append(action(u"send"_s, u"Send to chat"_s, u"send"_s, false,
                          [rows](const DriveActions &self) { return self.send(rows); }));
    out.append(action(u"move"_s, u"Move"_s, u"move-file"_s, false,
                      [rows](const DriveActions &self) { return self.move(rows); }));
    if (one && rows.first().item) {
        const DriveItem item = *rows.first().item;
        out.append(action(
            u"share"_s, u"Share link"_s, u"link"_s, false, [item](const DriveActions &self) -> QCoro::Task<> {
                if (self.alive())
                    DriveSharing::showShareSheet(self.m_context, item, std::nullopt, self.m_hooks.changed);
                co_return;
            }));
    }
    // The label has to follow the same test as star(), which works it out again from the same
    // rows: one unstarred row is enough for Star.
    const bool allStarred =
        std::all_of(rows.cbegin(), rows.cend(), [](const DriveRow &r) { return r.starred; });
    out.append(action(u"star"_s, allStarred ? u"Unstar"_s : u"Star"_s,
                      allStarred ? u"star-filled"_s : u"star"_s, false,
                      [rows](const DriveActions &self) { return self.star(rows); }));
    QList<DriveRow> downloadable;
    std::copy_if(rows.cbegin(), rows.cend(), std::back_inserter(downloadable),
                 [](const DriveRow &r) { return r.downloadable(); });
    if (!downloadable.isEmpty())
        out.append(action(u"download"_s, u"Download"_s, u"download"_s, false,
                          [downloadable](const DriveActions &self) { return self.download(downloadable); }));
    // rename() reads row.item without a test, so it may be offered only under this condition.
    if (one && rows.first().item) {
        const DriveRow row = rows.first();
        out.append(action(u"rename"_s, u"Rename"_s, u"pencil"_s, false,
                          [row](const DriveActions &self) { return self.rename(row); }));
    }
    out.append(action(u"trash"_s, u"Delete"_s, u"delete"_s, true,
                      [rows](const DriveActions &self) { return self.trash(rows); }));
    return out;
}

// Dismisses the bar on show first, so the result of the latest action takes its place. Without a
// context the text is dropped.
void DriveActions::say(const QString &text, std::optional<SnackBarHost::Action> action) const
{
    if (!m_context)
        return;
    if (SnackBarHost *host = SnackBarHost::of(m_context))
        host->dismiss();
    showSnackBar(m_context, text, 4000, std::move(action));
}

// Runs `step` for the rows and reports the tally. `rows` and `step` are by-value parameters, so
// the coroutine frame keeps them, and the step's captures, through the awaits. The hooks run once
// at the end, even when all rows failed. With 5 rows of which the second and fourth fail,
// succeeded is 3, failed is 2 and the text gets the error of the second.
QCoro::Task<> DriveActions::each(QList<DriveRow> rows, Step step, Texts texts) const
{
    int succeeded = 0;
    int failed = 0;
    std::optional<QString> firstError;
    // One request at a time, in row order; a failure does not stop the run.
    for (const DriveRow &row : rows) {
        try {
            co_await step(row);
            ++succeeded;
        } catch (...) {
            ++failed;
            if (!firstError)
                firstError = DriveTexts::failureText(std::current_exception());
        }
    }
    if (m_hooks.clearSelection)
        m_hooks.clearSelection();
    if (m_hooks.changed)
        m_hooks.changed();
    say(DriveTexts::bulkResult(succeeded, failed, texts, firstError).text);
}

// Saves received files one at a time. A storage_full refusal is kept in storageFull and ends the
// requests: with 5 rows and a full storage at the third, saved is 2 and failed is 3, though only 3
// requests went out. Unlike each, it reports a change only when something was saved.
QCoro::Task<> DriveActions::save(QList<DriveRow> rows) const
{
    int saved = 0;
    int failed = 0;
    std::optional<QString> firstError;
    std::exception_ptr storageFull;
    std::optional<DriveItem> last;
    for (const DriveRow &row : rows) {
        // After a full storage the rest fail without asking.
        if (storageFull || !m_drive) {
            ++failed;
            continue;
        }
        std::exception_ptr error;
        try {
            // `last` ends up as the item saved last; its parent is the folder that Open in the
            // snack bar leads to.
            last = co_await m_drive->saveToDrive(row.media->id);
            ++saved;
        } catch (...) {
            error = std::current_exception();
        }
        if (!error)
            continue;
        ++failed;
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(error);
        if (refusal && refusal->code == u"storage_full"_s)
            storageFull = error;
        // The first failure decides the text. The two codes are tested before the 404 status, so a
        // refusal that carries one of them keeps its own words.
        if (firstError)
            continue;
        if (refusal && refusal->code == u"content_protected"_s)
            firstError = u"Saving is restricted in this chat."_s;
        else if (refusal && refusal->code == u"storage_full"_s)
            firstError = u"Your storage is full."_s;
        else if (refusal && refusal->status == 404)
            firstError = u"This file is no longer available."_s;
        else
            firstError = DriveTexts::failureText(error);
    }
    if (m_hooks.clearSelection)
        m_hooks.clearSelection();
    if (saved > 0 && m_hooks.changed)
        m_hooks.changed();
    // A single file refused for a full storage gets just the dialog below; with several files the
    // snack bar gives the tally as well.
    if (rows.size() > 1 || !storageFull) {
        const QString text = rows.size() == 1 && failed == 1
                                 ? *firstError
                                 : DriveTexts::bulkResult(saved, failed,
                                                          countedTexts(u"Saved to your storage"_s,
                                                                       u"Saved N files to your storage"_s),
                                                          firstError)
                                       .text;
        std::optional<SnackBarHost::Action> open;
        if (last && m_hooks.openFolder)
            open = SnackBarHost::Action{
                u"Open"_s, [hook = m_hooks.openFolder, parent = last->parentId] { hook(parent); }};
        say(text, open);
    }
    if (storageFull && alive()) {
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(storageFull);
        co_await FileActions::showStorageFullDialog(m_context, refusal ? refusal->details : std::nullopt,
                                                    m_hooks.manageStorage);
    }
}

// Saves the rows to the device in turn and stops once the context has gone. Photos and videos go
// to the gallery, other kinds to the downloads, and saveAs is set for a single file only.
// row.media is read without a test, so callers must pass rows that have it; the actions pass the
// downloadable ones.
QCoro::Task<> DriveActions::download(QList<DriveRow> rows) const
{
    const bool saveAs = rows.size() == 1;
    for (const DriveRow &row : rows) {
        if (!alive())
            break;
        const UsageCategory category = DriveTexts::categoryOfMedia(*row.media);
        const auto target = category == UsageCategory::Photos || category == UsageCategory::Videos
                                ? MediaSaving::SaveTarget::Gallery
                                : MediaSaving::SaveTarget::Downloads;
        const std::optional<QString> chatId =
            row.messageFile ? std::optional(row.messageFile->chatId) : std::nullopt;
        co_await MediaSaveFlow::saveMediaToDevice(m_context, *row.media, target, chatId, saveAs);
    }
    if (m_hooks.clearSelection)
        m_hooks.clearSelection();
}

// Asks for a chat, then sends the files in order and, unlike each, stops at the first failure.
// With 5 files and a failure at the third, sent is 2 and the text begins "Sent 2 of 5: "; a
// failure at the first shows the error alone.
QCoro::Task<> DriveActions::send(QList<DriveRow> rows) const
{
    if (!alive() || !m_store)
        co_return;
    const std::optional<QString> chatId =
        co_await ChatPicker::pick(m_context, m_store, u"Send to…"_s, nullptr, &ChatPicker::canShareTo);
    if (!chatId || !alive())
        co_return;
    const std::optional<Chat> chat = m_store ? m_store->chatById(*chatId) : std::nullopt;
    const QString title = chat ? chat->title() : u"chat"_s;
    // Cleared as soon as a chat is chosen, whatever becomes of the sends; leaving the picker
    // without a choice keeps the selection.
    if (m_hooks.clearSelection)
        m_hooks.clearSelection();
    int sent = 0;
    std::optional<QString> error;
    for (const DriveRow &row : rows) {
        // A photo goes as a file: the drive keeps it byte for byte.
        const std::optional<MediaCategory> category = MediaTypes::categoryForMimeType(row.media->mimeType);
        const QString kind = !category || *category == MediaCategory::Image
                                 ? u"document"_s
                                 : MediaTypes::categoryName(*category);
        try {
            if (!m_drive)
                ServerFailure::raiseUnreachable();
            co_await m_drive->sendToChat(*chatId, kind, row.media->id);
            ++sent;
        } catch (...) {
            error = DriveTexts::failureText(std::current_exception());
            break;
        }
    }
    if (!error)
        say(u"Sent to "_s + title);
    else if (sent == 0)
        say(*error);
    else
        say(u"Sent %1 of %2: "_s.arg(sent).arg(rows.size()) + *error);
}

QCoro::Task<> DriveActions::move(QList<DriveRow> rows) const
{
    if (!alive())
        co_return;
    QList<DriveItem> items;
    // Rows without a drive item are left out of the sheet's list but still go through each, where
    // they count as failed.
    for (const DriveRow &row : rows) {
        if (row.item)
            items.append(*row.item);
    }
    // Copied into the callback, so that each, a member coroutine that reads m_hooks after its
    // awaits, works on the callback's copy and not on this object.
    const DriveActions self = *this;
    co_await MoveDialog::showMoveSheet(m_context, m_drive, items,
                                       [self, rows](std::optional<QString> folder) {
                                           return self.each(
                                               rows,
                                               [drive = self.m_drive, folder](DriveRow row) -> QCoro::Task<> {
                                                   if (!drive || !row.item)
                                                       ServerFailure::raiseUnreachable();
                                                   DriveItemUpdate update;
                                                   update.parentId = folder;
                                                   // No folder means the top. star and rename leave
                                                   // parentId unset as well, so a move to the top needs
                                                   // its own flag to be told apart from them.
                                                   update.moveToRoot = !folder;
                                                   co_await drive->updateItem(row.item->id, update);
                                               },
                                               countedTexts(u"Moved"_s, u"Moved N items"_s));
                                       });
}

// Puts chat files into a drive folder through the same sheet as move. These rows need no drive
// item, so the sheet gets an empty list and the step works from row.media, which must be set in
// each row.
QCoro::Task<> DriveActions::addToFolder(QList<DriveRow> rows) const
{
    if (!alive())
        co_return;
    const QString title = rows.size() == 1 ? u"Add “"_s + rows.first().name + u"” to a folder"_s
                                           : u"Add %1 files to a folder"_s.arg(rows.size());
    const DriveActions self = *this;
    co_await MoveDialog::showMoveSheet(
        m_context, m_drive, {},
        [self, rows](std::optional<QString> folder) {
            return self.each(
                rows,
                [drive = self.m_drive, folder](DriveRow row) -> QCoro::Task<> {
                    if (!drive)
                        ServerFailure::raiseUnreachable();
                    co_await drive->addToDrive(row.media->id, folder);
                },
                countedTexts(u"Added to the folder"_s, u"Added N files to the folder"_s));
        },
        title, u"Add here"_s);
}

// Sets one state for all rows instead of flipping each: with 3 rows of which 2 are starred,
// allStarred is false and all 3 are sent starred = true. Only a selection that is starred
// throughout gets unstarred.
QCoro::Task<> DriveActions::star(QList<DriveRow> rows) const
{
    const bool allStarred =
        std::all_of(rows.cbegin(), rows.cend(), [](const DriveRow &r) { return r.starred; });
    co_await each(
        rows,
        [drive = m_drive, starred = !allStarred](DriveRow row) -> QCoro::Task<> {
            if (!drive || !row.item)
                ServerFailure::raiseUnreachable();
            DriveItemUpdate update;
            update.starred = starred;
            co_await drive->updateItem(row.item->id, update);
        },
        [allStarred](int) { return allStarred ? u"Unstarred"_s : u"Starred"_s; });
}

QCoro::Task<> DriveActions::rename(DriveRow row) const
{
    if (!alive())
        co_return;
    // Holds a copy of the hooks, so it doesn't reach back into this object when the dialog calls
    // it.
    const auto renamed = [hooks = m_hooks] {
        if (hooks.clearSelection)
            hooks.clearSelection();
        if (hooks.changed)
            hooks.changed();
    };
    const bool done = co_await NameDialog::showNameDialog(
        m_context, u"Rename"_s, row.name, u"Rename"_s,
        [drive = m_drive, id = row.item->id](QString name) -> QCoro::Task<> {
            if (!drive)
                ServerFailure::raiseUnreachable();
            DriveItemUpdate update;
            update.name = name;
            co_await drive->updateItem(id, update);
        },
        renamed);
    if (done)
        renamed();
}
