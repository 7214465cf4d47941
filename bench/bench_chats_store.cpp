// The chat store under load: a warm start from a cached list of many chats
// beside a bare JSON parse of the same bytes, then a stream of "message.new"
// events spread over chats with open windows: events per second, peak memory
// and memory per held message; last, the sealed copy's read and opening alone,
// building the chat records alone from a parsed tree, and the warm start again
// in memory the process has used before.
// Run on demand: bench_chats_store [chats] [events] [chats with windows]
#include "BenchFigures.h"
#include "core/net/ApiCache.h"
#include "core/net/ApiService.h"
#include "core/net/ApiTokenSource.h"
#include "core/net/WebSocketService.h"
#include "core/net/WsEvent.h"
#include "core/storage/SecureMemoryBackend.h"
#include "core/storage/SecureStore.h"
#include "services/chats/ChatsStore.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QApplication>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

const QString kUser = QStringLiteral("bench-user");

// A signed-in account whose token never changes.
class FixedTokens : public ApiTokenSource {
public:
    QCoro::Task<std::optional<QString>> activeUserId() override { co_return kUser; }
    QCoro::Task<std::optional<QString>> accessToken() override { co_return QStringLiteral("bench-token"); }
    QCoro::Task<std::optional<QString>> refreshToken() override { co_return QStringLiteral("bench-refresh"); }
    QCoro::Task<> store(QString, QString, QString) override { co_return; }
    QCoro::Task<> removeAccount(std::optional<QString>) override { co_return; }
};

// Runs a task to its end on the event loop.
void finish(QCoro::Task<> task)
{
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "task failed: %s\n", error.what());
        }
        done = true;
    };
    auto running = wrapper();
    QEventLoop loop;
    while (!done)
        loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
}

void drain()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QString chatId(int n)
{
    return QStringLiteral("chat-%1").arg(n, 6, 10, QLatin1Char('0'));
}

QString isoAt(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1767225600 + seconds, Qt::UTC).toString(Qt::ISODate);
}

// One direct chat row as the server lists it (a direct chat names its
// sender without a user lookup).
QJsonObject chatJson(int n)
{
    return {{"id", chatId(n)},
            {"type", "direct"},
            {"peer", QJsonObject{{"id", QStringLiteral("peer-%1").arg(n)}, {"display_name", "Peer"}}},
            {"last_sequence", 1},
            {"unread_count", n % 3},
            {"created_at", isoAt(n)},
            {"last_message_at", isoAt(n)},
            {"last_message", QJsonObject{{"id", QStringLiteral("last-%1").arg(n)},
                                         {"sender_id", QStringLiteral("peer-%1").arg(n)},
                                         {"type", "text"},
                                         {"body", "See you tomorrow at the station"},
                                         {"sequence", 1},
                                         {"created_at", isoAt(n)}}}};
}

const QString kBody = QStringLiteral("A message of ordinary length, about forty-five.");

QJsonObject messageJson(int chat, qint64 sequence, qint64 n)
{
    return {{"id", QStringLiteral("msg-%1").arg(n)},
            {"chat_id", chatId(chat)},
            {"sender_id", QStringLiteral("peer-%1").arg(chat)},
            {"sequence", sequence},
            {"type", "text"},
            {"body", kBody},
            {"created_at", isoAt(100000 + n)}};
}

double residentMiB()
{
    return double(residentBytes()) / (1024.0 * 1024.0);
}

// Pages the process has touched for the first time so far.
long pagesFirstTouched()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Touching that many pages the process never had, alone: what the first
// touches of a load cost on this machine, apart from the load's own work.
double freshPagesMs(long pages)
{
    const std::size_t size = std::size_t(pages) * std::size_t(sysconf(_SC_PAGESIZE));
    void *area = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return 0;
    auto *bytes = static_cast<volatile char *>(area);
    const double ms = elapsedMs([&] {
        for (std::size_t at = 0; at < size; at += std::size_t(sysconf(_SC_PAGESIZE)))
            bytes[at] = 1;
    });
    munmap(area, size);
    return ms;
}

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

template <typename Work> double bestMs(int rounds, Work &&work)
{
    double best = 1e300;
    for (int i = 0; i < rounds; ++i)
        best = std::min(best, elapsedMs(work));
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    SecureStore::setBackend(std::make_shared<SecureMemoryBackend>());
    const QStringList args = app.arguments();
    const int chatCount = args.size() > 1 ? args[1].toInt() : 10000;
    const int eventCount = args.size() > 2 ? args[2].toInt() : 100000;
    const int openCount = std::min(chatCount, args.size() > 3 ? args[3].toInt() : 1000);

    // Nothing listens there: every server call fails at once.
    ApiService api(std::make_shared<FixedTokens>());
    api.setBaseUrl(QStringLiteral("http://127.0.0.1:9"));
    WebSocketService ws(&api);
    ws.setBaseUrl(QStringLiteral("ws://127.0.0.1:9"));

    QJsonArray rows;
    for (int i = 0; i < chatCount; ++i)
        rows.append(chatJson(i));
    const QJsonObject page{{"data", rows}, {"meta", QJsonObject{{"next_cursor", QJsonValue::Null}}}};
    const QByteArray bytes = QJsonDocument(page).toJson(QJsonDocument::Compact);
    {
        ApiCache cache(kUser);
        finish(cache.clear());
        finish(cache.write(QStringLiteral("/api/v1/chats"), page));
        finish(ApiCache::settle());
    }

    QList<double> bareRounds;
    for (int round = 0; round < 3; ++round) {
        bareRounds.append(elapsedMs([&] {
            const QJsonDocument doc = QJsonDocument::fromJson(bytes);
            if (doc.object().value(QStringLiteral("data")).toArray().size() != chatCount)
                std::abort();
        }));
    }
    const double bareMs = *std::min_element(bareRounds.cbegin(), bareRounds.cend());
    // Nothing has read the sealed copy before the load: at the app's start
    // its worker meets the copy with memory it has never used.
    ChatsStore store(&api, &ws, nullptr);
    const long pagesBefore = pagesFirstTouched();
    QElapsedTimer loadClock;
    loadClock.start();
    finish(store.loadCache());
    const double loadMs = double(loadClock.nsecsElapsed()) / 1e6;
    const long loadPages = pagesFirstTouched() - pagesBefore;
    if (store.chats().size() != chatCount) {
        std::fprintf(stderr, "loaded %lld of %d chats\n", qlonglong(store.chats().size()), chatCount);
        return 1;
    }
    std::printf("chat list of %d chats (%.1f MiB of JSON)\n", chatCount,
                double(bytes.size()) / (1024.0 * 1024.0));
    std::printf("  bare JSON parse         %9.1f ms  (best of 3; the first %.1f ms)\n", bareMs,
                bareRounds.first());
    // Both first rounds meet fresh memory: the load's against the parse's
    // first round compares like with like, the target is against the best.
    std::printf("  store loadCache         %9.1f ms  (%.2fx the bare parse, %.2fx its first round)\n", loadMs,
                loadMs / bareMs, loadMs / bareRounds.first());
    // Each page a process touches first costs a fault; where faults are dear
    // (some virtual machines) they are most of the load's time.
    std::printf("    pages touched first   %9ld (%.1f MiB)\n", loadPages,
                double(loadPages) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0));
    std::printf("    as many fresh pages touched alone %5.1f ms\n", freshPagesMs(loadPages));

    // The store listens to the socket from here on (its server calls fail).
    finish(store.start());
    // The offline copy's writes run on the cache's own writer, not in the
    // event handler; keep them out of the handler's figure.
    api.setCache(nullptr);
    for (int i = 0; i < openCount; ++i)
        store.appendOwnMessage(chatId(i), Message::fromJson(JsonValue::fromQt(messageJson(i, 2, -1 - i))));
    drain();

    // Memory the allocator keeps free goes back first, so that the messages'
    // growth is not hidden by what earlier steps left free.
    malloc_trim(0);
    const double residentBefore = residentMiB();
    QList<qint64> sequences(openCount, 2);
    constexpr int kBatch = 1000;
    qint64 handlerNs = 0;
    for (int done = 0; done < eventCount;) {
        QList<WsEvent> batch;
        for (int i = 0; i < kBatch && done < eventCount; ++i, ++done) {
            const int chat = done % openCount;
            batch.append(WsEvent(QStringLiteral("message.new"), messageJson(chat, ++sequences[chat], done)));
        }
        QElapsedTimer clock;
        clock.start();
        for (const WsEvent &event : std::as_const(batch))
            emit ws.eventReceived(event);
        handlerNs += clock.nsecsElapsed();
        drain();
    }
    const double residentAfter = residentMiB();
    qint64 held = 0;
    for (int i = 0; i < openCount; ++i)
        held += store.messagesOf(chatId(i)).size();
    const double perMessage = (residentAfter - residentBefore) * 1024.0 * 1024.0 / double(held);
    const double textBytes = double(kBody.size() * 2);
    std::printf("%d message.new events over %d chats with windows\n", eventCount, openCount);
    std::printf("  handler                 %9.0f events/s (%.2f us each)\n",
                eventCount / (double(handlerNs) / 1e9), double(handlerNs) / 1e3 / eventCount);
    std::printf("  held messages           %9lld\n", qlonglong(held));
    std::printf("  resident before/after   %9.1f / %.1f MiB\n", residentBefore, residentAfter);
    std::printf("  per held message        %9.0f bytes (%.0f of them body text), %.0f beyond the text\n",
                perMessage, textBytes, perMessage - textBytes);
    std::printf("  peak resident (maxrss)  %9.1f MiB\n", peakMiB());
    store.dispose();

    // Building the chat records alone, from a tree parsed beforehand (last, so
    // that the memory it touched leaves the figures above alone).
    double recordsMs = 0;
    {
        const QJsonArray parsed =
            QJsonDocument::fromJson(bytes).object().value(QStringLiteral("data")).toArray();
        recordsMs = bestMs(3, [&] {
            QList<Chat> chats;
            chats.reserve(parsed.size());
            for (const QJsonValue &row : parsed)
                chats.append(Chat::fromQt(row.toObject()));
        });
    }
    // The part of the load before any parsing, the way the load does it: the
    // copy read and opened in a worker, its plaintext dropped there.
    const double readMs = bestMs(3, [&] {
        ApiCache cache(kUser);
        finish([](ApiCache *c) -> QCoro::Task<> {
            const std::optional<qsizetype> size =
                co_await c->readWith<qsizetype>(QStringLiteral("/api/v1/chats"),
                                                [](QByteArray plain) { return std::optional(plain.size()); });
            if (!size)
                std::abort();
        }(&cache));
    });
    std::printf("the sealed copy read and opened in a worker, nothing parsed\n");
    std::printf("  sealed copy read alone  %9.1f ms  (%.2fx the bare parse)\n", readMs, readMs / bareMs);
    std::printf("chat records of the list built from a parsed tree\n");
    std::printf("  records alone           %9.1f ms  (%.2fx the bare parse)\n", recordsMs,
                recordsMs / bareMs);

    // The same load again, by stores of their own, in memory the process has
    // used before: the load's own work without the first touches of fresh
    // memory that the first load above pays for.
    double warmLoadMs = 1e300;
    for (int round = 0; round < 3; ++round) {
        ChatsStore again(&api, &ws, nullptr);
        QElapsedTimer clock;
        clock.start();
        finish(again.loadCache());
        warmLoadMs = std::min(warmLoadMs, double(clock.nsecsElapsed()) / 1e6);
        if (again.chats().size() != chatCount)
            std::abort();
        again.dispose();
    }
    std::printf("the warm start again, by new stores, in memory used before\n");
    std::printf("  store loadCache again   %9.1f ms  (%.2fx the bare parse)\n", warmLoadMs,
                warmLoadMs / bareMs);
    return 0;
}
