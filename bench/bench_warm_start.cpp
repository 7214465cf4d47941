// Warm start: from process start to the first painted home frame of an
// account with many cached chats (offline copies only: the server accepts the
// connection and never answers), beside a bare Qt window of the same size (a
// list and a label, a program of its own that links Qt Widgets alone) started
// the same way. Each start is a fresh process; the figure is the median of the
// rounds. With it, the whole process at its first frame: resident memory and
// shared libraries mapped, for the bare window, the welcome page of a new user,
// the home with four cached chats and the home with the many cached chats.
// One more row shows what loading alone costs: the bare window in a program
// that also loads the app library and everything it links, calling none of
// it (the loader's mapping and relocating, the static constructors). Every
// row's ratio is to the bare window; the app's rows also give their ratio to
// that loaded window, the part of the start the app's own work adds.
// Run on demand: bench_warm_start [chats] [rounds]
// With KESTRANO_BENCH_SMAPS=<file>, a child started with --welcome or --home
// also writes its /proc/self/smaps at the frame, to see where memory goes.
#include "AppScope.h"
#include "BenchFigures.h"
#include "FixedTokens.h"
#include "TestUtil.h"
#include "core/Async.h"
#include "core/config/AppSettings.h"
#include "core/net/ApiCache.h"
#include "core/net/ApiService.h"
#include "core/net/WebSocketService.h"
#include "features/auth/WelcomeScreen.h"
#include "features/home/HomeShell.h"
#include "services/chats/ChatsStore.h"
#include "widgets/frame/Navigator.h"
#include "widgets/theme/AppTheme.h"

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
#include <functional>

namespace {

const QString kUser = QStringLiteral("warm-user");
// An account of its own for the home with a handful of chats.
const QString kFewUser = QStringLiteral("warm-user-few");
constexpr int kFewChats = 4;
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

// The shared libraries this process has mapped.
int mappedLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return 0;
    QSet<QByteArray> paths;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash >= 0 && line.indexOf(".so", slash) > 0)
            paths.insert(line.mid(slash));
    }
    return int(paths.size());
}

// Prints "painted", the resident KiB and the libraries mapped once the first
// frame that shows something has been drawn.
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
                // Written before the figures, as the parent stops the child
                // once it has read them (the copy adds a little to them).
                if (const QString keep = qEnvironmentVariable("KESTRANO_BENCH_SMAPS"); !keep.isEmpty()) {
                    QFile maps(QStringLiteral("/proc/self/smaps"));
                    QFile out(keep);
                    if (maps.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
                        out.write(maps.readAll());
                }
                std::printf("painted %lld %d\n", residentBytes() / 1024, mappedLibraries());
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

// The account's services as the session makes them, the app's window with
// its page stack, and `open` run on them; runs until the first frame of what
// `shows` picks has been painted.
int runApp(QApplication &app, quint16 port, const QString &user, std::function<bool(QObject *)> shows,
           const std::function<void(ChatsStore &, Navigator &)> &open)
{
    QStandardPaths::setTestModeEnabled(true);
    // As the app's entry does first.
    AppTheme::readFontsAhead();
    const QString origin = QStringLiteral("127.0.0.1:%1").arg(port);
    ApiService api(std::make_shared<FixedTokens>(user, QStringLiteral("warm-token")));
    api.setBaseUrl(QStringLiteral("http://") + origin);
    WebSocketService ws(&api);
    ws.setBaseUrl(QStringLiteral("ws://") + origin);
    AppSettings settings;
    ChatsStore store(&api, &ws, &settings);
    AppScope scope(nullptr, &api, &ws, &settings, &store);
    AppScope::setCurrent(&scope);
    FirstFrame frame(std::move(shows));
    app.installEventFilter(&frame);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new Navigator(&window);
    Navigator::setRoot(navigator);
    layout->addWidget(navigator);
    scope.attach(&window);
    open(store, *navigator);
    window.resize(kWindow);
    window.show();
    const int code = app.exec();
    store.dispose();
    return code;
}

int runHome(QApplication &app, quint16 port, const QString &user)
{
    // The first frame of the list pane that shows chat rows.
    auto rows = [](QObject *watched) {
        auto *view = qobject_cast<QAbstractItemView *>(watched->parent());
        return view && view->viewport() == watched && view->model() && view->model()->rowCount() > 0;
    };
    return runApp(app, port, user, rows, [](ChatsStore &store, Navigator &navigator) {
        // As the session starts an account: the offline copies first, then
        // the store's start (whose server calls never get an answer here).
        runDetached(
            [](ChatsStore *chats) -> QCoro::Task<> {
                co_await chats->loadCache();
                runDetached(chats->start(), QStringLiteral("warm start"), QStringLiteral("store start"));
            }(&store),
            QStringLiteral("warm start"), QStringLiteral("cache load"));
        navigator.push(new HomeShell());
    });
}

// A new user: nobody signed in, the welcome page.
int runWelcome(QApplication &app, quint16 port)
{
    auto welcome = [](QObject *watched) { return qobject_cast<WelcomeScreen *>(watched) != nullptr; };
    return runApp(app, port, kUser, welcome,
                  [](ChatsStore &, Navigator &navigator) { navigator.push(new WelcomeScreen()); });
}

void writeCache(const QString &user, int chats)
{
    QStandardPaths::setTestModeEnabled(true);
    QJsonArray rows;
    for (int i = 0; i < chats; ++i)
        rows.append(chatJson(chats - i));
    const QJsonObject page{{"data", rows}, {"meta", QJsonObject{{"next_cursor", QJsonValue::Null}}}};
    ApiCache cache(user);
    runSync(cache.clear());
    runSync(cache.write(QStringLiteral("/api/v1/chats"), page));
    runSync(ApiCache::settle());
}

struct Start {
    double ms = -1; // -1: nothing painted within 30 s
    double residentMiB = 0;
    int libraries = 0;
};

// Starts a program and waits for its first frame.
Start timedStart(const QString &program, const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(program, arguments);
    QByteArray out;
    while (!out.contains('\n') && child.waitForReadyRead(30000))
        out += child.readAllStandardOutput();
    Start start;
    const QList<QByteArray> words = out.trimmed().split(' ');
    if (words.size() == 3 && words.at(0) == "painted") {
        start.ms = double(clock.nsecsElapsed()) / 1e6;
        start.residentMiB = words.at(1).toDouble() / 1024.0;
        start.libraries = words.at(2).toInt();
    }
    child.kill();
    child.waitForFinished();
    return start;
}

struct Rounds {
    QList<double> ms;
    QList<double> mib;
    QList<double> libraries;
    bool failed = false;
    void add(const Start &start)
    {
        failed |= start.ms < 0;
        ms.append(start.ms);
        mib.append(start.residentMiB);
        libraries.append(start.libraries);
    }
};

double ratio(double figure, const QList<double> &base)
{
    return figure / std::max(1e-9, median(base));
}

// A row's medians and their ratios to the bare window; with `loaded`, also
// their ratios to the bare window that loads the app library.
void printRow(const char *what, const Rounds &rounds, const Rounds &bare, const Rounds *loaded = nullptr)
{
    const double ms = median(rounds.ms);
    const double mib = median(rounds.mib);
    std::printf("  %-32s %8.1f ms (%.2fx)  %6.1f MiB (%.2fx)  %3.0f libraries", what, ms, ratio(ms, bare.ms),
                mib, ratio(mib, bare.mib), median(rounds.libraries));
    if (loaded)
        std::printf("  [%.2fx, %.2fx of the loaded window]", ratio(ms, loaded->ms), ratio(mib, loaded->mib));
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--home"))
        return runHome(app, quint16(args.value(2).toUInt()), args.value(3, kUser));
    if (args.value(1) == QLatin1String("--welcome"))
        return runWelcome(app, quint16(args.value(2).toUInt()));

    const int chats = args.size() > 1 ? args[1].toInt() : 1000;
    const int rounds = std::max(1, args.size() > 2 ? args[2].toInt() : 9);
    writeCache(kUser, chats);
    writeCache(kFewUser, kFewChats);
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

    const QString self = QCoreApplication::applicationFilePath();
    const QString bareProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/bench-bare-window");
    const QString loadedProgram =
        QCoreApplication::applicationDirPath() + QStringLiteral("/bench-bare-window-loaded");
    const QString port = QString::number(silent.serverPort());
    Rounds bare;
    Rounds loaded;
    Rounds welcome;
    Rounds few;
    Rounds home;
    for (int i = 0; i < rounds; ++i) {
        bare.add(timedStart(bareProgram, {}));
        loaded.add(timedStart(loadedProgram, {}));
        welcome.add(timedStart(self, {QStringLiteral("--welcome"), port}));
        dropHeld();
        few.add(timedStart(self, {QStringLiteral("--home"), port, kFewUser}));
        dropHeld();
        home.add(timedStart(self, {QStringLiteral("--home"), port}));
        dropHeld();
    }
    if (bare.failed || loaded.failed || welcome.failed || few.failed || home.failed) {
        std::fprintf(stderr, "a start painted nothing within 30 s\n");
        return 1;
    }
    std::printf("warm start to the first painted frame, median of %d fresh processes, %dx%d window;\n"
                "whole process at that frame (resident memory, shared libraries mapped)\n",
                rounds, kWindow.width(), kWindow.height());
    printRow("bare Qt window (list, label)", bare, bare);
    printRow("bare window, app library loaded", loaded, bare);
    printRow("welcome page of a new user", welcome, bare, &loaded);
    const auto homeRow = [](int count) {
        return QStringLiteral("home with %1 cached chats").arg(count).toUtf8();
    };
    printRow(homeRow(kFewChats).constData(), few, bare, &loaded);
    printRow(homeRow(chats).constData(), home, bare, &loaded);
    return 0;
}
