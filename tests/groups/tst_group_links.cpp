// The public name screen and the add-members screen against the fake server,
// and both drawn with realistic data.
#include "GroupsHarness.h"
#include "ScreenShot.h"
#include "features/groups/AddMembersScreen.h"
#include "features/groups/GroupDetailScreen.h"
#include "features/groups/PublicUsernameScreen.h"
#include "services/groups/GroupAdmin.h"
#include "widgets/icons/Icons.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace {

// Contacts and the username lookup as the server answers them.
void routePeople(GroupsHarness &h)
{
    // Both lambdas keep a reference to the harness rather than a copy, and the lookup route below
    // stores one of them, so the harness has to outlive the fake server's routes.
    const auto user = [&](const QString &id) { return h.conv->publicUser(id); };
    // These two people must exist before the contacts answer is put together, because that JSON is
    // built once, right here, from what the harness knows at this moment.
    h.conv->addUser({"u5", "Dee Okafor 🌻", {}, "dee_okafor"});
    h.conv->addUser({"u6", "Eli", {}, "eli_walks"});
    // u5 carries a display_name that differs from the profile name, which lets a search for
    // "trail" match the contact's name alone. u3 is left out on purpose of the list but stays in
    // the lookup below, so the tests have somebody who can be found by username without being a
    // contact.
    h.server.route(
        "GET", "/api/v1/contacts",
        FakeResponse::data(QJsonArray{
            QJsonObject{{"user", user("u2")}, {"source", "phone"}},
            QJsonObject{{"user", user("u5")}, {"source", "phone"}, {"display_name", "Dee from the trail"}},
            QJsonObject{{"user", user("u6")}, {"source", "phone"}}}));
    // Unlike the contacts answer, this handler runs anew for each request. It compares the whole
    // username exactly, so "eli_walks" finds u6 while a part of it such as "eli" ends in the 404.
    h.server.route("GET", "/api/v1/users/by-username", [&h, user](const FakeRequest &r) {
        const QString name = r.queryItem("username");
        for (const QString &id : {"u2", "u3", "u5", "u6"})
            if (user(id).value("username").toString() == name)
                return FakeResponse::data(user(id));
        return FakeResponse::error(404, "not_found", "Nobody has that name.");
    });
}

// Returns the ids of the people offered on the screen by reading widget names: "add-u5" loses its
// first four characters and gives "u5". The pattern needs a "u" right after "add-", so names such
// as "add-button-u3" and "add-members-hint" are not taken for rows.
QStringList rowsOf(QWidget *screen)
{
    QStringList ids;
    for (QWidget *w : screen->findChildren<QWidget *>(QRegularExpression("^add-u")))
        if (w->isVisibleTo(screen))
            ids.append(w->objectName().mid(4));
    return ids;
}

} // namespace

// Each test function builds a harness of its own, so routes, faults, request counts and stored
// chats do not carry over. The theme is the exception: it is one instance for the whole process
// and is set again by init().
class TestGroupLinks : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before each data row as well as before each plain test, so a row of
    // screens() that ended in the dark theme does not colour the next one.
    void init() { AppTheme::instance().apply(Brightness::Light); }
    void publicNameSavesAndMapsRefusals_data();
    void publicNameSavesAndMapsRefusals();
    void privateSendsNullAndEmptyPublicSendsNothing();
    void addMembersFiltersLooksUpAndAdds();
    void olderLookupAnswerIsDropped();
    void pageRowsOpenTheScreens();
    void screens_data();
    void screens();
};

void TestGroupLinks::publicNameSavesAndMapsRefusals_data()
{
    // An empty "error" means the save is expected to succeed, and an empty "sent" means no request
    // may leave at all. The two are separate because a refusal by the server has both a sent name
    // and an error.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("sent");
    // The blanks around the name and the leading "@" must both be gone from the request, and from
    // the field once the save is done.
    QTest::newRow("saved, @ taken off") << " @north_hikers "
                                        << ""
                                        << "north_hikers";
    QTest::newRow("taken") << "taken_name"
                           << "That name is taken. Try another."
                           << "taken_name";
    QTest::newRow("not allowed") << "admin_team"
                                 << "That name is not allowed."
                                 << "admin_team";
    // Four characters is one short of the five required, so this row sits right at the limit and
    // must be stopped before the server is asked.
    QTest::newRow("too short: nothing sent") << "abcd"
                                             << "A public link needs at least 5 characters."
                                             << "";
}

// Runs one row through the screen and compares three things: what was sent, which error is shown,
// and what is left in the field. Success and refusal share the steps up to the error check and
// part only at the end.
void TestGroupLinks::publicNameSavesAndMapsRefusals()
{
    QFETCH(QString, typed);
    QFETCH(QString, error);
    QFETCH(QString, sent);
    GroupsHarness h;
    QVERIFY(h.start());
    const Chat chat = runSync(h.scope->groupAdmin()->getChat("g1"));
    auto *screen = new PublicUsernameScreen(chat);
    h.navigator->push(screen);
    // The public choice comes first, since the name belongs to a public link and the chat starts
    // without one.
    screen->choosePublic(true);
    screen->nameField()->input()->setText(typed);
    runSync(screen->save(screen->nameField()->text()));
    const QList<FakeRequest> puts = h.server.requests("PUT", "/api/v1/chats/g1/username");
    // Counting the requests comes before last() is used below, because last() on an empty list is
    // not allowed.
    QCOMPARE(puts.size(), sent.isEmpty() ? 0 : 1);
    if (!sent.isEmpty())
        QCOMPARE(puts.last().jsonObject().value("username").toString(), sent);
    // No error and an empty text compare as equal here, which lets the success row use "" in the
    // same column as the messages.
    QCOMPARE(screen->error().value_or(QString()), error);
    QVERIFY(screen->isPublic());
    if (error.isEmpty()) {
        QCOMPARE(h.snackText(), QString("Saved."));
        QCOMPARE(screen->nameField()->text(), QString("north_hikers"));
        // The store is polled instead of compared once, so the test does not depend on the store
        // being updated before save() returns.
        QTRY_COMPARE(h.chat("g1")->more().username.value_or(QString()), QString("north_hikers"));
    } else {
        // After a refusal the typed text must still be there, so that the user can correct it
        // instead of typing it again.
        QCOMPARE(screen->nameField()->text(), typed);
    }
}

// Follows one channel from a public name to a private link. The local checks on bad and empty
// names come first and must send nothing; then the private save is held open to look at the
// spinner, and released to look at the result.
void TestGroupLinks::privateSendsNullAndEmptyPublicSendsNothing()
{
    GroupsHarness h;
    // The type is set before start() so that the chat is a channel from its first load. The
    // closing message, "The channel is private.", depends on it.
    h.conv->setChatType("g1", "channel");
    QVERIFY(h.start());
    // The name is set through the service, not the screen, which accounts for the single PUT
    // counted further down.
    runSync(h.scope->groupAdmin()->setPublicName(runSync(h.scope->groupAdmin()->getChat("g1")), "far_north"));
    // The chat is fetched again because the copy passed to setPublicName was read before the name
    // was set, and the screen decides from the chat it is given whether it starts as public.
    auto *screen = new PublicUsernameScreen(runSync(h.scope->groupAdmin()->getChat("g1")));
    h.navigator->push(screen);
    QVERIFY(screen->isPublic());
    // The chosen type carries the filled radio mark, the other an empty ring.
    QVERIFY(screen->findChild<QWidget *>("type-public")->findChild<QLabel *>("type-radio-on"));
    QVERIFY(screen->findChild<QWidget *>("type-private")->findChild<QLabel *>("type-radio-off"));
    // While typing the "@" is not taken off yet.
    screen->nameField()->input()->clear();
    // Key clicks go through the line edit as real typing does, character by character, where
    // setText() would replace the text in one step and not emit textEdited.
    QTest::keyClicks(screen->nameField()->input(), "@far_north");
    QCOMPARE(screen->error().value_or(QString()), QString("A public link must start with a letter."));
    screen->nameField()->input()->setText("");
    runSync(screen->save(screen->nameField()->text()));
    QCOMPARE(screen->error().value_or(QString()), QString("Choose a name for the public link."));
    // The one request is the setup call above. Neither the typed "@far_north" nor the empty save
    // has added another.
    QCOMPARE(h.server.requestCount("PUT", "/api/v1/chats/g1/username"), 1);
    screen->choosePublic(false);
    // The complaint was about the public name, so choosing private has to take it away with the
    // name it belonged to.
    QVERIFY(!screen->error());
    // While the save runs, a turning 18-pixel spinner stands in the Save button's place.
    h.server.failNextOn("PUT", "/api/v1/chats/g1/username", FakeFault::hang());
    // The save must run detached here. Its answer is held until answerPending() below, so waiting
    // for it to finish at this point would never end.
    runDetached(screen->save(std::nullopt), "test", "save");
    QTRY_COMPARE(h.server.pendingRequests().size(), 1);
    // Spinner and button share the object name "username-save", so the cast is what tells them
    // apart: it gives null while the button is in place. The same trick, with the other type,
    // shows below that the button has come back.
    auto *spinner = qobject_cast<ProgressIndicator *>(screen->findChild<QWidget *>("username-save"));
    QVERIFY(spinner);
    QCOMPARE(spinner->size(), QSize(18, 18));
    QTRY_VERIFY(spinner->turning());
    QVERIFY(h.server.answerPending(h.server.pendingRequests().first()));
    QTRY_VERIFY(qobject_cast<QPushButton *>(screen->findChild<QWidget *>("username-save")));
    // A missing key would read as undefined, for which isNull() is false. The check therefore
    // proves that the key was sent with an explicit null, and not just left out.
    QVERIFY(
        h.server.requests("PUT", "/api/v1/chats/g1/username").last().jsonObject().value("username").isNull());
    QCOMPARE(h.snackText(), QString("The channel is private."));
    QVERIFY(!screen->chat()->more().username);
}

void TestGroupLinks::addMembersFiltersLooksUpAndAdds()
{
    GroupsHarness h;
    routePeople(h);
    QVERIFY(h.start());
    // The set holds the people already in the group. The second argument is the condition to wait
    // for, so the rows are not read before the contacts have arrived; u2 is a contact too but is
    // in the set and must not be offered.
    auto *screen = h.open(new AddMembersScreen("g1", {"u1", "u2", "u3", "u4"}),
                          [](auto *s) { return s->contacts().has_value(); });
    QVERIFY(screen);
    // Members are not offered; the contact's own name is shown and searched.
    QCOMPARE(rowsOf(screen), (QStringList{"u5", "u6"}));
    QLineEdit *search = screen->searchField();
    // "trail" appears in neither u5's profile name nor the username, so a match proves that the
    // contact's own name is searched.
    search->setText("trail");
    QCOMPARE(rowsOf(screen), QStringList{"u5"});
    // The filter drops the first "@" wherever it was typed.
    search->setText(" Trail@ ");
    QCOMPARE(rowsOf(screen), QStringList{"u5"});
    // Short texts only filter: nothing is asked.
    search->setText("eli");
    QVERIFY(!screen->searching());
    // Even a direct call must not send anything for three characters, so the length rule has to
    // hold in the lookup itself and not just in whatever starts it.
    screen->lookUpNow();
    // That nothing happens cannot be polled for. The short wait gives a wrongly sent request time
    // to arrive before the count is read.
    QTest::qWait(50);
    QCOMPARE(h.server.requestCount("GET", "/api/v1/users/by-username"), 0);
    // A found contact is listed once, at the top; "@" finds the same.
    search->setText("@eli_walks");
    // The searching state is already on after the text change, before the lookup is started by
    // hand below.
    QVERIFY(screen->searching());
    // While it looks up, a 16 px spinner turns inside the field, after the text.
    auto *spinner = search->findChild<ProgressIndicator *>("add-members-searching");
    QVERIFY(spinner && spinner->isVisible());
    QCOMPARE(spinner->size(), QSize(16, 16));
    // The spinner is a child of the field, so its geometry is in the field's own coordinates and
    // can be held against rect() directly. It is polled because the layout may settle a little
    // later.
    QTRY_VERIFY(search->rect().contains(spinner->geometry()) &&
                spinner->geometry().left() > search->width() / 2);
    screen->lookUpNow();
    QTRY_VERIFY(screen->found());
    QVERIFY(!spinner->isVisible());
    QCOMPARE(h.server.requests("GET", "/api/v1/users/by-username").last().queryItem("username"),
             QString("eli_walks"));
    // u6 is now both a contact that matches and the person found by the lookup, and must still
    // take one row.
    QCOMPARE(rowsOf(screen), QStringList{"u6"});
    // A found member is shown as in the group and cannot be added.
    search->setText("cyrille");
    screen->lookUpNow();
    // The id is part of the condition because found() may still hold u6 from the search before;
    // waiting for any result could pass too early.
    QTRY_VERIFY(screen->found() && screen->found()->id == "u3");
    QVERIFY(!screen->findChild<QPushButton *>("add-button-u3"));
    // Nobody with that name: no row, the hint.
    search->setText("nobody_here");
    screen->lookUpNow();
    // A failed lookup leaves no result to wait for, so the end of the searching state is the
    // signal that the answer was handled.
    QTRY_VERIFY(!screen->searching());
    QCOMPARE(screen->findChild<QLabel *>("add-members-hint")->text(),
             QString("Nobody matches. Type their full @username."));
    // Adding: a refusal names the person; a success marks them added.
    search->setText("");
    // This route stands in front of the harness's own handling of the request until it is removed
    // below, after which the add can really succeed.
    h.server.route("POST", "/api/v1/groups/g1/members",
                   FakeResponse::error(403, "privacy", "They don't allow it."));
    runSync(screen->add(screen->listed().first().user, "Dee from the trail"));
    // The name in front is the one handed to add(), "Dee from the trail", and not the profile name
    // "Dee Okafor 🌻".
    QCOMPARE(screen->actionError().value_or(QString()), QString("Dee from the trail: They don't allow it."));
    h.server.removeRoute("POST", "/api/v1/groups/g1/members");
    // While the add runs, a turning 16 px spinner stands in that row's button.
    h.server.failNextOn("POST", "/api/v1/groups/g1/members", FakeFault::hang());
    runDetached(screen->add(screen->listed().first().user, "Dee from the trail"), "test", "add");
    QTRY_COMPARE(h.server.pendingRequests().size(), 1);
    // The widgets are searched again on each call, so the check still works if the rows are
    // rebuilt while the add runs. The parent's name ties the spinner to u5's row and the size sets
    // it apart from other indicators.
    const auto rowSpinnerTurns = [screen] {
        for (ProgressIndicator *spinner : screen->findChildren<ProgressIndicator *>())
            if (spinner->parentWidget()->objectName() == "add-u5" && spinner->size() == QSize(16, 16) &&
                spinner->turning())
                return true;
        return false;
    };
    QTRY_VERIFY(rowSpinnerTurns());
    QVERIFY(h.server.answerPending(h.server.pendingRequests().first()));
    QTRY_VERIFY(screen->added().contains("u5"));
    // The refusal shown earlier must be cleared by the later success, or the screen would show an
    // error next to an added person.
    QVERIFY(!screen->actionError());
    QVERIFY(screen->added().contains("u5"));
    // The refused attempt was recorded as well, so last() picks the one that succeeded. Comparing
    // the whole object also proves that no other key was sent.
    QCOMPARE(h.server.requests("POST", "/api/v1/groups/g1/members").last().jsonObject(),
             (QJsonObject{{"user_id", "u5"}}));
    QVERIFY(h.groups->member("g1", "u5"));
}

// Two lookups overlap, and the first is answered after the second. The screen has to keep the
// result for the text now in the field, whatever order the answers come in.
void TestGroupLinks::olderLookupAnswerIsDropped()
{
    GroupsHarness h;
    routePeople(h);
    QVERIFY(h.start());
    auto *screen =
        h.open(new AddMembersScreen("g1", {"u1"}), [](auto *s) { return s->contacts().has_value(); });
    QVERIFY(screen);
    // The delay must be set before the first lookup, since it applies to the next matching
    // request.
    h.server.failNextOn("GET", "/api/v1/users/by-username", FakeFault::delay(300));
    screen->searchField()->setText("dee_okafor");
    screen->lookUpNow();
    // Waiting until the first request has arrived makes sure that it, and not the second one,
    // takes the delay.
    QVERIFY(h.server.waitForRequests("GET", "/api/v1/users/by-username"));
    screen->searchField()->setText("eli_walks");
    screen->lookUpNow();
    QTRY_VERIFY(screen->found());
    QCOMPARE(screen->found()->id, QString("u6"));
    // 400 ms is longer than the 300 ms delay, so the late answer for u5 has had time to arrive
    // when the id is compared a second time.
    QTest::qWait(400);
    QCOMPARE(screen->found()->id, QString("u6"));
}

void TestGroupLinks::pageRowsOpenTheScreens()
{
    GroupsHarness h;
    routePeople(h);
    QVERIFY(h.start());
    auto *page = new GroupDetailScreen("g1");
    h.navigator->push(page);
    QTRY_VERIFY(!page->loading());
    // The members header's button shows a person with a plus.
    auto *add = page->findChild<QToolButton *>("add-members");
    QVERIFY(add);
    // Icons have no name to compare, so both are drawn at 22 pixels and their images compared. The
    // colour must match too, or the pixels would differ.
    QCOMPARE(add->icon().pixmap(22).toImage(),
             Icons::icon("person-add", colors().textMuted).pixmap(22).toImage());
    QTest::mouseClick(add, Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<AddMembersScreen *>(h.navigator->top()));
    h.navigator->pop();
    QTRY_COMPARE(h.navigator->top(), page);
    // Coming back may load the page again, so the test waits for it to rest before it switches to
    // editing.
    QTRY_VERIFY(!page->loading());
    page->startEditing();
    // The public link row is used in editing mode, which is why startEditing() comes before the
    // click.
    QTest::mouseClick(page->findChild<QWidget *>("public-link"), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<PublicUsernameScreen *>(h.navigator->top()));
    auto *screen = qobject_cast<PublicUsernameScreen *>(h.navigator->top());
    screen->choosePublic(true);
    screen->nameField()->input()->setText("far_north_hikers");
    runSync(screen->save(screen->nameField()->text()));
    h.navigator->pop();
    // The page takes the public name the store holds now.
    QTRY_COMPARE(page->chat().value()->more().username.value_or(QString()), QString("far_north_hikers"));
}

void TestGroupLinks::screens_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("screen");
    // Four screens with two rows each make eight runs. Light goes with 1280 pixels and dark with
    // 700, so both themes and both widths are drawn without all sixteen combinations.
    for (const QString &screen : {QString("public-name"), QString("add-members"),
                                  QString("add-members-empty"), QString("add-members-searching")}) {
        QTest::newRow(qPrintable(screen + "-light-wide")) << false << 1280 << screen;
        QTest::newRow(qPrintable(screen + "-dark-narrow")) << true << 700 << screen;
    }
}

void TestGroupLinks::screens()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    QFETCH(QString, screen);
    // The theme is set before the harness creates its window, so the widgets are built with the
    // right colours from the start.
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    GroupsHarness h;
    routePeople(h);
    QVERIFY(h.start(width, 800));
    GroupAdmin *admin = h.scope->groupAdmin();
    if (screen == "public-name") {
        runSync(admin->setPublicName(runSync(admin->getChat("g1")), "far_north_hikers"));
        auto *shown = new PublicUsernameScreen(runSync(admin->getChat("g1")));
        h.navigator->push(shown);
        // The text typed differs from the saved name and has a blank in it, so the picture shows a
        // field that is being edited.
        shown->nameField()->input()->setText("far north");
    } else {
        // With u1 alone as a member, the three contacts are all on offer. The empty case adds
        // exactly those three, which leaves no contact to show and brings up the hint.
        QSet<QString> members{"u1"};
        if (screen == "add-members-empty")
            members.unite({"u2", "u5", "u6"});
        auto *shown =
            h.open(new AddMembersScreen("g1", members), [](auto *s) { return s->contacts().has_value(); });
        QVERIFY(shown);
        if (screen == "add-members") {
            shown->searchField()->setText("@cyrille");
            shown->lookUpNow();
            // u3 is not in this set of members, unlike in the test above, so the found person gets
            // a row named "add-u3", which is looked for at the end.
            QTRY_VERIFY(shown->found());
        } else if (screen == "add-members-searching") {
            // The request is held and never answered, so the spinner is still there when the
            // picture is taken.
            h.server.failNextOn("GET", "/api/v1/users/by-username", FakeFault::hang());
            shown->searchField()->setText("@cyrille");
            shown->lookUpNow();
            QVERIFY(h.server.waitForRequests("GET", "/api/v1/users/by-username"));
        }
    }
    // A turning spinner never gives two equal frames, so that one screen is saved as moving
    // instead of waiting for it to settle. The file name is built from the row, for example
    // "group-add-members-dark-700".
    QVERIFY(saveScreenShot(
        h.window.get(), QString("group-%1-%2-%3").arg(screen, dark ? "dark" : "light").arg(width),
        screen == "add-members-searching" ? ScreenMotion::KeepsMoving : ScreenMotion::Settles));
    // What the screen is for is in sight.
    const QHash<QString, QString> part{{"public-name", "username-field"},
                                       {"add-members", "add-u3"},
                                       {"add-members-empty", "add-members-hint"},
                                       {"add-members-searching", "add-members-searching"}};
    // A picture can be saved without anyone looking at it, so the part that matters is also
    // checked by name, and the name is printed if it is missing.
    QVERIFY2(showsChild(h.window.get(), part.value(screen)), qPrintable(part.value(screen)));
}

QTEST_MAIN(TestGroupLinks)
#include "tst_group_links.moc"
