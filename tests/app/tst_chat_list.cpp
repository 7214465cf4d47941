// The chat list as a collection: each change of the store reaches an item
// model as one ranged change (checked by QAbstractItemModelTester through a
// thin model), the index by id stays right, and a socket event never resets.
#include "ChatListTestModel.h"
#include "StoreEventHarness.h"
#include "TestUtil.h"
#include "models/ChatListFilter.h"
#include "models/ChatListModel.h"
#include "services/chats/ChatList.h"

#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QTest>

#include <functional>

using namespace StoreJson;

using ListChange = std::function<void(ChatList &)>;
Q_DECLARE_METATYPE(ListChange)

namespace {

// A group chat whose newest message came at 10:mm:ss on 1 December 2026.
Chat rowAt(const QString &id, int minute, int second = 0, bool pinned = false)
{
    const QString at = QStringLiteral("2026-12-01T10:%1:%2Z")
                           .arg(minute, 2, 10, QLatin1Char('0'))
                           .arg(second, 2, 10, QLatin1Char('0'));
    return Chat::fromJson(JsonValue::fromQt(chat(id, {{"last_message_at", at}, {"pinned", pinned}})));
}

Chat::Changes newestAt(int minute)
{
    return {.lastMessageAt = QDateTime(QDate(2026, 12, 1), QTime(10, minute), Qt::UTC)};
}

// The list's "done" signals as short lines, in the order they came.
class ListLog {
public:
    explicit ListLog(ChatList *list)
    {
        auto range = [this](const char *what) {
            return [this, what](int first, int last) {
                lines.append(QStringLiteral("%1 %2-%3").arg(QLatin1String(what)).arg(first).arg(last));
            };
        };
        QObject::connect(list, &ChatList::rowsInserted, list, range("insert"));
        QObject::connect(list, &ChatList::rowsRemoved, list, range("remove"));
        QObject::connect(list, &ChatList::rowsChanged, list, [this](int first, int last, ChatList::Fields) {
            lines.append(QStringLiteral("change %1-%2").arg(first).arg(last));
        });
        QObject::connect(list, &ChatList::rowMoved, list, [this](int from, int to) {
            lines.append(QStringLiteral("move %1>%2").arg(from).arg(to));
        });
        QObject::connect(list, &ChatList::resetDone, list, [this] { lines.append(QStringLiteral("reset")); });
    }
    QStringList lines;
};

bool indexMatchesRows(const ChatList &list)
{
    for (int row = 0; row < list.size(); ++row) {
        if (list.rowOf(list.at(row)->id) != row)
            return false;
    }
    return true;
}

} // namespace

class TestChatList : public QObject {
    Q_OBJECT
private slots:
    void changesAreRanged_data();
    void changesAreRanged();
    void socketEventsAreRanged();
    void filterFollowsChanges_data() { changesAreRanged_data(); }
    void filterFollowsChanges();
    void repeatedChatKeepsItsFirstCopy_data();
    void repeatedChatKeepsItsFirstCopy();
};

void TestChatList::changesAreRanged_data()
{
    QTest::addColumn<ListChange>("change");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QStringList>("log");

    // The list before each change: p (pinned), a 10:05, b 10:04, c 10:03, d 10:02.
    QTest::newRow("insert in its place")
        << ListChange([](ChatList &l) { l.insert(rowAt("e", 3, 30)); })
        << QStringList{"p", "a", "b", "e", "c", "d"} << QStringList{"insert 3-3"};
    QTest::newRow("insert a chat already listed does nothing")
        << ListChange([](ChatList &l) { QCOMPARE(l.insert(rowAt("c", 9)), -1); })
        << QStringList{"p", "a", "b", "c", "d"} << QStringList{};
    QTest::newRow("move on a new message")
        << ListChange([](ChatList &l) { QCOMPARE(l.update("d", ChatList::Field::Preview, newestAt(10)), 1); })
        << QStringList{"p", "d", "a", "b", "c"} << QStringList{"change 4-4", "move 4>1"};
    QTest::newRow("a new message in the top row moves nothing")
        << ListChange([](ChatList &l) { l.update("a", ChatList::Field::Preview, newestAt(10)); })
        << QStringList{"p", "a", "b", "c", "d"} << QStringList{"change 1-1"};
    QTest::newRow("an older preview put back moves down")
        << ListChange([](ChatList &l) { l.update("a", ChatList::Field::Preview, newestAt(1)); })
        << QStringList{"p", "b", "c", "d", "a"} << QStringList{"change 1-1", "move 1>4"};
    QTest::newRow("counts change in place") << ListChange([](ChatList &l) {
        l.update("b", ChatList::Field::Unread, Chat::Changes{.unreadCount = 3});
    }) << QStringList{"p", "a", "b", "c", "d"}
                                            << QStringList{"change 2-2"};
    QTest::newRow("update of a chat not listed") << ListChange([](ChatList &l) {
        QCOMPARE(l.update("zz", ChatList::Field::Unread, Chat::Changes{.unreadCount = 3}), -1);
    }) << QStringList{"p", "a", "b", "c", "d"} << QStringList{};
    QTest::newRow("remove") << ListChange([](ChatList &l) { QVERIFY(l.remove("b")); })
                            << QStringList{"p", "a", "c", "d"} << QStringList{"remove 2-2"};
    QTest::newRow("pinned goes after the pinned rows") << ListChange([](ChatList &l) {
        l.update("c", ChatList::Field::Pinned, Chat::Changes{.pinned = true});
    }) << QStringList{"p", "c", "a", "b", "d"} << QStringList{"change 3-3", "move 3>1"};
    QTest::newRow("unpinned goes by its activity") << ListChange([](ChatList &l) {
        l.update("p", ChatList::Field::Pinned, Chat::Changes{.pinned = false});
    }) << QStringList{"a", "b", "c", "d", "p"} << QStringList{"change 0-0", "move 0>4"};
    QTest::newRow("reset on account switch")
        << ListChange([](ChatList &l) { l.reset(); }) << QStringList{} << QStringList{"reset"};
    QTest::newRow("a fresh first page keeps the rows it still has")
        << ListChange([](ChatList &l) {
               l.assign({rowAt("d", 2), rowAt("x", 3), rowAt("a", 5), rowAt("d", 9)});
           })
        << QStringList{"a", "x", "d"}
        << QStringList{"remove 3-3", "remove 2-2", "remove 0-0", "insert 1-1", "change 0-2"};
    QTest::newRow("a fresh first page in a new order")
        << ListChange([](ChatList &l) {
               l.assign({rowAt("a", 1), rowAt("b", 4), rowAt("c", 3), rowAt("d", 2), rowAt("p", 0, 0, true)});
           })
        << QStringList{"p", "b", "c", "d", "a"}
        << QStringList{"move 2>1", "move 3>2", "move 4>3", "change 0-4"};
    QTest::newRow("the next page") << ListChange([](ChatList &l) {
        l.appendPage({rowAt("c", 3), rowAt("y", 0), rowAt("z", 4)});
    }) << QStringList{"p", "a", "b", "z", "c", "d", "y"}
                                   << QStringList{"insert 5-5", "insert 3-3"};
    QTest::newRow("a chat fetched again")
        << ListChange([](ChatList &l) { l.upsert(rowAt("c", 5)); }) << QStringList{"p", "c", "a", "b", "d"}
        << QStringList{"change 3-3", "move 3>1"};
}

void TestChatList::changesAreRanged()
{
    QFETCH(ListChange, change);
    QFETCH(QStringList, order);
    QFETCH(QStringList, log);

    ChatList list;
    list.reset({rowAt("b", 4), rowAt("d", 2), rowAt("a", 5), rowAt("p", 0, 0, true), rowAt("c", 3)});
    ChatListTestModel model(&list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    ListLog seen(&list);

    change(list);
    QCOMPARE(model.ids(), order);
    QCOMPARE(seen.lines, log);
    QVERIFY(indexMatchesRows(list));
}

// A page that repeats a chat keeps its first copy, whichever way the rows
// arrive; the first copy is the older one, which sorts below b where the
// later copy would sort above it.
void TestChatList::repeatedChatKeepsItsFirstCopy_data()
{
    QTest::addColumn<ListChange>("change");
    const QList<Chat> page{rowAt("a", 1), rowAt("b", 4), rowAt("a", 9)};
    QTest::newRow("reset") << ListChange([page](ChatList &l) { l.reset(page); });
    QTest::newRow("first page into an empty list") << ListChange([page](ChatList &l) { l.assign(page); });
    QTest::newRow("first page over a listed chat") << ListChange([page](ChatList &l) {
        l.reset({rowAt("b", 2)});
        l.assign(page);
    });
}

void TestChatList::repeatedChatKeepsItsFirstCopy()
{
    QFETCH(ListChange, change);
    ChatList list;
    change(list);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0)->id, QStringLiteral("b"));
    QCOMPARE(list.at(1)->id, QStringLiteral("a"));
    QCOMPARE(list.at(1)->lastMessageAt, QDateTime(QDate(2026, 12, 1), QTime(10, 1), Qt::UTC));
    QVERIFY(indexMatchesRows(list));
    QCOMPARE(list.rowOf(QStringLiteral("a")), 1);
}

// A tab's filter follows the same changes with its own ranged changes: its
// rows are always the source's accepted rows in the source's order.
void TestChatList::filterFollowsChanges()
{
    QFETCH(ListChange, change);
    QFETCH(QStringList, order);

    ChatList list;
    list.reset({rowAt("b", 4), rowAt("d", 2), rowAt("a", 5), rowAt("p", 0, 0, true), rowAt("c", 3)});
    ChatListModel model(&list, nullptr);
    ChatListFilter filter;
    filter.setSourceModel(&model);
    const QSet<QString> folder{"p", "a", "c", "x", "z"};
    filter.setFolder(folder);
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::QtTest);
    int resets = 0;
    connect(&filter, &QAbstractItemModel::modelReset, this, [&resets] { ++resets; });
    auto shown = [&filter] {
        QStringList ids;
        for (int row = 0; row < filter.rowCount(); ++row)
            ids.append(filter.index(row, 0).data(ChatListModel::IdRole).toString());
        return ids;
    };
    auto wanted = [&folder](QStringList ids) {
        ids.removeIf([&folder](const QString &id) { return !folder.contains(id); });
        return ids;
    };

    change(list);
    QCOMPARE(shown(), wanted(order));
    QCOMPARE(resets, order.isEmpty() ? 1 : 0);
    for (int row = 0; row < filter.rowCount(); ++row)
        QCOMPARE(filter.mapFromSource(filter.mapToSource(filter.index(row, 0))).row(), row);

    // A member archived leaves the tab; put back, it returns in its place.
    if (list.contains("a")) {
        list.update("a", ChatList::Field::Archived, Chat::Changes{.archived = true});
        QVERIFY(!shown().contains("a"));
        list.update("a", ChatList::Field::Archived, Chat::Changes{.archived = false});
        QCOMPARE(shown(), wanted(order));
    }
}

void TestChatList::socketEventsAreRanged()
{
    StoreEventHarness h;
    QJsonArray chats;
    for (int i = 1; i <= 5; ++i)
        chats.append(chat(QStringLiteral("c%1").arg(i),
                          {{"last_message_at", QStringLiteral("2026-12-01T09:0%1:00Z").arg(i)}}));
    QVERIFY(h.start(chats));
    ChatList *list = h.store->chatList();
    ChatListTestModel model(list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    ListLog seen(list);
    QCOMPARE(model.ids(), QStringList({"c5", "c4", "c3", "c2", "c1"}));

    // One new message: its row changes and moves to the top; nothing resets.
    QVERIFY(h.push("message.new", message("m1", "c1", "u2", 1)));
    QCOMPARE(seen.lines, QStringList({"change 4-4", "move 4>0"}));
    QCOMPARE(model.ids(), QStringList({"c1", "c5", "c4", "c3", "c2"}));
    QCOMPARE(model.data(model.index(0), ChatListTestModel::kUnreadRole).toLongLong(), 1);

    seen.lines.clear();
    QVERIFY(h.push("chat.updated", {{"chat_id", "c4"}, {"name", "Renamed"}}));
    QVERIFY(h.push("draft.updated", {{"chat_id", "c3"}, {"body", "later"}}));
    QVERIFY(h.push("chat.deleted", {{"chat_id", "c5"}}));
    QCOMPARE(seen.lines, QStringList({"change 2-2", "change 3-3", "remove 1-1"}));
    QCOMPARE(h.store->chatById("c4").value()->name, QStringLiteral("Renamed"));

    seen.lines.clear();
    h.store->reset();
    QCOMPARE(seen.lines, QStringList({"reset"}));
    QCOMPARE(model.rowCount(), 0);
}

QTEST_MAIN(TestChatList)
#include "tst_chat_list.moc"
