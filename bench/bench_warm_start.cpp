// Warm start: from process start to the first painted home frame of an
// account with many cached chats (offline copies only: the server accepts the
// connection and never answers), beside a bare Qt window of the same size
// started the same way. Each start is a fresh process; the figure is the
// median of the rounds.
// Run on demand: bench_warm_start [chats] [rounds]
#include "AppScope.h"
#include "BenchFigures.h"
#include "FixedTokens.h"
#include "TestUtil.h"
#include "core/Async.h"
#include "core/config/AppSettings.h"
#include "core/net/ApiCache.h"
#include "core/net/ApiService.h"
#include "core/net/WebSocketService.h"
#include "features/home/HomeShell.h"
#include "services/chats/ChatsStore.h"
#include "widgets/frame/Navigator.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonArray>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

const QString kUser = QStringLiteral("warm-user");
constexpr QSize kWindow(1280, 800);

QString isoAt(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1767225600 + seconds, Qt::UTC).toString(Qt::ISODate);
}

QJsonObject chatJson(int n)
{
    const QString id = QStringLiteral("chat-%1").arg(n);
    return {{"id", id},
            {"type", n % 3 == 0 ? "group" : "direct"},
            {"name", QStringLiteral("Chat number %1 with a longer title 🚀").arg(n)},
            {"peer", QJsonObject{{"id", QStringLiteral("peer-%1").arg(n)}, {"display_name", "Peer Person"}}},
            {"last_sequence", 4},
            {"unread_count", n % 5},
            {"created_at", isoAt(n)},
            {"last_message_at", isoAt(n)},
            {"last_message", QJsonObject{{"id", QStringLiteral("last-%1").arg(n)},
                                         {"sender_id", QStringLiteral("peer-%1").arg(n)},
                                         {"type", "text"},
                                         {"body", "See you tomorrow at the station"},
                                         {"sequence", 4},
                                         {"created_at", isoAt(n)}}}};
}

// Prints "painted" once the first frame that shows something has been drawn.
class FirstFrame : public QObject {
public:
    explicit FirstFrame(std::function<bool(QObject *)> shows) : m_shows(std::move(shows)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_done && event->type() == QEvent::Paint && m_shows(watched)) {
            m_done = true;
            // After this paint has been drawn.
            QTimer::singleShot(0, qApp, [] {
                std::printf("painted\n");
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    std::function<bool(QObject *)> m_shows;
    bool m_done = false;
};

int runBare(QApplication &app)
{
    QWidget window;
    FirstFrame frame([&window](QObject *watched) { return watched == &window; });
    app.installEventFilter(&frame);
    window.resize(kWindow);
    window.show();
    return app.exec();
}

int runHome(QApplication &app, quint16 port)
{
    QStandardPaths::setTestModeEnabled(true);
    const QString origin = QStringLiteral("127.0.0.1:%1").arg(port);
    ApiService api(std::make_shared<FixedTokens>(kUser, QStringLiteral("warm-token")));
    api.setBaseUrl(QStringLiteral("http://") + origin);
    WebSocketService ws(&api);
    ws.setBaseUrl(QStringLiteral("ws://") + origin);
    AppSettings settings;
    ChatsStore store(&api, &ws, &settings);
    AppScope scope(nullptr, &api, &ws, &settings, &store);
    AppScope::setCurrent(&scope);
    // The first frame of the list pane that shows chat rows.
    FirstFrame frame([](QObject *watched) {
        auto *view = qobject_cast<QAbstractItemView *>(watched->parent());
        return view && view->viewport() == watched && view->model() && view->model()->rowCount() > 0;
    });
    app.installEventFilter(&frame);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new Navigator(&window);
    Navigator::setRoot(navigator);
    layout->addWidget(navigator);
    scope.attach(&window);
    // As the session starts an account: the offline copies first, then the
    // store's start (whose server calls never get an answer here).
    runDetached(
        [](ChatsStore *chats) -> QCoro::Task<> {
            co_await chats->loadCache();
            runDetached(chats->start(), QStringLiteral("warm start"), QStringLiteral("store start"));
        }(&store),
        QStringLiteral("warm start"), QStringLiteral("cache load"));
    navigator->push(new HomeShell());
    window.resize(kWindow);
    window.show();
    const int code = app.exec();
    store.dispose();
    return code;
}

void writeCache(int chats)
{
    QStandardPaths::setTestModeEnabled(true);
    QJsonArray rows;
    for (int i = 0; i < chats; ++i)
        rows.append(chatJson(chats - i));
    const QJsonObject page{{"data", rows}, {"meta", QJsonObject{{"next_cursor", QJsonValue::Null}}}};
    ApiCache cache(kUser);
    runSync(cache.clear());
    runSync(cache.write(QStringLiteral("/api/v1/chats"), page));
    runSync(ApiCache::settle());
}

// Starts this program in a mode and waits for its first frame: ms, or -1.
double timedStart(const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    QByteArray out;
    while (!out.contains("painted") && child.waitForReadyRead(30000))
        out += child.readAllStandardOutput();
    const double ms = out.contains("painted") ? double(clock.nsecsElapsed()) / 1e6 : -1;
    child.kill();
    child.waitForFinished();
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--bare"))
        return runBare(app);
    if (args.value(1) == QLatin1String("--home"))
        return runHome(app, quint16(args.value(2).toUInt()));

    const int chats = args.size() > 1 ? args[1].toInt() : 1000;
    const int rounds = std::max(1, args.size() > 2 ? args[2].toInt() : 9);
    writeCache(chats);
    // A server that takes every connection and never answers.
    QTcpServer silent;
    if (!silent.listen(QHostAddress::LocalHost)) {
        std::fprintf(stderr, "no local port\n");
        return 1;
    }
    // While a child starts, this process blocks on its output, so the
    // system's listen queue takes the child's connections; between starts
    // they are taken and dropped.
    auto dropHeld = [&silent] {
        QCoreApplication::processEvents();
        while (QTcpSocket *socket = silent.nextPendingConnection())
            delete socket;
    };

    QList<double> bare;
    QList<double> home;
    for (int i = 0; i < rounds; ++i) {
        bare.append(timedStart({QStringLiteral("--bare")}));
        home.append(timedStart({QStringLiteral("--home"), QString::number(silent.serverPort())}));
        dropHeld();
    }
    if (bare.contains(-1) || home.contains(-1)) {
        std::fprintf(stderr, "a start painted nothing within 30 s\n");
        return 1;
    }
    const double bareMs = median(bare);
    const double homeMs = median(home);
    std::printf("warm start, median of %d fresh processes, %dx%d window\n", rounds, kWindow.width(),
                kWindow.height());
    std::printf("  bare Qt window first frame          %8.1f ms\n", bareMs);
    std::printf("  home with %5d cached chats         %8.1f ms  (%.2fx the bare window)\n", chats, homeMs,
                bareMs > 0 ? homeMs / bareMs : 0.0);
    return 0;
}
