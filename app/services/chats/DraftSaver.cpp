#include "services/chats/DraftSaver.h"

#include "core/Async.h"
#include "services/chats/ChatsStore.h"
#include "services/chats/LocalDrafts.h"

#include <QtCore/QTimer>

#include <coroutine>
#include <vector>

using namespace Qt::StringLiterals;

// The server saves in the order they started: save n waits for save n - 1.
// Shared with the running saves, so it outlives the saver if the screen goes.
struct DraftSaver::Turns {
    quint64 started = 0;
    quint64 finished = 0;
    // The local reads and writes of the draft, one after another in the
    // order they were issued: the disk must end with the newest text.
    quint64 localIssued = 0;
    quint64 localDone = 0;
    std::vector<std::pair<quint64, std::coroutine_handle<>>> localWaiters;
    // The newest save that wrote a local copy; only it may remove the copy.
    quint64 newestLocal = 0;
    std::vector<std::pair<quint64, std::coroutine_handle<>>> waiters;

    struct Until {
        Turns *turns;
        quint64 turn;
        bool await_ready() const noexcept { return turns->finished >= turn; }
        void await_suspend(std::coroutine_handle<> handle) { turns->waiters.emplace_back(turn, handle); }
        void await_resume() const noexcept {}
    };

    struct UntilLocal {
        Turns *turns;
        quint64 ticket;
        bool await_ready() const noexcept { return turns->localDone >= ticket; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            turns->localWaiters.emplace_back(ticket, handle);
        }
        void await_resume() const noexcept {}
    };

    static void resume(std::vector<std::pair<quint64, std::coroutine_handle<>>> &waiting, quint64 done)
    {
        std::vector<std::coroutine_handle<>> ready;
        std::erase_if(waiting, [&](const auto &waiter) {
            if (waiter.first > done)
                return false;
            ready.push_back(waiter.second);
            return true;
        });
        for (std::coroutine_handle<> handle : ready)
            handle.resume();
    }

    void finishLocal(quint64 ticket)
    {
        localDone = std::max(localDone, ticket);
        resume(localWaiters, localDone);
    }

    void finish(quint64 turn)
    {
        finished = std::max(finished, turn);
        resume(waiters, finished);
    }
};

namespace DraftSaverLocal {

QCoro::Task<> waitTurn(std::shared_ptr<DraftSaver::Turns> turns, quint64 turn)
{
    co_await DraftSaver::Turns::Until{turns.get(), turn};
}

// Runs one local write or removal after every one issued before it.
QCoro::Task<> inLocalTurn(std::shared_ptr<DraftSaver::Turns> turns, quint64 ticket, QString userId,
                          ThreadKey thread, std::optional<QString> body, bool pending)
{
    co_await DraftSaver::Turns::UntilLocal{turns.get(), ticket - 1};
    if (body)
        co_await LocalDrafts::write(userId, thread, *body, pending);
    else
        co_await LocalDrafts::clear(userId, thread);
    turns->finishLocal(ticket);
}

} // namespace DraftSaverLocal

DraftSaver::DraftSaver(ChatsStore *store, QString chatId, std::optional<QString> topicId, QObject *parent)
    : QObject(parent), m_store(store), m_chatId(std::move(chatId)), m_topicId(std::move(topicId)),
      m_timer(new QTimer(this)), m_turns(std::make_shared<Turns>())
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(kDelayMs);
    connect(m_timer, &QTimer::timeout, this, [this] { saveIfChanged(m_timerText); });
}

DraftSaver::~DraftSaver() = default;

QString DraftSaver::userId() const
{
    return m_store ? m_store->myId().value_or(QString()) : QString();
}

ThreadKey DraftSaver::threadKey() const
{
    return ThreadKey(m_chatId, m_topicId);
}

QCoro::Task<> DraftSaver::local(std::optional<QString> body, bool pending)
{
    return DraftSaverLocal::inLocalTurn(m_turns, ++m_turns->localIssued, userId(), threadKey(),
                                        std::move(body), pending);
}

void DraftSaver::queue(const QString &text)
{
    m_timerText = text;
    m_timer->start();
}

bool DraftSaver::waiting() const
{
    return m_timer->isActive();
}

void DraftSaver::flush(const QString &text)
{
    if (!m_timer->isActive())
        return;
    m_timer->stop();
    saveIfChanged(text);
}

void DraftSaver::saveIfChanged(const QString &text)
{
    if (text.trimmed() == m_saved.trimmed())
        return;
    m_saved = text;
    store(text);
}

void DraftSaver::store(const QString &text)
{
    if (m_topicId) {
        const bool empty = text.trimmed().isEmpty();
        runDetached(local(empty ? std::nullopt : std::optional<QString>(text), false), u"drafts"_s,
                    u"write failed"_s);
        return;
    }
    const quint64 turn = ++m_turns->started;
    m_turns->newestLocal = turn;
    // The local write starts now, queued behind the earlier ones, so the disk
    // ends with the text typed last whichever server save answers first.
    runDetached(storeOnServer(text, turn, local(text, true)), u"drafts"_s, u"save failed"_s);
}

QCoro::Task<> DraftSaver::storeOnServer(QString text, quint64 turn, QCoro::Task<> localWrite)
{
    const std::shared_ptr<Turns> turns = m_turns;
    const QPointer<ChatsStore> store = m_store;
    const QString user = userId();
    const ThreadKey thread = threadKey();
    const QString chatId = m_chatId;
    bool saved = false;
    co_await Turns::Until{turns.get(), turn - 1};
    if (store) {
        try {
            co_await store->saveDraft(chatId, text);
            saved = true;
        } catch (...) {
            // Refused or offline: the local copy stays pending for the next
            // reconnect or opening of the thread.
        }
    }
    co_await std::move(localWrite);
    // A newer text was typed meanwhile: its pending copy is not ours to
    // remove. The removal queues behind every write issued so far, and
    // every later write queues behind it.
    if (saved && turns->newestLocal == turn)
        co_await DraftSaverLocal::inLocalTurn(turns, ++turns->localIssued, user, thread, std::nullopt, false);
    turns->finish(turn);
}

std::optional<QCoro::Task<>> DraftSaver::takePendingSave()
{
    m_timer->stop();
    if (m_turns->finished >= m_turns->started)
        return std::nullopt;
    return DraftSaverLocal::waitTurn(m_turns, m_turns->started);
}

void DraftSaver::sent()
{
    m_timer->stop();
    m_saved.clear();
    // A save still running must not remove or restore anything after this.
    m_turns->newestLocal = 0;
    runDetached(local(std::nullopt, false), u"drafts"_s, u"clear failed"_s);
}

QCoro::Task<std::optional<QString>> DraftSaver::restore(Chat chat)
{
    const QPointer<DraftSaver> self(this);
    const std::optional<LocalDrafts::Draft> local = co_await LocalDrafts::read(userId(), threadKey());
    if (!self)
        co_return std::nullopt;
    std::optional<QString> body;
    if (m_topicId) {
        if (local)
            body = local->body;
    } else if (!local || !local->pending) {
        body = chat->draft;
    } else {
        body = local->body;
        store(local->body);
    }
    m_saved = body.value_or(QString());
    co_return body;
}

QCoro::Task<> DraftSaver::retryPending()
{
    if (m_topicId)
        co_return;
    const QPointer<DraftSaver> self(this);
    const std::optional<LocalDrafts::Draft> local = co_await LocalDrafts::read(userId(), threadKey());
    if (self && local && local->pending)
        store(local->body);
}

void DraftSaver::clearServerDraftAfter(std::optional<QCoro::Task<>> before)
{
    if (m_topicId || !m_store)
        return;
    auto clear = [](QPointer<ChatsStore> store, QString chatId,
                    std::optional<QCoro::Task<>> before) -> QCoro::Task<> {
        try {
            if (before)
                co_await std::move(*before);
            if (store)
                co_await store->saveDraft(chatId, QString());
        } catch (...) {
        }
    };
    runDetached(clear(m_store, m_chatId, std::move(before)), u"drafts"_s, u"clear failed"_s);
}
