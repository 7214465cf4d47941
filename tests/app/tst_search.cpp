// Global search: local ranking and snippets, the recent-search store, and the
// search screen against the fake server (debounce, stale answers, scopes,
// de-duplication, opening and recording results, the downloads tab), drawn
// in both themes.
#include "FakeSearch.h"
#include "HomeHarness.h"
#include "PaintedArea.h"
#include "PngBytes.h"
#include "ScreenShot.h"
#include "core/config/Preferences.h"
#include "core/net/ApiException.h"
#include "core/storage/EncryptedStore.h"
#include "features/drive/ShareLinkScreen.h"
#include "features/home/ChatListView.h"
#include "features/home/HomeShell.h"
#include "features/home/HomeSignals.h"
#include "features/links/DeepLinkRouter.h"
#include "features/links/JoinChatSheet.h"
#include "features/search/DownloadsList.h"
#include "features/search/RowPaint.h"
#include "features/search/SearchScopeTabs.h"
#include "features/search/SearchScreen.h"
#include "features/search/SearchStartPage.h"
#include "models/LocalSearchIndex.h"
#include "models/SearchRanking.h"
#include "models/SearchResultsModel.h"
#include "records/JsonValue.h"
#include "services/media/CachedImage.h"
#include "services/media/DownloadsStore.h"
#include "services/media/FileOpener.h"
#include "services/search/RecentSearches.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/icons/Icons.h"
#include "widgets/state/SkeletonList.h"
#include "widgets/state/SpinnerTicker.h"
#include "widgets/text/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtTest/QAbstractItemModelTester>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace {

// Sends the given fields through the fake server's chat builder and then the app's own decoder, so
// a test can name just the fields it is about and still gets a Chat built the way the app builds
// one from JSON.
Chat chatOf(const QJsonObject &json)
{
    return Chat::fromQt(FakeSearch::chat(json));
}

// Chats made here and in direct() share one creation time, so age cannot decide an order in the
// ranking tests. Pass "channel" as the type to get a channel with the same fields, as
// scopesAndDedup() does.
Chat group(const QString &id, const QString &name, const QString &type = QStringLiteral("group"))
{
    return chatOf({{"id", id}, {"type", type}, {"name", name}, {"created_at", "2026-01-01T00:00:00Z"}});
}

// A direct chat has no name of its own here: what can be matched is the peer's display name and
// username. Without a username the key is left out of the JSON instead of being sent as an empty
// string.
Chat direct(const QString &id, const QString &peerId, const QString &peerName, const QString &username = {})
{
    QJsonObject peer{{"id", peerId}, {"display_name", peerName}};
    if (!username.isEmpty())
        peer.insert("username", username);
    return chatOf({{"id", id}, {"type", "direct"}, {"peer", peer}, {"created_at", "2026-01-01T00:00:00Z"}});
}

// Keeps the order of the list, so comparing the result checks the ranking as well as the choice of
// chats.
QStringList ids(const QList<Chat> &chats)
{
    QStringList out;
    for (const Chat &c : chats)
        out.append(c->id);
    return out;
}

// Lists the keys from row 0 down, section headers and status rows included. One comparison
// therefore covers sections, order and missing duplicates, and the position of a key in this list
// is its row in the model.
QStringList rowKeys(const SearchResultsModel *model)
{
    QStringList keys;
    for (int i = 0; i < model->rowCount(); ++i)
        keys.append(model->rowAt(i).key);
    return keys;
}

// A home harness with search routes on its fake server and a private directory for the encrypted
// store. Seed users and chats through conv, call start(), then open the search; answers can be
// changed on the search member at any point before the request they are meant for.
struct SearchHarness : HomeHarness {
    // Holds what the search routes answer with: results, contacts, invites, joins and names, plus
    // hold to keep answers back and searchError to refuse. It is made in the constructor body,
    // when the base class has already built the server it needs.
    std::unique_ptr<FakeSearch> search;
    // Holds the records written during one test, such as the recent searches, and is deleted
    // together with the harness.
    QTemporaryDir data;
    SearchHarness()
    {
        search = std::make_unique<FakeSearch>(server);
        // The directory setting is static and reaches past this object, so the path is captured by
        // value and the destructor has to take the setting back.
        EncryptedStore::setDirectoryFor([dir = data.path()] { return dir; });
    }
    // The destructor body runs before the members are destroyed, so the store stops pointing at
    // the directory before data deletes it.
    ~SearchHarness() { EncryptedStore::setDirectoryFor({}); }

    // Opens the search as a page on the navigator and returns it, or null if no search screen
    // reaches the top in time. It also narrows a window that was started wide, which
    // renderScreens() relies on for its last picture.
    SearchScreen *openNarrowSearch()
    {
        shell->resize(700, 800);
        window->resize(700, 800);
        // Lets the event loop deliver the resize before the search is opened, because the layout
        // decides whether the search becomes a page or sits in the pane.
        QTest::qWait(50);
        list()->openSearch();
        SearchScreen *screen = nullptr;
        (void)QTest::qWaitFor(
            [&] { return (screen = qobject_cast<SearchScreen *>(navigator->top())) != nullptr; });
        return screen;
    }
    // Sends one key event per character, so the field changes step by step as under a real user.
    // The text is added to what is already there: "ab" followed by "c" searches for "abc". Clear
    // the field first to start a new query.
    void type(SearchScreen *screen, const QString &text)
    {
        screen->field()->setFocus();
        QTest::keyClicks(screen->field(), text);
    }
    // Counts from the start of the harness and is not reset between steps, so later steps compare
    // with the running total or with a count taken just before.
    int searchRequests() const { return int(server.requests("GET", "/api/v1/search").size()); }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. The tests share process-wide settings (theme,
// store directory, writer, downloads source, launcher), so a test that changes one puts it back.
class TestSearch : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and each data row. A failed check returns from its test at
    // once, so a failing writer installed there could still be in place; this puts the default one
    // back.
    void init() { RecentSearches::setWriter({}); }

    void rankingTable_data();
    void rankingTable();
    void snippetTable_data();
    void snippetTable();
    void scopesAndDedup();
    void messagesHeader();

    void recentStoreRules();
    void recentStoreLegacyAndAccounts();
    void recentWriteFailureRaises();

    void typingDebouncesAndDropsStaleAnswers();
    void globalSearchSpinnerTurns();
    void failuresShowErrorAndRetry();
    void tabsAndDownloadsTab();
    void openingRecordsRecents();
    void recentWriteFailureKeepsShownList();
    void startPagePeopleStrip();
    void downloadsOpenOutcomes();
    void joinSheetFromLinks();

    void deepLinksRouted();
    void linkRefusalsKeepTheirWords_data();
    void linkRefusalsKeepTheirWords();
    void joinedChatIsListedAndOpened();
    void latePhotoRepaintsOnlyItsRow();
    void downloadRowsShowAFileCutAtItsEnd();
    void localChatsShowTheOpenChat();
    void renderScreens_data();
    void renderScreens();
};

// For "bel", Bella starts with the query (rank 0), Anna Bell and Zed Bellamy have a later word
// starting with it (rank 1), and Isabel has it inside a word (rank 2). Equal ranks keep the order
// of the input list, which is why b comes before e and the whole reads a, b, e, c.
void TestSearch::rankingTable_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    // The chats: a Bella, b Anna Bell, c Isabel, d (peer @anna), e Zed Bellamy.
    QTest::newRow("word and inside ranks") << "bel" << QStringList{"a", "b", "e", "c"};
    // The query becomes "ann". Anna Bell matches by name and Dora by the username anna; both have
    // rank 0, so the input order puts b before d.
    QTest::newRow("at-sign dropped, username rank 0") << "@ann" << QStringList{"b", "d"};
    QTest::newRow("upper case") << "ANN" << QStringList{"b", "d"};
    // Once the at-sign is dropped nothing is left to look for. An empty query must give an empty
    // list and not the whole list, which the blank row checks too.
    QTest::newRow("lone at-sign finds nothing") << "@" << QStringList{};
    QTest::newRow("blank") << "   " << QStringList{};
    QTest::newRow("no match") << "xyz" << QStringList{};
}

// Runs each row through two paths, ranking a plain list and asking a prepared index, against the
// same expected list. A change to the matching rules in one path alone makes this test fail.
void TestSearch::rankingTable()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    const QList<Chat> chats{group("a", "Bella"), group("b", "Anna Bell"), group("c", "Isabel"),
                            direct("d", "p1", "Dora", "anna"), group("e", "Zed Bellamy")};
    // chatKeys supplies the texts a chat is matched by. Dora is found through "anna", so the
    // peer's username has to be among them along with the name.
    const QList<Chat> ranked = SearchRanking::rankMatches(chats, query, LocalSearchIndex::chatKeys);
    QCOMPARE(ids(ranked), expected);
    // The prepared index ranks the same way.
    LocalSearchIndex index;
    index.setChats(chats);
    QCOMPARE(ids(index.search(query, LocalSearchIndex::Scope::forKey("all")).chats), expected);
    // A lower number is a better match. Here "bel" starts the second word, which gives 1; the
    // start of the whole text would give 0.
    QCOMPARE(SearchRanking::matchRank("anna bell", "bel"), std::optional<int>(1));
    QCOMPARE(SearchRanking::matchRank("isabel", "bel"), std::optional<int>(2));
    // "bel" occurs at index 3, inside a word, and again at index 7, at the start of one. The
    // better rank must win, so a scan may not settle for the first occurrence it meets.
    QCOMPARE(SearchRanking::matchRank("isabel bel", "bel"), std::optional<int>(1));
}

// The rows cover where a snippet begins. In the row cut at a blank, the match starts at index 39
// and the last blank at or before 39 - 20 = 19 is at 19 itself, so the snippet goes on from index
// 20, "eeee", behind an ellipsis.
void TestSearch::snippetTable_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");
    const QString forty = QStringLiteral("one two three four five six seven eig"); // 37 units
    // Runs of blanks and line breaks become one blank. After that the match is at index 15, near
    // enough to the start that nothing is cut and no ellipsis is added.
    QTest::newRow("short stays") << "see you at  \n the  station"
                                 << "station"
                                 << "see you at the station";
    // Without a match there is no place to cut around, so the text comes back whole.
    QTest::newRow("absent stays") << "plain text"
                                  << "zzz"
                                  << "plain text";
    // Match at 40: cut after the last blank at or before 20.
    QTest::newRow("cut at a blank") << (QStringLiteral("aaaa bbbb cccc dddd eeee ffff gggg hhh ") + "target")
                                    << "target" << QStringLiteral("\u2026eeee ffff gggg hhh target");
    // The match is at index 40 with no blank before it, so the cut falls at 40 - 20 = 20 and
    // leaves twenty letters in front. The query is in upper case to show that case is ignored
    // while the snippet keeps the case of the body.
    QTest::newRow("no blank: from p - 20")
        << (QString(40, QLatin1Char('x')) + "target") << "TARGET"
        << QStringLiteral("\u2026") + QString(20, QLatin1Char('x')) + "target";
    Q_UNUSED(forty);
}

void TestSearch::snippetTable()
{
    QFETCH(QString, body);
    QFETCH(QString, query);
    QFETCH(QString, expected);
    QCOMPARE(SearchRanking::searchSnippet(body, query), expected);
}

// De-duplication happens in two stages. The index drops contacts who already appear as the peer of
// a matching direct chat; its hits then become the state of the model, which drops server hits
// that repeat a local row.
void TestSearch::scopesAndDedup()
{
    LocalSearchIndex index;
    // The three names all begin with "ann", so they have the same rank and are expected in this
    // order. They are of three types, direct, group and channel, so that the scopes have something
    // to leave out.
    index.setChats({direct("d1", "u7", "Annabel Lee"), group("g1", "Annual report"),
                    group("ch1", "Anniversary news", "channel")});
    const auto contact = [](const QString &id, const QString &name) {
        return Contact::fromJson(JsonValue::fromQt(FakeSearch::contact(FakeSearch::user(id, name))));
    };
    index.setContacts({contact("u7", "Annabel Lee"), contact("u8", "Anne Other")});
    // A contact who is the peer of a matching direct chat is listed under chats only.
    LocalSearchIndex::Hits all = index.search("ann", LocalSearchIndex::Scope::forKey("all"));
    QCOMPARE(ids(all.chats), (QStringList{"d1", "g1", "ch1"}));
    // Annabel Lee (u7) matches as a contact as well, but she is the peer of d1 and so is listed
    // there alone. Anne Other (u8) has no chat and stays.
    QCOMPARE(all.contacts.size(), 1);
    QCOMPARE(all.contacts[0].user.id, QStringLiteral("u8"));
    // "chats": groups only, no contacts; "messages": nothing local.
    LocalSearchIndex::Hits chats = index.search("ann", LocalSearchIndex::Scope::forKey("chats"));
    // The direct chat d1 and the channel ch1 match the text too but do not belong to this scope.
    QCOMPARE(ids(chats.chats), QStringList{"g1"});
    QVERIFY(chats.contacts.isEmpty());
    QVERIFY(index.search("ann", LocalSearchIndex::Scope::forKey("messages")).chats.isEmpty());

    // Server hits already shown locally are not repeated.
    SearchResultsModel model;
    // Watches the model's signals and structure and reports a breach as a test failure. It has to
    // be attached before setState() so that it sees the rows being put in.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    SearchResultsModel::State state;
    state.query = "ann";
    state.localChats = all.chats;
    state.contacts = all.contacts;
    SearchResults results;
    // u7 is already shown through the direct chat d1 and u8 as a contact, so u9 is the one person
    // left for the server section. In the same way g1 is a local chat and g2 is left.
    results.users = {PublicUser::fromJson(JsonValue::fromQt(FakeSearch::user("u7", "Annabel Lee"))),
                     PublicUser::fromJson(JsonValue::fromQt(FakeSearch::user("u8", "Anne Other"))),
                     PublicUser::fromJson(JsonValue::fromQt(FakeSearch::user("u9", "Annika", "annika")))};
    results.chats = {group("g1", "Annual report"), group("g2", "Anna's book club")};
    state.results = results;
    model.setState(state);
    // The keys also fix the order of the sections: local chats, contacts, then the server's hits
    // with chats before people. Headers are rows of their own, and their keys contain the title
    // they show.
    QCOMPARE(rowKeys(&model),
             (QStringList{"search-section-Chats", "local-chat-d1", "local-chat-g1", "local-chat-ch1",
                          "search-section-Contacts", "local-contact-u8", "search-section-Global search",
                          "server-chat-g2", "server-person-u9"}));
    QCOMPARE(model.rowAt(model.rowOfKey("server-chat-g2")).subtitle, QStringLiteral("Not a member"));
    QCOMPARE(model.rowAt(model.rowOfKey("server-person-u9")).subtitle, QStringLiteral("@annika"));
    QCOMPARE(model.rowAt(model.rowOfKey("server-person-u9")).kind, SearchResultsModel::Kind::ServerPerson);
}

// One message takes the singular, and at 15 the count gets a plus sign, so the header no longer
// claims an exact number.
void TestSearch::messagesHeader()
{
    QCOMPARE(SearchResultsModel::messagesHeader(1), QStringLiteral("1 message found"));
    QCOMPARE(SearchResultsModel::messagesHeader(3), QStringLiteral("3 messages found"));
    QCOMPARE(SearchResultsModel::messagesHeader(15), QStringLiteral("15+ messages found"));
}

// Works on the store without any window, in a directory of its own. The steps build on each other,
// each one starting from the record the step before has left.
void TestSearch::recentStoreRules()
{
    QTemporaryDir dir;
    EncryptedStore::setDirectoryFor([d = dir.path()] { return d; });
    const QString account = QStringLiteral("acc-rules");
    // Never searched: empty, and no record is made.
    QVERIFY(runSync(RecentSearches::load(account)).isEmpty());
    // Opened under the name the recent searches are stored under, to find the path of the
    // account's record. The path is used to check that no file exists and later to plant text by
    // hand.
    EncryptedStore store(QStringLiteral("recent-search"));
    // Reading must not leave a trace: an account that has never searched gets an empty list
    // without a file being created.
    QVERIFY(!QFile::exists(store.recordPath(account)));
    // 21 distinct entries keep the newest 20; re-adding moves to the front with new fields.
    for (int i = 0; i < 21; ++i)
        runSync(RecentSearches::add(account,
                                    {"group", QString::number(i), QStringLiteral("G%1").arg(i), {}, {}, i}));
    // The loop adds ids 0 to 20, and the 21st entry pushes out "0". Adding "5" again replaces the
    // old entry, so the length stays at 20, the new title is in front and "5" occurs once.
    QList<RecentSearch> list = runSync(RecentSearches::add(account, {"group", "5", "Renamed", {}, {}, 9}));
    QCOMPARE(list.size(), 20);
    QCOMPARE(list.first().title, QStringLiteral("Renamed"));
    QCOMPARE(std::count_if(list.begin(), list.end(), [](const RecentSearch &e) { return e.id == "5"; }), 1);
    QVERIFY(std::none_of(list.begin(), list.end(), [](const RecentSearch &e) { return e.id == "0"; }));
    // The list returned by add() must equal what a fresh read finds, since the screen shows such
    // lists without reading the record again.
    QCOMPARE(runSync(RecentSearches::load(account)), list);
    list = runSync(RecentSearches::remove(account, "5"));
    QCOMPARE(list.size(), 19);
    QVERIFY(runSync(RecentSearches::clear(account)).isEmpty());
    QVERIFY(runSync(RecentSearches::load(account)).isEmpty());

    // The stored text: the six keys in their fixed order, compact.
    const RecentSearch user{"user", "u1", "Ann", std::nullopt, std::nullopt, 0};
    // Compared byte for byte, so a change in key order or spacing fails here. Absent optional
    // values are written as null and are not left out.
    QCOMPARE(
        RecentSearches::encode({user}),
        QByteArray(
            R"([{"kind":"user","id":"u1","title":"Ann","avatar_url":null,"description":null,"member_count":0}])"));
    // Reading rules: a missing title reads empty, 3.7 members read 3; an entry without kind spoils the list.
    runSync(EncryptedStore::writeBytes(store.recordPath(account),
                                       R"([{"kind":"group","id":"g","member_count":3.7}])"));
    list = runSync(RecentSearches::load(account));
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].title, QString());
    // The fraction is cut off and not rounded: 3.7 reads as 3, not 4.
    QCOMPARE(list[0].memberCount, 3);
    // The first entry would be readable by itself, but the second has no kind, and one such entry
    // makes the whole list read as empty. The reader does not try to keep the rest.
    runSync(
        EncryptedStore::writeBytes(store.recordPath(account), R"([{"kind":"group","id":"g"},{"id":"x"}])"));
    QVERIFY(runSync(RecentSearches::load(account)).isEmpty());
    EncryptedStore::setDirectoryFor({});
}

// An older copy of the list may sit in the preferences under a key per account. The first load
// moves it into the encrypted record and removes the key, and later loads use the record alone.
void TestSearch::recentStoreLegacyAndAccounts()
{
    QTemporaryDir dir;
    EncryptedStore::setDirectoryFor([d = dir.path()] { return d; });
    auto settings = Preferences::open();
    settings->setValue(RecentSearches::legacyKey("acc-a"),
                       QStringLiteral(R"([{"id":"c1","kind":"channel","title":"News","member_count":12}])"));
    // Flushes the value before the load, which opens the preferences for itself.
    settings->sync();
    const QList<RecentSearch> moved = runSync(RecentSearches::load("acc-a"));
    QCOMPARE(moved.size(), 1);
    QCOMPARE(moved[0].memberCount, 12);
    // Opened again to see what the load has left behind, not what this test wrote earlier.
    settings = Preferences::open();
    QVERIFY(!settings->contains(RecentSearches::legacyKey("acc-a")));
    // The key is gone by now, so an equal list shows that the move wrote everything before the old
    // copy was removed.
    QCOMPARE(runSync(RecentSearches::load("acc-a")), moved); // now from the sealed record
    // Accounts never mix.
    runSync(RecentSearches::add("acc-b", {"user", "u2", "Bob", {}, {}, 0}));
    QCOMPARE(runSync(RecentSearches::load("acc-a")), moved);
    QCOMPARE(runSync(RecentSearches::load("acc-b")).size(), 1);
    // A legacy copy that does not decode stays where it is.
    settings->setValue(RecentSearches::legacyKey("acc-c"), QStringLiteral("{not json"));
    settings->sync();
    // Text that cannot be decoded gives an empty list and no exception. The old copy is left
    // alone, so a failed move does not destroy the user's data.
    QVERIFY(runSync(RecentSearches::load("acc-c")).isEmpty());
    QVERIFY(Preferences::open()->contains(RecentSearches::legacyKey("acc-c")));
    // The load leaves this key in place on purpose, so the test has to take it out of the
    // preferences itself.
    Preferences::open()->remove(RecentSearches::legacyKey("acc-c"));
    EncryptedStore::setDirectoryFor({});
}

// Puts one entry in the store with the default writer, then lets two changes fail. A failed write
// must reach the caller as RecentSearchWriteError, whatever the writer threw, and must leave the
// stored list as it was.
void TestSearch::recentWriteFailureRaises()
{
    QTemporaryDir dir;
    EncryptedStore::setDirectoryFor([d = dir.path()] { return d; });
    runSync(RecentSearches::add("acc-w", {"user", "u2", "Bob", {}, {}, 0}));
    // The co_return after the throw is not reached, but it is what makes the lambda a coroutine.
    // The exception is therefore carried by the returned task and comes out when the task is
    // awaited, as with a real write.
    RecentSearches::setWriter([](QString, QByteArray) -> QCoro::Task<> {
        throw std::runtime_error("disk full");
        co_return;
    });
    QVERIFY_THROWS_EXCEPTION(RecentSearchWriteError,
                             runSync(RecentSearches::add("acc-w", {"user", "u3", "Cy", {}, {}, 0})));
    QVERIFY_THROWS_EXCEPTION(RecentSearchWriteError, runSync(RecentSearches::clear("acc-w")));
    RecentSearches::setWriter({});
    // What is stored is still the list before the failed changes.
    const QList<RecentSearch> stored = runSync(RecentSearches::load("acc-w"));
    // One entry, u2: the failed add() did not bring in u3, and the failed clear() did not empty
    // the list.
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].id, QStringLiteral("u2"));
    EncryptedStore::setDirectoryFor({});
}

// Follows one query through its life: local rows at once, a delayed request, the server's rows
// merged in, and then an answer that arrives when the field is already empty.
void TestSearch::typingDebouncesAndDropsStaleAnswers()
{
    SearchHarness h;
    h.conv->addUser({"u2", "Annabel Lee", {}, "annabel"});
    h.conv->addDirectChat("u1", "u2", "annabel");
    h.conv->addGroupChat("Anniversary party 🎉", {"u1", "u2"}, "party");
    QVERIFY(h.start(700, 800));
    SearchScreen *screen = h.openNarrowSearch();
    QVERIFY(screen);
    QCOMPARE(screen->body(), SearchScreen::Body::Start);
    // u2 is the peer of the local chat "annabel" and must not show up a second time; u9 is unknown
    // locally and must appear.
    h.search->results = QJsonObject{{"users", QJsonArray{FakeSearch::user("u2", "Annabel Lee", "annabel"),
                                                         FakeSearch::user("u9", "Anna Karenina", "anna_k")}},
                                    {"chats", QJsonArray{}},
                                    {"messages", QJsonArray{}}};
    // Three keystrokes within the pause: local hits at once, one request, for "ann".
    h.type(screen, "ann");
    // Checked without waiting, because the local rows must not depend on the typing pause or on
    // the server. The loading row stands in for the server's section until the answer is there.
    QCOMPARE(screen->body(), SearchScreen::Body::Results);
    QVERIFY(rowKeys(screen->results()).contains("local-chat-annabel"));
    QVERIFY(rowKeys(screen->results()).contains("global-search-loading"));
    QTRY_COMPARE(h.searchRequests(), 1);
    // The first request must already ask for "ann". Had a keystroke been sent on its own, the
    // first query would have been "a" or "an".
    QCOMPARE(h.server.requests("GET", "/api/v1/search").first().queryItem("q"), QStringLiteral("ann"));
    QCOMPARE(h.server.requests("GET", "/api/v1/search").first().queryItem("scope"), QStringLiteral("all"));
    QTRY_VERIFY(!screen->loading());
    // The peer of a local chat is not repeated under "Global search".
    QVERIFY(rowKeys(screen->results()).contains("server-person-u9"));
    QVERIFY(!rowKeys(screen->results()).contains("server-person-u2"));

    // Emptying the field while a search is out: the start page, and the late answer is dropped.
    h.search->hold = true;
    // Return sends the query again although the text has not changed. With hold set, the request
    // stays open and gives the test an answer it can release late.
    QTest::keyClick(screen->field(), Qt::Key_Return);
    QTRY_COMPARE(h.server.pendingRequests().size(), 1);
    screen->findChild<QToolButton *>("clear-search")->click();
    QCOMPARE(screen->body(), SearchScreen::Body::Start);
    // The answer is a valid one with rows for "ann". Nothing is wrong with it except that the
    // field it belongs to has been emptied, so it must not bring the results back.
    h.server.answerPending(h.server.pendingRequests().first(), FakeResponse::data(h.search->results));
    // There is nothing to poll for when the right outcome is no change, so the test gives the late
    // answer time to arrive and then looks.
    QTest::qWait(100);
    QCOMPARE(screen->body(), SearchScreen::Body::Start);
    QVERIFY(!screen->loading());
}

// The row that waits for the server's answer turns the app's spinner; with
// motion reduced it stands still.
void TestSearch::globalSearchSpinnerTurns()
{
    // The switch is static and a failed check leaves the test early. The guard turns animations
    // back on for the following tests in either case.
    const auto restore = qScopeGuard([] { SkeletonList::setAnimationsDisabled(false); });
    SearchHarness h;
    h.conv->addUser({"u2", "Annabel Lee", {}, "annabel"});
    h.conv->addDirectChat("u1", "u2", "annabel");
    QVERIFY(h.start(700, 800));
    SearchScreen *screen = h.openNarrowSearch();
    QVERIFY(screen);
    h.search->hold = true;
    h.type(screen, "ann");
    QTRY_COMPARE(h.server.pendingRequests().size(), 1);
    const int row = int(rowKeys(screen->results()).indexOf("global-search-loading"));
    QVERIFY(row >= 0);
    QWidget *viewport = screen->view()->viewport();
    const QRect rect = screen->view()->visualRect(screen->results()->index(row));
    // Grabs the rectangle of the loading row alone, so a change elsewhere in the list cannot pass
    // for a turning spinner.
    const auto look = [&] { return viewport->grab(rect).toImage(); };
    const QImage first = look();
    QTRY_VERIFY(look() != first);

    SkeletonList::setAnimationsDisabled(true);
    // The reference picture is taken after animations are switched off. Three frame times later a
    // spinner that still turned would look different.
    const QImage still = look();
    QTest::qWait(3 * SpinnerTicker::kFrameMs);
    QCOMPARE(look(), still);
    // Releases the held request so that the test does not end with a search still under way.
    h.server.answerPending(h.server.pendingRequests().first(), FakeResponse::data(h.search->results));
    QTRY_VERIFY(!screen->loading());
}

// The same refusal is shown in two ways: over the whole body when there is no local row, and as a
// row with a retry button when local rows must stay visible. Further down, a dropped connection
// replaces the server's words with the client's own.
void TestSearch::failuresShowErrorAndRetry()
{
    SearchHarness h;
    h.conv->addGroupChat("Zebra fans", {"u1"}, "zebra");
    QVERIFY(h.start(700, 800));
    SearchScreen *screen = h.openNarrowSearch();
    h.search->searchError =
        QJsonObject{{"status", 500}, {"code", "internal"}, {"message", "Search is resting."}};
    // Nothing local: the error fills the body.
    h.type(screen, "qq");
    QTRY_COMPARE(screen->body(), SearchScreen::Body::Error);
    QCOMPARE(*screen->error(), QStringLiteral("Search is resting."));
    // A local hit stays; the error is the first row of "Global search" and retries.
    screen->field()->clear();
    h.type(screen, "zeb");
    QTRY_VERIFY(screen->results()->rowOfKey("global-search-error") >= 0);
    QVERIFY(screen->results()->rowOfKey("local-chat-zebra") >= 0);
    // The refusal is lifted and results are set before "Retry" is pressed, because the new request
    // is answered with whatever is set at that time.
    h.search->searchError.reset();
    h.search->results =
        QJsonObject{{"users", QJsonArray{}},
                    {"chats", QJsonArray{}},
                    {"messages", QJsonArray{QJsonObject{{"id", "m1"},
                                                        {"chat_id", "zebra"},
                                                        {"sender_id", "u1"},
                                                        {"sequence", 1},
                                                        {"type", "text"},
                                                        {"body", "zebras run"},
                                                        {"created_at", "2026-01-01T10:00:00Z"}}}}};
    // Without the pointer: section headers are headings, and "Retry" is a
    // button of the error row that searches again.
    PaintedRows *rows = PaintedRows::of(screen->findChild<QAbstractItemView *>("search-results"));
    QVERIFY(rows);
    // Looks the row up by key on each call. Rows move when a search finishes, so an index kept
    // from before could point at a different row.
    const auto at = [screen](const char *key) {
        return screen->results()->index(screen->results()->rowOfKey(QLatin1String(key)), 0);
    };
    QVERIFY(rows->isHeading(at("search-section-Global search")));
    QVERIFY(!rows->isHeading(at("local-chat-zebra")));
    const QList<RowPart> parts = rows->partsOf(at("global-search-error"));
    QCOMPARE(parts.size(), 1);
    QCOMPARE(parts[0].name, QStringLiteral("Retry"));
    QCOMPARE(parts[0].kind, RowPart::Kind::Button);
    // Earlier searches have already been counted, so the check is that one press adds exactly one
    // request.
    const int before = h.searchRequests();
    QVERIFY(rows->press(at("global-search-error"), 0));
    QTRY_COMPARE(h.searchRequests(), before + 1);
    QTRY_VERIFY(screen->results()->rowOfKey("message-hit-m1") >= 0);
    const SearchResultsModel::Row hit =
        screen->results()->rowAt(screen->results()->rowOfKey("message-hit-m1"));
    // The message was sent by u1, the signed-in user, so the prefix is "You: " and not a name.
    QCOMPARE(hit.prefix, QStringLiteral("You: "));
    // The highlight is counted from the start of the snippet, without the prefix. In "zebras run"
    // the query "zeb" covers three characters from index 0.
    QCOMPARE(hit.snippet.mid(hit.highlightAt, hit.highlightLength), QStringLiteral("zeb"));
    QVERIFY(rowKeys(screen->results()).contains("search-section-1 message found"));
    // A lost connection reads as the client's network text.
    h.server.failNextOn("GET", "/api/v1/search", FakeFault::drop(), 5);
    screen->field()->clear();
    h.type(screen, "qq");
    QTRY_COMPARE(screen->body(), SearchScreen::Body::Error);
    // Compared with the client's constant, so the wording is kept in one place and can change
    // without breaking this test.
    QCOMPARE(*screen->error(), ApiException::defaultMessage(ApiException::kNetworkUnavailable));
}

// Counts requests to tell which actions search at once, which wait for the typing pause and which
// send nothing. The Downloads tab is a view and not a scope, so the scope chosen before it stays
// in force.
void TestSearch::tabsAndDownloadsTab()
{
    SearchHarness h;
    QVERIFY(h.start(700, 800));
    SearchScreen *screen = h.openNarrowSearch();
    h.type(screen, "ab");
    QTRY_COMPARE(h.searchRequests(), 1);
    // Choosing a tab searches at once in its scope; the same tab again searches again.
    screen->tabs()->tab(2)->click();
    QTRY_COMPARE(h.searchRequests(), 2);
    // The tab at index 2 stands for the "chats" scope, and the request carries it from the first
    // click on.
    QCOMPARE(h.server.requests("GET", "/api/v1/search").last().queryItem("scope"), QStringLiteral("chats"));
    screen->tabs()->tab(2)->click();
    QTRY_COMPARE(h.searchRequests(), 3);
    // Downloads sends nothing; typing leaves it and searches the scope in force.
    screen->tabs()->tab(SearchScopeTabs::kDownloads)->click();
    QCOMPARE(screen->body(), SearchScreen::Body::Downloads);
    QCOMPARE(screen->scope(), QStringLiteral("chats"));
    // Leaves room for a request that must not come; the count is still 3 afterwards.
    QTest::qWait(400);
    QCOMPARE(h.searchRequests(), 3);
    h.type(screen, "c");
    QVERIFY(screen->body() != SearchScreen::Body::Downloads);
    // Typing moves the selection back from Downloads to the tab of the scope in force, so the tab
    // and the request agree.
    QCOMPARE(screen->tabs()->selected(), 2);
    QTRY_COMPARE(h.searchRequests(), 4);
    // The letter is added to the text from before the tab changes, "ab", so the request asks for
    // "abc".
    QCOMPARE(h.server.requests("GET", "/api/v1/search").last().queryItem("q"), QStringLiteral("abc"));
}

// Opens a server hit and a contact and follows both into the recent list, then empties that list
// from the start page. Opening records an entry even when the user does not go on to join.
void TestSearch::openingRecordsRecents()
{
    SearchHarness h;
    h.conv->addUser({"u2", "Bo Brown", {}, "bo"});
    h.home->savedChat = QJsonObject{{"id", "saved"},
                                    {"type", "direct"},
                                    {"is_saved_messages", true},
                                    {"created_at", "2026-01-01T00:00:00Z"}};
    h.conv->addGroupChat("Bolder climbers", {"u1"}, "climb");
    QVERIFY(h.start(700, 800));
    h.search->contacts = QJsonArray{FakeSearch::contact(FakeSearch::user("u2", "Bo Brown", "bo"), "Bobby")};
    // The chat comes without a role for the user, which is how the screen tells that it has to
    // offer joining.
    h.search->results = QJsonObject{
        {"users", QJsonArray{}},
        {"chats",
         QJsonArray{FakeSearch::chat({{"id", "public1"}, {"name", "Bonsai lovers"}, {"member_count", 40}})}},
        {"messages", QJsonArray{}}};
    SearchScreen *screen = h.openNarrowSearch();
    QTRY_VERIFY(screen->field()); // contacts load after the first frame
    h.type(screen, "bo");
    QTRY_VERIFY(screen->results()->rowOfKey("server-chat-public1") >= 0);
    QVERIFY(screen->results()->rowOfKey("local-contact-u2") >= 0);
    // A server group without a role: recorded, and the join sheet opens instead of the chat.
    screen->activate(screen->results()->rowOfKey("server-chat-public1"));
    auto *sheet = h.waitForDialog<JoinChatSheet>("join-chat-sheet");
    QVERIFY(sheet);
    QCOMPARE(sheet->findChild<QPushButton *>("join-button")->text(), QStringLiteral("Join group"));
    sheet->reject();
    // The sheet was turned down, yet the group is recorded: what counts is that the result was
    // chosen.
    QTRY_COMPARE(screen->recents().size(), 1);
    QCOMPARE(screen->recents()[0].id, QStringLiteral("public1"));
    QCOMPARE(screen->recents()[0].memberCount, 40);
    // A contact: the direct chat is made and opened, and the person recorded first.
    screen->activate(screen->results()->rowOfKey("local-contact-u2"));
    // The depth counts the home page, the search page and the new chat. The search stays
    // underneath, and the pop() below returns to it.
    QTRY_COMPARE(h.navigator->depth(), 3);
    QTRY_COMPARE(screen->recents().size(), 2);
    QCOMPARE(screen->recents()[0].id, QStringLiteral("u2"));
    QCOMPARE(screen->recents()[0].kind, QStringLiteral("user"));
    // One request creates the direct chat. A second one would mean that the contact had been
    // opened twice.
    QCOMPARE(h.server.requests("POST", "/api/v1/chats").size(), 1);
    h.navigator->pop();
    // The start page lists both; removing one leaves the other.
    screen->findChild<QToolButton *>("clear-search")->click();
    QTRY_VERIFY(screen->findChild<QPushButton *>("recent-public1"));
    screen->findChild<QToolButton *>("recent-remove-public1")->click();
    QTRY_COMPARE(screen->recents().size(), 1);
    QTRY_VERIFY(!screen->findChild<QPushButton *>("recent-public1"));
    // One entry is left after the removal, so the button to clear the list is still offered. It
    // goes when the list is empty and the placeholder takes its place.
    QVERIFY(screen->findChild<QPushButton *>("recent-clear"));
    screen->findChild<QPushButton *>("recent-clear")->click();
    QTRY_VERIFY(screen->recents().isEmpty());
    QTRY_VERIFY(screen->findChild<QLabel *>("recent-empty"));
    QVERIFY(!screen->findChild<QPushButton *>("recent-clear"));
}

// The store can refuse a write while the screen is open. The screen then keeps the list it had,
// tells the user, and stays equal to what is stored.
void TestSearch::recentWriteFailureKeepsShownList()
{
    SearchHarness h;
    h.conv->addGroupChat("Choir", {"u1"}, "choir");
    QVERIFY(h.start(700, 800));
    // Added for u1, the signed-in account, before the screen is opened, so that the screen starts
    // with one entry to lose or keep.
    runSync(RecentSearches::add("u1", {"group", "old", "Old group", {}, {}, 3}));
    SearchScreen *screen = h.openNarrowSearch();
    QTRY_COMPARE(screen->recents().size(), 1);
    RecentSearches::setWriter([](QString, QByteArray) -> QCoro::Task<> {
        throw std::runtime_error("read-only");
        co_return;
    });
    h.type(screen, "cho");
    screen->activate(screen->results()->rowOfKey("local-chat-choir"));
    QTRY_COMPARE(h.snackText(), QStringLiteral("Couldn't save your recent searches."));
    // The chat that was just opened must not be shown as recorded, because the record does not
    // contain it.
    QCOMPARE(screen->recents().size(), 1);
    QCOMPARE(screen->recents()[0].id, QStringLiteral("old"));
    RecentSearches::setWriter({});
    QCOMPARE(runSync(RecentSearches::load("u1")), screen->recents());
}

// The twelve direct chats are dated 10 to 21 January, so d11 is the newest. With the saved
// messages there are 13 candidates for 10 places. Saved messages come first whatever their date;
// the service chat is newer than d11 but is left out, as is the group.
void TestSearch::startPagePeopleStrip()
{
    QList<Chat> chats;
    for (int i = 0; i < 12; ++i)
        chats.append(chatOf({{"id", QStringLiteral("d%1").arg(i)},
                             {"type", "direct"},
                             {"peer", QJsonObject{{"id", QStringLiteral("p%1").arg(i)},
                                                  {"display_name", QStringLiteral("Anna Maria %1").arg(i)}}},
                             {"created_at", QStringLiteral("2026-01-%1T00:00:00Z").arg(i + 10)}}));
    chats.append(chatOf({{"id", "saved"}, {"type", "direct"}, {"is_saved_messages", true}}));
    chats.append(chatOf(
        {{"id", "svc"}, {"type", "direct"}, {"is_service", true}, {"created_at", "2026-02-01T00:00:00Z"}}));
    chats.append(group("g", "Group"));
    const QList<Chat> people = SearchStartPage::people(chats);
    QCOMPARE(people.size(), 10);
    QCOMPARE(people[0]->id, QStringLiteral("saved"));
    QCOMPARE(people[1]->id, QStringLiteral("d11"));
    QCOMPARE(SearchStartPage::personLabel(people[0]), QStringLiteral("Saved"));
    // The label is the first word of the display name: "Anna Maria 11" becomes "Anna".
    QCOMPARE(SearchStartPage::personLabel(people[1]), QStringLiteral("Anna"));
}

// Runs through what can happen when a download is opened: no application, a question that is
// declined, one that is accepted, and a file that has gone. A launcher set by the test stands in
// for the system and notes what it was handed.
void TestSearch::downloadsOpenOutcomes()
{
    SearchHarness h;
    QVERIFY(h.start(700, 800));
    QTemporaryDir files;
    DownloadsStore downloads;
    // Set before the search is opened, so the tab lists these rows. The lambda refers to a local
    // variable and has to be taken back before that variable goes.
    SearchScreen::setDownloadsSource([&downloads] { return &downloads; });
    // Writes a real one-byte file and records it, since opening depends on whether the file still
    // exists on disk. Returns the path so that the test can delete the file later.
    const auto keep = [&](const QString &id, const QString &name) {
        const QString path = files.path() + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        f.close();
        runSync(
            downloads.record({id, name, std::nullopt, 1, path, std::nullopt, QDateTime::currentDateTime()}));
        return path;
    };
    // Recorded first and therefore the oldest, which places it last in rows(); the missing-file
    // step below finds it there.
    const QString gone = keep("m1", "report.pdf");
    keep("m2", "photo.heic");
    keep("m3", "installer.sh");
    QStringList launched;
    // Captured by reference, so the test can switch midway from a system that has no application
    // for a file to one that opens it.
    bool launcherAnswers = false;
    FileOpener::setLauncher([&](const QString &path) {
        launched.append(QFileInfo(path).fileName());
        return launcherAnswers;
    });
    SearchScreen *screen = h.openNarrowSearch();
    screen->tabs()->tab(SearchScopeTabs::kDownloads)->click();
    QTRY_VERIFY(screen->findChild<QPushButton *>("download-m2"));
    auto *list = screen->findChild<DownloadsList *>();
    // No application for the type: told so, the row stays.
    screen->findChild<QPushButton *>("download-m2")->click();
    QTRY_COMPARE(h.snackText(), QStringLiteral("No app on this device can open that file."));
    // The refusal came from the launcher itself: the picture did not need a question and went
    // straight to it.
    QCOMPARE(launched, QStringList{"photo.heic"});
    QCOMPARE(downloads.rows().size(), 3);
    // A script asks first; "Cancel" hands nothing to the system.
    screen->findChild<QPushButton *>("download-m3")->click();
    QDialog *ask = h.waitForDialog("confirm-open-file");
    QVERIFY(ask);
    ask->reject();
    QTest::qWait(50);
    // The count is still the one from the picture, so the script did not get past the question.
    QCOMPARE(launched.size(), 1);
    // "Open" hands it over.
    launcherAnswers = true;
    screen->findChild<QPushButton *>("download-m3")->click();
    ask = h.waitForDialog("confirm-open-file");
    QVERIFY(ask);
    ask->accept();
    QTRY_COMPARE(launched.size(), 2);
    // A file deleted outside the app: its row goes, and the user is told.
    QFile::remove(gone);
    // Calls open() on the list directly and does not wait for it; the checks below poll for the
    // outcome.
    runDetached(list->open(downloads.rows().last()), "test", "open");
    QTRY_COMPARE(h.snackText(), QStringLiteral("That file is no longer on this device."));
    // Only the row whose file is missing goes, and the two files still on disk keep theirs.
    QTRY_COMPARE(downloads.rows().size(), 2);
    // The filter is the file name only, case ignored.
    QCOMPARE(DownloadsList::subtitle({"m9", "a", std::nullopt, 1024, "/x", std::nullopt,
                                      QDateTime(QDate(2026, 3, 7), QTime(12, 0))}),
             QStringLiteral("1 KB · 2026-03-07"));
    // The decision is taken from the file name, so neither path has to exist. The ending is
    // compared without regard to case: Setup.EXE asks, photo.jpg does not.
    QVERIFY(FileOpener::needsConfirmation("/tmp/x/Setup.EXE"));
    QVERIFY(!FileOpener::needsConfirmation("/tmp/x/photo.jpg"));
    // Both callbacks refer to local variables of this test, so they are taken back while those
    // variables are still alive.
    FileOpener::setLauncher({});
    SearchScreen::setDownloadsSource({});
    // In the app the tab lists the account's own downloads.
    QVERIFY(h.scope->downloads());
    // The screen that is already open falls back to the account's store as soon as the source set
    // by the test is gone.
    QCOMPARE(screen->downloadsStore(), h.scope->downloads());
}

// Three invites pass through the same sheet: one that needs approval, one the server does not know
// and one whose join is refused. The button text follows the preview, while the outcome follows
// the answer to the join request.
void TestSearch::joinSheetFromLinks()
{
    AppTheme::instance().apply(Brightness::Light); // the theme's buttons
    SearchHarness h;
    QVERIFY(h.start(700, 800));
    h.search->invites.insert("club", QJsonObject{{"chat_id", "club1"},
                                                 {"type", "group"},
                                                 {"title", "Book club"},
                                                 {"member_count", 5},
                                                 {"description", "   "},
                                                 {"join_request", true}});
    // The answer reports a request waiting for approval and no joined chat, so the user gets a
    // notice and no chat is opened.
    h.search->joins.insert("club", QJsonObject{{"pending_approval", true}, {"chat_id", "club1"}});
    auto *sheet = JoinChatSheet::show(h.shell, QStringLiteral("club"), std::nullopt);
    // The preview is empty until the invite has been fetched, so the checks on the sheet's
    // contents have to wait for it.
    QTRY_VERIFY(sheet->preview().has_value());
    QCOMPARE(sheet->findChild<QPushButton *>("join-button")->text(), QStringLiteral("Request to join"));
    // The description consists of blanks, which counts as none, so no label is made for it.
    QVERIFY(!sheet->findChild<QLabel *>("join-description"));
    // The title in the theme's large title style.
    const QFont title = sheet->findChild<QLabel *>("join-title")->font();
    QCOMPARE(title.pixelSize(), AppTheme::scaledPixels(16));
    QCOMPARE(title.weight(), QFont::DemiBold);
    // The theme's filled button, across the sheet.
    auto *button = sheet->findChild<QPushButton *>("join-button");
    QTRY_VERIFY(button->isVisible());
    QVERIFY(button->height() >= 48);
    // The title spans the width of the sheet's contents, so an equal width shows that the button
    // does too.
    QCOMPARE(button->width(), sheet->findChild<QLabel *>("join-title")->width());
    sheet->findChild<QPushButton *>("join-button")->click();
    QTRY_COMPARE(h.snackText(), QStringLiteral("Request sent. An admin will review it."));
    // An expired invite; a ban keeps the sheet open with the reason.
    auto *expired = JoinChatSheet::show(h.shell, QStringLiteral("gone"), std::nullopt);
    // Nothing was stored under this code, so the sheet gets no preview. The exact words for such a
    // refusal are checked in linkRefusalsKeepTheirWords().
    QTRY_VERIFY(expired->findChild<QWidget *>() && !expired->preview());
    QTRY_VERIFY(expired->findChildren<QLabel *>().size() > 0);
    expired->reject();
    h.search->invites.insert("ban", QJsonObject{{"chat_id", "b1"}, {"type", "channel"}, {"title", "News"}});
    // The server sends an error key, and the sheet turns it into the sentence expected below.
    h.search->joins.insert("ban", QJsonObject{{"error", "banned_from_channel"}});
    auto *banned = JoinChatSheet::show(h.shell, QStringLiteral("ban"), std::nullopt);
    QTRY_VERIFY(banned->preview().has_value());
    QCOMPARE(banned->findChild<QPushButton *>("join-button")->text(), QStringLiteral("Join channel"));
    banned->findChild<QPushButton *>("join-button")->click();
    QTRY_VERIFY(banned->findChild<QLabel *>("join-error"));
    QCOMPARE(banned->findChild<QLabel *>("join-error")->text(),
             QStringLiteral("You were banned from this chat."));
    // The button must come back after a refusal, or the user could not try again without closing
    // the sheet.
    QVERIFY(banned->findChild<QPushButton *>("join-button")->isEnabled());
    banned->reject();
}

// Sends each kind of link through the router and checks where it leads. A public name is looked up
// first: a chat the user belongs to opens directly, any other chat shows the join sheet.
void TestSearch::deepLinksRouted()
{
    SearchHarness h;
    h.conv->addGroupChat("Garden club", {"u1"}, "garden");
    QVERIFY(h.start(700, 800));
    // A message link opens its chat as a page in the narrow layout.
    runSync(
        DeepLinkRouter::openDeepLink(h.shell, MessageDeepLink{"garden", QStringLiteral("m1"), std::nullopt}));
    // The home page and the chat make two. Each step that opens a chat pops it again, so the next
    // one starts from the home page.
    QTRY_COMPARE(h.navigator->depth(), 2);
    h.navigator->pop();
    // A public name nobody has; one of a group the user is in; one of a group he is not in.
    runSync(DeepLinkRouter::openPublicName(h.shell, "nobody"));
    // Needs no polling: runSync() returns when the lookup has finished, and by then the notice has
    // been shown.
    QCOMPARE(h.snackText(), QStringLiteral("Nobody has the username @nobody."));
    h.search->names.insert("garden", QJsonObject{{"type", "chat"},
                                                 {"chat", QJsonObject{{"chat_id", "garden"},
                                                                      {"title", "Garden club"},
                                                                      {"is_member", true}}}});
    runSync(DeepLinkRouter::openDeepLink(h.shell, NameDeepLink{"garden"}));
    QTRY_COMPARE(h.navigator->depth(), 2);
    h.navigator->pop();
    // Carries no is_member, unlike the entry for "garden", and that sends this name to the join
    // sheet. With one member in a channel the sheet has to say "1 subscriber", in the singular and
    // with the word for channels.
    h.search->names.insert("chess", QJsonObject{{"type", "chat"},
                                                {"chat", QJsonObject{{"chat_id", "chess1"},
                                                                     {"title", "Chess"},
                                                                     {"type", "channel"},
                                                                     {"member_count", 1}}}});
    runSync(DeepLinkRouter::openDeepLink(h.shell, NameDeepLink{"chess"}));
    auto *sheet = h.waitForDialog<JoinChatSheet>("join-chat-sheet");
    QVERIFY(sheet);
    QCOMPARE(sheet->findChild<QPushButton *>("join-button")->text(), QStringLiteral("Join channel"));
    QCOMPARE(sheet->findChild<QLabel *>("join-members")->text(), QStringLiteral("1 subscriber"));
    sheet->reject();
    // An invite shows the sheet; a share link and a sticker pack open their pages.
    runSync(DeepLinkRouter::openDeepLink(h.shell, InviteDeepLink{"nope"}));
    QVERIFY(h.waitForDialog<JoinChatSheet>("join-chat-sheet"));
    h.waitForDialog<JoinChatSheet>("join-chat-sheet")->reject();
    runSync(DeepLinkRouter::openDeepLink(h.shell, ShareDeepLink{"abc"}));
    // Looks through the application's widgets instead of the navigator, so it finds the page
    // wherever it was opened. The cast on the last line gives both returns the same type, which
    // the lambda needs to deduce its result.
    const auto sharePage = [] {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *page = qobject_cast<ShareLinkScreen *>(w); page && page->isVisible())
                return page;
        return static_cast<ShareLinkScreen *>(nullptr);
    };
    QTRY_VERIFY(sharePage());
}

// An unknown invite gets the app's own sentence, because the server's "Not found." would tell the
// user little. For other refusals the server's message is shown as it is.
void TestSearch::linkRefusalsKeepTheirWords_data()
{
    QTest::addColumn<bool>("invite");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");
    QTest::newRow("expired invite") << true << 404
                                    << QStringLiteral("This invite link is invalid or has expired.");
    QTest::newRow("refused invite") << true << 429 << QStringLiteral("Slow down.");
    QTest::newRow("refused name") << false << 429 << QStringLiteral("Slow down.");
}

// The two kinds of link report in different places: a name has no sheet yet and uses the notice,
// while an invite writes into the sheet that is already open.
void TestSearch::linkRefusalsKeepTheirWords()
{
    QFETCH(bool, invite);
    QFETCH(int, status);
    QFETCH(QString, expected);
    SearchHarness h;
    QVERIFY(h.start(700, 800));
    const FakeResponse refusal =
        FakeResponse::error(status, status == 404 ? "invite_not_found" : "rate_limited",
                            status == 404 ? "Not found." : "Slow down.");
    if (!invite) {
        h.server.route("GET", "/api/v1/resolve/{name}", refusal);
        runSync(DeepLinkRouter::openPublicName(h.shell, "ghost"));
        QCOMPARE(h.snackText(), expected);
        return;
    }
    // Replaces the harness's own answer for this route, so the code "x" does not need an entry
    // among the invites.
    h.server.route("GET", "/api/v1/invites/{code}", refusal);
    auto *sheet = JoinChatSheet::show(h.shell, QStringLiteral("x"), std::nullopt);
    QTRY_VERIFY(std::ranges::any_of(sheet->findChildren<QLabel *>(),
                                    [&](const QLabel *label) { return label->text() == expected; }));
    QVERIFY(!sheet->preview());
    sheet->reject();
}

// The chat belongs to u2 alone, so it is not in the user's list at the start. Joining must both
// add it to the store and open it.
void TestSearch::joinedChatIsListedAndOpened()
{
    SearchHarness h;
    h.conv->addGroupChat("Open club", {"u2"}, "open1");
    QVERIFY(h.start(700, 800));
    QVERIFY(!h.store->chatById("open1"));
    h.search->invites.insert("open",
                             QJsonObject{{"chat_id", "open1"}, {"type", "group"}, {"title", "Open club"}});
    // The join is answered with the chat as u1 sees it, which the app needs to list it.
    h.search->joins.insert("open", h.conv->chatJson("open1", "u1"));
    auto *sheet = JoinChatSheet::show(h.shell, QStringLiteral("open"), std::nullopt);
    QTRY_VERIFY(sheet->preview().has_value());
    sheet->findChild<QPushButton *>("join-button")->click();
    QTRY_VERIFY(h.store->chatById("open1").has_value());
    QTRY_COMPARE(h.navigator->depth(), 2);
}

// A person's photo that arrives after their row was drawn shows without
// anything else repainting the list: that row, and only that row, is painted
// again.
void TestSearch::latePhotoRepaintsOnlyItsRow()
{
    SearchHarness h;
    // A picture left in the cache by an earlier test would be drawn at once, and no request would
    // be made.
    runSync(CachedImage::clear());
    QVERIFY(h.start(700, 800));
    h.server.route("GET", "/photos/{name}", FakeResponse::later());
    // The photo's address points at the fake server, whose route keeps the answer back until the
    // test releases it. The second person has no such address and serves as a neighbouring row
    // that must stay untouched.
    QJsonObject late = FakeSearch::user("u9", "Renée Fleming", "renee");
    late.insert("avatar_url", h.server.origin() + "/photos/renee.png");
    h.search->results =
        QJsonObject{{"users", QJsonArray{late, FakeSearch::user("u8", "Rex Harrison", "rex")}},
                    {"chats", QJsonArray{}},
                    {"messages", QJsonArray{}}};
    SearchScreen *screen = h.openNarrowSearch();
    QVERIFY(screen);
    h.type(screen, "re");
    QTRY_VERIFY(h.searchRequests() == 1 && !screen->loading());
    // Asked for when the row was drawn; the answer is slow.
    QVERIFY(h.server.waitForRequests("GET", "/photos/{name}"));
    QTRY_COMPARE(h.server.pendingRequests().size(), 1);
    ChatListView *view = screen->view();
    // Measured before the photo arrives, so the painted area is compared with the place the row
    // already had.
    const QRect row =
        view->visualRect(screen->results()->index(screen->results()->rowOfKey("server-person-u9"), 0));
    QVERIFY(!row.isEmpty());
    // Lets repaints that are still due from the search finish, because whatever is painted from
    // the next line on counts against the row.
    QTest::qWait(50);
    PaintedArea painted(view->viewport());
    h.server.answerPending(h.server.pendingRequests().first(),
                           FakeResponse::raw(200, pngBytes(QSize(88, 88), Qt::red), "image/png"));
    QTRY_VERIFY(!painted.region().isEmpty());
    // The bounding rectangle takes in the whole painted region, so a single pixel painted outside
    // the row fails the check.
    QVERIFY(row.contains(painted.region().boundingRect()));
    // And it is the photo that shows there now.
    const QImage shown = view->viewport()->grab(row).toImage();
    // The middle of the round photo lies one padding and one radius from the left edge, at half
    // the row's height. The grabbed picture is in device pixels, so the point is multiplied by the
    // ratio: at a ratio of 2, (20, 30) becomes (40, 60).
    const QPoint centre(int(RowPaint::kPad + RowPaint::kRadius), row.height() / 2);
    QCOMPARE(shown.pixelColor(centre * shown.devicePixelRatio()), QColor(Qt::red));
}

// A download's row starts with a file symbol, and a long name is cut at its
// end, so its beginning reads as typed.
void TestSearch::downloadRowsShowAFileCutAtItsEnd()
{
    const QString name = QStringLiteral(
        "Quarterly review — final draft with every appendix and the board's comments 📎 (v12).pdf");
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        SearchHarness h;
        QVERIFY(h.start(420, 700));
        // Objects go in reverse order of declaration: the guard two lines below clears the source
        // first, then this store goes, and the harness last.
        DownloadsStore downloads;
        SearchScreen::setDownloadsSource([&downloads] { return &downloads; });
        const auto restore = qScopeGuard([] { SearchScreen::setDownloadsSource({}); });
        runSync(downloads.load());
        QTemporaryDir files;
        for (const auto &[id, file] : {std::pair{QStringLiteral("m1"), name},
                                       std::pair{QStringLiteral("m2"), QStringLiteral("notes.txt")}}) {
            // The file on disk is named after the id and the long name is stored in the record, so
            // the label cannot take its text from the path.
            QFile kept(files.filePath(id));
            QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("x") == 1);
            runSync(downloads.record(
                {id, file, std::nullopt, 1536, kept.fileName(), std::nullopt, QDateTime::currentDateTime()}));
        }
        SearchScreen *screen = h.openNarrowSearch();
        screen->tabs()->tab(SearchScopeTabs::kDownloads)->click();
        QPushButton *row = nullptr;
        QTRY_VERIFY((row = screen->findChild<QPushButton *>("download-m1")) != nullptr);
        QTRY_VERIFY(row->isVisible());
        auto *label = row->findChild<ElidedLabel *>("download-name");
        QVERIFY(label);
        // The label shortens its text once it knows its width, hence the polling. The last
        // character must be the ellipsis, and what precedes it must be an unbroken start of the
        // name; a cut in the middle would fail the next check.
        QTRY_VERIFY(label->text().endsWith(QChar(0x2026)));
        QVERIFY(name.startsWith(label->text().chopped(1)));
        const QLabel *icon = row->findChild<QLabel *>("download-icon");
        QVERIFY(icon);
        // Drawn at the label's own pixel ratio and in the colour of the theme in force, since the
        // two pictures are compared pixel by pixel.
        QCOMPARE(icon->pixmap().toImage(),
                 Icons::pixmap(QStringLiteral("document"), 24, colors().accent, icon->devicePixelRatioF())
                     .toImage());
        QVERIFY(
            saveScreenShot(h.window.get(), QStringLiteral("search-downloads-") +
                                               (dark ? QStringLiteral("dark") : QStringLiteral("light"))));
    }
    // The theme belongs to the whole process, so the tests that follow get the light one back.
    AppTheme::instance().apply(Brightness::Light);
}

// In the two-pane layout the local chat that is open in the conversation
// pane is drawn highlighted, as in the chat list, and follows the pane.
void TestSearch::localChatsShowTheOpenChat()
{
    SearchHarness h;
    h.conv->addUser({"u2", "Annabel Lee", {}, "annabel"});
    h.conv->addUser({"u3", "Anna Karenina", {}, "anna_k"});
    const QString annabel = h.conv->addDirectChat("u1", "u2", "annabel");
    const QString anna = h.conv->addDirectChat("u1", "u3", "anna");
    QVERIFY(h.start(1280, 800));
    h.shell->show(annabel);
    QTRY_COMPARE(h.shell->openChatId(), std::optional<QString>(annabel));
    // In the wide layout the search takes the place of the list pane instead of becoming a page.
    // It is therefore looked up inside the shell and not on the navigator.
    HomeSignals::instance().setPaneSearch(true);
    SearchScreen *screen = nullptr;
    QTRY_VERIFY((screen = h.shell->findChild<SearchScreen *>()) != nullptr);
    h.type(screen, "ann");
    QTRY_VERIFY(screen->results()->rowOfKey("local-chat-" + anna) >= 0);
    // Reads one pixel near the top left corner of the row, at (6, 2), away from the photo and the
    // text, so that it shows the row's background. The row is looked up anew on each call.
    const auto background = [&](const QString &chat) {
        const QRect row = screen->view()->visualRect(
            screen->results()->index(screen->results()->rowOfKey("local-chat-" + chat), 0));
        const QImage shown = screen->view()->viewport()->grab(row).toImage();
        return shown.pixelColor(QPoint(6, 2) * shown.devicePixelRatio());
    };
    const QColor open = background(annabel);
    const QColor plain = background(anna);
    QVERIFY(open != plain);
    h.shell->show(anna);
    // Showing the other chat must swap the two colours exactly: the row just opened takes the
    // highlight and the former one returns to the plain background.
    QTRY_COMPARE(background(anna), open);
    QCOMPARE(background(annabel), plain);
    // HomeSignals is shared by the whole process, so the pane search is switched off for the tests
    // that follow.
    HomeSignals::instance().setPaneSearch(false);
}

void TestSearch::renderScreens_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Takes one harness through the states of the search in turn, saving a picture of each: start
// page, typing, results, nothing found, empty downloads, the join sheet and a narrow page with an
// error. Each state follows from the one before, so the order matters. Long names, accents and
// emoji are there to strain the layout.
void TestSearch::renderScreens()
{
    QFETCH(bool, dark);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    SearchHarness h;
    h.conv->addUser({"u2", "Amélie Dubois 🌸", {}, "amelie"});
    h.conv->addUser({"u3", "Jonathan Archibald Worthington-Smythe of the Northern Isles", {}, "jaw"});
    h.conv->addUser({"u4", "Priya", {}, "priya"});
    const QString amelie = h.conv->addDirectChat("u1", "u2", "amelie");
    h.conv->addMessage(amelie, "u2", "Les photos sont magnifiques !");
    h.conv->addDirectChat("u1", "u3", "jon");
    h.conv->addDirectChat("u1", "u4", "priya");
    const QString design = h.conv->addGroupChat(
        "Design Review — Q3 launch planning with the whole product team 🚀", {"u1", "u2", "u3"}, "review");
    h.conv->addMessage(design, "u3", "I've pushed the new mock-ups, please take a look before Friday");
    QVERIFY(h.start(1280, 800));
    h.search->contacts = QJsonArray{FakeSearch::contact(FakeSearch::user("u7", "Reviewer Rita", "rita"))};
    // Added before the search is opened so that both are listed on the start page. The later entry
    // comes first, so the person stands above the channel.
    runSync(RecentSearches::add(
        "u1", {"channel", "news", "Kestrano News 📣 — every release, every fix, every week", {}, {}, 12840}));
    runSync(RecentSearches::add("u1", {"user", "u3", "Jonathan Archibald Worthington-Smythe", {}, {}, 0}));
    HomeSignals::instance().setPaneSearch(true);
    SearchScreen *screen = nullptr;
    QTRY_VERIFY((screen = h.shell->findChild<SearchScreen *>()) != nullptr);
    QTRY_COMPARE(screen->recents().size(), 2);
    QVERIFY(saveScreenShot(h.window.get(), "search-start-wide-" + theme));
    // Keeps the answer back long enough for the picture of the loading row; the answer is then
    // given by hand below.
    h.search->hold = true;
    h.type(screen, "re");
    // The row waiting for the server turns its spinner.
    QVERIFY(saveScreenShot(h.window.get(), "search-typing-wide-" + theme, ScreenMotion::KeepsMoving));
    QTRY_COMPARE(h.server.pendingRequests().size(), 1);
    h.server.answerPending(
        h.server.pendingRequests().first(),
        FakeResponse::data(QJsonObject{
            {"users", QJsonArray{FakeSearch::user("u9", "Renée Fleming-Martínez 🎭", "renee")}},
            {"chats", QJsonArray{FakeSearch::chat(
                          {{"id", "pub"}, {"name", "Remote workers of the world"}, {"member_count", 901}})}},
            {"channels",
             QJsonArray{FakeSearch::chat({{"id", "chn"}, {"type", "channel"}, {"name", "Release radar"}})}},
            {"messages",
             QJsonArray{QJsonObject{{"id", "m1"},
                                    {"chat_id", "review"},
                                    {"sender_id", "u3"},
                                    {"sequence", 1},
                                    {"type", "text"},
                                    {"sender_name", "Jonathan"},
                                    {"body", "Everyone please add your notes to the review document "
                                             "before the meeting on Friday"},
                                    {"created_at", "2026-01-03T10:00:00Z"}}}},
            {"files", QJsonArray{FakeSearch::file("f1", "Quarterly review — final draft (v12).pdf")}}}));
    QTRY_VERIFY(!screen->loading());
    QVERIFY(saveScreenShot(h.window.get(), "search-results-wide-" + theme));
    // Without this the letters typed next would be added to "re". The hold is lifted as well, so
    // the next search is answered without help.
    screen->field()->clear();
    h.search->hold = false;
    h.search->results =
        QJsonObject{{"users", QJsonArray{}}, {"chats", QJsonArray{}}, {"messages", QJsonArray{}}};
    h.type(screen, "zzzz");
    // The server has answered with empty lists and nothing matches locally. This is a state of its
    // own, different from a refusal, which shows the error view.
    QTRY_COMPARE(screen->body(), SearchScreen::Body::Empty);
    QVERIFY(saveScreenShot(h.window.get(), "search-empty-wide-" + theme));
    screen->tabs()->tab(SearchScopeTabs::kDownloads)->click();
    QVERIFY(saveScreenShot(h.window.get(), "search-downloads-empty-" + theme));
    h.search->invites.insert(
        "club", QJsonObject{{"chat_id", "club1"},
                            {"title", "Sunday Morning Book Club — classics, poetry and long walks 📚"},
                            {"member_count", 1234},
                            {"description", "We read one book a month and meet on the last Sunday. "
                                            "Everyone is welcome, whatever you read ☕"}});
    auto *sheet = JoinChatSheet::show(h.shell, QStringLiteral("club"), std::nullopt);
    QTRY_VERIFY(sheet->preview().has_value());
    QVERIFY(saveScreenShot(sheet, "join-sheet-" + theme));
    sheet->reject();
    // Switched off before the window is narrowed, so the search opened next is a page and not the
    // one in the pane.
    HomeSignals::instance().setPaneSearch(false);
    // Narrow: a page with the error view.
    h.search->searchError = QJsonObject{
        {"status", 500}, {"code", "internal"}, {"message", "Search is resting. Try again in a minute."}};
    SearchScreen *page = h.openNarrowSearch();
    // No local chat matches "qq", so the refusal fills the page instead of becoming a row.
    h.type(page, "qq");
    QTRY_COMPARE(page->body(), SearchScreen::Body::Error);
    QVERIFY(saveScreenShot(h.window.get(), "search-error-narrow-" + theme));
    AppTheme::instance().apply(Brightness::Light);
}

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// generated meta-object code, required because the Q_OBJECT class is declared in this source file
// and not in a header.
QTEST_MAIN(TestSearch)
#include "tst_search.moc"
