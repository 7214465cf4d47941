// Banned users, chat reports, member permissions and restrictions against the
// fake server, and their screens drawn with realistic data.
#include "GroupsHarness.h"
#include "ScreenShot.h"
#include "features/groups/AdminListView.h"
#include "features/groups/AdminRightsScreen.h"
#include "features/groups/AdminRowDelegate.h"
#include "features/groups/BanDialog.h"
#include "features/groups/BannedUsersScreen.h"
#include "features/groups/ChatReportsScreen.h"
#include "features/groups/GroupDetailScreen.h"
#include "features/groups/GroupPermissionsScreen.h"
#include "features/groups/MemberRestrictionScreen.h"
#include "features/groups/MemberTagsDialog.h"
#include "features/groups/TagChips.h"
#include "features/groups/TransferDialog.h"
#include "models/AdminListModel.h"
#include "models/GroupMembersModel.h"
#include "services/groups/GroupAdmin.h"
#include "widgets/access/RowPart.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/settings/SettingsSwitchRow.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimeZone>
#include <QtTest/QAbstractItemModelTester>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

namespace {

// Builds a report as the server would send it. "live" says whether the reported message still
// exists, and a null "reported" stands for a report without a person.
QJsonObject reportJson(const QString &id, const QJsonValue &reported, bool live)
{
    QJsonObject report{
        {"id", id},
        {"reporter", QJsonObject{{"id", "u2"}, {"display_name", "Bo Brown 🦊"}}},
        {"message", QJsonObject{{"type", "text"}, {"excerpt", "Buy cheap boots here!!"}, {"live", live}}},
        {"reason", "spam"},
        {"created_at", "2026-12-14T09:30:00Z"}};
    // The key is left out for a null value instead of being sent as null, so the client has to
    // cope with its absence.
    if (!reported.isNull())
        report.insert("reported_user", reported);
    return report;
}

const QJsonObject kCyrille{{"id", "u3"}, {"display_name", "Cyrille Anastasia Montgomery-Whitfield"}};

// A switch that cannot be found counts as off, just like one that is there and unchecked.
// switchEnabled() follows the same rule.
bool switchOn(QWidget *screen, const QString &name)
{
    auto *box = screen->findChild<QCheckBox *>(name);
    return box && box->isChecked();
}

bool switchEnabled(QWidget *screen, const QString &name)
{
    auto *box = screen->findChild<QCheckBox *>(name);
    return box && box->isEnabled();
}

} // namespace

// The tests share one pattern: change the fake server through the harness, open a screen, act on
// it, then compare the requests sent with what the screen shows. Actions that stop for a dialog or
// a held answer are started with runDetached, so that the test can go on and supply what they wait
// for.
class TestGroupModeration : public QObject {
    Q_OBJECT

private slots:
    void init() { AppTheme::instance().apply(Brightness::Light); }
    void bansListAndUnbanWordedByKind_data();
    void bansListAndUnbanWordedByKind();
    void banDialogAnswers_data();
    void banDialogAnswers();
    void dialogFieldsKeepTheirLabels();
    void reportsOfferWhatRightsAllowAndResolve_data();
    void reportsOfferWhatRightsAllowAndResolve();
    void reportAlreadyResolvedReloads();
    void reportsLoadAgainByRefreshAndF5();
    void reportsRowCountsOpenReports();
    void permissionSentAloneAndPutBackOnRefusal();
    void exceptionSheetOffersOnlyOrdinaryMembers();
    void restrictionLengthsAndLift_data();
    void restrictionLengthsAndLift();
    void restrictionRulesOfTheSwitches();
    void choicesStandStillWhileSaving();
    void pageRowsOpenTheScreens();
    void tagsParsedAndLimited_data();
    void tagsParsedAndLimited();
    void tagsDialogSavesAndShowsRefusals();
    void screens_data();
    void screens();
};

void TestGroupModeration::bansListAndUnbanWordedByKind_data()
{
    // The kind changes both the address of the requests and the words shown after an unban, so the
    // same steps are run for a group and for a channel.
    QTest::addColumn<bool>("channel");
    QTest::addColumn<QString>("snack");
    QTest::newRow("group") << false << "Bo Brown 🦊 can rejoin with an invite link.";
    QTest::newRow("channel") << true << "Bo Brown 🦊 can subscribe again.";
}

// Bans one person, lifts the ban with a click on the painted action, then has two further unbans
// fail: one by refusal, one by a lost connection. Success removes the row without loading again;
// both failures keep it.
void TestGroupModeration::bansListAndUnbanWordedByKind()
{
    QFETCH(bool, channel);
    QFETCH(QString, snack);
    GroupsHarness h;
    // The type is changed before start(), so the first load already sees a channel.
    if (channel)
        h.conv->setChatType("g1", "channel");
    QVERIFY(h.start());
    const QString kind = channel ? "channels" : "groups";
    // The ban is made before the screen is opened, so it is part of the first and only load
    // counted below.
    runSync(h.scope->groupAdmin()->ban("g1", "u2", "Spam links", channel));
    auto *screen =
        h.open(new BannedUsersScreen("g1", channel), [](auto *s) { return s->bans().has_value(); });
    QVERIFY(screen);
    QCOMPARE(screen->bans()->size(), 1);
    AdminListView *list = screen->list();
    QVERIFY(list->isVisibleTo(screen));
    // The tester stays attached to the model until the test ends, so the removal of the row below
    // is checked for correct model signals too.
    QAbstractItemModelTester tester(list->listModel());
    const int row = list->listModel()->rowOf("u2");
    QVERIFY(row >= 0);
    const AdminListModel::Row &shown = list->listModel()->rowAt(row);
    QCOMPARE(shown.title, QString("Bo Brown 🦊"));
    // The time in the middle depends on the clock and is matched loosely; the name, the reason and
    // the order of the parts are fixed.
    QVERIFY2(QRegularExpression("^Banned .+ by Ann Lee — Spam links$").match(shown.subtitle).hasMatch(),
             qPrintable(shown.subtitle));
    // The painted "Unban" is what a click hits.
    const QRect unban = list->actionRect("u2", "unban");
    QVERIFY(!unban.isEmpty());
    // Rows in an item view are painted and have no widgets of their own, so the click goes to the
    // viewport at the middle of the action's rectangle.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, unban.center());
    QVERIFY(h.server.waitForRequests("DELETE", "/api/v1/" + kind + "/g1/bans/u2"));
    QTRY_VERIFY(screen->bans()->isEmpty());
    QCOMPARE(h.server.requestCount("DELETE", "/api/v1/" + kind + "/g1/bans/u2"), 1);
    // Gone at once, without asking for the list again.
    QVERIFY(screen->bans()->isEmpty());
    // The single GET is the one from opening the screen, so the row went away because the screen
    // dropped it itself.
    QCOMPARE(h.server.requestCount("GET", "/api/v1/" + kind + "/g1/bans"), 1);
    QCOMPARE(h.snackText(), snack);
    // A refused unban keeps the row and shows the server's message above the list.
    runSync(h.scope->groupAdmin()->ban("g1", "u2", {}, channel));
    // The first ban is gone by now and the new one was made through the service, so the list is
    // loaded by hand to bring the row back.
    runSync(screen->load());
    // The rights are cut down after the ban, because the ban itself needs them. With change_info
    // alone the server refuses the unban.
    h.makeMe("admin", {"change_info"});
    runSync(screen->unban("u2"));
    QCOMPARE(screen->bans()->size(), 1);
    QCOMPARE(screen->error().value_or(QString()), QString("You can't do that here."));
    auto *told = screen->findChild<QLabel *>("bans-error");
    QVERIFY(told && told->isVisibleTo(screen));
    QCOMPARE(told->text(), QString("You can't do that here."));
    // The two widgets may have different parents, so the label's lower edge and the list's upper
    // edge are both turned into screen coordinates before they are compared.
    QVERIFY(told->mapTo(screen, QPoint(0, told->height())).y() <= list->mapTo(screen, QPoint(0, 0)).y());
    // So does an unban that never reached the server.
    h.server.setRouteFault("DELETE", "/api/v1/" + kind + "/g1/bans/u2", FakeFault::drop());
    runSync(screen->unban("u2"));
    QCOMPARE(screen->bans()->size(), 1);
    // The text differs from the refusal above, which proves that the old message was replaced and
    // not just left standing.
    QCOMPARE(screen->error().value_or(QString()),
             QString("Can't reach the server. Check your connection and try again."));
}

void TestGroupModeration::banDialogAnswers_data()
{
    // "offer" decides whether the box exists at all, "answered" whether a choice comes back, and
    // "deleteAll" what that choice holds. An empty button name stands for closing the dialog
    // without pressing anything.
    QTest::addColumn<bool>("offer");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("deleteAll");
    QTest::newRow("ban with delete-all") << true << "ban-confirm" << true << true;
    QTest::newRow("no offer: no box, deleteAll false") << false << "ban-confirm" << true << false;
    QTest::newRow("cancelled") << true << "ban-cancel" << false << false;
    QTest::newRow("dismissed") << true << "" << false << false;
}

void TestGroupModeration::banDialogAnswers()
{
    QFETCH(bool, offer);
    QFETCH(QString, button);
    QFETCH(bool, answered);
    QFETCH(bool, deleteAll);
    GroupsHarness h;
    QVERIFY(h.start());
    // The two levels mean different things. The outer one is filled once the dialog has ended, and
    // the inner one is filled only if the ban was confirmed, so a cancelled dialog can be told
    // from one that is still open.
    std::optional<std::optional<BanChoice>> got;
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine's frame, while captures would live in the temporary lambda, which is gone
    // before the dialog is answered.
    runDetached(
        [](QWidget *context, bool offer, auto *into) -> QCoro::Task<> {
            *into = co_await showBanDialog(context, "Bo Brown 🦊", offer);
        }(h.window.get(), offer, &got),
        "test", "ban dialog");
    QDialog *dialog = h.waitForDialog("ban-dialog");
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QString("Ban Bo Brown 🦊?"));
    auto *box = dialog->findChild<QCheckBox *>("ban-delete-all");
    // The box must be absent when it is not offered, not just hidden or unchecked.
    QCOMPARE(box != nullptr, offer);
    if (box)
        box->setChecked(true);
    // The blanks on both sides are there to be trimmed; the comma and the blank inside the reason
    // must survive.
    dialog->findChild<SectionTextField *>("ban-reason")->setText("  Spam links, again  ");
    if (button.isEmpty())
        dialog->reject();
    else
        dialog->findChild<QPushButton *>(button)->click();
    QTRY_VERIFY(got.has_value());
    // For cancelled and dismissed dialogs the inner value must be empty, so the reason typed above
    // is thrown away with the rest.
    QCOMPARE(got->has_value(), answered);
    if (answered) {
        QCOMPARE((*got)->deleteAll, deleteAll);
        QCOMPARE((*got)->reason, QString("Spam links, again"));
    }
}

void TestGroupModeration::dialogFieldsKeepTheirLabels()
{
    GroupsHarness h;
    QVERIFY(h.start());
    // The name of a field stays in sight once something is typed in it.
    const auto labelOf = [](QWidget *dialog, QWidget *field) {
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->buddy() == field && label->isVisibleTo(dialog))
                return label->text();
        return QString();
    };
    // The pointer owns the dialog although it also has the window as its parent. It is declared
    // after the harness and so is destroyed first, which takes the dialog out of the window before
    // the window goes.
    std::unique_ptr<QDialog> ban(banDialog(h.window.get(), "Bo Brown 🦊", false));
    auto *reason = ban->findChild<SectionTextField *>("ban-reason");
    reason->setText("Spam");
    QCOMPARE(labelOf(ban.get(), reason->input()), QString("Reason (optional)"));
    TransferDialog transfer(runSync(h.scope->groupAdmin()->getChat("g1")), {});
    auto *password = transfer.findChild<QLineEdit *>("transfer-password");
    password->setText("correct horse");
    QCOMPARE(labelOf(&transfer, password), QString("Two-step verification password"));
}

// Each row changes one condition against the first, and the expected buttons are listed in the
// order they are drawn.
void TestGroupModeration::reportsOfferWhatRightsAllowAndResolve_data()
{
    QTest::addColumn<QStringList>("rights");
    QTest::addColumn<QJsonValue>("reported");
    QTest::addColumn<bool>("live");
    QTest::addColumn<QStringList>("buttons");
    const QStringList both{"delete_messages", "ban_users"};
    QTest::newRow("all") << both << QJsonValue(kCyrille) << true
                         << QStringList{"Delete message", "Delete all from user", "Ban user", "Dismiss"};
    // Without a live message there is nothing left to delete, so that button goes, while the
    // actions against the person stay.
    QTest::newRow("deleted message") << both << QJsonValue(kCyrille) << false
                                     << QStringList{"Delete all from user", "Ban user", "Dismiss"};
    // Both actions against the person need somebody to act on, so they go even though the
    // moderator holds both rights.
    QTest::newRow("no reported person")
        << both << QJsonValue() << true << QStringList{"Delete message", "Dismiss"};
    // The missing delete_messages right takes away the single delete as well as the delete of
    // everything from the user.
    QTest::newRow("ban only") << QStringList{"ban_users"} << QJsonValue(kCyrille) << true
                              << QStringList{"Ban user", "Dismiss"};
}

// Checks the same list of actions in three ways: as data in the model, as painted rectangles that
// a click can reach, and as the keys handed out by the delegate. After that one action is carried
// out to the end and must empty the queue.
void TestGroupModeration::reportsOfferWhatRightsAllowAndResolve()
{
    QFETCH(QStringList, rights);
    QFETCH(QJsonValue, reported);
    QFETCH(bool, live);
    QFETCH(QStringList, buttons);
    GroupsHarness h;
    // Rights and report are set before start(), so the chat that is passed to the screen already
    // carries them.
    h.makeMe("admin", rights);
    h.groups->addReport("g1", reportJson("r1", reported, live));
    QVERIFY(h.start());
    auto *screen = h.open(new ChatReportsScreen(runSync(h.scope->groupAdmin()->getChat("g1"))),
                          [](auto *s) { return s->reports().has_value(); });
    QVERIFY(screen);
    AdminListModel *model = screen->list()->listModel();
    QCOMPARE(model->rowOf("r1"), 0);
    QCOMPARE(model->index(0).data(AdminListModel::ElementKeyRole).toString(), QStringLiteral("report-r1"));
    // The row is copied, so the checks below do not depend on the model's row staying where it is.
    const AdminListModel::Row card = model->rowAt(0);
    QStringList shown;
    for (const AdminListModel::Action &action : card.actions)
        shown.append(action.label);
    QCOMPARE(shown, buttons);
    QCOMPARE(card.title, QString("Bo Brown 🦊 reported ") +
                             (reported.isNull() ? "a message" : "Cyrille Anastasia Montgomery-Whitfield") +
                             " · spam");
    // The note about the deleted message must be there exactly when the message is not live, so
    // one comparison covers both cases.
    QCOMPARE(card.lines.last().endsWith(" · message already deleted"), !live);
    // Every painted button is one a click reaches.
    for (const AdminListModel::Action &action : card.actions)
        QVERIFY(screen->list()->rect().contains(screen->list()->actionRect("r1", action.key).center()));
    // Tools find the delete and dismiss buttons by their keys.
    auto *source = dynamic_cast<RowPartSource *>(screen->list()->itemDelegate());
    QVERIFY(source);
    const QModelIndex first = model->index(0);
    QStringList keys;
    for (const RowPart &part : source->rowParts(screen->list()->visualRect(first), first))
        keys.append(part.key);
    // The number of parts must equal the number of buttons, so no painted action is without a key.
    QCOMPARE(keys.size(), buttons.size());
    QCOMPARE(keys.last(), QString("report-dismiss-r1"));
    QCOMPARE(keys.contains("report-delete-r1"), buttons.contains("Delete message"));
    if (buttons.contains("Ban user")) {
        // Declining the ban confirmation sends nothing.
        runDetached(screen->act("r1", "ban_user"), "test", "ban");
        QVERIFY(h.answer("confirm-report-ban", "confirm-cancel"));
        // A short pause gives a request that should not exist the time to show up before zero is
        // compared.
        QTest::qWait(50);
        QCOMPARE(h.server.requestCount("POST", "/api/v1/chats/g1/reports/r1/resolve"), 0);
        // The second attempt starts from a click on the painted button, so the path from the list
        // to the action is covered as well as the direct call.
        QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {},
                          screen->list()->actionRect("r1", "ban_user").center());
        QVERIFY(h.answer("confirm-report-ban", "confirm-action"));
    } else {
        // Dismissing opens no confirmation, so this one can be awaited directly.
        runSync(screen->act("r1", "dismiss"));
    }
    QVERIFY(h.server.waitForRequests("POST", "/api/v1/chats/g1/reports/r1/resolve"));
    QCOMPARE(
        h.server.requests("POST", "/api/v1/chats/g1/reports/r1/resolve").last().jsonObject().value("action"),
        QJsonValue(buttons.contains("Ban user") ? "ban_user" : "dismiss"));
    // The list may be unset for a moment while it is loaded, so the test looks whether there is a
    // value before it asks whether it is empty.
    QTRY_VERIFY(screen->reports() && screen->reports()->isEmpty());
}

void TestGroupModeration::reportsLoadAgainByRefreshAndF5()
{
    GroupsHarness h;
    h.groups->addReport("g1", reportJson("r1", kCyrille, true));
    QVERIFY(h.start());
    auto *screen = h.open(new ChatReportsScreen(runSync(h.scope->groupAdmin()->getChat("g1"))),
                          [](auto *s) { return s->reports().has_value(); });
    QVERIFY(screen);
    // Keyboard focus needs an active window. Without it there may be no focus widget to send the
    // key to.
    h.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
    const auto loads = [&h] { return h.server.requestCount("GET", "/api/v1/chats/g1/reports"); };
    const int before = loads();
    auto *refresh = screen->findChild<QToolButton *>("reports-refresh");
    QVERIFY(refresh);
    refresh->click();
    QTRY_COMPARE(loads(), before + 1);
    // The first reload has to be finished before F5 is pressed, so that the second count cannot be
    // mixed up with a load still running.
    QTRY_VERIFY(screen->reports().has_value());
    screen->list()->setFocus();
    // The focus may land on a part of the list or of the screen, so the test asks for any widget
    // inside the screen instead of a certain one.
    QTRY_VERIFY(screen->isAncestorOf(QApplication::focusWidget()));
    // The key goes to the widget that has the focus, as a real key press would, and has to find
    // its way from there to the reload.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    QTRY_COMPARE(loads(), before + 2);
    QTRY_VERIFY(screen->reports().has_value());
}

// Sets two failures against each other. A 409 means the list on the screen is out of date, so it
// is loaded again; a lost connection says nothing about the report, so the card stays and no load
// follows.
void TestGroupModeration::reportAlreadyResolvedReloads()
{
    GroupsHarness h;
    h.groups->addReport("g1", reportJson("r1", kCyrille, true));
    QVERIFY(h.start());
    auto *screen = h.open(new ChatReportsScreen(runSync(h.scope->groupAdmin()->getChat("g1"))),
                          [](auto *s) { return s->reports().has_value(); });
    QVERIFY(screen);
    // Another moderator handles it; this one's action is refused and the queue reloads.
    h.server.route("POST", "/api/v1/chats/g1/reports/r1/resolve",
                   FakeResponse::error(409, "report_resolved", "Someone already handled it."));
    // The count is taken after the first load, so the comparisons below see just the loads caused
    // by the actions.
    const int loads = h.server.requestCount("GET", "/api/v1/chats/g1/reports");
    runDetached(screen->act("r1", "delete_all_from_user"), "test", "act");
    QVERIFY(h.answer("delete-all-dialog", "confirm-delete-all"));
    QTRY_COMPARE(h.snackText(), QString("Someone already handled it."));
    QTRY_COMPARE(h.server.requestCount("GET", "/api/v1/chats/g1/reports"), loads + 1);
    // The queue shows again once the reload has answered; until then there is
    // no card to act on.
    QTRY_VERIFY(screen->reports().has_value());
    // An action that never reaches the server says so and keeps the card.
    h.server.setRouteFault("POST", "/api/v1/chats/g1/reports/r1/resolve", FakeFault::drop());
    // The card can be acted on again because the refusal came from the replaced route, and the
    // report itself is still in the fake server's queue.
    runDetached(screen->act("r1", "delete_all_from_user"), "test", "act");
    QVERIFY(h.answer("delete-all-dialog", "confirm-delete-all"));
    QTRY_COMPARE(h.snackText(), QString("Can't reach the server. Check your connection and try again."));
    // Still one more than at the start: the reload after the 409 is the only one.
    QCOMPARE(h.server.requestCount("GET", "/api/v1/chats/g1/reports"), loads + 1);
}

void TestGroupModeration::reportsRowCountsOpenReports()
{
    GroupsHarness h;
    QVERIFY(h.start());
    // The host lives on the stack and not on the heap like the other pushed screens, which is why
    // it is taken out of the navigator and detached from any parent at the end.
    QWidget host;
    h.navigator->push(&host);
    auto *row = ChatReportsScreen::reportsRow(&host, h.chat("g1"));
    row->setParent(&host);
    auto *count = row->findChild<QLabel *>("chat-reports-count");
    QVERIFY(h.server.waitForRequests("GET", "/api/v1/chats/g1/reports/count"));
    // The request has arrived but its answer may still be on the way. The pause lets it be
    // handled, so the empty label below means a count of zero and not a count that is still
    // unknown.
    QTest::qWait(50);
    QCOMPARE(count->text(), QString());
    // The reports are added after the first count, so the row cannot know of them until it asks
    // again.
    for (const QString &id : {"r1", "r2", "r3"})
        h.groups->addReport("g1", reportJson(id, kCyrille, true));
    // The screen it opens counts again when it closes.
    QTest::mouseClick(row, Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<ChatReportsScreen *>(h.navigator->top()));
    h.navigator->pop();
    QTRY_COMPARE(count->text(), QString("3"));
    h.navigator->pop();
    // Without a parent nothing else can delete the host, and it is destroyed once, when the
    // function ends.
    host.setParent(nullptr);
}

// Sends one change that succeeds, one that is lost and one that is refused. After each the model
// and the switch are both compared, since the switch has already moved when the answer comes.
void TestGroupModeration::permissionSentAloneAndPutBackOnRefusal()
{
    GroupsHarness h;
    QVERIFY(h.start());
    auto *screen =
        h.open(new GroupPermissionsScreen("g1"), [](auto *s) { return s->permissions().has_value(); });
    QVERIFY(screen);
    // Nothing set on the server: every switch is on.
    for (const QString &key : GroupPermissions::allKeys())
        QVERIFY2(switchOn(screen, "permission-" + key), qPrintable(key));
    // This changes the server behind the screen's back. The screen still believes that polls are
    // allowed until the next answer arrives.
    h.groups->setPermissions("g1", {{"send_polls", false}});
    runSync(screen->setPermission("send_gifs", false));
    // The whole body is compared, so a request that sent the full map would fail here. Sending it
    // would overwrite the polls change made elsewhere with the screen's old value.
    QCOMPARE(h.server.lastRequest().jsonObject(),
             (QJsonObject{{"permissions", QJsonObject{{"send_gifs", false}}}}));
    // The answer replaces the whole map, with the change made elsewhere.
    QVERIFY(!screen->permissions()->allows("send_polls"));
    QVERIFY(!switchOn(screen, "permission-send_gifs"));
    // Unreachable: the switch comes back with the general text.
    h.server.failNextOn("PUT", "/api/v1/chats/{id}/permissions", FakeFault::drop(), 5);
    runSync(screen->setPermission("react", false));
    QVERIFY(screen->permissions()->allows("react"));
    QVERIFY(switchOn(screen, "permission-react"));
    QCOMPARE(screen->changeError().value_or(QString()),
             QString("Could not reach the server. Nothing was changed."));
    // Refused: the server's words.
    h.server.clearFaults();
    h.makeMe("admin", {"change_info"});
    runSync(screen->setPermission("react", false));
    QVERIFY(screen->permissions()->allows("react"));
    QCOMPARE(screen->changeError().value_or(QString()), QString("You can't do that here."));
}

// Of the five people, u1 is the owner, u3 a moderator and u5 already restricted, which leaves u2
// and u4 to choose from. The test then restricts these two as well, until nobody is left.
void TestGroupModeration::exceptionSheetOffersOnlyOrdinaryMembers()
{
    GroupsHarness h;
    h.conv->addUser({"u5", "Dee 🌻", {}, "dee"});
    h.groups->setMember("g1", {"u5", "member"});
    h.groups->setMember("g1", {"u3", "moderator"});
    // An owner record whose role reads "member" is still never restricted.
    h.groups->setMember("g1", {"u1", "member", true});
    QVERIFY(h.start());
    auto *screen =
        h.open(new GroupPermissionsScreen("g1"), [](auto *s) { return s->permissions().has_value(); });
    QVERIFY(screen);
    // No end time is given, which the line below words as "until lifted". Only what is turned off
    // is named in that line, here the photos.
    runSync(h.scope->groupAdmin()->setRestriction("g1", "u5", {{"send_photos", false}}, std::nullopt));
    runSync(screen->load());
    QCOMPARE(screen->restrictions()->size(), 1);
    QCOMPARE(GroupPermissionsScreen::exceptionLine(screen->restrictions()->first()),
             QString("Can't: Photos · until lifted"));
    runDetached(screen->addException(), "test", "exception");
    QDialog *sheet = h.waitForDialog("restrict-sheet");
    QVERIFY(sheet);
    // The buttons are collected in the order they are found, so the comparison covers the order of
    // the people too.
    QStringList offered;
    for (QPushButton *b : sheet->findChildren<QPushButton *>())
        if (b->objectName().startsWith("restrict-"))
            offered.append(b->objectName());
    QCOMPARE(offered, (QStringList{"restrict-u2", "restrict-u4"}));
    sheet->findChild<QPushButton *>("restrict-u2")->click();
    QTRY_VERIFY(qobject_cast<MemberRestrictionScreen *>(h.navigator->top()));
    auto *restriction = qobject_cast<MemberRestrictionScreen *>(h.navigator->top());
    // Leaving without saving reloads nothing.
    const int loads = h.server.requestCount("GET", "/api/v1/chats/g1/restrictions");
    // A change is needed before saving: a new exception with everything allowed cannot be saved.
    restriction->setAllowed("send_voice", false);
    runSync(restriction->save());
    // The list is loaded exactly once after the save, and its two entries are then u5 from the
    // setup and u2 from here.
    QTRY_COMPARE(h.server.requestCount("GET", "/api/v1/chats/g1/restrictions"), loads + 1);
    QTRY_COMPARE(screen->restrictions()->size(), 2);
    // Each exception row ends in a chevron; it opens the member's exception.
    AdminListModel *rows = screen->exceptionList()->listModel();
    const QRect rowRect = screen->exceptionList()->rowRect("u2");
    // The same function that places the parts of a row when it is drawn is asked for the chevron's
    // rectangle; a null one would mean that the row has none.
    QVERIFY(!AdminRowDelegate::layout(rows->rowAt(rows->rowOf("u2")), rowRect).chevron.isNull());
    // With everyone restricted, the sheet only says why.
    runSync(h.scope->groupAdmin()->setRestriction("g1", "u4", {{"react", false}}, std::nullopt));
    runSync(screen->load());
    runDetached(screen->addException(), "test", "exception");
    sheet = h.waitForDialog("restrict-sheet");
    QVERIFY(sheet);
    QVERIFY(sheet->findChildren<QPushButton *>().isEmpty());
    auto *why = sheet->findChild<QLabel *>("sheet-description");
    QVERIFY(why && why->isVisible());
    QCOMPARE(why->text(), QString("Everyone who could be restricted already has an exception. Admins and "
                                  "moderators cannot be restricted."));
    // Closing the sheet lets the detached task finish before the harness is taken down.
    sheet->reject();
}

void TestGroupModeration::choicesStandStillWhileSaving()
{
    GroupsHarness h;
    QVERIFY(h.start());
    // An existing moderator: a change of role keeps the rights as they are.
    GroupMember moderator;
    moderator.user.id = "u2";
    moderator.user.displayName = "Bo Brown 🦊";
    moderator.role = "moderator";
    moderator.rights = AdminRights{{{"ban_users", true}}};
    // This screen gets all its data in the constructor, so there is nothing to wait for and the
    // condition is simply true.
    auto *rights = h.open(new AdminRightsScreen(runSync(h.scope->groupAdmin()->getChat("g1")), moderator),
                          [](auto *) { return true; });
    QVERIFY(rights);
    rights->chooseRole("admin");
    QCOMPARE(rights->role(), QString("admin"));
    // Choosing the higher role neither removes the right that was set nor adds one that an admin
    // might be expected to have.
    QVERIFY(rights->rights().value("ban_users"));
    QVERIFY(!rights->rights().value("add_admins"));
    // While a save runs, neither the role, the rights nor the dismissal can be
    // touched; the screen closes once the held answer comes.
    const auto enabled = [](QWidget *screen, const QStringList &names) {
        QStringList on;
        for (const QString &name : names) {
            auto *part = screen->findChild<QWidget *>(name);
            if (!part || part->isEnabled())
                on.append(name);
        }
        return on;
    };
    // Returns an empty text if all went well, and otherwise the reason. The checking macros leave
    // the function with a plain return, which does not fit a lambda that returns a value, so the
    // caller compares the text instead.
    const auto stillWhileSaving = [&](QWidget *screen, const QString &route, const QStringList &parts,
                                      const std::function<void()> &save) {
        // The parts must be usable before the save. Otherwise finding them disabled during the
        // save would prove nothing.
        if (enabled(screen, parts) != parts)
            return "enabled at rest: " + enabled(screen, parts).join(",");
        h.server.failNextOn("PUT", route, FakeFault::hang());
        save();
        if (!QTest::qWaitFor([&] { return h.server.pendingRequests().size() == 1; }, kTestConditionLimitMs))
            return QString("no save was sent");
        // The state is read while the answer is held, and judged at the very end. Reading it after
        // the release would be too late, since the screen closes.
        const QString left = enabled(screen, parts).join(",");
        if (!h.server.answerPending(h.server.pendingRequests().constFirst()))
            return QString("the save was not held");
        // Only the pointers are compared, because the screen itself may already be gone once it
        // has left the top.
        if (!QTest::qWaitFor([&] { return h.navigator->top() != screen; }, kTestConditionLimitMs))
            return QString("the screen stayed");
        return left.isEmpty() ? QString() : "enabled while saving: " + left;
    };
    QCOMPARE(stillWhileSaving(rights, "/api/v1/chats/{id}/admins/{id}",
                              {"role-admin", "role-moderator", "right-ban_users", "dismiss-admin"},
                              [rights] { runDetached(rights->save(), "test", "save"); }),
             QString());

    // So with the lengths and the lift of an exception.
    MemberRestriction existing;
    existing.user.id = "u2";
    existing.permissions.values = {{"send_photos", false}};
    // An existing exception is passed in because keeping the old end and lifting the restriction
    // make sense only when there is one already.
    auto *restriction = h.open(new MemberRestrictionScreen("g1", "u2", "Bo Brown 🦊", {}, existing),
                               [](auto *) { return true; });
    QVERIFY(restriction);
    QCOMPARE(
        stillWhileSaving(restriction, "/api/v1/chats/{id}/restrictions/{id}",
                         {"restriction-keep", "restriction-week", "restriction-lift", "restriction-react"},
                         [restriction] { runDetached(restriction->save(), "test", "save"); }),
        QString());
}

void TestGroupModeration::restrictionLengthsAndLift_data()
{
    // The duration travels as a plain int, so the enum needs no registration with Qt's type
    // system, and is cast back in the test. Minus one hour stands for no end at all.
    QTest::addColumn<int>("duration");
    QTest::addColumn<qint64>("hours");
    using D = MemberRestrictionScreen::Duration;
    QTest::newRow("until lifted") << int(D::Lifted) << qint64(-1);
    QTest::newRow("day") << int(D::Day) << qint64(24);
    // 168 hours are seven days, and the 720 of the next row are thirty days, whatever the length
    // of the month.
    QTest::newRow("week") << int(D::Week) << qint64(168);
    QTest::newRow("month") << int(D::Month) << qint64(720);
}

void TestGroupModeration::restrictionLengthsAndLift()
{
    QFETCH(int, duration);
    QFETCH(qint64, hours);
    GroupsHarness h;
    QVERIFY(h.start());
    auto *screen = new MemberRestrictionScreen("g1", "u2", "Bo Brown 🦊", {}, std::nullopt);
    // Noon on the last day of January: a calendar month would differ from 720 hours.
    const QDateTime now(QDate(2027, 1, 31), QTime(12, 0), QTimeZone(3600));
    // The clock is replaced before the screen is pushed, so whatever it works out from the time
    // uses the fixed noon. The lambda keeps its own copy of the value.
    screen->now = [now] { return now; };
    h.navigator->push(screen);
    // A new exception starts all on, until lifted, and cannot be saved so.
    QVERIFY(!screen->canSave());
    QCOMPARE(screen->duration(), MemberRestrictionScreen::Duration::Lifted);
    screen->setAllowed("send_files", false);
    QVERIFY(screen->canSave());
    screen->choose(MemberRestrictionScreen::Duration(duration));
    // The spy has to be connected before the save, or the signal would be missed.
    QSignalSpy saved(screen, &MemberRestrictionScreen::saved);
    runSync(screen->save());
    QCOMPARE(saved.size(), 1);
    const QJsonObject body = h.server.requests("PUT", "/api/v1/chats/g1/restrictions/u2").last().jsonObject();
    // An exception is sent as a whole, all fourteen permissions, unlike the group's permissions,
    // where just the changed one goes.
    QCOMPARE(body.value("permissions").toObject().size(), 14);
    QCOMPARE(body.value("permissions").toObject().value("send_files"), QJsonValue(false));
    // For a month, noon on 31 January at one hour east of UTC is 11:00 UTC, and 720 hours later is
    // 2027-03-02T11:00:00.000Z, as February 2027 has 28 days. Without an end the value must be an
    // explicit null, which a missing key would not satisfy.
    if (hours < 0)
        QVERIFY(body.value("until").isNull());
    else
        QCOMPARE(body.value("until").toString(),
                 now.addSecs(hours * 3600).toUTC().toString(Qt::ISODateWithMs));
}

// Covers four rules in turn: what the group refuses cannot be changed for one member, an exception
// that has ended cannot be kept, turning everything on lifts it, and lifting asks first.
void TestGroupModeration::restrictionRulesOfTheSwitches()
{
    GroupsHarness h;
    QVERIFY(h.start());
    MemberRestriction existing;
    existing.user.id = "u2";
    existing.permissions.values = {{"send_photos", false}};
    // The end lies one minute in the past, so the exception has run out before the screen opens.
    existing.until = QDateTime::currentDateTime().addSecs(-60);
    GroupPermissions group;
    group.values = {{"send_polls", false}};
    auto *screen = new MemberRestrictionScreen("g1", "u2", "Bo Brown 🦊", group, existing);
    h.navigator->push(screen);
    // Refused for everyone: off, locked, "Off for everyone", still sent as it stands.
    QVERIFY(!switchOn(screen, "restriction-send_polls"));
    QVERIFY(!switchEnabled(screen, "restriction-send_polls"));
    // The call on a locked switch must have no effect. The member's own value stays true although
    // the switch is drawn as off, because that is the group's doing.
    screen->setAllowed("send_polls", false);
    QVERIFY(screen->allowed().value("send_polls"));
    // Keeping an exception that has ended sends nothing.
    QCOMPARE(screen->duration(), MemberRestrictionScreen::Duration::Keep);
    runSync(screen->save());
    QCOMPARE(screen->error().value_or(QString()),
             QString("That restriction has already ended. Pick how long the new one lasts."));
    QCOMPARE(h.server.requestCount("PUT", "/api/v1/chats/g1/restrictions/u2"), 0);
    // All back on: the footer and tooltip say saving lifts it; fourteen true values go.
    screen->setAllowed("send_photos", true);
    QStringList footers;
    for (SettingsSection *s : screen->findChildren<SettingsSection *>())
        footers.append(s->footerText());
    QVERIFY(footers.contains("With nothing turned off, saving lifts the restriction."));
    // The named widget is a wrapper, and the tooltip sits on the tool button inside it.
    QCOMPARE(screen->findChild<QWidget *>("restriction-save")->findChild<QToolButton *>()->toolTip(),
             QString("Save — lifts the restriction"));
    // The choice to keep the old end has to go first, or the save would be stopped again by the
    // check for an ended exception.
    screen->choose(MemberRestrictionScreen::Duration::Lifted);
    runSync(screen->save());
    const QJsonObject sent = h.server.requests("PUT", "/api/v1/chats/g1/restrictions/u2").last().jsonObject();
    // send_polls is among the keys and must be true as well, although the group refuses it: the
    // exception stores the member's own value.
    for (const QString &key : GroupPermissions::allKeys())
        QCOMPARE(sent.value("permissions").toObject().value(key), QJsonValue(true));
    // The lift asks first; cancelling changes nothing.
    auto *again = new MemberRestrictionScreen("g1", "u2", "Bo Brown 🦊", group, existing);
    h.navigator->push(again);
    runDetached(again->lift(), "test", "lift");
    QDialog *confirm = h.waitForDialog("moderation-dialog");
    QVERIFY(confirm);
    QCOMPARE(confirm->findChild<QLabel *>("confirm-body")->text(),
             QString("Bo Brown 🦊 gets back everything the group allows its members."));
    QVERIFY(h.answer("moderation-dialog", "confirm-cancel"));
    QTest::qWait(50);
    QCOMPARE(h.server.requestCount("DELETE", "/api/v1/chats/g1/restrictions/u2"), 0);
    runDetached(again->lift(), "test", "lift");
    QVERIFY(h.answer("moderation-dialog", "confirm-moderation"));
    QVERIFY(h.server.waitForRequests("DELETE", "/api/v1/chats/g1/restrictions/u2"));
}

void TestGroupModeration::pageRowsOpenTheScreens()
{
    GroupsHarness h;
    QVERIFY(h.start());
    auto *page = new GroupDetailScreen("g1");
    h.navigator->push(page);
    QTRY_VERIFY(!page->loading());
    page->startEditing();
    // The rows differ only in the name to click and the class that must open, so they share one
    // loop. Comparing class names as text avoids a cast for each type.
    for (const auto &[row, type] :
         {std::pair{QString("group-permissions"), QString("GroupPermissionsScreen")},
          std::pair{QString("banned-users"), QString("BannedUsersScreen")},
          std::pair{QString("chat-reports"), QString("ChatReportsScreen")}}) {
        QWidget *tap = page->findChild<QWidget *>(row);
        QVERIFY2(tap, qPrintable(row));
        QTest::mouseClick(tap, Qt::LeftButton);
        QTRY_COMPARE(QString(h.navigator->top()->metaObject()->className()), type);
        h.navigator->pop();
        // The page has to be on top again before the next row is clicked, or the click could land
        // while the old screen is still in front.
        QTRY_COMPARE(h.navigator->top(), page);
    }
}

void TestGroupModeration::tagsParsedAndLimited_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QString>("problem");
    // Written as bytes, one sign made of two four-byte UTF-8 sequences, which is four QChars in a
    // QString. Repeated 24 times it has a size of 96 and must still pass a limit of 24, so the
    // limit has to count what the user sees.
    const QString thumb = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
    // Commas separate, blanks around a tag are cut off and empty pieces dropped. Of three
    // spellings of "guide" two remain, since repeats are compared with their case, and the blank
    // inside "on call" is kept.
    QTest::newRow("repeats, blanks and case")
        << " guide,, Guide ,guide , on call ," << QStringList{"guide", "Guide", "on call"} << "";
    QTest::newRow("empty") << "  " << QStringList{} << "";
    // This list breaks both limits, with six tags and one of 30 letters. The message about the
    // number must win.
    QTest::newRow("six, one too long") << "a,b,c,d,e,ffffffffffffffffffffffffffffff"
                                       << QStringList{"a", "b", "c", "d", "e", QString(30, 'f')}
                                       << "Five tags is the most somebody can carry.";
    QTest::newRow("24 emoji") << thumb.repeated(24) << QStringList{thumb.repeated(24)} << "";
    // One letter over the limit. The parser still returns the tag unshortened, and the complaint
    // comes from the separate check.
    QTest::newRow("25 letters") << QString(25, 'x') << QStringList{QString(25, 'x')}
                                << "A tag is at most 24 characters.";
}

void TestGroupModeration::tagsParsedAndLimited()
{
    QFETCH(QString, text);
    QFETCH(QStringList, tags);
    QFETCH(QString, problem);
    // Parsing and judging are separate steps: parseTags() never refuses anything, and problemOf()
    // is given the list as parsed, with repeats already gone.
    QCOMPARE(MemberTagsDialog::parseTags(text), tags);
    QCOMPARE(MemberTagsDialog::problemOf(tags).value_or(QString()), problem);
}

// Opens the dialog twice from the member list. The first time a list that is too long is stopped
// locally and a good one is saved; the second time the rights have been taken away and the
// server's refusal must show in the open dialog.
void TestGroupModeration::tagsDialogSavesAndShowsRefusals()
{
    GroupsHarness h;
    QVERIFY(h.start());
    auto *page = new GroupDetailScreen("g1");
    h.navigator->push(page);
    QTRY_VERIFY(!page->loading());
    // The members may arrive after the page itself has stopped loading, and the action needs u2's
    // row to be there.
    QTRY_VERIFY(page->membersModel()->members().size() >= 4);
    runDetached(page->runMemberAction("u2", "tags"), "test", "tags");
    auto *dialog = h.waitForDialog<MemberTagsDialog>("tags-dialog");
    QVERIFY(dialog);
    dialog->field()->setText("guide, 🥾 lead, guide");
    auto *preview = dialog->findChild<TagChips *>("tags-preview");
    // The preview shows the parsed tags, so the repeated "guide" is gone while it is still in the
    // field.
    QCOMPARE(preview->tags(), (QStringList{"guide", "🥾 lead"}));
    // Every pill of the preview is keyed by its tag.
    for (const QString tag : {"guide", "🥾 lead"}) {
        auto *pill = preview->findChild<QWidget *>("member-tag-" + tag);
        QVERIFY2(pill && pill->isVisible(), qPrintable(tag));
        QCOMPARE(pill->accessibleName(), tag);
    }
    QVERIFY(saveScreenShot(dialog, "member-tags-dialog"));
    // Too many: nothing is sent and the text stays.
    dialog->field()->setText("a,b,c,d,e,f");
    dialog->findChild<QPushButton *>("save-tags")->click();
    QCOMPARE(dialog->errorText(), QString("Five tags is the most somebody can carry."));
    // The six tags are refused by the dialog itself, before any request.
    QCOMPARE(h.server.requestCount("PUT", "/api/v1/chats/g1/members/u2/tags"), 0);
    QCOMPARE(dialog->field()->text(), QString("a,b,c,d,e,f"));
    dialog->field()->setText("guide, 🥾 lead, guide");
    dialog->findChild<QPushButton *>("save-tags")->click();
    QVERIFY(h.server.waitForRequests("PUT", "/api/v1/chats/g1/members/u2/tags"));
    // Arrays compare with their order, so the tags must go out as they were typed, without the
    // repeat.
    QCOMPARE(h.server.requests("PUT", "/api/v1/chats/g1/members/u2/tags").last().jsonObject().value("tags"),
             QJsonValue(QJsonArray{"guide", "🥾 lead"}));
    // The row takes the tags in place.
    QTRY_COMPARE(page->membersModel()->memberAt(page->membersModel()->rowOfUser("u2")).tags,
                 (QStringList{"guide", "🥾 lead"}));
    // Refused by the server: the dialog stays open with its message.
    h.makeMe("admin", {"change_info"});
    // The dialog can still be opened without the right, since it is the server that refuses the
    // change.
    runDetached(page->runMemberAction("u2", "tags"), "test", "tags");
    dialog = h.waitForDialog<MemberTagsDialog>("tags-dialog");
    QVERIFY(dialog);
    // The field starts with the tags just saved, joined by a comma and a blank, and not with the
    // text typed before, which had the repeat.
    QCOMPARE(dialog->field()->text(), QString("guide, 🥾 lead"));
    dialog->field()->setText("");
    dialog->findChild<QPushButton *>("save-tags")->click();
    // The save that succeeded has already been counted, so the wait is for two requests; waiting
    // for one would return at once.
    QVERIFY(h.server.waitForRequests("PUT", "/api/v1/chats/g1/members/u2/tags", 2));
    // Clearing the field must send an empty array. That is how all tags are removed, and a missing
    // key would not match.
    QCOMPARE(h.server.requests("PUT", "/api/v1/chats/g1/members/u2/tags").last().jsonObject().value("tags"),
             QJsonValue(QJsonArray{}));
    QTRY_COMPARE(dialog->errorText(), QString("You can't do that here."));
    QVERIFY(dialog->isVisible());
    // The refused dialog stays open by design, so it is cancelled here to let the detached action
    // end.
    dialog->findChild<QPushButton *>("tags-cancel")->click();
}

void TestGroupModeration::screens_data()
{
    // The harness helper fills in the rows for these names, with the dark, width and screen
    // columns that screens() fetches.
    screenRows({"bans", "reports", "reports-running", "permissions", "restriction", "bans-empty", "rights"});
}

// The server gets the same realistic data for nearly every row; then the branch for the row's name
// opens its screen. The picture is taken at the end for all of them.
void TestGroupModeration::screens()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    QFETCH(QString, screen);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    GroupsHarness h;
    h.groups->addReport("g1", reportJson("r1", kCyrille, true));
    // The second report is the opposite of the first: no person, a deleted message and a long text
    // of details, so one picture holds both kinds of card.
    QJsonObject second = reportJson("r2", QJsonValue(), false);
    second.insert("details", "They keep posting the same link in every thread, three times a day.");
    h.groups->addReport("g1", second);
    h.groups->setPermissions("g1", {{"send_polls", false}, {"add_members", false}});
    QVERIFY(h.start(width, 800));
    GroupAdmin *admin = h.scope->groupAdmin();
    // One ban has a long reason and the other none at all. The empty screen is drawn by leaving
    // both out.
    if (screen != "bans-empty") {
        runSync(admin->ban("g1", "u2", "Posted the same spam link in every thread for a week 🙄", false));
        runSync(admin->ban("g1", "u4", {}, false));
    }
    // This exception is used twice: it is listed on the permissions screen and opened on the
    // restriction screen. An end three days ahead keeps it running while the pictures are taken.
    runSync(admin->setRestriction("g1", "u3", {{"send_photos", false}, {"send_gifs", false}},
                                  QDateTime::currentDateTime().addDays(3)));
    QWidget *shown = nullptr;
    if (screen.startsWith("bans")) {
        shown = h.open(new BannedUsersScreen("g1", false), [](auto *s) { return s->bans().has_value(); });
    } else if (screen.startsWith("reports")) {
        auto *reports = h.open(new ChatReportsScreen(runSync(h.scope->groupAdmin()->getChat("g1"))),
                               [](auto *s) { return s->reports().has_value(); });
        shown = reports;
        if (reports && screen == "reports-running") {
            // While a card's action runs, a thin bar stands where its buttons were.
            h.server.failNextOn("POST", "/api/v1/chats/{id}/reports/{id}/resolve", FakeFault::hang());
            // The answer is held and never released, so the card stays busy through the checks and
            // the picture.
            runDetached(reports->act("r1", "dismiss"), "test", "act");
            QTRY_COMPARE(h.server.pendingRequests().size(), 1);
            AdminListView *list = reports->list();
            QTRY_VERIFY(list->listModel()->rowAt(0).busy);
            const QRect card = list->rowRect("r1");
            // The bar is painted, not a widget, so its place is worked out with the same layout
            // function that the delegate offers for rows.
            const QRect bar = AdminRowDelegate::layout(list->listModel()->rowAt(0), card).busy;
            QCOMPARE(bar.height(), 3);
            QVERIFY2(bar.width() > card.width() / 2, qPrintable(QString::number(bar.width())));
            // The bar sweeps: later frames differ from the first while the action still runs.
            const QImage first = list->viewport()->grab(bar).toImage();
            QTRY_VERIFY(list->viewport()->grab(bar).toImage() != first);
            // The card must still be busy after the frame has changed. Otherwise the difference
            // could come from the buttons returning and not from the bar moving.
            QVERIFY(list->listModel()->rowAt(0).busy);
        }
    } else if (screen == "rights") {
        // An admin editing a moderator it may not grant every right to.
        h.makeMe("admin", {"add_admins", "ban_users", "delete_messages", "pin_messages"});
        GroupMember moderator;
        moderator.user.id = "u2";
        moderator.user.displayName = "Bo Brown 🦊";
        moderator.role = "moderator";
        moderator.title = "Trail guide";
        moderator.rights = AdminRights{{{"ban_users", true}, {"pin_messages", true}}};
        shown = h.open(new AdminRightsScreen(runSync(admin->getChat("g1")), moderator),
                       [](auto *) { return true; });
    } else if (screen == "permissions") {
        // The wait is for the exceptions, not the permissions, because the list of exceptions
        // belongs in the picture.
        shown =
            h.open(new GroupPermissionsScreen("g1"), [](auto *s) { return s->restrictions().has_value(); });
    } else {
        // The list holds the one exception made above. value(0) would give an empty restriction
        // instead of reading past the end if there were none.
        const QList<MemberRestriction> list = runSync(admin->restrictions("g1"));
        GroupPermissions group;
        group.values = {{"send_polls", false}};
        shown = h.open(new MemberRestrictionScreen("g1", "u3", "Cyrille Anastasia Montgomery-Whitfield",
                                                   group, list.value(0)),
                       [](auto *) { return true; });
    }
    // Each branch leaves null if its screen did not get ready in time, so one check here serves
    // them all.
    QVERIFY(shown);
    // A running action's bar sweeps on: that screen never comes to rest.
    QVERIFY(saveScreenShot(h.window.get(),
                           QString("group-%1-%2-%3").arg(screen, dark ? "dark" : "light").arg(width),
                           screen == "reports-running" ? ScreenMotion::KeepsMoving : ScreenMotion::Settles));
    // What the screen is for is in sight.
    const QHash<QString, QString> part{{"bans", "bans-list"},
                                       {"bans-empty", "empty-state"},
                                       {"reports", "reports-list"},
                                       {"reports-running", "reports-list"},
                                       {"permissions", "permission-send_polls"},
                                       {"restriction", "restriction-send_photos"},
                                       {"rights", "role-moderator"}};
    QVERIFY2(showsChild(h.window.get(), part.value(screen)), qPrintable(part.value(screen)));
    if (screen == "bans") {
        // The plain cast is enough, because a row named "bans" can only have come through the
        // branch that creates this type.
        auto *list = static_cast<BannedUsersScreen *>(shown)->list();
        // The whole rectangle of each row must lie inside the viewport, so the long reason may not
        // push the second person out of sight, not even at the narrow width.
        for (const QString user : {"u2", "u4"})
            QVERIFY2(list->viewport()->rect().contains(list->rowRect(user)), qPrintable(user));
    }
}

QTEST_MAIN(TestGroupModeration)
#include "tst_group_moderation.moc"
