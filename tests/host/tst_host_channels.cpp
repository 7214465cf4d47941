/*
 * Checks what the app receives when it calls the two host channels, and what the host sends back
 * over them. Before a test runs, init builds a window, an autostart entry and the channels around
 * a temporary folder, so files and drags stay out of the user's own folders. Tests reach the
 * channels through call, which turns both replies and thrown errors into an Answer that can be
 * compared. Traffic the other way is caught by a handler set on the links channel. The last test
 * feeds that handler through a real local socket, as a second start of the program would.
 */
#include "AutostartEntry.h"
#include "DragOut.h"
#include "HandOffMessage.h"
#include "HostChannels.h"
#include "HostProgram.h"
#include "HostWindow.h"
#include "SingleInstance.h"
#include "TestUtil.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QLocalSocket>
#include <QtTest/QTest>

#include <memory>

namespace {

// One channel answer: a value, or an error with its code and message, or
// not implemented.
struct Answer {
    // True for a returned value, even a null one; the error fields are then empty.
    bool ok = false;
    QVariant value;
    QString code;
    QString message;
    // Set from the error itself, so a refused method can be told from one that failed with a code.
    bool notImplemented = false;
};

// Waits for the channel's task through runSync, so a test reads as straight-line code. Only
// MethodChannelError becomes an Answer; another exception would leave this function and fail the
// test.
Answer call(MethodChannel *channel, const QString &method, const QVariant &args = {})
{
    try {
        return Answer{true, runSync(channel->invoke(method, args)), {}, {}, false};
    } catch (const MethodChannelError &error) {
        return Answer{false, {}, error.code(), error.message(), error.notImplemented()};
    }
}

// An invalid variant leaves its key out of the map, while an empty QString is still a valid
// variant and is inserted. That is how the rows for a missing path and an empty path differ.
QVariantMap dragArgs(const QVariant &path, const QVariant &name)
{
    QVariantMap args;
    if (path.isValid())
        args.insert(QStringLiteral("path"), path);
    if (name.isValid())
        args.insert(QStringLiteral("name"), name);
    return args;
}

} // namespace

class TestHostChannels : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void initialAnswersTheStartLinkOnce();
    void initialWithoutLinkIsNull();
    void linksChannelKnowsOnlyInitial();
    void sendsLinkAndVideoToTheApp();
    void setAutostartNeedsABool();
    void autostartWritesReadsAndRemovesTheEntry();
    void focusShowsAndRestoresTheWindow();
    void fullScreenOnTwiceThenOffRestores();
    void fullScreenNeedsABool();
    void flashAnswersNull();
    void dragOutChecksItsArguments_data();
    void dragOutChecksItsArguments();
    void dragOutDragsACopyUnderTheLastNameComponent();
    void dragOutOfAMissingFileStartsNoDrag();
    void methodNamesAreCaseSensitive();
    void handOffsReachTheAppAndShowTheWindow();

private:
    void makeChannels(const QByteArray &pendingLink);

    // Declared in the order of construction: the channels are built from the window and the entry,
    // whose files lie in the temporary folder.
    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<HostWindow> m_window;
    std::unique_ptr<AutostartEntry> m_autostart;
    std::unique_ptr<HostChannels> m_channels;
    // Files handed to the drag starter in the current test, in order.
    QStringList m_dragged;
};

// QtTest calls this before each test function and each data row, so no state carries over between
// them.
void TestHostChannels::init()
{
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    m_window = std::make_unique<HostWindow>(DragOut(m_temp->filePath(QStringLiteral("drag"))));
    m_dragged.clear();
    // Stands in for the desktop's drag, which would need a pointer: it notes the file and reports
    // success. An empty m_dragged therefore proves that no drag was begun.
    m_window->setDragStarter([this](const QString &file) {
        m_dragged.append(file);
        return true;
    });
    // The autostart subfolder is not made here, so it has to be created on the way to writing the
    // entry.
    m_autostart = std::make_unique<AutostartEntry>(QStringLiteral("/opt/kestrano/kestrano"),
                                              m_temp->filePath(QStringLiteral("autostart/kestrano.desktop")));
    makeChannels({});
}

// Tears down in the reverse order of init, so the channels go before the window and entry they
// were given, and the folder goes last.
void TestHostChannels::cleanup()
{
    m_channels.reset();
    m_autostart.reset();
    m_window.reset();
    m_temp.reset();
}

void TestHostChannels::makeChannels(const QByteArray &pendingLink)
{
    // Drops the old channels first. Assigning alone would build the new set while the old one was
    // still attached to the same window.
    m_channels.reset();
    m_channels = std::make_unique<HostChannels>(*m_window, *m_autostart, pendingLink);
}

void TestHostChannels::initialAnswersTheStartLinkOnce()
{
    // The link goes in as UTF-8 bytes and must come out as text, so the two bytes of "ü" have to
    // arrive as one character.
    makeChannels("kestrano://chat/ü");
    const Answer first = call(m_channels->appLinks(), QStringLiteral("initial"));
    QVERIFY(first.ok);
    QCOMPARE(first.value, QVariant(QStringLiteral("kestrano://chat/ü")));
    // The first call used the link up, so this one gets null as a normal answer. The extra
    // argument must make no difference.
    const Answer second = call(m_channels->appLinks(), QStringLiteral("initial"), QStringLiteral("ignored"));
    QVERIFY(second.ok);
    QVERIFY(second.value.isNull());
}

void TestHostChannels::initialWithoutLinkIsNull()
{
    const Answer answer = call(m_channels->appLinks(), QStringLiteral("initial"));
    QVERIFY(answer.ok);
    QVERIFY(answer.value.isNull());
}

void TestHostChannels::linksChannelKnowsOnlyInitial()
{
    // "link" and "video" are names the host sends to the app; calling them in the other direction
    // must be refused. "Initial" differs only in case.
    for (const QString &method : {QStringLiteral("link"), QStringLiteral("Initial"), QStringLiteral("video")}) {
        const Answer answer = call(m_channels->appLinks(), method, QStringLiteral("x"));
        QVERIFY2(!answer.ok && answer.notImplemented, qPrintable(method));
    }
}

void TestHostChannels::sendsLinkAndVideoToTheApp()
{
    QList<QPair<QString, QVariant>> received;
    m_channels->appLinks()->setHandler([&received](QString method, QVariant args) -> QCoro::Task<QVariant> {
        received.append({method, args});
        co_return QVariant();
    });
    m_channels->sendLink(QStringLiteral("kestrano://u/1"));
    m_channels->sendVideo(QStringLiteral("/tmp/a b.mp4"));
    // Runs the event loop until both messages have arrived, since sending does not promise
    // delivery on return. The checks below then also fix their order.
    QTRY_COMPARE(received.size(), 2);
    QCOMPARE(received.at(0).first, QStringLiteral("link"));
    QCOMPARE(received.at(0).second, QVariant(QStringLiteral("kestrano://u/1")));
    QCOMPARE(received.at(1).first, QStringLiteral("video"));
    QCOMPARE(received.at(1).second, QVariant(QStringLiteral("/tmp/a b.mp4")));
}

void TestHostChannels::setAutostartNeedsABool()
{
    // QVariant would readily convert "true" and 1 to a bool, so these values show that the type
    // itself is checked, not the result of a conversion.
    for (const QVariant &args : {QVariant(QStringLiteral("true")), QVariant(1), QVariant()}) {
        const Answer answer = call(m_channels->appWindow(), QStringLiteral("setAutostart"), args);
        QVERIFY(!answer.ok);
        QCOMPARE(answer.code, QStringLiteral("bad_args"));
        QCOMPARE(answer.message, QStringLiteral("a bool is required"));
    }
    // A refused call must not have written anything.
    QVERIFY(!QFileInfo::exists(m_autostart->entryPath()));
}

void TestHostChannels::autostartWritesReadsAndRemovesTheEntry()
{
    MethodChannel *window = m_channels->appWindow();
    QCOMPARE(call(window, QStringLiteral("autostart")).value, QVariant(false));
    QCOMPARE(call(window, QStringLiteral("setAutostart"), false).value, QVariant(true)); // nothing to remove
    QCOMPARE(call(window, QStringLiteral("setAutostart"), true).value, QVariant(true));
    QCOMPARE(call(window, QStringLiteral("autostart"), QStringLiteral("ignored")).value, QVariant(true));

    // Reads the file itself, since the channel's own answer would not show a wrong line in it.
    QFile entry(m_autostart->entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    // The line breaks on both sides make this match a whole line, so a longer key that ends in
    // "Name" would not pass.
    QVERIFY(text.contains(QStringLiteral("\nName=Kestrano\n")));
    QVERIFY(text.contains(QStringLiteral("\nExec=\"/opt/kestrano/kestrano\" --autostart\n")));

    QCOMPARE(call(window, QStringLiteral("setAutostart"), false).value, QVariant(true));
    QCOMPARE(call(window, QStringLiteral("autostart")).value, QVariant(false));
}

void TestHostChannels::focusShowsAndRestoresTheWindow()
{
    m_window->showMinimized();
    QVERIFY(m_window->isMinimized());
    const Answer answer = call(m_channels->appWindow(), QStringLiteral("focus"));
    QVERIFY(answer.ok);
    QVERIFY(answer.value.isNull());
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->isMinimized());

    // Hidden is a different state from minimized, so focus is tried from both.
    m_window->hide();
    QVERIFY(call(m_channels->appWindow(), QStringLiteral("focus")).ok);
    QVERIFY(m_window->isVisible());
}

void TestHostChannels::fullScreenOnTwiceThenOffRestores()
{
    m_window->show();
    // Maximized is the state to come back to. Starting from a plain window would not show whether
    // the earlier state is restored or merely reset.
    m_window->setWindowState(Qt::WindowMaximized);
    MethodChannel *window = m_channels->appWindow();

    QVERIFY(call(window, QStringLiteral("setFullScreen"), false).ok); // off while off: nothing
    QCOMPARE(m_window->windowState(), Qt::WindowStates(Qt::WindowMaximized));

    QVERIFY(call(window, QStringLiteral("setFullScreen"), true).value.isNull());
    QVERIFY(m_window->isFullScreenApplied());
    QVERIFY(m_window->windowState() & Qt::WindowFullScreen);
    // A second "on" must not save the full-screen state as the one to go back to.
    QVERIFY(call(window, QStringLiteral("setFullScreen"), true).ok);

    QVERIFY(call(window, QStringLiteral("setFullScreen"), false).ok);
    QVERIFY(!m_window->isFullScreenApplied());
    // Compares the whole set of flags, so a leftover full-screen bit beside the maximized one
    // fails here.
    QCOMPARE(m_window->windowState(), Qt::WindowStates(Qt::WindowMaximized));
}

void TestHostChannels::fullScreenNeedsABool()
{
    // Unlike setAutostart, a wrong type here is answered as not implemented, without the bad_args
    // code.
    for (const QVariant &args : {QVariant(QStringLiteral("true")), QVariant()}) {
        const Answer answer = call(m_channels->appWindow(), QStringLiteral("setFullScreen"), args);
        QVERIFY(!answer.ok);
        QVERIFY(answer.notImplemented);
    }
    QVERIFY(!m_window->isFullScreenApplied());
}

void TestHostChannels::flashAnswersNull()
{
    m_window->show();
    const Answer answer = call(m_channels->appWindow(), QStringLiteral("flash"), 42);
    QVERIFY(answer.ok);
    QVERIFY(answer.value.isNull());
}

void TestHostChannels::dragOutChecksItsArguments_data()
{
    // The rows wrap their values in QVariant because QtTest requires the streamed type to match
    // the column's exactly.
    QTest::addColumn<QVariant>("args");
    const QVariant path(QStringLiteral("/tmp/file.bin"));
    const QVariant name(QStringLiteral("file.bin"));
    QTest::newRow("not a map") << QVariant(QStringLiteral("/tmp/file.bin"));
    QTest::newRow("no argument") << QVariant();
    QTest::newRow("path missing") << QVariant(dragArgs({}, name));
    QTest::newRow("name missing") << QVariant(dragArgs(path, {}));
    // 7 could be converted to the text "7"; it must be refused all the same.
    QTest::newRow("name not a text") << QVariant(dragArgs(path, 7));
    QTest::newRow("path empty") << QVariant(dragArgs(QString(), name));
    QTest::newRow("name empty") << QVariant(dragArgs(path, QString()));
}

void TestHostChannels::dragOutChecksItsArguments()
{
    QFETCH(QVariant, args);
    const Answer answer = call(m_channels->appWindow(), QStringLiteral("dragOut"), args);
    QVERIFY(!answer.ok);
    QCOMPARE(answer.code, QStringLiteral("bad_args"));
    QCOMPARE(answer.message, QStringLiteral("path and name are required"));
    // The arguments are checked before the drag starter is reached.
    QVERIFY(m_dragged.isEmpty());
}

void TestHostChannels::dragOutDragsACopyUnderTheLastNameComponent()
{
    const QString source = m_temp->filePath(QStringLiteral("internal-7f3a.bin"));
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("payload");
    // Closing flushes the bytes to disk; otherwise the copy could be taken from a file that is
    // still empty.
    file.close();

    // The name tries to climb out of its folder with "../". Only its last component, "Report
    // ü.pdf", may be used.
    const Answer answer = call(m_channels->appWindow(), QStringLiteral("dragOut"),
                               dragArgs(source, QStringLiteral("../holiday/Report ü.pdf")));
    QVERIFY(answer.ok);
    QCOMPARE(answer.value, QVariant(true));
    QCOMPARE(m_dragged.size(), 1);
    const QFileInfo dragged(m_dragged.first());
    QCOMPARE(dragged.fileName(), QStringLiteral("Report ü.pdf"));
    // Cuts the last component from the dragged file's folder. For drag/X/Report ü.pdf the folder
    // is drag/X and the rest is drag, so the copy lies exactly one folder below the drag folder.
    QCOMPARE(dragged.absoluteDir().absolutePath().section(QLatin1Char('/'), 0, -2),
             QFileInfo(m_temp->filePath(QStringLiteral("drag"))).absoluteFilePath());
    QFile copy(dragged.filePath());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("payload"));
}

// A file that cannot be found is an ordinary false answer, not an error: the arguments themselves
// were well formed.
void TestHostChannels::dragOutOfAMissingFileStartsNoDrag()
{
    const Answer answer = call(m_channels->appWindow(), QStringLiteral("dragOut"),
                               dragArgs(m_temp->filePath(QStringLiteral("gone.bin")), QStringLiteral("gone.bin")));
    QVERIFY(answer.ok);
    QCOMPARE(answer.value, QVariant(false));
    QVERIFY(m_dragged.isEmpty());
}

void TestHostChannels::methodNamesAreCaseSensitive()
{
    for (const QString &method :
         {QStringLiteral("Focus"), QStringLiteral("FLASH"), QStringLiteral("setautostart"), QStringLiteral("close")}) {
        // Passes true, which setAutostart accepts, so the refusal of "setautostart" can only come
        // from its name.
        const Answer answer = call(m_channels->appWindow(), method, true);
        QVERIFY2(!answer.ok && answer.notImplemented, qPrintable(method));
    }
}

void TestHostChannels::handOffsReachTheAppAndShowTheWindow()
{
    SingleInstance running(m_temp->filePath(QStringLiteral("run")));
    // Nobody else uses this fresh folder, so the claim must succeed as the first instance; only
    // then does listening make sense.
    QCOMPARE(running.claim(HandOffMessage(), 1000), SingleInstance::Outcome::Primary);
    QVERIFY(running.listen());
    // Connects incoming messages to the channels and the window; without it the server would have
    // no route to either.
    HostProgram::routeHandOffs(running, *m_channels, *m_window);
    QStringList received;
    m_channels->appLinks()->setHandler([&received](QString method, QVariant args) -> QCoro::Task<QVariant> {
        received.append(method + QLatin1Char(' ') + args.toString());
        co_return QVariant();
    });

    const QList<HandOffMessage> messages{HandOffMessage(HandOffMessage::kLinkCode, "kestrano://c/9"),
                                         HandOffMessage(HandOffMessage::kFileCode, "/v/clip.mp4"),
                                         HandOffMessage()};
    for (const HandOffMessage &message : messages) {
        // Hidden again for each message, so each of them has to show the window by itself.
        m_window->hide();
        QLocalSocket later;
        later.connectToServer(running.serverPath());
        QVERIFY(later.waitForConnected(2000));
        later.write(message.encode());
        // The test never closes its socket, so this waits for the listening side to take the
        // message and hang up. The loop it runs also serves that side, which lives in the same
        // thread. Visibility is checked straight after, so the window must be shown by then.
        QTRY_COMPARE(later.state(), QLocalSocket::UnconnectedState);
        QVERIFY(m_window->isVisible());
    }
    // Three messages give two entries: the default one only brings the window forward and sends
    // the app nothing.
    QCOMPARE(received, (QStringList{"link kestrano://c/9", "video /v/clip.mp4"}));
}

QTEST_MAIN(TestHostChannels)
#include "tst_host_channels.moc"
