/*
 * Loads the questions and shows them in a list, or a loading, error or empty view in its place.
 * Clicks from the delegate and keys from the event filter meet in activate(), which toggles the
 * question in the model or opens the support screen. The model holds which questions are open, and
 * its change signals run syncAnswers(), which opens and closes the answer editors to match. A
 * question must therefore be opened through the model and not on the view.
 */
#include "features/settings/FaqScreen.h"

#include "core/Async.h"
#include "features/settings/FaqDelegate.h"
#include "features/settings/SettingsPageKit.h"
#include "features/settings/SupportScreen.h"
#include "models/FaqModel.h"
#include "services/session/SessionService.h"
#include "services/settings/SettingsService.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/frame/Navigator.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>

namespace {

const QString kFaqArea = QStringLiteral("faq");

} // namespace

FaqScreen::FaqScreen(QWidget *parent) : HomePage(QStringLiteral("FAQ"), parent)
{
    setObjectName(QStringLiteral("faq-screen"));
    m_model = new FaqModel(this);
    m_stack = new StateStack();
    m_list = new QListView();
    m_list->setObjectName(QStringLiteral("faq-list"));
    m_list->setAccessibleName(QStringLiteral("Questions"));
    m_list->setModel(m_model);
    auto *delegate = new FaqDelegate(m_list);
    m_list->setItemDelegate(delegate);
    PaintedRows::attach(m_list);
    m_list->setFrameShape(QFrame::NoFrame);
    // Wrapped questions and answers change height with the width, so a resize must lay the rows
    // out again.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clicks and keys on the view open no editor; syncAnswers() does that, for as long as a
    // question is open.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_stack->addWidget(m_list);
    setBody(m_stack);

    connect(delegate, &FaqDelegate::questionClicked, this, &FaqScreen::activate);
    connect(delegate, &FaqDelegate::askClicked, this, &FaqScreen::askQuestion);
    // Enter or Space on a row acts as a click. (Not the view's activated
    // signal: a double click would toggle a question a second time.)
    m_list->installEventFilter(this);
    // A row's height changes as it opens or closes, so the view must ask for the sizes again. The
    // editors come first so that the layout places a new one too: in a row still at its closed
    // height it has a height of 0.
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] {
        syncAnswers();
        m_list->doItemsLayout();
    });
    // The view was connected to this signal earlier, by setModel(), so it has already dropped its
    // old editors when syncAnswers() opens those now needed.
    connect(m_model, &QAbstractItemModel::modelReset, this, &FaqScreen::syncAnswers);

    showState();
    runDetached(load(), kFaqArea, QStringLiteral("load failed"));
}

bool FaqScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const QModelIndex current = m_list->currentIndex();
        // Returning true keeps the key from the list's own handling. Without a current row the key
        // goes on as usual.
        if (current.isValid() && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
            activate(current);
            return true;
        }
    }
    return HomePage::eventFilter(watched, event);
}

void FaqScreen::activate(const QModelIndex &index)
{
    if (index.data(FaqModel::AskRole).toBool())
        askQuestion();
    else
        m_model->toggle(index.row());
}

void FaqScreen::syncAnswers()
{
    // Compares the model with the view before acting, so repeated calls do no harm and rows that
    // already match are left alone.
    for (int row = 0; row < m_model->entryCount(); ++row) {
        const QModelIndex index = m_model->index(row);
        const bool open = m_model->isOpen(row);
        if (open && !m_list->isPersistentEditorOpen(index))
            m_list->openPersistentEditor(index);
        else if (!open && m_list->isPersistentEditorOpen(index))
            m_list->closePersistentEditor(index);
    }
}

void FaqScreen::showState()
{
    // The order decides: an error wins over loading, loading over empty, and the list comes last.
    // load() must therefore clear m_error first, or a retry would go on showing the old failure.
    if (!m_error.isEmpty()) {
        m_stack->showState(new ErrorStateView(
            m_error, [this] { runDetached(load(), kFaqArea, QStringLiteral("retry failed")); }));
        return;
    }
    if (!m_loaded) {
        m_stack->showState(new LoadingState(QStringLiteral("Loading questions…")));
        return;
    }
    if (m_model->entryCount() == 0) {
        auto *ask = new QPushButton(QStringLiteral("Ask a question"));
        ask->setObjectName(QStringLiteral("faq-ask"));
        connect(ask, &QPushButton::clicked, this, &FaqScreen::askQuestion);
        auto *empty = new EmptyStateView(QStringLiteral("No questions here yet."), ask);
        empty->setObjectName(QStringLiteral("faq-empty"));
        m_stack->showState(empty);
        return;
    }
    m_stack->showState(nullptr, m_list);
}

QCoro::Task<> FaqScreen::load()
{
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    // One load at a time: a second call while the first waits returns without touching the page.
    if (m_loading || !settings)
        co_return;
    m_loading = true;
    m_error.clear();
    // After a first success the page is left as it is while a further load runs.
    if (!m_loaded)
        showState();
    const auto done = co_await settleWhileAlive(this, settings->help());
    m_loading = false;
    if (done.ok()) {
        // The entries go in before showState(), which tells an empty list from a filled one by
        // entryCount().
        m_model->setEntries(done.value->faq);
        m_loaded = true;
    } else {
        // An unreadable document keeps its own words ("couldn't be read"):
        // waiting for the network would not mend it.
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(done.error);
        m_error = refusal ? refusal->message : QStringLiteral("Could not reach the server.");
    }
    showState();
}

void FaqScreen::askQuestion()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    // Made only once there is a navigator to hand it to, as nothing else would own it.
    auto *support = new SupportScreen();
    // Support takes this page's place. As the first page the FAQ is replaced through replaceAll();
    // further up, support is pushed before this page is removed, so the page below does not come
    // to the top in between. Both ways end the method, because this page leaves the navigator and
    // its members should not be used afterwards.
    if (navigator->indexOf(this) == 0) {
        navigator->replaceAll(support);
        return;
    }
    navigator->push(support);
    navigator->remove(this);
}
