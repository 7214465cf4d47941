/*
 * Carries out what the user picks for one chat or for a selection, and reports the outcome in a
 * snack bar. showChatMenu offers the keys and passes the chosen one to applyChatAction or
 * deleteOrLeaveChat; applyBulkChatAction makes one change over a list of chats in order. The
 * widget and the services are held through weak pointers, because either may be gone when an
 * awaited call returns. A missing service raises the unreachable error, and refusals become
 * messages in catch blocks. An undo is a stored function that sends another change to the server.
 */
#include "features/home/ChatActions.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/actions/MessageActions.h"
#include "features/home/HomeSignals.h"
#include "features/home/MuteChoices.h"
#include "services/chats/ChatsStore.h"
#include "services/folders/ChatFolders.h"
#include "services/groups/GroupAdmin.h"
#include "services/session/ServerFailure.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/KeyedMenu.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace ChatActions {

namespace {

constexpr int kSnackMs = 4000;
// In seconds: 8 × 60 × 60 = 28800. Undoing an unmute mutes for this long, for one chat and for a
// selection.
constexpr qint64 kEightHours = 28800;

// Copied into coroutine frames and undo closures, which can outlive the services. Each use
// therefore has to test the pointer again at that moment; storeOf, groupsOf and reached do so and
// raise an error when it is null.
struct Services {
    QPointer<ChatsStore> store;
    QPointer<ChatFolders> folders;
    QPointer<GroupAdmin> groups;
};

// Without an AppScope the pointers stay null and nothing is raised here; the error comes where a
// service is first needed.
Services servicesOf(QWidget *context)
{
    AppScope *scope = AppScope::of(context);
    if (!scope)
        return {};
    return {scope->store(), scope->folders(), scope->groupAdmin()};
}

// Called inside a catch block: shows a refusal's message; any other failure
// goes on to the caller.
void tellRefusal(const QPointer<QWidget> &guard)
{
    // The exception is examined even when the widget is gone, so a failure that is no refusal is
    // still rethrown. Only the snack bar depends on the guard.
    const QString told = ServerFailure::messageOrRethrow(std::current_exception());
    if (guard)
        showSnackBar(guard, told, kSnackMs);
}

// A service the action needs; raises the unreachable error without it.
template <typename T> T &reached(const QPointer<T> &service)
{
    if (!service)
        ServerFailure::raiseUnreachable();
    return *service;
}

ChatsStore &storeOf(const Services &s)
{
    return reached(s.store);
}

GroupAdmin &groupsOf(const Services &s)
{
    if (!s.groups)
        ServerFailure::raiseUnreachable();
    return *s.groups;
}

// Parameters are taken by value so that they live in the coroutine frame while the server call is
// pending; a reference could point to something the caller has already destroyed. In
// updateChatPreferences the archive flag comes before the pin flag, so nullopt fills its place and
// leaves it out of this change.
QCoro::Task<> setPinned(Services s, QString chatId, bool pinned)
{
    co_await storeOf(s).updateChatPreferences(chatId, std::nullopt, pinned);
}

QCoro::Task<> setArchived(Services s, QString chatId, bool archived)
{
    co_await storeOf(s).updateChatPreferences(chatId, archived);
}

QCoro::Task<> setMuted(Services s, QString chatId, QString until)
{
    co_await storeOf(s).updateChatPreferences(chatId, std::nullopt, std::nullopt, until);
}

QCoro::Task<> markRead(Services s, QString chatId, qint64 sequence)
{
    co_await storeOf(s).markRead(chatId, sequence);
}

// Shows the outcome and offers "Undo" that runs the opposite change; a
// failure of the undo is shown too.
void confirmWithUndo(QWidget *context, const QString &text, std::function<QCoro::Task<>()> undo)
{
    if (!context)
        return;
    std::optional<SnackBarHost::Action> action;
    // An empty function means there is no way back, as after marking as read; the snack bar then
    // gets no button.
    if (undo) {
        QPointer<QWidget> guard(context);
        action = SnackBarHost::Action{
            QStringLiteral("Undo"), [guard, undo] {
                // Captures nothing and takes both values as parameters, which are copied into the
                // coroutine frame. Captures would belong to this local closure, which is destroyed
                // when the click handler returns, while the undo may still be waiting for the
                // server.
                auto run = [](QPointer<QWidget> guard, std::function<QCoro::Task<>()> undo) -> QCoro::Task<> {
                    try {
                        co_await undo();
                    } catch (...) {
                        tellRefusal(guard);
                    }
                };
                runDetached(run(guard, undo), QStringLiteral("chat actions"), QStringLiteral("undo failed"));
            }};
    }
    showSnackBar(context, text, kSnackMs, action);
}

QString nounFor(qsizetype n)
{
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? QStringLiteral("chat") : QStringLiteral("chats"));
}

// Runs one change per chat in order; answers the failure that stopped it.
QCoro::Task<std::optional<QString>> eachChat(QList<Chat> chats,
                                             std::function<QCoro::Task<>(const Chat &)> change)
{
    // One call at a time. If the second of three chats is refused, the first stays changed, the
    // third isn't tried and the refusal's text is returned. A failure that is no refusal is
    // rethrown and reaches the caller of the bulk action.
    for (const Chat &chat : chats) {
        try {
            co_await change(chat);
        } catch (...) {
            co_return ServerFailure::messageOrRethrow(std::current_exception());
        }
    }
    co_return std::nullopt;
}

// The dialog of deleting a direct chat: none when cancelled, else whether to
// delete it for the peer too.
QCoro::Task<std::optional<bool>> confirmDeleteDirectChat(QWidget *context, Chat chat)
{
    auto *dialog = new QDialog(context->window());
    dialog->setObjectName(QStringLiteral("delete-chat-dialog"));
    dialog->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(colors().background.name()));
    dialog->setMinimumWidth(360);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(22, 20, 14, 12);
    auto *heading =
        new QLabel(QStringLiteral("Delete chat with ") + chat.title() + QStringLiteral("?"), dialog);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setFont(AppTheme::font(17, QFont::DemiBold));
    layout->addWidget(heading);
    auto *both =
        new QCheckBox(QStringLiteral("Also delete for ") + MessageActions::peerFirstName(chat), dialog);
    both->setObjectName(QStringLiteral("delete-chat-for-both"));
    layout->addWidget(both);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("confirm-cancel"));
    cancel->setStyleSheet(DialogStyle::textButton());
    auto *confirm = new QPushButton(QStringLiteral("Delete"), dialog);
    confirm->setObjectName(QStringLiteral("confirm-delete-chat"));
    confirm->setStyleSheet(DialogStyle::textButton(true));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    std::optional<bool> answer;
    // The check box is read on accepting and stored in this frame, so nothing here touches the
    // dialog after the await. Cancel leaves answer without a value; false is a real answer and
    // still deletes the chat, but not for the peer.
    QObject::connect(dialog, &QDialog::accepted, dialog, [&answer, both] { answer = both->isChecked(); });
    co_await SheetDialog::run(dialog);
    co_return answer;
}

} // namespace

// Flags off, on, on give true, so all three chats are set on; on, off gives false, so both are set
// off. The emptiness test has to come first, because constFirst needs an element.
bool bulkTurnsOn(const QList<bool> &flags)
{
    return !flags.isEmpty() && !flags.constFirst();
}

// Runs one keyed action. "pin" and "mute" are toggles that take their direction from the chat's
// present state. The confirmation comes after the server call has returned, and a refusal in any
// branch ends in the single catch below. An unknown key does nothing.
QCoro::Task<> applyChatAction(QWidget *context, Chat chat, QString action)
{
    // A service chat can be muted, unmuted and unpinned, but not pinned: with pinned false, "pin"
    // stops here. showChatMenu hides its entries by the same rule.
    if (chat->isService &&
        !(action == QLatin1String("mute") || (action == QLatin1String("pin") && chat->pinned)))
        co_return;
    QPointer<QWidget> guard(context);
    const Services s = servicesOf(context);
    const QString id = chat->id;
    try {
        if (action == QLatin1String("pin")) {
            const bool pinned = !chat->pinned;
            co_await setPinned(s, id, pinned);
            confirmWithUndo(guard, pinned ? QStringLiteral("Pinned to top.") : QStringLiteral("Unpinned."),
                            [s, id, pinned] { return setPinned(s, id, !pinned); });
        } else if (action == QLatin1String("mute") && !chat->isMuted) {
            const std::optional<QString> until = co_await MuteChoices::pickMuteUntil(context);
            if (!until || !guard)
                co_return;
            co_await setMuted(s, id, *until);
            confirmWithUndo(guard, MuteChoices::mutedLabel(*until),
                            [s, id] { return setMuted(s, id, QString()); });
        } else if (action == QLatin1String("mute")) {
            // Worked out before the unmute is sent, so the eight hours don't start at the click on
            // Undo: unmuted at 10:00 and undone three seconds later, the chat is muted until
            // 18:00.
            const QString again = MuteChoices::muteUntilFor(kEightHours);
            co_await setMuted(s, id, QString());
            confirmWithUndo(guard, QStringLiteral("Unmuted."),
                            [s, id, again] { return setMuted(s, id, again); });
        } else if (action == QLatin1String("archive")) {
            co_await setArchived(s, id, true);
            confirmWithUndo(guard, QStringLiteral("Archived."),
                            [s, id] { return setArchived(s, id, false); });
        } else if (action == QLatin1String("read")) {
            // Marks up to the chat's last sequence, then reloads the chats; the message waits for
            // both. If the reload is refused, its text appears instead.
            co_await markRead(s, id, chat->lastSequence);
            co_await storeOf(s).refreshChats();
            confirmWithUndo(guard, QStringLiteral("Marked as read."), {});
        } else if (action == QLatin1String("folder")) {
            co_await chooseFolderFor(context, chat);
        }
    } catch (...) {
        tellRefusal(guard);
    }
}

// Each branch fills text, undo and failure, and the common end shows either the failure or the
// confirmation. Pin and mute give the whole selection one new state instead of flipping each chat.
// Keys without a branch here, such as "folder" and "delete", end silently.
QCoro::Task<> applyBulkChatAction(QWidget *context, QList<Chat> chats, QString action)
{
    if (chats.isEmpty())
        co_return;
    QPointer<QWidget> guard(context);
    const Services s = servicesOf(context);
    const QString noun = nounFor(chats.size());
    QStringList ids;
    for (const Chat &chat : std::as_const(chats))
        ids.append(chat->id);
    // The undo of a bulk change runs over the same chats in order.
    auto each = [s, ids](std::function<QCoro::Task<>(Services, QString)> change) {
        // The returned coroutine reads its captures while it runs, so its closure must stay alive
        // until then; the copy held in the frame of confirmWithUndo's run sees to that. There is
        // no catch per chat: the first failure ends the loop and goes to tellRefusal.
        return [s, ids, change]() -> QCoro::Task<> {
            for (const QString &id : ids)
                co_await change(s, id);
        };
    };
    QString text;
    std::function<QCoro::Task<>()> undo;
    std::optional<QString> failure;
    if (action == QLatin1String("pin")) {
        QList<bool> flags;
        for (const Chat &chat : std::as_const(chats))
            flags.append(chat->pinned);
        const bool on = bulkTurnsOn(flags);
        failure = co_await eachChat(chats, [s, on](const Chat &chat) { return setPinned(s, chat->id, on); });
        text = (on ? QStringLiteral("Pinned ") : QStringLiteral("Unpinned ")) + noun + QStringLiteral(".");
        undo = each([on](Services s, QString id) { return setPinned(s, id, !on); });
    } else if (action == QLatin1String("mute")) {
        QList<bool> flags;
        for (const Chat &chat : std::as_const(chats))
            flags.append(chat->isMuted);
        const bool on = bulkTurnsOn(flags);
        if (on) {
            const std::optional<QString> until = co_await MuteChoices::pickMuteUntil(context);
            if (!until || !guard)
                co_return;
            const QString value = *until;
            failure = co_await eachChat(
                chats, [s, value](const Chat &chat) { return setMuted(s, chat->id, value); });
            text = MuteChoices::mutedLabel(value) + QStringLiteral(" (") + noun + QStringLiteral(").");
            undo = each([](Services s, QString id) { return setMuted(s, id, QString()); });
        } else {
            // Undo mutes for 8 hours from the unmute, whatever each chat had.
            const QString again = MuteChoices::muteUntilFor(kEightHours);
            failure =
                co_await eachChat(chats, [s](const Chat &chat) { return setMuted(s, chat->id, QString()); });
            text = QStringLiteral("Unmuted ") + noun + QStringLiteral(".");
            undo = each([again](Services s, QString id) { return setMuted(s, id, again); });
        }
    } else if (action == QLatin1String("archive")) {
        failure = co_await eachChat(chats, [s](const Chat &chat) { return setArchived(s, chat->id, true); });
        text = QStringLiteral("Archived ") + noun + QStringLiteral(".");
        undo = each([](Services s, QString id) { return setArchived(s, id, false); });
    } else if (action == QLatin1String("read")) {
        // One refresh follows the whole loop and is skipped if a chat failed. A refused refresh
        // counts as the failure too, so the success text isn't shown then. undo stays empty, hence
        // no button.
        failure = co_await eachChat(
            chats, [s](const Chat &chat) { return markRead(s, chat->id, chat->lastSequence); });
        if (!failure) {
            try {
                co_await storeOf(s).refreshChats();
            } catch (...) {
                failure = ServerFailure::messageOrRethrow(std::current_exception());
            }
        }
        text = QStringLiteral("Marked ") + noun + QStringLiteral(" as read.");
    } else {
        co_return;
    }
    if (!guard)
        co_return;
    if (failure) {
        showSnackBar(guard, *failure, kSnackMs);
        co_return;
    }
    confirmWithUndo(guard, text, undo);
}

// More than a label: deleteOrLeaveChat chooses its wording and its server call by this text, so
// both must change together. No value means that the chat has no such action, as with service
// chats and unknown types.
std::optional<QString> deleteLabelFor(const Chat &chat)
{
    if (chat->isService)
        return std::nullopt;
    // Only an owner who is alone deletes. A missing count is taken as 2 and so leads to "Leave";
    // an owner with a count of 1 gets "Delete group", with 5 "Leave group".
    const bool deletes = chat->isOwner && chat->memberCount.value_or(2) < 2;
    if (chat->type == QLatin1String("group"))
        return deletes ? QStringLiteral("Delete group") : QStringLiteral("Leave group");
    if (chat->type == QLatin1String("channel"))
        return deletes ? QStringLiteral("Delete channel") : QStringLiteral("Leave channel");
    if (chat->type == QLatin1String("direct"))
        return QStringLiteral("Delete chat");
    return std::nullopt;
}

// The keys added here are the strings applyChatAction compares, so the two must stay equal.
QCoro::Task<> showChatMenu(QWidget *context, Chat chat, QPoint globalPos)
{
    QPointer<QWidget> guard(context);
    KeyedMenu menu(context, QStringLiteral("chat-menu"));
    auto add = [&menu](const QString &key, const QString &label, const QString &icon, bool danger = false) {
        menu.add(key, label, icon, danger);
    };
    const bool pinnedAction = !chat->isService || chat->pinned;
    if (pinnedAction)
        add(QStringLiteral("pin"), chat->pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"),
            chat->pinned ? QStringLiteral("pin-outline") : QStringLiteral("pin"));
    add(QStringLiteral("mute"), chat->isMuted ? QStringLiteral("Unmute") : QStringLiteral("Mute"),
        chat->isMuted ? QStringLiteral("bell") : QStringLiteral("bell-off"));
    if (!chat->isService) {
        if (chat->unreadCount >= 1)
            add(QStringLiteral("read"), QStringLiteral("Mark as read"), QStringLiteral("double-check"));
        add(QStringLiteral("archive"), QStringLiteral("Archive"), QStringLiteral("archive"));
        add(QStringLiteral("folder"), QStringLiteral("Add to folder"), QStringLiteral("folder-outline"));
        // Leaving and deleting share the key "delete"; they differ in label and icon, and
        // deleteOrLeaveChat works out again which applies.
        if (const auto label = deleteLabelFor(chat))
            add(QStringLiteral("delete"), *label,
                label->startsWith(QLatin1String("Leave")) ? QStringLiteral("exit") : QStringLiteral("delete"),
                true);
    }
    const std::optional<QString> chosen = co_await menu.choose(globalPos);
    if (!chosen || !guard)
        co_return;
    if (*chosen == QLatin1String("delete"))
        co_await deleteOrLeaveChat(guard, chat);
    else
        co_await applyChatAction(guard, chat, *chosen);
}

// A direct chat has its own dialog with the option for the peer, a group or channel is deleted or
// left, and the saved messages chat, which can be of type direct too, is cleared. Nothing is sent
// before the user confirms.
QCoro::Task<> deleteOrLeaveChat(QWidget *context, Chat chat)
{
    QPointer<QWidget> guard(context);
    const Services s = servicesOf(context);
    const std::optional<QString> label = deleteLabelFor(chat);
    // Serves only as a condition: without a store or an own id the method ends before a dialog
    // opens.
    const std::optional<QString> me = s.store ? s.store->myId() : std::nullopt;
    if (!label || !me)
        co_return;
    const QString id = chat->id;
    try {
        if (chat->type == QLatin1String("direct") && !chat->isSavedMessages) {
            const std::optional<bool> both = co_await confirmDeleteDirectChat(context, chat);
            if (!both || !guard)
                co_return;
            co_await storeOf(s).deleteDirectChat(id, *both);
            showSnackBar(guard, QStringLiteral("Chat deleted."), kSnackMs);
            co_return;
        }
        struct Plan {
            QString body;
            QString message;
        };
        // Keyed by the exact texts of deleteLabelFor; a label without an entry would give an empty
        // Plan and so a dialog without a body. "Delete chat" means saved messages here, since
        // other direct chats have returned above.
        static const QHash<QString, Plan> plans{
            {QStringLiteral("Delete group"),
             {QStringLiteral("The group and every message in it are removed. This cannot be undone."),
              QStringLiteral("Group deleted.")}},
            {QStringLiteral("Delete channel"),
             {QStringLiteral("The channel and every post in it are removed. This cannot be undone."),
              QStringLiteral("Channel deleted.")}},
            {QStringLiteral("Leave group"),
             {QStringLiteral(
                  "You'll stop getting its messages. To come back, someone has to add or invite you."),
              QStringLiteral("You left the group.")}},
            {QStringLiteral("Leave channel"),
             {QStringLiteral("You'll stop seeing its posts."), QStringLiteral("You left.")}},
            {QStringLiteral("Delete chat"),
             {QStringLiteral("Everything saved here is deleted. This cannot be undone."),
              QStringLiteral("Saved messages cleared.")}},
        };
        const Plan plan = plans.value(*label);
        const QString title = *label + QStringLiteral(" \"") + chat.title() + QStringLiteral("\"?");
        // The button takes the label's first word: "Leave channel" gives "Leave".
        const bool confirmed =
            co_await confirmDialog(context, title, plan.body, label->section(QLatin1Char(' '), 0, 0), true,
                                   QStringLiteral("confirm-moderation"));
        if (!confirmed || !guard)
            co_return;
        // "Delete chat" also begins with "Delete ", so it is excluded by name and falls to the
        // last branch, which clears the history.
        if (label->startsWith(QLatin1String("Delete ")) && *label != QLatin1String("Delete chat"))
            co_await groupsOf(s).deleteGroupOrChannel(chat);
        else if (label->startsWith(QLatin1String("Leave ")))
            co_await groupsOf(s).leaveChat(chat);
        else
            co_await storeOf(s).clearHistoryForEveryone(id);
        if (guard)
            showSnackBar(guard, plan.message, kSnackMs);
    } catch (...) {
        tellRefusal(guard);
    }
}

// Moves rather than adds: choosing a folder also takes the chat out of the others that hold it.
QCoro::Task<> chooseFolderFor(QWidget *context, Chat chat)
{
    QPointer<QWidget> guard(context);
    const Services s = servicesOf(context);
    QList<Folder> folders;
    try {
        folders = co_await reached(s.folders).listFolders();
    } catch (...) {
        tellRefusal(guard);
        co_return;
    }
    if (!guard)
        co_return;
    if (folders.isEmpty()) {
        showSnackBar(guard, QStringLiteral("No folders yet. Make one in Settings → Chat folders."), kSnackMs);
        co_return;
    }
    QList<SheetDialog::Row> rows;
    bool inAny = false;
    for (const Folder &folder : std::as_const(folders)) {
        const bool holds = folder.chatIds.contains(chat->id);
        inAny = inAny || holds;
        rows.append({folder.id,
                     folder.name,
                     holds ? QStringLiteral("folder") : QStringLiteral("folder-outline"),
                     QStringLiteral("folder-choice-") + folder.id,
                     {},
                     false,
                     holds});
    }
    // This row carries an empty id instead of a folder's, so no folder counts as chosen below and
    // those holding the chat drop it. It is offered only when there is something to remove.
    if (inAny)
        rows.append({QString(), QStringLiteral("Remove from folder"), QStringLiteral("close"),
                     QStringLiteral("folder-remove"), QStringLiteral("It stays in All chats")});
    const std::optional<QString> choice =
        co_await SheetDialog::ask(context, QString(), rows, QStringLiteral("folder-sheet"));
    if (!choice || !guard)
        co_return;
    bool anySaved = false;
    try {
        for (const Folder &folder : std::as_const(folders)) {
            const bool holds = folder.chatIds.contains(chat->id);
            const bool chosen = folder.id == *choice;
            // Writes only the folders whose membership changes. If A holds the chat and B is
            // chosen, A has true and false and loses it, B has false and true and gains it, and a
            // third folder without it is skipped.
            if (holds == chosen)
                continue;
            QStringList ids = folder.chatIds;
            if (chosen)
                ids.append(chat->id);
            else
                ids.removeAll(chat->id);
            co_await reached(s.folders).setFolderChats(folder.id, ids);
            anySaved = true;
        }
    } catch (...) {
        // A move that failed part way changed the folders saved before it.
        if (anySaved)
            HomeSignals::instance().bumpFolders();
        tellRefusal(guard);
        co_return;
    }
    // Needs no widget, so it is sent even if the context is gone; ChatFoldersScreen reloads on it.
    HomeSignals::instance().bumpFolders();
    QString text = QStringLiteral("Removed from folders.");
    for (const Folder &folder : std::as_const(folders)) {
        if (folder.id == *choice && !choice->isEmpty())
            text = QStringLiteral("Moved to ") + folder.name + QStringLiteral(".");
    }
    if (guard)
        showSnackBar(guard, text, kSnackMs);
}

} // namespace ChatActions
