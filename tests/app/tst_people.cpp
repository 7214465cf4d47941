// The people screens against the fake server: the new chat screen's search
// and opening a chat, the new contact form, the user profile with its loads
// and actions, starred messages and the paged shared-media tabs.
#include "AnimatedPictures.h"
#include "FakePeople.h"
#include "FakeSearch.h"
#include "HomeHarness.h"
#include "PngBytes.h"
#include "ScreenShot.h"
#include "SingleClickStyle.h"
#include "core/config/AppConfig.h"
#include "core/text/LinkOpener.h"
#include "features/actions/ChatPicker.h"
#include "features/actions/ReportScreen.h"
#include "features/calllog/CallLogScreen.h"
#include "features/contacts/NewContactScreen.h"
#include "features/home/ChatListView.h"
#include "features/newchat/NewChatScreen.h"
#include "features/profile/ProfileBlocks.h"
#include "features/profile/ProfileTabs.h"
#include "features/profile/SharedMediaPictures.h"
#include "features/profile/SharedMediaScreen.h"
#include "features/profile/SharedMediaTab.h"
#include "features/profile/StarredMessagesScreen.h"
#include "features/profile/UserProfileScreen.h"
#include "features/requests/MessageRequestsScreen.h"
#include "features/thread/ChatThreadScreen.h"
#include "features/viewers/FullScreenGallery.h"
#include "features/viewers/ProfilePhotosViewer.h"
#include "features/viewers/TappableAvatar.h"
#include "models/CallLogModel.h"
#include "models/ChatListModel.h"
#include "models/MessageListModel.h"
#include "models/PeopleListModel.h"
#include "records/JsonValue.h"
#include "services/media/MediaIndex.h"
#include "services/media/OneShot.h"
#include "services/people/ContactSync.h"
#include "widgets/SecretPeople.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/frame/PageTabBar.h"
#include "widgets/popup/PaneScopes.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtGui/QPainter>
#include <QtTest/QAbstractItemModelTester>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

// Brings up the home harness with search and people fakes hooked onto the same server, plus one
// known peer, "u2". A test fills the fakes' public members, calls start(), pushes a screen, and
// then compares what the screen shows with what the server was asked.
struct PeopleHarness : HomeHarness {
    // Both fakes are built on the inherited server, and as members of the derived struct they are
    // destroyed before the base that brings it.
    std::unique_ptr<FakeSearch> search;
    std::unique_ptr<FakePeople> people;
    PeopleHarness()
    {
        search = std::make_unique<FakeSearch>(server);
        people = std::make_unique<FakePeople>(server);
        // Bo goes into two separate places: the conversation fake, which supplies the peer of a
        // direct chat, and the people fake, which answers for the profile. A test can therefore
        // replace the profile record of "u2" without touching the peer shown in the chat list, and
        // a user missing from one place can still be present in the other.
        conv->addUser({"u2", "Bo Brown", "+447700900002", "bo"});
        people->users.insert("u2", FakeSearch::user("u2", "Bo Brown", "bo"));
    }

    // Hands the same pointer back with its concrete type, so a test can build, push and keep a
    // screen in one expression.
    template <typename T> T *pushed(T *screen)
    {
        navigator->push(screen);
        return screen;
    }

    // Null while the top page is of another type, which lets QTRY_VERIFY(h.top<X>()) wait for a
    // screen to arrive and !h.top<X>() check that it has gone.
    template <typename T> T *top() const { return qobject_cast<T *>(navigator->top()); }

    // Counts the requests that match a route pattern, so "/api/v1/users/{id}" covers any id. The
    // count runs on through the whole test: compare with a number taken earlier when previous
    // steps may already have sent the same request.
    qsizetype asked(const QByteArray &method, const QString &pattern) const
    {
        return server.requests(method, pattern).size();
    }
};

// Row keys in model order, so one comparison checks which rows are there, their order and that
// none is doubled.
QStringList keys(const PeopleListModel *model)
{
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row)
        out.append(model->rowAt(row).key);
    return out;
}

// The record comes in by value, so the caller's object keeps its own presence; insert() replaces
// an "is_online" that is already there.
QJsonObject withPresence(QJsonObject user, bool online)
{
    user.insert("is_online", online);
    return user;
}

// An empty address book, read once the gate opens (a coroutine of its own:
// a lambda's captures would be gone when it resumes).
QCoro::Task<std::optional<QList<AddressBookEntry>>> emptyBookAfter(OneShot *gate)
{
    // The task is suspended here until the gate fires. Only the pointer is kept in the coroutine,
    // so the gate must outlive it. What follows is an engaged optional holding an empty list,
    // which is not the same as an empty optional.
    co_await gate->wait();
    co_return QList<AddressBookEntry>();
}

} // namespace

// A test that needs screens builds its own PeopleHarness, so fake data and requests don't carry
// over from one test to the next. The contact reader, the link opener and the configuration are
// process-wide, and the tests that replace them put them back. A slot ending in _data feeds its
// rows to the test of the same name.
class TestPeople : public QObject {
    Q_OBJECT
private slots:
    void newChatSearchesOnceAndDropsStaleAnswers();
    void newChatStatesAndOpening();
    void newChatSyncRowWhileSyncing();
    void newContactCountryAndSave();
    void profileOpensForTheDirectChat();
    void profileLoadsCountsAndDetails();
    void profileOfflineAndOfficial();
    void profileTitleEndsInAnEllipsis();
    void profilePhotoOpensTheirPhotos();
    void profileCallAndVideoPlaceTheirKindOfCall();
    void profileStartsASecretChat();
    void aSecretChatInThePaneHasNoConversationScope();
    void profileMuteAndBlock();
    void starredLoadsRetriesAndOpens();
    void sharedMediaPagesAndTabs();
    void sharedMediaOpensViewers();
    void sharedMediaGridFillsItsWidth_data();
    void sharedMediaGridFillsItsWidth();
    void sharedLinksOpenTheLineClicked();
    void sharedTilesNameTheirBadges();
    void sharedMediaPicturesFollowTheIndex();
    void highlightsShowPicturesRenewingExpiredAddresses();
    void highlightPicturesMoveUnlessMotionIsReduced();
    void highlightOpensItsMessageOnce();
    void highlightAddresses_data();
    void highlightAddresses();
    void profileReportOffersBlock();
    void messageRequestsReloadOnCount();
    void callLogRowsAndStates();
    void sharedMediaLabels_data();
    void sharedMediaLabels();
    void chatPickerPhotosAndSavedRow();
};

// Takes one screen through a search that finds people, one that finds nobody, one closed while its
// request is out, and one the server refuses. The steps build on each other: the contact loaded at
// the start is what the first search filters, and the fake's last results are what the late answer
// carries.
void TestPeople::newChatSearchesOnceAndDropsStaleAnswers()
{
    PeopleHarness h;
    // Annabel is a contact here and is also put among the search results below, which is the
    // duplicate the screen has to merge.
    h.search->contacts = QJsonArray{FakeSearch::contact(FakeSearch::user("u5", "Annabel Lee", "annabel"))};
    QVERIFY(h.start(700, 800));
    auto *screen = h.pushed(new NewChatScreen());
    // State::None is the state with rows to show, so waiting for it means the contacts have been
    // loaded before the model is examined.
    QTRY_COMPARE(screen->state(), NewChatScreen::State::None);
    QVERIFY(keys(screen->model()).contains("person-u5"));
    // From here on the tester checks the model's signals and indexes at each change, so a search
    // that rebuilds the rows without proper begin and end calls fails the test even when the final
    // rows are right.
    QAbstractItemModelTester tester(screen->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Two results for two cases: u5 is already a contact and must not appear again, while u9 is
    // unknown and has no username, so her subtitle has to come from her presence.
    h.search->results =
        QJsonObject{{"users", QJsonArray{FakeSearch::user("u5", "Annabel Lee", "annabel"),
                                         withPresence(FakeSearch::user("u9", "Anna Karenina"), true)}},
                    {"chats", QJsonArray()},
                    {"messages", QJsonArray()}};
    screen->toggleSearch();
    QVERIFY(screen->searchOpen());
    // Three keystrokes inside the pause: one request, for the last text.
    QTest::keyClicks(screen->searchField(), "ann");
    // Both checks are plain compares because the keystrokes alone must bring this about, before
    // any answer. The contacts are filtered on the device: "Annabel Lee" matches "ann" and stays,
    // and the action rows leave the list.
    QCOMPARE(screen->state(), NewChatScreen::State::Searching);
    QCOMPARE(keys(screen->model()), QStringList{"person-u5"});
    QTRY_COMPARE(h.asked("GET", "/api/v1/search"), 1);
    // Reading the first request is what proves the pause: had each keystroke sent its own, the
    // first would carry "a" instead of "ann".
    QCOMPARE(h.server.requests("GET", "/api/v1/search").first().queryItem("q"), QStringLiteral("ann"));
    QCOMPARE(h.server.requests("GET", "/api/v1/search").first().queryItem("scope"), QStringLiteral("people"));
    QTRY_COMPARE(screen->state(), NewChatScreen::State::None);
    // Annabel shows once, as a contact; the stranger without a username shows her presence.
    QCOMPARE(keys(screen->model()), (QStringList{"person-u5", "new-message-global", "person-u9"}));
    // Row 2 is the stranger, since row 0 is the contact and row 1 the heading between contacts and
    // other people.
    QCOMPARE(screen->model()->rowAt(2).subtitle, QStringLiteral("online"));
    // Results have no reload: neither the button nor the key loads the contacts.
    const qsizetype loads = h.asked("GET", "/api/v1/contacts");
    QVERIFY(!screen->findChild<QToolButton *>("new-chat-refresh")->isVisibleTo(screen));
    // The shortcut is triggered through its action because it stays reachable when the button is
    // hidden; both routes have to be inert while results are shown.
    screen->findChild<QAction *>("new-chat-refresh-key")->trigger();
    // Something that must not happen can't be polled for, so the test gives a wrongly sent request
    // time to reach the server before it counts.
    QTest::qWait(50);
    QCOMPARE(h.asked("GET", "/api/v1/contacts"), loads);

    // No match anywhere: the placeholder until the answer, then the empty text.
    h.search->results =
        QJsonObject{{"users", QJsonArray()}, {"chats", QJsonArray()}, {"messages", QJsonArray()}};
    // No contact matches "zzz" either, so there is nothing to list while the request runs and the
    // screen can't settle on "no results" until the server has answered.
    screen->searchField()->setText("zzz");
    QCOMPARE(screen->state(), NewChatScreen::State::Searching);
    QTRY_COMPARE(screen->state(), NewChatScreen::State::NoResults);
    QVERIFY(screen->findChild<QWidget *>("new-message-state"));

    // Closing the search while a request is out: the home view at once, the late answer dropped.
    h.search->hold = true;
    screen->searchField()->setText("bo");
    // Waits until the request has really left. Closing the search earlier, during the typing
    // pause, would merely cancel a request that was never sent and would not test a late answer.
    QTRY_COMPARE(h.server.pendingRequests().size(), 1);
    screen->toggleSearch();
    QVERIFY(!screen->searchOpen());
    QVERIFY(screen->query().isEmpty());
    QVERIFY(keys(screen->model()).contains("new-message-group"));
    QVERIFY(screen->findChild<QToolButton *>("new-chat-refresh")->isVisibleTo(screen));
    // The late answer holds empty lists. If the screen still applied it, the "no results" state
    // would take the place of the home rows, which the key check below would notice.
    h.server.answerPending(h.server.pendingRequests().first(), FakeResponse::data(h.search->results));
    QTest::qWait(100);
    QVERIFY(!screen->searching());
    QVERIFY(keys(screen->model()).contains("new-message-group"));

    // A refusal shows the server's text; the retry asks again after the pause.
    h.search->hold = false;
    // The error makes the fake refuse, and the search is opened anew because the step before
    // closed it.
    h.search->searchError = QJsonObject{{"status", 429}, {"code", "rate_limited"}, {"message", "Slow down."}};
    screen->toggleSearch();
    screen->searchField()->setText("ann");
    QTRY_COMPARE(screen->state(), NewChatScreen::State::SearchError);
    const qsizetype before = h.asked("GET", "/api/v1/search");
    // The retry passes the same text again, so a query equal to the current one must still start a
    // search instead of being ignored as no change.
    screen->onQuery(screen->query());
    QCOMPARE(screen->state(), NewChatScreen::State::Searching);
    QTRY_COMPARE(h.asked("GET", "/api/v1/search"), before + 1);
}

// Walks the first load through Loading, Error, Empty and None, then opens chats from the rows: one
// the server refuses and one it accepts. The failing flag is set before the screen exists because
// the load starts as soon as it is pushed.
void TestPeople::newChatStatesAndOpening()
{
    PeopleHarness h;
    h.search->contactsFail = true;
    // A chat with Bo is listed already; opening still asks the server for it.
    const QString withBo = h.conv->addDirectChat("u1", "u2");
    QVERIFY(h.start(700, 800));
    auto *screen = h.pushed(new NewChatScreen());
    // A plain compare, since no event has run since the push: the loading state must be set at
    // once and not when the request goes out.
    QCOMPARE(screen->state(), NewChatScreen::State::Loading);
    // A failed first load: the error below the five actions, which stay usable.
    QTRY_COMPARE(screen->state(), NewChatScreen::State::Error);
    QCOMPARE(keys(screen->model()),
             (QStringList{"new-message-group", "new-message-contact", "new-message-sync",
                          "new-message-channel", "new-message-invite"}));
    h.search->contactsFail = false;
    // runSync returns when the load has finished, so the state after it can be compared without
    // polling. An answer without contacts gives Empty, which is kept apart from the Error before
    // it.
    runSync(screen->load());
    QCOMPARE(screen->state(), NewChatScreen::State::Empty);
    // Bo is known to the conversation fake, while u7 exists only as a contact. Opening a chat with
    // u7 is therefore refused by the server with "No such user.".
    h.search->contacts = QJsonArray{FakeSearch::contact(FakeSearch::user("u2", "Bo Brown", "bo")),
                                    FakeSearch::contact(FakeSearch::user("u7", "Nobody Here"))};
    runSync(screen->load());
    QCOMPARE(screen->state(), NewChatScreen::State::None);
    // A refused open: the rows work again and the message shows.
    screen->activate(screen->model()->rowOfKey("person-u7"));
    // activate() marks the open as running before it returns. The tapped row turns busy and the
    // other rows lose their selectable flag, so a second tap can't start another open while the
    // first waits for its answer.
    QVERIFY(screen->openingId().has_value());
    QVERIFY(screen->model()->rowAt(screen->model()->rowOfKey("person-u7")).busy);
    QVERIFY(!(screen->model()->flags(screen->model()->index(screen->model()->rowOfKey("person-u2"))) &
              Qt::ItemIsSelectable));
    // openingId is cleared on failure too. Without that, one refused open would leave the rows
    // unusable for good.
    QTRY_VERIFY(!screen->openingId());
    QCOMPARE(h.snackText(), QStringLiteral("No such user."));
    QVERIFY(screen->model()->flags(screen->model()->index(screen->model()->rowOfKey("person-u2"))) &
            Qt::ItemIsSelectable);
    // A tap on Bo: the chat is made, listed, and takes this screen's place.
    screen->activate(screen->model()->rowOfKey("person-u2"));
    // The assignment inside the condition is evaluated again at each poll, so the wait ends when
    // the thread is on top and the test keeps a typed pointer to it. The same form is used for
    // other screens further down.
    ChatThreadScreen *thread = nullptr;
    QTRY_VERIFY((thread = h.top<ChatThreadScreen>()) != nullptr);
    // Two posts: the refused one for u7 and the one for Bo. The chat with Bo is already listed and
    // still asked for, and the id below shows that the server answered with that same chat.
    QCOMPARE(h.asked("POST", "/api/v1/chats"), 2);
    QCOMPARE(thread->chatId(), withBo);
    // The whole stack is searched, not just its top. A new chat screen left underneath would come
    // back when the user leaves the thread.
    for (int i = 0; i < h.navigator->depth(); ++i)
        QVERIFY(!qobject_cast<NewChatScreen *>(h.navigator->widget(i)));
}

// Holds the contact sync half way with a gate, looks at how the sync row and the empty view's
// button behave meanwhile, then lets the sync finish and checks that the row is usable again.
void TestPeople::newChatSyncRowWhileSyncing()
{
    PeopleHarness h;
    // The address book answers when the gate opens.
    OneShot gate;
    // The reader hands a pointer to this test's gate to a coroutine, which waits on it; the screen
    // can't get past reading the address book until gate.fire() below.
    ContactSync::setReader([gate = &gate] { return emptyBookAfter(gate); });
    // A failed QVERIFY or QCOMPARE returns from the test at once, so a guard clears the reader and
    // not a last statement. Left in place, it would keep pointing to a gate that is gone.
    const auto restore = qScopeGuard([] { ContactSync::setReader({}); });
    QVERIFY(h.start(700, 800));
    auto *screen = h.pushed(new NewChatScreen());
    QTRY_COMPARE(screen->state(), NewChatScreen::State::Empty);
    PeopleListModel *model = screen->model();
    // The row is looked up by key at each use. A sync may change the rows, and a QModelIndex must
    // not be kept across such changes.
    const auto syncRow = [&] { return model->index(model->rowOfKey("new-message-sync")); };
    screen->activate(syncRow().row());
    QCOMPARE(syncRow().data(Qt::DisplayRole).toString(), QStringLiteral("Syncing…"));
    QVERIFY(model->rowAt(syncRow().row()).busy);
    QVERIFY(!(model->flags(syncRow()) & Qt::ItemIsEnabled));
    // The empty view's own sync button is off too (the view shown now; the
    // one it replaced goes later).
    const QList<QPushButton *> syncButtons = screen->findChildren<QPushButton *>("new-message-empty-sync");
    const auto shown =
        std::ranges::find_if(syncButtons, [screen](QPushButton *b) { return b->isVisibleTo(screen); });
    // Checked before the dereference below: find_if returns end() when none of the buttons is
    // visible.
    QVERIFY(shown != syncButtons.end());
    QVERIFY(!(*shown)->isEnabled());
    // Not tappable, yet its icon keeps the accent colour.
    QStyleOptionViewItem option;
    // The delegate paints this one row straight into an image, so the pixels belong to it alone
    // and not to neighbouring rows or the window's style.
    option.rect = QRect(0, 0, 400, 50);
    QImage row(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    row.fill(colors().background);
    {
        // The painter lives in its own block because it has to end before the image's pixels are
        // read.
        QPainter painter(&row);
        screen->view()->itemDelegate()->paint(&painter, option, syncRow());
    }
    // Looks at the left 80 of the 400 columns, where the icon stands, and counts exact matches
    // with the accent colour. Blended edge pixels don't count, so a result above zero means that a
    // solid part of the icon kept the colour.
    int accentPixels = 0;
    for (int y = 0; y < row.height(); ++y)
        for (int x = 0; x < 80; ++x)
            accentPixels += row.pixelColor(x, y) == colors().accent;
    QVERIFY(accentPixels > 0);
    // Resumes the reader with an empty book. The label and the enabled flag must both come back,
    // or the user could sync only once.
    gate.fire();
    QTRY_COMPARE(syncRow().data(Qt::DisplayRole).toString(), QStringLiteral("Sync Contacts"));
    QVERIFY(model->flags(syncRow()) & Qt::ItemIsEnabled);
}

// Follows one form from an empty number to a saved contact. The country, the dial code and the
// number depend on each other, so the steps change one of them at a time and check that the others
// follow.
void TestPeople::newContactCountryAndSave()
{
    PeopleHarness h;
    QVERIFY(h.start(700, 800));
    auto *form = h.pushed(new NewContactScreen());
    // Starting from 91 makes the later moves to the United Kingdom and the United States visible.
    // countryForDial returns an optional, which is dereferenced here, so the code has to be a
    // known one.
    form->setCountry(*countryForDial("91"), false);
    // The dial code's field is as wide as its text, from 26 to 56.
    QLineEdit *dial = form->dialField();
    // An empty field and a single digit both give the lower limit of 26. Four digits must widen
    // the field enough to show its own text without going past 56.
    dial->setText(QString());
    QTRY_COMPARE(dial->width(), 26);
    dial->setText("1");
    QTRY_COMPARE(dial->width(), 26);
    dial->setText("1234");
    QTRY_VERIFY(dial->width() > 26 && dial->width() <= 56);
    QVERIFY(dial->width() >= dial->fontMetrics().horizontalAdvance("1234"));
    // Kept to show that the field shrinks again: two digits after four must come out narrower.
    const int four = dial->width();
    dial->setText("91");
    QTRY_VERIFY(dial->width() < four);
    QVERIFY(!form->canSave());
    // A number typed with +44 moves the country to the United Kingdom.
    QTest::keyClicks(form->phoneField(), "+44");
    // The typed prefix decides the country and fills the dial field, yet it stays in the number
    // field as typed, so the user's text isn't taken away in the middle of a number.
    QCOMPARE(form->country().isoCode, QStringLiteral("GB"));
    QCOMPARE(form->dialField()->text(), QStringLiteral("44"));
    QCOMPARE(form->phoneField()->text(), QStringLiteral("+44"));
    // A dial code chooses its main country and reformats the number.
    form->phoneField()->clear();
    // The dial field still holds 44 from the step before; without clearing it the typed digit
    // would be added to that instead of standing alone.
    form->dialField()->setText(QString());
    QTest::keyClicks(form->dialField(), "1");
    // Several countries share the dial code 1, and the form has to settle on one of them.
    QCOMPARE(form->country().isoCode, QStringLiteral("US"));
    QTest::keyClicks(form->phoneField(), "2015550123");
    QVERIFY(!form->canSave()); // no first name yet
    // The spaces around the name are deliberate: name() gives "Cy" without them. The number is the
    // dial code followed by the typed digits, 1 and 2015550123, which makes +12015550123.
    form->findChild<SectionTextField *>("new-contact-first")->setText(QStringLiteral(" Cy "));
    QVERIFY(form->canSave());
    QCOMPARE(form->e164(), QStringLiteral("+12015550123"));
    QCOMPARE(form->name(), QStringLiteral("Cy"));
    // Nobody has the number: the footer says so and offers the invite; typing brings back the usual footer.
    runSync(form->save());
    // An unknown number is not an error: the form stays open with its fields, and only the footer
    // changes.
    QVERIFY(form->notFound());
    QCOMPARE(form->footerText(), QStringLiteral("This number isn't on Kestrano yet. Invite"));
    QCOMPARE(h.search->batches.last(), QStringList{"+12015550123"});
    // The lookup sends the number alone. The name typed for the contact must not go to the server
    // while nobody is found.
    QVERIFY(!h.server.requests("POST", "/api/v1/contacts/sync").last().jsonObject().contains("names"));
    QTest::keyClick(form->phoneField(), Qt::Key_4);
    QVERIFY(!form->notFound());
    QCOMPARE(form->footerText(), QStringLiteral("Adding someone tells them nothing."));
    // Takes the extra digit away again, so the next save looks up the same number, for which an
    // account is added below.
    QTest::keyClick(form->phoneField(), Qt::Key_Backspace);
    // Someone has it: saved under the name, and the form closes with true.
    h.search->accounts.insert("+12015550123", FakeSearch::user("u8", "Cyrus"));
    // With a last name the saved display name is the two fields joined by one space, "Cy Vance",
    // the first again without its spaces.
    form->findChild<SectionTextField *>("new-contact-last")->setText(QStringLiteral("Vance"));
    bool saved = false;
    // The flag is read as soon as save() has run, so the form must emit finished before that task
    // ends; a signal sent later would be missed.
    connect(form, &NewContactScreen::finished, this, [&saved](bool ok) { saved = ok; });
    runSync(form->save());
    QVERIFY(saved);
    // The contact is stored under the id of the account that was found, u8, and not under its
    // number.
    QCOMPARE(h.server.requests("PUT", "/api/v1/contacts/{id}").last().path,
             QStringLiteral("/api/v1/contacts/u8"));
    QCOMPARE(h.server.requests("PUT", "/api/v1/contacts/{id}")
                 .last()
                 .jsonObject()
                 .value("display_name")
                 .toString(),
             QStringLiteral("Cy Vance"));
    // The search for the form is repeated because leaving the navigator may take a moment after
    // the signal.
    QTRY_VERIFY(!h.top<NewContactScreen>());
}

// openUserProfile needs a direct chat to show. The three parts cover a chat that is already
// listed, one that has to be made, and a user for whom the server won't make one.
void TestPeople::profileOpensForTheDirectChat()
{
    PeopleHarness h;
    const QString direct = h.conv->addDirectChat("u1", "u2");
    // Cleo is registered in both fakes, as Bo is, but no chat is made for her, so opening her
    // profile has to create one.
    h.conv->addUser({"u3", "Cleo"});
    h.people->users.insert("u3", FakeSearch::user("u3", "Cleo"));
    QVERIFY(h.start(700, 800));
    // A listed direct chat: no request, the profile is for that chat.
    runSync(openUserProfile(h.shell, "u2"));
    QCOMPARE(h.asked("POST", "/api/v1/chats"), 0);
    QTRY_VERIFY(h.top<UserProfileScreen>());
    // The page is removed after each part, so a profile found on top later must come from the open
    // under test.
    h.navigator->pop();
    // None yet: one is made and listed first.
    runSync(openUserProfile(h.shell, "u3"));
    QCOMPARE(h.asked("POST", "/api/v1/chats"), 1);
    QVERIFY(h.top<UserProfileScreen>());
    // The chat made for Cleo joins the one with Bo in the store, which makes two.
    QCOMPARE(h.store->chats().size(), 2);
    h.navigator->pop();
    // A refusal opens nothing and says why.
    runSync(openUserProfile(h.shell, "u404"));
    QCOMPARE(h.snackText(), QStringLiteral("No such user."));
    // Both earlier profiles have been popped, so a profile on top here could only come from the
    // refused open.
    QVERIFY(!h.top<UserProfileScreen>());
    QVERIFY(!direct.isEmpty());
}

// Checks the counts while their answers are still out, when they are cut off at a page, and when
// they are exact; then how the title and the detail rows follow a changed record, and last how
// live presence reaches the status line.
void TestPeople::profileLoadsCountsAndDetails()
{
    PeopleHarness h;
    const QString chat = h.conv->addDirectChat("u1", "u2");
    QJsonArray media;
    // One more than the 50 that a page holds here, so the number of images can't be told from the
    // first page.
    for (int i = 0; i < 51; ++i)
        media.append(FakePeople::message(chat, QStringLiteral("img%1").arg(i), "image"));
    h.people->shared.insert(chat + "/media", media);
    QJsonArray files;
    // Seven files fit within one page, so this count is exact and carries no plus sign.
    for (int i = 0; i < 7; ++i)
        files.append(FakePeople::message(chat, QStringLiteral("f%1").arg(i), "file"));
    h.people->shared.insert(chat + "/files", files);
    // The third pinned message is deleted and must not be counted, which makes 2 of the 3.
    h.people->pinned.insert(
        chat, QJsonArray{FakePeople::message(chat, "p1", "text"), FakePeople::message(chat, "p2", "text"),
                         FakePeople::message(chat, "p3", "text", {{"deleted_at", "2026-01-02T00:00:00Z"}})});
    h.people->shared.insert(chat + "/media", media);
    QVERIFY(h.start(700, 800));
    // Only the shared-media answers are held back. The pinned count in the middle can arrive while
    // the two beside it still read "…", which shows that one slow count doesn't keep the others
    // waiting.
    h.people->holdShared = true;
    auto *profile = h.pushed(new UserProfileScreen("u2", chat, true));
    QTRY_VERIFY(profile->user().has_value());
    QCOMPARE(profile->title(), QStringLiteral("@bo"));
    QCOMPARE(profile->findChild<QToolButton *>("profile-title")->font().weight(), QFont::Bold);
    QTRY_COMPARE(profile->statsTexts(), (QStringList{"…", "2", "…"}));
    // Applies to requests sent from now on. The ones already pending stay so until the test
    // answers them by hand below.
    h.people->holdShared = false;
    QJsonArray firstPage;
    for (int i = 0; i < 50; ++i)
        firstPage.append(media[i]);
    // The count's request and the media tab's own get the first page.
    const auto answered = [&] {
        // Runs again at each poll, since a request may become pending only after an earlier pass.
        // The page holds 50 of the 51 images, and the count then reads "50+" instead of claiming
        // an exact number.
        for (int held : h.server.pendingRequests())
            h.server.answerPending(held, FakeResponse::page(firstPage, "50"));
        return profile->statsTexts().first() == QLatin1String("50+");
    };
    QTRY_VERIFY(answered());
    QTRY_COMPARE(profile->statsTexts().last(), QStringLiteral("7"));
    // Nothing but a phone number: only its row.
    QVERIFY(profile->findChild<QLabel *>("profile-empty"));
    // The empty username replaces "bo", so the title can no longer be "@bo" and falls back to
    // "Info". The phone number is the one detail left to show.
    QJsonObject bo = FakeSearch::user("u2", "Bo Brown", "");
    bo.insert("phone_number", "+447700900002");
    h.people->users.insert("u2", bo);
    runSync(profile->load());
    // Polled because the detail rows are built again after the load; the label for an empty page
    // may still exist for a moment beside the new row.
    QTRY_VERIFY(profile->findChild<QLabel *>("profile-phone"));
    QTRY_VERIFY(!profile->findChild<QLabel *>("profile-empty"));
    QVERIFY(!profile->findChild<QLabel *>("profile-bio"));
    QCOMPARE(profile->title(), QStringLiteral("Info"));
    // Live presence wins over the record.
    QCOMPARE(profile->statusText(), QStringLiteral("last seen recently"));
    // Sent over the live connection without a new load of the profile, so the status can change
    // only if the page listens for presence itself.
    h.conv->pushToUser("u1", "user.presence", {{"user_id", "u2"}, {"is_online", true}});
    QTRY_COMPARE(profile->statusText(), QStringLiteral("online"));
    QTRY_COMPARE(profile->findChild<QLabel *>("profile-status")->text(), QStringLiteral("online"));
}

// The first half compares two failed loads: one for a user the chat list knows and one for a user
// it doesn't. The second half checks that the official account is shown without asking the server
// for it.
void TestPeople::profileOfflineAndOfficial()
{
    PeopleHarness h;
    const QString chat = h.conv->addDirectChat("u1", "u2");
    QVERIFY(h.start(700, 800));
    // Offline with the peer in the chat list: the page from that record, no error.
    h.people->userError =
        QJsonObject{{"status", 503}, {"code", "network_unavailable"}, {"message", "You're offline."}};
    // The load fails with the offline error, but the chat with Bo is in the list, so its peer
    // record fills the page and the error stays unset.
    auto *known = h.pushed(new UserProfileScreen("u2", chat, true));
    QTRY_VERIFY(known->user().has_value());
    QVERIFY(!known->error());
    QCOMPARE(known->user()->displayName, QStringLiteral("Bo Brown"));
    h.navigator->pop();
    // u6 is given the same chat but isn't its peer. Falling back to that chat's peer would show
    // the wrong person, so here the error has to appear.
    auto *unknown = h.pushed(new UserProfileScreen("u6", chat, true));
    QTRY_VERIFY(unknown->error().has_value());
    QCOMPARE(*unknown->error(), QStringLiteral("You're offline."));
    QVERIFY(!unknown->user());
    h.navigator->pop();
    h.settle();
    // The official account: a fixed page with no requests and no actions in the bar.
    // The pages before it asked about the chat, and on a loaded machine those
    // requests can reach the server after this point: only requests about the
    // official account are the page's own.
    const qsizetype before = h.server.requests().size();
    const auto askedByThePage = [&] {
        // The log is copied into one list first, so that begin() and end() belong to the same
        // container; two calls to requests() could give two different lists.
        const QList<FakeRequest> all = h.server.requests();
        return std::count_if(all.begin() + before, all.end(), [&](const FakeRequest &r) {
            return r.path.contains(UserProfileScreen::kOfficialId);
        });
    };
    auto *official = h.pushed(new UserProfileScreen(UserProfileScreen::kOfficialId, chat, true));
    // A fixed wait, because the test is for requests that must not come.
    QTest::qWait(150);
    QCOMPARE(askedByThePage(), 0);
    QVERIFY(official->findChild<QWidget *>("official-profile"));
    // The bar's buttons still exist on this page but are hidden, so visibility is checked and not
    // existence. Muting is offered by a button of the page's own instead.
    QVERIFY(!official->findChild<QToolButton *>("profile-mute")->isVisibleTo(official));
    QVERIFY(!official->findChild<QToolButton *>("profile-more-menu")->isVisibleTo(official));
    QCOMPARE(official->findChild<QToolButton *>("official-mute")->text(), QStringLiteral("Mute"));
}

// A long "@username" in the title ends in an ellipsis inside the bar; the
// whole name stays for assistive tools.
void TestPeople::profileTitleEndsInAnEllipsis()
{
    PeopleHarness h;
    const QString chat = h.conv->addDirectChat("u1", "u2");
    const QString title = QStringLiteral("@maximiliana_wolfeschlegelsteinh");
    // The record holds the name without "@"; the page adds it, so the sign is cut off here.
    h.people->users.insert("u2", FakeSearch::user("u2", "Maxi", title.mid(1)));
    // 320 is narrow enough that the long name can't fit beside the bar's buttons.
    QVERIFY(h.start(320, 800));
    auto *profile = h.pushed(new UserProfileScreen("u2", chat, true));
    QTRY_VERIFY(profile->user().has_value());
    auto *button = profile->findChild<QToolButton *>("profile-title");
    auto *shown = button->findChild<QLabel *>("profile-title-text");
    QVERIFY(shown);
    // Polled, since the text can be shortened only once the label has been given its width.
    QTRY_VERIFY(shown->text().endsWith(QChar(0x2026)));
    // More than two characters means at least two letters before the ellipsis, so a title shrunk
    // to almost nothing fails.
    QVERIFY(shown->text().size() > 2);
    // Without its last character, the ellipsis, the shown text must be the beginning of the full
    // title: it is cut at the end and not in the middle.
    QVERIFY(title.startsWith(shown->text().chopped(1)));
    QVERIFY(shown->fontMetrics().horizontalAdvance(shown->text()) <= button->width());
    // In bold at the bar's title size.
    QCOMPARE(shown->font().pixelSize(), AppTheme::scaledPixels(15));
    QCOMPARE(shown->font().weight(), QFont::Bold);
    QCOMPARE(button->accessibleName(), title + QStringLiteral(", copy username"));
}

// Someone's photo on their page opens their photos, without a delete button.
void TestPeople::profilePhotoOpensTheirPhotos()
{
    PeopleHarness h;
    const QString chat = h.conv->addDirectChat("u1", "u2");
    QJsonObject bo = FakeSearch::user("u2", "Bo Brown", "bo");
    // The photo can be tapped only when there is one to show, so Bo's record gets an address.
    bo.insert("avatar_url", "/pics/bo.png");
    h.people->users.insert("u2", bo);
    // Two photos with the current one first, which is what "1 of 2" reads from below.
    h.server.route("GET", "/api/v1/users/{id}/photos",
                   FakeResponse::data(
                       QJsonArray{QJsonObject{{"id", "ph1"}, {"url", "/pics/bo.png"}, {"is_current", true}},
                                  QJsonObject{{"id", "ph0"}, {"url", "/pics/old.png"}}}));
    QVERIFY(h.start(700, 800));
    auto *profile = h.pushed(new UserProfileScreen("u2", chat, true));
    // The page is built again as its parts load: the photo shown now is the one to click.
    const auto shownPhoto = [&]() -> TappableAvatar * {
        for (TappableAvatar *photo : profile->findChildren<TappableAvatar *>("profile-photo"))
            if (photo->isVisible() && photo->tappable())
                return photo;
        return nullptr;
    };
    QTRY_VERIFY(shownPhoto());
    QVERIFY(shownPhoto()->openPhoto());
    ProfilePhotosViewer *viewer = nullptr;
    QTRY_VERIFY((viewer = h.top<ProfilePhotosViewer>()) != nullptr);
    // The viewer opens before its list has arrived; photos() stays empty until then, and the title
    // is compared only afterwards.
    QTRY_VERIFY(viewer->photos().has_value());
    QCOMPARE(viewer->titleText(), QStringLiteral("1 of 2"));
    QCOMPARE(h.server.requests("GET", "/api/v1/users/{id}/photos").last().path,
             QStringLiteral("/api/v1/users/u2/photos"));
    // isHidden() is true only for a widget that was hidden explicitly, so the check doesn't pass
    // merely because a parent isn't shown.
    QVERIFY(viewer->findChild<QToolButton *>("photo-delete")->isHidden());
}

// The page's Call and Video place that kind of call in the direct chat; a
// busy peer is told, and without the secret-chat engine there is no
// secret-chat action.
void TestPeople::profileCallAndVideoPlaceTheirKindOfCall()
{
    PeopleHarness h;
    const QString chat = h.conv->addDirectChat("u1", "u2");
    // Refusing the calls as busy keeps the profile on top after the first one, so that the second
    // button can be pressed on the same page.
    h.server.route("POST", "/api/v1/calls", FakeResponse::error(409, "busy", "Busy."));
    QVERIFY(h.start(700, 800));
    auto *profile = h.pushed(new UserProfileScreen("u2", chat, true));
    QTRY_VERIFY(profile->user().has_value());
    // Checked once the user has loaded; before that the button could be missing just because the
    // page isn't built yet.
    QVERIFY(!profile->findChild<QWidget *>("profile-secret"));
    const auto shownAction = [&](const QString &name) -> QToolButton * {
        for (QToolButton *action : profile->findChildren<QToolButton *>(name))
            if (action->isVisible())
                return action;
        return nullptr;
    };
    // The number of call requests expected so far. It goes up with each press, so a press that
    // places two calls or none is noticed.
    qsizetype placed = 0;
    for (const QString kind : {"audio", "video"}) {
        const QString name = kind == "audio" ? "profile-call" : "profile-video";
        // Passes the button's name as the message, so a failure in the loop tells which of the two
        // kinds it was.
        QTRY_VERIFY2(shownAction(name), qPrintable(name));
        shownAction(name)->click();
        ++placed;
        QTRY_COMPARE(h.server.requests("POST", "/api/v1/calls").size(), placed);
        const QJsonObject asked = h.server.requests("POST", "/api/v1/calls").last().jsonObject();
        QCOMPARE(asked.value("chat_id").toString(), chat);
        QCOMPARE(asked.value("type").toString(), kind);
        QTRY_COMPARE(h.snackText(), QStringLiteral("User is busy."));
    }
}

// With the secret-chat engine the page offers a secret chat: two quick
// presses ask the server once and open one secret chat screen; pressed again
// once that screen is closed, the same chat opens.
void TestPeople::profileStartsASecretChat()
{
    PeopleHarness h;
    SecretPeople secret(h, "Bo Brown");
    // The peer's device has keys to claim.
    secret.peer.open(h.server);
    secret.peer.start();
    const QString chat = h.conv->addDirectChat("u1", "u2");
    QVERIFY(h.start(700, 800));
    // The store has no secret chats until the engine is up, and the page can offer one only after
    // that.
    QTRY_VERIFY(h.store->secretChats());
    auto *profile = h.pushed(new UserProfileScreen("u2", chat, true));
    QTRY_VERIFY(profile->user().has_value());
    const auto shownAction = [&]() -> QToolButton * {
        for (QToolButton *action : profile->findChildren<QToolButton *>("profile-secret"))
            if (action->isVisible())
                return action;
        return nullptr;
    };
    QTRY_VERIFY(shownAction());
    // No event runs between the two clicks, so the second arrives before the first can have its
    // answer. The single request and the single chat below show that it was ignored.
    shownAction()->click();
    shownAction()->click();
    QWidget *opened = nullptr;
    QTRY_VERIFY((opened = h.navigator->top()) && opened->objectName().startsWith("secret-chat-"));
    QCOMPARE(h.server.requests("POST", "/api/v1/secret-chats").size(), 1);
    QCOMPARE(h.store->secretChats()->chats().size(), 1);
    const QString id = h.store->secretChats()->chats().first().id();
    // The screen's object name ends in the chat's id, which ties the open screen to the one chat
    // in the store.
    QCOMPARE(opened->objectName(), "secret-chat-" + id);
    QCOMPARE(
        h.server.requests("POST", "/api/v1/secret-chats").first().jsonObject().value("user_id").toString(),
        QStringLiteral("u2"));
    // The request reaches the peer's device.
    QTRY_VERIFY_WITH_TIMEOUT(secret.peer.engine->chat(id).has_value(), SecretHarness::kSettle);

    // A QPointer turns null when the screen is destroyed. Waiting for that makes sure that the
    // screen found after the next click is a new one and not the old one still on its way out.
    QPointer<QWidget> first(opened);
    h.navigator->pop();
    QTRY_VERIFY(!first);
    QCOMPARE(h.navigator->top(), profile);
    shownAction()->click();
    QTRY_VERIFY((opened = h.navigator->top()) && opened->objectName() == "secret-chat-" + id);
    // Still one request: the second start finds the chat that already exists and opens it.
    QCOMPARE(h.server.requests("POST", "/api/v1/secret-chats").size(), 1);
}

// A secret chat in the conversation pane is a plain stack: nothing in it
// finds the pane's scope, so a wide screen it opens (the video player) is a
// page of that stack in a window narrower than the popup asks; a chat of the
// list keeps the scope.
void TestPeople::aSecretChatInThePaneHasNoConversationScope()
{
    PeopleHarness h;
    SecretPeople secret(h, "Bo Brown");
    secret.peer.open(h.server);
    secret.peer.start();
    const QString chat = h.conv->addDirectChat("u1", "u2");
    // At 960 the shell is wide and has a conversation pane, which the check below makes sure of;
    // the rest of the test makes no sense without one.
    QVERIFY(h.start(960, 800));
    QVERIFY(h.shell->isWide());
    QTRY_VERIFY(h.store->secretChats());
    // Opened through the store and not by a button, because the subject is where the chat is shown
    // and not how it begins.
    const QString id = runSync(h.store->secretChats()->openOrCreate(QStringLiteral("u2"))).id();
    QVERIFY(h.shell->openInPane(id));
    QWidget *page = nullptr;
    QTRY_VERIFY((page = h.shell->conversationStack()->top()) && page->objectName() == "secret-chat-" + id);
    QVERIFY(!ConversationPane::maybeOf(page));
    auto *player = new QWidget;
    // openScreen returns false here, and the player then lies on top of the conversation stack: it
    // became a page there and not a popup over the window.
    QVERIFY(!PopupRouting::openScreen(page, player, {.anywhere = true, .width = 900}));
    QCOMPARE(h.shell->conversationStack()->top(), player);

    // The same pane now takes an ordinary chat, which must find the scope again; the secret chat
    // before it must not have removed it for what follows.
    QVERIFY(h.shell->openInPane(chat));
    QTRY_VERIFY((page = h.shell->conversationStack()->top()) && qobject_cast<ChatThreadScreen *>(page));
    QVERIFY(ConversationPane::maybeOf(page));
}

// Goes through the page's actions on one profile: unmute, block with each of its outcomes,
// unblock, the contact form and the message button. They share the page, so each step starts from
// the state the one before leaves.
void TestPeople::profileMuteAndBlock()
{
    PeopleHarness h;
    const QString chat = h.conv->addDirectChat("u1", "u2");
    // Set before start(), so the chat list already brings the mute and the page opens as muted.
    h.conv->updateChat(chat, {{"is_muted", true}, {"muted_until", "9999-12-31T00:00:00.000Z"}});
    QVERIFY(h.start(700, 800));
    auto *profile = h.pushed(new UserProfileScreen("u2", chat, true));
    QTRY_VERIFY(profile->user().has_value());
    QVERIFY(profile->muted());
    // A muted chat unmutes at once, without the sheet.
    runSync(profile->toggleMute());
    // One request in all: unmuting goes straight to the server instead of offering a choice of
    // durations.
    QCOMPARE(h.asked("PATCH", "/api/v1/chats/{id}/preferences"), 1);
    QCOMPARE(h.snackText(), QStringLiteral("Unmuted."));
    QTRY_VERIFY(!profile->muted());
    // Block asks first: Cancel sends nothing.
    auto blocking = profile->toggleBlock();
    // toggleBlock() waits for the dialog's answer, so its task is kept and finished with runSync
    // only after the test has answered. Running it to the end first would wait for an answer that
    // nobody gives.
    QDialog *ask = h.waitForDialog("confirm-block-user");
    QVERIFY(ask);
    ask->reject();
    runSync(std::move(blocking));
    // Cancel must end the task without an error and without a request, leaving the page unblocked.
    QCOMPARE(h.asked("PUT", "/api/v1/blocks/{id}"), 0);
    QVERIFY(!profile->blocked());
    // A refused block leaves the page as it was and says why.
    h.people->blockError = QJsonObject{{"status", 403}, {"code", "forbidden"}, {"message", "Not allowed."}};
    blocking = profile->toggleBlock();
    QVERIFY((ask = h.waitForDialog("confirm-block-user")) != nullptr);
    ask->accept();
    runSync(std::move(blocking));
    QVERIFY(!profile->blocked());
    QCOMPARE(h.snackText(), QStringLiteral("Not allowed."));
    // With the error gone the same steps succeed, so the refusal before has left nothing behind
    // that stops a second try.
    h.people->blockError.reset();
    blocking = profile->toggleBlock();
    QVERIFY((ask = h.waitForDialog("confirm-block-user")) != nullptr);
    ask->accept();
    runSync(std::move(blocking));
    QVERIFY(profile->blocked());
    // The fake's own set is checked as well as the page: the page alone could show a block that
    // never reached the server.
    QVERIFY(h.people->blocked.contains("u2"));
    // Unblock asks nothing.
    runSync(profile->toggleBlock());
    QVERIFY(!profile->blocked());
    QCOMPARE(h.asked("DELETE", "/api/v1/blocks/{id}"), 1);
    // The contact form closed without a change: no reload.
    const qsizetype users = h.asked("GET", "/api/v1/users/{id}");
    profile->runMenu("contact");
    QTRY_VERIFY(h.top<HomePage>() != profile);
    h.navigator->pop();
    QTest::qWait(100);
    QCOMPARE(h.asked("GET", "/api/v1/users/{id}"), users);
    // "Message" from outside the chat opens it in the profile's place.
    profile->message();
    ChatThreadScreen *thread = nullptr;
    QTRY_VERIFY((thread = h.top<ChatThreadScreen>()) != nullptr);
    QCOMPARE(thread->chatId(), chat);
    // Two levels are the home and the thread. Three would mean that the profile was left
    // underneath and would come back on leaving the chat.
    QCOMPARE(h.navigator->depth(), 2);
}

// Opens the screen with nothing starred, then with a failing server, retries, and opens a message
// from the list.
void TestPeople::starredLoadsRetriesAndOpens()
{
    PeopleHarness h;
    const QString chat = h.conv->addDirectChat("u1", "u2");
    const QJsonObject first = h.conv->addMessage(chat, "u2", "Remember the milk 🥛");
    // Copies of the two messages with dates counted from now: a fixed date would give a different
    // label as time goes by. Thirty seconds reads "Just now" and three days reads "3 days ago".
    QJsonObject recent = first;
    recent.insert("created_at", QDateTime::currentDateTimeUtc().addSecs(-30).toString(Qt::ISODateWithMs));
    QJsonObject older = h.conv->addMessage(chat, "u1", "Train at 9:40");
    older.insert("created_at", QDateTime::currentDateTimeUtc().addDays(-3).toString(Qt::ISODateWithMs));
    QVERIFY(h.start(700, 800));
    // Nothing starred: the empty text, not an empty list.
    auto *empty = h.pushed(new StarredMessagesScreen(chat));
    QTRY_COMPARE(empty->body(), StarredMessagesScreen::Body::Empty);
    QVERIFY(empty->findChild<QWidget *>("starred-empty"));
    h.navigator->pop();
    h.people->starred.insert(chat, QJsonArray{recent, older});
    // The retry below succeeds although this is never set back, so the fake fails one request for
    // it and then answers normally.
    h.people->starredFail = true;
    auto *screen = h.pushed(new StarredMessagesScreen(chat));
    QTRY_COMPARE(screen->body(), StarredMessagesScreen::Body::Error);
    // Held as a task so that the state can be seen while the load runs: the error must give way to
    // Loading at once and not stay until the answer.
    auto retry = screen->load();
    QCOMPARE(screen->body(), StarredMessagesScreen::Body::Loading);
    runSync(std::move(retry));
    QCOMPARE(screen->body(), StarredMessagesScreen::Body::List);
    QCOMPARE(screen->model()->rowCount(), 2);
    // The time comes last in the text read out for a row, so the end of that text is enough to
    // check it.
    QVERIFY(screen->model()->index(0).data(Qt::AccessibleTextRole).toString().endsWith("Just now"));
    QVERIFY(screen->model()->index(1).data(Qt::AccessibleTextRole).toString().endsWith("3 days ago"));
    QCOMPARE(screen->model()->index(1).data(MessageListModel::KeyRole).toString(),
             "starred-" + older.value("id").toString());
    // A row opens the chat at that message.
    screen->open(1);
    ChatThreadScreen *thread = nullptr;
    QTRY_VERIFY((thread = h.top<ChatThreadScreen>()) != nullptr);
    QCOMPARE(thread->chatId(), chat);
}

// Uses five files at two to a page, so the tab goes through rows of 2, 4 and 5. The request count
// is compared along the way, because a tab that loads too often would still show the right rows.
void TestPeople::sharedMediaPagesAndTabs()
{
    PeopleHarness h;
    const QString chat = h.conv->addDirectChat("u1", "u2");
    QJsonArray files;
    for (int i = 0; i < 5; ++i)
        files.append(FakePeople::message(chat, QStringLiteral("f%1").arg(i), "file",
                                         {{"media", QJsonObject{{"id", QStringLiteral("m%1").arg(i)},
                                                                {"mime_type", "application/pdf"},
                                                                {"file_size", 2048},
                                                                {"status", "ready"},
                                                                {"created_at", "2026-01-01T00:00:00Z"}}}}));
    h.people->shared.insert(chat + "/files", files);
    // Five files in pages of two make 2, 2 and 1; the last page is the one that must take the
    // button away.
    h.people->pageSize = 2;
    QVERIFY(h.start(700, 800));
    auto *tabs = new ProfileTabs(chat, std::nullopt, nullptr);
    h.pushed(tabs);
    // Only the first tab loads until another is chosen.
    QTRY_COMPARE(h.asked("GET", "/api/v1/chats/{id}/shared"), 1);
    QCOMPARE(h.server.requests("GET", "/api/v1/chats/{id}/shared").first().queryItem("category"),
             QStringLiteral("media"));
    // Tabs are remembered by index once they have been shown. The others have not been asked for,
    // which the single request above confirms.
    QCOMPARE(tabs->visited(), QSet<int>{0});
    QVERIFY(qobject_cast<PageTabBar *>(tabs->tabBar()));
    tabs->tabBar()->setCurrentIndex(1);
    SharedMediaTab *tab = tabs->mediaTab("files");
    QVERIFY(tab);
    QTRY_VERIFY(!tab->loading());
    QAbstractItemModelTester tester(tab->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The tab's own model holds the items alone, while the view's model has one row more for the
    // button; the two counts, 2 and 3, are compared separately.
    QCOMPARE(tab->model()->rowCount(), 2);
    QVERIFY(tab->moreButton()->isVisibleTo(tab));
    // The button is the list's last row, under the items.
    const QModelIndex moreRow = tab->view()->model()->index(2, 0);
    QCOMPARE(tab->view()->model()->rowCount(), 3);
    QCOMPARE(tab->view()->indexWidget(moreRow), tab->moreButton()->parentWidget());
    // The position is compared as well as the index, since the grid or list could still place the
    // widget somewhere else.
    QVERIFY(tab->view()->visualRect(moreRow).top() >
            tab->view()->visualRect(tab->view()->model()->index(1, 0)).top());
    // Two quick presses: one request, the button reading "Loading…" meanwhile.
    auto more = tab->loadMore();
    // The text and the disabled state are set before the first request is answered, so the user
    // sees that the press was taken.
    QCOMPARE(tab->moreButton()->text(), QStringLiteral("Loading…"));
    QVERIFY(!tab->moreButton()->isEnabled());
    // The second call finds a load running and ends without a request. The total of 3 is the media
    // tab's first page and two pages of files.
    runSync(tab->loadMore());
    runSync(std::move(more));
    QCOMPARE(h.asked("GET", "/api/v1/chats/{id}/shared"), 3);
    QCOMPARE(tab->model()->rowCount(), 4);
    runSync(tab->loadMore());
    QCOMPARE(tab->model()->rowCount(), 5);
    // After the last page the button no longer exists at all, and the view's model is back to the
    // five items.
    QVERIFY(!tab->moreButton());
    QCOMPARE(tab->view()->model()->rowCount(), 5);
    // Back to "Media": kept as it was, not loaded again.
    const qsizetype asked = h.asked("GET", "/api/v1/chats/{id}/shared");
    tabs->tabBar()->setCurrentIndex(0);
    tabs->tabBar()->setCurrentIndex(1);
    QTest::qWait(50);
    QCOMPARE(h.asked("GET", "/api/v1/chats/{id}/shared"), asked);
    QCOMPARE(tab->model()->rowCount(), 5);
    // A failed next page shows the error; the retry starts from the first page.
    runSync(tab->load());
    // Loading again starts over: the five rows collected so far give way to the first page's two,
    // so that old rows don't mix with a new order.
    QCOMPARE(tab->model()->rowCount(), 2);
    h.people->sharedFail = true;
    // The failure comes while two rows are shown. The tab then shows the error state, and the load
    // after it begins at the first page instead of asking for the failed one again.
    runSync(tab->loadMore());
    QCOMPARE(tab->error(), QStringLiteral("Server trouble."));
    QVERIFY(tab->findChild<QWidget *>("shared-state"));
    h.people->sharedFail = false;
    runSync(tab->load());
    QVERIFY(!tab->error());
    QCOMPARE(tab->model()->rowCount(), 2);
}

// Each line of a message's links opens its own link, by pointer and by the
// row's buttons; Enter on the row opens the first.
void TestPeople::sharedLinksOpenTheLineClicked()
{
    PeopleHarness h;
    const QString chat = h.conv->addDirectChat("u1", "u2");
    // 160 letters without a break are too long for one line at this window's width, so this link
    // has to wrap inside its own area.
    const QString longLink = "https://three.example/" + QString(160, u'x');
    const QJsonArray links{"https://one.example/a", "https://two.example/b", longLink};
    h.people->shared.insert(
        chat + "/links",
        QJsonArray{FakePeople::message(chat, "l1", "text", {{"body", "Two finds"}, {"links", links}})});
    QVERIFY(h.start(700, 800));
    QList<QUrl> opened;
    // Answering false sends links to the external hook, which records the address instead of
    // starting a browser. The hook refers to the local list, so reset() at the end takes it away
    // before the list goes.
    LinkOpener::instance().opensInApp = [] { return false; };
    LinkOpener::instance().openExternal = [&opened](const QUrl &url) {
        opened.append(url);
        return true;
    };
    auto *screen = h.pushed(new SharedMediaScreen(chat, "Bo Brown"));
    // Index 4 is the links tab. It loads when it is first chosen, so the tab is fetched afterwards
    // and checked for null in the wait.
    screen->tabs()->tabBar()->setCurrentIndex(4);
    SharedMediaTab *tab = screen->tabs()->mediaTab("links");
    QTRY_VERIFY(tab && !tab->loading());
    QListView *view = tab->view();
    const QModelIndex row = view->model()->index(0, 0);
    QTRY_VERIFY(view->visualRect(row).height() > 0);
    // The row is painted and has no child widgets; these parts describe the areas in it that can
    // be pressed, one for each of the three links in order.
    const QList<RowPart> parts = PaintedRows::of(view)->partsOf(row);
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts.at(1).name, QStringLiteral("https://two.example/b"));
    // A long link takes two lines.
    QVERIFY(parts.at(2).rect.height() > parts.at(1).rect.height());
    // QRect's bottom() is the last line inside the rectangle, so one more is the first line of the
    // next part: the links touch, with no gap in which a click would be lost.
    QCOMPARE(parts.at(2).rect.top(), parts.at(1).rect.bottom() + 1);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, parts.at(1).rect.center());
    QTRY_COMPARE(opened, QList<QUrl>{QUrl("https://two.example/b")});
    // Pressing part 0 is the way of assistive tools, without a pointer. It must lead to the same
    // link as a click on the first line.
    QVERIFY(PaintedRows::of(view)->press(row, 0));
    QTRY_COMPARE(opened.size(), 2);
    QCOMPARE(opened.last(), QUrl("https://one.example/a"));
    // A key event needs the focus and a current row; without them Return would not reach the item.
    view->setFocus();
    view->setCurrentIndex(row);
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_COMPARE(opened.size(), 3);
    QCOMPARE(opened.last(), QUrl("https://one.example/a"));
    QTest::qWait(50);
    QCOMPARE(opened.size(), 3); // each open happened once
    LinkOpener::instance().reset();
}

// Media tiles carry their keys; a video's badge and a spoiler's cover are read
// out with the tile. A spoiler blurs its whole tile, badge and placeholder
// too; the grid stands 4 in from the edges and "Load more" is its last cell.
void TestPeople::sharedTilesNameTheirBadges()
{
    PeopleHarness h;
    const QString chat = h.conv->addDirectChat("u1", "u2");
    // Fills in what the tiles have in common and takes the differing fields by value in extra. The
    // id, with "m-" before it, becomes the media's id, so message and media can't be confused.
    const auto media = [&](const QString &id, const QString &type, QJsonObject extra) {
        extra.insert("id", "m-" + id);
        extra.insert("mime_type", type == QLatin1String("video") ? "video/mp4" : "image/png");
        extra.insert("url", "/media/" + id);
        extra.insert("file_size", 4096);
        extra.insert("status", "ready");
        extra.insert("created_at", "2026-01-01T00:00:00Z");
        return FakePeople::message(chat, id, type, {{"media", extra}});
    };
    // Rows 0 to 3 are a plain video, a spoiler photo, a plain photo and a spoiler video. With four
    // to a page the fifth item stays unloaded and serves to make "Load more" appear.
    h.people->shared.insert(chat + "/media",
                            QJsonArray{media("v1", "video", {{"duration_seconds", 75}}),
                                       media("p1", "image", {{"spoiler", true}}), media("p2", "image", {}),
                                       media("v2", "video", {{"duration_seconds", 75}, {"spoiler", true}}),
                                       media("p3", "image", {})});
    h.people->pageSize = 4;
    QVERIFY(h.start(700, 800));
    auto *screen = h.pushed(new SharedMediaScreen(chat, "Bo Brown"));
    SharedMediaTab *tab = screen->tabs()->mediaTab("media");
    QTRY_VERIFY(tab && !tab->loading());
    QCOMPARE(tab->model()->rowCount(), 4);
    QListView *view = tab->view();
    // The first tile stands 4 in from the tab's top and left.
    QCOMPARE(view->viewport()->mapTo(tab, view->visualRect(view->model()->index(0, 0)).topLeft()),
             QPoint(4, 4));
    // "Load more" takes the next cell of the grid, a tile's size.
    const QModelIndex more = view->model()->index(4, 0);
    QVERIFY(tab->moreButton());
    QCOMPARE(view->indexWidget(more), tab->moreButton()->parentWidget());
    QTRY_VERIFY(view->visualRect(more).isValid());
    QCOMPARE(view->visualRect(more).size(), view->visualRect(view->model()->index(0, 0)).size());
    // The next cell is to the right of the last tile, or on a new row when that one is full, so
    // either is accepted whatever the number of columns.
    QVERIFY(view->visualRect(more).left() > view->visualRect(view->model()->index(3, 0)).left() ||
            view->visualRect(more).top() > view->visualRect(view->model()->index(3, 0)).top());
    // The spoiler's tile has no sharp edge left, its badge included; the
    // same video without one has.
    const auto sharpest = [&](int row) {
        const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect tile = view->visualRect(view->model()->index(row, 0)).adjusted(2, 2, -2, -2);
        int most = 0;
        for (int y = tile.top(); y <= tile.bottom(); ++y)
            for (int x = tile.left(); x < tile.right(); ++x)
                most = std::max(most, std::abs(qGray(shot.pixel(x, y)) - qGray(shot.pixel(x + 1, y))));
        return most;
    };
    // Row 0 is the same kind of video without a spoiler. It proves that the measure sees a sharp
    // badge, or the low values below would say nothing.
    QVERIFY(sharpest(0) > 60);
    QVERIFY2(sharpest(3) < 30, qPrintable(QString::number(sharpest(3))));
    QVERIFY2(sharpest(1) < 30, qPrintable(QString::number(sharpest(1))));
    // Joins key and name of each part, so a single compare covers both and their order; a tile
    // without badges gives an empty list.
    const auto partsOf = [&](int row) {
        QStringList keys;
        for (const RowPart &part : PaintedRows::of(tab->view())->partsOf(tab->model()->index(row)))
            keys << part.key + u'=' + part.name;
        return keys;
    };
    QCOMPARE(tab->model()->index(0).data(MessageListModel::KeyRole).toString(),
             QStringLiteral("shared-media-v1"));
    // 75 seconds are shown as 1:15.
    QCOMPARE(partsOf(0), QStringList{"shared-media-duration=1:15"});
    QCOMPARE(partsOf(1), QStringList{"shared-media-spoiler=Spoiler"});
    QCOMPARE(partsOf(2), QStringList());
    QCOMPARE(partsOf(3), (QStringList{"shared-media-duration=1:15", "shared-media-spoiler=Spoiler"}));
}

void TestPeople::sharedMediaOpensViewers()
{
    PeopleHarness h;
    const QString chat = h.conv->addDirectChat("u1", "u2");
    const auto media = [&](const QString &id, const QString &type, const QString &mime) {
        return FakePeople::message(chat, id, type,
                                   {{"media", QJsonObject{{"id", "m-" + id},
                                                          {"mime_type", mime},
                                                          {"url", "/media/" + id},
                                                          {"width", 640},
                                                          {"height", 480},
                                                          {"file_size", 4096},
                                                          {"status", "ready"},
                                                          {"created_at", "2026-01-01T00:00:00Z"}}}});
    };
    // The order matters for what follows: among all four items p2 is at 3, but among the two
    // photos that the gallery takes, p1 and p2, it is at 1.
    h.people->shared.insert(chat + "/media",
                            QJsonArray{media("p1", "image", "image/jpeg"), media("g1", "image", "image/gif"),
                                       media("v1", "video", "video/mp4"), media("p2", "image", "image/png")});
    QVERIFY(h.start(700, 800));
    // The conversation's screen of shared content: five tabs, the first open.
    auto *screen = h.pushed(new SharedMediaScreen(chat, "Bo Brown"));
    QCOMPARE(screen->title(), QStringLiteral("Bo Brown"));
    QCOMPARE(screen->tabs()->tabBar()->count(), 5);
    QCOMPARE(screen->tabs()->tabBar()->tabText(4), QStringLiteral("Links"));
    SharedMediaTab *tab = screen->tabs()->mediaTab("media");
    QTRY_VERIFY(tab && !tab->loading());
    QCOMPARE(tab->model()->rowCount(), 4);
    // A photo opens the gallery over the loaded photos only (no GIF, no
    // video), at the tapped one.
    tab->open(3);
    FullScreenGallery *gallery = nullptr;
    QTRY_VERIFY((gallery = qobject_cast<FullScreenGallery *>(h.navigator->top())) != nullptr);
    QCOMPARE(gallery->count(), 2);
    // The row tapped was 3; the gallery has to translate it to its own list, and the id below
    // confirms that it is the same photo.
    QCOMPARE(gallery->index(), 1);
    QCOMPARE(gallery->current().id, QStringLiteral("m-p2"));
    h.navigator->pop();
    // The gallery was laid over the shared screen, so popping it brings back the same screen with
    // its tabs, on which the next step relies.
    QCOMPARE(h.navigator->top(), screen);
    // A GIF plays in its conversation, at the message.
    tab->open(1);
    ChatThreadScreen *thread = nullptr;
    QTRY_VERIFY((thread = h.top<ChatThreadScreen>()) != nullptr);
    QCOMPARE(thread->chatId(), chat);
}

void TestPeople::sharedMediaGridFillsItsWidth_data()
{
    // The width inside the margin and what must come of it, with gaps of 2 between tiles. 264
    // holds two: 131 + 2 + 131. One more gives three: 3 × 87 + 2 × 2 = 265. At 420 four tiles
    // share 414, which is 103.5 each, and the whole-pixel width is 103.
    QTest::addColumn<int>("inner");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("side");
    QTest::newRow("264") << 264 << 2 << 131;
    QTest::newRow("265") << 265 << 3 << 87;
    QTest::newRow("420") << 420 << 4 << 103;
}

// The embedded grid lays out as many columns as the width inside its
// margin holds, a full row staying one row.
void TestPeople::sharedMediaGridFillsItsWidth()
{
    QFETCH(int, inner);
    QFETCH(int, columns);
    QFETCH(int, side);
    PeopleHarness h;
    const QString chat = h.conv->addDirectChat("u1", "u2");
    QJsonArray media;
    // Five is more than the four columns of the widest case, so the first row is always full and
    // at least one tile has to wrap.
    for (int i = 0; i < 5; ++i)
        media.append(FakePeople::message(chat, QStringLiteral("img%1").arg(i), "image"));
    h.people->shared.insert(chat + "/media", media);
    QVERIFY(h.start(700, 800));
    auto *page = h.pushed(new QWidget);
    auto *tab = new SharedMediaTab(chat, QStringLiteral("media"), true, page);
    // The margin is 4 on both sides, so the tab is 8 wider than the width under test.
    tab->setFixedWidth(inner + 8);
    (new QVBoxLayout(page))->addWidget(tab, 0, Qt::AlignLeft | Qt::AlignTop);
    QTRY_VERIFY(!tab->loading());
    QListView *view = tab->view();
    const auto tile = [&](int row) { return view->visualRect(view->model()->index(row, 0)); };
    QTRY_VERIFY(tile(4).isValid());
    int inFirstRow = 0;
    // Counts the tiles that share the first one's top edge, which is the number of columns as
    // really laid out. A rounding error of one pixel would push the last tile down and give one
    // less.
    for (int row = 0; row < 5; ++row)
        inFirstRow += tile(row).top() == tile(0).top();
    QCOMPARE(inFirstRow, columns);
    QCOMPARE(tile(0).width(), side);
    // One tile and its gap. At 420 the fraction is dropped here as well, which gives 105.
    QCOMPARE(tile(1).left() - tile(0).left(), side + 2);
    // The row lies inside the margin.
    QCOMPARE(view->viewport()->mapTo(tab, tile(0).topLeft()).x(), 4);
    // topRight() is the last pixel inside the tile. At 264 the second tile begins at 137 and ends
    // at 267, just below the limit of 268.
    QVERIFY(view->viewport()->mapTo(tab, tile(columns - 1).topRight()).x() < inner + 4);
}

// A photo kept on this device shows from its file, without a download; a
// refused address is renewed through the index; a file row's second line
// follows its download.
void TestPeople::highlightsShowPicturesRenewingExpiredAddresses()
{
    PeopleHarness h;
    const QString chat = h.conv->addDirectChat("u1", "u2");
    // Together the three routes make the detour: the old address is refused, the media record is
    // asked for by its id, and the address in it answers with a red picture.
    h.server.route("GET", "/media/pinned-old", FakeResponse::error(403, "expired", "Expired."));
    h.server.route("GET", "/media/pinned-new",
                   FakeResponse::raw(200, pngBytes(QSize(64, 64), Qt::red), "image/png"));
    h.server.route("GET", "/api/v1/media/{id}", [&](const FakeRequest &r) {
        return FakeResponse::data(QJsonObject{{"id", r.param("id")},
                                              {"url", h.server.origin() + "/media/pinned-new"},
                                              {"mime_type", "image/png"},
                                              {"file_size", 4096},
                                              {"status", "ready"},
                                              {"created_at", "2026-01-01T00:00:00Z"}});
    });
    QVERIFY(h.start(700, 800));
    const auto photo = [&](const QString &id, bool spoiler) {
        return fromQtJson<Message>(
            FakePeople::message(chat, id, "image",
                                {{"media", QJsonObject{{"id", "m-" + id},
                                                       {"mime_type", "image/png"},
                                                       {"url", h.server.origin() + "/media/pinned-old"},
                                                       {"spoiler", spoiler},
                                                       {"file_size", 4096},
                                                       {"status", "ready"},
                                                       {"created_at", "2026-01-01T00:00:00Z"}}}}));
    };
    auto *highlights = new ProfileHighlights(chat, h.window.get());
    // Both messages have the same expired address and differ only in the spoiler flag, so a
    // difference between the circles must come from that flag.
    highlights->setMessages({photo("pinned", false), photo("hidden", true)});
    highlights->resize(400, 80);
    highlights->show();
    QVERIFY(highlights->isVisible());
    QCOMPARE(highlights->model()->rowCount(), 2);
    QCOMPARE(highlights->model()->index(1).data(MessageListModel::KeyRole).toString(),
             QStringLiteral("highlight-hidden"));
    // Samples one point inside the picture's circle, 36 across and 32 down from the item's corner,
    // clear of the label below it.
    const auto middleOf = [&](int row) {
        const QRect item = highlights->visualRect(highlights->model()->index(row, 0));
        return highlights->viewport()->grab().toImage().pixelColor(item.left() + 36, item.top() + 32);
    };
    QTRY_COMPARE(middleOf(0), QColor(Qt::red));
    // At least one and not exactly one: the test doesn't fix how many times the record is asked
    // for.
    QVERIFY(h.asked("GET", "/api/v1/media/{id}") >= 1);
    // A spoiler shows no picture: its circle keeps the surface colour.
    QVERIFY(middleOf(1) != QColor(Qt::red));
    QVERIFY(saveScreenShot(highlights, "profile-highlights"));
}

// A pinned GIF plays in its circle; with motion reduced it stands on its
// first frame.
void TestPeople::highlightPicturesMoveUnlessMotionIsReduced()
{
    PeopleHarness h;
    const QString chat = h.conv->addDirectChat("u1", "u2");
    // Two plainly different colours, one for each frame, so that a single pixel tells which frame
    // is on screen.
    const QList<QColor> colours{QColor("#f97316"), QColor("#0f766e")};
    h.server.route(
        "GET", "/media/pinned.gif",
        FakeResponse::raw(200, AnimatedPictures::gif(QSize(64, 64), colours, {4, 4}), "image/gif"));
    QVERIFY(h.start(700, 800));
    const Message pinned = fromQtJson<Message>(
        FakePeople::message(chat, "moving", "image",
                            {{"media", QJsonObject{{"id", "m-moving"},
                                                   {"mime_type", "image/gif"},
                                                   {"url", h.server.origin() + "/media/pinned.gif"},
                                                   {"file_size", 4096},
                                                   {"status", "ready"},
                                                   {"created_at", "2026-01-01T00:00:00Z"}}}}));
    auto *highlights = new ProfileHighlights(chat, h.window.get());
    highlights->setMessages({pinned});
    highlights->resize(400, 80);
    highlights->show();
    // Gives the position in colours of the frame now showing, or -1 when the pixel matches
    // neither. The grabbed image is in device pixels, so the point is scaled by the device pixel
    // ratio before it is read.
    const auto shown = [&] {
        const QRect item = highlights->visualRect(highlights->model()->index(0, 0));
        const QImage shot = highlights->viewport()->grab().toImage();
        const QPoint middle(item.left() + 36, item.top() + 32);
        return AnimatedPictures::frameColourIndex(
            shot.pixelColor(middle * highlights->viewport()->devicePixelRatioF()), colours);
    };
    QSet<int> seen;
    // Both frames have to be seen over several looks, which a QTRY macro can't collect, so the
    // loop keeps its own deadline.
    QDeadlineTimer deadline(kTestConditionLimitMs);
    while (seen.size() < 2 && !deadline.hasExpired()) {
        seen.insert(shown());
        // Drops the looks at which neither frame was on screen, such as those before the picture
        // had arrived; they must not count as one of the two.
        seen.remove(-1);
        QTest::qWait(10);
    }
    QCOMPARE(seen.size(), 2);

    // Switched while the picture is moving, so the setting has to stop a running animation and
    // take it back to its first frame, not just hold new ones still.
    h.settings->setReduceAnimations(true);
    highlights->viewport()->update();
    QTRY_COMPARE(shown(), 0);
    // Ten looks at 20 ms intervals. One look could hit the first frame of a picture that still
    // moves.
    for (int look = 0; look < 10; ++look) {
        QCOMPARE(shown(), 0);
        QTest::qWait(20);
    }
}

// Where the desktop opens items with one click, a pinned message's click
// opens its chat once.
void TestPeople::highlightOpensItsMessageOnce()
{
    // Lives as long as the test and is made before the harness, so the views are under the
    // single-click style from the start.
    const SingleClickDesktop singleClick;
    PeopleHarness h;
    const QString chat = h.conv->addDirectChat("u1", "u2");
    QVERIFY(h.start(420, 800));
    auto *highlights = new ProfileHighlights(chat, h.window.get());
    highlights->setMessages(
        {fromQtJson<Message>(FakePeople::message(chat, "p1", "text", {{"body", "Address"}}))});
    highlights->resize(400, 80);
    highlights->show();
    // The depth before the click is the measure, since the chat list's own page is already on the
    // stack.
    const int depth = h.navigator->depth();
    QTest::mouseClick(highlights->viewport(), Qt::LeftButton, {},
                      highlights->visualRect(highlights->model()->index(0, 0)).center());
    QTRY_VERIFY(h.top<ChatThreadScreen>());
    // With this style a single click makes an item view send both clicked and activated. If both
    // led to an open, the second chat would arrive during this wait and the depth would grow by
    // two.
    QTest::qWait(50);
    QCOMPARE(h.navigator->depth(), depth + 1);
}

void TestPeople::highlightAddresses_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QJsonObject>("media"); // empty: the message has none
    QTest::addColumn<QString>("address");   // empty: no picture (the pin shows)
    // Adds the fields that a media record needs here to those under test. An empty argument
    // therefore still gives a media record, just one without an address, unlike the last row,
    // which has no media at all.
    const auto file = [](QJsonObject fields) {
        fields.insert("id", "m1");
        fields.insert("mime_type", "image/jpeg");
        fields.insert("file_size", 4096);
        fields.insert("status", "ready");
        fields.insert("created_at", "2026-01-01T00:00:00Z");
        return fields;
    };
    // Must equal the origin that the test sets in its environment, as relative paths are expected
    // to be joined to it.
    const QString api = "https://api.example.org";
    QTest::newRow("relative thumbnail")
        << "image" << file({{"url", "/media/m1/file"}, {"thumbnail_url", "/media/m1/thumb"}})
        << api + "/media/m1/thumb";
    QTest::newRow("photo without thumbnail")
        << "image" << file({{"url", "/media/m1/file"}}) << api + "/media/m1/file";
    // An empty thumbnail address counts as none. Joined to the origin it would give the bare
    // server address instead of a picture.
    QTest::newRow("photo with empty thumbnail")
        << "image" << file({{"url", "/media/m1/file"}, {"thumbnail_url", ""}}) << api + "/media/m1/file";
    QTest::newRow("absolute thumbnail kept")
        << "video" << file({{"url", "/media/m1/file"}, {"thumbnail_url", "https://cdn.other.net/t.jpg"}})
        << "https://cdn.other.net/t.jpg";
    QTest::newRow("plain http kept") << "image" << file({{"url", "http://cdn.other.net/p.jpg"}})
                                     << "http://cdn.other.net/p.jpg";
    // A photo's own file can stand in for a missing thumbnail; a video's or a document's file is
    // not a picture, so these get none.
    QTest::newRow("video without thumbnail") << "video" << file({{"url", "/media/m1/file"}}) << QString();
    QTest::newRow("document without thumbnail")
        << "document" << file({{"url", "/media/m1/file"}}) << QString();
    // The flag wins over both addresses, so a covered picture isn't even fetched for the strip.
    QTest::newRow("spoiler") << "image"
                             << file({{"url", "/media/m1/file"}, {"thumbnail_url", "/t"}, {"spoiler", true}})
                             << QString();
    QTest::newRow("photo without any address") << "image" << file({}) << QString();
    QTest::newRow("no media") << "text" << QJsonObject() << QString();
}

// A pinned message's picture address: the thumbnail, or a photo's own file,
// made absolute against the API's origin when the server gives a path.
void TestPeople::highlightAddresses()
{
    QFETCH(QString, type);
    QFETCH(QJsonObject, media);
    QFETCH(QString, address);
    // Holds nothing but the origin, so the machine's own variables can't change the outcome.
    QProcessEnvironment environment;
    environment.insert("KESTRANO_API_ORIGIN", "https://api.example.org");
    AppConfig::reload(environment);
    const Message pinned = fromQtJson<Message>(FakePeople::message(
        "c1", "p1", type, media.isEmpty() ? QJsonObject() : QJsonObject{{"media", media}}));
    const std::optional<QString> got = ProfileHighlights::pictureAddress(pinned);
    // The configuration goes back before the compare, because a failing QCOMPARE returns at once
    // and would leave the test origin to whatever runs next.
    AppConfig::reload(QProcessEnvironment::systemEnvironment());
    QCOMPARE(got.value_or(QString()), address);
}

// Asks the picture cache for two photos: one recorded in the index with a file on disk and one
// whose address has expired. The colours tell the sources apart, blue for the local file and red
// for the renewed download.
void TestPeople::sharedMediaPicturesFollowTheIndex()
{
    PeopleHarness h;
    const QString chat = h.conv->addDirectChat("u1", "u2");
    // This address is never to be used. If it were, the count of its requests would show it, and
    // the photo wouldn't turn blue.
    h.server.route("GET", "/media/kept", FakeResponse::error(500, "unused", "Not asked."));
    h.server.route("GET", "/media/old", FakeResponse::error(403, "expired", "Expired."));
    h.server.route("GET", "/media/new",
                   FakeResponse::raw(200, pngBytes(QSize(48, 32), Qt::red), "image/png"));
    h.server.route("GET", "/api/v1/media/{id}", [&](const FakeRequest &r) {
        return FakeResponse::data(QJsonObject{{"id", r.param("id")},
                                              {"url", h.server.origin() + "/media/new"},
                                              {"mime_type", "image/png"},
                                              {"file_size", 4096},
                                              {"status", "ready"},
                                              {"created_at", "2026-01-01T00:00:00Z"}});
    });
    QVERIFY(h.start(700, 800));
    const auto photo = [&](const QString &id, const QString &url) {
        return fromQtJson<Message>(
            FakePeople::message(chat, id, "image",
                                {{"media", QJsonObject{{"id", "m-" + id},
                                                       {"mime_type", "image/png"},
                                                       {"url", url},
                                                       {"file_size", 4096},
                                                       {"status", "ready"},
                                                       {"created_at", "2026-01-01T00:00:00Z"}}}}));
    };
    MediaIndex &index = h.store->mediaIndex();
    const QString kept =
        QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath("kept.png");
    QFile file(kept);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pngBytes(QSize(30, 20), Qt::blue));
    // Closed before it is recorded, so the bytes are on disk by the time the index gives out the
    // path.
    file.close();
    index.record("m-kept", kept, chat);
    SharedMediaPictures pictures(&index);
    QSignalSpy changed(&pictures, &SharedMediaPictures::changed);

    const Message local = photo("kept", h.server.origin() + "/media/kept");
    // hasSource is known at once, while the image follows later; a tile can thus tell a picture on
    // its way from no picture at all.
    QVERIFY(pictures.tile(local).hasSource);
    // tile() is asked again at each poll: it returns what is there at that moment and never waits
    // for the picture.
    QTRY_VERIFY(!pictures.tile(local).image.isNull());
    QCOMPARE(pictures.tile(local).image.pixelColor(5, 5), QColor(Qt::blue));
    QCOMPARE(h.asked("GET", "/media/kept"), 0);

    const Message refused = photo("old", h.server.origin() + "/media/old");
    // The first request starts the work and returns without an image. The waits that follow cover
    // the refusal, the new record and the second download.
    QVERIFY(pictures.tile(refused).image.isNull());
    QTRY_VERIFY(!pictures.tile(refused).image.isNull());
    QCOMPARE(pictures.tile(refused).image.pixelColor(5, 5), QColor(Qt::red));
    QVERIFY(h.asked("GET", "/api/v1/media/{id}") >= 1);
    // Views repaint on this signal, so a picture that arrived without it would stay unseen until
    // something else redrew the row.
    QVERIFY(!changed.isEmpty());

    // No media: nothing to show; a file row without a download reads its size.
    QVERIFY(!pictures.tile(fromQtJson<Message>(FakePeople::message(chat, "t", "text", {}))).hasSource);
    // 4096 bytes are 4 × 1024, shown as "4 KB".
    QCOMPARE(pictures.rowDetail(*refused->media), QStringLiteral("4 KB"));
}

// Sends two reports on the same profile. The first finds the user not blocked and offers to block;
// by the second that has been done, so the follow-up must be left out.
void TestPeople::profileReportOffersBlock()
{
    PeopleHarness h;
    const QString chat = h.conv->addDirectChat("u1", "u2");
    QVERIFY(h.start(700, 800));
    auto *profile = h.pushed(new UserProfileScreen("u2", chat, true));
    QTRY_VERIFY(profile->user().has_value());
    profile->runMenu("report");
    ReportScreen *form = nullptr;
    QTRY_VERIFY((form = h.top<ReportScreen>()) != nullptr);
    QCOMPARE(form->title(), QStringLiteral("Report this account"));
    // Which reason is taken doesn't matter here; the first of the list avoids tying the test to
    // one of them.
    form->chooseReason(ReportScreen::reasons().first().first);
    form->send();
    // Sent: the form closes and, as the user is not blocked, offers to block.
    auto *sheet = h.waitForDialog<SheetDialog>("report-followups");
    QVERIFY(sheet);
    QCOMPARE(h.asked("POST", "/api/v1/users/{id}/reports"), 1);
    QCOMPARE(h.server.requests("POST", "/api/v1/users/{id}/reports").first().param("id"),
             QStringLiteral("u2"));
    sheet->choose("Block user");
    // The choice in the sheet must reach the profile that lies underneath: the page itself has to
    // turn to blocked without being opened again.
    QTRY_VERIFY(profile->blocked());
    QVERIFY(h.people->blocked.contains("u2"));
    // Once blocked, a report offers nothing more: only the thanks.
    profile->runMenu("report");
    // The first form has closed, so the pointer is filled anew from the form now on top.
    QTRY_VERIFY((form = h.top<ReportScreen>()) != nullptr);
    form->chooseReason(ReportScreen::reasons().first().first);
    form->send();
    QTRY_COMPARE(h.snackText(), QStringLiteral("Thanks, we'll review it."));
}

// Keeps one screen open while a request arrives, a load fails and a retry succeeds, then opens the
// chat from its row.
void TestPeople::messageRequestsReloadOnCount()
{
    PeopleHarness h;
    QVERIFY(h.start(700, 800));
    auto *screen = h.pushed(new MessageRequestsScreen());
    QCOMPARE(screen->body(), MessageRequestsScreen::Body::Loading);
    QTRY_COMPARE(screen->body(), MessageRequestsScreen::Body::Empty);
    // A new request raises the store's count: the open screen loads again.
    const QString chat = h.conv->addDirectChat("u1", "u2", "req1");
    // The list is given as u1 sees it, and the count comes from another fake; both are set so that
    // the count and the rows agree.
    h.conv->requestChats = QJsonArray{h.conv->chatJson(chat, "u1")};
    h.home->requestCount = 1;
    // The screen has loaded once by now, so only a higher number shows that the changed count made
    // it load again.
    const qsizetype before = h.server.requests("GET", "/api/v1/chats").size();
    // The test refreshes just the store and never calls the screen, which has to react to the new
    // count by itself.
    runSync(h.store->refreshMessageRequests());
    QCOMPARE(h.store->messageRequestCount(), 1);
    QTRY_COMPARE(screen->body(), MessageRequestsScreen::Body::List);
    QVERIFY(h.server.requests("GET", "/api/v1/chats").size() > before);
    QCOMPARE(h.server.requests("GET", "/api/v1/chats").last().queryItem("requests"), QStringLiteral("true"));
    QCOMPARE(screen->model()->index(0).data(ChatListModel::IdRole).toString(), chat);
    QCOMPARE(screen->model()->index(0).data(ChatListModel::KeyRole).toString(), "request-row-" + chat);
    // A refusal shows its text; the list loaded before comes back after a retry.
    const QByteArray refusal = R"({"error":{"code":"internal","message":"Try later."}})";
    // The fault stands in front of the usual route until it is cleared. It is written as raw
    // bytes, so the content length is worked out from the body; a wrong one would look like a
    // broken connection and not like the server's refusal.
    h.server.setRouteFault(
        "GET", "/api/v1/chats",
        FakeFault::rawBytes("HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/json\r\n"
                            "Connection: close\r\nContent-Length: " +
                            QByteArray::number(refusal.size()) + "\r\n\r\n" + refusal));
    runSync(screen->load());
    QCOMPARE(screen->body(), MessageRequestsScreen::Body::Error);
    h.server.clearRouteFault("GET", "/api/v1/chats");
    runSync(screen->load());
    QCOMPARE(screen->body(), MessageRequestsScreen::Body::List);
    // A tap opens the chat.
    emit screen->view()->rowOpened(screen->model()->index(0));
    ChatThreadScreen *thread = nullptr;
    QTRY_VERIFY((thread = h.top<ChatThreadScreen>()) != nullptr);
    QCOMPARE(thread->chatId(), chat);
}

// Uses one screen for the failed and the empty load and a second one for the rows, which are read
// through their accessible text because that names the person, direction, outcome and kind in one
// string.
void TestPeople::callLogRowsAndStates()
{
    PeopleHarness h;
    const QString chat = h.conv->addDirectChat("u1", "u2");
    const QString group = h.conv->addGroupChat("Choir 🎶", {"u1", "u2"});
    QVERIFY(h.start(700, 800));
    h.people->callsFail = true;
    auto *failed = h.pushed(new CallLogScreen());
    QTRY_COMPARE(failed->body(), CallLogScreen::Body::Error);
    h.people->callsFail = false;
    runSync(failed->load());
    QCOMPARE(failed->body(), CallLogScreen::Body::Empty);
    h.navigator->pop();
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const QJsonObject bo = FakeSearch::user("u2", "Bo Brown", "bo");
    // Three outcomes: a missed incoming call; an outgoing video call that connected for 75
    // seconds; and an outgoing one that ended without "connected" and has no peer, since it
    // belongs to the group.
    h.people->calls = QJsonArray{QJsonObject{{"id", "c1"},
                                             {"chat_id", chat},
                                             {"direction", "incoming"},
                                             {"type", "audio"},
                                             {"status", "missed"},
                                             {"started_at", now},
                                             {"peer", bo}},
                                 QJsonObject{{"id", "c2"},
                                             {"chat_id", chat},
                                             {"direction", "outgoing"},
                                             {"type", "video"},
                                             {"status", "ended"},
                                             {"connected", true},
                                             {"duration_seconds", 75},
                                             {"started_at", now},
                                             {"peer", bo}},
                                 QJsonObject{{"id", "c3"},
                                             {"chat_id", group},
                                             {"direction", "outgoing"},
                                             {"type", "audio"},
                                             {"status", "ended"},
                                             {"started_at", now}}};
    auto *screen = h.pushed(new CallLogScreen());
    QTRY_COMPARE(screen->body(), CallLogScreen::Body::List);
    // Passed as the message in the checks below, so a failure prints the whole text; the time in
    // it depends on when the test runs and is not compared.
    const auto said = [&](int row) {
        return screen->model()->index(row).data(Qt::AccessibleTextRole).toString();
    };
    QVERIFY2(said(0).startsWith("Bo Brown, Missed · "), qPrintable(said(0)));
    // 75 seconds are given as "1m 15s", and ", video" at the end is what tells the kind of call.
    // Without the connected flag the third row reads "No answer" although its status is "ended".
    QVERIFY2(said(1).startsWith("Bo Brown, outgoing, 1m 15s · ") && said(1).endsWith(", video"),
             qPrintable(said(1)));
    QVERIFY2(said(2).startsWith("Group call, outgoing, No answer · "), qPrintable(said(2)));
    // The screen stays open while the theme changes, so the pictures also show that it follows.
    // The theme is process-wide and is left light.
    for (const Brightness brightness : {Brightness::Dark, Brightness::Light}) {
        AppTheme::instance().apply(brightness);
        QVERIFY(saveScreenShot(screen, brightness == Brightness::Dark ? "call-log-dark" : "call-log-light"));
    }
    // A tap opens the chat of the call.
    emit screen->view()->rowOpened(screen->model()->index(2));
    ChatThreadScreen *thread = nullptr;
    QTRY_VERIFY((thread = h.top<ChatThreadScreen>()) != nullptr);
    QCOMPARE(thread->chatId(), group);
}

void TestPeople::sharedMediaLabels_data()
{
    // The rows sit at the edges between units. 1048576 is 1024 × 1024 and the first to read as
    // megabytes; one byte less is 1023.999 KB and rounds to "1024 KB"; 1023 is the last plain byte
    // count.
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("size");
    QTest::newRow("just under a megabyte") << qint64(1048575) << "1024 KB";
    QTest::newRow("a megabyte") << qint64(1048576) << "1.0 MB";
    QTest::newRow("bytes") << qint64(1023) << "1023 B";
}

void TestPeople::sharedMediaLabels()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, size);
    // The size labels come from the data rows; the checks after this one don't use them and simply
    // run again for each row.
    QCOMPARE(SharedMediaTab::sizeLabel(bytes), size);
    // The grid: columns and tile side for the width inside the margin.
    QCOMPARE(SharedMediaTab::gridFor(264), (std::pair<int, qreal>{2, 131}));
    QCOMPARE(SharedMediaTab::gridFor(265), (std::pair<int, qreal>{3, 87}));
    // The side is a fraction here, (420 - 3 × 2) / 4 = 103.5, while the laid-out tile in the grid
    // test measures 103 in whole pixels.
    QCOMPARE(SharedMediaTab::gridFor(420), (std::pair<int, qreal>{4, 103.5}));
    const auto file = [](const QString &mime) {
        return Message::fromQt(
            FakePeople::message("c", "m", "file",
                                {{"media", QJsonObject{{"id", "x"},
                                                       {"mime_type", mime},
                                                       {"file_size", 1},
                                                       {"status", "ready"},
                                                       {"created_at", "2026-01-01T00:00:00Z"}}}}));
    };
    QCOMPARE(SharedMediaTab::fileLabel(file("audio/ogg")), QStringLiteral("Audio"));
    // This type says nothing about the content, so the label stays general instead of repeating
    // the technical name.
    QCOMPARE(SharedMediaTab::fileLabel(file("application/octet-stream")), QStringLiteral("File"));
    // The second argument says that there are more than were counted, which adds the plus. A
    // missing number reads "…" and is kept apart from a real 0.
    QCOMPARE(ProfileBlocks::countLabel(20, true), QStringLiteral("20+"));
    QCOMPARE(ProfileBlocks::countLabel(0, false), QStringLiteral("0"));
    QCOMPARE(ProfileBlocks::countLabel(std::nullopt, false), QStringLiteral("…"));
}

// A chat's photo shows in its row once it arrives, with nothing typed; the
// Saved Messages row is a keyed button that chooses it.
void TestPeople::chatPickerPhotosAndSavedRow()
{
    PeopleHarness h;
    h.server.route("GET", "/media/face",
                   FakeResponse::raw(200, pngBytes(QSize(64, 64), Qt::red), "image/png"));
    const QString group = h.conv->addGroupChat("Fern society 🌿", {"u1", "u2"});
    QVERIFY(h.start(700, 800));
    // The group's usual record with a photo address added, handed directly to the picker; the chat
    // list keeps the one without.
    QJsonObject json = h.conv->chatJson(group, "u1");
    json.insert("avatar_url", h.server.origin() + "/media/face");
    ChatPicker picker(h.shell, QStringLiteral("Forward to…"), {Chat::fromQt(json)});
    picker.show();
    QListWidget *list = picker.list();
    // Saved Messages comes first although it wasn't in the list passed in, which puts the group at
    // row 1 for the checks below.
    QCOMPARE(picker.shownIds(), (QStringList{ChatPicker::kSaved, group}));
    // The middle of the icon is free of any rounding at its edge, so it turns pure red as soon as
    // the photo replaces the placeholder.
    const auto middle = [&] {
        const QImage icon = list->item(1)->icon().pixmap(QSize(40, 40)).toImage();
        return icon.pixelColor(icon.width() / 2, icon.height() / 2);
    };
    QTRY_COMPARE(middle(), QColor(Qt::red));
    // The row is read many times during the wait, yet the photo is downloaded once.
    QCOMPARE(h.asked("GET", "/media/face"), 1);
    // Saved Messages: a button keyed for tests and assistive tools.
    const QList<RowPart> parts = PaintedRows::of(list)->partsOf(list->model()->index(0, 0));
    QCOMPARE(parts.size(), 1);
    QCOMPARE(parts.first().key, QStringLiteral("forward-saved-messages"));
    QCOMPARE(parts.first().name, QStringLiteral("Saved Messages"));
    // Ordinary chat rows have no parts of their own; the button belongs to the first row alone.
    QVERIFY(PaintedRows::of(list)->partsOf(list->model()->index(1, 0)).isEmpty());
    QVERIFY(PaintedRows::of(list)->press(list->model()->index(0, 0), 0));
    QCOMPARE(picker.chosen(), std::optional<QString>(ChatPicker::kSaved));
}

// The test class is defined in this source and not in a header, so the generated meta-object code
// is included after it; without that its slots would not be found.
QTEST_MAIN(TestPeople)
#include "tst_people.moc"
