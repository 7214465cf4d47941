// The secret chat screen against the fake server, with the account's engine
// and a peer's engine in one process:
//   - sending texts through the screen's composer (type, press send, the
//     engine encrypts, stores and posts each) beside the engine's own
//     headless sends of as many texts, in the same run;
//   - opening a secret chat of that many messages to its first painted frame
//     beside opening a plain chat of the same texts with the same person on
//     its chat screen (header, thread and composer, as a person opening it
//     from the chat list gets it), in the same window.
// Each send is counted once it left the device (no longer "sending").
// Run on demand: bench_secret_screens [messages (5000)] [sends (1000)]
#include "BenchFigures.h"
#include "features/secret/SecretChatScreen.h"
#include "features/secret/SecretComposer.h"
#include "features/secret/SecretMessageView.h"
#include "features/thread/ChatThreadScreen.h"
#include "features/thread/TimelineView.h"
#include "widgets/SecretPeople.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QToolButton>

#include <cstdio>
#include <functional>
#include <tuple>

namespace {

const QStringList kTexts{
    QStringLiteral("ok"),
    QStringLiteral("See you at 7 😊"),
    QStringLiteral("Did you read the notes? The second part is the interesting one."),
    QStringLiteral("👍"),
    QStringLiteral("Plan for Saturday: meet at the station, bring snacks and water. The weather looks fine "
                   "but bring a jacket, it gets cold near the top. 🏔️🥾"),
    QStringLiteral("Bonjour ! Ça va ? Les photos sont magnifiques 🌸"),
};

// Own texts of the chat that have left the device.
int sentCount(SecretChats &engine, const QString &chatId)
{
    int sent = 0;
    for (const SecretMessage &message : engine.messages(chatId))
        sent += message.out() && message.kind() == QLatin1String("text") &&
                message.state() != QLatin1String("sending");
    return sent;
}

// Own texts of the chat whose send failed (left the device, never arrived).
int failedCount(SecretChats &engine, const QString &chatId)
{
    int failed = 0;
    for (const SecretMessage &message : engine.messages(chatId))
        failed += message.out() && message.kind() == QLatin1String("text") &&
                  message.state() == QLatin1String("failed");
    return failed;
}

// Runs the sends and waits until `target` own texts have left; the
// milliseconds from the first send to the last one out.
template <typename Send>
double timeSends(SecretChats &engine, const QString &chatId, int count, int target, Send send)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        send(kTexts.at(i % kTexts.size()));
    if (!QTest::qWaitFor([&] { return sentCount(engine, chatId) >= target; }, 30 * 60 * 1000))
        std::fprintf(stderr, "sends never finished: %d of %d\n", sentCount(engine, chatId), target);
    return timer.nsecsElapsed() / 1e6;
}

// The plain chat with the same person: the same texts, all the account's own,
// kept by the fake server; its chat and messages are the store's before the
// chat opens, as the secret chat's are the engine's.
void addPlainChat(HomeHarness &h, const QString &chatId, int count)
{
    h.conv->addDirectChat(QStringLiteral("u1"), QStringLiteral("u2"), chatId);
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-qint64(count) * 600);
    for (int i = 0; i < count; ++i)
        h.conv->addMessage(chatId, QStringLiteral("u1"), kTexts.at(i % kTexts.size()),
                           {{"created_at", start.addSecs(qint64(i) * 600).toString(Qt::ISODate)}});
}

QList<Message> plainThread(HomeHarness &h, const QString &chatId)
{
    QList<Message> messages;
    for (const QJsonObject &json : h.conv->messages(chatId))
        messages.append(Message::fromQt(json));
    return messages;
}

// Milliseconds from making the page to its list's first painted frame. What
// the page still does in the background is let finish, untimed, before it
// closes, so it does not spill into the next opening.
template <typename Make> double firstFrame(QWidget &window, Make make)
{
    QElapsedTimer timer;
    timer.start();
    auto [page, view, settled] = make();
    page->setParent(&window);
    page->setGeometry(window.rect());
    page->show();
    QCoreApplication::processEvents();
    view->scrollToBottom();
    QPixmap target(view->viewport()->size());
    view->viewport()->render(&target);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!QTest::qWaitFor(settled, SecretHarness::kSettle))
        std::fprintf(stderr, "the page never settled\n");
    delete page;
    QCoreApplication::processEvents();
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::instance().apply(Brightness::Light);
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int sends = std::min(argc > 2 ? std::atoi(argv[2]) : 1000, count / 2);

    QTemporaryDir data;
    QTemporaryDir plain;
    SecureStore::setBackend(std::make_shared<SecureMemoryBackend>());
    EncryptedStore::setDirectoryFor([path = data.path()] { return path; });
    EncryptedStore::setPlainDirectoryFor(
        [path = plain.path() + QStringLiteral("/ks-plain")] { return path; });
    int failed = 0;
    {
        HomeHarness h;
        SecretPeople people(h, QStringLiteral("Bo Brown"));
        const QString plainId = QStringLiteral("c-plain");
        addPlainChat(h, plainId, count);
        if (!h.start(1000, 800) ||
            !QTest::qWaitFor([&] { return h.store->secretChats() != nullptr; }, SecretHarness::kSettle)) {
            std::fprintf(stderr, "secret chats never came on\n");
            return 1;
        }
        const QString id = people.ask(h);
        SecretChats &mine = *h.store->secretChats();
        runSync(mine.accept(id));
        if (id.isEmpty() ||
            !QTest::qWaitFor([&] { return people.peer.engine->chat(id)->ready(); }, SecretHarness::kSettle)) {
            std::fprintf(stderr, "the chat never became ready\n");
            return 1;
        }

        // Headless: the engine's own sends, all started at once as the
        // screen's presses start them.
        const double headlessMs = timeSends(mine, id, sends, sends, [&](const QString &text) {
            runDetached(mine.sendText(id, text), QStringLiteral("bench"), QStringLiteral("send"));
        });
        // Through the screen: type each text and press send.
        auto *screen = new SecretChatScreen(id);
        h.navigator->push(screen);
        QCoreApplication::processEvents();
        SecretComposer *composer = screen->composer();
        const double screenMs = timeSends(mine, id, sends, 2 * sends, [&](const QString &text) {
            composer->field()->setPlainText(text);
            composer->sendButton()->click();
        });
        h.navigator->pop();
        QCoreApplication::processEvents();
        // The rest of the chat, untimed.
        timeSends(mine, id, count - 2 * sends, count, [&](const QString &text) {
            runDetached(mine.sendText(id, text), QStringLiteral("bench"), QStringLiteral("send"));
        });
        failed = count - sentCount(mine, id) + failedCount(mine, id);

        // Opening: the plain chat first, then the secret one, in one window.
        if (!h.store->chatById(plainId)) {
            std::fprintf(stderr, "the plain chat never came\n");
            return 1;
        }
        h.store->window(ChatsStore::threadKey(plainId))->load(plainThread(h, plainId));
        QWidget window;
        window.resize(720, 900);
        window.show();
        QCoreApplication::processEvents();
        using Opened = std::tuple<QWidget *, QAbstractItemView *, std::function<bool()>>;
        QList<double> plainOpen;
        QList<double> secretOpen;
        for (int round = 0; round < 5; ++round) {
            plainOpen.append(firstFrame(window, [&] {
                auto *page = new ChatThreadScreen(plainId);
                return Opened{page, page->view(), [page] { return page->positioned(); }};
            }));
            secretOpen.append(firstFrame(window, [&] {
                auto *page = new SecretChatScreen(id);
                return Opened{page, page->messageView(), [] { return true; }};
            }));
        }

        std::printf("secret chat screens: %d messages, %d sends each way\n", count, sends);
        std::printf("sending %d texts: through the composer %.0f texts/s (%.2f s); the engine headless "
                    "%.0f texts/s (%.2f s); composer/headless %.2f\n",
                    sends, sends / (screenMs / 1000), screenMs / 1000, sends / (headlessMs / 1000),
                    headlessMs / 1000, headlessMs / screenMs);
        std::printf("opening a chat of %d messages to its first painted frame, median of 5 (first run): "
                    "secret %.1f ms (%.1f ms); plain chat %.1f ms (%.1f ms); secret/plain %.2fx\n",
                    count, median(secretOpen), secretOpen.first(), median(plainOpen), plainOpen.first(),
                    median(secretOpen) / std::max(0.001, median(plainOpen)));
        if (failed > 0)
            std::printf("texts not sent: %d\n", failed);
    }
    EncryptedStore::setDirectoryFor({});
    EncryptedStore::setPlainDirectoryFor({});
    SecureStore::setBackend(nullptr);
    return failed > 0 ? 1 : 0;
}
