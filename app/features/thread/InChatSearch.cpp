/*
 * Turns typed text into fetches and keeps the filtered hits with an index into them. Text goes
 * through search, which either runs at once or waits for the timer, and run publishes the answer.
 * A generation counter ties each answer to its request, and changed is emitted whenever the
 * visible state moves.
 */
#include "features/thread/InChatSearch.h"

#include "core/Async.h"
#include "services/session/ServerFailure.h"

#include <QtCore/QTimer>

InChatSearch::InChatSearch(Fetch fetch, Filter filter, QObject *parent)
    : QObject(parent), m_fetch(std::move(fetch)), m_filter(std::move(filter)), m_debounce(new QTimer(this))
{
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(400);
    connect(m_debounce, &QTimer::timeout, this, [this] {
        runDetached(run(m_pendingQuery), QStringLiteral("search"), QStringLiteral("in-chat search failed"));
    });
}

void InChatSearch::search(const QString &text, bool immediately)
{
    // Drops a search still waiting on the timer, so an older text cannot run after an immediate or
    // cleared one; for typing, this restarts the pause.
    m_debounce->stop();
    const QString query = text.trimmed();
    if (query.isEmpty()) {
        ++m_generation; // an answer in flight is dropped
        m_query.clear();
        m_results.clear();
        m_index = 0;
        m_busy = false;
        m_error.reset();
        emit changed();
        return;
    }
    m_pendingQuery = query;
    if (immediately)
        runDetached(run(query), QStringLiteral("search"), QStringLiteral("in-chat search failed"));
    else
        m_debounce->start();
}

QCoro::Task<> InChatSearch::run(QString query)
{
    const int generation = ++m_generation;
    m_busy = true;
    m_error.reset();
    emit changed();
    const Settled<QList<Message>> answer = co_await settleWhileAlive(this, m_fetch(query));
    // If a second request starts while the first is in flight, the counter goes from 1 to 2 and
    // the first answer returns here, leaving the busy flag to the second.
    if (generation != m_generation)
        co_return;
    // Set together with the results, so until an answer arrives the previous query and hits stay
    // readable as a pair.
    m_query = query;
    m_index = 0;
    m_results.clear();
    if (answer.ok()) {
        for (const Message &hit : *answer.value) {
            // An empty filter lets every hit through.
            if (!m_filter || m_filter(hit))
                m_results.append(hit);
        }
    } else {
        m_error =
            ServerFailure::messageOf(answer.error).value_or(QStringLiteral("Search failed. Try again."));
    }
    m_busy = false;
    emit changed();
}

void InChatSearch::older()
{
    // Hits run from newest to oldest, so older means a higher index. With no hits the bound is -1
    // and the index stays 0.
    if (m_index < m_results.size() - 1) {
        ++m_index;
        emit changed();
    }
}

void InChatSearch::newer()
{
    if (m_index > 0) {
        --m_index;
        emit changed();
    }
}

std::optional<Message> InChatSearch::current() const
{
    if (m_results.isEmpty())
        return std::nullopt;
    return m_results.at(m_index);
}
