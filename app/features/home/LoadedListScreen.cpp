/*
 * Runs the load cycle of a list screen: the loading view, then fetch(), then the error, the empty
 * text or the list. The first load, the refresh action and the error's retry all go through
 * load(), started detached. A subclass supplies fetch() and empty(), and starts the cycle by
 * calling setList().
 */
#include "features/home/LoadedListScreen.h"

#include "core/Async.h"
#include "features/home/ChatListView.h"
#include "features/home/RefreshAction.h"
#include "services/session/ServerFailure.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"

#include <QtCore/QTimer>

LoadedListScreen::LoadedListScreen(const QString &title, const QString &listName,
                                   const QString &accessibleName, Texts texts, QWidget *parent)
    : HomePage(title, parent), m_texts(std::move(texts))
{
    m_stack = new StateStack(this);
    m_view = new ChatListView(m_stack);
    m_view->setObjectName(listName);
    m_view->setAccessibleName(accessibleName);
    m_stack->addWidget(m_view);
    setBody(m_stack);
    show(Body::Loading);
}

void LoadedListScreen::setList(QAbstractItemModel *model, QAbstractItemDelegate *delegate)
{
    m_view->setModel(model);
    m_view->setItemDelegate(delegate);
    // Waiting for the event loop lets a subclass constructor that calls this finish before load()
    // reaches the virtual fetch().
    QTimer::singleShot(0, this, [this] { runDetached(load(), m_texts.area, QStringLiteral("load failed")); });
}

void LoadedListScreen::offerRefresh()
{
    addAction(RefreshAction::install(this, this, view()->objectName() + QStringLiteral("-refresh"), [this] {
        runDetached(load(), m_texts.area, QStringLiteral("load failed"));
    }));
}

void LoadedListScreen::show(Body body)
{
    m_body = body;
    QWidget *state = nullptr;
    switch (body) {
    case Body::Loading:
        state = new LoadingState(m_texts.loading);
        break;
    case Body::Error:
        state = new ErrorStateView(m_error.value_or(QString()), [this] {
            runDetached(load(), m_texts.area, QStringLiteral("load failed"));
        });
        break;
    case Body::Empty:
        state = new EmptyStateView(m_texts.empty);
        state->setObjectName(m_texts.emptyKey.isEmpty() ? objectName() + QStringLiteral("-empty")
                                                        : m_texts.emptyKey);
        break;
    case Body::List:
        break;
    }
    m_stack->showState(state, m_view);
}

QCoro::Task<> LoadedListScreen::load()
{
    // Cleared first, because the last line picks the body by whether an error is set.
    m_error.reset();
    show(Body::Loading);
    try {
        co_await whileAlive(this, fetch());
    } catch (const OwnerGone &) {
        // Passed on ahead of the catch-all, so that neither m_error nor show() is touched once the
        // screen is gone.
        throw;
    } catch (...) {
        m_error = ServerFailure::messageOf(std::current_exception()).value_or(m_texts.failed);
    }
    // An error wins over emptiness, so a failed fetch without rows offers the retry.
    show(m_error ? Body::Error : empty() ? Body::Empty : Body::List);
}
