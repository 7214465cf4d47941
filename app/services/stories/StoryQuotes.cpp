/*
 * Keeps one entry per story id and fills it through detached fetches. quote() returns the entry or
 * calls fetch(), which first puts a Waiting entry in place, so further calls for that id send
 * nothing. settle() replaces that entry and emits changed, after which quote() gives the result.
 */
#include "services/stories/StoryQuotes.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/api/ApiStories.h"
#include "core/net/ApiException.h"
#include "core/net/ApiService.h"

#include <QtCore/QPointer>

StoryQuotes::Quote StoryQuotes::quote(ApiService &api, const QString &storyId, bool again)
{
    const auto found = m_entries.constFind(storyId);
    if (found != m_entries.cend() && !(again && found->retry && found->armed))
        return found->quote;
    fetch(api, storyId);
    return {};
}

void StoryQuotes::armRetries()
{
    // After a status 500, quote() with again keeps returning Gone until this runs. The next such
    // call fetches, and its new entry has both flags off, so another failure has to be armed
    // again.
    for (Entry &entry : m_entries)
        entry.armed = entry.retry;
}

void StoryQuotes::revise(const QString &storyId, const std::optional<Story> &story)
{
    const auto found = m_entries.find(storyId);
    // Only a story still kept, fetched for this account, is taken back.
    if (found == m_entries.end() || found->quote.state != State::Found)
        return;
    found->quote = story ? Quote{State::Found, story} : Quote{State::Gone, std::nullopt};
    found->retry = false;
    emit changed(storyId);
}

void StoryQuotes::clear()
{
    // Without the new number, a late answer would pass settle() if the next account had asked for
    // the same id.
    ++m_generation;
    m_entries.clear();
}

void StoryQuotes::fetch(ApiService &api, const QString &storyId)
{
    m_entries.insert(storyId, Entry{});
    QPointer<StoryQuotes> self(this);
    const quint64 generation = m_generation;
    // Coroutine parameters are copied into its frame, whereas captures would die with the lambda
    // object when fetch() returns.
    auto run = [](QPointer<StoryQuotes> self, QPointer<ApiService> api, QString storyId,
                  quint64 generation) -> QCoro::Task<> {
        Entry entry;
        try {
            entry.quote = {State::Found, co_await ApiStories::getStory(*api, storyId)};
        } catch (const ApiException &e) {
            entry.quote.state = State::Gone;
            entry.retry = e.status() != 404 && e.status() != 403;
        } catch (...) {
            // A story that does not read is as good as gone; try again later.
            logLine(QStringLiteral("stories"), QStringLiteral("quote not read"), currentExceptionText());
            entry.quote.state = State::Gone;
            entry.retry = true;
        }
        if (self)
            self->settle(storyId, generation, std::move(entry));
    };
    runDetached(run(self, &api, storyId, generation), QStringLiteral("stories"),
                QStringLiteral("quote failed"));
}

void StoryQuotes::settle(const QString &storyId, quint64 generation, Entry entry)
{
    // Another account's answer.
    if (generation != m_generation || !m_entries.contains(storyId))
        return;
    m_entries.insert(storyId, std::move(entry));
    emit changed(storyId);
}
