/*
 * Decides whether this start becomes the running host or passes its message to one that already
 * runs. claim makes sure of the folder, then alternates between handOff and tryLock until one
 * succeeds or the time is up. The lock holder calls listen, after which each connection goes
 * through serve, which gathers bytes until HandOffMessage::decode is satisfied, lets dispatch turn
 * the message into a signal, and answers with one byte. Every start must work out the same folder
 * and name, or it will not find the others.
 */
#include "SingleInstance.h"

#include "HostLog.h"
#include "PrivateFolder.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QLockFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// The one-byte answers of serve. handOff waits for a byte to arrive but does not look at its
// value.
constexpr char kHandled = 1;
constexpr char kRefused = 0;

// What one incoming connection has sent so far.
struct Incoming {
    QByteArray buffer;
    bool finished = false;
};

} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent) : QObject(parent), m_folder(std::move(folder))
{
}

SingleInstance::~SingleInstance()
{
    // The body runs before m_lock is destroyed, so the socket is closed while the lock is still
    // held.
    if (m_server)
        m_server->close();
}

QString SingleInstance::defaultFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime;
#ifdef Q_OS_UNIX
    // The temporary folder is shared between users, so the user id keeps their paths apart: user
    // 1000 gets a folder ending in "kestrano-1000".
    return QDir::tempPath() + QStringLiteral("/kestrano-") + QString::number(::geteuid());
#else
    return QDir::tempPath() + QStringLiteral("/kestrano");
#endif
}

QString SingleInstance::name()
{
    return QStringLiteral("KESTRANO_HOST_WINDOW");
}

QString SingleInstance::serverPath() const
{
    return m_folder + QLatin1Char('/') + name();
}

QString SingleInstance::lockPath() const
{
    return serverPath() + QStringLiteral(".lock");
}

SingleInstance::Outcome SingleInstance::claim(const HandOffMessage &message, int timeoutMs)
{
    QString error;
    if (!PrivateFolder::ensure(m_folder, &error)) {
        // Without a private folder there is no safe place for the lock or the
        // socket; the person still gets a working program, just unguarded.
        hostLog(QStringLiteral("single instance unavailable"), error);
        return Outcome::Primary;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        // Each pass tries the socket first and the lock second. A start that finds neither has met
        // an instance that holds the lock but does not listen yet, so it sleeps and tries again.
        // The time is checked only between passes: a timeout of 0 still gives one full try, and a
        // slow pass can run past the limit.
        if (handOff(message))
            return Outcome::HandedOff;
        if (tryLock())
            return Outcome::Primary;
        if (elapsed.elapsed() >= timeoutMs) {
            hostLog(QStringLiteral("hand-off failed"), QStringLiteral("the running instance did not answer"));
            return Outcome::Failed;
        }
        QThread::msleep(kRetryDelayMs);
    }
}

bool SingleInstance::handOff(const HandOffMessage &message) const
{
    QLocalSocket socket;
    socket.connectToServer(serverPath());
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    const QByteArray bytes = message.encode();
    if (socket.write(bytes) != bytes.size())
        return false;
    // One wait may send only part of the message, so it repeats until nothing is left to write.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kAnswerTimeoutMs))
            return false;
    }
    // Wait until the running instance has taken the message, so this start
    // never ends before its hand-off is read.
    if (!socket.waitForReadyRead(kAnswerTimeoutMs))
        hostLog(QStringLiteral("hand-off"), QStringLiteral("no answer from the running instance"));
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::tryLock()
{
    // A second QLockFile on the same path would fail against our own lock, so a repeated call ends
    // here.
    if (holdsLock())
        return true;
    auto lock = std::make_unique<QLockFile>(lockPath());
    // Only a lock whose process is gone is stale, never one that is merely old:
    // the first instance holds it for as long as it runs.
    lock->setStaleLockTime(0);
    // Does not wait, because claim does the retrying. m_lock is set only after success, so a
    // failed try leaves it as it was.
    if (!lock->tryLock(0))
        return false;
    m_lock = std::move(lock);
    return true;
}

bool SingleInstance::holdsLock() const
{
    return m_lock && m_lock->isLocked();
}

bool SingleInstance::listen()
{
    if (!holdsLock())
        return false;
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    }
    // A repeated call is harmless, and after a failed listen the same server object is used again.
    if (m_server->isListening())
        return true;
    // A leftover socket file would make listen fail. Holding the lock means the file does not
    // belong to a running lock holder.
    QLocalServer::removeServer(serverPath());
    if (!m_server->listen(serverPath())) {
        hostLog(QStringLiteral("single instance listen failed"), m_server->errorString());
        return false;
    }
    return true;
}

void SingleInstance::acceptConnections()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket *socket = m_server->nextPendingConnection())
        serve(socket);
}

void SingleInstance::serve(QLocalSocket *socket)
{
    // Shared by the handlers below, which outlive this call. Whichever ends the exchange first
    // sets finished, and the others then do nothing more with the message.
    auto incoming = std::make_shared<Incoming>();
    auto finish = [socket, incoming](char answer) {
        incoming->finished = true;
        socket->write(&answer, 1);
        socket->flush();
        socket->disconnectFromServer();
    };
    auto read = [this, socket, incoming, finish] {
        if (incoming->finished)
            return;
        // Data may come in pieces, so the whole buffer is decoded from its start each time until
        // it holds a full message.
        incoming->buffer.append(socket->readAll());
        HandOffMessage message;
        QString error;
        switch (HandOffMessage::decode(incoming->buffer, &message, &error)) {
        case HandOffMessage::Decoded::NeedMore:
            return;
        case HandOffMessage::Decoded::Malformed:
            hostLog(QStringLiteral("hand-off ignored"), error);
            finish(kRefused);
            return;
        case HandOffMessage::Decoded::Complete:
            // Dispatched before the answer, so directly connected receivers have run by the time
            // the later start gets its byte.
            dispatch(message);
            finish(kHandled);
            return;
        }
    };
    // A peer that stalls mid-message must not hold the connection open.
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [socket, incoming] {
        if (!incoming->finished) {
            incoming->finished = true;
            hostLog(QStringLiteral("hand-off ignored"), QStringLiteral("timed out"));
        }
        socket->abort();
    });
    timer->start(kAnswerTimeoutMs);
    connect(socket, &QLocalSocket::readyRead, this, read);
    // A connection that closes without sending anything is not logged. Deleting the socket also
    // deletes the timer, its child.
    connect(socket, &QLocalSocket::disconnected, socket, [socket, incoming] {
        if (!incoming->finished && !incoming->buffer.isEmpty())
            hostLog(QStringLiteral("hand-off ignored"), QStringLiteral("connection closed mid-message"));
        incoming->finished = true;
        socket->deleteLater();
    });
    // Bytes that arrived before readyRead was connected may raise no further signal, so they are
    // read now.
    read();
}

void SingleInstance::dispatch(const HandOffMessage &message)
{
    switch (message.code()) {
    case HandOffMessage::kLinkCode:
        emit linkReceived(message.text());
        break;
    case HandOffMessage::kFileCode:
        emit fileReceived(message.text());
        break;
    case HandOffMessage::kShareCode:
        emit shareReceived(message.text());
        break;
    // Any other code only brings the window forward.
    default:
        emit bringForwardRequested();
        break;
    }
}
