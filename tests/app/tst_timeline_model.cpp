// The thread model under QAbstractItemModelTester while the store changes
// the window: the first page, an older page, arrivals, an own send from
// pending to stored, a failed send retried from its bubble, an edit, a
// deletion and an account reset. Each change must arrive ranged, never as a
// reset per event.
#include "ThreadHarness.h"
#include "features/thread/bubble/MessageBubbleDelegate.h"

#include <QtTest/QAbstractItemModelTester>

using namespace TimelineRoles;

class TestTimelineModel : public QObject {
    Q_OBJECT
private slots:
    void forwardsStoreChangesRanged();
    void failedSendIsRetriedFromItsBubble();
    void longWindowsRevealOlderRowsInSteps();
};

void TestTimelineModel::longWindowsRevealOlderRowsInSteps()
{
    ThreadHarness h;
    FakeConversation &c = *h.conv;
    c.messagePageSize = 400;
    c.addUser({"u2", "Bob Stone", {}, "bob"});
    const QString chat = c.addDirectChat("u1", "u2", "bob");
    for (int i = 1; i <= 400; ++i)
        c.addMessage(chat, "u2", QStringLiteral("line %1").arg(i));
    QVERIFY(h.start(1000, 700));
    TimelineModel model(h.store.get(), ChatsStore::threadKey(chat));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    runSync(h.store->loadMessages(chat));
    // The newest rows show first; the first shown row carries its day's line.
    QCOMPARE(model.rowCount(), 150);
    QCOMPARE(model.messageAt(0)->sequence, 251);
    QCOMPARE(model.index(0).data(DayStartRole).toBool(), true);
    QCOMPARE(model.rowOf(c.messages(chat).at(0).value("id").toString()), -1);
    // A jump reveals down from its target.
    const QList<QJsonObject> all = c.messages(chat);
    QVERIFY(model.revealMessage(all.at(2).value("id").toString()));
    QCOMPARE(model.rowCount(), 398);
    QCOMPARE(model.hiddenCount(), 2);
    QCOMPARE(model.index(1).data(DayStartRole).toBool(), false);
    // Changes among hidden rows stay hidden; shown rows keep their places.
    h.store->hideMessages(chat, {all.at(0).value("id").toString()});
    QCOMPARE(model.hiddenCount(), 1);
    QCOMPARE(model.rowCount(), 398);
    h.store->hideMessages(chat, {all.at(1).value("id").toString(), all.at(2).value("id").toString()});
    QCOMPARE(model.hiddenCount(), 0);
    QCOMPARE(model.rowCount(), 397);
    QCOMPARE(model.messageAt(0)->sequence, 4);
    // Near the top the rest is revealed before the store is asked.
    QVERIFY(model.revealMessage(all.at(300).value("id").toString()));
    QCOMPARE(model.rowCount(), 397);
    runSync(h.store->loadMessages(chat));
    QCOMPARE(model.hiddenCount(), 250);
    model.setOlderWanted(true);
    const int before = h.server.requestCount("GET", "/api/v1/chats/" + chat + "/messages");
    model.fetchMore({});
    QCOMPARE(model.hiddenCount(), 0); // in steps, the tester asking again after each
    QCOMPARE(model.messageAt(0)->sequence, 1);
    QCOMPARE(h.server.requestCount("GET", "/api/v1/chats/" + chat + "/messages"), before);
    QVERIFY(!model.canFetchMore({}));
}

void TestTimelineModel::forwardsStoreChangesRanged()
{
    ThreadHarness h;
    FakeConversation &c = *h.conv;
    c.addUser({"u2", "Bob Stone", {}, "bob"});
    const QString chat = c.addDirectChat("u1", "u2", "bob");
    for (int i = 1; i <= 80; ++i)
        c.addMessage(chat, i % 3 ? "u2" : "u1", QStringLiteral("line %1").arg(i));
    QVERIFY(h.start(1000, 700));
    TimelineModel model(h.store.get(), ChatsStore::threadKey(chat));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    runSync(h.store->loadMessages(chat));
    QCOMPARE(resets.size(), 1);
    QCOMPARE(model.rowCount(), 50);
    QVERIFY(!model.canFetchMore({})); // the gate is shut until the view asks
    model.setOlderWanted(true);
    QVERIFY(model.canFetchMore({}));
    QSignalSpy loading(&model, &TimelineModel::loadingOlderChanged);
    model.fetchMore({});
    QVERIFY(!model.canFetchMore({})); // one page at a time
    QTRY_COMPARE(model.rowCount(), 80);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted.last().at(1).toInt(), 0);
    QCOMPARE(inserted.last().at(2).toInt(), 29);
    QCOMPARE(loading.size(), 2);
    QVERIFY(!model.canFetchMore({})); // nothing older is left

    // An arrival is one insert at the end; an edit one change; a deletion for
    // everyone a change (the row shows its placeholder).
    c.postAs("u2", chat, "new one");
    QTRY_COMPARE(model.rowCount(), 81);
    QCOMPARE(inserted.last().at(1).toInt(), 80);
    const QString edited = model.messageAt(10)->id;
    changed.clear();
    c.editMessage(chat, edited, "edited text");
    QTRY_COMPARE(model.messageAt(10)->body, QString("edited text"));
    QVERIFY(std::any_of(changed.cbegin(), changed.cend(),
                        [](const QList<QVariant> &args) { return args.at(0).toModelIndex().row() == 10; }));

    // An own send: a pending row, then the stored copy in the same row.
    changed.clear();
    c.holdNextSends(1);
    ChatsStore::TextOptions options;
    runDetached(
        [](ChatsStore *store, QString id, ChatsStore::TextOptions o) -> QCoro::Task<> {
            co_await store->sendText(id, "mine", std::move(o));
        }(h.store.get(), chat, std::move(options)),
        "test", "send");
    QTRY_COMPARE(model.rowCount(), 82);
    QVERIFY(model.isPendingRow(81) || model.index(81).data(SendStateRole).toInt() == int(SendState::Stored));
    QCOMPARE(model.index(81).data(OutgoingRole).toBool(), true);
    QCOMPARE(model.index(81).data(SenderNameRole).toString(), QString("You"));
    c.releaseHeldSends();
    QTRY_COMPARE(model.index(81).data(SendStateRole).toInt(), int(SendState::Stored));
    QCOMPARE(model.rowCount(), 82);
    QCOMPARE(resets.size(), 1);
    QCOMPARE(removed.size(), 0);

    // Divider and highlight touch only their rows.
    changed.clear();
    model.setDividerSequence(model.messageAt(5)->sequence);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(model.index(5).data(UnreadDividerRole).toBool(), true);
    model.setHighlightId(model.messageAt(7)->id);
    model.setHighlightId(model.messageAt(8)->id);
    QCOMPARE(model.index(7).data(HighlightRole).toBool(), false);
    QCOMPARE(model.index(8).data(HighlightRole).toBool(), true);

    // The account goes: one reset.
    h.store->reset();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(resets.size(), 2);
}

void TestTimelineModel::failedSendIsRetriedFromItsBubble()
{
    ThreadHarness h;
    FakeConversation &c = *h.conv;
    c.addUser({"u2", "Bob Stone", {}, "bob"});
    const QString chat = c.addDirectChat("u1", "u2", "bob");
    c.addMessage(chat, "u2", "hello");
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    QAbstractItemModelTester tester(h.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    h.server.route("POST", "/api/v1/chats/" + chat + "/messages",
                   FakeResponse::error(422, "message_rejected", "This message can't be sent."));
    QVERIFY(h.send("will fail"));
    QTRY_COMPARE(h.model()->index(1).data(SendStateRole).toInt(), int(SendState::Failed));
    QCOMPARE(h.model()->index(1).data(SendErrorRole).toString(), QString("This message can't be sent."));
    QVERIFY(h.model()->index(1).data(Qt::AccessibleTextRole).toString().endsWith("not sent"));
    const QString clientId = h.model()->messageAt(1)->id;
    // The server takes it now; the bubble's retry sends it again.
    h.server.removeRoute("POST", "/api/v1/chats/" + chat + "/messages");
    emit h.screen->delegate()->retryRequested(clientId);
    QTRY_COMPARE(h.model()->index(1).data(SendStateRole).toInt(), int(SendState::Stored));
    QCOMPARE(h.model()->messageAt(1)->body, QString("will fail"));
    QCOMPARE(h.model()->rowCount(), 2);
}

QTEST_MAIN(TestTimelineModel)
#include "tst_timeline_model.moc"
