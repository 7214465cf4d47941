// Two accounts hold secret chats through the fake server: key exchange, texts
// both ways, read marks, self-destruct, media, restarts, replays, untrusted
// devices, and a secure store that cannot be asked.
#include "SecretHarness.h"
#include "core/storage/EncryptedStore.h"
#include "core/storage/FileSweep.h"
#include "core/webrtc/PeerConnection.h"
#include "e2e/E2eStore.h"
#include "e2e/E2eStoreException.h"
#include "e2e/SecretPaths.h"
#include "e2e/SqlQuery.h"
#include "services/calls/SecretDirectMedia.h"
#include "services/chats/ChatsStore.h"
#include "services/media/FilesInUse.h"
#include "services/secret/SecretChatTexts.h"

#include <api/kestrano_olm.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>

#include <vector>

namespace {

int count(SecretChats &engine, const QString &chatId, const QString &kind)
{
    int n = 0;
    for (const SecretMessage &m : engine.messages(chatId))
        n += m.kind() == kind;
    return n;
}

std::optional<SecretMessage> lastOf(SecretChats &engine, const QString &chatId, const QString &kind)
{
    std::optional<SecretMessage> found;
    for (const SecretMessage &m : engine.messages(chatId)) {
        if (m.kind() == kind)
            found = m;
    }
    return found;
}

// The texts that arrived from the peer, in order.
QStringList receivedTexts(SecretChats &engine, const QString &chatId)
{
    QStringList texts;
    for (const SecretMessage &m : engine.messages(chatId)) {
        if (m.kind() == QLatin1String("text") && !m.out())
            texts.append(m.body().value_or(QString()));
    }
    return texts;
}

// The first pre-key message any device sent (one entry of a send's
// "messages"), or none.
std::optional<QJsonObject> firstMessageOf(const FakeSecret &secret)
{
    for (const QJsonObject &send : secret.sends()) {
        for (const QJsonValue &value : send.value("messages").toArray()) {
            const QJsonObject message = value.toObject();
            if (message.value("content").toObject().value("ciphertext").toObject().value("type").toInt() == 0)
                return message;
        }
    }
    return std::nullopt;
}

// A second connection to a side's own database, as another process would
// open it: it may change the schema under the engine (triggers).
std::unique_ptr<E2eStore> openStoreOf(const SecretSide &side)
{
    const std::optional<E2eKeys> keys = runSync(E2eStore::readKeys(side.userId));
    if (!keys)
        return nullptr;
    return E2eStore::openWithKeys(E2eStore::pathFor(side.userId), *keys);
}

// Counts every row written to olm_sessions, new or changed in place.
void countSessionWrites(E2eStore &store)
{
    SqlQuery::exec(store.db(), "CREATE TABLE session_writes (n INTEGER);"
                               "CREATE TRIGGER count_session_inserts AFTER INSERT ON olm_sessions "
                               "BEGIN INSERT INTO session_writes VALUES (1); END;"
                               "CREATE TRIGGER count_session_updates AFTER UPDATE ON olm_sessions "
                               "BEGIN INSERT INTO session_writes VALUES (1); END;");
}

// Makes every write to the table that the condition (over NEW) matches fail,
// as a full disk would: rows added and rows changed in place alike.
void refuseWrites(E2eStore &store, const QString &name, const QString &table, const QString &when = "1")
{
    for (const char *event : {"INSERT", "UPDATE"}) {
        const QString sql = QStringLiteral("CREATE TRIGGER %1_%2 BEFORE %2 ON %3 WHEN %4 "
                                           "BEGIN SELECT RAISE(ABORT, 'disk refused'); END;")
                                .arg(name, QLatin1String(event), table, when);
        SqlQuery::exec(store.db(), sql.toUtf8().constData());
    }
}

void allowWrites(E2eStore &store, const QString &name)
{
    for (const char *event : {"INSERT", "UPDATE"})
        SqlQuery::exec(
            store.db(),
            QStringLiteral("DROP TRIGGER %1_%2").arg(name, QLatin1String(event)).toUtf8().constData());
}

qint64 sessionWrites(E2eStore &store)
{
    SqlQuery rows(store.db(), "SELECT count(*) FROM session_writes");
    return rows.next() ? rows.integer(0) : -1;
}

// A file of `size` bytes whose content shows any piece out of place.
QString writePatterned(const QTemporaryDir &dir, const QString &name, qsizetype size, QByteArray *written)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + (i >> 12)) & 0xff);
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size)
        return {};
    *written = bytes;
    return file.fileName();
}

// Ann sends Bob a file of 1000 bytes through the server, which Bob's engine
// (its free space short) leaves unfetched; whether it did.
bool fileWithoutRoom(SecretHarness &h, const QString &chatId)
{
    QTemporaryDir files;
    QFile f(files.filePath("plans.bin"));
    if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(1000, 'p')) != 1000)
        return false;
    f.close();
    runSync(h.ann.engine->sendMedia(chatId, f.fileName()));
    return QTest::qWaitFor(
        [&] {
            const auto got = lastOf(*h.bob.engine, chatId, "media");
            return got && got->media().value("state") == "no_space";
        },
        kTestConditionLimitMs);
}

} // namespace

class TestSecretChats : public QObject {
    Q_OBJECT

private slots:
    void twoAccountsExchangeTextsAndReadMarks()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        QVERIFY(h.bob.engine->chat(chatId)->ready());
        // Both pinned the other's verified device.
        QCOMPARE(h.ann.engine->chat(chatId)->peerDeviceId(), QStringLiteral("bob-pc"));
        QCOMPARE(h.bob.engine->chat(chatId)->peerDeviceId(), QStringLiteral("ann-pc"));
        QVERIFY(h.ann.engine->fingerprint(chatId) &&
                h.ann.engine->fingerprint(chatId) == h.bob.engine->fingerprint(chatId));

        runSync(h.ann.engine->sendText(chatId, QStringLiteral("hello Bob 👋")));
        QCOMPARE(lastOf(*h.ann.engine, chatId, "text")->state(), QStringLiteral("sent"));
        QVERIFY(QTest::qWaitFor([&] { return count(*h.bob.engine, chatId, "text") == 1; },
                                kTestConditionLimitMs));
        const SecretMessage got = *lastOf(*h.bob.engine, chatId, "text");
        QCOMPARE(got.body(), QStringLiteral("hello Bob 👋"));
        QVERIFY(!got.out());

        runSync(h.bob.engine->sendText(chatId, QStringLiteral("hi Ann")));
        QVERIFY(QTest::qWaitFor([&] { return count(*h.ann.engine, chatId, "text") == 2; },
                                kTestConditionLimitMs));

        // Bob reads: Ann's message turns read.
        runSync(h.bob.engine->markDisplayed(chatId));
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const SecretMessage &m : h.ann.engine->messages(chatId))
                    if (m.out() && m.read())
                        return true;
                return false;
            },
            kTestConditionLimitMs));
        // Typing shows at once on the other side and goes by itself, and
        // the other side hears of its end.
        bool heardEnd = false;
        connect(h.bob.engine.get(), &SecretChats::changed, this,
                [&] { heardEnd = heardEnd || !h.bob.engine->chat(chatId)->peerTyping(); });
        runSync(h.ann.engine->typing(chatId));
        QVERIFY(
            QTest::qWaitFor([&] { return h.bob.engine->chat(chatId)->peerTyping(); }, kTestConditionLimitMs));
        heardEnd = false;
        QVERIFY(QTest::qWaitFor([&] { return heardEnd; }, SecretHarness::kSettle));
        QVERIFY(!h.bob.engine->chat(chatId)->peerTyping());
        // Any other payload ends it at once.
        runSync(h.ann.engine->typing(chatId));
        QVERIFY(
            QTest::qWaitFor([&] { return h.bob.engine->chat(chatId)->peerTyping(); }, kTestConditionLimitMs));
        runSync(h.ann.engine->sendText(chatId, QStringLiteral("done typing")));
        QVERIFY(QTest::qWaitFor([&] { return count(*h.bob.engine, chatId, "text") == 3; },
                                kTestConditionLimitMs));
        QVERIFY(!h.bob.engine->chat(chatId)->peerTyping());
    }

    void replayedAndForeignPayloadsAreDropped()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        // The send reached Bob but its answer was lost: a retry keeps the
        // payload id, and Bob drops the second copy as a replay.
        h.secret->loseSendAnswers = 1;
        runSync(h.ann.engine->sendText(chatId, QStringLiteral("once")));
        const SecretMessage failed = *lastOf(*h.ann.engine, chatId, "text");
        QCOMPARE(failed.state(), QStringLiteral("failed"));
        QVERIFY(QTest::qWaitFor([&] { return count(*h.bob.engine, chatId, "text") == 1; },
                                kTestConditionLimitMs));
        runSync(h.ann.engine->retry(chatId, failed.id()));
        QCOMPARE(lastOf(*h.ann.engine, chatId, "text")->state(), QStringLiteral("sent"));
        QCOMPARE(h.secret->sends().last().value("txn_id").toString(), failed.id());
        runSync(h.bob.engine->sync());
        QVERIFY(h.secret->queue("bob-pc").isEmpty());
        QCOMPARE(count(*h.bob.engine, chatId, "text"), 1);
        QCOMPARE(count(*h.bob.engine, chatId, "undecryptable"), 0);

        // The same content from another device of Ann's is dropped unread.
        const QJsonObject sent = h.secret->sends().last();
        const QJsonObject content =
            sent.value("messages").toArray().first().toObject().value("content").toObject();
        QJsonObject raw{{"type", "secret.v1"},
                        {"secret_chat_id", chatId},
                        {"sender_user_id", "u1"},
                        {"sender_device_id", "ann-phone"},
                        {"content", content}};
        h.secret->enqueue("bob-pc", raw);
        runSync(h.bob.engine->sync());
        QVERIFY(h.secret->queue("bob-pc").isEmpty());
        QCOMPARE(count(*h.bob.engine, chatId, "text"), 1);
        QCOMPARE(count(*h.bob.engine, chatId, "undecryptable"), 0);

        // Garbage that no session opens leaves one placeholder.
        QJsonObject garbage = raw;
        garbage.insert("sender_device_id", "ann-pc");
        garbage.insert("content", QJsonObject{{"sender_key", content.value("sender_key")},
                                              {"ciphertext", QJsonObject{{"type", 1}, {"body", "AAAA"}}}});
        h.secret->enqueue("bob-pc", garbage);
        runSync(h.bob.engine->sync());
        QCOMPARE(count(*h.bob.engine, chatId, "undecryptable"), 1);
    }

    // The fallback key opens a first message as long as it lives: the same
    // message again must not make its session afresh over the live one.
    void aRepeatedFirstMessageLeavesTheLiveSessionAlone()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        h.secret->claimFallbackOnly = true;
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        const std::optional<QJsonObject> first = firstMessageOf(*h.secret);
        QVERIFY(first);
        const QString target = first->value("device_id").toString();
        SecretSide &receiver = target == h.bob.deviceId ? h.bob : h.ann;
        SecretSide &sender = target == h.bob.deviceId ? h.ann : h.bob;
        // Both sessions move on past their first message.
        runSync(receiver.engine->sendText(chatId, QStringLiteral("one")));
        QVERIFY(
            QTest::qWaitFor([&] { return receivedTexts(*sender.engine, chatId).size() == 1; }, h.kSettle));
        runSync(sender.engine->sendText(chatId, QStringLiteral("two")));
        QVERIFY(
            QTest::qWaitFor([&] { return receivedTexts(*receiver.engine, chatId).size() == 1; }, h.kSettle));

        h.secret->enqueue(target, QJsonObject{{"type", "secret.v1"},
                                              {"secret_chat_id", chatId},
                                              {"sender_user_id", sender.userId},
                                              {"sender_device_id", sender.deviceId},
                                              {"content", first->value("content")}});
        runSync(receiver.engine->sync());
        QVERIFY(h.secret->queue(target).isEmpty());
        QCOMPARE(count(*receiver.engine, chatId, "undecryptable"), 0);

        runSync(sender.engine->sendText(chatId, QStringLiteral("three")));
        QVERIFY(
            QTest::qWaitFor([&] { return receivedTexts(*receiver.engine, chatId).size() == 2; }, h.kSettle));
        QCOMPARE(receivedTexts(*receiver.engine, chatId), QStringList({"two", "three"}));
        QCOMPARE(count(*receiver.engine, chatId, "undecryptable"), 0);
    }

    // A page applied but not acknowledged comes again: its messages, whose
    // keys are spent, are skipped rather than shown as undecryptable.
    void aPageDeliveredAgainIsNotAppliedTwice()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        runSync(h.ann.engine->sendText(chatId, QStringLiteral("before")));
        QVERIFY(QTest::qWaitFor([&] { return count(*h.bob.engine, chatId, "text") == 1; }, h.kSettle));
        QVERIFY(QTest::qWaitFor([&] { return h.secret->queue("bob-pc").isEmpty(); }, h.kSettle));

        h.secret->loseAcks = 1;
        runSync(h.ann.engine->sendText(chatId, QStringLiteral("once")));
        QVERIFY(QTest::qWaitFor([&] { return count(*h.bob.engine, chatId, "text") == 2; }, h.kSettle));
        QVERIFY(QTest::qWaitFor([&] { return h.secret->loseAcks == 0; }, h.kSettle));
        QCOMPARE(h.secret->queue("bob-pc").size(), qsizetype(1));

        runSync(h.bob.engine->sync());
        QVERIFY(h.secret->queue("bob-pc").isEmpty());
        QCOMPARE(count(*h.bob.engine, chatId, "text"), 2);
        QCOMPARE(count(*h.bob.engine, chatId, "undecryptable"), 0);
        // The session still opens what comes next.
        runSync(h.ann.engine->sendText(chatId, QStringLiteral("after")));
        QVERIFY(QTest::qWaitFor([&] { return count(*h.bob.engine, chatId, "text") == 3; }, h.kSettle));
    }

    // The full-text index holds one row for each text with words in it, on
    // both sides: an edit replaces the row, an edit down to nothing and a
    // delete take it out.
    void theIndexFollowsEditsAndDeletes()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        const std::unique_ptr<E2eStore> annDb = openStoreOf(h.ann);
        const std::unique_ptr<E2eStore> bobDb = openStoreOf(h.bob);
        QVERIFY(annDb && bobDb);
        const auto rows = [](E2eStore &db, const QString &id) {
            QStringList bodies;
            SqlQuery q(db.db(), "SELECT body FROM message_index WHERE message_id = ?");
            q.bind(1, id);
            while (q.next())
                bodies.append(q.text(0));
            return bodies;
        };
        runSync(h.ann.engine->sendText(chatId, QStringLiteral("first words")));
        runSync(h.ann.engine->sendText(chatId, QStringLiteral("kept words")));
        QVERIFY(QTest::qWaitFor([&] { return count(*h.bob.engine, chatId, "text") == 2; }, h.kSettle));
        const QList<SecretMessage> sent = h.ann.engine->messages(chatId);
        const QString edited = sent.at(sent.size() - 2).id();
        const QString deleted = sent.last().id();
        QCOMPARE(rows(*bobDb, edited), QStringList{QStringLiteral("first words")});

        runSync(h.ann.engine->edit(chatId, edited, QStringLiteral("second words")));
        QVERIFY(QTest::qWaitFor(
            [&] { return h.bob.engine->message(chatId, edited)->body() == QStringLiteral("second words"); },
            h.kSettle));
        QCOMPARE(rows(*annDb, edited), QStringList{QStringLiteral("second words")});
        QCOMPARE(rows(*bobDb, edited), QStringList{QStringLiteral("second words")});

        runSync(h.ann.engine->edit(chatId, edited, QString()));
        QVERIFY(QTest::qWaitFor([&] { return h.bob.engine->message(chatId, edited)->body() == QString(); },
                                h.kSettle));
        QVERIFY(h.bob.engine->message(chatId, edited)->edited());
        QCOMPARE(rows(*annDb, edited), QStringList());
        QCOMPARE(rows(*bobDb, edited), QStringList());

        // A delete from the side that received the text removes the sender's own copy too.
        runSync(h.bob.engine->deleteMessage(chatId, deleted));
        QVERIFY(QTest::qWaitFor([&] { return !h.ann.engine->message(chatId, deleted); }, h.kSettle));
        QCOMPARE(rows(*annDb, deleted), QStringList());
        QCOMPARE(rows(*bobDb, deleted), QStringList());
    }

    // A fresh invite rings; an end of another call leaves the ring alone but
    // still reaches the stream; the end of the ringing call stops it; a call
    // object without an id is nothing at all.
    void callSignalsRingAndReachTheStream()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        QStringList heard;
        connect(h.bob.engine.get(), &SecretChats::callSignal, this, [&](const SecretCallSignal &signal) {
            QCOMPARE(signal.chatId, chatId);
            heard.append(signal.callId + QLatin1Char(' ') + signal.action);
        });
        const auto call = [&](const QJsonObject &object) { runSync(h.ann.engine->sendCall(chatId, object)); };
        call({{"call_id", "c1"}, {"action", "invite"}, {"video", true}});
        QVERIFY(QTest::qWaitFor([&] { return h.bob.engine->incomingCall().has_value(); }, h.kSettle));
        QCOMPARE(h.bob.engine->incomingCall()->callId, QStringLiteral("c1"));
        QVERIFY(h.bob.engine->incomingCall()->video);

        call({{"action", "hangup"}});
        call({{"call_id", "c2"}, {"action", "hangup"}});
        QVERIFY(QTest::qWaitFor([&] { return heard.size() == 2; }, h.kSettle));
        QCOMPARE(h.bob.engine->incomingCall()->callId, QStringLiteral("c1"));

        call({{"call_id", "c1"}, {"action", "reject"}});
        QVERIFY(QTest::qWaitFor([&] { return heard.size() == 3; }, h.kSettle));
        QVERIFY(!h.bob.engine->incomingCall());
        QCOMPARE(heard, (QStringList{"c1 invite", "c2 hangup", "c1 reject"}));
    }

    // The server names a device for the peer; once one is pinned, a later
    // map naming another never moves the chat to it.
    void aPinnedDeviceIsNeverReplacedByTheServer()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        const int changes = h.bob.changes;
        h.conversation->pushToUser(h.bob.userId, QStringLiteral("secret_chat.accepted"),
                                   QJsonObject{{"id", chatId},
                                               {"status", "active"},
                                               {"is_initiator", false},
                                               {"peer", QJsonObject{{"id", h.ann.userId}}},
                                               {"peer_device_id", "ann-phone"}});
        QVERIFY(QTest::qWaitFor([&] { return h.bob.changes > changes; }, h.kSettle));
        QCOMPARE(h.bob.engine->chat(chatId)->peerDeviceId(), QStringLiteral("ann-pc"));
        runSync(h.bob.engine->refresh());
        QCOMPARE(h.bob.engine->chat(chatId)->peerDeviceId(), QStringLiteral("ann-pc"));
        QVERIFY(h.bob.engine->chat(chatId)->ready());
        runSync(h.ann.engine->sendText(chatId, QStringLiteral("still me")));
        QVERIFY(QTest::qWaitFor([&] { return count(*h.bob.engine, chatId, "text") == 1; }, h.kSettle));
    }

    // A closed chat leaves nothing behind on either side: no rows in any
    // table that names it and no media folder.
    void aClosedChatLeavesNothingBehind()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        runSync(h.ann.engine->sendText(chatId, QStringLiteral("soon gone")));
        QVERIFY(QTest::qWaitFor([&] { return count(*h.bob.engine, chatId, "text") == 1; }, h.kSettle));
        const std::unique_ptr<E2eStore> annDb = openStoreOf(h.ann);
        const std::unique_ptr<E2eStore> bobDb = openStoreOf(h.bob);
        QVERIFY(annDb && bobDb);
        // Rows naming the chat, table by table.
        const auto left = [&chatId](E2eStore &db) {
            QList<qint64> rows;
            for (const char *sql : {"SELECT count(*) FROM secret_chats WHERE id = ?",
                                    "SELECT count(*) FROM secret_messages WHERE chat_id = ?",
                                    "SELECT count(*) FROM message_index WHERE chat_id = ?",
                                    "SELECT count(*) FROM olm_sessions WHERE chat_id = ?",
                                    "SELECT count(*) FROM replay WHERE chat_id = ?"}) {
                SqlQuery q(db.db(), sql);
                q.bind(1, chatId);
                rows.append(q.next() ? q.integer(0) : -1);
            }
            return rows;
        };
        // Every table holds something of the chat on the receiving side.
        for (const qint64 rows : left(*bobDb))
            QVERIFY(rows > 0);
        const QString bobFolder = h.bob.engine->mediaRoot() + QLatin1Char('/') + chatId;
        QVERIFY(QDir().mkpath(bobFolder));
        QFile kept(bobFolder + QStringLiteral("/m1.kse"));
        QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("x") == 1);
        kept.close();

        runSync(h.ann.engine->close(chatId));
        QVERIFY(!h.ann.engine->chat(chatId));
        QVERIFY(QTest::qWaitFor([&] { return !h.bob.engine->chat(chatId); }, h.kSettle));
        const QList<qint64> none(5, 0);
        QCOMPARE(left(*annDb), none);
        QCOMPARE(left(*bobDb), none);
        QVERIFY(h.bob.engine->messages(chatId).isEmpty());
        QVERIFY(!QFileInfo::exists(bobFolder));
    }

    // A fresh install whose first list fails is loaded all the same, with no
    // chats and the failure to show; the next list that arrives clears it.
    void aFailedFirstListStillLoads()
    {
        SecretHarness h;
        QVERIFY(h.listen());
        h.ann.open(h.server);
        QVERIFY(!h.ann.engine->loaded());
        h.server.route("GET", "/api/v1/secret-chats",
                       FakeResponse::error(403, "forbidden", "Secret chats are off here."));
        runSync(h.ann.engine->refresh());
        QVERIFY(h.ann.engine->loaded());
        QVERIFY(h.ann.engine->chats().isEmpty());
        QCOMPARE(h.ann.engine->loadError().value_or(QStringLiteral("(none)")),
                 QStringLiteral("Secret chats are off here."));
        QVERIFY(h.ann.changes > 0);
        h.server.route("GET", "/api/v1/secret-chats", FakeResponse::data(QJsonArray()));
        runSync(h.ann.engine->refresh());
        QVERIFY(!h.ann.engine->loadError());
    }

    // The list of chats answers what the server held when it was asked: a
    // request that arrived meanwhile by event is newer and stays.
    void aListOlderThanARequestDoesNotRemoveIt()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        h.server.failNextOn("GET", "/api/v1/secret-chats", FakeFault::hang());
        QCoro::Task<> syncing = h.bob.engine->sync();
        QVERIFY(QTest::qWaitFor([&] { return h.server.pendingRequests().size() == 1; }, h.kSettle));
        const int held = h.server.pendingRequests().first();
        const SecretChat created = runSync(h.ann.engine->openOrCreate(h.bob.userId));
        QVERIFY(QTest::qWaitFor([&] { return h.bob.engine->chat(created.id()).has_value(); }, h.kSettle));
        QVERIFY(h.server.answerPending(held, FakeResponse::data(QJsonArray{})));
        runSync(std::move(syncing));
        QVERIFY(h.bob.engine->chat(created.id()));

        runSync(h.bob.engine->accept(created.id()));
        QVERIFY(QTest::qWaitFor(
            [&] { return h.ann.engine->chat(created.id()) && h.ann.engine->chat(created.id())->ready(); },
            h.kSettle));
    }

    void aForgedDirectoryEntryIsNeverTrusted()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const SecretChat created = runSync(h.ann.engine->openOrCreate("u2"));
        QVERIFY(QTest::qWaitFor([&] { return h.bob.engine->chat(created.id()).has_value(); },
                                kTestConditionLimitMs));
        // Ann's entry now carries keys signed by another account.
        QJsonObject forged = h.secret->deviceKeys("ann-pc");
        kolm::Account other = kolm::Account::create();
        QJsonObject keys = forged.value("keys").toObject();
        keys.insert("ed25519", QString::fromStdString(other.identityKeys().ed25519));
        forged.insert("keys", keys);
        h.secret->setDeviceKeys("ann-pc", forged);
        try {
            runSync(h.bob.engine->accept(created.id()));
            QFAIL("accepted a chat with unverified keys");
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("no verified keys for u1/ann-pc"));
        }
        QVERIFY(!h.bob.engine->chat(created.id())->ready());
        QVERIFY(!h.bob.engine->chat(created.id())->peerCurve());
        QVERIFY(h.bob.engine->chat(created.id())->waiting());
    }

    // Two asks for one user while the first is on its way make one chat. A
    // chat closed before it is ready sends nothing to the peer, closes on
    // the server and leaves no trace on either side.
    void aChatIsMadeOnceAndClosedBeforeItIsReady()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        auto creates = [&h] {
            int n = 0;
            for (const FakeRequest &r : h.server.requests())
                n += r.method == "POST" && r.path == QLatin1String("/api/v1/secret-chats");
            return n;
        };
        QCoro::Task<SecretChat> first = h.ann.engine->openOrCreate(h.bob.userId);
        QCoro::Task<SecretChat> second = h.ann.engine->openOrCreate(h.bob.userId);
        const QString chatId = runSync(std::move(first)).id();
        QCOMPARE(runSync(std::move(second)).id(), chatId);
        QCOMPARE(creates(), 1);
        QCOMPARE(runSync(h.ann.engine->openOrCreate(h.bob.userId)).id(), chatId);
        QCOMPARE(creates(), 1);
        QVERIFY(h.ann.engine->chat(chatId)->waiting());
        QTRY_VERIFY_WITH_TIMEOUT(h.bob.engine->chat(chatId).has_value(), SecretHarness::kSettle);

        runSync(h.ann.engine->close(chatId));
        QVERIFY(h.secret->sends().isEmpty());
        QCOMPARE(h.secret->chatStatus(chatId), QStringLiteral("closed"));
        QVERIFY(!h.ann.engine->chat(chatId));
        QVERIFY(h.ann.engine->chats().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!h.bob.engine->chat(chatId), SecretHarness::kSettle);
        QVERIFY(h.bob.engine->requests().isEmpty());
    }

    // Bob's device is set up afresh (its secret-chat data lost) and comes
    // back under new keys that the directory signs. Ann's chat keeps the keys
    // it pinned: what the new keys send (the key exchange, a text) is dropped
    // unread, with no key query over the pinned device, and one line in the
    // chat says why.
    void aPeerDeviceUnderNewKeysIsNotTrusted()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        const SecretChat pinned = *h.ann.engine->chat(chatId);
        const QByteArray before = *h.ann.engine->fingerprint(chatId);

        h.bob.close();
        runSync(E2eStore::wipeAccount(h.bob.userId));
        h.bob.open(h.server);
        h.bob.start();
        QTRY_VERIFY_WITH_TIMEOUT(h.bob.engine->chat(chatId) && h.bob.engine->chat(chatId)->ready(),
                                 SecretHarness::kSettle);
        QVERIFY(h.secret->deviceKeys("bob-pc").value("keys").toObject().value("curve25519").toString() !=
                pinned.peerCurve());
        runSync(h.bob.engine->sendText(chatId, QStringLiteral("new phone, same me")));
        runSync(h.ann.engine->sync());
        QVERIFY(h.secret->queue(h.ann.deviceId).isEmpty());

        const SecretChat after = *h.ann.engine->chat(chatId);
        QCOMPARE(after.peerCurve(), pinned.peerCurve());
        QCOMPARE(after.peerEd(), pinned.peerEd());
        QCOMPARE(*h.ann.engine->fingerprint(chatId), before);
        QCOMPARE(receivedTexts(*h.ann.engine, chatId), QStringList());
        for (const SecretMessage &m : h.ann.engine->messages(chatId))
            QVERIFY2(m.out() || m.kind() == QLatin1String("new_device"), qPrintable(m.kind()));
        QCOMPARE(count(*h.ann.engine, chatId, "new_device"), 1);
        QCOMPARE(SecretChatTexts::serviceText(*lastOf(*h.ann.engine, chatId, "new_device"), "Bob"),
                 QStringLiteral("Messages from Bob's new device can't be read in this chat. Start a new "
                                "secret chat with them."));
    }

    // A first message that names a key other than the pinned one is dropped,
    // and the pinned keys stay.
    void aNewKeyTheDirectoryDoesNotSignIsRefused()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        const SecretChat pinned = *h.ann.engine->chat(chatId);
        kolm::Account stranger = kolm::Account::create();
        h.secret->enqueue(
            h.ann.deviceId,
            QJsonObject{
                {"type", "secret.v1"},
                {"secret_chat_id", chatId},
                {"sender_user_id", h.bob.userId},
                {"sender_device_id", h.bob.deviceId},
                {"content",
                 QJsonObject{{"sender_key", QString::fromStdString(stranger.identityKeys().curve25519)},
                             {"ciphertext", QJsonObject{{"type", 0}, {"body", "AAAA"}}}}}});
        runSync(h.bob.engine->sendText(chatId, QStringLiteral("still me")));
        QTRY_COMPARE_WITH_TIMEOUT(receivedTexts(*h.ann.engine, chatId), QStringList{"still me"},
                                  SecretHarness::kSettle);
        QCOMPARE(count(*h.ann.engine, chatId, "key_changed"), 0);
        QCOMPARE(h.ann.engine->chat(chatId)->peerCurve(), pinned.peerCurve());
        QCOMPARE(h.ann.engine->chat(chatId)->peerEd(), pinned.peerEd());
    }

    void selfDestructRunsOnBothSides()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        runSync(h.ann.engine->setTtl(chatId, 1));
        runSync(h.ann.engine->sendText(chatId, QStringLiteral("burn after reading")));
        QVERIFY(QTest::qWaitFor([&] { return count(*h.bob.engine, chatId, "text") == 1; },
                                kTestConditionLimitMs));
        QCOMPARE(h.bob.engine->chat(chatId)->ttl(), qint64(1));
        QCOMPARE(lastOf(*h.bob.engine, chatId, "text")->ttl(), qint64(1));
        // Nothing counts down before it was displayed.
        QVERIFY(!lastOf(*h.bob.engine, chatId, "text")->expiresAt());
        QVERIFY(!lastOf(*h.ann.engine, chatId, "text")->expiresAt());

        runSync(h.bob.engine->markDisplayed(chatId));
        const SecretMessage seen = *lastOf(*h.bob.engine, chatId, "text");
        QCOMPARE(*seen.expiresAt() - *seen.seenAt(), qint64(1000));
        QVERIFY(h.bob.engine->sweepTimer().isActive());
        QVERIFY(QTest::qWaitFor([&] { return count(*h.bob.engine, chatId, "text") == 0; },
                                kTestConditionLimitMs));
        QVERIFY(QTest::qWaitFor([&] { return count(*h.ann.engine, chatId, "text") == 0; },
                                kTestConditionLimitMs));
        // Service messages never expire.
        QCOMPARE(count(*h.bob.engine, chatId, "ttl"), 1);
        QCOMPARE(count(*h.ann.engine, chatId, "ttl"), 1);
        // Expired rows do not linger in the write-ahead log.
        QCOMPARE(QFileInfo(E2eStore::pathFor("u2") + "-wal").size(), qint64(0));
    }

    // One read mark reads every earlier own text and starts each one's
    // countdown; service lines are never read and never expire, and a
    // second display starts nothing again.
    void aReadMarkCoversEarlierMessagesOnce()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        runSync(h.ann.engine->setTtl(chatId, 30));
        runSync(h.ann.engine->sendText(chatId, QStringLiteral("one")));
        runSync(h.ann.engine->sendText(chatId, QStringLiteral("two")));
        QVERIFY(QTest::qWaitFor([&] { return count(*h.bob.engine, chatId, "text") == 2; },
                                kTestConditionLimitMs));
        const auto rowsOf = [&](SecretChats &engine) {
            QList<QJsonObject> rows;
            for (const SecretMessage &m : engine.messages(chatId))
                rows.append(m.toJson());
            return rows;
        };
        runSync(h.bob.engine->markDisplayed(chatId));
        const QList<SecretMessage> seen = h.bob.engine->messages(chatId);
        const QList<QJsonObject> stamped = rowsOf(*h.bob.engine);
        // A second stamp would carry a later time.
        const qint64 stampedAt = *seen.last().seenAt();
        QVERIFY(QTest::qWaitFor([&] { return QDateTime::currentMSecsSinceEpoch() > stampedAt; }));
        runSync(h.bob.engine->markDisplayed(chatId));
        QCOMPARE(rowsOf(*h.bob.engine), stamped);
        for (const SecretMessage &m : seen) {
            if (m.out())
                continue;
            QVERIFY(m.seenAt());
            QCOMPARE(m.expiresAt().has_value(), m.kind() == QLatin1String("text"));
            if (m.expiresAt())
                QCOMPARE(*m.expiresAt() - *m.seenAt(), qint64(30'000));
        }

        const auto ownTexts = [&] {
            QList<SecretMessage> texts;
            for (const SecretMessage &m : h.ann.engine->messages(chatId))
                if (m.out() && m.kind() == QLatin1String("text"))
                    texts.append(m);
            return texts;
        };
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QList<SecretMessage> texts = ownTexts();
                return texts.size() == 2 && texts[0].read() && texts[1].read();
            },
            kTestConditionLimitMs));
        for (const SecretMessage &m : ownTexts())
            QVERIFY(m.expiresAt());
        const SecretMessage timer = *lastOf(*h.ann.engine, chatId, "ttl");
        QVERIFY(!timer.read());
        QVERIFY(!timer.expiresAt());
        // The sweep is armed once the page that carried the mark is stored.
        QVERIFY(
            QTest::qWaitFor([&] { return h.ann.engine->sweepTimer().isActive(); }, kTestConditionLimitMs));
    }

    // A report carries the chat's last 50 texts in clear, each cut to 4096
    // UTF-16 units and named by its sender; media and service lines stay out.
    void aReportCarriesTheLastTextsAsEvidence()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        runSync(h.ann.engine->setTtl(chatId, 0));
        const QString longBody = QString(4091, QLatin1Char('a')) + QStringLiteral("😀😀😀😀😀");
        QCOMPARE(longBody.size(), 4101);
        for (int i = 0; i < 51; ++i)
            runSync(h.ann.engine->sendText(chatId, i == 50 ? longBody : QString::number(i)));
        QTemporaryDir files;
        QFile note(files.filePath("note.txt"));
        QVERIFY(note.open(QIODevice::WriteOnly) && note.write("not evidence") > 0);
        note.close();
        runSync(h.ann.engine->sendMedia(chatId, note.fileName()));
        runSync(h.bob.engine->sendText(chatId, QStringLiteral("from Bob")));
        QVERIFY(QTest::qWaitFor([&] { return count(*h.ann.engine, chatId, "text") == 52; },
                                kTestConditionLimitMs));

        runSync(h.ann.engine->report(chatId, QStringLiteral("spam"), QStringLiteral("sells things")));
        const QList<FakeRequest> posted =
            h.server.requests("POST", "/api/v1/secret-chats/" + chatId + "/report");
        QCOMPARE(posted.size(), 1);
        const QJsonObject body = posted.first().jsonObject();
        QCOMPARE(body.value("reason").toString(), QStringLiteral("spam"));
        const QJsonArray evidence = body.value("evidence").toArray();
        QCOMPARE(evidence.size(), 50);
        QStringList bodies;
        for (const QJsonValue &value : evidence) {
            const QJsonObject item = value.toObject();
            QCOMPARE(item.value("kind").toString(), QStringLiteral("text"));
            QVERIFY(item.value("sent_at").isDouble());
            bodies.append(item.value("body").toString());
        }
        // The first two texts fall out; the long one is cut inside its emoji.
        QCOMPARE(bodies.first(), QStringLiteral("2"));
        QCOMPARE(bodies.at(48).size(), 4096);
        QVERIFY(longBody.startsWith(bodies.at(48)));
        QCOMPARE(bodies.last(), QStringLiteral("from Bob"));
        QCOMPARE(evidence.at(0).toObject().value("from_user_id").toString(), h.ann.userId);
        QCOMPARE(evidence.last().toObject().value("from_user_id").toString(), h.bob.userId);

        // A chat this device does not hold cannot be reported.
        QVERIFY_THROWS_EXCEPTION(
            std::logic_error, runSync(h.ann.engine->report(QStringLiteral("nochat"), "spam", std::nullopt)));
    }

    void farExpiryIsClampedToWhatTheTimerHolds()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        runSync(h.ann.engine->setTtl(chatId, 60LL * 60 * 24 * 365));
        runSync(h.ann.engine->sendText(chatId, QStringLiteral("a year")));
        QVERIFY(QTest::qWaitFor([&] { return count(*h.bob.engine, chatId, "text") == 1; },
                                kTestConditionLimitMs));
        runSync(h.bob.engine->markDisplayed(chatId));
        QVERIFY(h.bob.engine->sweepTimer().isActive());
        QCOMPARE(qint64(h.bob.engine->sweepTimer().interval()), SecretChats::kMaxTimerMs);
        QCOMPARE(count(*h.bob.engine, chatId, "text"), 1);
    }

    void aRestartResumesSessionsFromTheDatabase()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        runSync(h.ann.engine->sendText(chatId, QStringLiteral("before")));
        QVERIFY(QTest::qWaitFor([&] { return count(*h.bob.engine, chatId, "text") == 1; },
                                kTestConditionLimitMs));

        h.bob.close();
        runSync(h.ann.engine->sendText(chatId, QStringLiteral("while away")));
        h.bob.open(h.server);
        QVERIFY(h.bob.engine->chat(chatId)->ready());
        runSync(h.bob.engine->start());
        QCOMPARE(count(*h.bob.engine, chatId, "text"), 2);
        QCOMPARE(lastOf(*h.bob.engine, chatId, "text")->body(), QStringLiteral("while away"));
        runSync(h.bob.engine->sendText(chatId, QStringLiteral("back")));
        QVERIFY(QTest::qWaitFor([&] { return count(*h.ann.engine, chatId, "text") == 3; },
                                kTestConditionLimitMs));
    }

    // A page of the queue is stored in one transaction before anything of
    // it is acknowledged or handed on. A page whose transaction fails
    // leaves no trace, and the next delivery opens it from the stored
    // session states.
    void aPageIsStoredWholeOrNotAtAll()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        h.bob.close();
        for (const char *text : {"one", "two 🚉", "three"})
            runSync(h.ann.engine->sendText(chatId, QString::fromUtf8(text)));
        runSync(h.ann.engine->sendCall(chatId,
                                       QJsonObject{{"call_id", "c1"}, {"action", "invite"}, {"video", true}},
                                       QStringLiteral("call")));
        QCOMPARE(h.secret->queue("bob-pc").size(), qsizetype(4));

        std::unique_ptr<E2eStore> other = openStoreOf(h.bob);
        QVERIFY(other);
        countSessionWrites(*other);
        refuseWrites(*other, "refuse_page", "kv", "NEW.k = 'to_device_applied'");

        h.bob.open(h.server);
        h.bob.changes = 0;
        QSignalSpy calls(h.bob.engine.get(), &SecretChats::callSignal);
        QVERIFY_THROWS_EXCEPTION(std::exception, runSync(h.bob.engine->start()));
        QCOMPARE(h.secret->queue("bob-pc").size(), qsizetype(4));
        QVERIFY(h.bob.engine->messages(chatId).isEmpty());
        QVERIFY(!h.bob.engine->incomingCall());
        QCOMPARE(calls.count(), 0);
        QCOMPARE(h.bob.changes, 0);

        allowWrites(*other, "refuse_page");
        runSync(h.bob.engine->sync());
        QVERIFY(h.secret->queue("bob-pc").isEmpty());
        QCOMPARE(receivedTexts(*h.bob.engine, chatId), QStringList({"one", "two 🚉", "three"}));
        QCOMPARE(count(*h.bob.engine, chatId, "undecryptable"), 0);
        QVERIFY(h.bob.engine->incomingCall() && h.bob.engine->incomingCall()->callId == QLatin1String("c1"));
        QCOMPARE(calls.count(), 1);
        // The whole page turned one session, written once.
        QCOMPARE(sessionWrites(*other), 1);
    }

    // Sends that queue behind one another are encrypted together and stored
    // once before they leave, in their order; a send whose session could
    // not be stored never leaves.
    void queuedSendsAreSealedTogetherAndStoredFirst()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        std::unique_ptr<E2eStore> other = openStoreOf(h.ann);
        QVERIFY(other);
        countSessionWrites(*other);
        const qsizetype sentBefore = h.secret->sends().size();

        std::vector<QCoro::Task<>> sending;
        for (const char *text : {"a", "b", "c"})
            sending.push_back(h.ann.engine->sendText(chatId, QString::fromUtf8(text)));
        for (QCoro::Task<> &task : sending)
            runSync(std::move(task));
        QCOMPARE(h.secret->sends().size(), sentBefore + 3);
        // The first went alone (or behind a pull, with the others); those
        // queued behind it shared one write.
        const qint64 writes = sessionWrites(*other);
        QVERIFY2(writes >= 1 && writes <= 2, qPrintable(QString::number(writes)));
        QVERIFY(QTest::qWaitFor([&] { return receivedTexts(*h.bob.engine, chatId).size() == 3; }, h.kSettle));
        QCOMPARE(receivedTexts(*h.bob.engine, chatId), QStringList({"a", "b", "c"}));

        refuseWrites(*other, "refuse_sessions", "olm_sessions");
        runSync(h.ann.engine->sendText(chatId, QStringLiteral("kept back")));
        const SecretMessage held = *lastOf(*h.ann.engine, chatId, "text");
        QCOMPARE(held.state(), QStringLiteral("failed"));
        QCOMPARE(h.secret->sends().size(), sentBefore + 3);

        allowWrites(*other, "refuse_sessions");
        runSync(h.ann.engine->retry(chatId, held.id()));
        QCOMPARE(lastOf(*h.ann.engine, chatId, "text")->state(), QStringLiteral("sent"));
        QVERIFY(QTest::qWaitFor([&] { return receivedTexts(*h.bob.engine, chatId).size() == 4; }, h.kSettle));
        QCOMPARE(receivedTexts(*h.bob.engine, chatId).last(), QStringLiteral("kept back"));
        QCOMPARE(count(*h.bob.engine, chatId, "undecryptable"), 0);
    }

    void photosAndFilesTravelBothWays()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        QTemporaryDir files;
        // The left half is see-through: it goes out white.
        QImage image(640, 480, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width() / 2; ++x)
                image.setPixelColor(x, y, Qt::transparent);
        }
        const QString png = files.filePath("photo.png");
        QVERIFY(image.save(png));
        runSync(h.ann.engine->sendMedia(chatId, png, std::nullopt, {QStringLiteral("look"), {}, {}, {}}));
        const SecretMessage sent = *lastOf(*h.ann.engine, chatId, "media");
        QCOMPARE(sent.state(), QStringLiteral("sent"));
        QCOMPARE(sent.media().value("name").toString(), QStringLiteral("photo.jpg"));
        QCOMPARE(sent.media().value("mime").toString(), QStringLiteral("image/jpeg"));
        QCOMPARE(sent.media().value("w").toInt(), 640);
        QCOMPARE(sent.media().value("thumb").toObject().value("w").toInt(), 320);
        QVERIFY(sent.media().value("thumb").toObject().value("media_id").isString());
        const QImage sentPhoto =
            QImage::fromData(*runSync(EncryptedStore::readBytes(sent.media().value("path").toString())));
        QVERIFY(sentPhoto.pixelColor(40, 240).lightness() > 245);
        QVERIFY(sentPhoto.pixelColor(600, 240).lightness() < 100);

        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto m = lastOf(*h.bob.engine, chatId, "media");
                return m && m->media().value("state") == QJsonValue("ready");
            },
            kTestConditionLimitMs));
        const SecretMessage got = *lastOf(*h.bob.engine, chatId, "media");
        QCOMPARE(got.body(), QStringLiteral("look"));
        QVERIFY(got.media().value("thumb").toObject().value("path").isString());
        const auto mine = runSync(EncryptedStore::readBytes(sent.media().value("path").toString()));
        const auto theirs = runSync(EncryptedStore::readBytes(got.media().value("path").toString()));
        QVERIFY(mine && theirs && *mine == *theirs);
        // The server only ever held ciphertext.
        QVERIFY(h.secret->mediaBytes(sent.media().value("media_id").toString()) != *mine);
        QTRY_COMPARE(h.secret->receivedReports(sent.media().value("media_id").toString()), 1);
        // No plain bytes are left behind.
        QVERIFY(QDir(EncryptedStore::plainDirectoryFor()).entryList(QDir::Files).isEmpty());

        const QString doc = files.filePath("notes.txt");
        QFile f(doc);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(300000, 'n'));
        f.close();
        runSync(h.bob.engine->sendMedia(chatId, doc));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto m = lastOf(*h.ann.engine, chatId, "media");
                return m && !m->out() && m->media().value("state") == QJsonValue("ready");
            },
            kTestConditionLimitMs));
        const auto text = runSync(EncryptedStore::readBytes(
            lastOf(*h.ann.engine, chatId, "media")->media().value("path").toString()));
        QCOMPARE(*text, QByteArray(300000, 'n'));

        // Deleting removes the sealed file on both sides.
        runSync(h.ann.engine->deleteMessage(chatId, sent.id()));
        QVERIFY(!QFileInfo::exists(sent.media().value("path").toString()));
        QVERIFY(QTest::qWaitFor([&] { return !QFileInfo::exists(got.media().value("path").toString()); },
                                kTestConditionLimitMs));
    }

    // The type is the app's one table's: a sound keeps its type, a picture
    // that is not re-encoded goes as it is, and one that cannot be decoded
    // goes as picked.
    void mediaTypesComeFromTheTable()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        QTemporaryDir files;
        const QList<QPair<QString, QString>> cases = {{"memo.wav", "audio/wav"},
                                                      {"scan.bmp", "application/octet-stream"},
                                                      {"photo.heic", "image/heic"}};
        for (const auto &[name, mime] : cases) {
            QFile f(files.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(2000, 'm'));
            f.close();
            runSync(h.ann.engine->sendMedia(chatId, f.fileName()));
            const SecretMessage sent = *lastOf(*h.ann.engine, chatId, "media");
            QCOMPARE(sent.state(), QStringLiteral("sent"));
            QCOMPARE(sent.media().value("name").toString(), name);
            QCOMPARE(sent.media().value("mime").toString(), mime);
            QCOMPARE(sent.media().value("size").toInteger(), 2000);
        }
    }

    // A file above the single-request limit goes up in parts read from the
    // encrypted file; a refused part goes again on its own, and the peer
    // opens exactly what was sent.
    void largeFilesGoUpInParts()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        h.secret->media().failPart(2);
        QTemporaryDir files;
        QByteArray bytes;
        const QString path = writePatterned(files, "clip.bin", (25 << 20) + 7, &bytes);
        QVERIFY(!path.isEmpty());
        runSync(h.ann.engine->sendMedia(chatId, path));
        const SecretMessage sent = *lastOf(*h.ann.engine, chatId, "media");
        QCOMPARE(sent.state(), QStringLiteral("sent"));
        const FakeMedia::Stored &stored = h.secret->media().stored(sent.media().value("media_id").toString());
        QVERIFY(stored.multipart);
        QCOMPARE(stored.parts.size(), 3);
        QCOMPARE(h.secret->media().partPutCount(), 4);
        QCOMPARE(stored.request.value("secret_chat_id").toString(), chatId);
        QCOMPARE(stored.request.value("mime_type").toString(), QStringLiteral("application/octet-stream"));
        QVERIFY(!stored.request.contains("file_name"));
        // Ciphertext only, as long as the plaintext.
        QCOMPARE(stored.bytes.size(), bytes.size());
        QVERIFY(stored.bytes.left(4096) != bytes.left(4096));

        auto bobState = [&] {
            const auto got = lastOf(*h.bob.engine, chatId, "media");
            return got ? got->media().value("state").toString() : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(bobState(), QStringLiteral("ready"), kTestConditionLimitMs);
        const QString plain = files.filePath("check.bin");
        QVERIFY(runSync(EncryptedStore::openFile(
            lastOf(*h.bob.engine, chatId, "media")->media().value("path").toString(), plain)));
        QFile got(plain);
        QVERIFY(got.open(QIODevice::ReadOnly));
        QVERIFY(got.readAll() == bytes);
        QVERIFY(QDir(EncryptedStore::plainDirectoryFor()).entryList(QDir::Files).isEmpty());
    }

    // An engine that shuts down while a file goes up stops the upload: the
    // server is told to drop the parts, and no temporary file stays.
    void shuttingDownStopsAnUpload()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        h.server.setRouteFault("PUT", "/upload/{id}/part/{n}", FakeFault::hang());
        QTemporaryDir files;
        QByteArray bytes;
        const QString path = writePatterned(files, "clip.bin", 25 << 20, &bytes);
        QVERIFY(!path.isEmpty());
        QCoro::Task<> sending = h.ann.engine->sendMedia(chatId, path);
        QVERIFY(h.server.waitForRequests("PUT", "/upload/{id}/part/{n}"));
        QVERIFY(h.secret->media().abortedIds().isEmpty());
        h.ann.close();
        QTRY_VERIFY_WITH_TIMEOUT(sending.isReady(), kTestConditionLimitMs);
        QCOMPARE(h.secret->media().abortedIds().size(), 1);
        QVERIFY(h.secret->media().completedIds().isEmpty());
        QVERIFY(QDir(EncryptedStore::plainDirectoryFor()).entryList(QDir::Files).isEmpty());
    }

    // "Clear cache" while a photo goes up leaves the send's own temporary
    // files alone, and the send completes.
    void clearingTheCacheMidSendKeepsItsFiles()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        QTemporaryDir files;
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString png = files.filePath("photo.png");
        QVERIFY(image.save(png));
        // The first piece to go up is the thumbnail; the photo waits behind it.
        h.server.failNextOn("PUT", "/upload/{id}", FakeFault::hang());
        QCoro::Task<> sending = h.ann.engine->sendMedia(chatId, png);
        QVERIFY(h.server.waitForRequests("PUT", "/upload/{id}"));
        QTRY_COMPARE(h.server.pendingRequests().size(), 1);
        QVERIFY(!QDir(EncryptedStore::plainDirectoryFor()).entryList(QDir::Files).isEmpty());
        // What "Clear cache" does to the private folder the plain files live in.
        runSync(FileSweep::sweep(QFileInfo(EncryptedStore::plainDirectoryFor()).absolutePath(), {},
                                 [](const QString &key) { return FilesInUse::isHeld(key); }));
        QVERIFY(h.server.answerPending(h.server.pendingRequests().constFirst()));
        QTRY_VERIFY_WITH_TIMEOUT(sending.isReady(), kTestConditionLimitMs);
        QCOMPARE(lastOf(*h.ann.engine, chatId, "media")->state(), QStringLiteral("sent"));
        QVERIFY(QDir(EncryptedStore::plainDirectoryFor()).entryList(QDir::Files).isEmpty());
    }

    void aDownloadLongerThanDeclaredIsCutOff()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        QTemporaryDir files;
        const QString doc = files.filePath("small.bin");
        QFile f(doc);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000, 's'));
        f.close();
        // Bob hears nothing until the server's copy was swapped for one far
        // longer than the 1000 bytes declared.
        h.conversation->setOffline("u2", true);
        runSync(h.ann.engine->sendMedia(chatId, doc));
        const QString mediaId = lastOf(*h.ann.engine, chatId, "media")->media().value("media_id").toString();
        QVERIFY(!mediaId.isEmpty());
        h.secret->setMediaBytes(mediaId, QByteArray(4 << 20, 'x'));
        h.conversation->setOffline("u2", false);
        runSync(h.bob.engine->sync());
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto m = lastOf(*h.bob.engine, chatId, "media");
                return m && m->media().value("state") == QJsonValue("failed");
            },
            kTestConditionLimitMs));
        QVERIFY(QDir(EncryptedStore::plainDirectoryFor()).entryList(QDir::Files).isEmpty());
    }

    // A file that went up but whose payload was lost is sent again without a
    // second upload; a download whose hash does not match fails, leaves no
    // temporary file, and is fetched again by a retry.
    void failedMediaIsTriedAgainWithoutUploadingTwice()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        QTemporaryDir files;
        QFile f(files.filePath("plans.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(1000, 's')) == 1000);
        f.close();
        h.conversation->setOffline("u2", true);
        h.secret->loseSendAnswers = 1;
        runSync(h.ann.engine->sendMedia(chatId, f.fileName()));
        const SecretMessage failed = *lastOf(*h.ann.engine, chatId, "media");
        QCOMPARE(failed.state(), QStringLiteral("failed"));
        const QString mediaId = failed.media().value("media_id").toString();
        QVERIFY(!mediaId.isEmpty());
        const qsizetype uploads = h.secret->media().ids().size();
        runSync(h.ann.engine->retry(chatId, failed.id()));
        QCOMPARE(lastOf(*h.ann.engine, chatId, "media")->state(), QStringLiteral("sent"));
        QCOMPARE(h.secret->media().ids().size(), uploads);
        QCOMPARE(h.secret->sends().last().value("txn_id").toString(), failed.id());

        // The server's copy changes under the same length.
        const QByteArray stored = h.secret->mediaBytes(mediaId);
        QByteArray changed = stored;
        changed[0] = char(changed[0] ^ 1);
        h.secret->setMediaBytes(mediaId, changed);
        h.conversation->setOffline("u2", false);
        runSync(h.bob.engine->sync());
        const auto bobMedia = [&] { return lastOf(*h.bob.engine, chatId, "media"); };
        QVERIFY(QTest::qWaitFor([&] { return bobMedia() && bobMedia()->media().value("state") == "failed"; },
                                kTestConditionLimitMs));
        QCOMPARE(count(*h.bob.engine, chatId, "media"), 1);
        QVERIFY(QDir(EncryptedStore::plainDirectoryFor()).entryList(QDir::Files).isEmpty());

        h.secret->setMediaBytes(mediaId, stored);
        runSync(h.bob.engine->retry(chatId, bobMedia()->id()));
        QCOMPARE(bobMedia()->media().value("state").toString(), QStringLiteral("ready"));
        const auto plain = runSync(EncryptedStore::readBytes(bobMedia()->media().value("path").toString()));
        QVERIFY(plain);
        QCOMPARE(*plain, QByteArray(1000, 's'));
    }

    void arrivingSizesPickTheStartingState_data()
    {
        QTest::addColumn<QJsonObject>("media");
        QTest::addColumn<QString>("state");
        const qint64 max = SecretChats::kMaxSecretFileBytes;
        QTest::newRow("small") << QJsonObject{{"size", 1000}} << "loading";
        QTest::newRow("empty") << QJsonObject{{"size", 0}} << "loading";
        QTest::newRow("100 MiB") << QJsonObject{{"size", 100LL << 20}} << "loading";
        QTest::newRow("one byte over 100 MiB") << QJsonObject{{"size", (100LL << 20) + 1}} << "offered";
        QTest::newRow("largest") << QJsonObject{{"size", max}} << "offered";
        QTest::newRow("large and direct")
            << QJsonObject{{"size", 150LL << 20}, {"direct", true}} << "waiting";
        QTest::newRow("one byte over the largest") << QJsonObject{{"size", max + 1}} << "too_large";
        QTest::newRow("negative") << QJsonObject{{"size", -1}} << "too_large";
        QTest::newRow("negative and direct") << QJsonObject{{"size", -5}, {"direct", true}} << "too_large";
        QTest::newRow("fraction") << QJsonObject{{"size", 12.5}} << "too_large";
        QTest::newRow("text") << QJsonObject{{"size", "12"}} << "too_large";
        QTest::newRow("missing") << QJsonObject{} << "too_large";
        QTest::newRow("direct") << QJsonObject{{"size", 1000}, {"direct", true}} << "waiting";
    }

    void arrivingSizesPickTheStartingState()
    {
        QFETCH(QJsonObject, media);
        QFETCH(QString, state);
        QCOMPARE(SecretChats::arrivalState(media), state);
    }

    // A download starts only with three times the file's size free; short
    // of that the file waits, with no temporary file, until tried again.
    void aDownloadWaitsForRoomOnTheDisk()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        qint64 free = 2999;
        QStringList asked;
        h.bob.engine->freeSpace = [&](const QString &folder) {
            asked.append(folder);
            return free;
        };
        QVERIFY(fileWithoutRoom(h, chatId));
        const auto bobMedia = [&] { return lastOf(*h.bob.engine, chatId, "media"); };
        QVERIFY(asked.contains(EncryptedStore::plainDirectoryFor()));
        QVERIFY(QDir(EncryptedStore::plainDirectoryFor()).entryList(QDir::Files).isEmpty());
        QVERIFY(!bobMedia()->media().value("path").isString());

        free = 3000;
        runSync(h.bob.engine->retry(chatId, bobMedia()->id()));
        QCOMPARE(bobMedia()->media().value("state").toString(), QStringLiteral("ready"));
    }

    void pathUnsafeChatIdsNeverEnter()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        h.conversation->pushToUser("u2", "secret_chat.requested",
                                   QJsonObject{{"id", "../../evil"},
                                               {"status", "pending"},
                                               {"is_initiator", false},
                                               {"peer", QJsonObject{{"id", "u1"}}}});
        h.conversation->pushToUser("u2", "secret_chat.requested",
                                   QJsonObject{{"id", "fine_1"},
                                               {"status", "pending"},
                                               {"is_initiator", false},
                                               {"is_request", true},
                                               {"peer", QJsonObject{{"id", "u1"}}}});
        QVERIFY(
            QTest::qWaitFor([&] { return h.bob.engine->chat("fine_1").has_value(); }, kTestConditionLimitMs));
        QVERIFY(!h.bob.engine->chat("../../evil"));
        QCOMPARE(h.bob.engine->requests().size(), qsizetype(1));
    }

    void anUnavailableSecureStoreNeverWipesTheDatabase()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        runSync(h.bob.engine->sendText(chatId, QStringLiteral("keep me")));
        h.bob.close();
        const QString path = E2eStore::pathFor("u2");
        const qint64 size = QFileInfo(path).size();
        QVERIFY(size > 0);

        h.secure->failReads(true);
        QVERIFY_THROWS_EXCEPTION(SecureStoreException, h.bob.open(h.server));
        QCOMPARE(QFileInfo(path).size(), size);
        QVERIFY(h.secure->entries().contains("e2e.u2.db_key"));

        h.secure->failReads(false);
        h.bob.open(h.server);
        QCOMPARE(count(*h.bob.engine, chatId, "text"), 1);

        // A definite "absent" answer does start afresh.
        h.bob.close();
        h.secure->entries().remove("e2e.u2.pickle_key");
        h.bob.open(h.server);
        QVERIFY(!h.bob.engine->chat(chatId));
    }

    // With the chat's direct flag on, a file never reaches the server: the
    // peer fetches its ciphertext over a data channel, checks and seals it.
    void directMediaTravelsOverTheLink()
    {
        PeerConnection::setLocalAddresses({QStringLiteral("127.0.0.1")});
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        SecretDirectMedia annDirect(h.ann.engine.get(), h.ann.api.get());
        SecretDirectMedia bobDirect(h.bob.engine.get(), h.bob.api.get());
        const int before = h.ann.changes;
        h.ann.engine->setDirectMedia(chatId, true);
        QVERIFY(h.ann.engine->chat(chatId)->directMedia());
        QVERIFY(h.ann.changes > before);

        QByteArray bytes(300 * 1024, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        const QString source = h.data.filePath("notes.bin");
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        runSync(h.ann.engine->sendMedia(chatId, source));
        const std::optional<SecretMessage> sent = lastOf(*h.ann.engine, chatId, "media");
        QVERIFY(sent);
        QCOMPARE(sent->media().value("direct"), QJsonValue(true));
        const QString cipher = h.ann.engine->directPath(chatId, sent->id());
        QVERIFY(!cipher.endsWith(".kse"));

        auto bobState = [&] {
            const auto got = lastOf(*h.bob.engine, chatId, "media");
            return got ? got->media().value("state").toString() : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(bobState(), QStringLiteral("ready"), kTestConditionLimitMs);
        const SecretMessage got = *lastOf(*h.bob.engine, chatId, "media");
        QCOMPARE(got.id(), sent->id());
        const QString plain = h.plain.filePath("check.bin");
        QVERIFY(runSync(EncryptedStore::openFile(got.media().value("path").toString(), plain)));
        QFile kept(plain);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), bytes);
        // Nothing went through the server's media store.
        QVERIFY(h.secret->mediaIds().isEmpty());
        // The sender hears "done": its copy of the ciphertext goes.
        QTRY_COMPARE_WITH_TIMEOUT(lastOf(*h.ann.engine, chatId, "media")->media().value("state").toString(),
                                  QStringLiteral("ready"), kTestConditionLimitMs);
        QVERIFY(!QFileInfo::exists(cipher));
    }

    // A direct file that cannot be encrypted for the link raises from the
    // send and stays unsent: nothing goes to the server, now or on a retry.
    void aDirectFileNeverFallsBackToTheServer()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        h.ann.engine->setDirectMedia(chatId, true);
        const QString source = h.data.filePath("notes.bin");
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(4096, 'd')) == 4096);
        file.close();
        // The plain file goes once its sealed copy is kept, before the
        // direct ciphertext is made from it.
        connect(h.ann.engine.get(), &SecretChats::changed, h.ann.engine.get(), [&] {
            const auto m = lastOf(*h.ann.engine, chatId, "media");
            if (m && m->state() == QLatin1String("sending"))
                QFile::remove(source);
        });
        QVERIFY_THROWS_EXCEPTION(std::exception, runSync(h.ann.engine->sendMedia(chatId, source)));
        const SecretMessage kept = *lastOf(*h.ann.engine, chatId, "media");
        QCOMPARE(kept.state(), QStringLiteral("sending"));
        QCOMPARE(kept.media().value("state").toString(), QStringLiteral("uploading"));
        QVERIFY(!QFileInfo::exists(h.ann.engine->directPath(chatId, kept.id())));
        runSync(h.ann.engine->retry(chatId, kept.id()));
        QCOMPARE(lastOf(*h.ann.engine, chatId, "media")->state(), QStringLiteral("sending"));
        QVERIFY(h.secret->mediaIds().isEmpty());
    }

    // Control payloads of direct transfers name direct media only: a "sig"
    // or "ready" for a file that came through the server opens no link into
    // its record and asks for nothing.
    void transferPayloadsLeaveServerMediaAlone()
    {
        SecretHarness h;
        QVERIFY(h.startBoth());
        const QString chatId = h.establish();
        QVERIFY(!chatId.isEmpty());
        SecretDirectMedia bobDirect(h.bob.engine.get(), h.bob.api.get());
        h.bob.engine->freeSpace = [](const QString &) { return qint64(0); };
        QVERIFY(fileWithoutRoom(h, chatId));
        const auto bobMedia = [&] { return lastOf(*h.bob.engine, chatId, "media"); };
        // The record as a "failed" download would be: the state transfers act on.
        const SecretMessage failed = *bobMedia();
        h.bob.engine->setMediaState(chatId, failed.id(), QStringLiteral("failed"));
        const qsizetype sends = h.secret->sends().size();
        for (const char *action : {"sig", "ready"}) {
            bobDirect.transfers().onXfer(
                chatId, {{"id", failed.id()}, {"action", action}, {"sigs", QJsonArray{QJsonObject{}}}});
            QVERIFY2(!bobDirect.transfers().hasTransfer(failed.id()), action);
        }
        QTest::qWait(100);
        QCOMPARE(bobMedia()->media().value("state").toString(), QStringLiteral("failed"));
        QCOMPARE(h.secret->sends().size(), sends);
    }

    // The chat store starts the engine of its account when the server offers
    // secret chats, and the engine's changes reach the store's listeners.
    void theChatStoreStartsTheEngine_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::newRow("offered") << true;
        QTest::newRow("not offered") << false;
    }
    void theChatStoreStartsTheEngine()
    {
        QFETCH(bool, offered);
        SecretHarness h;
        QVERIFY(h.listen());
        h.secret->secretChatsEnabled = offered;
        h.server.route("GET", "/api/v1/users/me",
                       FakeResponse::data(QJsonObject{{"id", "u1"}, {"display_name", "Ann"}}));
        h.ann.api = std::make_unique<ApiService>(std::make_shared<FixedTokens>(h.ann.userId, h.ann.token));
        h.ann.api->setBaseUrl(h.server.origin());
        h.ann.ws = std::make_unique<WebSocketService>(h.ann.api.get());
        h.ann.ws->setBaseUrl(h.server.wsOrigin());
        auto store = std::make_unique<ChatsStore>(h.ann.api.get(), h.ann.ws.get(), nullptr);
        int changes = 0;
        connect(store.get(), &ChatsStore::changed, store.get(), [&changes] { ++changes; });
        // The engine's start is not waited for: the store's start (and the
        // socket's) completes while its key upload is still unanswered.
        h.server.setRouteFault("POST", "/api/v1/keys/upload", FakeFault::hang());
        runSync(store->start());
        if (!offered) {
            QVERIFY(!store->secretChats());
            return;
        }
        QVERIFY(store->secretChats());
        QCOMPARE(store->secretChats()->userId(), QStringLiteral("u1"));
        QTRY_VERIFY(h.ann.ws->isOpen());
        QTRY_COMPARE(h.server.pendingRequests().size(), 1);
        h.server.clearRouteFault("POST", "/api/v1/keys/upload");
        QVERIFY(h.server.answerPending(h.server.pendingRequests().first()));
        QTRY_VERIFY(h.server.pendingRequests().isEmpty());
        QVERIFY(!h.secret->deviceKeys(h.ann.deviceId).isEmpty());

        // Bob asks Ann for a chat: her store hears of it through the engine.
        h.bob.open(h.server);
        h.bob.start();
        const int before = changes;
        const SecretChat created = runSync(h.bob.engine->openOrCreate(h.ann.userId));
        QTRY_VERIFY_WITH_TIMEOUT(store->secretChats()->chat(created.id()).has_value(), kTestConditionLimitMs);
        QVERIFY(changes > before);
        // Signing out stops it.
        store->reset();
        QVERIFY(!store->secretChats());
        QTest::qWait(200);
    }
};

QTEST_MAIN(TestSecretChats)
#include "tst_secret_chats.moc"
