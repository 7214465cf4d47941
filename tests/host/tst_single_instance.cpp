/*
 * Checks that a second start of the host passes its request to the first one and exits. main()
 * picks a role from the environment: normally it runs the tests, but with kHelperFolder set the
 * same binary acts as a helper launched by startHelper(). The first instance is usually a
 * SingleInstance inside the test process, which calls claim(), then listen(), and needs a turning
 * event loop to answer. The race test uses two helpers instead and judges them by exit code and
 * output. Both sides meet through m_folder, which init() renews.
 */
#include "HandOffMessage.h"
#include "HostCommandLine.h"
#include "HostProgram.h"
#include "SingleInstance.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QLocalSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <cstdio>
#include <memory>

// The test program doubles as a later (or competing) start of the host: with
// this variable set to a folder it runs the host's single-instance step on
// its own arguments, exactly as the program does, in a separate process.
static const char *const kHelperFolder = "KESTRANO_HOST_HELPER_FOLDER";
// Differs from 0, the code of a start that handed over, and from 2, which helperMain() returns
// when listen() fails, so a test can tell which role a helper took.
static constexpr int kHelperPrimaryExit = 3;

namespace {

// A helper that became the first instance reports it, takes one hand-off,
// prints it and ends with kHelperPrimaryExit.
int helperMain(int argc, char **argv)
{
    const HostCommandLine commandLine = HostCommandLine::fromArgv(argc, argv);
    SingleInstance instance(qEnvironmentVariable(kHelperFolder));
    // A value here means another instance dealt with the request, so the helper ends without
    // creating an application object or an event loop. No value means this process is now the
    // first instance and goes on to listen.
    if (const std::optional<int> exitCode = HostProgram::handOffIfRunning(commandLine, instance))
        return *exitCode;
    QCoreApplication app(argc, argv);
    std::printf("primary\n");
    // Standard output is a pipe here and therefore buffered. Without the flush "primary" would
    // stay inside the helper, and the test that expects no output from a waiting start would prove
    // nothing.
    std::fflush(stdout);
    auto print = [](const char *kind, const QString &text) {
        std::printf("%s %s\n", kind, text.toUtf8().constData());
        std::fflush(stdout);
        QCoreApplication::exit(kHelperPrimaryExit);
    };
    // Only a link or a file ends the helper early. A plain request to come forward is not
    // connected, so after one the helper runs on until the timer below.
    QObject::connect(&instance, &SingleInstance::linkReceived, [&](const QString &t) { print("link", t); });
    QObject::connect(&instance, &SingleInstance::fileReceived, [&](const QString &t) { print("file", t); });
    if (!instance.listen())
        return 2;
    // Keeps a helper that receives nothing from running on forever. It ends with the same code as
    // after a hand-off, so the code alone does not show that a message came; the printed line
    // does.
    QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(kHelperPrimaryExit); });
    return app.exec();
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void laterStartHandsOverAndExits_data();
    void laterStartHandsOverAndExits();
    void laterStartHandsOverAShare();
    void startWaitsWhileAnotherStartHoldsTheLock();
    void simultaneousStartsMakeOneFirstInstance();
    void socketLeftByACrashedInstanceIsReplaced();
    void malformedMessagesAreIgnored_data();
    void malformedMessagesAreIgnored();
    void messageArrivingInPiecesIsTaken();
    void realProgramHandsOverALink();

private:
    std::unique_ptr<QProcess> startHelper(const QStringList &arguments, const QString &workingFolder = {});
    static bool finishes(QProcess &process);

    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_folder;
};

// Runs before each test function and each data row, so no lock or socket carries over from one to
// the next. Only the outer folder is created here; "run" is just a path until something makes it.
void TestSingleInstance::init()
{
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    m_folder = m_temp->filePath(QStringLiteral("run"));
}

void TestSingleInstance::cleanup()
{
    m_temp.reset();
}

// Returns as soon as the start is requested; callers wait with finishes() or waitForStarted(). The
// caller owns the process, and destroying it while it still runs kills it.
std::unique_ptr<QProcess> TestSingleInstance::startHelper(const QStringList &arguments,
                                                          const QString &workingFolder)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set only in the child's environment. This process must stay without the variable, since its
    // presence is what turns main() into a helper.
    environment.insert(QString::fromLatin1(kHelperFolder), m_folder);
    process->setProcessEnvironment(environment);
    // Errors go straight to the test's own log, while standard output stays readable through
    // readAllStandardOutput().
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!workingFolder.isEmpty())
        process->setWorkingDirectory(workingFolder);
    process->start(QCoreApplication::applicationFilePath(), arguments);
    return process;
}

// Waits while running the event loop, so this process can serve the helper.
bool TestSingleInstance::finishes(QProcess &process)
{
    return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, kTestConditionLimitMs);
}

// An empty link or file means its text is not compared. Exactly one signal is expected per row: a
// file wins over links, the last link wins over earlier ones, and a request to come forward is
// sent only when there is neither.
void TestSingleInstance::laterStartHandsOverAndExits_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("forwards");
    QTest::newRow("two links: the later")
        << QStringList{"kestrano://a", "kestrano://chat/ü"} << "kestrano://chat/ü"
        << "" << 0;
    QTest::newRow("file beside a link: only the file, made absolute")
        << QStringList{"kestrano://a", "clips/v.mp4", "other.mp4"} << ""
        << "clips/v.mp4" << 0;
    QTest::newRow("autostart only: bring forward") << QStringList{"--autostart"} << ""
                                                   << "" << 1;
    QTest::newRow("nothing: bring forward") << QStringList{} << ""
                                            << "" << 1;
}

void TestSingleInstance::laterStartHandsOverAndExits()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, link);
    QFETCH(QString, file);
    SingleInstance running(m_folder);
    QCOMPARE(running.claim(HandOffMessage(), 1000), SingleInstance::Outcome::Primary);
    QVERIFY(running.listen());
    // The spies record only what is emitted after they are made, so they have to exist before the
    // helper starts.
    QSignalSpy links(&running, &SingleInstance::linkReceived);
    QSignalSpy files(&running, &SingleInstance::fileReceived);
    QSignalSpy forwardSpy(&running, &SingleInstance::bringForwardRequested);

    // The helper runs in the temporary folder, so "clips/v.mp4" has to arrive as that folder's
    // path plus "clips/v.mp4". The file itself need not exist.
    auto helper = startHelper(arguments, m_temp->path());
    QVERIFY(finishes(*helper));
    QCOMPARE(helper->exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper->exitCode(), 0);
    // The sum covers all three kinds, so a start that sent both its link and its file would give 2
    // and fail. For a link row, a sum of 1 together with the matching text means no file and no
    // forward request came.
    QTRY_COMPARE(links.size() + files.size() + forwardSpy.size(), 1);
    if (!link.isEmpty())
        QCOMPARE(links.value(0).value(0).toString(), link);
    if (!file.isEmpty())
        QCOMPARE(files.value(0).value(0).toString(), QDir(m_temp->path()).absoluteFilePath(file));
    QFETCH(int, forwards);
    QCOMPARE(forwardSpy.size(), forwards);
}

void TestSingleInstance::laterStartHandsOverAShare()
{
    SingleInstance running(m_folder);
    QCOMPARE(running.claim(HandOffMessage(), 1000), SingleInstance::Outcome::Primary);
    QVERIFY(running.listen());
    QSignalSpy shares(&running, &SingleInstance::shareReceived);
    QSignalSpy files(&running, &SingleInstance::fileReceived);
    auto helper = startHelper({"--share", "photo ü.png", "--text", "Look 🌅"}, m_temp->path());
    QVERIFY(finishes(*helper));
    QCOMPARE(helper->exitCode(), 0);
    QTRY_COMPARE(shares.size(), 1);
    // "photo ü.png" belongs to the share and must not also be reported as a file to open.
    QCOMPARE(files.size(), 0);
    // The later start's own folder comes along: its paths are relative to it.
    const QJsonObject payload = QJsonDocument::fromJson(shares.first().first().toString().toUtf8()).object();
    // Both sides are resolved first, because the temporary path may lead through a symbolic link
    // while a process reports its working folder already resolved.
    QCOMPARE(QDir(payload.value("cwd").toString()).canonicalPath(), QDir(m_temp->path()).canonicalPath());
    // "--share" itself is dropped; what follows it arrives in its original order, with the
    // non-ASCII text intact.
    QCOMPARE(payload.value("args").toArray(), (QJsonArray{"photo ü.png", "--text", "Look 🌅"}));
}

void TestSingleInstance::startWaitsWhileAnotherStartHoldsTheLock()
{
    // This process has taken the lock but does not listen yet, as a first
    // instance still starting up.
    SingleInstance starting(m_folder);
    QCOMPARE(starting.claim(HandOffMessage(), 1000), SingleInstance::Outcome::Primary);
    QSignalSpy links(&starting, &SingleInstance::linkReceived);

    auto helper = startHelper({QStringLiteral("kestrano://late")});
    // Makes the wait below count from a process that is really running, not from one still being
    // launched.
    QVERIFY(helper->waitForStarted());
    QTest::qWait(1500);
    QCOMPARE(helper->state(), QProcess::Running); // neither primary nor gone: it waits
    QVERIFY(helper->readAllStandardOutput().isEmpty());

    // From here the waiting helper can connect, deliver its link and leave with 0.
    QVERIFY(starting.listen());
    QVERIFY(finishes(*helper));
    QCOMPARE(helper->exitCode(), 0);
    QTRY_COMPARE(links.size(), 1);
    QCOMPARE(links.at(0).at(0).toString(), QStringLiteral("kestrano://late"));
}

// Either helper may win, so the checks accept both orders. Both have ended before the next round
// begins, which leaves the folder free for a new race.
void TestSingleInstance::simultaneousStartsMakeOneFirstInstance()
{
    for (int round = 0; round < 3; ++round) {
        auto first = startHelper({QStringLiteral("kestrano://one")});
        auto second = startHelper({QStringLiteral("kestrano://two")});
        QVERIFY(finishes(*first));
        QVERIFY(finishes(*second));
        const QList<int> codes{first->exitCode(), second->exitCode()};
        QVERIFY2(codes.contains(0) && codes.contains(kHelperPrimaryExit),
                 qPrintable(QStringLiteral("exit codes %1 %2").arg(codes[0]).arg(codes[1])));
        QProcess &primary = first->exitCode() == kHelperPrimaryExit ? *first : *second;
        const QString other = &primary == first.get() ? QStringLiteral("two") : QStringLiteral("one");
        QCOMPARE(QString::fromUtf8(primary.readAllStandardOutput()),
                 QStringLiteral("primary\nlink kestrano://%1\n").arg(other));
    }
}

void TestSingleInstance::socketLeftByACrashedInstanceIsReplaced()
{
    // The folder does not exist yet, and opening a file in it would fail without this.
    QVERIFY(QDir().mkpath(m_folder));
    SingleInstance probe(m_folder);
    // An ordinary file takes the place of the dead socket. The probe serves only to learn the path
    // and does not claim anything.
    QFile leftover(probe.serverPath());
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();

    SingleInstance running(m_folder);
    QCOMPARE(running.claim(HandOffMessage(), 1000), SingleInstance::Outcome::Primary);
    QVERIFY(running.listen());
    QSignalSpy links(&running, &SingleInstance::linkReceived);
    auto helper = startHelper({QStringLiteral("kestrano://after-crash")});
    QVERIFY(finishes(*helper));
    QCOMPARE(helper->exitCode(), 0);
    QTRY_COMPARE(links.size(), 1);
}

void TestSingleInstance::malformedMessagesAreIgnored_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QByteArray unknown = HandOffMessage(HandOffMessage::kLinkCode, "kestrano:x").encode();
    unknown[2] = 'X';
    QTest::newRow("unknown code") << unknown;
    // Keeps the first four bytes of a valid message and puts 7F FF FF FF where the length belongs,
    // 2147483647 if read with the high byte first. No body follows.
    QByteArray tooLong = HandOffMessage(HandOffMessage::kLinkCode, "k").encode().left(4);
    tooLong += QByteArray("\x7F\xFF\xFF\xFF", 4);
    QTest::newRow("length over the bound") << tooLong;
    // The bytes FF and FE cannot occur anywhere in valid UTF-8.
    QTest::newRow("not UTF-8") << HandOffMessage(HandOffMessage::kFileCode, "\xFF\xFE").encode();
    // Each half is valid alone, yet neither may take effect, not even the first.
    QTest::newRow("two messages") << HandOffMessage().encode() + HandOffMessage().encode();
}

void TestSingleInstance::malformedMessagesAreIgnored()
{
    QFETCH(QByteArray, bytes);
    SingleInstance running(m_folder);
    QCOMPARE(running.claim(HandOffMessage(), 1000), SingleInstance::Outcome::Primary);
    QVERIFY(running.listen());
    QSignalSpy links(&running, &SingleInstance::linkReceived);
    QSignalSpy files(&running, &SingleInstance::fileReceived);
    QSignalSpy forwards(&running, &SingleInstance::bringForwardRequested);

    QLocalSocket socket;
    socket.connectToServer(running.serverPath());
    QVERIFY(socket.waitForConnected(2000));
    socket.write(bytes);
    // This process serves both ends, so the answer can only come while this macro runs the event
    // loop. The server closes the connection after replying, and the reply stays readable
    // afterwards: a single 0 byte for refused, 1 for taken.
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(socket.readAll(), QByteArray(1, '\0'));
    QCOMPARE(links.size() + files.size() + forwards.size(), 0);
}

void TestSingleInstance::messageArrivingInPiecesIsTaken()
{
    SingleInstance running(m_folder);
    QCOMPARE(running.claim(HandOffMessage(), 1000), SingleInstance::Outcome::Primary);
    QVERIFY(running.listen());
    QSignalSpy files(&running, &SingleInstance::fileReceived);

    const QByteArray bytes = HandOffMessage(HandOffMessage::kFileCode, "/media/film.mkv").encode();
    QLocalSocket socket;
    socket.connectToServer(running.serverPath());
    QVERIFY(socket.waitForConnected(2000));
    for (qsizetype at = 0; at < bytes.size(); at += 5) {
        socket.write(bytes.mid(at, 5));
        // The flush sends each piece at once and the wait lets the server read it before the next.
        // Without them the pieces could merge into one read and the test would miss its point.
        socket.flush();
        QTest::qWait(20);
    }
    QTRY_COMPARE(files.size(), 1);
    QCOMPARE(files.at(0).at(0).toString(), QStringLiteral("/media/film.mkv"));
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(socket.readAll(), QByteArray(1, '\1'));
}

void TestSingleInstance::realProgramHandsOverALink()
{
    const QString program = qEnvironmentVariable("KESTRANO_BIN_DIR") + QStringLiteral("/kestrano");
    if (!QFileInfo::exists(program))
        QSKIP("the host program is not built");
    // The program's own folder: the runtime folder of the test session.
    SingleInstance running;
    // This is the session's real folder, not m_folder, so a host already running in the same
    // session would stand in the way of becoming Primary.
    QCOMPARE(running.claim(HandOffMessage(), 1000), SingleInstance::Outcome::Primary);
    QVERIFY(running.listen());
    QSignalSpy links(&running, &SingleInstance::linkReceived);

    QProcess later;
    later.setProcessChannelMode(QProcess::ForwardedChannels);
    later.start(program, {QStringLiteral("--autostart"), QStringLiteral("kestrano://real/1")});
    QVERIFY(finishes(later));
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);
    QTRY_COMPARE(links.size(), 1);
    QCOMPARE(links.at(0).at(0).toString(), QStringLiteral("kestrano://real/1"));
}

int main(int argc, char **argv)
{
    // Decided before any application object exists, because helperMain() creates its own and a
    // process may have only one. It also keeps the helper's arguments away from qExec(), which
    // would read them as test options.
    if (qEnvironmentVariableIsSet(kHelperFolder))
        return helperMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_single_instance.moc"
