#pragma once

#include "HandOffMessage.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// Keeps one full instance of the host per user. The first start takes a lock
// file and then listens on a local socket, both in the user's private runtime
// folder; a later start connects and hands over its file, link or a plain
// bring-forward (HandOffMessage), waits until the running instance has taken
// it, and ends. Taking the lock before listening means two starts at the same
// moment cannot both become full instances: the one without the lock waits
// for the other to listen.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome { HandedOff, Primary, Failed };

    static constexpr int kClaimTimeoutMs = 15000;
    static constexpr int kConnectTimeoutMs = 1000;
    static constexpr int kAnswerTimeoutMs = 5000;
    static constexpr int kRetryDelayMs = 100;

    explicit SingleInstance(QString folder = defaultFolder(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // The user's runtime folder, or a private folder under the temporary one.
    static QString defaultFolder();
    static QString name();
    QString serverPath() const;
    QString lockPath() const;

    // Decides this start: hands message to a running instance, or takes the
    // lock (then call listen()). Blocking; needs no event loop, so a later
    // start can run it before it creates any application object. Failed when
    // another start holds the lock but never listens within timeoutMs.
    Outcome claim(const HandOffMessage &message, int timeoutMs = kClaimTimeoutMs);

    // Sends message to a listening instance and waits for its answer. True
    // when the message was delivered; the answer itself is not judged.
    bool handOff(const HandOffMessage &message) const;
    bool tryLock();
    bool holdsLock() const;
    // Starts taking hand-offs; only the lock holder may (it clears a socket
    // file that a crashed instance left behind).
    bool listen();

signals:
    void linkReceived(const QString &link);
    void fileReceived(const QString &path);
    // What a later start shares, as its JSON payload.
    void shareReceived(const QString &payload);
    void bringForwardRequested();

private:
    void acceptConnections();
    void serve(QLocalSocket *socket);
    void dispatch(const HandOffMessage &message);

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
