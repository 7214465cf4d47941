// A thread's message window as a collection: each change of the store
// reaches an item model as one ranged change (checked by
// QAbstractItemModelTester through a thin model), the index by id stays
// right, and a socket event or a stored send never resets.
#include "MessageWindowTestModel.h"
#include "StoreEventHarness.h"
#include "TestUtil.h"
#include "services/chats/MessageWindow.h"

#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QTest>

#include <functional>

using namespace StoreJson;

using WindowChange = std::function<void(MessageWindow &)>;
// QTest::addColumn and QFETCH carry values in a QVariant, so the std::function type must be known
// to the meta-type system.
Q_DECLARE_METATYPE(WindowChange)

namespace {

Message stored(const QString &id, qint64 sequence, const QJsonObject &extra = {})
{
    return Message::fromJson(JsonValue::fromQt(message(id, "c1", "u2", sequence, extra)));
}

// A send of this device not stored yet, shown under its client message id.
Message pending(const QString &clientId)
{
    // The client id serves as both id and clientMessageId: the first makes the row findable, the
    // second lets a stored copy with the same "client_message_id" take its place. No sequence is
    // set.
    MessageData data;
    data.id = clientId;
    data.chatId = QStringLiteral("c1");
    data.senderId = QStringLiteral("u1");
    data.type = QStringLiteral("text");
    data.clientMessageId = clientId;
    return Message::fromData(std::move(data));
}

// The window's "done" signals as short lines, in the order they came.
class WindowLog {
public:
    explicit WindowLog(MessageWindow *window)
    {
        // Makes one slot per signal name. The inner lambda copies the pointer, which is good for
        // the whole run because each name is a string literal. Both ends of a range are inclusive,
        // so two rows at the top read "insert 0-1".
        auto range = [this](const char *what) {
            return [this, what](int first, int last) {
                lines.append(QStringLiteral("%1 %2-%3").arg(QLatin1String(what)).arg(first).arg(last));
            };
        };
        QObject::connect(window, &MessageWindow::rowsInserted, window, range("insert"));
        QObject::connect(window, &MessageWindow::rowsRemoved, window, range("remove"));
        QObject::connect(window, &MessageWindow::rowsChanged, window, range("change"));
        QObject::connect(window, &MessageWindow::rowMoved, window, [this](int from, int to) {
            lines.append(QStringLiteral("move %1>%2").arg(from).arg(to));
        });
        // Logged apart from "change", so a test can tell a pending row taking its stored copy from
        // an ordinary edit.
        QObject::connect(window, &MessageWindow::pendingMerged, window,
                         [this](int row) { lines.append(QStringLiteral("merged %1").arg(row)); });
        QObject::connect(window, &MessageWindow::resetDone, window,
                         [this] { lines.append(QStringLiteral("reset")); });
    }
    QStringList lines;
};

// Goes from row to id and back to row, so a position left stale by an insert, move or removal
// shows up. An empty window passes.
bool indexMatchesRows(const MessageWindow &window)
{
    for (int row = 0; row < window.size(); ++row) {
        if (window.positionOf(window.at(row)->id) != row)
            return false;
    }
    return true;
}

} // namespace

class TestMessageWindow : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this slot with changesAreRanged by the _data suffix and runs that test once
    // per row added here.
    void changesAreRanged_data();
    void changesAreRanged();
    void socketEventsAndSendsAreRanged();
};

void TestMessageWindow::changesAreRanged_data()
{
    QTest::addColumn<WindowChange>("change");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("log");

    // The window before each change: m3, m4, m5 stored, then the pending send p1.
    QTest::newRow("page prepended") << WindowChange([](MessageWindow &w) {
        w.prependPage({stored("m1", 1), stored("m2", 2)});
    }) << QStringList{"m1", "m2", "m3", "m4", "m5", "p1"}
                                    << QStringList{"insert 0-1"};
    QTest::newRow("page prepended skips what is held") << WindowChange([](MessageWindow &w) {
        // m3 is held already, so only m2 goes in and the range shrinks to row 0.
        w.prependPage({stored("m2", 2), stored("m3", 3)});
    }) << QStringList{"m2", "m3", "m4", "m5", "p1"} << QStringList{"insert 0-0"};
    // Pending sends stay last: m6 takes row 3 and pushes p1 to row 4. A QCOMPARE that fails inside
    // these lambdas records the failure but returns from the lambda only.
    QTest::newRow("message appended before the pending send")
        << WindowChange([](MessageWindow &w) { QCOMPARE(w.append(stored("m6", 6)), 3); })
        << QStringList{"m3", "m4", "m5", "m6", "p1"} << QStringList{"insert 3-3"};
    QTest::newRow("a message held already is not appended again")
        << WindowChange([](MessageWindow &w) { QCOMPARE(w.append(stored("m4", 4)), -1); })
        << QStringList{"m3", "m4", "m5", "p1"} << QStringList{};
    // m35 shares sequence 3 with m3; it lands behind its equal and ahead of m4, at row 1.
    QTest::newRow("a late message goes to its sequence")
        << WindowChange([](MessageWindow &w) { w.append(stored("m35", 3)); })
        << QStringList{"m3", "m35", "m4", "m5", "p1"} << QStringList{"insert 1-1"};
    QTest::newRow("changed") << WindowChange([](MessageWindow &w) {
        QVERIFY(w.replace(stored("m4", 4, {{"body", "edited"}})));
    }) << QStringList{"m3", "m4", "m5", "p1"}
                             << QStringList{"change 1-1"};
    QTest::newRow("removed") << WindowChange([](MessageWindow &w) {
        // The unknown id zz is passed over and not counted. Rows 1 and 2 are neighbours, so they
        // leave as one range.
        QCOMPARE(w.remove({"m4", "m5", "zz"}), 2);
    }) << QStringList{"m3", "p1"}
                             << QStringList{"remove 1-2"};
    // Rows 0 and 2 do not touch, so there are two ranges. The higher goes first, which keeps the
    // lower row number valid for the second removal.
    QTest::newRow("removed in two runs") << WindowChange([](MessageWindow &w) {
        QCOMPARE(w.remove({"m3", "m5"}), 2);
    }) << QStringList{"m4", "p1"} << QStringList{"remove 2-2", "remove 0-0"};
    // The stored m6 names p1 as its client id, so row 3 changes identity in place, with no insert
    // or remove.
    QTest::newRow("pending merged with its stored copy") << WindowChange([](MessageWindow &w) {
        w.append(stored("m6", 6, {{"client_message_id", "p1"}}));
    }) << QStringList{"m3", "m4", "m5", "m6"} << QStringList{"merged 3"};
    // p2 joins behind p1 at row 4. Once stored it must stand before the remaining pending send, so
    // the row moves to 3 first and is merged there.
    QTest::newRow("second pending merged before the first") << WindowChange([](MessageWindow &w) {
        w.addPending(pending("p2"));
        w.append(stored("m6", 6, {{"client_message_id", "p2"}}));
    }) << QStringList{"m3", "m4", "m5", "m6", "p1"} << QStringList{"insert 4-4", "move 4>3", "merged 3"};
    // The messages are taken in the order given: m5 is held and changes at row 2, m7 goes in at
    // row 3, then m6 goes in at row 3 too and pushes m7 to row 4.
    QTest::newRow("catch-up merged") << WindowChange([](MessageWindow &w) {
        w.merge({stored("m5", 5, {{"body", "edited"}}), stored("m7", 7), stored("m6", 6)});
    }) << QStringList{"m3", "m4", "m5", "m6", "m7", "p1"}
                                     << QStringList{"change 2-2", "insert 3-3", "insert 3-3"};
    // The bound is inclusive: sequences 3 and 4 go, while p1, which has no sequence yet, stays.
    QTest::newRow("history dropped through a sequence")
        << WindowChange([](MessageWindow &w) { QCOMPARE(w.dropThrough(4), 2); }) << QStringList{"m5", "p1"}
        << QStringList{"remove 0-1"};
    QTest::newRow("pending removed") << WindowChange([](MessageWindow &w) { QVERIFY(w.removePending("p1")); })
                                     << QStringList{"m3", "m4", "m5"} << QStringList{"remove 3-3"};
    QTest::newRow("a fresh page keeps the pending send")
        << WindowChange([](MessageWindow &w) { w.load({stored("m9", 9)}); }) << QStringList{"m9", "p1"}
        << QStringList{"reset"};
    // Unlike load, clear drops the pending send too.
    QTest::newRow("reset on account switch") << WindowChange([](MessageWindow &w) {
        w.clear();
        QVERIFY(!w.isLoaded());
    }) << QStringList{} << QStringList{"reset"};
}

void TestMessageWindow::changesAreRanged()
{
    QFETCH(WindowChange, change);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, log);

    MessageWindow window(ThreadKey("c1"));
    // Added before the load, so the starting rows also depend on load keeping pending sends.
    window.addPending(pending("p1"));
    window.load({stored("m3", 3), stored("m4", 4), stored("m5", 5)});
    MessageWindowTestModel model(&window);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Attached after the setup, so the log holds only what the change itself causes.
    WindowLog seen(&window);

    change(window);
    QCOMPARE(model.ids(), rows);
    QCOMPARE(seen.lines, log);
    QVERIFY(indexMatchesRows(window));
    // Works because the pending ids here start with "p" and the stored ones with "m".
    for (int row = 0; row < window.size(); ++row)
        QCOMPARE(window.isPending(row), window.at(row)->id.startsWith(QLatin1Char('p')));
}

void TestMessageWindow::socketEventsAndSendsAreRanged()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1")}));
    // Given newest first; the window lists them by sequence, as the check of the ids below shows.
    h.loadWindow("c1", {message("m2", "c1", "u2", 2), message("m1", "c1", "u2", 1)});
    MessageWindow *window = h.store->window(ThreadKey("c1"));
    MessageWindowTestModel model(window);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    WindowLog seen(window);
    QCOMPARE(model.ids(), QStringList({"m1", "m2"}));

    // One event, one inserted row.
    QVERIFY(h.push("message.new", message("m3", "c1", "u2", 3)));
    QVERIFY(h.push("message.edited", message("m1", "c1", "u2", 1, {{"body", "edited"}})));
    QCOMPARE(seen.lines, QStringList({"insert 2-2", "change 0-0"}));

    // A send shows at once as a pending row, which takes the stored copy in
    // place when the server's echo arrives.
    seen.lines.clear();
    QList<QJsonObject> posted;
    // The request is recorded and then left hanging, so the send gets no answer and only the
    // pushed event can bring the stored copy.
    h.server().route("POST", "/api/v1/chats/{id}/messages", [&](const FakeRequest &r) {
        posted.append(r.jsonObject());
        FakeResponse held;
        held.fault = FakeFault::hang();
        return held;
    });
    auto sending = h.store->sendText("c1", "hello", {});
    // Checked without running the event loop: the pending row must be there when sendText returns.
    QCOMPARE(seen.lines, QStringList({"insert 3-3"}));
    QVERIFY(window->isPending(3));
    QTRY_COMPARE(posted.size(), 1);
    // The client id is made during the send, so it is read from the posted body; the echo must
    // carry the same one to be matched.
    const QString clientId = posted.first().value("client_message_id").toString();
    QCOMPARE(model.ids().last(), clientId);
    QVERIFY(h.push("message.new",
                   message("m4", "c1", "u1", 4, {{"body", "hello"}, {"client_message_id", clientId}})));
    // The log was not cleared since the send, so this shows the echo added one merge and no second
    // row.
    QCOMPARE(seen.lines, QStringList({"insert 3-3", "merged 3"}));
    QCOMPARE(model.ids(), QStringList({"m1", "m2", "m3", "m4"}));
    QVERIFY(!window->isPending(3));
    // The echo alone settles the outgoing text, though its POST is still unanswered.
    QVERIFY(h.store->outgoingTextsFor("c1").isEmpty());

    // The account switch resets the window.
    seen.lines.clear();
    // The window object stays in use across the reset: the log and the model still listen to the
    // same pointer.
    h.store->reset();
    QCOMPARE(seen.lines, QStringList({"reset"}));
    QCOMPARE(model.rowCount(), 0);
}

QTEST_MAIN(TestMessageWindow)
#include "tst_message_window.moc"
