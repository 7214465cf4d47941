// Invite links: the options sheet's body, the two-step date and time
// picker, and the section creating, editing, revoking and listing links
// against the fake server, drawn with realistic data.
#include "GroupsHarness.h"
#include "ScreenShot.h"
#include "features/groups/AdminListView.h"
#include "features/groups/GroupDetailScreen.h"
#include "features/groups/InviteDates.h"
#include "features/groups/InviteLinksSection.h"
#include "features/groups/InviteSheet.h"
#include "features/home/MuteChoices.h"
#include "models/AdminListModel.h"
#include "records/JsonValue.h"
#include "services/groups/GroupAdmin.h"
#include "widgets/pickers/DateTimePicker.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>

namespace {

// Builds an Invite by the same JSON route a server reply would take. The caller's fields are laid
// over a small base, and insert() replaces a key that is already there, so a test can override the
// code or count as well as add fields. The base use_count of 3 is why the expected subtitles in
// this suite begin with "3".
Invite inviteWith(const QJsonObject &json)
{
    QJsonObject all{{"code", "abc123"}, {"use_count", 3}, {"created_at", "2026-12-01T08:00:00Z"}};
    for (auto it = json.begin(); it != json.end(); ++it)
        all.insert(it.key(), it.value());
    return Invite::fromJson(JsonValue::parse(QJsonDocument(all).toJson()));
}

// Reads the sheet's request body back as an object. Comparing objects ignores the order of keys
// and the spacing, so a check on key order has to look at the raw text instead, as optionsBody()
// does. Text that is not a JSON object comes back as an empty object.
QJsonObject bodyOf(const InviteSheet &sheet)
{
    return QJsonDocument::fromJson(sheet.body().text()).object();
}

// The invite links of group g1, as its info page shows them while editing.
InviteLinksSection *editedSection(GroupsHarness &h)
{
    // Failure is reported as a null pointer because QVERIFY leaves with a plain return, which a
    // function with a result can't use. Callers therefore check the pointer before going on.
    auto *page = new GroupDetailScreen("g1");
    h.navigator->push(page);
    if (!QTest::qWaitFor([page] { return !page->loading(); }))
        return nullptr;
    // Editing starts only once the page has loaded, and the section is looked up after that, since
    // it belongs to the page's editing state.
    page->startEditing();
    return page->findChild<InviteLinksSection *>();
}

} // namespace

// QtTest finds the tests through the private slots. A slot ending in _data fills the table for the
// slot of the same name without the suffix, which then runs once per row. The column names and
// types there must match the QFETCH lines here.
class TestGroupInvites : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row. The theme is shared by the whole process and
    // screens() may leave it dark, so every run starts again from light.
    void init() { AppTheme::instance().apply(Brightness::Light); }
    void optionsBody_data();
    void optionsBody();
    void customLimitChecksItsNumber();
    void editedInviteKeepsItsExpiry();
    void expiryDatesUseTheLocalesShortDate_data();
    void expiryDatesUseTheLocalesShortDate();
    void expiryChipsWrapAtANarrowSheet();
    void datePickerStepsAndDismissedTime();
    void customMuteGoesThroughThePickerAndDismissingChoosesNothing();
    void subtitles_data();
    void subtitles();
    void sectionCreatesEditsAndRevokes();
    void failedFirstLoadShowsLoadingOnRetry();
    void screens_data();
    void screens();
};

void TestGroupInvites::optionsBody_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expiry");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<bool>("approval");
    QTest::addColumn<QJsonObject>("body");
    // Leaving a choice alone sends no key for it; only requests_approval goes out regardless.
    QTest::newRow("new, untouched") << ""
                                    << ""
                                    << "" << false << QJsonObject{{"requests_approval", false}};
    // A name of nothing but spaces counts as no name, and "1 day" is sent as 24 hours.
    QTest::newRow("blank name, day, 10")
        << "   "
        << "1 day"
        << "10" << false
        << QJsonObject{{"expires_in_hours", 24}, {"max_uses", 10}, {"requests_approval", false}};
    // The name is trimmed at both ends, "7 days" becomes 7 × 24 = 168 hours, and "Unlimited" is
    // expressed by leaving max_uses out.
    QTest::newRow("named, week, unlimited")
        << " Trail friends 🥾 "
        << "7 days"
        << "Unlimited" << false
        << QJsonObject{
               {"name", "Trail friends 🥾"}, {"expires_in_hours", 168}, {"requests_approval", false}};
    QTest::newRow("approval drops the limit")
        << ""
        << "1 hour"
        << "100" << true << QJsonObject{{"expires_in_hours", 1}, {"requests_approval", true}};
}

void TestGroupInvites::optionsBody()
{
    QFETCH(QString, name);
    QFETCH(QString, expiry);
    QFETCH(QString, limit);
    QFETCH(bool, approval);
    QFETCH(QJsonObject, body);
    // No invite is passed, so the sheet works as it does for a new link.
    InviteSheet sheet(nullptr, std::nullopt);
    sheet.nameField()->setText(name);
    if (!expiry.isEmpty())
        sheet.chooseExpiry(expiry);
    if (!limit.isEmpty())
        sheet.chooseLimit(limit);
    // Approval is set after the limit, so the approval row shows that a limit already chosen is
    // dropped from the body.
    sheet.setApproval(approval);
    QCOMPARE(bodyOf(sheet), body);
    // The keys go in the order the server documents.
    const QByteArray text = sheet.body().text();
    // indexOf() gives -1 for a missing key, so rows without an expiry pass as long as
    // requests_approval is present.
    QVERIFY(text.indexOf("requests_approval") > text.indexOf("expires_in_hours"));
    if (approval) {
        // The limit chips stay but are off and locked; turning approval off brings "100" back.
        auto *chip = sheet.findChild<QPushButton *>("invite-limit-" + limit);
        QVERIFY(chip && !chip->isChecked() && !chip->isEnabled());
        sheet.setApproval(false);
        // The chip is looked up again instead of through the earlier pointer, so the check holds
        // even if the sheet replaces its chips when approval changes.
        QVERIFY(sheet.findChild<QPushButton *>("invite-limit-" + limit)->isChecked());
        // The number is fixed at 100, which fits the one approval row. Another approval row with a
        // different limit would need its own expected value here.
        QCOMPARE(bodyOf(sheet).value("max_uses"), QJsonValue(100));
    }
}

void TestGroupInvites::customLimitChecksItsNumber()
{
    InviteSheet sheet(nullptr, std::nullopt);
    sheet.chooseLimit("Custom");
    QLineEdit *field = sheet.customLimitField();
    // Finds the button anew on each call, so no pointer is kept while the sheet reacts to typing.
    const auto save = [&] { return sheet.findChild<QPushButton *>("invite-save"); };
    // Empty: disabled, without a message.
    QVERIFY(!save()->isEnabled());
    QVERIFY(!sheet.findChild<QLabel *>("invite-limit-error"));
    // One value just below the range, one just above it, and one that begins with digits but is
    // not a number.
    for (const QString &bad : {"0", "100000", "12a"}) {
        field->setText(bad);
        QVERIFY2(!save()->isEnabled(), qPrintable(bad));
        QCOMPARE(sheet.findChild<QLabel *>("invite-limit-error")->text(), QString("Enter 1 to 99999."));
    }
    field->setText("99999");
    QVERIFY(save()->isEnabled());
    // Spaces around the number are accepted, and the body carries the number 5, not the typed
    // text.
    field->setText("  5 ");
    QVERIFY(save()->isEnabled());
    QCOMPARE(bodyOf(sheet).value("max_uses"), QJsonValue(5));
    // An edited invite with 25 opens on "Custom" with 25 typed.
    InviteSheet edited(nullptr, inviteWith({{"max_uses", 25}}));
    // 25 matches none of the ready-made limits, so it has to open as custom. A limit that has its
    // own chip opens on that chip, as the section test shows with 10.
    QCOMPARE(edited.limitLabel(), QString("Custom"));
    QCOMPARE(edited.customLimitField()->text(), QString("25"));
}

void TestGroupInvites::editedInviteKeepsItsExpiry()
{
    InviteSheet sheet(nullptr, inviteWith({{"expires_at", "2027-03-01T09:30:00Z"}}));
    // The server stores a moment, not a number of hours, so an existing expiry opens as "Custom"
    // and not on one of the duration chips.
    QCOMPARE(sheet.expiryLabel(), QString("Custom"));
    // The same moment goes back, written out again with milliseconds: 09:30:00Z becomes
    // 09:30:00.000Z.
    QCOMPARE(bodyOf(sheet).value("expires_at").toString(), QString("2027-03-01T09:30:00.000Z"));
    // "Never" has no key of its own. It is expressed by the absence of both expiry keys, so both
    // are checked.
    sheet.chooseExpiry("Never");
    QVERIFY(!bodyOf(sheet).contains("expires_at"));
    QVERIFY(!bodyOf(sheet).contains("expires_in_hours"));
    // An expiry that cannot be read goes back as it came, not as "never".
    Invite odd = inviteWith({{"name", "Old"}});
    // Set on the finished record, so the test doesn't depend on what the parser does with such
    // text.
    odd.expiresAt = "next tuesday";
    InviteSheet unread(nullptr, odd);
    QCOMPARE(bodyOf(unread),
             (QJsonObject{{"name", "Old"}, {"expires_at", "next tuesday"}, {"requests_approval", false}}));
}

void TestGroupInvites::expiryDatesUseTheLocalesShortDate_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("date");
    // The three rows differ in the order of day and month and in punctuation, so no single fixed
    // pattern could satisfy them all.
    QTest::newRow("US English") << QLocale(QLocale::English, QLocale::UnitedStates) << "Mar 1, 2027";
    QTest::newRow("British English") << QLocale(QLocale::English, QLocale::UnitedKingdom) << "1 Mar 2027";
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << "1. März 2027";
}

void TestGroupInvites::expiryDatesUseTheLocalesShortDate()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, date);
    QCOMPARE(abbreviatedDate(QDate(2027, 3, 1), locale), date);
    // The row's line and the sheet's custom chip both read it (noon, so the
    // day is the same in any time zone the machine has).
    const QLocale before;
    // The subtitle and the sheet are given no locale, so the default is switched while both texts
    // are made.
    QLocale::setDefault(locale);
    const Invite invite = inviteWith({{"expires_at", "2027-03-01T12:00:00Z"}});
    const QString subtitle = InviteLinksSection::subtitleOf(invite);
    InviteSheet sheet(nullptr, invite);
    const QString chip = sheet.findChild<QPushButton *>("invite-expiry-Custom")->text();
    // Restored before the checks below, because a failing QVERIFY2 returns at once and would leave
    // the changed locale to the tests that follow.
    QLocale::setDefault(before);
    // Only the start of the text is compared. The time after the date depends on the machine's
    // time zone and is left out.
    QVERIFY2(subtitle.startsWith("3 joined · expires " + date + " "), qPrintable(subtitle));
    QVERIFY2(chip.startsWith(date + " "), qPrintable(chip));
}

void TestGroupInvites::expiryChipsWrapAtANarrowSheet()
{
    // An expiry is set so that the custom chip carries a date and time, which makes the row of
    // chips wider.
    InviteSheet sheet(nullptr, inviteWith({{"expires_at", "2027-03-01T12:00:00Z"}}));
    sheet.show();
    sheet.resize(sheet.minimumWidth(), sheet.height());
    auto *never = sheet.findChild<QPushButton *>("invite-expiry-Never");
    auto *custom = sheet.findChild<QPushButton *>("invite-expiry-Custom");
    QVERIFY(never && custom);
    // Resizing and wrapping settle through the event loop, so the width and the chip positions are
    // polled instead of read once.
    QTRY_COMPARE(sheet.width(), 420);
    // The chips stay inside the sheet, the last one on a line of its own.
    QTRY_VERIFY(custom->mapTo(&sheet, QPoint(0, 0)).y() > never->mapTo(&sheet, QPoint(0, 0)).y());
    // The right edge of each expiry and limit chip is measured in the sheet's own coordinates,
    // which works however deeply the chips are nested. Other buttons are skipped.
    for (QPushButton *chip : sheet.findChildren<QPushButton *>()) {
        if (chip->objectName().startsWith("invite-expiry-") || chip->objectName().startsWith("invite-limit-"))
            QVERIFY2(chip->mapTo(&sheet, QPoint(chip->width(), 0)).x() <= sheet.width(),
                     qPrintable(chip->objectName()));
    }
}

void TestGroupInvites::datePickerStepsAndDismissedTime()
{
    GroupsHarness h;
    QVERIFY(h.start());
    InviteSheet sheet(h.window.get(), std::nullopt);
    const QDateTime now(QDate(2027, 5, 10), QTime(14, 20));
    // The sheet takes the time from this replaceable function. With it fixed at 10 May 2027,
    // 14:20, the dates expected below don't depend on the day the test runs.
    sheet.now = [now] { return now; };
    // A day, then the time step dismissed: that day at 23:59.
    runDetached(sheet.pickDate(), "test", "pick");
    QDialog *day = h.waitForDialog("date-picker");
    QVERIFY(day);
    auto *calendar = day->findChild<QCalendarWidget *>();
    // The picker opens on the day after now, 11 May.
    QCOMPARE(calendar->selectedDate(), QDate(2027, 5, 11));
    // The last day is 365 days after 10 May 2027. That is 9 May 2028 and not 10 May, because 29
    // February 2028 lies in between.
    QCOMPARE(calendar->maximumDate(), QDate(2028, 5, 9));
    calendar->setSelectedDate(QDate(2027, 6, 1));
    QVERIFY(h.answer("date-picker", "picker-ok"));
    QVERIFY(h.answer("time-picker", "picker-cancel"));
    QTRY_VERIFY(sheet.customExpiry());
    QCOMPARE(*sheet.customExpiry(), QDateTime(QDate(2027, 6, 1), QTime(23, 59)));
    QCOMPARE(sheet.expiryLabel(), QString("Custom"));
    // A moment not after now changes nothing (checked once the picking has ended).
    bool ended = false;
    // The sheet and the flag are passed as arguments, not captured. A coroutine keeps its
    // parameters in its own frame, while captures would die with the temporary lambda as soon as
    // this statement ends.
    runDetached(
        [](InviteSheet *on, bool *done) -> QCoro::Task<> {
            co_await on->pickDate();
            *done = true;
        }(&sheet, &ended),
        "test", "pick");
    day = h.waitForDialog("date-picker");
    // Today is allowed as a day, but 09:00 is earlier than the fixed 14:20, so the refusal can
    // only come once the time is known. The earlier choice of 1 June, 23:59 must survive.
    day->findChild<QCalendarWidget *>()->setSelectedDate(QDate(2027, 5, 10));
    QVERIFY(h.answer("date-picker", "picker-ok"));
    QDialog *time = h.waitForDialog("time-picker");
    time->findChild<QTimeEdit *>()->setTime(QTime(9, 0));
    QVERIFY(h.answer("time-picker", "picker-ok"));
    QTRY_VERIFY(ended);
    QCOMPARE(*sheet.customExpiry(), QDateTime(QDate(2027, 6, 1), QTime(23, 59)));
}

void TestGroupInvites::customMuteGoesThroughThePickerAndDismissingChoosesNothing()
{
    GroupsHarness h;
    QVERIFY(h.start());
    QWidget *context = h.window.get();
    // Both steps are titled "Mute until"; a dismissed time step mutes nothing.
    std::optional<std::optional<QString>> answer;
    // Clears the last answer before starting again, so that waiting for a value can't be satisfied
    // by the previous round. It then leaves the mute sheet by its custom choice, which opens the
    // date step.
    const auto ask = [&] {
        answer.reset();
        runDetached(
            [](QWidget *on, std::optional<std::optional<QString>> *out) -> QCoro::Task<> {
                *out = co_await MuteChoices::pickMuteUntil(on);
            }(context, &answer),
            "test", "mute");
        QVERIFY(h.answer("mute-sheet", "mute-choice-custom"));
    };
    ask();
    QDialog *day = h.waitForDialog("date-picker");
    QVERIFY(day);
    QCOMPARE(day->windowTitle(), QString("Mute until"));
    auto *calendar = day->findChild<QCalendarWidget *>();
    // This picker follows the real clock, so its limits are worked out from today: from the
    // current day to 1 January ten years on.
    QCOMPARE(calendar->minimumDate(), QDate::currentDate());
    QCOMPARE(calendar->maximumDate(), QDate(QDate::currentDate().year() + 10, 1, 1));
    // Tomorrow keeps 09:30 in the future at whatever hour the test runs.
    const QDate tomorrow = QDate::currentDate().addDays(1);
    calendar->setSelectedDate(tomorrow);
    QVERIFY(h.answer("date-picker", "picker-ok"));
    QCOMPARE(h.waitForDialog("time-picker")->windowTitle(), QString("Mute until"));
    QVERIFY(h.answer("time-picker", "picker-cancel"));
    QTRY_VERIFY(answer.has_value());
    QCOMPARE(*answer, std::nullopt);
    // A day and a time: that local moment, in UTC.
    ask();
    h.waitForDialog("date-picker")->findChild<QCalendarWidget *>()->setSelectedDate(tomorrow);
    QVERIFY(h.answer("date-picker", "picker-ok"));
    h.waitForDialog("time-picker")->findChild<QTimeEdit *>()->setTime(QTime(9, 30));
    QVERIFY(h.answer("time-picker", "picker-ok"));
    QTRY_VERIFY(answer.has_value());
    // The expected text comes from the same local-to-UTC conversion the app offers, so the test
    // doesn't depend on the machine's time zone.
    QCOMPARE(answer->value_or(QString()), MuteChoices::isoUtc(QDateTime(tomorrow, QTime(9, 30))));
}

void TestGroupInvites::subtitles_data()
{
    QTest::addColumn<QJsonObject>("invite");
    QTest::addColumn<QString>("subtitle");
    QTest::newRow("no limit") << QJsonObject{} << "3 joined";
    // With a limit the count reads as used out of allowed, here 3 of 10.
    QTest::newRow("limit and approval")
        << QJsonObject{{"max_uses", 10}, {"requests_approval", true}} << "3 / 10 joined · needs approval";
    // Both states are set, but only one is shown: a revoked link doesn't also mention that it has
    // expired.
    QTest::newRow("revoked wins") << QJsonObject{{"is_revoked", true}, {"is_expired", true}}
                                  << "3 joined · Revoked";
    QTest::newRow("used up hides expiry")
        << QJsonObject{{"is_exhausted", true}, {"expires_at", "2027-01-01T10:00:00Z"}}
        << "3 joined · Used up";
}

void TestGroupInvites::subtitles()
{
    QFETCH(QJsonObject, invite);
    QFETCH(QString, subtitle);
    QCOMPARE(InviteLinksSection::subtitleOf(inviteWith(invite)), subtitle);
}

void TestGroupInvites::sectionCreatesEditsAndRevokes()
{
    GroupsHarness h;
    QVERIFY(h.start());
    InviteLinksSection *section = editedSection(h);
    QVERIFY(section);
    // The list is an optional: unset until the first load succeeds, then possibly empty. Waiting
    // for it first keeps "not loaded yet" apart from "no links".
    QTRY_VERIFY(section->invites());
    QVERIFY(section->invites()->isEmpty());
    // edit() waits for the sheet to be answered, so it is started detached and the test goes on to
    // play the user.
    runDetached(section->edit(std::nullopt), "test", "create");
    auto *sheet = h.waitForDialog<InviteSheet>("invite-sheet");
    QVERIFY(sheet);
    sheet->chooseLimit("10");
    sheet->findChild<QPushButton *>("invite-save")->click();
    QTRY_COMPARE(section->invites()->size(), 1);
    QCOMPARE(h.server.requests("POST", "/api/v1/groups/g1/invites").last().jsonObject(),
             (QJsonObject{{"max_uses", 10}, {"requests_approval", false}}));
    // The fake server hands out the code, so it is read back here. It then serves as the row's key
    // and as part of the request addresses.
    const QString code = section->invites()->first().code;
    AdminListView *active = section->activeList();
    // The list shows with the section around it, a moment later.
    QTRY_VERIFY(active->isVisibleTo(section));
    // The icon buttons name themselves under the pointer.
    for (const auto &[action, tip] :
         {std::pair<QString, QString>{"qr", "Show QR code"}, {"more", "More for " + code}}) {
        // The row's buttons are reached by their rectangle within the list and not as child
        // widgets, which is why the tooltip event and the clicks are aimed at the viewport. An
        // empty rectangle means the row has no such button.
        const QRect button = active->actionRect(code, action);
        QVERIFY(!button.isEmpty());
        QHelpEvent help(QEvent::ToolTip, button.center(), active->viewport()->mapToGlobal(button.center()));
        QApplication::sendEvent(active->viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), tip);
        QToolTip::hideText();
    }
    QCOMPARE(
        active->listModel()->index(active->listModel()->rowOf(code)).data(AdminListModel::ElementKeyRole),
        QVariant("invite-" + code));
    // A tap on the row edits the link.
    QTest::mouseClick(active->viewport(), Qt::LeftButton, {},
                      active->rowRect(code).topLeft() + QPoint(30, 20));
    // The same sheet class serves for editing. The limit of 10 sent at creation must come back
    // from the server and select its chip again.
    sheet = h.waitForDialog<InviteSheet>("invite-sheet");
    QVERIFY(sheet);
    QCOMPARE(sheet->limitLabel(), QString("10"));
    sheet->nameField()->setText("Trail friends");
    sheet->findChild<QPushButton *>("invite-save")->click();
    QTRY_COMPARE(section->invites()->first().name.value_or(QString()), QString("Trail friends"));
    // Its menu revokes it.
    QTest::mouseClick(active->viewport(), Qt::LeftButton, {}, active->actionRect(code, "more").center());
    QMenu *menu = nullptr;
    // The menu opens from the event loop, so the active popup is fetched again on each try until
    // it is a menu.
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    QAction *revoke = menu->findChild<QAction *>("invite-menu-revoke");
    QVERIFY(revoke);
    revoke->trigger();
    QVERIFY(h.server.waitForRequests("DELETE", "/api/v1/groups/g1/invites/" + code));
    // The wait proves the request arrived; the count proves that one click sent it just once.
    QCOMPARE(h.server.requestCount("DELETE", "/api/v1/groups/g1/invites/" + code), 1);
    // Revoked: out of the list until asked for, then without QR or menu.
    QTRY_COMPARE(active->listModel()->rowOf(code), -1);
    QVERIFY(!section->revokedList()->isVisibleTo(section));
    // Revoked links live in a separate list that stays hidden until this is switched on.
    section->setShowRevoked(true);
    QTRY_VERIFY(section->revokedList()->isVisibleTo(section));
    QCOMPARE(section->revokedList()->listModel()->rowOf(code), 0);
    QVERIFY(section->revokedList()->actionRect(code, "qr").isEmpty());
    // A refusal shows as the section's error and keeps the list.
    h.makeMe("admin", {"ban_users"});
    // The role is changed after the list has loaded, so this second load is refused while there is
    // still something to keep.
    runSync(section->load());
    QCOMPARE(section->error().value_or(QString()), QString("You can't do that here."));
    // The one invite left is the revoked one: revoking moves it between the two views but doesn't
    // remove it from invites().
    QCOMPARE(section->invites()->size(), 1);
}

void TestGroupInvites::failedFirstLoadShowsLoadingOnRetry()
{
    GroupsHarness h;
    // The failing route is set before the harness starts, so the section's very first load meets
    // it. Only this address fails, so the page around it still loads.
    h.server.route("GET", "/api/v1/groups/g1/invites",
                   FakeResponse::error(500, "internal", "The links are out of reach."));
    QVERIFY(h.start());
    InviteLinksSection *section = editedSection(h);
    QVERIFY(section);
    QTRY_VERIFY(section->error());
    // A rebuilt section shows once the event loop runs.
    ErrorStateView *failed = nullptr;
    // The view is searched for on each try, since a rebuild may replace the widget between tries.
    QTRY_VERIFY((failed = section->findChild<ErrorStateView *>()) && failed->isVisibleTo(section));
    auto *retry = failed->findChild<QPushButton *>();
    QVERIFY(retry);
    // The retry waits on its loading view, not on the old error.
    h.server.removeRoute("GET", "/api/v1/groups/g1/invites");
    h.server.failNextOn("GET", "/api/v1/groups/g1/invites", FakeFault::hang());
    retry->click();
    // One held request shows that the click really started a new load.
    QTRY_COMPARE(h.server.pendingRequests().size(), 1);
    QTRY_VERIFY(!section->findChild<ErrorStateView *>());
    LoadingState *loading = nullptr;
    QTRY_VERIFY((loading = section->findChild<LoadingState *>()) && loading->isVisibleTo(section));
    QCOMPARE(loading->accessibleName(), QString("Loading links…"));
    // Releasing the held request completes the load. The group has no links, so the section ends
    // on its empty view with the error cleared.
    QVERIFY(h.server.answerPending(h.server.pendingRequests().first()));
    QTRY_VERIFY(section->invites());
    QVERIFY(!section->error());
    QTRY_VERIFY(section->findChild<EmptyStateView *>());
}

void TestGroupInvites::screens_data()
{
    // The rows must supply the dark, width and screen columns that screens() fetches.
    screenRows({"section", "sheet"});
}

void TestGroupInvites::screens()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    QFETCH(QString, screen);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    GroupsHarness h;
    QVERIFY(h.start(width, 800));
    // The links are made through the service before the page opens, so its first load already
    // finds all three: one with a limit, one needing approval, and one revoked.
    GroupAdmin *admin = h.scope->groupAdmin();
    JsonBody named;
    named.add("name", "Trail friends 🥾 from the northern ridge walk");
    named.add("max_uses", 10);
    named.add("requests_approval", false);
    runSync(admin->createInvite("g1", false, named));
    JsonBody approval;
    approval.add("expires_in_hours", 168);
    approval.add("requests_approval", true);
    runSync(admin->createInvite("g1", false, approval));
    const Invite revoked = runSync(admin->createInvite("g1", false, approval));
    runSync(admin->revokeInvite("g1", false, revoked.code));
    auto *page = new GroupDetailScreen("g1");
    h.navigator->push(page);
    QTRY_VERIFY(!page->loading());
    page->startEditing();
    auto *section = page->findChild<InviteLinksSection *>();
    QTRY_VERIFY(section->invites());
    section->setShowRevoked(true);
    if (auto *scroll = page->findChild<QScrollArea *>())
        scroll->ensureWidgetVisible(section);
    QWidget *shot = h.window.get();
    if (screen == "sheet") {
        // An invite with an expiry: its date stands on the last chip.
        const QList<Invite> &invites = *section->invites();
        // The revoked link was made from the same body and so has an expiry too. It has to be
        // skipped to open the sheet on the live one.
        const auto expiring = std::find_if(invites.begin(), invites.end(),
                                           [](const Invite &i) { return i.expiresAt && !i.isRevoked; });
        QVERIFY(expiring != invites.end());
        runDetached(section->edit(*expiring), "test", "edit");
        auto *sheet = h.waitForDialog<InviteSheet>("invite-sheet");
        QVERIFY(sheet);
        sheet->chooseLimit("Custom");
        // 0 is out of range, so the picture also shows the field's error message.
        sheet->customLimitField()->setText("0");
        // The sheet is a dialog of its own, so it is captured in place of the main window.
        shot = sheet;
    }
    // The name holds screen, theme and width, so no row overwrites another's picture: "sheet" in
    // dark at width 420 gives group-invites-sheet-dark-420.
    QVERIFY(saveScreenShot(
        shot, QString("group-invites-%1-%2-%3").arg(screen, dark ? "dark" : "light").arg(width)));
}

// Supplies main() with a QApplication, which the widgets need. As the test class is declared in a
// .cpp file, its generated meta-object code has to be included after it.
QTEST_MAIN(TestGroupInvites)
#include "tst_group_invites.moc"
