/*
 * Shows the user's sticker packs under a row that creates a new one, all scrolling as one page.
 * The store holds the packs: each change it reports runs rebuild, which refills the list model and
 * picks the list, loading, error or empty state. A click on a pack runs remove or open, depending
 * on where the press landed. remove and create are coroutines tied to the screen by whileAlive.
 * m_busy spans the time from creating a pack until its editor closes, and the create row is
 * rebuilt when it changes.
 */
#include "features/stickers/StickerManagerScreen.h"

#include "core/Async.h"
#include "core/Log.h"
#include "features/stickers/StickerActions.h"
#include "features/stickers/StickerPackEditorScreen.h"
#include "features/stickers/StickerPackRowDelegate.h"
#include "features/stickers/StickerPackSheet.h"
#include "features/stickers/StickerPackTitleDialog.h"
#include "models/StickerPackListModel.h"
#include "services/session/SessionService.h"
#include "services/stickers/StickersStore.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/frame/AppBar.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace StickerManagerLocal {

const QString kArea = QStringLiteral("sticker manager");

} // namespace StickerManagerLocal

StickerManagerScreen::StickerManagerScreen(QWidget *parent)
    : QWidget(parent), m_page(new QScrollArea(this)), m_createSlot(new QVBoxLayout),
      m_body(new StateStack(this)), m_packs(new QWidget(m_body)), m_list(new QListView(m_packs)),
      m_model(new StickerPackListModel(this))
{
    setObjectName(QStringLiteral("sticker-manager"));
    setWindowTitle(QStringLiteral("Stickers"));
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new AppBar(QStringLiteral("Stickers"), this));
    // The create row and the packs scroll as one page under the app bar.
    m_page->setObjectName(QStringLiteral("sticker-manager-page"));
    m_page->setFrameShape(QFrame::NoFrame);
    // Lets the page fill the viewport, so the body's stretch has room to use below the create row.
    m_page->setWidgetResizable(true);
    m_page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_page->viewport()->setAutoFillBackground(false);
    auto *page = new QWidget(m_page);
    page->setAutoFillBackground(false);
    auto *pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    m_createSlot->setContentsMargins(0, 0, 0, 0);
    pageColumn->addLayout(m_createSlot);
    pageColumn->addWidget(m_body, 1);
    m_page->setWidget(page);
    column->addWidget(m_page, 1);

    auto *packsColumn = new QVBoxLayout(m_packs);
    packsColumn->setContentsMargins(0, 0, 0, 0);
    m_list->setObjectName(QStringLiteral("manager-packs"));
    m_list->setAccessibleName(QStringLiteral("Your sticker packs"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new StickerPackRowDelegate(m_model, m_list));
    PaintedRows::attach(m_list);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // rebuild makes the list as tall as its rows, so the page does the scrolling and the list
    // needs no bars.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    // The clicked signal carries only an index. The filter notes where the press was, so the
    // handler can tell the remove button from the rest of the row.
    m_list->viewport()->installEventFilter(this);
    // The list does not scroll by itself: the page follows the current pack.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (!current.isValid())
                    return;
                const QRect row = m_list->visualRect(current);
                // The row is known in the list's viewport, while ensureVisible works in the
                // coordinates of the page's content. Its centre with a margin of one row height
                // brings in the whole row and half a row beyond it on either side.
                const QPoint centre = m_list->viewport()->mapTo(m_page->widget(), row.center());
                m_page->ensureVisible(centre.x(), centre.y(), 0, row.height());
            });
    // The packs are one titled section: the list is its only row, on the
    // section's surface, and its delegate draws the dividers between packs.
    // The surface ends below the last pack.
    packsColumn->addWidget(
        new SettingsSection({QStringLiteral("Your sticker packs"), {}, std::nullopt, {}}, {m_list}, m_packs));
    packsColumn->addStretch(1);
    m_body->addWidget(m_packs);
    // The row reports where it was clicked: the remove button, else the row.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        const StickerPack *pack = m_model->packAt(index.row());
        if (!pack)
            return;
        // Both m_pressAt and visualRect are in the list's viewport coordinates, so they compare
        // directly even when the page is scrolled.
        if (StickerPackRowDelegate::removeButton(m_list->visualRect(index)).contains(m_pressAt))
            runDetached(whileAlive(this, remove(*pack)), StickerManagerLocal::kArea,
                        QStringLiteral("remove"));
        else
            open(*pack);
    });

    m_store = StickerActions::storeOf(parent ? parent : this);
    // Without a store the screen still builds: rebuild shows the empty state, and remove and
    // create return at once.
    if (m_store) {
        // Connected before loading starts, so a change reported during the load reaches rebuild.
        // The load itself is not tied to the screen's life.
        connect(m_store, &StickersStore::changed, this, &StickerManagerScreen::rebuild);
        runDetached(m_store->ensureLoaded(), StickerManagerLocal::kArea, QStringLiteral("not loaded"));
    }
    rebuildCreateRow();
    rebuild();
}

bool StickerManagerScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress)
        m_pressAt = static_cast<QMouseEvent *>(event)->position().toPoint();
    // The press is only noted, not consumed; the list still needs it to produce the click.
    return QWidget::eventFilter(watched, event);
}

void StickerManagerScreen::rebuildCreateRow()
{
    // The row is replaced as a whole, because its busy look and its tap handler are given as
    // options when it is built. Whoever changes m_busy has to call this afterwards.
    delete m_createRow;
    SettingsRow::Options row;
    row.icon = Icons::icon(QStringLiteral("plus"), Qt::white);
    row.iconColor = colors().accent;
    row.title = QStringLiteral("Create a new pack");
    row.busy = m_busy;
    row.chevron = false;
    // A busy row gets no handler, so no second pack can be started from it; create checks m_busy
    // as well.
    if (!m_busy)
        row.onTap = [this] {
            runDetached(whileAlive(this, create()), StickerManagerLocal::kArea, QStringLiteral("create"));
        };
    auto *createRow = new SettingsRow(row);
    createRow->setObjectName(QStringLiteral("manager-create"));
    m_createRow = new SettingsSection(
        {{},
         QStringLiteral(
             "Make a pack from your own pictures and share it with a link. Anyone with the link can add it."),
         std::nullopt,
         {}},
        {createRow}, this);
    m_createSlot->addWidget(m_createRow);
}

void StickerManagerScreen::rebuild()
{
    const QList<StickerPack> packs = m_store ? m_store->packs() : QList<StickerPack>{};
    m_model->setPacks(packs);
    // The height follows the number of packs, plus the frame above and below, so no row is left to
    // scroll inside the list. It has to be set again on each change of the packs.
    m_list->setFixedHeight(int(packs.size()) * StickerPackRowDelegate::kRowHeight + 2 * m_list->frameWidth());
    // Packs win over the other states: those already held stay on screen while the store loads
    // again or after it failed. Loading, error and empty appear only when there is nothing to
    // list.
    if (!packs.isEmpty()) {
        m_body->showState(nullptr, m_packs);
    } else if (m_store && m_store->loading()) {
        m_body->showState(new LoadingState(QStringLiteral("Loading sticker packs…"), m_body));
    } else if (m_store && m_store->error()) {
        // The retry handler holds the store weakly and does nothing once the store is gone.
        QPointer<StickersStore> store = m_store;
        m_body->showState(new ErrorStateView(
            *m_store->error(),
            [store] {
                if (store)
                    runDetached(store->refresh(), StickerManagerLocal::kArea, QStringLiteral("not loaded"));
            },
            m_body));
    } else {
        m_body->showState(new EmptyStateView(
            QStringLiteral(
                "No sticker packs yet. Open a sticker link to add a pack, or create your own above."),
            nullptr, m_body));
    }
}

// An own pack opens in the editor, any other in the sheet, which is handed the pack already at
// hand along with its id.
void StickerManagerScreen::open(const StickerPack &pack)
{
    if (pack.isMine)
        PopupRouting::openScreen(this, new StickerPackEditorScreen(pack));
    else
        StickerPackSheet::present(this, pack.id, pack);
}

// Takes the pack by value: the caller's pointer leads into the model, which rebuild can refill
// while this coroutine waits, and the Undo action needs the pack later still.
QCoro::Task<> StickerManagerScreen::remove(StickerPack pack)
{
    if (!m_store)
        co_return;
    QPointer<StickersStore> store = m_store;
    try {
        co_await whileAlive(this, store->setInstalled(pack, false));
    } catch (const OwnerGone &) {
        // The screen is gone, so there is nothing to show a snack bar on. This handler has to
        // stand before the catch-all, which would use the screen.
        throw;
    } catch (...) {
        showSnackBar(this, StickerActions::failureText(std::current_exception()));
        co_return;
    }
    // Undo adds the pack back; a refused undo says so, and the list shows
    // what the store holds.
    QPointer<QWidget> self(this);
    showSnackBar(
        this, QStringLiteral("“") + pack.title + QStringLiteral("” removed from your stickers"), 4000,
        SnackBarHost::Action{QStringLiteral("Undo"), [store, pack, self] {
                                 if (!store)
                                     return;
                                 // Undo is not tied to the screen and can finish after it closes.
                                 // The inner lambda captures nothing and takes its values as
                                 // parameters: a coroutine keeps parameters in its own frame,
                                 // while captures would die with the closure at the end of this
                                 // statement.
                                 runDetached(
                                     [](QPointer<StickersStore> store, StickerPack pack,
                                        QPointer<QWidget> self) -> QCoro::Task<> {
                                         try {
                                             co_await store->setInstalled(pack, true);
                                         } catch (...) {
                                             // A refused undo says nothing: the pack stays
                                             // removed, as the list already shows.
                                             logLine(StickerManagerLocal::kArea,
                                                     QStringLiteral("undo refused"), currentExceptionText());
                                             // The store can disappear during the wait, so it is
                                             // checked again before it is asked to refresh.
                                             if (store)
                                                 runDetached(store->refresh(), StickerManagerLocal::kArea,
                                                             QStringLiteral("not loaded"));
                                         }
                                     }(store, pack, self),
                                     StickerManagerLocal::kArea, QStringLiteral("undo"));
                             }});
}

// Asks for a title, creates the pack, opens its editor and waits for that to close. A dismissed
// title dialog ends it before m_busy is set, so there is nothing to reset.
QCoro::Task<> StickerManagerScreen::create()
{
    if (m_busy || !m_store)
        co_return;
    const std::optional<QString> title = co_await whileAlive(this, StickerPackTitleDialog::ask(this));
    if (!title)
        co_return;
    QPointer<StickersStore> store = m_store;
    m_busy = true;
    rebuildCreateRow();
    try {
        const StickerPack pack = co_await whileAlive(this, store->createPack(*title));
        // The store is checked again after the wait. The refresh runs detached, so the editor
        // opens without waiting for it.
        if (store)
            runDetached(store->refresh(), StickerManagerLocal::kArea, QStringLiteral("not loaded"));
        QWidget *editor = PopupRouting::openScreen(this, new StickerPackEditorScreen(pack));
        // Keeps the create row busy until the editor is destroyed. If no editor was opened, there
        // is nothing to wait for.
        if (editor)
            co_await whileAlive(this, untilDestroyed(editor));
    } catch (const OwnerGone &) {
        // m_busy went with the screen, so the reset at the end must not be reached.
        throw;
    } catch (...) {
        // Reaching the limit of packs gets a message of its own; other failures get the general
        // text.
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(std::current_exception());
        showSnackBar(this, refusal && refusal->code == QLatin1String("too_many_packs")
                               ? QStringLiteral("You have the most sticker packs an account can have.")
                               : StickerActions::failureText(std::current_exception()));
    }
    // Reached after the editor closes and after a failure alike, so the create row can be used
    // again in both cases.
    m_busy = false;
    rebuildCreateRow();
}
