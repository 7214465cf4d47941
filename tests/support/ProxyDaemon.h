/*
 * The folder and port of a ProxyDaemon exist from its construction, so danted() and tinyproxy()
 * can name both in the configuration text before start() writes it and launches the program. A
 * daemon is handed out only once its port accepts connections; a failure on the way gives a null
 * pointer, and destroying the object stops the process. Call ensureSocksUser() before
 * danted(true), because danted checks the password against the system's accounts.
 */
#pragma once

// Real proxy programs for the tests that go through a proxy: danted for
// SOCKS5 and tinyproxy for HTTP, each on a free loopback port with its
// configuration in a temporary folder, stopped (by its own process id) when
// the test ends. Where a program is not installed the start gives none and
// the test skips.
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>

#include <unistd.h>

#include <memory>

inline const QString socksUser = QStringLiteral("kestrano-socks");
inline const QString socksPassword = QStringLiteral("s0cks-Pass");
inline const QString httpUser = QStringLiteral("proxyuser");
inline const QString httpPassword = QStringLiteral("pr0xy-Pass");

inline quint16 freePort()
{
    // Port 0 lets the system choose. The probe closes on return, which frees the port for the
    // daemon to bind.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline bool waitUntilListening(quint16 port)
{
    QElapsedTimer timer;
    timer.start();
    // Each round allows 200 ms to connect and then 50 ms of event loop, with a new socket every
    // time so that no state of a failed attempt carries over.
    while (timer.elapsed() < 60000) {
        QTcpSocket socket;
        // Without this an application-wide proxy set by a test would be used to reach the proxy
        // itself.
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        QTest::qWait(50);
    }
    return false;
}

// The SOCKS5 user exists only on a machine where the test may create it.
inline bool ensureSocksUser()
{
    // Adding an account and setting its password both need root.
    if (::geteuid() != 0)
        return false;
    const auto run = [](const QString &program, const QStringList &arguments, const QByteArray &input = {}) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, arguments);
        process.write(input);
        // chpasswd reads its input to the end, so it would wait forever if the channel stayed
        // open.
        process.closeWriteChannel();
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    };
    // id fails for an unknown name. An account left by an earlier run is kept, and its password is
    // set again below.
    const bool exists = run(QStringLiteral("id"), {socksUser});
    if (!exists && !run(QStringLiteral("useradd"), {"-M", "-s", "/usr/sbin/nologin", socksUser}))
        return false;
    return run(QStringLiteral("chpasswd"), {}, (socksUser + ":" + socksPassword + "\n").toUtf8());
}

class ProxyDaemon {
public:
    // Asks the process to end and kills it if it is still there after five seconds.
    ~ProxyDaemon()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
        }
    }

    // danted asking for socksUser's password when withUser, else for nothing.
    // Every connection it passes is written to its log (logText()).
    static std::unique_ptr<ProxyDaemon> danted(bool withUser)
    {
        auto daemon = std::make_unique<ProxyDaemon>();
        // The outgoing address is loopback as well, so the proxy reaches servers on this machine
        // only. The user lines are added just for root, since danted can switch accounts only
        // then.
        const QString config =
            QStringLiteral("logoutput: %1\ninternal: 127.0.0.1 port = %2\nexternal: 127.0.0.1\n"
                           "socksmethod: %3\nclientmethod: none\n%4"
                           "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                           "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 log: connect }\n")
                .arg(daemon->path(QStringLiteral("danted.log")))
                .arg(daemon->port())
                .arg(withUser ? QStringLiteral("username") : QStringLiteral("none"))
                .arg(::geteuid() == 0 ? QStringLiteral("user.privileged: root\nuser.unprivileged: nobody\n")
                                      : QString());
        // Without -D danted stays in the foreground, so m_process is the server itself and
        // terminate() reaches it.
        if (!daemon->start(QStringLiteral("danted"),
                           {"-f", daemon->path("danted.conf"), "-N", "1", "-p", daemon->path("danted.pid")},
                           QStringLiteral("danted.conf"), config))
            return nullptr;
        return daemon;
    }

    // tinyproxy asking for httpUser's Basic credentials.
    static std::unique_ptr<ProxyDaemon> tinyproxy()
    {
        auto daemon = std::make_unique<ProxyDaemon>();
        const QString config = QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
                                              "Allow 127.0.0.1\nBasicAuth %2 %3\nLogLevel Warning\n")
                                   .arg(daemon->port())
                                   .arg(httpUser, httpPassword);
        // -d keeps tinyproxy in the foreground, for the same reason.
        if (!daemon->start(QStringLiteral("tinyproxy"), {"-d", "-c", daemon->path("tinyproxy.conf")},
                           QStringLiteral("tinyproxy.conf"), config))
            return nullptr;
        return daemon;
    }

    bool start(const QString &program, const QStringList &arguments, const QString &configName,
               const QString &config)
    {
        // The sbin folders are named because an ordinary user's PATH often lacks them.
        if (QStandardPaths::findExecutable(program, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}).isEmpty())
            return false;
        QFile file(m_dir.filePath(configName));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(config.toUtf8());
        // Closed before the launch, so the whole configuration is on disk when the program reads
        // it.
        file.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStandardPaths::findExecutable(program, {"/usr/sbin", "/usr/bin"}), arguments);
        // A started process may not have bound its port yet, hence the second wait.
        return m_process.waitForStarted(5000) && waitUntilListening(m_port);
    }

    quint16 port() const { return m_port; }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Reading drains the buffer: a call returns what was printed since the one before, errors
    // included because the channels are merged.
    QString output() { return QString::fromUtf8(m_process.readAll()); }
    // Reads the file from its beginning each time; empty while there is no log, as with tinyproxy,
    // whose configuration names none.
    QString logText() const
    {
        QFile log(path(QStringLiteral("danted.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

private:
    // Declared before m_process and therefore destroyed after it, so the folder outlives the
    // program using it.
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = freePort();
};
