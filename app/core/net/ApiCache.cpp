/*
 * Reads, writes and patches one account's encrypted answer copies. Each write or patch is
 * registered as an Op in a list shared by all caches, handed to a coroutine that runs on its own,
 * and then awaited, so settle() can wait for it too. Plain writes start at once; upserts and
 * filters read, change and rewrite a page, so they also queue on a per-cache chain where each
 * waits for the one before. The coroutines hold the shared Impl, not the cache object. This state
 * has no locks, so calls belong on one thread.
 */
#include "core/net/ApiCache.h"

#include "core/storage/EncryptedStore.h"
#include "core/storage/PathSafety.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QList>
#include <QtCore/QTimer>

#include <algorithm>
#include <coroutine>
#include <functional>
#include <vector>

namespace {

// One piece of cache work that others can wait for.
struct Op {
    bool done = false;
    bool started = false;
    std::vector<std::coroutine_handle<>> waiters;

    // Sets done before resuming, so a resumed coroutine that awaits this Op again passes straight
    // through. The handles are moved out first because resumed code runs inside this loop and
    // could otherwise alter the vector being walked.
    void finish()
    {
        done = true;
        auto resume = std::move(waiters);
        for (auto h : resume)
            h.resume();
    }
};

// Trivial on purpose: GCC 12 mishandles non-trivial co_await temporaries; the
// awaiting frame keeps the Op alive.
struct OpWaiter {
    Op *op;
    // A null Op counts as finished, which lets the first step of a chain await its missing
    // predecessor.
    bool await_ready() const noexcept { return !op || op->done; }
    void await_suspend(std::coroutine_handle<> h) { op->waiters.push_back(h); }
    void await_resume() const noexcept {}
};

// Every write and patch of every cache not finished yet (for settle).
QList<std::shared_ptr<Op>> &inFlight()
{
    static QList<std::shared_ptr<Op>> ops;
    return ops;
}

std::shared_ptr<Op> beginOp()
{
    auto op = std::make_shared<Op>();
    inFlight().append(op);
    return op;
}

// Must run on every way out of a runner: an Op left open would hang its waiters, the later chain
// steps and settle(). It leaves the list before waking anyone, so a waiter that calls settle()
// does not see it.
void endOp(const std::shared_ptr<Op> &op)
{
    inFlight().removeOne(op);
    op->finish();
}

QCoro::Task<> nextTurn()
{
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
}

// A message's "sequence" as an exact integer; 0 when it has none.
qint64 sequenceOf(const QJsonObject &message)
{
    const QJsonValue v = message.value(QStringLiteral("sequence"));
    if (!v.isDouble())
        return 0;
    // Doubles hold every integer only up to 2^53, so 9007199254740993 would come back as
    // 9007199254740992; stored integers are therefore read as integers and only other numbers are
    // cast.
    return v.toVariant().typeId() == QMetaType::LongLong ? v.toInteger() : static_cast<qint64>(v.toDouble());
}

} // namespace

struct ApiCache::Impl {
    QString userId;
    QString folder;
    bool closed = false;
    std::shared_ptr<Op> chain;
    // The patch that will apply the pending upserts, until it starts.
    std::shared_ptr<Op> scheduled;
    // Pending upserts: per key, message ids in arrival order and their JSON.
    QStringList pendingKeys;
    QHash<QString, QStringList> pendingOrder;
    QHash<QString, QHash<QString, QJsonObject>> pendingMessages;

    QString filePath(const QString &key) const
    {
        return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + ApiCache::fileName(key);
    }
    // Gate for every store: once closed, or without a folder, the directory is not created and the
    // write is skipped.
    bool makeFolder() const { return !closed && !folder.isEmpty() && QDir().mkpath(folder); }
};

namespace {

using ImplPtr = std::shared_ptr<ApiCache::Impl>;

QCoro::Task<std::optional<QJsonValue>> readKey(ImplPtr d, QString key)
{
    const QString path = d->filePath(key);
    if (path.isEmpty() || !QFileInfo::exists(path))
        co_return std::nullopt;
    try {
        std::optional<QJsonValue> value = co_await EncryptedStore::readJsonFile(path);
        co_return value;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<> writeKey(ImplPtr d, QString key, QJsonValue value)
{
    if (!d->makeFolder())
        co_return;
    try {
        co_await EncryptedStore::writeJsonFile(d->filePath(key), value);
    } catch (...) {
        // A copy that cannot be written is simply not there.
    }
}

// The JSON text of an envelope's "data" as a copy stores it, or nothing when
// the body holds no data; safe to run in a worker.
QByteArray dataTextOf(const QByteArray &body)
{
    const QJsonDocument envelope = QJsonDocument::fromJson(body);
    const QJsonValue data =
        envelope.isObject() ? envelope.object().value(QStringLiteral("data")) : QJsonValue();
    if (data.isObject())
        return QJsonDocument(data.toObject()).toJson(QJsonDocument::Compact);
    if (data.isArray())
        return QJsonDocument(data.toArray()).toJson(QJsonDocument::Compact);
    if (data.isUndefined() || data.isNull())
        return {};
    // Any other value: written as it stands inside a list, without the list.
    const QByteArray wrapped = QJsonDocument(QJsonArray{data}).toJson(QJsonDocument::Compact);
    // For 7 the list text is "[7]"; dropping its first and last byte leaves "7".
    return wrapped.mid(1, wrapped.size() - 2);
}

// The copy of a page's envelope as the page requests keep it ({"data": the
// list, "meta": its object or null}), or nothing when "data" is not a list of
// objects; safe to run in a worker.
QByteArray pageTextOf(const QByteArray &body)
{
    const QJsonDocument envelope = QJsonDocument::fromJson(body);
    const QJsonObject page = envelope.object();
    const QJsonValue data = page.value(QStringLiteral("data"));
    if (!data.isArray())
        return {};
    const QJsonArray items = data.toArray();
    for (const QJsonValue &item : items)
        if (!item.isObject())
            return {};
    const QJsonValue meta = page.value(QStringLiteral("meta"));
    const QJsonObject copy{{QStringLiteral("data"), items},
                           {QStringLiteral("meta"), meta.isObject() ? meta : QJsonValue(QJsonValue::Null)}};
    return QJsonDocument(copy).toJson(QJsonDocument::Compact);
}

// Shared by both body writers, which differ only in textOf. The folder check comes after the
// worker returns, so a close() during parsing still stops the write.
QCoro::Task<> runWriteTextOf(ImplPtr d, QString key, QByteArray body, std::shared_ptr<Op> op,
                             QByteArray (*textOf)(const QByteArray &))
{
    try {
        const QByteArray text = co_await QtConcurrent::run([body, textOf] { return textOf(body); });
        if (!text.isEmpty() && d->makeFolder())
            co_await EncryptedStore::writeBytes(d->filePath(key), text);
    } catch (...) {
        // A copy that cannot be written is simply not there.
    }
    endOp(op);
}

QCoro::Task<std::optional<QJsonObject>> readPage(ImplPtr d, QString key)
{
    const std::optional<QJsonValue> copy = co_await readKey(d, key);
    if (!copy || !copy->isObject() || !copy->toObject().value(QStringLiteral("data")).isArray())
        co_return std::nullopt;
    co_return copy->toObject();
}

QCoro::Task<> runWrite(ImplPtr d, QString key, QJsonValue value, std::shared_ptr<Op> op)
{
    co_await writeKey(d, key, value);
    endOp(op);
}

// Merges the pending messages into the cached pages. A known id is replaced in place and a new one
// goes to the front: pending A then B on [C] gives [B, A, C]. A key with no readable page is
// skipped and its messages are dropped, so upserts alone never create a page.
QCoro::Task<> applyUpserts(ImplPtr d)
{
    // All three are taken before the first co_await; upserts that arrive while files are being
    // read fill fresh containers for the next patch.
    const QStringList keys = std::exchange(d->pendingKeys, {});
    const auto order = std::exchange(d->pendingOrder, {});
    const auto messages = std::exchange(d->pendingMessages, {});
    for (const QString &key : keys) {
        std::optional<QJsonObject> page = co_await readPage(d, key);
        if (!page)
            continue;
        QJsonArray list = page->value(QStringLiteral("data")).toArray();
        for (const QString &id : order.value(key)) {
            const QJsonObject message = messages.value(key).value(id);
            qsizetype at = -1;
            for (qsizetype i = 0; i < list.size(); ++i) {
                const QJsonValue element = list.at(i);
                if (element.isObject() && element.toObject().value(QStringLiteral("id")).toString() == id &&
                    element.toObject().value(QStringLiteral("id")).isString()) {
                    at = i;
                    break;
                }
            }
            if (at >= 0)
                list.replace(at, message);
            else
                list.prepend(message);
        }
        // New messages sit at the front, so the cut takes the tail: 100 stored plus 3 new drops
        // the last 3.
        while (list.size() > ApiCache::kMaxPageMessages)
            list.removeLast();
        page->insert(QStringLiteral("data"), list);
        co_await writeKey(d, key, *page);
    }
}

QCoro::Task<> runPatch(ImplPtr d, std::shared_ptr<Op> previous, std::shared_ptr<Op> self)
{
    co_await OpWaiter{previous.get()};
    // Upserts of the same turn join this patch before it starts.
    co_await nextTurn();
    // From here new upserts need another patch. No suspension lies between this and the emptying
    // of the pending lists, so a message lands either in this patch or in the next.
    self->started = true;
    if (d->scheduled == self)
        d->scheduled.reset();
    try {
        co_await applyUpserts(d);
    } catch (...) {
    }
    endOp(self);
}

// Keeps elements that are not objects, and rewrites a page even when nothing was dropped. An
// exception skips the remaining keys, but the step still finishes, so the chain moves on.
QCoro::Task<> runFilter(ImplPtr d, std::shared_ptr<Op> previous, std::shared_ptr<Op> self, QStringList keys,
                        std::function<bool(const QJsonObject &)> drop)
{
    co_await OpWaiter{previous.get()};
    self->started = true;
    try {
        for (const QString &key : keys) {
            std::optional<QJsonObject> page = co_await readPage(d, key);
            if (!page)
                continue;
            QJsonArray kept;
            for (const QJsonValue &element : page->value(QStringLiteral("data")).toArray())
                if (!element.isObject() || !drop(element.toObject()))
                    kept.append(element);
            page->insert(QStringLiteral("data"), kept);
            co_await writeKey(d, key, *page);
        }
    } catch (...) {
    }
    endOp(self);
}

// Puts a new step at the end of the cache's serial chain.
std::shared_ptr<Op> chainStep(const ImplPtr &d, std::shared_ptr<Op> &previous)
{
    // The old tail goes to the caller, whose runner must await it; without that wait two
    // read-change-rewrite steps could overlap.
    previous = d->chain;
    auto op = beginOp();
    d->chain = op;
    return op;
}

} // namespace

ApiCache::ApiCache(QString userId) : d(std::make_shared<Impl>())
{
    d->userId = std::move(userId);
    if (isSafePathComponent(d->userId))
        d->folder = EncryptedStore::directoryFor() + QStringLiteral("/api-cache/") + d->userId;
}

ApiCache::~ApiCache() = default;

const QString &ApiCache::userId() const
{
    return d->userId;
}

QString ApiCache::folderPath() const
{
    return d->folder;
}

QString ApiCache::filePath(const QString &key) const
{
    return d->filePath(key);
}

QString ApiCache::fileName(const QString &key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex()) +
           QStringLiteral(".kse");
}

// Must match the key the page was written under, character for character, since the file name is
// its hash. Chat c1 with topic t7 gives "/api/v1/chats/c1/messages?topic_id=t7".
QString ApiCache::messagePageKey(const QString &chatId, const std::optional<QString> &topicId)
{
    QString key = QStringLiteral("/api/v1/chats/") + chatId + QStringLiteral("/messages");
    if (topicId)
        key += QStringLiteral("?topic_id=") + *topicId;
    return key;
}

QCoro::Task<std::optional<QJsonValue>> ApiCache::read(QString key)
{
    ImplPtr keep = d;
    std::optional<QJsonValue> value = co_await readKey(keep, key);
    co_return value;
}

QCoro::Task<> ApiCache::write(QString key, QJsonValue value)
{
    if (value.isUndefined() || value.isNull())
        co_return;
    auto op = beginOp();
    // The runner is not awaited itself: it starts at once with its own copies, and this coroutine
    // touches only op afterwards, so the cache may be destroyed during the wait.
    runWrite(d, key, value, op);
    co_await OpWaiter{op.get()};
}

QCoro::Task<> ApiCache::writeDataOf(QString key, QByteArray body)
{
    auto op = beginOp();
    runWriteTextOf(d, key, std::move(body), op, &dataTextOf);
    co_await OpWaiter{op.get()};
}

QCoro::Task<> ApiCache::writePageOf(QString key, QByteArray body)
{
    auto op = beginOp();
    runWriteTextOf(d, key, std::move(body), op, &pageTextOf);
    co_await OpWaiter{op.get()};
}

// A topic message goes into two pages, the chat's and the topic's; one without a text chat_id and
// id is ignored.
QCoro::Task<> ApiCache::upsertMessage(QJsonObject message)
{
    const QJsonValue chatId = message.value(QStringLiteral("chat_id"));
    const QJsonValue id = message.value(QStringLiteral("id"));
    if (!chatId.isString() || !id.isString())
        co_return;
    QStringList keys{messagePageKey(chatId.toString())};
    const QJsonValue topicId = message.value(QStringLiteral("topic_id"));
    if (topicId.isString())
        keys.append(messagePageKey(chatId.toString(), topicId.toString()));
    for (const QString &key : keys) {
        if (!d->pendingKeys.contains(key))
            d->pendingKeys.append(key);
        QStringList &order = d->pendingOrder[key];
        // A repeated id keeps its first place in the order while its newest JSON wins: A, B, then
        // a newer A is applied as newer A, B.
        if (!order.contains(id.toString()))
            order.append(id.toString());
        d->pendingMessages[key].insert(id.toString(), message);
    }
    std::shared_ptr<Op> patch = d->scheduled;
    // A patch that has not started will still read the pending lists, so joining it is enough; a
    // burst of upserts then costs one rewrite per page.
    if (!patch || patch->started) {
        std::shared_ptr<Op> previous;
        patch = chainStep(d, previous);
        d->scheduled = patch;
        runPatch(d, previous, patch);
    }
    co_await OpWaiter{patch.get()};
}

QCoro::Task<> ApiCache::dropThrough(QString chatId, qint64 sequence, QStringList topicIds)
{
    QStringList keys{messagePageKey(chatId)};
    for (const QString &topic : topicIds)
        keys.append(messagePageKey(chatId, topic));
    std::shared_ptr<Op> previous;
    auto op = chainStep(d, previous);
    // With sequence 40, messages 40 and below go and 41 stays; one without a sequence counts as 0
    // and goes too.
    runFilter(d, previous, op, keys, [sequence](const QJsonObject &m) { return sequenceOf(m) <= sequence; });
    co_await OpWaiter{op.get()};
}

QCoro::Task<> ApiCache::removeMessages(QString chatId, QSet<QString> messageIds)
{
    std::shared_ptr<Op> previous;
    auto op = chainStep(d, previous);
    runFilter(d, previous, op, {messagePageKey(chatId)}, [messageIds](const QJsonObject &m) {
        const QJsonValue id = m.value(QStringLiteral("id"));
        return id.isString() && messageIds.contains(id.toString());
    });
    co_await OpWaiter{op.get()};
}

QCoro::Task<> ApiCache::settle()
{
    // A copy, because each finishing Op removes itself from the live list; it also keeps the Ops
    // alive while they are awaited.
    const QList<std::shared_ptr<Op>> running = inFlight();
    for (const std::shared_ptr<Op> &op : running)
        co_await OpWaiter{op.get()};
}

QCoro::Task<> ApiCache::clear()
{
    ImplPtr keep = d;
    co_await settle();
    if (!keep->folder.isEmpty())
        QDir(keep->folder).removeRecursively();
}

void ApiCache::close()
{
    // Later store attempts stop in makeFolder() while reads go on. Call this before clear(), or a
    // write started during its wait could recreate the folder.
    d->closed = true;
}

QCoro::Task<> ApiCache::prune()
{
    if (d->folder.isEmpty())
        co_return;
    QFileInfoList files = QDir(d->folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    if (files.size() <= kMaxFiles)
        co_return;
    // Newest first, so with 203 files the indexes 200 to 202 are the three oldest. The whole
    // method runs without suspending, on the calling thread.
    std::sort(files.begin(), files.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() > b.lastModified(); });
    for (qsizetype i = kMaxFiles; i < files.size(); ++i)
        QFile::remove(files.at(i).absoluteFilePath());
}
