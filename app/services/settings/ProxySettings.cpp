/*
 * Turns typed fields into a proxy setting, puts it in force and probes the server over it. A draft
 * has no effect until apply() has stored it and renewed the connections of the REST client and the
 * event socket. The check uses a network manager made just for that one request, so it does not
 * lean on connections already open. It tests the setting in force, not a draft, so apply() has to
 * finish with true before a check tells anything about new values.
 */
#include "services/settings/ProxySettings.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/net/ApiService.h"
#include "core/net/NetworkFactory.h"
#include "core/net/ProxyAccessManager.h"
#include "core/net/ProxyState.h"
#include "core/net/WebSocketService.h"
#include "core/storage/SecureStore.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <memory>

ProxyConfig ProxySettings::draft(bool enabled, const QString &type, const QString &server,
                                 const QString &port, const QString &username, const QString &password)
{
    bool number = false;
    // toInt gives a number only when the whole text is one: " 1080 " becomes 1080, while "80a" or
    // an empty field becomes 0.
    const int portNumber = port.trimmed().toInt(&number);
    // A user name of spaces alone ends up as none, whereas a password of spaces is kept.
    const QString user = username.trimmed();
    return ProxyConfig(enabled, type, server.trimmed(), number ? portNumber : 0,
                       user.isEmpty() ? std::nullopt : std::optional(user),
                       password.isEmpty() ? std::nullopt : std::optional(password));
}

std::optional<ProxyConfig> ProxySettings::current()
{
    return ProxyState::current();
}

QCoro::Task<bool> ProxySettings::apply(ProxyConfig config, ApiService *api, WebSocketService *ws)
{
    // Guarded pointers, because either object may be destroyed while the save is awaited; plain
    // ones would dangle below.
    QPointer<ApiService> client = api;
    QPointer<WebSocketService> socket = ws;
    try {
        // Must finish before the connections are renewed, or the new ones could still be opened
        // with the old setting.
        co_await ProxyState::save(std::move(config));
    } catch (const SecureStoreException &failure) {
        logLine(QStringLiteral("proxy"), QStringLiteral("could not store the proxy setting"),
                failure.toString());
        co_return false;
    }
    if (client)
        client->resetConnections();
    // A socket that is already stopped stays so: changing the proxy must not connect it.
    if (socket && !socket->isStopped()) {
        socket->stop();
        // The socket reconnects by itself; the save does not wait for it.
        runDetached(socket->start(), QStringLiteral("proxy"), QStringLiteral("socket restart failed"));
    }
    co_return true;
}

QCoro::Task<QString> ProxySettings::check(ApiService *api, bool throughProxy, std::chrono::milliseconds limit)
{
    const QString origin = api ? api->baseUrl() : QString();
    // Started before the manager is made, so the time shown includes opening the connection and
    // not just the server's answer.
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QNetworkAccessManager> manager(NetworkFactory::instance().createManager());
    // Bounds the connection phase, which the timer below cannot do because it starts only when the
    // request has been sent.
    if (auto *timed = qobject_cast<ProxyAccessManager *>(manager.get()))
        timed->setConnectTimeout(limit);

    QNetworkRequest request(QUrl(origin + QStringLiteral("/healthz")));
    // An answer from a cache would say nothing about the route being tested.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QPointer<QNetworkReply> reply = manager->get(request);
    // From the request sent to the answer's head.
    QTimer head;
    // The two phases are limited separately: with a limit of 10 s, 8 s to connect and 9 s more to
    // the head still succeed after 17 s.
    head.setSingleShot(true);
    head.setInterval(limit);
    QObject::connect(reply, &QNetworkReply::requestSent, &head, qOverload<>(&QTimer::start));
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &head, &QTimer::stop);
    // Aborting makes the reply finish with an error, which resumes the await below and leads to
    // the "couldn't reach" text.
    QObject::connect(&head, &QTimer::timeout, reply, &QNetworkReply::abort);
    // A reply that has already finished does not emit the signal again, so awaiting it then would
    // never resume.
    if (!reply->isFinished())
        co_await qCoro(reply.data(), &QNetworkReply::finished);

    QString result;
    // Without an HTTP answer the attribute is missing and converts to 0, which separates a failed
    // connection from a status the server sent.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 200 && reply->error() == QNetworkReply::NoError) {
        reply->readAll(); // the body is read and dropped
        result = QStringLiteral("Connected — %1ms.").arg(clock.elapsed());
    } else if (status > 0 && status != 200) {
        // A 200 head whose body then broke off is a failed connection, not an answer.
        result = QStringLiteral("The server answered with %1.").arg(status);
    } else {
        logLine(QStringLiteral("proxy"), QStringLiteral("connection check failed"), reply->errorString());
        result = throughProxy ? QStringLiteral("Couldn't reach Kestrano through this proxy.")
                              : QStringLiteral("Couldn't reach Kestrano.");
    }
    reply->deleteLater();
    co_return result;
}
