/*
 * Lists the screens and windows that can be shared, lets the user pick one, and draws the share
 * button for a call. toggleShare() stops a running share or awaits pick(), which opens the dialog
 * and returns the id that choose() stored. The dialog starts load() from its constructor; load()
 * awaits the source list and hands it to showSources(), while the state stack shows loading,
 * error, empty or the grid. Since the listing is asynchronous, a generation counter and guarded
 * pointers decide whether an answer still counts when it arrives.
 */
#include "features/calls/ScreenPicker.h"

#include "core/Async.h"
#include "features/calls/ScreenSourceDelegate.h"
#include "services/calls/ActiveCall.h"
#include "widgets/access/ItemChoice.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QPointer>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace ScreenPickerLook {
const QSize kContent(560, 360);
const QSize kThumbnail(320, 180);
} // namespace ScreenPickerLook

const QString ScreenPicker::kWaylandNote =
    QStringLiteral("This desktop doesn't list its screens and windows. \"Entire screen\" shares only the "
                   "windows of X11 apps; windows of other apps are not shown.");

ScreenPicker::ScreenPicker(QWidget *parent) : QDialog(parent)
{
    using namespace ScreenPickerLook;
    setObjectName(QStringLiteral("screen-picker"));
    setWindowTitle(QStringLiteral("Share your screen"));
    setAccessibleName(QStringLiteral("Share your screen"));
    auto *column = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Share your screen"), this);
    title->setFont(AppTheme::font(18, QFont::DemiBold));
    column->addWidget(title);
    if (!ScreenSources::perSourceList()) {
        // Wayland hands out no list of screens and windows, and the desktop
        // portal is not asked: what is captured is the screen of the X
        // server (XWayland), which holds the windows of X programs alone.
        auto *note = new QLabel(kWaylandNote, this);
        note->setObjectName(QStringLiteral("screen-picker-portal-note"));
        note->setWordWrap(true);
        column->addWidget(note);
    }
    m_states = new StateStack(this);
    // The fixed size keeps the dialog from jumping as loading, error, empty and grid views take
    // turns.
    m_states->setFixedSize(kContent);
    m_model = new QStandardItemModel(this);
    m_grid = new QListView(m_states);
    m_grid->setObjectName(QStringLiteral("screen-picker-grid"));
    m_grid->setAccessibleName(QStringLiteral("Screens and windows"));
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    // Holds because the delegate's sizeHint() returns the same cell size for each row.
    m_grid->setUniformItemSizes(true);
    m_grid->setFrameShape(QFrame::NoFrame);
    // The delegate is owned by the grid and sets the grid's spacing and cell size itself, so
    // neither is set here.
    m_grid->setItemDelegate(new ScreenSourceDelegate(m_grid));
    m_grid->setModel(m_model);
    PaintedRows::attach(m_grid);
    onItemChosen(m_grid, this, [this](const QModelIndex &index) {
        choose(index.data(ScreenSourceDelegate::IdRole).toString());
    });
    m_states->addWidget(m_grid);
    column->addWidget(m_states);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("screen-picker-cancel"));
    // Cancelling leaves m_chosen unset, which is how pick() comes to return no id.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    // Must come last: load() uses m_states at once, and showSources() needs the model and the
    // grid.
    load();
}

void ScreenPicker::choose(const QString &sourceId)
{
    // An item that carries no id reads as an empty string; the dialog then stays open.
    if (sourceId.isEmpty())
        return;
    // Stored before accept(), because accept() emits finished() and pick() reads chosen() in that
    // signal.
    m_chosen = sourceId;
    accept();
}

// Starts a listing without waiting for it. Each call takes a new generation number, which makes
// the answer of an earlier call stale.
void ScreenPicker::load()
{
    m_states->showState(new LoadingState(QStringLiteral("Finding screens…")));
    const int generation = ++m_generation;
    // The lambda captures nothing and takes its data as parameters: a coroutine keeps its
    // parameters alive, but not the closure, which is gone once load() returns.
    auto run = [](QPointer<ScreenPicker> self, int generation) -> QCoro::Task<> {
        QList<ScreenSource> sources;
        // A failure is only noted in the handler, so success and failure both pass the check below
        // before the dialog is touched.
        bool failed = false;
        try {
            sources = co_await ScreenSources::list(ScreenPickerLook::kThumbnail);
        } catch (...) {
            failed = true;
        }
        // The dialog may have been destroyed during the await, so self is tested before its
        // generation is read. If a second load() raised the count to 2, the answer to run 1 is
        // dropped.
        if (!self || generation != self->m_generation)
            co_return;
        if (failed) {
            self->m_states->showState(
                new ErrorStateView(QStringLiteral("Couldn't list your screens and windows."), [self] {
                    if (self)
                        self->load();
                }));
            co_return;
        }
        self->showSources(sources);
    };
    runDetached(run(QPointer<ScreenPicker>(this), generation), QStringLiteral("call"),
                QStringLiteral("screen list"));
}

void ScreenPicker::showSources(const QList<ScreenSource> &sources)
{
    // Returns before the model is touched, as the grid is not shown in this case.
    if (sources.isEmpty()) {
        m_states->showState(new EmptyStateView(QStringLiteral("There is no screen or window to share.")));
        return;
    }
    // Without this, the rows of an earlier listing would stay above the new ones.
    m_model->clear();
    for (const ScreenSource &source : sources) {
        auto *item = new QStandardItem(source.name);
        // Kept as an int because the delegate compares it as one when it picks the fallback icon.
        item->setData(int(source.kind), ScreenSourceDelegate::KindRole);
        item->setData(source.thumbnail, ScreenSourceDelegate::ThumbnailRole);
        item->setData(source.id, ScreenSourceDelegate::IdRole);
        item->setData(source.name, Qt::AccessibleTextRole);
        // Standard items are editable by default, and a double click would open a text editor on
        // the tile.
        item->setEditable(false);
        m_model->appendRow(item);
    }
    m_states->showState(nullptr, m_grid);
}

// Suspends until the dialog is done. With a null context the dialog opens without a parent window.
QCoro::Task<std::optional<QString>> ScreenPicker::pick(QWidget *context)
{
    auto *picker = new ScreenPicker(context ? context->window() : nullptr);
    std::optional<QString> chosen;
    // The id is copied out while the picker surely exists, so nothing reads the picker after the
    // await. The captured variable lives in the coroutine's frame and outlasts the suspension.
    QObject::connect(picker, &QDialog::finished, picker, [&chosen, picker] { chosen = picker->chosen(); });
    co_await SheetDialog::run(picker);
    co_return chosen;
}

// The call must not be null. The coroutine shares ownership of it through both awaits, but merely
// watches the context widget, which may go away meanwhile.
void ScreenPicker::toggleShare(QWidget *context, const std::shared_ptr<ActiveCall> &call)
{
    if (call->screenSharing()) {
        call->stopScreenShare();
        return;
    }
    auto run = [](QPointer<QWidget> context, std::shared_ptr<ActiveCall> call) -> QCoro::Task<> {
        const std::optional<QString> source = co_await pick(context);
        // No id means the user backed out, so it ends without a message.
        if (!source)
            co_return;
        const std::optional<QString> error = co_await call->startScreenShare(*source);
        // The returned text is the failure to show; nothing returned means the share started.
        if (error && context)
            showSnackBar(context, *error);
    };
    runDetached(run(QPointer<QWidget>(context), call), QStringLiteral("call"),
                QStringLiteral("screen share"));
}

bool ScreenPicker::offersShare(const ActiveCall &call)
{
    // Checked first so that a running share can still be stopped when mayShareScreen() says no.
    if (call.screenSharing())
        return true;
    return call.mayShareScreen();
}

// Reads the call's state once and subscribes to nothing, so the owner has to call it again after
// each change.
void ScreenPicker::styleShareButton(QToolButton *button, const ActiveCall &call)
{
    button->setVisible(offersShare(call));
    const bool sharing = call.screenSharing();
    const QString label = sharing ? QStringLiteral("Stop sharing") : QStringLiteral("Share screen");
    button->setIcon(Icons::icon(
        sharing ? QStringLiteral("screen-share-stop") : QStringLiteral("screen-share"), Qt::white, 24));
    button->setToolTip(label);
    button->setAccessibleName(label);
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 22px; background: %1; }")
            .arg(sharing ? QStringLiteral("rgba(255,255,255,138)") : QStringLiteral("rgba(255,255,255,61)")));
    // Disabled while a start is under way, so no further click comes in until that has settled.
    button->setEnabled(!call.startingScreenShare());
}
