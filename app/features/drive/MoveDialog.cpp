/*
 * Lets the user walk from the top level to a folder and passes that folder to the caller's action.
 * The crumbs hold the path, and the last one is both the level on show and the place that would be
 * picked. Entering a folder or going back edits the crumbs and calls load, which redraws the path,
 * updates the button and starts a numbered fetch. The fetch gathers all pages before it shows the
 * folders, and it is dropped if a newer one has begun.
 */
#include "features/drive/MoveDialog.h"

#include "core/Async.h"
#include "features/drive/MoveFolderDelegate.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveTexts.h"
#include "widgets/icons/Icons.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ThemeRepolish.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// The list item carries its folder id under this role, as its text holds only the name.
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kChevronSize = 18;
// Space around the pick error.
constexpr int kErrorSpace = 12;
} // namespace

MoveDialog::MoveDialog(QWidget *context, DriveService *drive, QList<DriveItem> items, Pick pick,
                       const QString &title, const QString &actionLabel)
    : DriveDialog(context, title, u"move-dialog"_s), m_drive(drive), m_items(std::move(items)),
      m_pick(std::move(pick))
{
    // A crumb without an id stands for the top level. It is added first and goTo never removes it,
    // so the list is never empty and last() can be called on it.
    m_crumbs.append({std::nullopt, u"All files"_s});
    auto *area = new QWidget(this);
    // The fixed size keeps the dialog from jumping as levels of different lengths come and go.
    area->setFixedSize(400, 360);
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *pathScroll = new QScrollArea(area);
    pathScroll->setObjectName(u"move-path"_s);
    pathScroll->setFrameShape(QFrame::NoFrame);
    pathScroll->setFixedHeight(44);
    pathScroll->setWidgetResizable(true);
    pathScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *pathRow = new QWidget(pathScroll);
    m_path = new QHBoxLayout(pathRow);
    m_path->setContentsMargins(16, 0, 16, 0);
    pathScroll->setWidget(pathRow);
    // A long path shows its end, where the user is.
    QScrollBar *sideways = pathScroll->horizontalScrollBar();
    // The range changes only once the new crumbs are laid out. Setting the value while they are
    // being added would use the old maximum.
    connect(sideways, &QScrollBar::rangeChanged, sideways,
            [sideways](int, int max) { sideways->setValue(max); });
    column->addWidget(pathScroll);
    auto *line = new QWidget(area);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(u"background: %1;"_s.arg(colors().divider.name(QColor::HexArgb)));
    column->addWidget(line);
    // The order of the pages is a rule: 0 is loading, 1 is empty, 2 is the list. Other methods
    // select them by index, and showError takes anything from 3 on for an old error.
    m_body = new QStackedWidget(area);
    auto *loading = new LoadingState(u"Loading folders…"_s, m_body);
    loading->setObjectName(u"move-loading"_s);
    m_body->addWidget(loading);
    m_body->addWidget(new EmptyStateView(u"No folders here."_s, nullptr, m_body));
    m_list = new QListWidget(m_body);
    m_list->setObjectName(u"move-folders"_s);
    m_list->setAccessibleName(u"Folders"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(22, 22));
    m_list->setItemDelegate(new MoveFolderDelegate(m_list));
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        if (item->flags() & Qt::ItemIsEnabled)
            enter(item->data(kIdRole).toString(), item->text());
    });
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (item->flags() & Qt::ItemIsEnabled)
            enter(item->data(kIdRole).toString(), item->text());
    });
    m_body->addWidget(m_list);
    column->addWidget(m_body, 1);
    content()->addWidget(area);
    setErrorMargins(QMargins(kErrorSpace, kErrorSpace, kErrorSpace, kErrorSpace));
    addCancel();
    m_action = addAction(actionLabel, u"move-action"_s);
    // The action and the folder are copied at the moment of the click, so the destination stays
    // fixed whatever happens to the crumbs afterwards.
    connect(m_action, &QPushButton::clicked, this,
            [this] { submit([pick = m_pick, folder = m_crumbs.last().id]() { return pick(folder); }); });
    connect(this, &DriveDialog::busyChanged, this, &MoveDialog::updateAction);
    // The crumbs' colours are the theme's: a switch draws them again.
    connect(&AppTheme::instance(), &AppTheme::changed, this, &MoveDialog::rebuildPath);
    // Comes last because load uses the path row, the stack, the list and the action button, which
    // must all exist by now.
    load();
}

QString MoveDialog::defaultTitle(const QList<DriveItem> &items)
{
    // One item called Report gives Move “Report”; three items give "Move 3 items".
    if (items.size() == 1)
        return u"Move “"_s + items.first().name + u"”"_s;
    return u"Move "_s + QString::number(items.size()) + u" items"_s;
}

void MoveDialog::goTo(int crumb)
{
    if (crumb < 0 || crumb >= m_crumbs.size())
        return;
    // With All files, A and B on the path, goTo(1) keeps two crumbs and shows A. Going to the last
    // crumb just loads its level again.
    m_crumbs.resize(crumb + 1);
    load();
}

void MoveDialog::enter(const QString &id, const QString &name)
{
    m_crumbs.append({id, name});
    load();
}

void MoveDialog::load()
{
    // Path and button change at once, before the folders arrive, so the new level can be picked
    // while it is still loading.
    rebuildPath();
    updateAction();
    m_list->clear();
    m_body->setCurrentIndex(0);
    // Raising the number here makes any fetch still under way out of date.
    runDetached(loadLevel(++m_generation, m_crumbs.last().id), u"drive"_s, u"folder level failed"_s);
}

QCoro::Task<> MoveDialog::loadLevel(quint64 generation, std::optional<QString> folderId)
{
    // Every page: a folder with many sub-folders lists them all.
    QList<DriveItem> folders;
    std::optional<QString> cursor;
    try {
        do {
            // Tested on each round, since the drive can go away while a page is awaited.
            if (!m_drive)
                co_return;
            DriveListQuery query;
            query.parentId = folderId;
            query.sort = u"name"_s;
            query.cursor = cursor;
            const Settled<DriveListing> page = co_await settleWhileAlive(this, m_drive->listItems(query));
            // Checked after each page and before the error, so a late failure of the level just
            // left cannot cover the current one. If fetch 2 is waiting when the user enters a
            // folder, it finds 3 here and stops.
            if (generation != m_generation)
                co_return;
            // Rethrown so that a failed page and any other exception end in the same handler
            // below. Folders from earlier pages are then not shown.
            if (!page.ok())
                std::rethrow_exception(page.error);
            for (const DriveItem &item : page.value->items) {
                // The query does not ask for folders only, so files are left out here.
                if (item.isFolder)
                    folders.append(item);
            }
            // The first request goes out without a cursor; a page that brings none back is the
            // last.
            cursor = page.value->nextCursor;
        } while (cursor);
    } catch (const OwnerGone &) {
        // Has to stand before the general handler, which would call showError on a dialog whose
        // owner is gone.
        throw;
    } catch (...) {
        showError(DriveTexts::failureText(std::current_exception()));
        co_return;
    }
    showFolders(folders);
}

void MoveDialog::showFolders(const QList<DriveItem> &folders)
{
    const AppColors &c = colors();
    for (const DriveItem &folder : folders) {
        // Passing the list as parent both appends the item and makes the list its owner.
        auto *item = new QListWidgetItem(Icons::icon(u"folder"_s, c.accent, 22), folder.name, m_list);
        item->setData(kIdRole, folder.id);
        item->setSizeHint(QSize(0, 44));
        // Turning off a folder that is being moved also closes off everything below it, because
        // the list reaches a level only through its parent.
        const bool moving = std::any_of(m_items.cbegin(), m_items.cend(),
                                        [&](const DriveItem &i) { return i.id == folder.id; });
        if (moving)
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    }
    m_body->setCurrentIndex(folders.isEmpty() ? 1 : 2);
    emit levelShown();
}

void MoveDialog::showError(const QString &text)
{
    // deleteLater leaves the widget in the stack until the event loop runs again, so it is also
    // removed by hand; otherwise the count would not drop and the loop would not end.
    while (m_body->count() > 3)
        m_body->widget(3)->deleteLater(), m_body->removeWidget(m_body->widget(3));
    auto *error = new ErrorStateView(
        text, [this] { load(); }, m_body);
    error->setObjectName(u"move-error"_s);
    m_body->addWidget(error);
    m_body->setCurrentWidget(error);
    emit levelShown();
}

void MoveDialog::rebuildPath()
{
    while (QLayoutItem *item = m_path->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const AppColors &c = colors();
    for (int i = 0; i < m_crumbs.size(); ++i) {
        // The last crumb is the level on show, so it is drawn bold and cannot be clicked.
        const bool last = i == m_crumbs.size() - 1;
        if (i > 0) {
            auto *chevron = new QLabel(m_path->parentWidget());
            chevron->setObjectName(u"move-crumb-separator"_s);
            chevron->setFixedSize(kChevronSize, kChevronSize);
            ThemeRepolish::drawInTheme(chevron, c.textMuted,
                                       [ratio = devicePixelRatioF()](const QColor &now) {
                                           return Icons::pixmap(u"chevron-right"_s, kChevronSize, now, ratio);
                                       });
            m_path->addWidget(chevron);
        }
        auto *crumb = new QPushButton(m_crumbs[i].name, m_path->parentWidget());
        crumb->setObjectName(u"move-crumb-"_s + QString::number(i));
        crumb->setFlat(true);
        crumb->setEnabled(!last);
        // Each crumb keeps its whole name: the row scrolls instead. Its own
        // sheet sets what the app's button look would otherwise give it (a
        // 48 px height and a 64 px width it could be squeezed down to).
        crumb->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        crumb->setStyleSheet(
            AppTheme::scaled(u"QPushButton { border: none; background: transparent; color: %1;"
                             u" padding: 4px; min-width: 0; min-height: 0; font-size: 14px;"
                             u" font-weight: %2; }"_s.arg((last ? c.text : c.textMuted).name())
                                 .arg(last ? 600 : 400)));
        // The style sheet has to be applied before sizeHint is read, or the width would be
        // measured with another font and padding.
        crumb->ensurePolished();
        crumb->setMinimumWidth(crumb->sizeHint().width());
        // The index stays right because load rebuilds the whole row after each change to the
        // crumbs.
        connect(crumb, &QPushButton::clicked, this, [this, i] { goTo(i); });
        m_path->addWidget(crumb);
    }
    m_path->addStretch(1);
}

void MoveDialog::updateAction()
{
    // Where every item already lies, moving there would change nothing.
    const std::optional<QString> here = m_crumbs.last().id;
    // With one item from A and one from B, the button stays on in A, since the second item would
    // still move. At the top level both ids are unset and compare equal. The emptiness test is
    // needed because all_of is true for no items.
    const bool allHere =
        !m_items.isEmpty() &&
        std::all_of(m_items.cbegin(), m_items.cend(), [&](const DriveItem &i) { return i.parentId == here; });
    m_action->setEnabled(!busy() && !allHere);
}

QCoro::Task<> MoveDialog::showMoveSheet(QWidget *context, DriveService *drive, QList<DriveItem> items,
                                        Pick pick, std::optional<QString> title, QString actionLabel)
{
    // The default title reads the items, so it is made before they are moved into the dialog.
    const QString shown = title.value_or(defaultTitle(items));
    co_await runModal(new MoveDialog(context, drive, std::move(items), std::move(pick), shown, actionLabel));
}
