// Forum topics against the fake server: the list as loaded and as it follows
// the store, who may start and manage topics, creating, pinning, closing,
// reopening and deleting, refusals and malformed answers, opening a topic's
// conversation and sending into it, the ways in from the home, and the
// screens drawn with realistic data.
#include "FakeTopics.h"
#include "ScreenShot.h"
#include "features/channels/CommunityNameDialog.h"
#include "features/channels/TopicRowDelegate.h"
#include "features/channels/TopicsScreen.h"
#include "features/composer/ComposerTextEdit.h"
#include "features/thread/ChatThreadScreen.h"
#include "groups/GroupsHarness.h"
#include "models/TopicsModel.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QContextMenuEvent>
#include <QtTest/QAbstractItemModelTester>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

namespace {

// Gives a UTC timestamp counted back from now, so wording relative to the clock can be tested on
// any day: isoAgo(300) is later expected to read as "Last message 5 minutes ago".
QString isoAgo(qint64 seconds)
{
    return QDateTime::currentDateTimeUtc().addSecs(-seconds).toString(Qt::ISODateWithMs);
}

// A visible top-level dialog of that name now, without waiting.
QWidget *shownDialog(const QString &name)
{
    // A dialog that was closed can still exist as a hidden top-level widget under the same name,
    // so the name alone is not enough and visibility is checked too.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

// Sets up a forum with four topics in the constructor, before start() runs. A test can therefore
// still change the fakes between building the harness and starting it, and the first load sees the
// result.
struct TopicsHarness : GroupsHarness {
    // Held by pointer so a test can swap in a fresh fake with no topics while the harness and its
    // server live on. It is built from the base class's server, conversations and groups, which
    // are constructed before it and destroyed after it.
    std::unique_ptr<FakeTopics> topics;
    QString general;
    QString trail; // pinned, with an emoji icon and unread messages
    QString huts;  // closed
    QString quiet; // nothing said yet

    // The order of these calls matters, because the tests expect unpinned topics in the order they
    // were made: general, huts, quiet. Trail is made second but is listed first because it is
    // pinned.
    TopicsHarness()
    {
        topics = std::make_unique<FakeTopics>(server, *conv, groups.get());
        general = topics->makeForum(chatId);
        trail = topics->addTopic(chatId, "Trail conditions on the northern ridge after the storm",
                                 {{"icon_emoji", "🥾"},
                                  {"pinned", true},
                                  {"last_message_at", isoAgo(300)},
                                  {"unread_count", 12}});
        huts =
            topics->addTopic(chatId, "Hut bookings", {{"closed", true}, {"last_message_at", isoAgo(7200)}});
        // Left without a last_message_at so that its row shows the "Nothing said yet" text and an
        // unread count of 0.
        quiet = topics->addTopic(chatId, "Gear swap 🎒");
    }

    // Counts the list requests since the server started recording. Tests note the number before an
    // action and compare afterwards, which shows whether the action reloaded the list and how
    // often.
    int topicGets() const { return int(server.requests("GET", "/api/v1/chats/g1/topics").size()); }

    // Gives an empty object when nothing was sent, so a comparison with an expected body fails
    // normally instead of reading the last element of an empty list.
    QJsonObject lastBody(const QByteArray &method, const QString &pattern) const
    {
        const QList<FakeRequest> sent = server.requests(method, pattern);
        return sent.isEmpty() ? QJsonObject() : sent.last().jsonObject();
    }

    TopicsScreen *openTopics()
    {
        // Waiting ends as soon as the body is no longer Loading, which covers Error as well as
        // List. A test that needs rows has to check the body itself, and failedFirstLoadRetries
        // relies on getting the screen back in its error state.
        return open(new TopicsScreen(chatId),
                    [](TopicsScreen *s) { return s->body() != TopicsScreen::Body::Loading; });
    }

    static QStringList ids(TopicsScreen *screen)
    {
        // Collects the ids from top to bottom, so comparing the result checks both which topics
        // are shown and their order.
        QStringList shown;
        for (int row = 0; row < screen->model()->rowCount(); ++row)
            shown.append(screen->model()->topicAt(row).id);
        return shown;
    }

    // Asks for a topic's sheet the way a right-click does.
    static void askSheet(TopicsScreen *screen, const QString &topicId)
    {
        const QModelIndex index = screen->model()->index(screen->model()->rowOfTopic(topicId));
        // visualRect is in viewport coordinates, so the event goes to the viewport with that point
        // as its local position and the mapped point as its global one.
        const QPoint at = screen->view()->visualRect(index).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, screen->view()->viewport()->mapToGlobal(at));
        // sendEvent delivers the event before it returns. That is why whoMayCreateAndManage can
        // look for the sheet straight afterwards without waiting.
        QApplication::sendEvent(screen->view()->viewport(), &event);
    }

    // Opens the topic's sheet and presses one of its rows.
    bool act(TopicsScreen *screen, const QString &topicId, const QString &row)
    {
        askSheet(screen, topicId);
        return answer("topic-sheet", row);
    }

    // Runs until the action's effect shows and the screen is idle again.
    template <typename Done> static bool settled(TopicsScreen *screen, Done done)
    {
        // Both conditions are needed. A request is counted once the server has it, which can be
        // before the screen has taken in the answer, so waiting for busy() to clear as well keeps
        // later checks from reading old rows.
        return QTest::qWaitFor([&] { return done() && !screen->busy(); }, 5000);
    }
    // Presses something that ends in a reload, and waits for that reload.
    template <typename Press> bool reloadsAfter(TopicsScreen *screen, Press press)
    {
        // The count is taken before the press so that a quick reload is not mistaken for the
        // starting value. A QVERIFY inside the press marks the test as failed but leaves just the
        // lambda, so the wait below still runs.
        const int gets = topicGets();
        press();
        return settled(screen, [&] { return topicGets() > gets; });
    }
    // Presses something that ends in an error line, and waits for it.
    template <typename Press> static bool failsAfter(TopicsScreen *screen, Press press)
    {
        // The screen must have no error before the press. An older message would satisfy the
        // condition at once and the wait could end before the new answer arrives.
        press();
        return settled(screen, [&] { return screen->error().has_value(); });
    }
};

} // namespace

// Each test builds its own TopicsHarness, so topics, recorded requests and prepared refusals do
// not carry over from one test to the next.
class TestForumTopics : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and each data row. The theme is shared by the whole process
    // and screens() may leave it dark, so it is put back here.
    void init() { AppTheme::instance().apply(Brightness::Light); }
    void listShowsTopicsAsTheServerOrdersThem();
    void listFollowsTheStoreAsMessagesArrive();
    void whoMayCreateAndManage_data();
    void whoMayCreateAndManage();
    void createTopic();
    void titleFieldStopsAt128Characters();
    void pinCloseReopenAndDelete();
    void generalTopicIsOnlyPinned();
    void cancelledDeletionStillReloads();
    void refusalsKeepTheListAndSayWhy();
    void failedFirstLoadRetries_data();
    void failedFirstLoadRetries();
    void openingATopicSendsIntoIt();
    void homeOpensTopicsForForums();
    void screens_data();
    void screens();
};

void TestForumTopics::listShowsTopicsAsTheServerOrdersThem()
{
    TopicsHarness h;
    QVERIFY(h.start());
    // Built by hand instead of through openTopics(), which would wait for the load and so miss the
    // state before it.
    auto *screen = new TopicsScreen(h.chatId);
    // Before the chat is loaded nobody sees the "+" button.
    QVERIFY(!screen->mayCreate());
    h.navigator->push(screen);
    QVERIFY(!screen->newTopicButton()->isVisible());
    // A general title stands in until the chat is loaded; the chat's own name takes its place
    // further down.
    QCOMPARE(screen->title(), QString("Topics"));
    // Attached while the model is still empty, so the signals of the first fill are checked too.
    // In QtTest mode a broken model rule counts as a failure of this test.
    QAbstractItemModelTester tester(screen->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(QTest::qWaitFor([&] { return screen->body() == TopicsScreen::Body::List; }, 5000));
    QCOMPARE(screen->title(), QString("Hikers of the far north ⛰️"));
    // Pinned first, then as made.
    QCOMPARE(TopicsHarness::ids(screen), (QStringList{h.trail, h.general, h.huts, h.quiet}));
    // Finds the row by id on each call, so these checks do not depend on the order tested above.
    const auto at = [&](const QString &id, int role) {
        return screen->model()->index(screen->model()->rowOfTopic(id)).data(role);
    };
    // The display text is the icon emoji, a space and the title, which is also the title the
    // opened conversation shows.
    QCOMPARE(at(h.trail, Qt::DisplayRole).toString(),
             QString("🥾 Trail conditions on the northern ridge after the storm"));
    QCOMPARE(at(h.trail, TopicsModel::SubtitleRole).toString(), QString("Last message 5 minutes ago"));
    QCOMPARE(at(h.trail, TopicsModel::UnreadRole).toLongLong(), 12);
    QVERIFY(at(h.trail, TopicsModel::PinnedRole).toBool());
    QCOMPARE(at(h.trail, TopicsModel::KeyRole).toString(), "topic-" + h.trail);
    QCOMPARE(at(h.quiet, TopicsModel::SubtitleRole).toString(), QString("Nothing said yet"));
    QCOMPARE(at(h.quiet, TopicsModel::UnreadRole).toLongLong(), 0);
    QVERIFY(at(h.huts, TopicsModel::ClosedRole).toBool());
    QVERIFY(at(h.general, TopicsModel::GeneralRole).toBool());
    QVERIFY(screen->newTopicButton()->isVisible());

    // The leading icon: a lock wins over the general topic's mark.
    QCOMPARE(TopicRowDelegate::iconOf(true, true), QString("lock"));
    // The first argument says closed and the second general. All four combinations are checked, so
    // closed decides first and general matters just for open topics.
    QCOMPARE(TopicRowDelegate::iconOf(true, false), QString("lock"));
    QCOMPARE(TopicRowDelegate::iconOf(false, true), QString("forum"));
    QCOMPARE(TopicRowDelegate::iconOf(false, false), QString("chat"));
}

void TestForumTopics::listFollowsTheStoreAsMessagesArrive()
{
    TopicsHarness h;
    QVERIFY(h.start());
    TopicsScreen *screen = h.openTopics();
    QVERIFY(screen);
    QAbstractItemModelTester tester(screen->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The row number is kept and reused after the message arrives. That works because the update
    // must change the row in place, and the order check at the end confirms that it did not move.
    const int row = screen->model()->rowOfTopic(h.quiet);
    QCOMPARE(screen->model()->index(row).data(TopicsModel::UnreadRole).toLongLong(), 0);
    // Someone writes in the quiet topic: the store reads the topics again and
    // the row takes its new time and unread count in place.
    h.conv->postAs("u2", h.chatId, "Anyone selling a stove?", {{"topic_id", h.quiet}});
    // The message reaches the screen through the store and another request, so the unread count
    // has to be waited for. Once it is 1, the subtitle from the same update can be compared
    // directly.
    QTRY_COMPARE_WITH_TIMEOUT(screen->model()->index(row).data(TopicsModel::UnreadRole).toLongLong(), 1,
                              5000);
    QCOMPARE(screen->model()->index(row).data(TopicsModel::SubtitleRole).toString(),
             QString("Last message Just now"));
    // A new message does not reorder the list: the quiet topic now has the newest message and is
    // still last.
    QCOMPARE(TopicsHarness::ids(screen), (QStringList{h.trail, h.general, h.huts, h.quiet}));
}

// The first four columns describe the signed-in user and the chat; "create" and "manage" are what
// the screen is expected to allow.
void TestForumTopics::whoMayCreateAndManage_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QStringList>("rights");
    QTest::addColumn<bool>("membersMayCreate");
    QTest::addColumn<bool>("service");
    QTest::addColumn<bool>("create");
    QTest::addColumn<bool>("manage");
    QTest::newRow("owner") << "owner" << QStringList() << true << false << true << true;
    QTest::newRow("member") << "member" << QStringList() << true << false << true << false;
    QTest::newRow("member, topics refused") << "member" << QStringList() << false << false << false << false;
    // Members are refused here, yet the admin is expected to create topics. The members'
    // permission does not bind admins, while managing still needs manage_topics.
    QTest::newRow("admin without the right")
        << "admin" << QStringList{"pin_messages"} << false << false << true << false;
    QTest::newRow("admin with the right")
        << "admin" << QStringList{"manage_topics"} << true << false << true << true;
    // Being a service chat takes away creation even from the owner, with members' creation
    // switched on, but leaves managing as it was.
    QTest::newRow("owner of a service chat") << "owner" << QStringList() << true << true << false << true;
}

void TestForumTopics::whoMayCreateAndManage()
{
    QFETCH(QString, role);
    QFETCH(QStringList, rights);
    QFETCH(bool, membersMayCreate);
    QFETCH(bool, service);
    QFETCH(bool, create);
    QFETCH(bool, manage);
    TopicsHarness h;
    // The harness starts with the user as owner, so the role is changed just for the other rows.
    if (role != "owner")
        h.makeMe(role, rights);
    // The full set of permissions is read, one entry replaced and the set written back, so the
    // other permissions keep their values.
    QJsonObject permissions = h.groups->permissions(h.chatId);
    permissions.insert("create_topics", membersMayCreate);
    h.groups->setPermissions(h.chatId, permissions);
    if (service)
        h.conv->updateChat(h.chatId, {{"is_service", true}});
    QVERIFY(h.start());
    TopicsScreen *screen = h.openTopics();
    QVERIFY(screen);
    QCOMPARE(screen->body(), TopicsScreen::Body::List);
    QCOMPARE(screen->newTopicButton()->isVisible(), create);
    // A right-click (as a long press) opens the sheet only for managers.
    TopicsHarness::askSheet(screen, h.huts);
    // Looked up without waiting, because in the refused cases no sheet comes and a wait would just
    // run out its time.
    QWidget *sheet = shownDialog("topic-sheet");
    QCOMPARE(sheet != nullptr, manage);
    // Closes the sheet so that it is not still open when the harness is torn down.
    if (sheet)
        static_cast<QDialog *>(sheet)->reject();
}

void TestForumTopics::createTopic()
{
    TopicsHarness h;
    QVERIFY(h.start());
    TopicsScreen *screen = h.openTopics();
    QVERIFY(screen);
    // The baseline for showing that neither the cancelled dialog nor the blank title caused a
    // reload.
    const int before = h.topicGets();

    // Cancel and a title of spaces send nothing.
    QTest::mouseClick(screen->newTopicButton(), Qt::LeftButton);
    QVERIFY(h.answer("new-topic-dialog", "community-name-cancel"));
    QTest::mouseClick(screen->newTopicButton(), Qt::LeftButton);
    auto *dialog = h.waitForDialog<CommunityNameDialog>("new-topic-dialog");
    QVERIFY(dialog);
    QCOMPARE(dialog->field()->objectName(), QString("topic-title"));
    QCOMPARE(dialog->focusWidget(), dialog->field()->input());
    // Labelled "Name", with no hint of the community dialog's.
    QCOMPARE(dialog->field()->input()->accessibleName(), QString("Name"));
    QCOMPARE(dialog->field()->input()->placeholderText(), QString());
    dialog->field()->input()->setText("    ");
    QVERIFY(h.answer("new-topic-dialog", "topic-create"));
    QTRY_VERIFY_WITH_TIMEOUT(!shownDialog("new-topic-dialog"), 5000);
    // Gives queued work a turn first, so a request that was about to go out would show up in the
    // checks below.
    QCoreApplication::processEvents();
    QVERIFY(h.server.requests("POST", "/api/v1/chats/g1/topics").isEmpty());
    QCOMPARE(h.topicGets(), before);

    // A real title goes trimmed; the list comes again with the new topic.
    QTest::mouseClick(screen->newTopicButton(), Qt::LeftButton);
    dialog = h.waitForDialog<CommunityNameDialog>("new-topic-dialog");
    QVERIFY(dialog);
    dialog->field()->input()->setText("  Winter traverse planning ❄️  ");
    QVERIFY(h.answer("new-topic-dialog", "topic-create"));
    // Waits for the fifth row rather than for a request, since the four topics of the harness plus
    // the new one prove that the reload reached the model.
    QVERIFY(TopicsHarness::settled(screen, [&] { return screen->model()->rowCount() == 5; }));
    // The whole body is compared, so an untrimmed title or any additional key would fail here.
    QCOMPARE(h.lastBody("POST", "/api/v1/chats/g1/topics"),
             (QJsonObject{{"title", "Winter traverse planning ❄️"}}));
    QCOMPARE(screen->model()->rowCount(), 5);
    // The new topic is unpinned and was made last, so it stands at the end, index 4.
    QCOMPARE(screen->model()->topicAt(4).title, QString("Winter traverse planning ❄️"));
    QVERIFY(screen->newTopicButton()->isEnabled());
    QVERIFY(!screen->error());
}

void TestForumTopics::titleFieldStopsAt128Characters()
{
    TopicsHarness h;
    QVERIFY(h.start());
    TopicsScreen *screen = h.openTopics();
    QVERIFY(screen);
    QTest::mouseClick(screen->newTopicButton(), Qt::LeftButton);
    auto *dialog = h.waitForDialog<CommunityNameDialog>("new-topic-dialog");
    QVERIFY(dialog);
    // Flags count as one character each, as a person sees them.
    QString flags;
    // Each flag is two code points of two UTF-16 units each, so 128 flags take 128 * 4 = 512
    // units. A limit counted in units would have cut the text after 128 / 4 = 32 flags.
    for (int i = 0; i < 128; ++i)
        flags += "🇳🇴";
    // insert() goes through the field's checking of input, as a paste does, which setText() would
    // bypass for a validator.
    dialog->field()->input()->insert(flags.left(128 * 4));
    QCOMPARE(dialog->field()->text(), flags.left(128 * 4));
    // This would be the 129th character. The field must refuse it and leave the 128 flags whole.
    QTest::keyClicks(dialog->field()->input(), "y");
    QCOMPARE(dialog->field()->text(), flags.left(128 * 4));
    dialog->reject();
}

void TestForumTopics::pinCloseReopenAndDelete()
{
    TopicsHarness h;
    QVERIFY(h.start());
    TopicsScreen *screen = h.openTopics();
    QVERIFY(screen);
    // The quiet topic is used throughout: it starts unpinned and open and is listed last, so each
    // change shows up clearly.
    const QString path = "/api/v1/chats/g1/topics/" + h.quiet;

    // Pinning sends only "pinned" and the topic moves up with the server's order.
    QVERIFY(h.reloadsAfter(screen, [&] { QVERIFY(h.act(screen, h.quiet, "topic-pin")); }));
    QCOMPARE(h.lastBody("PATCH", path), (QJsonObject{{"pinned", true}}));
    // Among pinned topics the order of making holds as well: trail was made before quiet, so quiet
    // comes second, ahead of the unpinned general and huts.
    QCOMPARE(TopicsHarness::ids(screen), (QStringList{h.trail, h.quiet, h.general, h.huts}));
    // A pinned topic's sheet offers "Unpin".
    TopicsHarness::askSheet(screen, h.quiet);
    QDialog *sheet = h.waitForDialog("topic-sheet");
    QVERIFY(sheet);
    QVERIFY(sheet->findChild<QPushButton *>("topic-pin")->text().startsWith("Unpin"));
    // A row's button holds its label and its explanation in one text, parted by a line break.
    QVERIFY(sheet->findChild<QPushButton *>("topic-closed")
                ->text()
                .startsWith("Close\nReadable, but only admins can post."));
    // Pressing a row finishes this sheet, so the pointer is not used again until a new sheet has
    // been fetched below.
    QVERIFY(h.reloadsAfter(screen, [&] { sheet->findChild<QPushButton *>("topic-pin")->click(); }));
    QCOMPARE(h.lastBody("PATCH", path), (QJsonObject{{"pinned", false}}));

    // Closing and reopening send only "closed".
    QVERIFY(h.reloadsAfter(screen, [&] { QVERIFY(h.act(screen, h.quiet, "topic-closed")); }));
    QCOMPARE(h.lastBody("PATCH", path), (QJsonObject{{"closed", true}}));
    // Looks at the fake's own state too, which shows that the request was applied and not merely
    // sent.
    QVERIFY(h.topics->topic(h.chatId, h.quiet).value("closed").toBool());
    TopicsHarness::askSheet(screen, h.quiet);
    sheet = h.waitForDialog("topic-sheet");
    QVERIFY(sheet);
    QCOMPARE(sheet->findChild<QPushButton *>("topic-closed")->text(),
             QString("Reopen\nMembers can post here again."));
    QVERIFY(h.reloadsAfter(screen, [&] { sheet->findChild<QPushButton *>("topic-closed")->click(); }));
    QCOMPARE(h.lastBody("PATCH", path), (QJsonObject{{"closed", false}}));
    QVERIFY(!h.topics->topic(h.chatId, h.quiet).value("closed").toBool());

    // Deleting asks first with the topic's own title.
    QVERIFY(h.act(screen, h.quiet, "topic-delete"));
    QDialog *confirm = h.waitForDialog("moderation-dialog");
    QVERIFY(confirm);
    QCOMPARE(confirm->findChild<QLabel *>("confirm-title")->text(), QString("Delete Gear swap 🎒?"));
    QCOMPARE(confirm->findChild<QLabel *>("confirm-body")->text(),
             QString("The topic and everything said in it go. This cannot be undone."));
    QVERIFY(h.reloadsAfter(screen, [&] { QVERIFY(h.answer("moderation-dialog", "confirm-moderation")); }));
    QCOMPARE(h.server.requests("DELETE", path).size(), 1);
    // Quiet had been unpinned and was last again, so removing it leaves the other three in their
    // first order.
    QCOMPARE(TopicsHarness::ids(screen), (QStringList{h.trail, h.general, h.huts}));
    QVERIFY(!screen->error());
}

void TestForumTopics::generalTopicIsOnlyPinned()
{
    TopicsHarness h;
    // A second general topic, already closed, added before start() so that the first load includes
    // it. It comes after the harness's four topics, hence index 4 below.
    h.topics->addTopic(h.chatId, "Old general", {{"is_general", true}, {"closed", true}});
    QVERIFY(h.start());
    TopicsScreen *screen = h.openTopics();
    QVERIFY(screen);
    // A closed general topic shows the lock, not the forum mark.
    const QModelIndex closedGeneral = screen->model()->index(4);
    QVERIFY(closedGeneral.data(TopicsModel::GeneralRole).toBool());
    QVERIFY(closedGeneral.data(TopicsModel::ClosedRole).toBool());
    TopicsHarness::askSheet(screen, h.general);
    QDialog *sheet = h.waitForDialog("topic-sheet");
    QVERIFY(sheet);
    const QList<QPushButton *> rows = sheet->findChildren<QPushButton *>();
    // The general topic offers neither closing nor deleting, so its sheet has a single button.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first()->objectName(), QString("topic-pin"));
    // The prefix tells the two states apart, since "Unpin" does not start with "Pin".
    QVERIFY(rows.first()->text().startsWith("Pin"));
    QVERIFY(h.reloadsAfter(screen, [&] { rows.first()->click(); }));
    QCOMPARE(h.lastBody("PATCH", "/api/v1/chats/g1/topics/" + h.general), (QJsonObject{{"pinned", true}}));
}

void TestForumTopics::cancelledDeletionStillReloads()
{
    TopicsHarness h;
    QVERIFY(h.start());
    TopicsScreen *screen = h.openTopics();
    QVERIFY(screen);
    const int before = h.topicGets();
    QVERIFY(h.act(screen, h.huts, "topic-delete"));
    QVERIFY(h.reloadsAfter(screen, [&] { QVERIFY(h.answer("moderation-dialog", "confirm-cancel")); }));
    QVERIFY(h.server.requests("DELETE", "/api/v1/chats/g1/topics/" + h.huts).isEmpty());
    // Exactly one reload follows the cancelled question: neither opening the sheet nor asking for
    // the deletion adds another.
    QCOMPARE(h.topicGets(), before + 1);
    QCOMPARE(screen->model()->rowCount(), 4);
}

void TestForumTopics::refusalsKeepTheListAndSayWhy()
{
    TopicsHarness h;
    QVERIFY(h.start());
    TopicsScreen *screen = h.openTopics();
    QVERIFY(screen);
    auto *line = screen->findChild<QLabel *>("topics-error");
    const int before = h.topicGets();

    // A refused action: the list stays, the message shows above it, nothing reloads.
    h.topics->refuseNext("update-topic", 403, "Only admins who manage topics can do that.");
    QVERIFY(TopicsHarness::failsAfter(screen, [&] { QVERIFY(h.act(screen, h.huts, "topic-closed")); }));
    QCOMPARE(screen->body(), TopicsScreen::Body::List);
    QCOMPARE(screen->error(), std::optional<QString>("Only admins who manage topics can do that."));
    QVERIFY(line->isVisible());
    QCOMPARE(line->text(), QString("Only admins who manage topics can do that."));
    QCOMPARE(screen->model()->rowCount(), 4);
    QCOMPARE(h.topicGets(), before);

    // A refused creation says the server's words too; a failed reload keeps the list.
    h.topics->refuseNext("create-topic", 400, "Topics are off in this group.");
    QTest::mouseClick(screen->newTopicButton(), Qt::LeftButton);
    auto *dialog = h.waitForDialog<CommunityNameDialog>("new-topic-dialog");
    QVERIFY(dialog);
    dialog->field()->input()->setText("Route ideas");
    QVERIFY(h.answer("new-topic-dialog", "topic-create"));
    // The message from the refused action may still be on screen, so failsAfter() could end too
    // early. Waiting for the exact new text avoids that.
    QVERIFY(TopicsHarness::settled(
        screen, [&] { return screen->error() == std::optional<QString>("Topics are off in this group."); }));
    // Valid JSON of the wrong shape: "items" is a number where a list belongs. This tests the
    // reading of the answer, not the handling of an error status.
    h.topics->garbleNext("topics", QJsonObject{{"items", 3}});
    // F5 works while the focus is inside the screen, as after a click in it.
    screen->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(screen->window()));
    screen->setFocus();
    QTest::keyClick(screen, Qt::Key_F5);
    // The wait would also end if the error were simply cleared, so the check after it makes sure
    // that another message took its place.
    QTRY_VERIFY_WITH_TIMEOUT(screen->error() != std::optional<QString>("Topics are off in this group."),
                             5000);
    QVERIFY(screen->error());
    QCOMPARE(screen->body(), TopicsScreen::Body::List);
    QCOMPARE(screen->model()->rowCount(), 4);

    // The next load that succeeds clears it.
    QTest::keyClick(screen, Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->error(), 5000);
    QVERIFY(!line->isVisible());

    // An empty forum shows the empty text under an error line.
    h.topics = std::make_unique<FakeTopics>(h.server, *h.conv, h.groups.get());
    QTest::keyClick(screen, Qt::Key_F5);
    QTRY_COMPARE_WITH_TIMEOUT(screen->model()->rowCount(), 0, 5000);
    // With no rows to keep, a failed reload must still leave the list body with its empty text,
    // not switch to the full error page.
    h.topics->refuseNext("topics", 500, "The forum is resting.");
    QTest::keyClick(screen, Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(screen->error(), 5000);
    QVERIFY(line->isVisible());
    QVERIFY(screen->findChild<QLabel *>("topics-empty")->isVisible());
    QCOMPARE(screen->findChild<QLabel *>("topics-empty")->text(),
             QString("No topics yet. Start the first one."));
}

// Two ways for the first load to fail: the server answers with an error and a message, or with
// something that is not a list of topics.
void TestForumTopics::failedFirstLoadRetries_data()
{
    QTest::addColumn<bool>("garbled");
    QTest::newRow("refused") << false;
    QTest::newRow("malformed") << true;
}

void TestForumTopics::failedFirstLoadRetries()
{
    QFETCH(bool, garbled);
    TopicsHarness h;
    // Prepared before start() so that the first request for topics meets it. It applies once,
    // which is why the retry below gets the four topics.
    if (garbled)
        h.topics->garbleNext("topics", "not a list");
    else
        h.topics->refuseNext("topics", 403, "You are not a member of this group.");
    QVERIFY(h.start());
    TopicsScreen *screen = h.openTopics();
    QVERIFY(screen);
    QCOMPARE(screen->body(), TopicsScreen::Body::Error);
    QVERIFY(screen->error());
    // The server's words can be compared only when it sent some. For the malformed answer it is
    // enough that the message is not empty.
    if (!garbled)
        QCOMPARE(*screen->error(), QString("You are not a member of this group."));
    QVERIFY(!screen->error()->isEmpty());
    // Takes the first push button found inside the screen, so adding another one there could make
    // this press the wrong button.
    auto *retry = screen->findChild<QPushButton *>();
    QVERIFY(retry);
    retry->click();
    QTRY_COMPARE_WITH_TIMEOUT(screen->body(), TopicsScreen::Body::List, 5000);
    QCOMPARE(screen->model()->rowCount(), 4);
    QVERIFY(!screen->error());
}

void TestForumTopics::openingATopicSendsIntoIt()
{
    TopicsHarness h;
    QVERIFY(h.start());
    TopicsScreen *screen = h.openTopics();
    QVERIFY(screen);
    // By keyboard: Enter on the current row.
    screen->view()->setFocus();
    // Row 0 is the pinned trail topic, whose id the sent message must carry.
    screen->view()->setCurrentIndex(screen->model()->index(0));
    QTest::keyClick(screen->view(), Qt::Key_Return);
    auto *thread = qobject_cast<ChatThreadScreen *>(h.navigator->top());
    QVERIFY(thread);
    QCOMPARE(thread->chatId(), h.chatId);
    // The thread is on top at once, but its title depends on loaded data and has to be waited for.
    QTRY_COMPARE_WITH_TIMEOUT(thread->title(),
                              QString("🥾 Trail conditions on the northern ridge after the storm"), 5000);
    auto *field = thread->findChild<ComposerTextEdit *>();
    QVERIFY(field);
    QTRY_VERIFY_WITH_TIMEOUT(field->isVisible(), 5000);
    field->setFocus();
    QTest::keyClicks(field, "Snow to the knees past the second cairn");
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!h.server.requests("POST", "/api/v1/chats/g1/messages").isEmpty(), 5000);
    // The message is posted to the chat's common address, so topic_id in the body is what puts it
    // into this topic.
    QCOMPARE(h.lastBody("POST", "/api/v1/chats/g1/messages").value("topic_id").toString(), h.trail);
    // Back on the list, the topic's time follows.
    QVERIFY(h.navigator->pop());
    // The list stayed beneath the conversation, so the same screen pointer is still good. Its
    // first row goes from "5 minutes ago" to "Just now" without a manual reload.
    QTRY_COMPARE_WITH_TIMEOUT(screen->model()->index(0).data(TopicsModel::SubtitleRole).toString(),
                              QString("Last message Just now"), 5000);
}

void TestForumTopics::homeOpensTopicsForForums()
{
    // Wide: the conversation pane starts with the topics.
    {
        TopicsHarness h;
        QVERIFY(h.start(1280, 800));
        h.clickRow(h.chatId);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TopicsScreen *>(h.shell->conversationStack()->top()), 5000);
        auto *topics = qobject_cast<TopicsScreen *>(h.shell->conversationStack()->top());
        QTRY_COMPARE_WITH_TIMEOUT(topics->body(), TopicsScreen::Body::List, 5000);
        // A topic opens over the list inside the pane.
        QTest::mouseClick(topics->view()->viewport(), Qt::LeftButton, {},
                          topics->view()->visualRect(topics->model()->index(1)).center());
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ChatThreadScreen *>(h.shell->conversationStack()->top()), 5000);
        // The shell is still on top of the outer navigator, which proves that the conversation
        // opened inside the pane and not as a page over everything.
        QVERIFY(h.navigator->top() == h.shell);
        // Asked for a topic (a notification, a link), the pane shows its
        // conversation over the list, titled with its label.
        QVERIFY(h.shell->openInPane(h.chatId, std::nullopt, h.huts));
        auto *thread = qobject_cast<ChatThreadScreen *>(h.shell->conversationStack()->top());
        QVERIFY(thread);
        // This topic has no icon emoji, so its label is the bare title.
        QTRY_COMPARE_WITH_TIMEOUT(thread->title(), QString("Hut bookings"), 5000);
    }
    // Narrow: the row pushes the topics page.
    {
        TopicsHarness h;
        QVERIFY(h.start(700, 800));
        h.clickRow(h.chatId);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TopicsScreen *>(h.navigator->top()), 5000);
        // The first topics page has to go, or the check after the next way in would be met by the
        // page already there.
        h.navigator->pop();
        // Any other way in with no topic (search, a link) shows the topics too.
        PopupRouting::openChatFromPopup(h.shell, h.chatId);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TopicsScreen *>(h.navigator->top()), 5000);
    }
}

void TestForumTopics::screens_data()
{
    // Supplies the rows for the "dark", "width" and "screen" values fetched by screens().
    screenRows({"list", "empty-error", "sheet", "new-topic"});
}

void TestForumTopics::screens()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    QFETCH(QString, screen);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    TopicsHarness h;
    // Eight topics join the four of the harness, making twelve, so the list can be long enough to
    // scroll. One title is very long to show how a row copes with it.
    for (const QString &title : {"Weekend meet-ups in the lowlands", "Photos 📷", "Lost and found",
                                 "Questions from new members about routes, gear, maps and what to bring on a "
                                 "first overnight trip",
                                 "Weather", "Carpools 🚗", "Maps and GPS tracks", "Wildlife sightings 🦌"})
        h.topics->addTopic(h.chatId, title, {{"last_message_at", isoAgo(86400 * 3)}, {"unread_count", 2}});
    const QString suffix = QString("%1-%2").arg(dark ? "dark" : "light").arg(width);
    // The name carries screen, theme and width, for example "forum-topics-list-dark-" followed by
    // the width, so each data row gets its own picture.
    const QString name = QString("forum-topics-%1-%2").arg(screen, suffix);
    if (screen == "empty-error") {
        // Replaces the fake and with it the topics added above, so the list is empty. It has to
        // happen before start(), and the refusal is then set on the new fake.
        h.topics = std::make_unique<FakeTopics>(h.server, *h.conv, h.groups.get());
        h.topics->refuseNext("create-topic", 403, "Members can't start topics here.");
    }
    QVERIFY(h.start(width, 800));
    TopicsScreen *topics = h.openTopics();
    QVERIFY(topics);
    if (screen == "list" || screen == "empty-error") {
        if (screen == "empty-error") {
            QTest::mouseClick(topics->newTopicButton(), Qt::LeftButton);
            auto *dialog = h.waitForDialog<CommunityNameDialog>("new-topic-dialog");
            QVERIFY(dialog);
            dialog->field()->input()->setText("Route ideas");
            // Waits until the refusal is on screen, so the picture shows the error line above the
            // empty text.
            QVERIFY(TopicsHarness::failsAfter(
                topics, [&] { QVERIFY(h.answer("new-topic-dialog", "topic-create")); }));
        }
        // Scrolled to the end, the last row stands clear of the "+" button.
        topics->view()->scrollToBottom();
        QVERIFY(saveScreenShot(h.window.get(), name));
        return;
    }
    if (screen == "sheet")
        TopicsHarness::askSheet(topics, h.huts);
    else
        QTest::mouseClick(topics->newTopicButton(), Qt::LeftButton);
    QDialog *dialog = h.waitForDialog(screen == "sheet" ? "topic-sheet" : "new-topic-dialog");
    QVERIFY(dialog);
    if (screen == "new-topic")
        qobject_cast<CommunityNameDialog *>(dialog)->field()->input()->setText(
            "Winter traverse planning ❄️");
    // The sheet and the naming dialog are drawn on their own, while the list pictures above take
    // the whole window.
    QVERIFY(saveScreenShot(dialog, name));
    dialog->reject();
}

// Supplies main() with an application object for the widgets. The generated .moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestForumTopics)
#include "tst_forum_topics.moc"
