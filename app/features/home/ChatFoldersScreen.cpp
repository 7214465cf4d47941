/*
 * Lists the user's chat folders and provides the dialogs and operations that create, rename,
 * delete and fill them. Each operation asks the user first and then passes its server call to
 * folderChange, which shows a refusal or, on success, bumps the shared folder signal. The screen
 * doesn't edit its own list: it reloads on that signal, and load ends in show, which rebuilds the
 * body from m_loading, m_error and m_folders. The name dialog and the chat sheet only collect
 * input, which the operations read at the moment of accepting.
 */
#include "features/home/ChatFoldersScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/text/TimeTexts.h"
#include "features/home/HomeSignals.h"
#include "models/ChatRowTexts.h"
#include "services/chats/ChatsStore.h"
#include "services/folders/ChatFolders.h"
#include "services/session/ServerFailure.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/KeyedMenu.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/theme/AppTheme.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace ChatFoldersParts {

// Runs a folder operation for its effect; the screens follow the change signal.
QCoro::Task<> discard(QCoro::Task<bool> change)
{
    // The bool can be dropped, since folderChange has already shown a refusal or signalled a
    // success. The task is moved because it can't be copied.
    co_await std::move(change);
}

} // namespace ChatFoldersParts

// The signal is connected before the first load starts, so a folder change during that load
// triggers a load of its own, and the counter in load then discards the older answer.
ChatFoldersScreen::ChatFoldersScreen(QWidget *parent) : HomePage(QStringLiteral("Chat Folders"), parent)
{
    setObjectName(QStringLiteral("chat-folders-screen"));
    auto *add =
        iconButton(QStringLiteral("plus"), QStringLiteral("New folder"), QStringLiteral("folders-new"), this);
    connect(add, &QToolButton::clicked, this, [this] {
        runDetached(ChatFoldersParts::discard(createFolder(this)), QStringLiteral("folders"),
                    QStringLiteral("create failed"));
    });
    addAction(add);
    // Every accepted folder change, from here or from a chat list, reloads.
    connect(&HomeSignals::instance(), &HomeSignals::foldersChangedSignal, this,
            [this] { runDetached(load(), QStringLiteral("folders"), QStringLiteral("load failed")); });
    // load draws nothing until its answer is in, so the first body has to be set here.
    show();
    runDetached(load(), QStringLiteral("folders"), QStringLiteral("load failed"));
}

// Fetches the folders and redraws once with the result. Unlike folderChange it rethrows nothing:
// any failure, a missing service included, becomes the text of the error view.
QCoro::Task<> ChatFoldersScreen::load()
{
    QPointer<ChatFoldersScreen> self(this);
    AppScope *scope = AppScope::of(this);
    QPointer<ChatFolders> service = scope ? scope->folders() : nullptr;
    // A ticket for this call, as loads can overlap. If the first holds 1 and a second raises
    // m_loads to 2, the first answer finds 1 against 2 and is dropped, whichever of the two
    // arrives earlier.
    const int load = ++m_loads;
    m_loading = true;
    // Cleared without a redraw, so the old body stays on screen while the request is pending.
    m_error.reset();
    QList<Folder> folders;
    std::optional<QString> error;
    try {
        if (!service)
            ServerFailure::raiseUnreachable();
        folders = co_await service->listFolders();
    } catch (...) {
        // No message and an empty message are treated alike: both give the general sentence below.
        const QString told = ServerFailure::messageOf(std::current_exception()).value_or(QString());
        error = told.isEmpty() ? QStringLiteral("Something went wrong. Check your connection and try again.")
                               : told;
    }
    // self is tested first, because m_loads is a member and can't be read once the screen is
    // destroyed.
    if (!self || load != m_loads)
        co_return;
    m_loading = false;
    m_error = error;
    // After a failure the earlier list stays in m_folders, although show puts the error before it;
    // the next successful load replaces it.
    if (!error)
        m_folders = folders;
    show();
}

// Picks one body in a fixed order: loading, error, empty, list. Loading counts only while no
// folders are known, so a redraw during a reload keeps showing the list.
void ChatFoldersScreen::show()
{
    if (m_loading && m_folders.isEmpty()) {
        setBody(new LoadingState(QStringLiteral("Loading folders…")));
        return;
    }
    if (m_error) {
        setBody(new ErrorStateView(*m_error, [this] {
            runDetached(load(), QStringLiteral("folders"), QStringLiteral("load failed"));
        }));
        return;
    }
    if (m_folders.isEmpty()) {
        setBody(new EmptyStateView(
            QStringLiteral("No folders yet. Make one to group the conversations you want to see together.")));
        return;
    }
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("folders-list"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget(scroll);
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    for (const Folder &folder : std::as_const(m_folders))
        rows->addWidget(row(folder));
    // Takes up the spare height, so that a few rows stay together at the top.
    rows->addStretch(1);
    scroll->setWidget(content);
    setBody(scroll);
}

// The row is a push button with labels laid over it and a smaller button inside. The row opens the
// choice of chats, the smaller button a menu with rename and delete.
QWidget *ChatFoldersScreen::row(const Folder &folder)
{
    const AppColors &c = colors();
    auto *button = new QPushButton;
    button->setObjectName(QStringLiteral("folder-row-") + folder.id);
    const QString count = folder.chatIds.size() == 1 ? QStringLiteral("1 chat")
                                                     : QStringLiteral("%1 chats").arg(folder.chatIds.size());
    // The button has no text of its own, so its accessible name is put together from what the
    // labels show, such as "Work, 3 chats".
    button->setAccessibleName(folder.name + QStringLiteral(", ") + count);
    button->setMinimumHeight(60);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"
                                         "QPushButton:hover, QPushButton:focus { background: %1; }")
                              .arg(c.surface.name()));
    auto *layout = new QHBoxLayout(button);
    layout->setContentsMargins(18, 6, 8, 6);
    layout->setSpacing(18);
    auto *symbol = new QLabel(button);
    symbol->setPixmap(Icons::pixmap(QStringLiteral("folder"), 24, c.accent, devicePixelRatioF()));
    // Mouse events over the label go straight to the row button beneath it.
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(symbol);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new QLabel(folder.name, button);
    name->setTextFormat(Qt::PlainText);
    name->setFont(AppTheme::font(15, QFont::DemiBold));
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *line = new QLabel(count, button);
    line->setObjectName(QStringLiteral("folder-row-count"));
    line->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 13px;").arg(c.textMuted.name())));
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(name);
    texts->addWidget(line);
    layout->addLayout(texts, 1);
    auto *more = iconButton(QStringLiteral("more"), QStringLiteral("Folder actions"),
                            QStringLiteral("folder-row-menu-") + folder.id, button);
    layout->addWidget(more);
    const auto after = [](QCoro::Task<bool> change) { return ChatFoldersParts::discard(std::move(change)); };
    // folder is captured as a copy, because a reload may replace m_folders while a dialog opened
    // from this row is still up.
    connect(button, &QPushButton::clicked, this, [this, folder, after] {
        runDetached(after(chooseFolderChats(this, folder)), QStringLiteral("folders"),
                    QStringLiteral("choose failed"));
    });
    connect(more, &QToolButton::clicked, this, [this, folder, more, after] {
        // popup returns at once, so the menu can't be a local object; WA_DeleteOnClose frees it
        // after closing.
        auto *menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("folder-row-menu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction *rename = menu->addAction(QStringLiteral("Rename"));
        rename->setObjectName(QStringLiteral("folder-rename"));
        QAction *remove = menu->addAction(QStringLiteral("Delete"));
        remove->setObjectName(QStringLiteral("folder-delete"));
        connect(rename, &QAction::triggered, this, [this, folder, after] {
            runDetached(after(renameFolder(this, folder)), QStringLiteral("folders"),
                        QStringLiteral("rename failed"));
        });
        connect(remove, &QAction::triggered, this, [this, folder, after] {
            runDetached(after(deleteFolder(this, folder)), QStringLiteral("folders"),
                        QStringLiteral("delete failed"));
        });
        // The button's lower left corner in screen coordinates, so the menu opens below it.
        menu->popup(more->mapToGlobal(QPoint(0, more->height())));
    });
    return button;
}

// The common path of the folder changes. It answers true only if the server call ended without an
// exception; false stands for a refusal or a missing service, and other failures are rethrown.
// context must not be null, since its window is asked for before anything else is known.
QCoro::Task<bool> ChatFoldersScreen::folderChange(QWidget *context,
                                                  std::function<QCoro::Task<>(ChatFolders &)> action)
{
    AppScope *scope = AppScope::of(context);
    QPointer<ChatFolders> folders = scope ? scope->folders() : nullptr;
    // Guards the window, not context, so a refusal can still be shown when the widget that started
    // the change has gone.
    QPointer<QWidget> host = context->window();
    if (!folders)
        co_return false;
    try {
        // action is a parameter by value and so part of this frame. That keeps the captures of the
        // coroutine lambdas passed in, such as an id and a name, alive until the call is over.
        co_await action(*folders);
    } catch (...) {
        const QString told = ServerFailure::messageOrRethrow(std::current_exception());
        if (host)
            showSnackBar(host, told, 4000);
        co_return false;
    }
    HomeSignals::instance().bumpFolders();
    co_return true;
}

// An empty name stands for a cancelled dialog: the handler below runs only on accepting, and
// FolderNameDialog doesn't accept a blank name.
QCoro::Task<bool> ChatFoldersScreen::createFolder(QWidget *context)
{
    QPointer<QWidget> guard(context);
    auto *dialog = new FolderNameDialog(context, std::nullopt);
    QString name;
    // The name is fetched on accepting, so the dialog isn't used after the await.
    QObject::connect(dialog, &QDialog::accepted, dialog, [&name, dialog] { name = dialog->name(); });
    co_await SheetDialog::run(dialog);
    if (name.isEmpty() || !guard)
        co_return false;
    co_return co_await folderChange(
        context, [name](ChatFolders &folders) -> QCoro::Task<> { co_await folders.createFolder(name); });
}

// Saving "Work" as " Work " trims to the same text and ends without a server call, as does
// cancelling.
QCoro::Task<bool> ChatFoldersScreen::renameFolder(QWidget *context, Folder folder)
{
    QPointer<QWidget> guard(context);
    auto *dialog = new FolderNameDialog(context, folder.name);
    QString name;
    QObject::connect(dialog, &QDialog::accepted, dialog, [&name, dialog] { name = dialog->name(); });
    co_await SheetDialog::run(dialog);
    if (name.isEmpty() || name == folder.name || !guard)
        co_return false;
    const QString id = folder.id;
    co_return co_await folderChange(context, [id, name](ChatFolders &folders) -> QCoro::Task<> {
        co_await folders.renameFolder(id, name);
    });
}

QCoro::Task<bool> ChatFoldersScreen::deleteFolder(QWidget *context, Folder folder)
{
    QPointer<QWidget> guard(context);
    const bool confirmed = co_await confirmDialog(
        context, QStringLiteral("Delete \"") + folder.name + QStringLiteral("\"?"),
        QStringLiteral("Only the folder goes. Its chats stay in All chats, untouched."),
        QStringLiteral("Delete"), true, QStringLiteral("confirm-delete-folder"));
    if (!confirmed || !guard)
        co_return false;
    const QString id = folder.id;
    co_return co_await folderChange(
        context, [id](ChatFolders &folders) -> QCoro::Task<> { co_await folders.deleteFolder(id); });
}

// Merges the sheet's result into the folder's list. With members a, b, x, candidates b, c, a and a
// selection of a and c, x wasn't offered and stays, b was offered but isn't selected and goes, and
// the result is x, c, a. Members that weren't offered thus come first, and the others take the
// order of the candidates.
QStringList ChatFoldersScreen::savedChatIds(const QStringList &members, const QList<Chat> &candidates,
                                            const QSet<QString> &selection)
{
    QSet<QString> offered;
    for (const Chat &chat : candidates)
        offered.insert(chat->id);
    QStringList ids;
    // Members the sheet never showed stay where they were.
    for (const QString &id : members) {
        // The second test drops repeated ids among the members that weren't offered.
        if (!offered.contains(id) && !ids.contains(id))
            ids.append(id);
    }
    for (const Chat &chat : candidates) {
        if (selection.contains(chat->id))
            ids.append(chat->id);
    }
    return ids;
}

QCoro::Task<bool> ChatFoldersScreen::chooseFolderChats(QWidget *context, Folder folder)
{
    QPointer<QWidget> guard(context);
    AppScope *scope = AppScope::of(context);
    QList<Chat> candidates;
    if (ChatsStore *store = scope ? scope->store() : nullptr) {
        // Service chats aren't offered; if the folder holds one, savedChatIds keeps it. Without a
        // store there are no candidates, and the sheet says that there is nothing to add.
        for (const Chat &chat : store->chats()) {
            if (!chat->isService)
                candidates.append(chat);
        }
    }
    // Holds only members that are also candidates, so the sheet's "selected" count doesn't include
    // chats it can't show.
    QSet<QString> initial;
    for (const Chat &chat : std::as_const(candidates)) {
        if (folder.chatIds.contains(chat->id))
            initial.insert(chat->id);
    }
    auto *sheet = new FolderChatsSheet(context, folder, candidates, initial);
    // An optional, because an empty selection is a valid answer that takes the offered chats out
    // of the folder, while no value means the sheet was closed without saving.
    std::optional<QSet<QString>> chosen;
    QObject::connect(sheet, &QDialog::accepted, sheet, [&chosen, sheet] { chosen = sheet->selection(); });
    co_await SheetDialog::run(sheet);
    if (!chosen || !guard)
        co_return false;
    const QString id = folder.id;
    const QStringList ids = savedChatIds(folder.chatIds, candidates, *chosen);
    co_return co_await folderChange(context, [id, ids](ChatFolders &folders) -> QCoro::Task<> {
        co_await folders.setFolderChats(id, ids);
    });
}

namespace {
// The folder menu's entries stand apart more than a context menu's.
constexpr int kFolderMenuRowHeight = 48;
} // namespace

// Offers the choice of chats, renaming and deleting at a given position. The bool of each
// operation is ignored, since they go through folderChange, which does the reporting.
QCoro::Task<> ChatFoldersScreen::folderMenu(QWidget *context, Folder folder, QPoint globalPos)
{
    QPointer<QWidget> guard(context);
    KeyedMenu menu(context, QStringLiteral("folder-menu"));
    menu.setRowHeight(kFolderMenuRowHeight);
    auto add = [&menu](const QString &key, const QString &label, const QString &icon, bool danger) {
        menu.add(key, label, icon, danger);
    };
    add(QStringLiteral("choose"), QStringLiteral("Choose chats"), QStringLiteral("check"), false);
    add(QStringLiteral("rename"), QStringLiteral("Rename"), QStringLiteral("pencil"), false);
    add(QStringLiteral("delete"), QStringLiteral("Delete folder"), QStringLiteral("delete"), true);
    const std::optional<QString> chosen = co_await menu.choose(globalPos);
    if (!chosen || !guard)
        co_return;
    // The keys are the three added above, so the last branch can only be "delete".
    if (*chosen == QLatin1String("choose"))
        co_await chooseFolderChats(guard, folder);
    else if (*chosen == QLatin1String("rename"))
        co_await renameFolder(guard, folder);
    else
        co_await deleteFolder(guard, folder);
    // The chat lists reload their chips on the folder change.
}

// Serves both uses: without initial it is titled for a new folder and starts empty, with it the
// dialog is titled for renaming and starts with that name. It sends nothing itself; the caller
// does that after accepting.
FolderNameDialog::FolderNameDialog(QWidget *context, const std::optional<QString> &initial)
    : QDialog(context ? context->window() : nullptr)
{
    setObjectName(QStringLiteral("folder-name-dialog"));
    setWindowTitle(initial ? QStringLiteral("Rename folder") : QStringLiteral("New folder"));
    setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(colors().background.name()));
    setMinimumWidth(340);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 14, 12);
    auto *heading = new QLabel(windowTitle(), this);
    heading->setFont(AppTheme::font(17, QFont::DemiBold));
    layout->addWidget(heading);
    m_field = new QLineEdit(initial.value_or(QString()), this);
    m_field->setObjectName(QStringLiteral("folder-name-field"));
    m_field->setPlaceholderText(QStringLiteral("Name"));
    m_field->setAccessibleName(QStringLiteral("Name"));
    // The counter's text below repeats this 40, so both must change together.
    m_field->setMaxLength(40);
    layout->addWidget(m_field);
    auto *counter = new QLabel(this);
    counter->setAlignment(Qt::AlignRight);
    counter->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 12px;").arg(colors().textMuted.name())));
    // Counts the raw text, spaces included, whereas name() trims: two spaces and "ab" show 4/40
    // but give a name of two characters.
    auto count = [this, counter] { counter->setText(QStringLiteral("%1/40").arg(m_field->text().size())); };
    // Called once by hand, because the initial text was set before textChanged was connected.
    count();
    connect(m_field, &QLineEdit::textChanged, this, count);
    layout->addWidget(counter);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("folder-name-cancel"));
    cancel->setStyleSheet(DialogStyle::textButton());
    auto *save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("folder-name-save"));
    save->setStyleSheet(DialogStyle::textButton());
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &FolderNameDialog::save);
    connect(m_field, &QLineEdit::returnPressed, this, &FolderNameDialog::save);
    m_field->setFocus();
}

QString FolderNameDialog::name() const
{
    return m_field->text().trimmed();
}

// Three spaces trim to nothing, and accept isn't called. createFolder and renameFolder rely on
// this when they take an empty name as cancelled.
void FolderNameDialog::save()
{
    if (!name().isEmpty())
        accept();
}

// Works on its own copies of the candidates and the selection, so closing it without saving
// changes nothing; chooseFolderChats does the merging and the server call.
FolderChatsSheet::FolderChatsSheet(QWidget *context, const Folder &folder, const QList<Chat> &candidates,
                                   const QSet<QString> &selection)
    : QDialog(context ? context->window() : nullptr), m_folder(folder), m_candidates(candidates),
      m_selection(selection)
{
    setObjectName(QStringLiteral("folder-chats-sheet"));
    setWindowTitle(QStringLiteral("Chats in \"") + folder.name + QStringLiteral("\""));
    setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(colors().background.name()));
    const QWidget *window = context ? context->window() : nullptr;
    // 85 percent of the window's height, for example 680 for a window of 800; without a window it
    // is 600.
    resize(420, window ? int(window->height() * 0.85) : 600);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 14, 0, 12);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(18, 0, 18, 6);
    auto *title = new QLabel(windowTitle(), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(AppTheme::font(16, QFont::DemiBold));
    header->addWidget(title, 1);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("folder-chats-count"));
    m_count->setStyleSheet(QStringLiteral("color: %1;").arg(colors().textMuted.name()));
    header->addWidget(m_count);
    layout->addLayout(header);
    // Eight candidates are listed without a search field; nine get one.
    if (candidates.size() > 8) {
        auto *search = new QLineEdit(this);
        search->setObjectName(QStringLiteral("folder-chats-search"));
        search->setPlaceholderText(QStringLiteral("Search chats"));
        search->setAccessibleName(QStringLiteral("Search chats"));
        search->addAction(Icons::icon(QStringLiteral("search"), colors().textMuted, 18),
                          QLineEdit::LeadingPosition);
        search->setContentsMargins(14, 0, 14, 6);
        connect(search, &QLineEdit::textChanged, this, &FolderChatsSheet::setSearch);
        layout->addWidget(search);
    }
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_rowsHost = new QWidget(scroll);
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    scroll->setWidget(m_rowsHost);
    layout->addWidget(scroll, 1);
    auto *save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("folder-chats-save"));
    save->setStyleSheet(DialogStyle::primaryButton());
    auto *saveRow = new QHBoxLayout;
    saveRow->setContentsMargins(16, 8, 16, 0);
    saveRow->addWidget(save);
    layout->addLayout(saveRow);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    // Has to come last, as it uses m_count, m_rowsHost and m_rows.
    rebuild();
}

// A direct chat without a peer or with a missing or empty username falls back to "Contact". The
// tests go from the outside in, so an absent value isn't read. A missing member count is taken as
// 0.
QString FolderChatsSheet::kindLine(const Chat &chat)
{
    if (chat->type == QLatin1String("direct")) {
        if (chat->peer && chat->peer->username && !chat->peer->username->isEmpty())
            return QStringLiteral("@") + *chat->peer->username;
        return QStringLiteral("Contact");
    }
    if (chat->type == QLatin1String("channel"))
        return countOf(chat->memberCount.value_or(0), QStringLiteral("subscriber"));
    if (chat->type == QLatin1String("group"))
        return countOf(chat->memberCount.value_or(0), QStringLiteral("member"));
    return QStringLiteral("Chat");
}

// Keeps the text as typed, because the "No chats match" line quotes it; rebuild trims and lowers a
// copy for the comparison.
void FolderChatsSheet::setSearch(const QString &text)
{
    m_search = text;
    rebuild();
}

// Draws the count and the rows that pass the search. m_selection holds the ticks, not the check
// boxes, so chats hidden by a search keep theirs and come back ticked.
void FolderChatsSheet::rebuild()
{
    m_count->setText(QStringLiteral("%1 selected").arg(m_selection.size()));
    // takeAt hands over the layout item, so it must be deleted here. The stretch at the end has no
    // widget, hence the test; row widgets are deleted later, from the event loop.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const QString query = m_search.trimmed().toLower();
    const AppColors &c = colors();
    int shown = 0;
    for (const Chat &chat : std::as_const(m_candidates)) {
        // Matches anywhere in the title and ignores case: "Team" is lowered to "team" and also
        // finds "Steam club".
        if (!query.isEmpty() && !chat.title().toLower().contains(query))
            continue;
        ++shown;
        auto *row = new QCheckBox(m_rowsHost);
        row->setObjectName(QStringLiteral("folder-chat-") + chat->id);
        // Set before toggled is connected, so restoring a tick doesn't run the handler below.
        row->setChecked(m_selection.contains(chat->id));
        row->setAccessibleName(chat.title());
        row->setAccessibleDescription(kindLine(chat));
        row->setMinimumHeight(56);
        row->setStyleSheet(
            QStringLiteral("QCheckBox { padding-left: 14px; } QCheckBox:hover { background: %1; }")
                .arg(c.surface.name()));
        auto *layout = new QHBoxLayout(row);
        // The left margin of 44 leaves room for the box QCheckBox draws itself, with the avatar
        // and the texts to its right.
        layout->setContentsMargins(44, 4, 16, 4);
        layout->setSpacing(12);
        auto *avatar = new ChatAvatar(ChatRowTexts::avatarForChat(chat), 20, row);
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(avatar);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto *title = new QLabel(row);
        title->setTextFormat(Qt::PlainText);
        title->setText(chat.title());
        title->setFont(AppTheme::font(15, QFont::Medium));
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *kind = new QLabel(kindLine(chat), row);
        kind->setStyleSheet(
            AppTheme::scaled(QStringLiteral("color: %1; font-size: 13px;").arg(c.textMuted.name())));
        kind->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(title);
        texts->addWidget(kind);
        layout->addLayout(texts, 1);
        // Updates the set and the count label without a rebuild, so the rows stay in place while
        // the user ticks them. id is captured as a copy, because chat is only a reference within
        // the loop.
        connect(row, &QCheckBox::toggled, this, [this, id = chat->id](bool on) {
            if (on)
                m_selection.insert(id);
            else
                m_selection.remove(id);
            m_count->setText(QStringLiteral("%1 selected").arg(m_selection.size()));
        });
        m_rows->addWidget(row);
    }
    // Either there were no candidates at all or none matched the search, and each case has its own
    // text.
    if (shown == 0) {
        auto *empty = new QLabel(m_candidates.isEmpty()
                                     ? QStringLiteral("No chats to add yet.")
                                     : QStringLiteral("No chats match \"") + m_search + QStringLiteral("\"."),
                                 m_rowsHost);
        empty->setObjectName(QStringLiteral("folder-chats-empty"));
        empty->setTextFormat(Qt::PlainText);
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color: %1; padding: 24px;").arg(c.textMuted.name()));
        m_rows->addWidget(empty);
    }
    // Needed on every rebuild, since the loop at the top removed the earlier stretch along with
    // the rows.
    m_rows->addStretch(1);
}
