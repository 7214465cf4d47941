// kestrano-fake-server: the test server on its own, so the app can be tried
// against loopback. Usage: kestrano-fake-server [port] [--tls] [--ca-out FILE]
#include "FakeServer.h"
#include "FakeSignIn.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QUuid>

#include <cstdio>

namespace {

void addDefaultRoutes(FakeServer &server)
{
    server.route("POST", QStringLiteral("/api/v1/ws/ticket"), [](const FakeRequest &) {
        const QString ticket = QUuid::createUuid().toString(QUuid::WithoutBraces);
        return FakeResponse::data(QJsonObject{{QStringLiteral("ticket"), ticket}});
    });
    server.route("GET", QStringLiteral("/api/v1/app/config"), FakeResponse::data(QJsonObject{}));
    // Sign-in by phone code ("123456"), two-step password and QR code.
    new FakeSignIn(server, &server);
    QObject::connect(&server, &FakeServer::webSocketConnected, &server, [](FakeWebSocket *socket) {
        socket->sendEvent(QStringLiteral("connection.ready"),
                          QJsonObject{{QStringLiteral("protocol_version"), 3},
                                      {QStringLiteral("max_protocol_version"), 3}});
    });
    QObject::connect(&server, &FakeServer::requestReceived, &server, [](const FakeRequest &request) {
        std::fprintf(stderr, "%s %s\n", request.method.constData(), request.target.constData());
    });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kestrano fake server on 127.0.0.1"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("port"), QStringLiteral("Port to listen on (0 or none: any free one)"));
    const QCommandLineOption tls(QStringLiteral("tls"), QStringLiteral("Serve HTTPS/WSS with a throw-away CA"));
    const QCommandLineOption caOut(QStringLiteral("ca-out"), QStringLiteral("Write the CA certificate (PEM) to FILE"),
                                   QStringLiteral("FILE"));
    parser.addOptions({tls, caOut});
    parser.process(app);

    bool ok = true;
    const QStringList positional = parser.positionalArguments();
    const uint port = positional.isEmpty() ? 0 : positional.first().toUInt(&ok);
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
    if (parser.isSet(caOut)) {
        QFile file(parser.value(caOut));
        if (!file.open(QIODevice::WriteOnly) || file.write(server.caCertificate().toPem()) < 0) {
            std::fprintf(stderr, "kestrano-fake-server: cannot write the CA certificate\n");
            return 1;
        }
    }
    addDefaultRoutes(server);
    std::printf("%s\n", qPrintable(server.origin()));
    std::fflush(stdout);
    return app.exec();
}
