// The people screens drawn with realistic data (long names, emoji), light
// and dark, wide (as popups) and narrow (as pages), into the screens folder;
// the keyboard path through the new chat list; and incoming secret-chat
// requests in the requests row, the requests screen, the drawer and the pane.
#include "FakePeople.h"
#include "FakeSearch.h"
#include "ScreenShot.h"
#include "SecretPeople.h"
#include "app/HomeHarness.h"
#include "features/calllog/CallLogScreen.h"
#include "features/contacts/NewContactScreen.h"
#include "features/home/HomeDrawer.h"
#include "features/newchat/NewChatScreen.h"
#include "features/profile/ProfileTabs.h"
#include "features/profile/SharedMediaScreen.h"
#include "features/profile/SharedMediaTab.h"
#include "features/profile/StarredMessagesScreen.h"
#include "features/profile/UserProfileScreen.h"
#include "features/requests/MessageRequestsRow.h"
#include "features/requests/MessageRequestsScreen.h"
#include "models/ChatListModel.h"
#include "models/MessageListModel.h"
#include "models/PeopleListModel.h"
#include "models/SecretChatListModel.h"
#include "widgets/settings/SectionTextField.h"

#include <QtWidgets/QLineEdit>

namespace {

// Lays two more fakes over the home harness's server, one for search and contacts and one for
// people, and fills both before start. The fakes are built from the base's server. C++ destroys a
// derived struct's members before its base, so they are gone before that server is.
struct ScreensHarness : HomeHarness {
    std::unique_ptr<FakeSearch> search;
    std::unique_ptr<FakePeople> people;
    // Id of the direct chat between u1 and u2. The pinned, shared and starred data of the fakes
    // are filed under it, so a screen opened with another id would find none of this.
    QString chat;

    ScreensHarness()
    {
        search = std::make_unique<FakeSearch>(server);
        people = std::make_unique<FakePeople>(server);
        // The same long name goes to the conversation fake here and to the people fake below. They
        // are separate sources, so a change of name has to be made in both, or the screens would
        // disagree about u2.
        conv->addUser({"u2", "Maximiliana Theodora Castellanos-Whitmore 🌺", "+447700900002", "maxi"});
        chat = conv->addDirectChat("u1", "u2");
        QJsonObject maxi = FakeSearch::user("u2", "Maximiliana Theodora Castellanos-Whitmore 🌺",
                                            "maximiliana_theodora_castellano");
        maxi.insert("bio",
                    "Botanist, amateur cellist 🎻 and collector of rare ferns. Usually answers after 6 pm.");
        maxi.insert("phone_number", "+44 7700 900002");
        maxi.insert("birthday", "1991-04-12");
        maxi.insert("is_online", true);
        // One link with a caption and one with an empty caption, so the profile is drawn with both
        // kinds in one picture.
        maxi.insert("links",
                    QJsonArray{QJsonObject{{"url", "https://ferns.example/maxi"}, {"caption", "Fern diary"}},
                               QJsonObject{{"url", "https://example.org/cello"}, {"caption", ""}}});
        people->users.insert("u2", maxi);
        people->pinned.insert(chat,
                              QJsonArray{FakePeople::message(chat, "p1", "text", {{"body", "Address"}}),
                                         FakePeople::message(chat, "p2", "text", {{"body", "Wifi code"}})});
        QJsonArray media;
        // With i % 3 == 1, items 1, 4 and 7 are videos, of 76, 79 and 82 seconds, and the other
        // six are images. The images carry a duration too, because the object is built the same
        // way for both.
        for (int i = 0; i < 9; ++i) {
            QJsonObject extra{{"media", QJsonObject{{"id", QStringLiteral("md%1").arg(i)},
                                                    {"mime_type", i % 3 == 1 ? "video/mp4" : "image/jpeg"},
                                                    {"file_size", 1000},
                                                    {"status", "ready"},
                                                    {"duration_seconds", 75 + i},
                                                    {"created_at", "2026-01-01T00:00:00Z"}}}};
            media.append(FakePeople::message(chat, QStringLiteral("s%1").arg(i),
                                             i % 3 == 1 ? "video" : "image", extra));
        }
        // The key is the chat id, a slash and the tab's name. It has to stay in step with the
        // "media" tab that the shared media test asks for.
        people->shared.insert(chat + "/media", media);
        // Smaller than the nine media items on purpose: the first page holds six and is not the
        // end, which is what makes the profile's count read "6+" in render.
        people->pageSize = 6;
        // The contacts cover the awkward names: a very long one, an account with an empty name
        // that is listed under the name given to the contact, and one in Chinese characters.
        search->contacts =
            QJsonArray{FakeSearch::contact(withSeen(FakeSearch::user("u2", "Maximiliana", "maxi"), true)),
                       FakeSearch::contact(FakeSearch::user(
                           "u3", "Jonathan Archibald Worthington-Smythe of the Northern Isles")),
                       FakeSearch::contact(FakeSearch::user("u4", "", "priya"), "Priya (work) 💼"),
                       FakeSearch::contact(FakeSearch::user("u5", "李小龍"))};
    }

    static QJsonObject withSeen(QJsonObject user, bool online)
    {
        // The object was taken by value, so the insert changes this copy and leaves the caller's
        // alone. An "is_online" already in it is replaced.
        user.insert("is_online", online);
        return user;
    }

    // Opens the screen the way the app does: a popup when wide, a page when narrow.
    template <typename T> T *open(T *screen)
    {
        PopupRouting::ScreenOptions options;
        options.anywhere = true;
        PopupRouting::openScreen(shell, screen, options);
        // Returned under its own type so that a test can query the screen right after opening it.
        // Once the popup is closed or the page popped, the pointer is not to be used again.
        return screen;
    }
};

// One row of the render table. The suffix ends the picture's file name, so two rows with the same
// suffix would write over each other's pictures.
struct Look {
    bool dark;
    int width;
    QString suffix() const
    {
        // The table's widths are 1280 and 420, so the limit of 1000 lies between them: dark at 420
        // gives "dark-narrow".
        return QStringLiteral("%1-%2").arg(dark ? "dark" : "light", width > 1000 ? "wide" : "narrow");
    }
};

} // namespace

// Test data travels through QVariant, which needs the type declared. The macro specialises a
// template of Qt's and therefore has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Look)

class TestPeopleScreens : public QObject {
    Q_OBJECT
private slots:
    void render_data();
    void render();
    void newChatByKeyboard();
    void secretRequestsListedAndOpened();
};

void TestPeopleScreens::render_data()
{
    // The column's name has to equal the variable's name in QFETCH, which looks it up by that text
    // while the test runs.
    QTest::addColumn<Look>("look");
    QTest::newRow("light wide") << Look{false, 1280};
    QTest::newRow("dark wide") << Look{true, 1280};
    QTest::newRow("light narrow") << Look{false, 420};
    QTest::newRow("dark narrow") << Look{true, 420};
}

void TestPeopleScreens::render()
{
    QFETCH(Look, look);
    // Applied before the harness builds its window, so the widgets are made under the row's theme.
    // The theme belongs to the whole process and outlives this harness.
    AppTheme::instance().apply(look.dark ? Brightness::Dark : Brightness::Light);
    ScreensHarness h;
    SecretPeople secret(h, "Maximiliana Theodora Castellanos-Whitmore 🌺");
    QVERIFY(h.start(look.width, 820));
    const QWidget *shot = h.window.get();

    auto *newChat = h.open(new NewChatScreen());
    QTRY_COMPARE(newChat->state(), NewChatScreen::State::None);
    QVERIFY(saveScreenShot(h.window.get(), "people-new-chat-" + look.suffix()));
    // Set before the search text, since the text is what sends the query. The answer names one
    // person and leaves chats and messages empty.
    h.search->results =
        QJsonObject{{"users", QJsonArray{FakeSearch::user("u9", "Maxwell Okonkwo-Andersson 🚀", "maxwell")}},
                    {"chats", QJsonArray()},
                    {"messages", QJsonArray()}};
    newChat->toggleSearch();
    newChat->searchField()->setText("max");
    QTRY_COMPARE(newChat->state(), NewChatScreen::State::None);
    QVERIFY(saveScreenShot(h.window.get(), "people-new-chat-search-" + look.suffix()));
    // The width decides which of the two steps has work: a popup is closed in the wide window,
    // pages are popped in the narrow one until the bottom page is left. Without this the next
    // screen would open over this one.
    PopupRouting::closeDesktopPopups();
    while (h.navigator->depth() > 1)
        h.navigator->pop();

    auto *contact = h.open(new NewContactScreen());
    contact->findChild<SectionTextField *>("new-contact-first")->setText("Zoë");
    contact->findChild<SectionTextField *>("new-contact-last")->setText("Nakamura-Lindqvist 🌙");
    contact->dialField()->setText("44");
    // The result of countryForDial is dereferenced unchecked, so the code has to be one it knows.
    // The dial field above is given the same "44".
    contact->setCountry(*countryForDial("44"), false);
    contact->phoneField()->setText("7700 900555");
    // runSync waits until the save has run to its end, so notFound can be checked on the next line
    // without polling. The number is not the one u2 was given, +447700900002.
    runSync(contact->save());
    QVERIFY(contact->notFound());
    QVERIFY(saveScreenShot(h.window.get(), "people-new-contact-" + look.suffix()));
    PopupRouting::closeDesktopPopups();
    while (h.navigator->depth() > 1)
        h.navigator->pop();

    auto *profile = h.open(new UserProfileScreen("u2", h.chat, true));
    QTRY_VERIFY(profile->user().has_value());
    // The first figure is one page of media with a plus sign: nine items exist, the page takes
    // six, so the screen knows of six and that more follow.
    QTRY_COMPARE(profile->statsTexts(), (QStringList{"6+", "2", "0"}));
    // The tab appears some time after the profile, so the null check comes first and guards the
    // call behind it on each poll.
    QTRY_VERIFY(profile->findChild<SharedMediaTab *>() && !profile->findChild<SharedMediaTab *>()->loading());
    QVERIFY(saveScreenShot(h.window.get(), "people-profile-" + look.suffix()));
    PopupRouting::closeDesktopPopups();
    while (h.navigator->depth() > 1)
        h.navigator->pop();

    auto *shared = h.open(new SharedMediaScreen(h.chat, "Maximiliana Theodora Castellanos-Whitmore 🌺"));
    QTRY_VERIFY(shared->tabs()->mediaTab("media") && !shared->tabs()->mediaTab("media")->loading());
    QVERIFY(saveScreenShot(h.window.get(), "people-shared-media-" + look.suffix()));
    PopupRouting::closeDesktopPopups();
    while (h.navigator->depth() > 1)
        h.navigator->pop();

    auto *official = h.open(new UserProfileScreen(UserProfileScreen::kOfficialId, h.chat, true));
    // Checked without waiting: the official profile has to stand as soon as the screen is opened,
    // with no user to wait for as above.
    QVERIFY(official->findChild<QWidget *>("official-profile"));
    QVERIFY(saveScreenShot(h.window.get(), "people-official-" + look.suffix()));
    PopupRouting::closeDesktopPopups();
    while (h.navigator->depth() > 1)
        h.navigator->pop();

    QJsonObject recent =
        h.conv->addMessage(h.chat, "u2", "The greenhouse code is 4471 — don't lose it again 🌿🔑");
    // addMessage gave back an object of our own, so this changes just the copy that goes into the
    // starred list. The times are set relative to now, 20 seconds and three days ago, so the
    // pictures show a fresh and an older entry on whatever day they are made.
    recent.insert("created_at", QDateTime::currentDateTimeUtc().addSecs(-20).toString(Qt::ISODateWithMs));
    QJsonObject longer =
        h.conv->addMessage(h.chat, "u1",
                           "Reminder: the cello lesson moved to Thursday at half past five, bring the new "
                           "rosin and the sheet music "
                           "for the Bach suite, and please remember the metronome this time.");
    longer.insert("created_at", QDateTime::currentDateTimeUtc().addDays(-3).toString(Qt::ISODateWithMs));
    h.people->starred.insert(h.chat, QJsonArray{recent, longer});
    auto *starred = h.open(new StarredMessagesScreen(h.chat));
    QTRY_COMPARE(starred->body(), StarredMessagesScreen::Body::List);
    QVERIFY(saveScreenShot(h.window.get(), "people-starred-" + look.suffix()));
    PopupRouting::closeDesktopPopups();
    while (h.navigator->depth() > 1)
        h.navigator->pop();

    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const QString earlier = QDateTime::currentDateTimeUtc().addDays(-3).toString(Qt::ISODate);
    const QJsonObject maxi = h.people->users.value("u2");
    // Three shapes of a log entry: a missed incoming call, a connected video call of 75 seconds,
    // and an ended one without "connected", a duration or a peer, so the row is also drawn when
    // those keys are absent.
    h.people->calls = QJsonArray{QJsonObject{{"id", "c1"},
                                             {"chat_id", h.chat},
                                             {"direction", "incoming"},
                                             {"type", "audio"},
                                             {"status", "missed"},
                                             {"started_at", now},
                                             {"peer", maxi}},
                                 QJsonObject{{"id", "c2"},
                                             {"chat_id", h.chat},
                                             {"direction", "outgoing"},
                                             {"type", "video"},
                                             {"status", "ended"},
                                             {"connected", true},
                                             {"duration_seconds", 75},
                                             {"started_at", earlier},
                                             {"peer", maxi}},
                                 QJsonObject{{"id", "c3"},
                                             {"chat_id", h.chat},
                                             {"direction", "outgoing"},
                                             {"type", "audio"},
                                             {"status", "ended"},
                                             {"started_at", earlier}}};
    auto *calls = h.open(new CallLogScreen());
    QTRY_COMPARE(calls->body(), CallLogScreen::Body::List);
    QVERIFY(saveScreenShot(h.window.get(), "people-calls-" + look.suffix()));
    PopupRouting::closeDesktopPopups();
    while (h.navigator->depth() > 1)
        h.navigator->pop();

    h.conv->addUser({"u6", "Ignatius Quimby-Featherstonehaugh 🦉"});
    const QString request = h.conv->addDirectChat("u1", "u6", "req");
    h.conv->addMessage(request, "u6",
                       "Hello! We met at the fern fair last spring — may I ask about the spores?");
    // The JSON is a snapshot of the chat as u1 sees it, so it is taken after the message has been
    // added.
    h.conv->requestChats = QJsonArray{h.conv->chatJson(request, "u1")};
    QVERIFY(!secret.ask(h).isEmpty());
    auto *requests = h.open(new MessageRequestsScreen());
    QTRY_COMPARE(requests->body(), MessageRequestsScreen::Body::List);
    // One row for the server's request from u6 and one for the secret chat just asked for.
    QTRY_COMPARE(requests->rows()->rowCount(), 2);
    QVERIFY(saveScreenShot(h.window.get(), "people-requests-" + look.suffix()));
    Q_UNUSED(shot);
    // The theme is shared by the whole process, so the tests that follow get the light one back.
    AppTheme::instance().apply(Brightness::Light);
}

void TestPeopleScreens::newChatByKeyboard()
{
    ScreensHarness h;
    QVERIFY(h.start(420, 820));
    auto *screen = h.open(new NewChatScreen());
    QTRY_COMPARE(screen->state(), NewChatScreen::State::None);
    // Every row and control has a name a screen reader can say.
    QCOMPARE(screen->findChild<QWidget *>("new-message-search-toggle")->accessibleName(),
             QStringLiteral("Search"));
    QCOMPARE(screen->model()->index(0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("New Group"));
    // Down to a contact and Enter opens the chat with them.
    QWidget *list = screen->findChild<QWidget *>("new-message-list");
    list->setFocus();
    // Looked up by key and not by number, so rows such as "New Group" above the contacts may
    // change without breaking the test.
    const int row = screen->model()->rowOfKey("person-u3");
    static_cast<QAbstractItemView *>(list)->setCurrentIndex(screen->model()->index(row));
    QTest::keyClick(list, Qt::Key_Return);
    // Exactly one request: the harness made a direct chat with u2 and none with u3, so Enter has
    // to create this one, and once.
    QTRY_COMPARE(h.server.requests("POST", "/api/v1/chats").size(), 1);
}

void TestPeopleScreens::secretRequestsListedAndOpened()
{
    HomeHarness h;
    SecretPeople secret(h, "Bo Brown");
    // The server's own count, set before start so that it is there from the first load. It stays
    // at 1 to the end of the test, also after the list of requests is emptied below.
    h.home->requestCount = 1;
    QVERIFY(h.start(1280, 800));
    // The secret chat engine comes up after the account has started, and ask needs it.
    QTRY_VERIFY(h.store->secretChats());
    auto *row = h.list()->findChild<MessageRequestsRow *>("message-requests-row");
    QTRY_VERIFY(row->isVisible());
    QTRY_COMPARE(row->countText(), QStringLiteral("1"));
    const QString id = secret.ask(h);
    QVERIFY(!id.isEmpty());
    // The server's request and the secret one count together, in the row and
    // in the menu badge.
    QCOMPARE(h.store->secretRequestCount(), 1);
    QTRY_COMPARE(row->countText(), QStringLiteral("2"));
    // The badge shows 1 while the row shows 2: the row adds the server's 1 to the secret 1, the
    // badge stands at the secret one.
    QTRY_COMPARE(h.list()->findChild<QLabel *>("menu-badge")->text(), QStringLiteral("1"));
    // The drawer offers the secret chats with the number of requests.
    h.list()->openDrawer();
    QWidget *item = nullptr;
    QTRY_VERIFY((item = h.list()->drawer()->findChild<QWidget *>("drawer-secret-chats")) != nullptr);
    QCOMPARE(item->findChild<QLabel *>("drawer-secret-requests")->text(), QStringLiteral("1"));
    h.list()->closeDrawer();
    // With no server request left, the screen lists the secret request alone.
    h.conv->requestChats = QJsonArray();
    auto *screen = new MessageRequestsScreen();
    PopupRouting::openScreen(h.list(), screen);
    QTRY_COMPARE(screen->body(), MessageRequestsScreen::Body::List);
    QCOMPARE(screen->rows()->rowCount(), 1);
    const QModelIndex first = screen->rows()->index(0, 0);
    const auto shown = first.data(SecretChatListModel::RowRole).value<SecretChatRowData>();
    QCOMPARE(shown.name, QStringLiteral("Bo Brown"));
    QCOMPARE(shown.subtitle, QStringLiteral("wants to start a secret chat"));
    QVERIFY(shown.accent);
    QCOMPARE(first.data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("Secret chat with Bo Brown, wants to start a secret chat"));
    // The key is built from the chat's id, so the row shown is proved to be the chat that was
    // asked for and not just one with the same name.
    QCOMPARE(first.data(SecretChatListModel::KeyRole).toString(), "secret-row-" + id);
    // A tap shows the secret chat in the conversation pane and closes the popup.
    emit screen->view()->rowOpened(first);
    QTRY_VERIFY(h.shell->findChild<QWidget *>("secret-chat-" + id));
    QCOMPARE(PopupRouting::openPopupCount(), 0);
    // Declined, the request leaves every count.
    runSync(h.store->secretChats()->decline(id));
    QTRY_COMPARE(h.store->secretRequestCount(), 0);
    QTRY_VERIFY(!h.list()->findChild<QLabel *>("menu-badge")->isVisible());
    // The row falls back from 2 to 1, not to nothing, since the server's requestCount of 1 still
    // stands. The badge had just the secret request and hides.
    QTRY_COMPARE(row->countText(), QStringLiteral("1"));
}

QTEST_MAIN(TestPeopleScreens)
#include "tst_people_screens.moc"
