/*
 * Shows a chat's admin log page by page under a strip of filter chips. A chip sets m_filter and
 * starts load for a first page; the footer's button goes through the model's fetcher to load(true)
 * for an older one. load writes the answer into the model, and showBody picks loading, error,
 * empty or list from the model and m_error. m_generation ties an answer to the list it was asked
 * for, so one that arrives after a new filter is dropped.
 */
#include "features/groups/RecentActionsScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/groups/AdminScreen.h"
#include "features/groups/RecentActionsDelegate.h"
#include "models/RecentActionsModel.h"
#include "services/groups/AdminLogText.h"
#include "services/groups/GroupAdmin.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace RecentActionsParts {

// Serves as the first chip's label and as the mark for "no filter", so a filter group must not use
// the same label.
const QString kAll = QStringLiteral("All");
const QString kArea = QStringLiteral("groups");

// The log's list: a click or Enter on the footer's button asks the model
// for the older page.
class LogListView : public QListView {
public:
    // setModel takes no ownership: the model belongs to the screen, and the view just borrows it.
    explicit LogListView(RecentActionsModel *model) : m_model(model)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setSelectionMode(QAbstractItemView::NoSelection);
        setMouseTracking(true);
        setItemDelegate(new RecentActionsDelegate(this));
        setModel(model);
        PaintedRows::attach(this);
    }

protected:
    bool viewportEvent(QEvent *event) override
    {
        // Mouse events arrive in viewport coordinates, the same that indexAt and visualRect use. A
        // row without a button yields an empty rect, so its clicks go on to QListView.
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const QModelIndex index = indexAt(mouse->position().toPoint());
            if (mouse->button() == Qt::LeftButton && index.isValid() &&
                RecentActionsDelegate::buttonRect(index, visualRect(index))
                    .contains(mouse->position().toPoint())) {
                m_model->fetchMore({});
                return true;
            }
        }
        return QListView::viewportEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        const QModelIndex index = currentIndex();
        // A held key can repeat this; load turns the repeats away while an older page is loading.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
             event->key() == Qt::Key_Space) &&
            index.isValid() && index.data(RecentActionsModel::HasOlderRole).toBool()) {
            m_model->fetchMore({});
            event->accept();
            return;
        }
        QListView::keyPressEvent(event);
    }

private:
    RecentActionsModel *m_model;
};

} // namespace RecentActionsParts

using namespace RecentActionsParts;

RecentActionsScreen::RecentActionsScreen(QString chatId, QWidget *parent)
    : HomePage(QStringLiteral("Recent actions"), parent), m_chatId(std::move(chatId))
{
    setObjectName(QStringLiteral("recent-actions-screen"));
    m_model = new RecentActionsModel(this);
    m_model->setFetcher([this] { runDetached(load(true), kArea, QStringLiteral("older actions failed")); });

    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *strip = new QScrollArea(body);
    strip->setObjectName(QStringLiteral("log-filters"));
    strip->setFrameShape(QFrame::NoFrame);
    // 32 for a chip, with the row's margins of 10 above and below.
    strip->setFixedHeight(52);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip->setWidgetResizable(true);
    auto *chips = new QWidget(strip);
    auto *row = new QHBoxLayout(chips);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(6);
    for (const QString &label : chipLabels()) {
        auto *chip = new QPushButton(label, chips);
        chip->setObjectName(QStringLiteral("log-filter-") + (label == kAll ? QStringLiteral("all") : label));
        chip->setAccessibleName(label);
        chip->setCheckable(true);
        chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        chip->setFixedHeight(32);
        connect(chip, &QPushButton::clicked, this, [this, label] { choose(label); });
        row->addWidget(chip);
        m_chips.append(chip);
    }
    row->addStretch(1);
    strip->setWidget(chips);
    column->addWidget(strip);

    m_stack = new StateStack(body);
    m_list = new LogListView(m_model);
    m_list->setObjectName(QStringLiteral("recent-actions-list"));
    m_list->setAccessibleName(QStringLiteral("Recent actions"));
    m_stack->addWidget(m_list);
    column->addWidget(m_stack, 1);
    setBody(body);
    refreshChips();
    runDetached(load(), kArea, QStringLiteral("recent actions failed"));
}

// The labels are also keys: choose stores one and kinds looks it up, taking the first group that
// matches, so they have to differ.
QStringList RecentActionsScreen::chipLabels()
{
    QStringList labels{kAll};
    for (const AdminLogText::FilterGroup &group : AdminLogText::filterGroups())
        labels.append(group.label);
    return labels;
}

// The result is null when no AppScope is found, and load then gives up without a request.
QPointer<GroupAdmin> RecentActionsScreen::admin() const
{
    AppScope *scope = AppScope::of(const_cast<RecentActionsScreen *>(this));
    return scope ? scope->groupAdmin() : nullptr;
}

// No value asks for the unfiltered log; a label that matches no group ends up there too.
std::optional<QStringList> RecentActionsScreen::kinds() const
{
    if (m_filter)
        for (const AdminLogText::FilterGroup &group : AdminLogText::filterGroups())
            if (group.label == *m_filter)
                return group.kinds;
    return std::nullopt;
}

void RecentActionsScreen::refreshChips()
{
    const AppColors &c = colors();
    for (QPushButton *chip : std::as_const(m_chips)) {
        const bool on = chip->text() == m_filter.value_or(kAll);
        // A checkable button flips itself when clicked, so a tap on the chosen chip would leave it
        // unchecked. Setting the state here puts it back.
        chip->setChecked(on);
        chip->setStyleSheet(AppTheme::scaled(
            // A chip is 32 high: the app's 48-pixel button floor would push it out of the strip.
            QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 16px; padding: 0px 14px;"
                           " min-height: 0px; color: %2; background: %3; font-size: 14px; }"
                           " QPushButton:focus { border: 2px solid %4; }")
                .arg(c.textMuted.name(), on ? QStringLiteral("white") : c.text.name(),
                     on ? c.accent.name() : QStringLiteral("transparent"), c.accentDeep.name())));
    }
}

// m_filter has to change before load, which reads it through kinds. Tapping the chosen chip again
// loads a fresh first page.
void RecentActionsScreen::choose(const QString &label)
{
    m_filter = label == kAll ? std::nullopt : std::optional<QString>(label);
    refreshChips();
    runDetached(load(), kArea, QStringLiteral("recent actions failed"));
}

QCoro::Task<> RecentActionsScreen::load(bool more)
{
    QPointer<GroupAdmin> groups = admin();
    if (!groups)
        co_return;
    // Without a cursor there is nothing older to ask for, and the loading flag keeps the same page
    // from being requested and appended twice.
    if (more && (!m_model->nextCursor() || m_model->loadingOlder()))
        co_return;
    // An older page belongs to the list it continues; a first page starts a new one.
    const int number = more ? m_generation : ++m_generation;
    const std::optional<QString> cursor = more ? m_model->nextCursor() : std::nullopt;
    m_error.reset();
    if (more) {
        // The last failure is cleared and the flag raised before the request, so the footer shows
        // the new try and the guard above holds during the wait.
        m_model->setFooterError(std::nullopt);
        m_model->setLoadingOlder(true);
    } else {
        m_model->clear();
        showBody();
    }
    // kinds() is read before the wait, so the request keeps the filter it started with.
    Settled<Page<AdminLogEntry>> got =
        co_await settleWhileAlive(this, groups->recentActions(m_chatId, kinds(), cursor));
    // Say an older page is asked for at generation 3 and a filter is tapped meanwhile: the new
    // load makes it 4, and the old answer, still holding 3, leaves without touching the model or
    // the page.
    if (number != m_generation)
        co_return;
    if (got.ok()) {
        if (more)
            m_model->appendPage(got.value->data, got.value->nextCursor);
        else
            m_model->setFirstPage(got.value->data, got.value->nextCursor);
    } else {
        // A page that cannot be read is told like one that never came.
        const QString text =
            AdminScreen::failureText(got.error, QStringLiteral("Could not reach the server."),
                                     QStringLiteral("recent actions failed"), true);
        // A failed older page keeps the rows and puts its text in the footer. A failed first page
        // has no rows to keep, so its text goes to m_error for the full error view.
        if (more) {
            m_model->setLoadingOlder(false);
            m_model->setFooterError(text);
        } else {
            m_error = text;
        }
    }
    showBody();
}

void RecentActionsScreen::showBody()
{
    // Tested before emptiness: a model still waiting for its first page has no entries either, and
    // would otherwise be told as a quiet log.
    if (!m_model->loaded()) {
        if (m_error)
            m_stack->showState(new ErrorStateView(
                *m_error, [this] { runDetached(load(), kArea, QStringLiteral("recent actions failed")); }));
        else
            m_stack->showState(new LoadingState(QStringLiteral("Loading recent actions…")));
        return;
    }
    if (m_model->entries().isEmpty()) {
        m_stack->showState(
            new EmptyStateView(m_filter ? QStringLiteral("Nothing of that kind in the last 48 hours.")
                                        : QStringLiteral("Nothing has happened here in the last 48 hours.")));
        return;
    }
    // Passing no state widget brings the list itself back to the front.
    m_stack->showState(nullptr, m_list);
}
