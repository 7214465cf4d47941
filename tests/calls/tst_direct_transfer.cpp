// Direct media transfers between two engines in one process: the control
// payloads go from one side's host to the other's, the bytes over a real
// WebRTC data channel on loopback (or a scripted link for the size rules).
#include "CallClient.h"

#include "services/calls/DirectTransfers.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// One engine's side: its messages, and control payloads handed to the peer.
class FakeHost : public DirectTransferHost {
public:
    // Set by init once both engines exist. While it is null, payloads are still recorded but go
    // nowhere.
    DirectTransfers *peer = nullptr;
    QHash<QString, Message> messages;
    // Filled only by a state change that carries a path.
    QHash<QString, QString> keptPaths;
    QString keptFolder;
    int iceFetches = 0;
    QStringList actionsSent;
    // What isOpen reports to the engine; a test clears it to play a sign-out in the middle of a
    // transfer.
    bool open = true;

    // Looks up by message id alone, so an id must be unique across chats. An unknown id gives
    // nullopt.
    std::optional<Message> message(const QString &, const QString &messageId) override
    {
        return messages.contains(messageId) ? std::optional(messages.value(messageId)) : std::nullopt;
    }
    void setState(const QString &, const QString &messageId, const QString &state,
                  const std::optional<QString> &path) override
    {
        // An id not seen before gets a default message here, so a state set without an
        // announcement still shows up in the map.
        messages[messageId].state = state;
        if (path)
            keptPaths.insert(messageId, *path);
    }
    QCoro::Task<> sendXfer(QString chatId, QString messageId, QString action, QJsonObject extra) override
    {
        // Recorded before the peer check, so a test can see what was sent even when nobody
        // receives it.
        actionsSent.append(action);
        extra.insert("id", messageId);
        extra.insert("action", action);
        // Queued, so the other engine handles the payload from the event loop and not inside the
        // sender's own call. The lambda copies its data because this coroutine has ended by then,
        // and a call still pending is dropped if the peer is destroyed.
        if (peer)
            QMetaObject::invokeMethod(
                peer, [p = peer, chatId, extra] { p->onXfer(chatId, extra); }, Qt::QueuedConnection);
        co_return;
    }
    QCoro::Task<QJsonArray> fetchIceServers() override
    {
        ++iceFetches;
        co_return QJsonArray{};
    }
    QCoro::Task<> decryptFile(QString encrypted, QString plain, QString, QString) override
    {
        // QFile::copy does not overwrite, so a leftover target would make it fail. Copying is
        // enough as decryption because announce writes the bytes unencrypted.
        QFile::remove(plain);
        if (!QFile::copy(encrypted, plain))
            throw std::runtime_error("decrypt failed");
        co_return;
    }
    QCoro::Task<QString> sealMedia(QString plain, QString, QString messageId, QString) override
    {
        // For message m1 this gives keptFolder/m1.kept.
        const QString kept = keptFolder + "/" + messageId + ".kept";
        QFile::copy(plain, kept);
        co_return kept;
    }
    bool isOpen() const override { return open; }
};

// A link the test feeds by hand.
class ScriptedLink : public DirectLink {
public:
    // Finishes at once, so an engine using this link goes on without any connection being set up.
    QCoro::Task<> opened() override { co_return; }
    bool isOpen() const override { return true; }
    QCoro::Task<> send(QByteArray) override { co_return; }
    void signal(const QJsonObject &) override {}
    void close() override {}
};

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run. The fill works in whole 32-bit words, so
    // size must be a multiple of 4: 4096 bytes are 1024 words, while 4097 would leave the last
    // byte unset.
    QRandomGenerator(9123).fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

} // namespace

class TestDirectTransfer : public QObject {
    Q_OBJECT

private:
    // Shared by all tests in the run. Members are destroyed in reverse order, so the engines go
    // before the hosts they point to, and the directory goes last.
    QTemporaryDir m_dir;
    FakeHost m_senderHost;
    FakeHost m_receiverHost;
    std::unique_ptr<DirectTransfers> m_sender;
    std::unique_ptr<DirectTransfers> m_receiver;

    // An outgoing direct message on the sender, waiting on the receiver.
    QString announce(const QByteArray &bytes, const QString &messageId = "m1")
    {
        // directPath gives an empty optional for an id it refuses, so only plain ids may be passed
        // in.
        const QString path = *m_sender->directPath("chat1", messageId);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.close();
        // Both sides know the message under the same id, but the sender's starts as "direct" and
        // the receiver's as "waiting".
        m_senderHost.messages.insert(messageId, {true, "direct", bytes.size(), "clip.mp4"});
        m_receiverHost.messages.insert(messageId, {false, "waiting", bytes.size(), "clip.mp4"});
        return path;
    }

private slots:
    void initTestCase() { useLoopbackMedia(); }

    void init()
    {
        m_senderHost = FakeHost();
        m_receiverHost = FakeHost();
        m_senderHost.keptFolder = m_receiverHost.keptFolder = m_dir.path();
        // Each engine gets its own folders, since both handle the same message id and would
        // otherwise meet in the same file.
        m_sender = std::make_unique<DirectTransfers>(&m_senderHost, m_dir.path() + "/sender",
                                                     m_dir.path() + "/plain-s");
        m_receiver = std::make_unique<DirectTransfers>(&m_receiverHost, m_dir.path() + "/receiver",
                                                       m_dir.path() + "/plain-r");
        m_senderHost.peer = m_receiver.get();
        m_receiverHost.peer = m_sender.get();
    }
    void cleanup()
    {
        m_sender.reset();
        m_receiver.reset();
    }

    void directPathsAreSafeAndNotSealedNames()
    {
        const auto path = m_sender->directPath("chat_1", "m-1");
        QVERIFY(path && path->endsWith("/chat_1/m-1_direct.enc"));
        QVERIFY(!path->endsWith(".kse"));
        // One id for each kind of refusal: empty, parent folder, both separators, a space, a dot
        // and a letter outside ASCII.
        for (const QString bad : {"", "..", "a/b", "a\\b", "m 1", "m.1", "é"})
            QVERIFY2(!m_sender->directPath("chat1", bad), qPrintable(bad));
        QVERIFY(!m_sender->directPath("../chat", "m1"));
    }

    void aFileCrossesTheDataChannelIntact()
    {
        const QByteArray bytes = randomBytes(10 * 1024 * 1024);
        const QString path = announce(bytes);
        // Must exist before the request, or an early signal would be missed.
        QSignalSpy ended(m_receiver.get(), &DirectTransfers::receiveEnded);
        runSync(m_receiver->requestDirect("chat1", "m1"));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 90000);
        QCOMPARE(ended.first().at(1).toString(), QStringLiteral("ready"));
        QFile kept(m_receiverHost.keptPaths.value("m1"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(QCryptographicHash::hash(kept.readAll(), QCryptographicHash::Sha256),
                 QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
        // The sender learns of the end through a queued payload, so its state can change after the
        // receiver's and has to be polled.
        QTRY_COMPARE(m_senderHost.messages.value("m1").state, QStringLiteral("ready"));
        QVERIFY(!QFile::exists(path));
        // Both sides built their connection from the server's ICE servers.
        QCOMPARE(m_senderHost.iceFetches, 1);
        QCOMPARE(m_receiverHost.iceFetches, 1);
        // The receiver's temporary files are gone.
        QVERIFY(QDir(m_dir.path() + "/plain-r").isEmpty());
    }

    void twoRequestsStartOneTransfer()
    {
        announce(randomBytes(4096));
        int links = 0;
        m_sender->directLinks = [&](bool, const QJsonArray &, DirectLink::SignalSink) {
            ++links;
            return std::make_unique<ScriptedLink>();
        };
        // The two requests arrive with no return to the event loop between them, so the second
        // meets the first while it is still being set up.
        m_sender->onXfer("chat1", {{"id", "m1"}, {"action", "request"}});
        m_sender->onXfer("chat1", {{"id", "m1"}, {"action", "request"}});
        QTRY_VERIFY(m_sender->hasTransfer("m1"));
        // Gives a second link time to appear; counting at once could pass too early.
        QTest::qWait(100);
        QCOMPARE(links, 1);
        // A "done" after the sender gave up still finishes the message.
        m_sender->closeLink("m1");
        m_sender->onXfer("chat1", {{"id", "m1"}, {"action", "done"}});
        // Checked without waiting, so onXfer must have set the state before it returned.
        QCOMPARE(m_senderHost.messages.value("m1").state, QStringLiteral("ready"));
    }

    void theReceiverChecksTheSize_data()
    {
        QTest::addColumn<int>("sent");
        QTest::addColumn<QString>("failure"); // how the link ends early (empty: it closes)
        QTest::addColumn<QString>("error");
        QTest::newRow("one byte more") << 101 << QString() << "more bytes than the file has";
        QTest::newRow("closed early") << 60 << QString() << "the link closed at 60 of 100";
        QTest::newRow("link failed") << 60 << "direct link failed"
                                     << "direct link failed";
    }
    void theReceiverChecksTheSize()
    {
        QFETCH(int, sent);
        QFETCH(QString, failure);
        QFETCH(QString, error);
        m_receiverHost.messages.insert("m2", {false, "waiting", 100, "a.bin"});
        QPointer<ScriptedLink> link;
        m_receiver->directLinks = [&](bool, const QJsonArray &, DirectLink::SignalSink) {
            auto made = std::make_unique<ScriptedLink>();
            link = made.get();
            return made;
        };
        LogCapture log;
        QSignalSpy ended(m_receiver.get(), &DirectTransfers::receiveEnded);
        // A signal payload with an empty list is enough to make the receiver open its link,
        // without a request first.
        m_receiver->onXfer("chat1", {{"id", "m2"}, {"action", "sig"}, {"sigs", QJsonArray{}}});
        QTRY_VERIFY(link);
        QCOMPARE(m_receiverHost.messages.value("m2").state, QStringLiteral("loading"));
        emit link->chunkReceived(QByteArray(sent, 'x'));
        // With 60 of 100 bytes the link either closes or fails, depending on the row. With 101
        // nothing more is emitted, so the engine has to end the receive by itself on the surplus
        // byte.
        if (sent < 100 && failure.isEmpty())
            emit link->ended();
        else if (sent < 100)
            emit link->failed(failure);
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.first().at(1).toString(), QStringLiteral("failed"));
        QCOMPARE(m_receiverHost.messages.value("m2").state, QStringLiteral("failed"));
        QVERIFY(log.text().contains("secret chats: direct receive of m2 failed: " + error));
        QVERIFY(!m_receiver->hasTransfer("m2"));
        QVERIFY(QDir(m_dir.path() + "/plain-r").isEmpty());
    }

    // A receive cut by sign-out, with the engine closed or the transfers
    // gone with it, leaves no temporary file and sets no state.
    void aReceiveCutBySignOutLeavesNoFiles_data()
    {
        QTest::addColumn<bool>("transfersGo");
        QTest::newRow("engine closed") << false;
        QTest::newRow("transfers gone") << true;
    }
    void aReceiveCutBySignOutLeavesNoFiles()
    {
        QFETCH(bool, transfersGo);
        m_receiverHost.messages.insert("m4", {false, "waiting", 100, "a.bin"});
        QPointer<ScriptedLink> link;
        // The test never emits an end or a failure, so the idle limit is shortened to fall well
        // within the five seconds QTRY_VERIFY waits.
        m_receiver->timings.idle = std::chrono::milliseconds(300);
        m_receiver->directLinks = [&](bool, const QJsonArray &, DirectLink::SignalSink) {
            auto made = std::make_unique<ScriptedLink>();
            link = made.get();
            return made;
        };
        m_receiver->onXfer("chat1", {{"id", "m4"}, {"action", "sig"}, {"sigs", QJsonArray{}}});
        QTRY_VERIFY(link);
        emit link->chunkReceived(QByteArray(40, 'x'));
        const QString partial = m_dir.path() + "/plain-r/m4.direct.enc";
        // Waits until the partial file is really there; otherwise the later check that it is gone
        // could pass before it was ever written.
        QTRY_VERIFY(QFileInfo::exists(partial));
        m_receiverHost.open = false;
        if (transfersGo)
            m_receiver.reset();
        QTRY_VERIFY(!QFileInfo::exists(partial));
        // "loading" was set when the receive began. A receive that fails with the host open turns
        // to "failed", so the unchanged state shows that nothing was written after the sign-out.
        QCOMPARE(m_receiverHost.messages.value("m4").state, QStringLiteral("loading"));
    }

    // A file is asked for only with three times its size free.
    void noRequestWithoutRoomForThreeCopies()
    {
        m_receiverHost.messages.insert("m5", {false, "waiting", 100, "a.bin"});
        qint64 free = 299;
        // Captures by reference, so raising the value further down changes what the engine sees.
        m_receiver->freeSpace = [&free](const QString &) { return free; };
        runSync(m_receiver->requestDirect("chat1", "m5"));
        QCOMPARE(m_receiverHost.messages.value("m5").state, QStringLiteral("no_space"));
        QVERIFY(m_receiverHost.actionsSent.isEmpty());
        // The limit is inclusive: a file of 100 bytes needs 300 free, so 299 is refused and 300 is
        // enough. The second request also shows that "no_space" can be retried.
        free = 300;
        runSync(m_receiver->requestDirect("chat1", "m5"));
        QCOMPARE(m_receiverHost.actionsSent, QStringList{"request"});
    }

    void signalsForAFinishedMessageAreDropped()
    {
        m_receiverHost.messages.insert("m3", {false, "ready", 10, "a.bin"});
        m_receiver->onXfer("chat1", {{"id", "m3"}, {"action", "sig"}, {"sigs", QJsonArray{QJsonObject{}}}});
        QVERIFY(!m_receiver->hasTransfer("m3"));
    }
};

// Supplies main with an application object, whose event loop the queued payloads depend on.
QTEST_MAIN(TestDirectTransfer)
#include "tst_direct_transfer.moc"
