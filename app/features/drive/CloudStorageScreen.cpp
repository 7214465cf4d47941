#include "features/drive/CloudStorageScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/actions/FileActions.h"
#include "features/drive/ChatFilterChips.h"
#include "features/drive/DriveActions.h"
#include "features/drive/DriveBreadcrumb.h"
#include "features/drive/DriveBrowser.h"
#include "features/drive/DriveSidebar.h"
#include "features/drive/DriveSkeleton.h"
#include "features/drive/DriveToolbar.h"
#include "features/drive/DriveUploadControls.h"
#include "features/drive/RequestsView.h"
#include "features/drive/SharedLinksView.h"
#include "features/drive/StorageBanner.h"
#include "features/drive/UploadQueuePanel.h"
#include "features/drive/UsageHeader.h"
#include "models/DriveListModel.h"
#include "services/chats/ChatsStore.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveTexts.h"
#include "services/drive/DriveUploadQueue.h"
#include "services/session/SessionService.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

CloudStorageScreen::CloudStorageScreen(DriveSection section, QWidget *parent)
    : HomePage(DriveNames::sectionLabel(section), parent)
{
    setObjectName(u"cloud-storage-screen"_s);
    m_place.section = section;
    AppScope *scope = AppScope::of(parent);
    m_drive = scope ? scope->drive() : nullptr;
    m_usageTimer = new QTimer(this);
    m_usageTimer->setSingleShot(true);
    m_usageTimer->setInterval(500);
    connect(m_usageTimer, &QTimer::timeout, this, &CloudStorageScreen::loadUsage);
    m_queryTimer = new QTimer(this);
    m_queryTimer->setSingleShot(true);
    connect(m_queryTimer, &QTimer::timeout, this, &CloudStorageScreen::runQuery);

    QPointer<CloudStorageScreen> self(this);
    DriveBrowser::Hooks hooks;
    hooks.openFolder = [self](const QString &folderId) {
        if (!self)
            return;
        // Folders open in All files, from any section that lists them.
        if (folderId.isEmpty()) {
            self->go(DriveSection::All);
            return;
        }
        self->stepInto(folderId);
        self->go(DriveSection::All, folderId);
    };
    hooks.openChatFolder = [self](ChatFolder folder) {
        if (self)
            self->openChatFolder(folder);
    };
    hooks.path = [self](const QList<PathCrumb> &path) {
        if (self) {
            self->m_path = path;
            self->showTitle();
            self->showToolbar();
        }
    };
    hooks.selecting = [self](bool selecting) {
        if (!self)
            return;
        self->m_selecting = selecting;
        self->showUploadEntries();
    };
    hooks.upload = [self] {
        if (self && self->canUpload())
            runDetached(self->m_controls->uploadFiles(), u"drive"_s, u"upload failed"_s);
    };
    hooks.usageChanged = [self] {
        if (self)
            self->loadUsage();
    };
    hooks.openChat = [self](const QString &chatId, const QString &messageId) {
        if (self)
            self->openChat(chatId, messageId);
    };
    hooks.manageStorage = [self] {
        if (self)
            self->go(DriveSection::Usage);
    };
    m_sections = new QStackedWidget(body());
    m_browser = new DriveBrowser(m_drive, std::move(hooks), m_sections);
    m_sections->addWidget(m_browser);
    m_headers = new QWidget(m_browser);
    m_headers->setObjectName(u"drive-headers"_s);
    new QVBoxLayout(m_headers);
    m_headers->layout()->setContentsMargins(0, 0, 0, 0);
    m_browser->addHeader(m_headers);
    // The narrow layout's crumbs head the rows and scroll with them.
    m_narrowCrumbs = new DriveBreadcrumb(m_headers);
    m_headers->layout()->addWidget(m_narrowCrumbs);
    // Wide: the sections in a column beside the content; narrow: chips above it.
    auto *row = new QHBoxLayout(body());
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new DriveSidebar(DriveSidebar::Form::Column, body());
    row->addWidget(m_sidebar);
    m_sidebarRule = new QFrame(body());
    m_sidebarRule->setObjectName(u"drive-sidebar-divider"_s);
    m_sidebarRule->setFixedWidth(1);
    m_sidebarRule->setStyleSheet(u"background: %1;"_s.arg(colors().divider.name()));
    row->addWidget(m_sidebarRule);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_chips = new DriveSidebar(DriveSidebar::Form::Chips, body());
    m_toolbar = new DriveToolbar(DriveToolbar::Form::Wide, body());
    column->addWidget(m_toolbar);
    m_toolbarRule = new QFrame(body());
    m_toolbarRule->setObjectName(u"drive-toolbar-divider"_s);
    m_toolbarRule->setFixedHeight(1);
    m_toolbarRule->setStyleSheet(u"background: %1;"_s.arg(colors().divider.name()));
    column->addWidget(m_toolbarRule);
    column->addWidget(m_chips);
    column->addWidget(m_sections, 1);
    // The narrow app bar: the title or the open search, and the same controls.
    m_bar = new DriveToolbar(DriveToolbar::Form::Bar, this);
    // The place shows in the crumbs under it; the bar names the drive.
    m_bar->setTitle(u"Cloud Storage"_s);
    setTitleWidget(m_bar);
    for (DriveToolbar *bar : {m_toolbar, m_bar}) {
        connect(bar, &DriveToolbar::queryEdited, this, &CloudStorageScreen::onQuery);
        connect(bar, &DriveToolbar::sortClicked, this, &CloudStorageScreen::showSortMenu);
        connect(bar, &DriveToolbar::layoutPicked, this,
                [this](const QString &layout) { setLayoutChoice(layout); });
    }
    connect(m_toolbar, &DriveToolbar::refreshClicked, this, &CloudStorageScreen::refresh);
    connect(m_toolbar, &DriveToolbar::closeClicked, this, [this] {
        if (m_close)
            m_close();
    });
    connect(m_bar, &DriveToolbar::searchOpened, this, [this] {
        m_searchOpen = true;
        showToolbar();
        m_bar->searchField()->setFocus();
    });
    connect(m_bar, &DriveToolbar::searchClosed, this,
            [this] { go(m_place.section, m_place.folderId, m_place.chatFolder); });
    for (DriveBreadcrumb *crumbs : {m_toolbar->breadcrumb(), m_narrowCrumbs}) {
        connect(crumbs, &DriveBreadcrumb::folderPicked, this,
                [this](const std::optional<QString> &folderId) { go(DriveSection::All, folderId); });
    }
    row->addLayout(column, 1);
    for (DriveSidebar *sections : {m_sidebar, m_chips})
        connect(sections, &DriveSidebar::sectionPicked, this, [this](DriveSection section) { go(section); });
    connect(m_sidebar, &DriveSidebar::usageRetry, this, &CloudStorageScreen::loadUsage);
    addUploadEntries();
    applyWidth();
    disconnect(backButton(), nullptr, this, nullptr);
    connect(backButton(), &QToolButton::clicked, this, &CloudStorageScreen::goBack);
    // Pulling the list down has no desktop form: a button and F5 load again.
    QToolButton *reload = iconButton(u"rotate"_s, u"Refresh"_s, u"drive-refresh"_s, this);
    reload->setToolTip(u"Refresh (F5)"_s);
    connect(reload, &QToolButton::clicked, this, &CloudStorageScreen::refresh);
    addAction(reload);

    if (m_drive) {
        // Uploads go on after the screen closes; only the newest screen hears them.
        m_uploads = m_drive->uploads();
        m_uploads->setHooks(
            this,
            [self] {
                if (self)
                    self->reloadListing();
            },
            [self](std::exception_ptr error) {
                if (!self)
                    return;
                const std::optional<ServerRefusal> refusal = ServerRefusal::of(error);
                runDetached(
                    FileActions::showStorageFullDialog(self, refusal ? refusal->details : std::nullopt),
                    u"drive"_s, u"storage-full dialog failed"_s);
            });
        m_usage = m_drive->lastUsage();
        // The last known figures show at once; the load brings newer ones.
        m_sidebar->setUsage(m_usage, m_usageError);
        connect(m_drive, &DriveService::driveEvent, this,
                [this](const QString &name, const QJsonObject &) { onDriveEvent(name); });
        runDetached(m_drive->refreshStorageRequests(), u"drive"_s, u"storage requests failed"_s);
    }
    if (ChatsStore *store = scope ? scope->store() : nullptr) {
        // The Requests badge and chip follow the store's count.
        const auto count = [this, store] {
            m_sidebar->setRequestCount(store->storageRequestCount());
            m_chips->setRequestCount(store->storageRequestCount());
        };
        connect(store, &ChatsStore::changed, this, count);
        count();
    }
    loadUsage();
    setPlace(m_place);
}

CloudStorageScreen::~CloudStorageScreen()
{
    if (m_uploads)
        m_uploads->clearHooks(this);
}

bool CloudStorageScreen::wide() const
{
    return width() >= kWideFrom;
}

void CloudStorageScreen::applyWidth()
{
    const bool isWide = wide();
    m_sidebar->setVisible(isWide);
    m_sidebarRule->setVisible(isWide);
    m_chips->setVisible(!isWide);
    m_toolbar->setVisible(isWide);
    m_toolbarRule->setVisible(isWide);
    // Wide, the toolbar holds what the app bar would.
    backButton()->parentWidget()->setVisible(!isWide);
    showToolbar();
    showUploadEntries();
    if (m_appliedWide != isWide) {
        // The list's form and the headers change with the layout, not with
        // every step of a resize.
        m_appliedWide = isWide;
        m_browser->setWide(isWide);
        showHeaders();
    }
}

bool CloudStorageScreen::canUpload() const
{
    return m_place.section == DriveSection::All && !m_place.chatFolder;
}

std::optional<QString> CloudStorageScreen::uploadTarget() const
{
    return canUpload() ? m_place.folderId : std::nullopt;
}

void CloudStorageScreen::addUploadEntries()
{
    QPointer<CloudStorageScreen> self(this);
    DriveUploadControls::Hooks hooks;
    hooks.target = [self] { return self ? self->uploadTarget() : std::nullopt; };
    hooks.usage = [self] { return self ? self->m_usage : std::nullopt; };
    hooks.folderCreated = [self] {
        if (!self)
            return;
        // The new folder stands in the folder shown, else at the top of All files.
        if (self->canUpload())
            self->reloadListing();
        else
            self->go(DriveSection::All);
    };
    m_controls = new DriveUploadControls(this, m_drive, std::move(hooks));
    connect(m_sidebar, &DriveSidebar::uploadFilesPicked, this,
            [this] { runDetached(m_controls->uploadFiles(), u"drive"_s, u"upload failed"_s); });
    connect(m_sidebar, &DriveSidebar::uploadFolderPicked, this,
            [this] { runDetached(m_controls->uploadFolder(), u"drive"_s, u"folder upload failed"_s); });
    connect(m_sidebar, &DriveSidebar::newFolderPicked, this,
            [this] { runDetached(m_controls->newFolder(), u"drive"_s, u"new folder failed"_s); });

    // Narrow: a round button over the list's bottom right opens the upload sheet.
    m_fab = new QToolButton(m_browser);
    m_fab->setObjectName(u"drive-upload-fab"_s);
    m_fab->setToolTip(u"Upload"_s);
    m_fab->setAccessibleName(u"Upload"_s);
    m_fab->setFixedSize(56, 56);
    m_fab->setIconSize(QSize(26, 26));
    m_fab->setCursor(Qt::PointingHandCursor);
    m_fab->setIcon(Icons::icon(u"plus"_s, Qt::white, 26));
    m_fab->setStyleSheet(
        u"QToolButton { background: %1; border: none; border-radius: 28px; }"
        "QToolButton:focus { border: 2px solid %2; }"_s.arg(colors().accent.name(), colors().text.name()));
    connect(m_fab, &QToolButton::clicked, m_controls, &DriveUploadControls::showUploadSheet);
    if (m_drive) {
        m_panel = new UploadQueuePanel(m_drive->uploads(), m_browser);
    }
    m_browser->installEventFilter(this);
}

void CloudStorageScreen::showUploadEntries()
{
    if (!m_fab)
        return;
    const bool isWide = wide();
    m_fab->setVisible(!isWide && canUpload() && !m_selecting);
    m_fab->move(m_browser->width() - 16 - m_fab->width(), m_browser->height() - 16 - m_fab->height());
    m_fab->raise();
    if (m_panel)
        m_panel->setBottomGap(isWide ? 16 : 88);
}

bool CloudStorageScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_browser && event->type() == QEvent::Resize)
        showUploadEntries();
    return HomePage::eventFilter(watched, event);
}

QToolButton *CloudStorageScreen::chatSortButton() const
{
    return (wide() ? m_toolbar : m_bar)->sortButton();
}

QLineEdit *CloudStorageScreen::searchField() const
{
    return (wide() ? m_toolbar : m_bar)->searchField();
}

void CloudStorageScreen::showSortMenu()
{
    QToolButton *button = chatSortButton();
    QMenu *menu = sortMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

QMenu *CloudStorageScreen::sortMenu()
{
    auto *menu = new QMenu(this);
    if (!m_place.chatFolder) {
        menu->setObjectName(u"drive-sort-menu"_s);
        menu->setStyleSheet(u"QMenu::item { height: 48px; padding: 0 24px 0 36px; }"_s);
        struct Entry {
            QString label;
            QString key;
            QString order;
        };
        static const std::array entries{
            Entry{u"Name"_s, u"name"_s, u"asc"_s}, Entry{u"Upload date"_s, u"date"_s, u"desc"_s},
            Entry{u"Size"_s, u"size"_s, u"desc"_s}, Entry{u"Type"_s, u"type"_s, u"asc"_s}};
        for (const Entry &entry : entries) {
            QAction *action = menu->addAction(entry.label);
            action->setObjectName(u"drive-sort-"_s + entry.key);
            action->setCheckable(true);
            // The key alone decides the mark, whatever the order.
            action->setChecked(entry.key == m_place.sort);
            connect(action, &QAction::triggered, this, [this, entry] { setSort(entry.key, entry.order); });
        }
        return menu;
    }
    const ChatFolder folder = *m_place.chatFolder;
    const ChatFileSort current = m_chatViews.view(folder).sort;
    menu->setObjectName(u"chat-sort-menu"_s);
    for (const ChatFileSort sort :
         {ChatFileSort::Newest, ChatFileSort::Oldest, ChatFileSort::Largest, ChatFileSort::Smallest}) {
        QAction *action = menu->addAction(DriveNames::sortLabel(sort));
        action->setObjectName(u"chat-sort-"_s + ChatViewChoices::sortName(sort));
        action->setCheckable(true);
        action->setChecked(sort == current);
        connect(action, &QAction::triggered, this,
                [this, folder, sort] { setChatView(folder, std::nullopt, sort); });
    }
    return menu;
}

void CloudStorageScreen::setSort(const QString &key, const QString &order)
{
    DrivePlace next = m_place;
    next.sort = key;
    next.order = order;
    setPlace(next);
}

void CloudStorageScreen::setLayoutChoice(const std::optional<QString> &layout)
{
    m_layoutChoice = layout;
    m_browser->setLayoutChoice(layout);
    showToolbar();
}

void CloudStorageScreen::setCloseAction(std::function<void()> close)
{
    m_close = std::move(close);
    m_toolbar->setCloseVisible(bool(m_close));
    // The narrow form closes where a page would go back.
    backButton()->setIcon(Icons::icon(m_close ? u"close"_s : u"back"_s, colors().textMuted));
    backButton()->setToolTip(m_close ? u"Close"_s : u"Back"_s);
    backButton()->setAccessibleName(m_close ? u"Close"_s : u"Back"_s);
    disconnect(backButton(), nullptr, this, nullptr);
    connect(backButton(), &QToolButton::clicked, this, [this] {
        if (m_close)
            m_close();
        else
            goBack();
    });
}

void CloudStorageScreen::onQuery(const QString &text)
{
    m_pendingQuery = text;
    m_queryTimer->start(kQueryDelayMs);
}

bool CloudStorageScreen::queryPending() const
{
    return m_queryTimer->isActive();
}

void CloudStorageScreen::runQuery()
{
    const QString query = m_pendingQuery.trimmed();
    if (query == m_place.query)
        return;
    DrivePlace next = m_place;
    next.query = query;
    setPlace(next);
}

void CloudStorageScreen::showToolbar()
{
    if (!m_toolbar)
        return;
    // A query set in the wide layout stays open in the narrow one.
    const bool searching = m_searchOpen || !m_place.query.isEmpty();
    // Words still waiting for the pause stay in the field through any redraw
    // (a page arriving, a layout switch); a place from elsewhere brings its own.
    const QString shown = searchField()->text();
    const QString text = queryPending()                     ? m_pendingQuery
                         : shown.trimmed() == m_place.query ? shown
                                                            : m_place.query;
    m_toolbar->show(m_place, m_path, m_layoutChoice, searching, text);
    m_bar->show(m_place, m_path, m_layoutChoice, searching, text);
    const bool folderOpen = m_place.folderId || m_place.chatFolder;
    if (folderOpen)
        m_narrowCrumbs->show(m_place, m_path);
    m_narrowCrumbs->setVisible(!wide() && folderOpen);
}

void CloudStorageScreen::openChatFolder(ChatFolder folder)
{
    go(DriveSection::All, std::nullopt, folder);
}

void CloudStorageScreen::setChatView(ChatFolder folder, std::optional<ChatFileFilter> filter,
                                     std::optional<ChatFileSort> sort)
{
    const ChatViewChoices::View view = m_chatViews.set(folder, filter, sort);
    DrivePlace next;
    next.section = m_place.section;
    next.chatFolder = folder;
    next.query = m_place.query;
    next.sort = m_place.sort;
    next.order = m_place.order;
    next.filter = view.filter;
    // Only the sort changed: the same place, so the rows held are re-sorted
    // without a new request; a new filter loads afresh.
    m_browser->setChatSort(view.sort);
    setPlace(next);
}

void CloudStorageScreen::resizeEvent(QResizeEvent *event)
{
    HomePage::resizeEvent(event);
    applyWidth();
}

void CloudStorageScreen::setPlace(const DrivePlace &place)
{
    // The path is known at once as far as it goes: a folder on it keeps the
    // path up to that folder; any other place shows none until its listing
    // reports one (answers for places left are dropped by the browser).
    const auto on = std::find_if(m_path.cbegin(), m_path.cend(), [&](const PathCrumb &crumb) {
        return place.section == DriveSection::All && !place.chatFolder && crumb.id == place.folderId;
    });
    m_path.erase(on == m_path.cend() ? m_path.cbegin() : on + 1, m_path.cend());
    // Text typed for the place left is no search of the next one.
    if (place.section != m_place.section || place.folderId != m_place.folderId ||
        place.chatFolder != m_place.chatFolder)
        m_queryTimer->stop();
    m_place = place;
    m_sidebar->setCurrent(place.section);
    m_chips->setCurrent(place.section);
    showSection();
    showTitle();
    showToolbar();
    showUploadEntries();
}

void CloudStorageScreen::stepInto(const QString &folderId)
{
    // Only a folder listed in the folder at the end of the path (or at the
    // top) is known to be one step further down.
    const bool plainListing =
        m_place.section == DriveSection::All && !m_place.chatFolder && m_place.query.isEmpty() &&
        (m_place.folderId ? !m_path.isEmpty() && m_path.last().id == *m_place.folderId : m_path.isEmpty());
    if (!plainListing)
        return;
    DriveListModel *rows = m_browser->model();
    for (int i = 0; i < rows->rowCount(); ++i) {
        const DriveRow *row = DriveListModel::rowOf(rows->index(i));
        if (row && row->kind == DriveRow::RowKind::Folder && row->item && row->item->id == folderId) {
            m_path.append(PathCrumb{folderId, row->name});
            return;
        }
    }
}

void CloudStorageScreen::go(DriveSection section, const std::optional<QString> &folderId,
                            std::optional<ChatFolder> chatFolder, bool keepCategory)
{
    m_queryTimer->stop();
    m_pendingQuery.clear();
    for (DriveToolbar *bar : {m_toolbar, m_bar})
        bar->searchField()->clear();
    m_searchOpen = false;
    // The selecting flag stays as the browser reports it: the browser clears
    // its selection only when the place differs, and says so.
    DrivePlace next;
    next.section = section;
    next.folderId = folderId;
    next.chatFolder = chatFolder;
    next.sort = m_place.sort;
    next.order = m_place.order;
    // A chat folder lists every kind of file: the usage filter goes.
    if (keepCategory && !chatFolder)
        next.category = m_place.category;
    if (chatFolder) {
        // The folder opens as it was last left while the screen lives.
        const ChatViewChoices::View view = m_chatViews.view(*chatFolder);
        next.filter = view.filter;
        m_browser->setChatSort(view.sort);
    }
    // The path stays known up to a folder already on it (a step tapped, the
    // parent); any other place shows none until its listing reports one.
    setPlace(next);
}

void CloudStorageScreen::setCategory(std::optional<UsageCategory> category)
{
    DrivePlace next = m_place;
    next.category = category;
    setPlace(next);
}

void CloudStorageScreen::showSection()
{
    switch (m_place.section) {
    case DriveSection::Links:
        if (!m_links) {
            m_links = new SharedLinksView(m_drive, m_sections);
            m_sections->addWidget(m_links);
        }
        m_sections->setCurrentWidget(m_links);
        return;
    case DriveSection::Requests:
        if (!m_requests) {
            // The view keeps the store's count itself; the screen needs nothing of it.
            m_requests = new RequestsView(
                m_drive, [](qint64) {}, m_sections);
            m_sections->addWidget(m_requests);
        }
        m_sections->setCurrentWidget(m_requests);
        return;
    case DriveSection::Usage:
        showUsagePage();
        return;
    default:
        m_sections->setCurrentWidget(m_browser);
        showHeaders();
        m_browser->setPlace(m_place);
        return;
    }
}

void CloudStorageScreen::showHeaders()
{
    // Rebuilt from the place and the usage; nothing in them keeps state.
    for (QWidget *old : m_headers->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (old != m_narrowCrumbs)
            old->deleteLater();
    }
    // In order: the short usage header (narrow only, at the top of the
    // drive), or the crumbs (narrow only, in a folder; they stay), the
    // storage banner, the category filter line, the chat filter chips.
    if (m_usage)
        addUsageHeaders();
    if (m_place.category)
        addFilterLine();
    if (m_place.chatFolder)
        addChatFilters();
}

void CloudStorageScreen::addUsageHeaders()
{
    QPointer<CloudStorageScreen> self(this);
    const bool root = m_place.section == DriveSection::All && !m_place.folderId && !m_place.chatFolder &&
                      m_place.query.isEmpty();
    if (root && !wide()) {
        auto *header = new UsageHeader(*m_usage, m_place.category, false, false, m_headers);
        connect(header, &UsageHeader::categoryPicked, this, [self](std::optional<UsageCategory> category) {
            // Queued: the header goes with the rebuild this starts.
            QTimer::singleShot(0, self, [self, category] {
                if (self)
                    self->setCategory(category);
            });
        });
        m_headers->layout()->addWidget(header);
    }
    auto *banner = new StorageBanner(*m_usage, m_headers);
    connect(banner, &StorageBanner::seeUsage, this, [this] { go(DriveSection::Usage); });
    auto *holder = new QWidget(m_headers);
    auto *inset = new QVBoxLayout(holder);
    inset->setContentsMargins(12, 8, 12, 4);
    inset->addWidget(banner);
    holder->setVisible(!banner->isHidden());
    m_headers->layout()->addWidget(holder);
}

void CloudStorageScreen::addChatFilters()
{
    const ChatFolder folder = *m_place.chatFolder;
    auto *chips = new ChatFilterChips(m_place.filter, m_headers);
    QPointer<CloudStorageScreen> self(this);
    connect(chips, &ChatFilterChips::filterPicked, this, [self, folder](ChatFileFilter filter) {
        // Queued: the chips go with the rebuild this starts.
        QTimer::singleShot(0, self, [self, folder, filter] {
            if (self)
                self->setChatView(folder, filter, std::nullopt);
        });
    });
    m_headers->layout()->addWidget(chips);
}

void CloudStorageScreen::addFilterLine()
{
    auto *line = new QWidget(m_headers);
    line->setObjectName(u"drive-filter-line"_s);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(16, 4, 8, 4);
    const QString where =
        m_place.chatFolder ? DriveNames::chatFolderLabel(*m_place.chatFolder) : u"this folder"_s;
    auto *label = new QLabel(
        u"Showing "_s + DriveTexts::categoryLabel(*m_place.category).toLower() + u" in "_s + where, line);
    label->setObjectName(u"filter-label"_s);
    label->setStyleSheet(u"color: %1;"_s.arg(colors().textMuted.name()));
    row->addWidget(label, 1);
    auto *clear = new QPushButton(u"Clear"_s, line);
    clear->setObjectName(u"filter-clear"_s);
    clear->setFlat(true);
    clear->setCursor(Qt::PointingHandCursor);
    clear->setStyleSheet(
        u"QPushButton { color: %1; border: none; padding: 6px 10px; font-weight: 600; }"_s.arg(
            colors().accent.name()));
    QPointer<CloudStorageScreen> self(this);
    connect(clear, &QPushButton::clicked, this, [self] {
        // Queued: the line goes with the rebuild this starts.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->setCategory(std::nullopt);
        });
    });
    row->addWidget(clear);
    m_headers->layout()->addWidget(line);
}

QWidget *CloudStorageScreen::usagePage() const
{
    return m_usagePage;
}

void CloudStorageScreen::showUsagePage()
{
    if (!m_usagePage) {
        m_usagePage = new QScrollArea(m_sections);
        m_usagePage->setObjectName(u"usage-page"_s);
        m_usagePage->setWidgetResizable(true);
        m_usagePage->setFrameShape(QFrame::NoFrame);
        m_sections->addWidget(m_usagePage);
    }
    m_sections->setCurrentWidget(m_usagePage);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    if (!m_usage && !m_usageError) {
        column->addWidget(new DriveSkeleton(page));
    } else if (!m_usage) {
        column->addWidget(new ErrorStateView(
            *m_usageError, [this] { loadUsage(); }, page));
    } else {
        auto *header = new UsageHeader(*m_usage, m_place.category, true, true, page);
        header->setMaximumWidth(640);
        QPointer<CloudStorageScreen> self(this);
        connect(header, &UsageHeader::categoryPicked, this, [self](std::optional<UsageCategory> category) {
            QTimer::singleShot(0, self, [self, category] {
                if (!self)
                    return;
                // The drive's top level, listing only that kind (or all again).
                self->go(DriveSection::All, std::nullopt, std::nullopt, false);
                self->setCategory(category);
            });
        });
        connect(header, &UsageHeader::emptyTrashRequested, this, [self] {
            if (!self)
                return;
            DriveActions::Hooks hooks;
            hooks.changed = [self] {
                if (!self)
                    return;
                self->reloadListing();
                self->loadUsage();
            };
            hooks.clearSelection = [] {};
            hooks.openChat = [self](const QString &chatId, const QString &messageId) {
                if (self)
                    self->openChat(chatId, messageId);
            };
            DriveActions actions(self, self->m_drive,
                                 AppScope::of(self) ? AppScope::of(self)->store() : nullptr,
                                 DriveSection::Trash, std::nullopt, std::move(hooks));
            runDetached(DriveActions::emptyTrashWith(actions), u"drive"_s, u"empty trash failed"_s);
        });
        // At most 640 px wide, centred.
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(header, 100);
        row->addStretch(1);
        column->addLayout(row);
        column->addStretch(1);
    }
    m_usagePage->setWidget(page); // deletes the page shown before
}

void CloudStorageScreen::refresh()
{
    switch (m_place.section) {
    case DriveSection::Links:
        if (m_links)
            m_links->reload();
        break;
    case DriveSection::Requests:
        if (m_requests)
            m_requests->load();
        break;
    case DriveSection::Usage:
        break;
    default:
        m_browser->reload();
        break;
    }
    loadUsage();
}

void CloudStorageScreen::openChat(const QString &chatId, const QString &messageId)
{
    // From the dialog the chat opens in the window under it, once the
    // dialog is gone: a modal dialog would hide it and take its input.
    QWidget *context = this;
    if (m_close) {
        QWidget *dialog = window();
        context = dialog && dialog != this ? dialog->parentWidget() : nullptr;
        m_close();
    }
    PopupRouting::closeDesktopPopups();
    PopupRouting::openChatFromPopup(context, chatId, std::nullopt, messageId);
}

void CloudStorageScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F5) {
        refresh();
        return;
    }
    // Escape is a back request: it leaves the screen (or its dialog) only
    // when there is nothing left to step back from.
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier)) {
        event->accept();
        if (!stepBack()) {
            if (m_close)
                m_close();
            else
                PopupRouting::closeScreen(this);
        }
        return;
    }
    HomePage::keyPressEvent(event);
}

void CloudStorageScreen::showTitle()
{
    QString title = DriveNames::sectionLabel(m_place.section);
    if (m_place.chatFolder)
        title = DriveNames::chatFolderLabel(*m_place.chatFolder);
    else if (m_place.folderId && !m_path.isEmpty())
        title = m_path.last().name;
    if (!m_place.query.isEmpty())
        title = u"Search"_s;
    setTitle(title);
}

void CloudStorageScreen::goBack()
{
    if (!stepBack())
        PopupRouting::closeScreen(this);
}

bool CloudStorageScreen::stepBack()
{
    if (m_browser->clearSelection())
        return true;
    if (m_searchOpen || !m_place.query.isEmpty()) {
        // The same section, folder and chat folder, without the search.
        go(m_place.section, m_place.folderId, m_place.chatFolder);
        return true;
    }
    if (m_place.chatFolder) {
        go(DriveSection::All);
        return true;
    }
    if (m_place.folderId) {
        // The path ends with the folder itself; its parent is the crumb before.
        go(DriveSection::All,
           m_path.size() >= 2 ? std::optional(m_path.at(m_path.size() - 2).id) : std::nullopt);
        return true;
    }
    return false;
}

void CloudStorageScreen::reloadListing()
{
    m_browser->reload();
}

void CloudStorageScreen::onDriveEvent(const QString &name)
{
    if (name == u"storage.usage"_s) {
        // A burst of figures makes one load, 500 ms after the last.
        m_usageTimer->start();
    } else if (name == u"media.removed_by_owner"_s || name == u"media.restored"_s) {
        if (m_place.chatFolder)
            reloadListing();
    } else if (name == u"share.access_decided"_s) {
        if (m_place.section == DriveSection::Shared)
            reloadListing();
    }
}

void CloudStorageScreen::loadUsage()
{
    runDetached(loadUsageNow(), u"drive"_s, u"usage failed"_s);
}

QCoro::Task<> CloudStorageScreen::loadUsageNow()
{
    if (!m_drive)
        co_return;
    const Settled<StorageUsage> usage = co_await settleWhileAlive(this, m_drive->loadUsage());
    if (usage.ok()) {
        m_usage = *usage.value;
        m_usageError.reset();
    } else {
        // The last known figures stay.
        m_usageError = DriveTexts::failureText(usage.error);
    }
    m_sidebar->setUsage(m_usage, m_usageError);
    if (m_place.section == DriveSection::Usage)
        showUsagePage();
    else if (m_sections->currentWidget() == m_browser)
        showHeaders();
    emit usageLoaded();
}
