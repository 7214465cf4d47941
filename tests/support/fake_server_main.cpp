// kestrano-fake-server: the test server on its own, so the app can be tried
// against loopback. Usage: kestrano-fake-server [port] [--tls] [--ca-out FILE]
#include "FakeConversation.h"
#include "FakeServer.h"
#include "FakeSignIn.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <cstdio>

namespace {

// Seeded accounts: sign in as Ann with "+15550100" (or any number, which makes
// a new account) and the code "123456".
void seed(FakeConversation &conv)
{
    // The users go in before the chats, which name their members by these ids.
    conv.addUser({QStringLiteral("u-ann"), QStringLiteral("Ann Lindqvist"), QStringLiteral("+15550100"),
                  QStringLiteral("ann")});
    conv.addUser({QStringLiteral("u-bob"), QStringLiteral("Bob Okafor"), QStringLiteral("+15550101"),
                  QStringLiteral("bob")});
    conv.addUser({QStringLiteral("u-cleo"), QStringLiteral("Cleo Marsh"), QStringLiteral("+15550102"), {}});
    // The chat's id comes back from this call, and each message below needs it to say where it
    // belongs. Ann and Bob take turns, so either account opens a chat with messages from both
    // sides.
    const QString direct = conv.addDirectChat(QStringLiteral("u-ann"), QStringLiteral("u-bob"));
    conv.addMessage(direct, QStringLiteral("u-bob"), QStringLiteral("Are we still on for Saturday?"));
    conv.addMessage(direct, QStringLiteral("u-ann"), QStringLiteral("Yes! 10 at the station."));
    conv.addMessage(direct, QStringLiteral("u-bob"), QStringLiteral("Great, see you there."));
    const QString group =
        conv.addGroupChat(QStringLiteral("Weekend trip"),
                          {QStringLiteral("u-ann"), QStringLiteral("u-bob"), QStringLiteral("u-cleo")});
    conv.addMessage(group, QStringLiteral("u-cleo"), QStringLiteral("I booked the cabin."));
    conv.addMessage(group, QStringLiteral("u-bob"), QStringLiteral("Who brings the map?"));
    // A newly signed-in account gets someone to talk to.
    QObject::connect(&conv, &FakeConversation::userAdded, &conv, [&conv](const QString &userId) {
        // This connection is made after the three addUser calls above, so it does not give the
        // seeded accounts a second chat with Bob. It writes as "u-bob", so that account has to be
        // seeded.
        const QString chat = conv.addDirectChat(userId, QStringLiteral("u-bob"));
        conv.addMessage(chat, QStringLiteral("u-bob"), QStringLiteral("Welcome to Kestrano!"));
    });
}

// The conversation gets the server as its parent, so it lives as long as the server does and needs
// no delete here.
void addDefaultRoutes(FakeServer &server)
{
    server.route("GET", QStringLiteral("/api/v1/app/config"), FakeResponse::data(QJsonObject{}));
    // Sign-in (code "123456", two-step password, QR code), the socket ticket,
    // chats and messages with their live events.
    seed(*new FakeConversation(server, &server));
    // Requests are logged to stderr, which leaves stdout with nothing but the origin that main()
    // prints.
    QObject::connect(&server, &FakeServer::requestReceived, &server, [](const FakeRequest &request) {
        std::fprintf(stderr, "%s %s\n", request.method.constData(), request.target.constData());
    });
}

} // namespace

// Exits with 2 for a bad port and with 1 when listening or writing the certificate fails;
// otherwise the event loop's result is the exit code.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kestrano fake server on 127.0.0.1"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("port"),
                                 QStringLiteral("Port to listen on (0 or none: any free one)"));
    const QCommandLineOption tls(QStringLiteral("tls"),
                                 QStringLiteral("Serve HTTPS/WSS with a throw-away CA"));
    const QCommandLineOption caOut(QStringLiteral("ca-out"),
                                   QStringLiteral("Write the CA certificate (PEM) to FILE"),
                                   QStringLiteral("FILE"));
    parser.addOptions({tls, caOut});
    parser.process(app);

    // Starts as true because toUInt() is not called when no port is given, and port 0 is then a
    // valid choice.
    bool ok = true;
    const QStringList positional = parser.positionalArguments();
    const uint port = positional.isEmpty() ? 0 : positional.first().toUInt(&ok);
    // The range is checked before the cast to quint16 below, which would otherwise turn 70000 into
    // 4464 without an error.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "kestrano-fake-server: bad port\n");
        return 2;
    }

    FakeServer server;
    const auto scheme = parser.isSet(tls) ? FakeServer::Scheme::Https : FakeServer::Scheme::Http;
    if (!server.listen(scheme, quint16(port))) {
        std::fprintf(stderr, "kestrano-fake-server: cannot listen on port %u\n", port);
        return 1;
    }
    // The file is closed at the end of this block, so a script that waits for the origin on stdout
    // can then read a complete certificate.
    if (parser.isSet(caOut)) {
        QFile file(parser.value(caOut));
        if (!file.open(QIODevice::WriteOnly) || file.write(server.caCertificate().toPem()) < 0) {
            std::fprintf(stderr, "kestrano-fake-server: cannot write the CA certificate\n");
            return 1;
        }
    }
    addDefaultRoutes(server);
    std::printf("%s\n", qPrintable(server.origin()));
    // Output to a pipe is buffered and exec() keeps running, so without the flush a parent process
    // could wait for the origin in vain.
    std::fflush(stdout);
    return app.exec();
}
