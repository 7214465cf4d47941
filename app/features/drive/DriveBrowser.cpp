/*
 * Shows one place of the drive as a scrolling list or grid, with opening, selecting and paging.
 * Rows go from DriveListModel through DriveRowFilter to the view; taps, long presses and menu
 * requests come back as selection toggles, hooks or detached coroutines. Changes of place, layout
 * or model state end in refresh(), which recomputes the visible parts from the model's current
 * state. Scrolling near the end, or a stored page that leaves the view short, asks for the next
 * page. Moving to another folder is left to the owner, which answers the hooks by calling
 * setPlace.
 */
#include "features/drive/DriveBrowser.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/drive/DriveActionPill.h"
#include "features/drive/DriveListView.h"
#include "features/drive/DriveRowMenu.h"
#include "features/drive/DriveSelectionFade.h"
#include "features/drive/DriveSharing.h"
#include "features/drive/DriveSkeleton.h"
#include "features/drive/DriveThumbnails.h"
#include "features/drive/DriveTileDelegate.h"
#include "features/thread/bubble/contents/DocumentOpening.h"
#include "features/viewers/ViewerOpening.h"
#include "models/DriveListModel.h"
#include "models/DriveRowFilter.h"
#include "services/chats/ChatsStore.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveTexts.h"
#include "services/media/FileOpener.h"
#include "services/media/MediaErrors.h"
#include "services/media/MediaIndex.h"
#include "services/media/MediaSaving.h"
#include "services/media/MediaTypes.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Pixels left below the viewport under which the next page is requested.
constexpr int kPrefetch = 600;
// Free room under the last row. The action bar takes 52 px plus a 12 px margin, 64 in all, so the
// last row can scroll clear of it.
constexpr int kFreeBelow = 96;
constexpr int kGridAround = 8;

QLabel *mutedLine(const QString &text, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    // The text is shown literally, so markup in it is not interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(
        AppTheme::scaled(u"color: %1; font-size: 13px; padding: 6px 16px;"_s.arg(colors().textMuted.name())));
    return label;
}

// The file from this device, else downloaded; then the default application,
// after a question for kinds that can run code.
QCoro::Task<> openFile(QPointer<QWidget> context, Media media)
{
    // The parameters are copies in the coroutine frame, so they outlast the row that was tapped.
    // The context is guarded and has to be tested again after every co_await below.
    AppScope *scope = AppScope::of(context);
    ChatsStore *store = scope ? scope->store() : nullptr;
    if (!store)
        co_return;
    MediaIndex &index = store->mediaIndex();
    // A copy already on the device skips the download and works without a connection.
    std::optional<QString> path = MediaSaving::localCopyOf(media, index, scope->downloads());
    if (!path) {
        try {
            path = co_await index.download(media, scope->settings());
        } catch (const DownloadCancelled &) {
            // A cancelled download ends quietly; other failures are logged and shown.
            co_return;
        } catch (...) {
            qInfo().noquote() << u"drive: download failed: "_s + currentExceptionText();
            if (context)
                showSnackBar(context, u"Couldn't download it. Check your connection."_s, 4000);
            co_return;
        }
    }
    // The screen may have closed during the download: the file is then fetched but not opened.
    if (!context)
        co_return;
    const QString name = media.fileName.value_or(QString());
    // The path on disk and the name in the media record can differ, so a match on either one is
    // enough to ask.
    if (FileOpener::needsConfirmation(*path) || FileOpener::needsConfirmation(name)) {
        const bool yes = co_await confirmDialog(context, u"Open this file?"_s,
                                                DocumentOpening::runnableQuestion(*path, name), u"Open"_s,
                                                true, u"confirm-open-file"_s);
        if (!yes || !context)
            co_return;
    }
    if (FileOpener::open(*path) != FileOpener::Outcome::Done && context)
        showSnackBar(context, u"No app on this device can open that file."_s, 4000);
}

} // namespace

DriveBrowser::DriveBrowser(DriveService *drive, Hooks hooks, QWidget *parent)
    : QWidget(parent), m_drive(drive), m_hooks(std::move(hooks))
{
    setObjectName(u"drive-browser"_s);
    // The order matters: the filter wraps the model, the thumbnails need the view, and the
    // delegate needs the model and the thumbnails.
    m_model = new DriveListModel(drive, this);
    m_filter = new DriveRowFilter(m_model, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_view = new DriveListView(this);
    m_view->setModel(m_filter);
    // Without a scope or a store the thumbnails get a null media index.
    AppScope *scope = AppScope::of(parent);
    m_thumbnails =
        new DriveThumbnails(scope && scope->store() ? &scope->store()->mediaIndex() : nullptr, m_view, this);
    m_delegate = new DriveTileDelegate(m_model, m_thumbnails, this);
    m_fade = new DriveSelectionFade(m_model, m_view, this);
    m_delegate->setFade(m_fade);
    m_view->setTileDelegate(m_delegate);
    layout->addWidget(m_view, 1);

    // What stands above and below the rows scrolls with them as one surface.
    auto *head = new QWidget(this);
    head->setObjectName(u"drive-head"_s);
    auto *above = new QVBoxLayout(head);
    above->setContentsMargins(0, 0, 0, 0);
    above->setSpacing(0);
    m_headers = new QVBoxLayout;
    m_headers->setSpacing(0);
    above->addLayout(m_headers);
    m_searchHint = mutedLine(u"Searching loaded items"_s, u"search-loaded-hint"_s, head);
    above->addWidget(m_searchHint);
    m_trashLine = buildTrashLine();
    above->addWidget(m_trashLine);
    m_columns = buildColumns();
    above->addWidget(m_columns);

    auto *tail = new QWidget(this);
    tail->setObjectName(u"drive-tail"_s);
    auto *below = new QVBoxLayout(tail);
    below->setContentsMargins(0, 0, 0, 0);
    below->setSpacing(0);
    m_skeleton = new DriveSkeleton(tail);
    below->addWidget(m_skeleton);
    m_errorHost = new QWidget(tail);
    new QVBoxLayout(m_errorHost);
    below->addWidget(m_errorHost, 1);
    m_empty = new QWidget(tail);
    new QVBoxLayout(m_empty);
    below->addWidget(m_empty, 1);
    m_footer = new QWidget(tail);
    new QHBoxLayout(m_footer);
    below->addWidget(m_footer);
    m_view->setEnds(head, tail);

    // The bar is a child of the browser but in no layout: it floats over the view, and
    // placeActionBar sets its geometry by hand.
    m_actionBar = new DriveActionPill(this);
    m_actionBar->setObjectName(u"action-bar"_s);
    m_actionBar->setAccessibleName(u"Selection actions"_s);
    m_actionBar->hide();

    // While selecting, a tap toggles the row, except on virtual rows, which still open. The
    // selection is kept by key, not by index.
    connect(m_view, &DriveListView::tapped, this, [this](const QModelIndex &index) {
        const DriveRow *row = DriveListModel::rowOf(index);
        if (row && m_model->selecting() && !row->isVirtual())
            m_model->toggle(row->key);
        else
            open(index);
    });
    connect(m_view, &DriveListView::longPressed, this, [this](const QModelIndex &index) {
        if (const DriveRow *row = DriveListModel::rowOf(index))
            m_model->toggle(row->key);
    });
    connect(m_view, &DriveListView::menuRequested, this, &DriveBrowser::showMenu);
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, &DriveBrowser::maybeLoadMore);
    connect(m_model, &DriveListModel::stateChanged, this, &DriveBrowser::refresh);
    connect(m_model, &QAbstractItemModel::modelReset, this, &DriveBrowser::refresh);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &DriveBrowser::refresh);
    connect(m_model, &DriveListModel::pageStored, this, [this] {
        // After layout: a short page pulls the next one until the view fills.
        QTimer::singleShot(0, this, &DriveBrowser::fillCheck);
    });
    connect(m_model, &DriveListModel::firstPageFailed, this, [this](const QString &text) {
        // With rows shown the error state stays away; the message still shows.
        if (m_model->loaded())
            showSnackBar(this, text, 4000);
    });
    connect(m_model, &DriveListModel::pathChanged, this, [this](const QList<PathCrumb> &path) {
        if (m_hooks.path)
            m_hooks.path(path);
    });
    connect(m_model, &DriveListModel::selectingChanged, this, [this](bool selecting) {
        refreshActionBar();
        if (m_hooks.selecting)
            m_hooks.selecting(selecting);
    });
    // No signal has arrived yet, so this first call gives the parts their initial visibility.
    refresh();
}

const DrivePlace &DriveBrowser::place() const
{
    return m_model->place();
}

void DriveBrowser::setPlace(const DrivePlace &place)
{
    // Compared before setPlace, which replaces the model's place. Setting the same loaded place
    // again keeps the scroll position; a place that is not loaded yet counts as changed.
    const bool changed = !(place == m_model->place()) || !m_model->loaded();
    m_model->setPlace(place);
    // The filter reads the new place from the model, so it is told after the model has it.
    m_filter->placeChanged();
    if (changed)
        m_view->scrollToTop();
    refresh();
}

// No value means automatic: gridShown then decides from the width and the rows.
void DriveBrowser::setLayoutChoice(const std::optional<QString> &layout)
{
    m_layout = layout;
    refresh();
}

void DriveBrowser::setWide(bool wide)
{
    // The width class is kept here and in the delegate, and both have to change together. It
    // affects the default layout, the column header, the cell size and the button labels.
    m_wide = wide;
    m_delegate->setWide(wide);
    refresh();
}

void DriveBrowser::setChatSort(ChatFileSort sort)
{
    // Sorting happens in the filter over the rows already loaded, so no request is needed.
    m_filter->setChatSort(sort);
    refresh();
}

void DriveBrowser::addHeader(QWidget *header)
{
    m_headers->addWidget(header);
}

void DriveBrowser::reload()
{
    m_model->reload();
}

bool DriveBrowser::clearSelection()
{
    return m_model->clearSelection();
}

// An explicit choice comes first: "grid" gives the grid and any other value the list. Without a
// choice a wide window shows the list, and a narrow one lets the file rows decide, so the answer
// can change as pages arrive.
bool DriveBrowser::gridShown() const
{
    if (m_layout == u"grid"_s)
        return true;
    if (m_layout || m_wide)
        return false;
    // Folders are left out, while a file without media is passed as null and still counts as an
    // entry. The pointers lead into the model's rows and are used within this call.
    QList<const Media *> media;
    for (int row = 0; row < m_filter->rowCount(); ++row) {
        const DriveRow *r = DriveListModel::rowOf(m_filter->index(row, 0));
        if (r && r->kind == DriveRow::RowKind::File)
            media.append(r->media ? &*r->media : nullptr);
    }
    return DriveTexts::mediaHeavy(media);
}

// Builds a fresh value for the current place. The section and chat folder are fixed at this
// moment, so a result kept across a setPlace would still act for the old place.
DriveActions DriveBrowser::actions() const
{
    AppScope *scope = AppScope::of(const_cast<DriveBrowser *>(this));
    // A run can outlive the browser, so the hooks check a guarded pointer instead of capturing
    // this.
    QPointer<DriveBrowser> self(const_cast<DriveBrowser *>(this));
    DriveActions::Hooks hooks;
    hooks.changed = [self] {
        if (!self)
            return;
        self->reload();
        if (self->m_hooks.usageChanged)
            self->m_hooks.usageChanged();
    };
    hooks.clearSelection = [self] {
        if (self)
            self->clearSelection();
    };
    hooks.openChat = m_hooks.openChat;
    hooks.manageStorage = m_hooks.manageStorage;
    // The hook stays empty when the owner gave none, so DriveActions can tell that folders can't
    // be shown. The owner's version takes a plain string, and a null one stands for the top level.
    if (m_hooks.openFolder) {
        hooks.openFolder = [open = m_hooks.openFolder](std::optional<QString> folder) {
            open(folder.value_or(QString()));
        };
    }
    return DriveActions(const_cast<DriveBrowser *>(this), m_drive, scope ? scope->store() : nullptr,
                        place().section, place().chatFolder, std::move(hooks));
}

// Rows without a messageFile may always open; a chat's file may open just where the chat allows
// taking it out.
bool DriveBrowser::mayOpen(const DriveRow &row) const
{
    return !row.messageFile || actions().takeOutAllowed(row);
}

void DriveBrowser::open(const QModelIndex &index)
{
    const DriveRow *found = DriveListModel::rowOf(index);
    if (!found)
        return;
    // A copy, because the pointer leads into the model's rows and a hook called below may change
    // the place and replace them.
    const DriveRow row = *found;
    const bool trash = place().section == DriveSection::Trash;
    // The checks run from special to general: chat folders, real folders, files that can't be
    // opened here, videos, then the rest. A virtual row must carry a chatFolder, which is read
    // without a check.
    if (row.isVirtual()) {
        if (m_hooks.openChatFolder)
            m_hooks.openChatFolder(*row.chatFolder);
        return;
    }
    if (row.kind == DriveRow::RowKind::Folder) {
        // A folder shared by link opens through its link code, even before the Trash check; a
        // folder in the Trash gets its menu instead of opening.
        if (row.sharedWithMe)
            DriveSharing::openShareLink(this, row.sharedWithMe->linkCode);
        else if (trash)
            showMenu(index, std::nullopt);
        else if (m_hooks.openFolder && row.item)
            m_hooks.openFolder(row.item->id);
        return;
    }
    // Whatever can't be opened directly falls back to the row's menu, so a tap still has an
    // effect: trashed files, files shared by link, files without media or a URL, and chat files
    // that may not be taken out.
    if (trash || row.sharedWithMe || !row.media || !row.media->url || !mayOpen(row)) {
        showMenu(index, std::nullopt);
        return;
    }
    const Media media = *row.media;
    const std::optional<MediaCategory> category = MediaTypes::categoryForMimeType(media.mimeType);
    // GIFs may be stored as video but skip the player and go to openFile like other files.
    if (category == MediaCategory::Video && !media.isGif()) {
        const std::optional<QString> chatId =
            row.messageFile ? std::optional(row.messageFile->chatId) : std::nullopt;
        // The lambda captures nothing on purpose. Its closure is a temporary that is gone after
        // this statement, while parameters are copied into the coroutine frame and stay valid
        // after a suspension.
        runDetached(
            [](QPointer<QWidget> context, Media media, std::optional<QString> chatId) -> QCoro::Task<> {
                // The player's failures are not the drive's to report.
                try {
                    co_await ViewerOpening::openVideoPlayer(context, media, chatId);
                } catch (...) {
                }
            }(this, media, chatId),
            u"drive"_s, u"video failed"_s);
        return;
    }
    runDetached(openFile(this, media), u"drive"_s, u"open failed"_s);
}

// Without a position the menu was reached by a tap that could not open the row. Virtual rows have
// no menu.
void DriveBrowser::showMenu(const QModelIndex &index, std::optional<QPoint> globalPos)
{
    const DriveRow *row = DriveListModel::rowOf(index);
    if (!row || row->isVirtual())
        return;
    const DriveActions actions = this->actions();
    // The local actions value ends with this method; the offered actions carry their own copies
    // and can still run from the menu.
    runDetached(DriveRowMenu::showRowActions(this, *row, actions.actionsFor({*row}), globalPos, m_thumbnails),
                u"drive"_s, u"row action failed"_s);
}

QWidget *DriveBrowser::buildTrashLine()
{
    auto *line = new QWidget(this);
    line->setObjectName(u"trash-line"_s);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 12, 0);
    row->addWidget(
        mutedLine(u"Items in the Trash are deleted for good after 30 days."_s, u"trash-note"_s, line), 1);
    auto *empty = new QPushButton(u"Empty Trash"_s, line);
    empty->setObjectName(u"trash-empty"_s);
    empty->setStyleSheet(DialogStyle::textButton(true));
    connect(empty, &QPushButton::clicked, this, [this] {
        runDetached(DriveActions::emptyTrashWith(actions()), u"drive"_s, u"emptying the Trash failed"_s);
    });
    row->addWidget(empty);
    return line;
}

// Widths are fixed except for the name, which takes the rest. At 800 px the margins of 64 and 48
// leave 688, and 96 + 8 + 96 + 16 go to the other columns and gaps, so the name gets 472. The rows
// are painted by the delegate, so a change to its columns has to be matched here.
QWidget *DriveBrowser::buildColumns()
{
    auto *header = new QWidget(this);
    header->setObjectName(u"drive-columns"_s);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(64, 4, 16 + 40 + 8 - 16, 4);
    const auto column = [header](const QString &text, int width) {
        auto *label = new QLabel(text, header);
        label->setStyleSheet(
            AppTheme::scaled(u"color: %1; font-size: 12px;"_s.arg(colors().textMuted.name())));
        // Width 0 marks the stretching column, which keeps its left alignment; fixed columns are
        // aligned right.
        if (width > 0) {
            label->setFixedWidth(width);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        return label;
    };
    row->addWidget(column(u"Name"_s, 0), 1);
    row->setSpacing(0);
    row->addWidget(column(u"Size"_s, 96));
    row->addSpacing(8);
    row->addWidget(column(u"Modified"_s, 96));
    row->addSpacing(16);
    return header;
}

// Can be called at any time and any number of times, since it derives everything from the current
// state. It runs in full on each model signal connected to it.
void DriveBrowser::refresh()
{
    const DrivePlace &p = place();
    m_searchHint->setVisible(!p.query.isEmpty() && p.section == DriveSection::Shared);
    const bool loaded = m_model->loaded();
    const bool hasRows = m_filter->rowCount() > 0;
    // Counts the model's rows, not the filtered ones, because emptying the Trash acts on
    // everything in it.
    m_trashLine->setVisible(loaded && p.section == DriveSection::Trash && m_model->rowCount() > 0);
    refreshLayout();
    m_columns->setVisible(loaded && m_wide && !gridShown() && hasRows);
    // An error counts as failed just while nothing is loaded. A failed reload over existing rows
    // leaves them in place and shows a snack bar instead.
    const bool failed = !loaded && m_model->error();
    if (failed) {
        QLayout *box = m_errorHost->layout();
        // takeAt hands the item over but not its widget, so both are deleted. Without this, error
        // views would pile up with each refresh.
        while (QLayoutItem *item = box->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        auto *error = new ErrorStateView(
            *m_model->error(), [this] { m_model->retry(); }, m_errorHost);
        error->setObjectName(u"drive-error"_s);
        box->addWidget(error);
    }
    m_errorHost->setVisible(failed);
    // The skeleton and the error exclude each other, and both are hidden once the place is loaded.
    m_skeleton->setVisible(!loaded && !failed);
    refreshEmpty();
    refreshFooter();
    refreshActionBar();
    emit shown();
}

void DriveBrowser::refreshLayout()
{
    const bool grid = gridShown();
    m_delegate->setGrid(grid);
    m_model->setGrid(grid);
    m_view->setViewMode(grid ? QListView::IconMode : QListView::ListMode);
    // The empty text needs the space for itself, so the free room below goes away with it.
    m_view->setRoom(grid ? kGridAround : 0, emptyShown() ? 0 : kFreeBelow);
    if (grid) {
        m_view->setResizeMode(QListView::Adjust);
        m_view->setMovement(QListView::Static);
        m_view->setWrapping(true);
        // The viewport leaves out the scroll bar, not the room around; every
        // cell takes its width and 4 px of gap.
        const int avail = std::max(120, m_view->viewport()->width() - 2 * kGridAround - 1);
        const int widest = m_wide ? 180 : 132;
        // Division rounded up, so a cell and its gap never exceed widest + 4. A narrow viewport of
        // 360 gives avail 343, (343 + 135) / 136 = 3 columns and a width of 343 / 3 - 4 = 110. The
        // cell is 110 x 141 and the grid step 114 x 145, so three steps take 342 of 343 px.
        const int columns = std::max(1, (avail + widest + 3) / (widest + 4));
        const int width = avail / columns - 4;
        const QSize cell(width, int(width / 0.78));
        m_delegate->setCellSize(cell);
        m_view->setGridSize(cell + QSize(4, 4));
    } else {
        // Wrapping and grid size were set explicitly and would survive the change of view mode, so
        // the list has to undo them. An empty size turns the grid off.
        m_view->setWrapping(false);
        m_view->setGridSize(QSize());
    }
    // The cell size and grid flag live in the delegate, where the view doesn't see them change, so
    // a new layout is requested.
    m_view->doItemsLayout();
}

QString DriveBrowser::emptyText() const
{
    const DrivePlace &p = place();
    // The first match wins. A search inside a chat folder skips this line and ends at the "Nothing
    // matches" text, while outside chat folders a category is named even when a search is active.
    if (p.chatFolder && p.filter != ChatFileFilter::All && p.query.isEmpty())
        return DriveTexts::emptyCopy(p.filter, *p.chatFolder);
    if (p.category && !p.chatFolder)
        return u"No "_s + DriveTexts::categoryLabel(*p.category).toLower() + u" here."_s;
    if (!p.query.isEmpty())
        return u"Nothing matches “"_s + p.query + u"”."_s;
    static const QHash<QString, QString> texts{
        {u"root"_s,
         u"Nothing uploaded yet. Files you upload here stay in your storage, and you can share them by "
         u"link."_s},
        {u"folder"_s, u"This folder is empty."_s},
        {u"recent"_s, u"Files you upload, open or move show up here."_s},
        {u"starred"_s, u"Star files and folders to find them here quickly."_s},
        {u"trash"_s, u"Trash is empty. Deleted items stay here for 30 days."_s},
        {u"shared"_s, u"Links people share with you show up here once you open them."_s},
        {u"sent"_s, u"Files you send in chats show up here."_s},
        {u"received"_s, u"Files people send you in chats show up here. They don't use your storage."_s},
    };
    // A missing or unknown key gives an empty text.
    return texts.value(p.emptyKey().value_or(QString()));
}

// True means loaded with nothing to show; while the first page is pending the skeleton stands
// instead.
bool DriveBrowser::emptyShown() const
{
    const DrivePlace &p = place();
    // GIFs are picked out of loaded rows: later pages may still hold some.
    const bool gifsPending = p.chatFolder && p.filter == ChatFileFilter::Gifs && m_model->hasMore();
    return m_model->loaded() && m_filter->showsNothing() && !gifsPending;
}

void DriveBrowser::refreshEmpty()
{
    const DrivePlace &p = place();
    const bool empty = emptyShown();
    QLayout *box = m_empty->layout();
    while (QLayoutItem *item = box->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_empty->setVisible(empty);
    // The empty text takes the room the rows leave (only the two chat
    // folders, or none), right under them: no free space below.
    m_view->setTailFills(empty || (!m_model->loaded() && m_model->error()));
    if (!empty)
        return;
    QPushButton *upload = nullptr;
    const std::optional<QString> key = p.emptyKey();
    // Uploading is offered where an upload would fill the gap: at the top level or in a folder,
    // without a category filter, and if the owner gave the hook.
    if ((key == u"root"_s || key == u"folder"_s) && !p.category && m_hooks.upload) {
        upload = new QPushButton(Icons::icon(u"upload"_s, Qt::white, 18), u"Upload files"_s);
        upload->setObjectName(u"drive-empty-upload"_s);
        upload->setStyleSheet(DialogStyle::primaryButton());
        connect(upload, &QPushButton::clicked, this, [this] { m_hooks.upload(); });
    }
    auto *view = new EmptyStateView(emptyText(), upload, m_empty);
    view->setObjectName(u"drive-empty"_s);
    box->addWidget(view);
}

void DriveBrowser::refreshFooter()
{
    QLayout *box = m_footer->layout();
    while (QLayoutItem *item = box->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The footer needs a further page that is either loading or has failed. Between pages it stays
    // hidden, as the next request starts by scrolling.
    const bool show = m_model->hasMore() && (m_model->loadingMore() || m_model->loadMoreError());
    m_footer->setVisible(show);
    if (!show)
        return;
    // The error is tested first, so the retry button wins over the spinner.
    if (m_model->loadMoreError()) {
        auto *retry = new QPushButton(Icons::icon(u"rotate"_s, colors().accent, 18),
                                      u"Couldn't load more. Try again"_s, m_footer);
        retry->setObjectName(u"drive-load-more"_s);
        retry->setStyleSheet(DialogStyle::textButton());
        connect(retry, &QPushButton::clicked, this, [this] {
            // While the error is set, maybeLoadMore and fillCheck hold back. Clearing it lets
            // paging by scroll go on after the retry.
            m_model->clearLoadMoreError();
            m_model->fetchMore({});
        });
        box->addWidget(retry);
    } else {
        auto *spinner = new ProgressIndicator(m_footer);
        spinner->setState({ProgressIndicator::State::Kind::Spinner, std::nullopt});
        spinner->setObjectName(u"drive-loading-more"_s);
        spinner->setAccessibleName(u"Loading more"_s);
        box->setContentsMargins(0, 8, 0, 8);
        box->addWidget(spinner);
        box->setAlignment(spinner, Qt::AlignCenter);
    }
}

// Rebuilds the whole bar, because the count and the offered actions both depend on the selected
// rows.
void DriveBrowser::refreshActionBar()
{
    if (!m_model->selecting()) {
        m_actionBar->hide();
        return;
    }
    // The old layout goes first, since a widget can't take a second one. Deleting it leaves its
    // widgets alive, so the direct children are deleted next and take their own children along.
    delete m_actionBar->layout();
    for (QWidget *child : m_actionBar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete child;
    const AppColors &c = colors();
    auto *row = new QHBoxLayout(m_actionBar);
    row->setContentsMargins(16, 4, 8, 4);
    auto *count = new QLabel(QString::number(m_model->selection().size()) + u" selected"_s, m_actionBar);
    count->setObjectName(u"action-bar-count"_s);
    count->setFont(AppTheme::font(13, QFont::Medium));
    row->addWidget(count);
    auto *scroll = new QScrollArea(m_actionBar);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFixedHeight(40);
    scroll->setStyleSheet(u"background: transparent;"_s);
    auto *buttons = new QWidget(scroll);
    auto *line = new QHBoxLayout(buttons);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(2);
    const QList<DriveRow> rows = m_model->selectedRows();
    // The DriveActions value is a temporary that does not last through the loop. That works
    // because the returned list stands on its own and its run functions hold their own copies.
    for (const DriveAction &action : actions().actionsFor(rows)) {
        const QColor tint = action.destructive ? c.danger : c.text;
        auto *button = new QToolButton(buttons);
        button->setObjectName(u"bar-"_s + action.id);
        button->setAccessibleName(action.label);
        button->setToolTip(action.label);
        button->setAutoRaise(true);
        button->setIcon(Icons::icon(action.icon, tint, m_wide ? 18 : 20));
        // A narrow bar shows icons alone; the tooltip and accessible name still carry the label.
        if (m_wide) {
            button->setText(action.label);
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        }
        button->setStyleSheet(
            u"QToolButton { color: %1; padding: 6px 8px; border: none; }"_s.arg(tint.name()));
        connect(button, &QToolButton::clicked, this,
                [run = action.run] { runDetached(run(), u"drive"_s, u"action failed"_s); });
        line->addWidget(button);
    }
    line->addStretch(1);
    scroll->setWidget(buttons);
    row->addWidget(scroll, 1);
    auto *close = new QToolButton(m_actionBar);
    close->setObjectName(u"action-bar-clear"_s);
    close->setToolTip(u"Clear selection"_s);
    close->setAccessibleName(u"Clear selection"_s);
    close->setAutoRaise(true);
    close->setIcon(Icons::icon(u"close"_s, c.textMuted, 18));
    connect(close, &QToolButton::clicked, this, [this] { clearSelection(); });
    row->addWidget(close);
    m_actionBar->show();
    // The view is a sibling of the bar, which has to be on top to be seen and to get the clicks.
    m_actionBar->raise();
    placeActionBar();
}

void DriveBrowser::placeActionBar()
{
    // In a browser of 400 x 700 the bar stands at x 12, y 636, 376 wide and 52 high, leaving 12 px
    // at the sides and below.
    m_actionBar->setGeometry(12, height() - 12 - 52, width() - 24, 52);
}

void DriveBrowser::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Grid cells are sized from the viewport width and have to be computed again; list rows don't
    // need it.
    if (gridShown())
        refreshLayout();
    placeActionBar();
}

void DriveBrowser::maybeLoadMore()
{
    const QScrollBar *bar = m_view->verticalScrollBar();
    // With a maximum of 2000 and a value of 1450, 550 px remain and a page is requested. A list
    // too short to scroll has 0 left and passes too, which fillCheck relies on. After a failure
    // the retry button must clear the error first, or scrolling would repeat the failing request.
    if (std::max(0, bar->maximum() - bar->value()) < kPrefetch && !m_model->loadMoreError())
        m_model->fetchMore({});
}

void DriveBrowser::fillCheck()
{
    // A stored page leads back here, so short pages follow one another until more than the
    // prefetch distance lies below, no page is left or one fails. A hidden browser stops the
    // chain.
    if (!isVisible() || !m_model->hasMore() || m_model->loadingMore() || m_model->loadMoreError())
        return;
    maybeLoadMore();
}
