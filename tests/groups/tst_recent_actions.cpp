// The sentences of the recent-actions log for every kind, and the screen that
// lists it: filter chips, older pages, numbered loads, and its renders.
#include "FakeFault.h"
#include "GroupsHarness.h"
#include "ScreenShot.h"
#include "core/net/ApiException.h"
#include "core/text/TimeTexts.h"
#include "features/groups/GroupDetailScreen.h"
#include "features/groups/RecentActionsDelegate.h"
#include "features/groups/RecentActionsScreen.h"
#include "models/RecentActionsModel.h"
#include "services/groups/AdminLogPage.h"
#include "services/groups/AdminLogText.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/theme/AppTheme.h"

#include <QtTest/QAbstractItemModelTester>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

using namespace Qt::StringLiterals;

namespace {

// Stands for "no detail at all". A row that expects kNone wants an unset detail, while a row that
// expects an empty string wants a detail that is set but empty, as in "permissions unchanged". The
// two cases must stay apart, so this text must differ from every real detail.
const QString kNone = u"<none>"_s;

// Goes through the real parser instead of filling the fields by hand, so the sentence tests also
// cover how mistyped details are read.
AdminLogEntry entryOf(const QJsonObject &json)
{
    return AdminLogEntry::fromJson(JsonValue::fromQt(json));
}

// The actor and target are fixed, so headlines in the screen tests begin with "Bo Brown 🦊". Tests
// that need a broken entry take this object and then remove or replace one key, which leaves the
// rest readable.
QJsonObject logJson(const QString &id, const QString &action, const QJsonObject &details = {},
                    const QString &at = u"2026-12-15T09:30:00Z"_s)
{
    return {{"id", id},
            {"action", action},
            {"actor", QJsonObject{{"id", "u2"}, {"display_name", "Bo Brown 🦊"}}},
            {"target", QJsonObject{{"id", "u3"}, {"display_name", "Cyrille Anastasia Montgomery-Whitfield"}}},
            {"details", details},
            {"created_at", at}};
}

// What the empty states on the screen say.
QStringList emptyTexts(QWidget *screen)
{
    QStringList out;
    // findChildren() searches the whole tree and does not look at visibility. The callers
    // therefore ask whether a text is contained, and wait for it, instead of comparing the full
    // list.
    for (EmptyStateView *view : screen->findChildren<EmptyStateView *>())
        for (QLabel *label : view->findChildren<QLabel *>())
            out.append(label->text());
    return out;
}

// Returns the ids of the entries in model order, not their sentences. An id names one row exactly,
// so comparing these lists checks order, gaps and duplicates at once. The footer row is not an
// entry and does not appear here.
QStringList headlines(const RecentActionsModel *model)
{
    QStringList out;
    for (const AdminLogEntry &entry : model->entries())
        out.append(entry.id);
    return out;
}

} // namespace

// Works on two levels. The text and page tests call AdminLogText::describe() and
// AdminLogPage::read() directly, with no server. The others build a GroupsHarness, whose fake
// server answers the screen's requests, and then drive the screen through chips, clicks and
// fetchMore(). Each of those makes its own harness, so log entries, page size and held answers do
// not leak between tests; the theme is shared through AppTheme::instance().
class TestRecentActions : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this before every test function and every data row. screens() may leave the
    // shared theme dark, so it is set back here.
    void init() { AppTheme::instance().apply(Brightness::Light); }
    void describes_data();
    void describes();
    void namesWithoutActorTargetOrName();
    void pagesReadFromTheTextOrACopy_data();
    void pagesReadFromTheTextOrACopy();
    void filterGroupsHoldEveryKindOnce();
    void chipsAskForTheirKindsAndTellEmptiness();
    void loadOlderAppendsWithTheCursorUntilTheLastPage();
    void staleAnswersAreDropped();
    void failedOlderPageKeepsTheRowsAndItsButton();
    void unreadableEntriesFailThePageAndFailuresShown();
    void pageRowOpensTheScreen();
    void screens_data();
    void screens();
};

// Each row gives a kind, its details as JSON text, and the expected headline and detail. In every
// row describes() uses Ann as the actor and Bo as the target. The details stay raw text so that a
// row can carry missing or mistyped values.
void TestRecentActions::describes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("details");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("detail");
    QTest::newRow("joined") << u"member_joined"_s << QByteArray(R"({})") << u"Ann joined"_s << kNone;
    // The presence of an invite code changes the headline; the code itself is not shown.
    QTest::newRow("joined by link") << u"member_joined"_s << QByteArray(R"({"invite_code": "abc"})")
                                    << u"Ann joined with an invite link"_s << kNone;
    QTest::newRow("added") << u"member_added"_s << QByteArray(R"({})") << u"Ann added Bo"_s << kNone;
    QTest::newRow("left") << u"member_left"_s << QByteArray(R"({})") << u"Ann left"_s << kNone;
    QTest::newRow("removed") << u"member_removed"_s << QByteArray(R"({})") << u"Ann removed Bo"_s << kNone;
    QTest::newRow("approved") << u"join_request_approved"_s << QByteArray(R"({})") << u"Ann let Bo in"_s
                              << kNone;
    QTest::newRow("declined") << u"join_request_declined"_s << QByteArray(R"({})")
                              << u"Ann declined Bo’s request to join"_s << kNone;
    // The tags are joined with " · " in the order given. An empty list takes another headline and
    // has no detail, as the next row shows.
    QTest::newRow("tagged") << u"member_tags_changed"_s << QByteArray(R"({"tags": ["guide", "🥾 lead"]})")
                            << u"Ann tagged Bo"_s << u"guide · 🥾 lead"_s;
    QTest::newRow("tags cleared") << u"member_tags_changed"_s << QByteArray(R"({"tags": []})")
                                  << u"Ann cleared Bo’s tags"_s << kNone;
    // The reason is trimmed before it is quoted, so "  spam " becomes “spam”. A reason of spaces
    // alone leaves nothing after trimming and gives no detail.
    QTest::newRow("banned") << u"member_banned"_s << QByteArray(R"({"reason": "  spam "})")
                            << u"Ann banned Bo"_s << u"“spam”"_s;
    QTest::newRow("banned blank reason")
        << u"member_banned"_s << QByteArray(R"({"reason": "   "})") << u"Ann banned Bo"_s << kNone;
    QTest::newRow("unbanned") << u"member_unbanned"_s << QByteArray(R"({})") << u"Ann unbanned Bo"_s << kNone;
    // Permissions set to false are listed; send_polls is true and so is left out. Without an
    // "until" the text ends in "until lifted".
    QTest::newRow("restricted")
        << u"member_restricted"_s
        << QByteArray(R"({"permissions": {"send_photos": false, "send_videos": false, "send_polls": true}})")
        << u"Ann restricted Bo"_s << u"Can't: Photos, Videos · until lifted"_s;
    // The two spaces after the colon are where the empty list of permissions stands. They are part
    // of the expected text.
    QTest::newRow("restricted nothing") << u"member_restricted"_s << QByteArray(R"({})")
                                        << u"Ann restricted Bo"_s << u"Can't:  · until lifted"_s;
    QTest::newRow("lifted") << u"restriction_lifted"_s << QByteArray(R"({})")
                            << u"Ann lifted Bo’s restrictions"_s << kNone;
    // The detail is the difference between "from" and "to", with a missing key counted as allowed.
    // Polls goes from false to missing, so it is "On"; photos goes from missing to false, so it is
    // "Off".
    QTest::newRow("permissions") << u"permissions_changed"_s
                                 << QByteArray(
                                        R"({"from": {"send_polls": false}, "to": {"send_photos": false}})")
                                 << u"Ann changed member permissions"_s << u"Off: Photos · On: Polls"_s;
    // With no difference the detail is set but empty, so this row expects an empty string and not
    // kNone.
    QTest::newRow("permissions unchanged")
        << u"permissions_changed"_s
        << QByteArray(R"({"from": {"send_polls": false}, "to": {"send_polls": false}})")
        << u"Ann changed member permissions"_s << u""_s;
    // Rights that are true are listed and delete_messages, being false, is dropped. "Change info"
    // comes first although the text names pin_messages first, because QJsonObject does not keep
    // the order of the text.
    QTest::newRow("admin made")
        << u"admin_changed"_s
        << QByteArray(
               R"({"role": "moderator", "title": "Night shift", "rights": {"pin_messages": true, "change_info": true, "delete_messages": false}})")
        << u"Ann made Bo moderator “Night shift”"_s << u"Change info, Pin messages"_s;
    QTest::newRow("admin no rights") << u"admin_changed"_s << QByteArray(R"({"role": "admin"})")
                                     << u"Ann made Bo admin"_s << u"No rights"_s;
    QTest::newRow("admin no role") << u"admin_changed"_s << QByteArray(R"({})") << u"Ann made Bo"_s
                                   << u"No rights"_s;
    // The role "member" is what marks a dismissal. It has no detail, unlike a promotion without
    // rights, which says "No rights".
    QTest::newRow("admin dismissed") << u"admin_changed"_s << QByteArray(R"({"role": "member"})")
                                     << u"Ann dismissed Bo as an admin"_s << kNone;
    QTest::newRow("owner") << u"ownership_transferred"_s << QByteArray(R"({})")
                           << u"Ann handed ownership to Bo"_s << kNone;
    // When both changed, the name takes the headline, trimmed and quoted, and the description is
    // mentioned without its text "x". A description changed alone has its text quoted instead, as
    // the "description" row shows.
    QTest::newRow("renamed")
        << u"info_changed"_s
        << QByteArray(R"({"name": {"from": "A", "to": " Hikers "}, "description": {"to": "x"}})")
        << u"Ann renamed it to “Hikers”"_s << u"and changed the description"_s;
    QTest::newRow("renamed to blank") << u"info_changed"_s << QByteArray(R"({"name": {"to": " "}})")
                                      << u"Ann renamed it to nothing"_s << kNone;
    QTest::newRow("description") << u"info_changed"_s << QByteArray(R"({"description": {"to": "Walks"}})")
                                 << u"Ann changed the description"_s << u"“Walks”"_s;
    QTest::newRow("photo") << u"photo_changed"_s << QByteArray(R"({})") << u"Ann changed the photo"_s
                           << kNone;
    QTest::newRow("photo removed") << u"photo_changed"_s << QByteArray(R"({"removed": true})")
                                   << u"Ann removed the photo"_s << kNone;
    QTest::newRow("welcome set") << u"welcome_changed"_s << QByteArray(R"({"to": "Hi all"})")
                                 << u"Ann set the welcome message"_s << u"“Hi all”"_s;
    // A missing "to" means the message was removed, not that the entry is unreadable.
    QTest::newRow("welcome removed") << u"welcome_changed"_s << QByteArray(R"({})")
                                     << u"Ann removed the welcome message"_s << kNone;
    // The value is in seconds: 86400 = 24 × 60 × 60, one day.
    QTest::newRow("auto-delete") << u"auto_delete_changed"_s << QByteArray(R"({"to": 86400})")
                                 << u"Ann set auto-delete to 1 day"_s << kNone;
    QTest::newRow("auto-delete odd") << u"auto_delete_changed"_s << QByteArray(R"({"to": 77})")
                                     << u"Ann set auto-delete to Off"_s << kNone;
    QTest::newRow("auto-delete off") << u"auto_delete_changed"_s << QByteArray(R"({"to": null})")
                                     << u"Ann turned auto-delete off"_s << kNone;
    // These four rows pin the unit borders. Below 60 the value is shown in seconds, from 60 in
    // minutes, and larger ones in hours, with the rest cut off and not rounded: 3599 / 60 is 59.98
    // and gives 59 min, 5400 / 3600 is 1.5 and gives 1 h.
    QTest::newRow("slow 59") << u"slow_mode_changed"_s << QByteArray(R"({"to": 59})")
                             << u"Ann set slow mode to 59s"_s << kNone;
    QTest::newRow("slow 60") << u"slow_mode_changed"_s << QByteArray(R"({"to": 60})")
                             << u"Ann set slow mode to 1 min"_s << kNone;
    QTest::newRow("slow 3599") << u"slow_mode_changed"_s << QByteArray(R"({"to": 3599})")
                               << u"Ann set slow mode to 59 min"_s << kNone;
    QTest::newRow("slow 5400") << u"slow_mode_changed"_s << QByteArray(R"({"to": 5400})")
                               << u"Ann set slow mode to 1 h"_s << kNone;
    QTest::newRow("slow off") << u"slow_mode_changed"_s << QByteArray(R"({})")
                              << u"Ann turned slow mode off"_s << kNone;
    QTest::newRow("approval on") << u"join_approval_changed"_s << QByteArray(R"({"to": true})")
                                 << u"Ann turned join approval on"_s << kNone;
    // A switch whose "to" is not a boolean reads as off. This differs from slow mode, where the
    // text "fast" makes the whole entry one that cannot be shown.
    QTest::newRow("approval odd") << u"join_approval_changed"_s << QByteArray(R"({"to": "yes"})")
                                  << u"Ann turned join approval off"_s << kNone;
    QTest::newRow("comments") << u"comments_changed"_s << QByteArray(R"({"to": false})")
                              << u"Ann turned comments off"_s << kNone;
    // The allowed emoji are joined with spaces, followed by the limit from max_per_message.
    QTest::newRow("reactions some")
        << u"reactions_changed"_s
        << QByteArray(R"({"to": {"mode": "some", "allowed": ["👍", "❤️"], "max_per_message": 3}})")
        << u"Ann limited reactions"_s << u"👍 ❤️ · up to 3 per message"_s;
    QTest::newRow("reactions none") << u"reactions_changed"_s << QByteArray(R"({"to": {"mode": "none"}})")
                                    << u"Ann turned reactions off"_s << kNone;
    // Without a "to" the entry reads as all reactions allowed, with a limit of 11 per message.
    QTest::newRow("reactions missing") << u"reactions_changed"_s << QByteArray(R"({})")
                                       << u"Ann allowed all reactions"_s << u"Up to 11 per message"_s;
    QTest::newRow("history open") << u"history_visibility_changed"_s << QByteArray(R"({"to": true})")
                                  << u"Ann opened the history to new members"_s
                                  << u"Members who joined while it was hidden can read it now."_s;
    QTest::newRow("history hidden") << u"history_visibility_changed"_s << QByteArray(R"({"to": false})")
                                    << u"Ann hid the history from new members"_s
                                    << u"Whoever joins next starts from here."_s;
    QTest::newRow("signing on") << u"sign_messages_changed"_s << QByteArray(R"({"to": true})")
                                << u"Ann turned signing on"_s
                                << u"New posts carry the name of whoever wrote them."_s;
    QTest::newRow("signing off") << u"sign_messages_changed"_s << QByteArray(R"({})")
                                 << u"Ann turned signing off"_s << u"New posts are the channel’s."_s;
    QTest::newRow("topics on") << u"forum_changed"_s << QByteArray(R"({"to": true})")
                               << u"Ann turned topics on"_s
                               << u"Messages now live in topics; the old ones are in General."_s;
    QTest::newRow("topics off") << u"forum_changed"_s << QByteArray(R"({"to": false})")
                                << u"Ann turned topics off"_s << kNone;
    QTest::newRow("topic created") << u"topic_created"_s << QByteArray(R"({"title": " Routes "})")
                                   << u"Ann created a topic"_s << u"“Routes”"_s;
    // A title that is present but empty is still quoted, giving “”, and each flag that is true
    // adds its word. In the next row the title is missing, so no quotes appear and the detail is
    // empty but set.
    QTest::newRow("topic changed") << u"topic_changed"_s
                                   << QByteArray(R"({"title": "", "closed": true, "pinned": true})")
                                   << u"Ann changed a topic"_s << u"“” · closed · pinned"_s;
    QTest::newRow("topic changed nothing")
        << u"topic_changed"_s << QByteArray(R"({})") << u"Ann changed a topic"_s << u""_s;
    QTest::newRow("topic deleted") << u"topic_deleted"_s << QByteArray(R"({})") << u"Ann deleted a topic"_s
                                   << u"Its messages went with it."_s;
    QTest::newRow("invite created") << u"invite_created"_s << QByteArray(R"({})")
                                    << u"Ann created an invite link"_s << kNone;
    QTest::newRow("invite revoked") << u"invite_revoked"_s << QByteArray(R"({})")
                                    << u"Ann revoked an invite link"_s << kNone;
    // The name is preferred over the code and is shown as sent, with its spaces and without
    // quotes. The code is the fallback, and with neither there is no detail.
    QTest::newRow("invite edited") << u"invite_edited"_s
                                   << QByteArray(R"({"name": " Trail ", "code": "k3y"})")
                                   << u"Ann edited an invite link"_s << u" Trail "_s;
    QTest::newRow("invite edited code") << u"invite_edited"_s << QByteArray(R"({"code": "k3y"})")
                                        << u"Ann edited an invite link"_s << u"k3y"_s;
    QTest::newRow("invite edited bare")
        << u"invite_edited"_s << QByteArray(R"({})") << u"Ann edited an invite link"_s << kNone;
    QTest::newRow("antispam") << u"antispam_changed"_s << QByteArray(R"({"to": true})")
                              << u"Ann turned anti-spam on"_s << kNone;
    QTest::newRow("protected") << u"protected_content_changed"_s << QByteArray(R"({"to": true})")
                               << u"Ann turned restrict saving content on"_s << kNone;
    // A message with a body is quoted. Without one the detail names its type instead, so "image"
    // becomes "A photo".
    QTest::newRow("pinned text") << u"message_pinned"_s << QByteArray(R"({"body": "Meet at 8"})")
                                 << u"Ann pinned a message"_s << u"“Meet at 8”"_s;
    QTest::newRow("pinned photo") << u"message_pinned"_s << QByteArray(R"({"type": "image"})")
                                  << u"Ann pinned a message"_s << u"A photo"_s;
    QTest::newRow("unpinned") << u"message_unpinned"_s << QByteArray(R"({"type": "gif"})")
                              << u"Ann unpinned a message"_s << kNone;
    // The old text is missing here, so a dash takes its place before the arrow.
    QTest::newRow("edited") << u"message_edited"_s << QByteArray(R"({"to": "new"})")
                            << u"Ann edited a message"_s << u"— → “new”"_s;
    QTest::newRow("deleted") << u"message_deleted"_s << QByteArray(R"({"type": "audio"})")
                             << u"Ann deleted a message from Bo"_s << u"An audio message"_s;
    QTest::newRow("cleared") << u"history_cleared"_s << QByteArray(R"({})") << u"Ann cleared the history"_s
                             << kNone;
    QTest::newRow("deleted all") << u"messages_deleted_all"_s << QByteArray(R"({"count": 1})")
                                 << u"Ann deleted all messages from Bo"_s << u"1 messages"_s;
    QTest::newRow("deleted all uncounted")
        << u"messages_deleted_all"_s << QByteArray(R"({})") << u"Ann deleted all messages from Bo"_s << kNone;
    // The headline names Anti-spam as the one who acted and leaves out the entry's actor, who is
    // still Ann in this row.
    QTest::newRow("antispam deleted") << u"antispam_deleted"_s << QByteArray(R"({"type": "sticker"})")
                                      << u"Anti-spam deleted a message from Bo"_s << u"A sticker"_s;
    QTest::newRow("report dismissed")
        << u"report_dismissed"_s << QByteArray(R"({})") << u"Ann dismissed a report about Bo"_s << kNone;
    // A kind the app does not know gets a general sentence instead of failing. The three rows
    // after it have known kinds with a detail of the wrong type or an unreadable date, and they
    // end in the same sentence.
    QTest::newRow("unknown kind") << u"boosted"_s << QByteArray(R"({"x": 1})")
                                  << u"Ann did something this version cannot show"_s << kNone;
    QTest::newRow("mistyped detail") << u"slow_mode_changed"_s << QByteArray(R"({"to": "fast"})")
                                     << u"Ann did something this version cannot show"_s << kNone;
    QTest::newRow("mistyped map") << u"member_restricted"_s << QByteArray(R"({"permissions": [1]})")
                                  << u"Ann did something this version cannot show"_s << kNone;
    QTest::newRow("unreadable until") << u"member_restricted"_s << QByteArray(R"({"until": "soon"})")
                                      << u"Ann did something this version cannot show"_s << kNone;
}

// Ann has a display name and Bo just a username, so each headline with both people in it covers
// both sources of a name.
void TestRecentActions::describes()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, details);
    QFETCH(QString, headline);
    QFETCH(QString, detail);
    // QJsonDocument::fromJson() gives a null document for malformed text, and object() then gives
    // an empty object. A typo in a row's details would thus be tested as {} without a parse error.
    const QJsonObject json{{"id", "e1"},
                           {"action", kind},
                           {"actor", QJsonObject{{"id", "u1"}, {"display_name", "Ann"}}},
                           {"target", QJsonObject{{"id", "u2"}, {"username", "Bo"}}},
                           {"details", QJsonDocument::fromJson(details).object()},
                           {"created_at", "2026-12-15T09:30:00Z"}};
    const AdminLogText::Description said = AdminLogText::describe(entryOf(json));
    QCOMPARE(said.headline, headline);
    QCOMPARE(said.detail.value_or(kNone), detail);
}

// One JSON object is changed step by step. A missing person is "Someone", a person with an id but
// no names is "Unnamed account", and an empty display name falls back to the username. insert()
// replaces the earlier value of a key, so each step builds on the one before.
void TestRecentActions::namesWithoutActorTargetOrName()
{
    QJsonObject json{{"id", "e1"}, {"action", "member_removed"}, {"created_at", "2026-12-15T09:30:00Z"}};
    QCOMPARE(AdminLogText::describe(entryOf(json)).headline, u"Someone removed someone"_s);
    json.insert("actor", QJsonObject{{"id", "u9"}});
    // With no target, this kind leaves out the "from …" part instead of saying "from someone", as
    // the removal above does.
    json.insert("action", "message_deleted");
    QCOMPARE(AdminLogText::describe(entryOf(json)).headline, u"Unnamed account deleted a message"_s);
    json.insert("target", QJsonObject{{"id", "u8"}, {"display_name", ""}, {"username", "dee"}});
    QCOMPARE(AdminLogText::describe(entryOf(json)).headline, u"Unnamed account deleted a message from dee"_s);
    // The restriction's end is the exact local time.
    json.insert("action", "member_restricted");
    // The expected end is computed with exactDateTime() from the same instant, so the check does
    // not depend on the time zone of the machine.
    json.insert("details", QJsonObject{{"until", "2030-01-02T15:04:00Z"}});
    QCOMPARE(*AdminLogText::describe(entryOf(json)).detail,
             u"Can't:  · until "_s +
                 exactDateTime(QDateTime::fromString("2030-01-02T15:04:00Z", Qt::ISODate)));
}

// Each row fills either the text or the copy. The expected result is one string: "e1 e4 | n1 | p1"
// means two entries and both cursors, "-" marks a missing cursor, and a refused page is written as
// its error code.
void TestRecentActions::pagesReadFromTheTextOrACopy_data()
{
    QTest::addColumn<QByteArray>("text"); // the answer's body; none for an offline copy
    QTest::addColumn<QByteArray>("copy"); // the copy's stored {"data", "meta"}
    QTest::addColumn<QString>("read");    // ids | next cursor | prev cursor, or the refusal
    const auto row = [](const QJsonObject &json) {
        return QJsonDocument(json).toJson(QJsonDocument::Compact);
    };
    // Both objects are complete apart from one fault, so a refusal can be traced to the missing id
    // or to the actor that is a string.
    QJsonObject noId = logJson("x1", "member_left");
    noId.remove("id");
    QJsonObject badActor = logJson("x2", "member_added");
    badActor.insert("actor", "u2");
    const QByteArray rows =
        row(logJson("e1", "member_left")) + ',' + row(logJson("e4", "member_banned", {{"reason", "spam"}}));
    const QByteArray cursors = R"("meta":{"next_cursor":"n1","prev_cursor":"p1"})";
    QTest::newRow("entries and cursors")
        << "{\"data\":[" + rows + "]," + cursors + "}" << QByteArray() << "e1 e4 | n1 | p1";
    // One entry that cannot be read fails the whole page.
    QTest::newRow("an entry without id") << "{\"data\":[" + rows + ',' + row(noId) + "]," + cursors + "}"
                                         << QByteArray() << "invalid_response";
    QTest::newRow("an actor no object")
        << "{\"data\":[" + row(badActor) + ',' + rows + "]}" << QByteArray() << "invalid_response";
    // A cursor that is a number or null counts as no cursor, and the page is still read. This is
    // milder than for entries, where one bad entry refuses the page.
    QTest::newRow("cursors of another type") << "{\"data\":[" + row(logJson("e1", "member_left")) +
                                                    R"(],"meta":{"next_cursor":5,"prev_cursor":null}})"
                                             << QByteArray() << "e1 | - | -";
    // An empty list is a valid page. Its ids join to nothing, so the expected text begins with a
    // space. The text is wrapped in QByteArray because QtTest turns a plain literal into a
    // QString, which would not match this column.
    QTest::newRow("no meta") << QByteArray(R"({"data":[]})") << QByteArray() << " | - | -";
    // The second "data" replaces the first. The value left is an object and not a list, so the
    // page is refused.
    QTest::newRow("a repeated key keeps the last")
        << QByteArray(R"({"data":[],"data":{}})") << QByteArray() << "invalid_response";
    QTest::newRow("no JSON") << QByteArray(R"({"data":[)") << QByteArray() << "invalid_response";
    QTest::newRow("no object") << QByteArray("[]") << QByteArray() << "invalid_response";
    QTest::newRow("no list") << QByteArray(R"({"data":null})") << QByteArray() << "invalid_response";
    QTest::newRow("an entry no object")
        << "{\"data\":[" + row(logJson("e1", "member_left")) + ",7]}" << QByteArray() << "invalid_response";
    // A copy keeps no cursor back.
    QTest::newRow("offline copy") << QByteArray() << "{\"data\":[" + rows + "]," + cursors + "}"
                                  << "e1 e4 | n1 | -";
    QTest::newRow("offline copy with an unreadable entry")
        << QByteArray() << "{\"data\":[" + rows + ',' + row(noId) + "]}"
        << "invalid_response";
    QTest::newRow("offline copy with an entry no object")
        << QByteArray() << QByteArray(R"({"data":[[]]})") << "invalid_response";
}

void TestRecentActions::pagesReadFromTheTextOrACopy()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, copy);
    QFETCH(QString, read);
    ApiAnswer answer;
    answer.text = text;
    // An empty text selects the offline path, where data and meta are handed over already parsed.
    // On the other path just the text is set and read() has to parse it.
    if (text.isEmpty()) {
        const QJsonObject stored = QJsonDocument::fromJson(copy).object();
        answer.data = stored.value("data");
        answer.meta = stored.value("meta");
    }
    QString got;
    // Catching the exception turns a refusal into its code, so pages and failures can be compared
    // through the same column.
    try {
        const Page<AdminLogEntry> page = AdminLogPage::read(answer);
        QStringList ids;
        for (const AdminLogEntry &entry : page.data)
            ids.append(entry.id);
        got = ids.join(' ') + " | " + page.nextCursor.value_or("-") + " | " + page.prevCursor.value_or("-");
    } catch (const ApiException &error) {
        got = error.code();
    }
    QCOMPARE(got, read);
}

// The two counts work together: a kind listed twice would make the list longer than the set.
// Adding a kind to a group means raising both numbers here, and the kind also needs its own
// sentence.
void TestRecentActions::filterGroupsHoldEveryKindOnce()
{
    QStringList all;
    for (const AdminLogText::FilterGroup &group : AdminLogText::filterGroups())
        all += group.kinds;
    QCOMPARE(all.size(), 41);
    QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), 41);
    // Every kind has its own sentence, none the unknown one.
    for (const QString &kind : all) {
        // The entry has no actor, target or details, so this also checks that every kind can be
        // described from the least an entry may hold.
        const QJsonObject json{{"id", "e"}, {"action", kind}, {"created_at", "2026-12-15T09:30:00Z"}};
        QVERIFY2(!AdminLogText::describe(entryOf(json)).headline.contains("cannot show"), qPrintable(kind));
    }
}

void TestRecentActions::chipsAskForTheirKindsAndTellEmptiness()
{
    GroupsHarness h;
    QVERIFY(h.start());
    auto *screen = h.open(new RecentActionsScreen("g1"), [](auto *s) { return s->model()->loaded(); });
    QVERIFY(screen);
    // Checks the model's signals and indexes for the rest of the test. Being declared after the
    // harness, it is destroyed before it.
    QAbstractItemModelTester tester(screen->model());
    // Every chip stands whole in the 52-pixel strip.
    auto *strip = screen->findChild<QScrollArea *>("log-filters");
    QVERIFY(strip);
    QCOMPARE(strip->height(), 52);
    for (QPushButton *chip : strip->findChildren<QPushButton *>()) {
        // Both rectangles are in viewport coordinates. contains() needs the whole chip inside, so
        // a chip cut off at the side fails just like one cut off at the bottom.
        const QRect shown(chip->mapTo(strip->viewport(), QPoint()), chip->size());
        QVERIFY2(strip->viewport()->rect().contains(shown), qPrintable(chip->objectName()));
    }
    // "All" sends no "actions".
    const QString path = "/api/v1/chats/g1/recent-actions";
    QVERIFY(!h.server.requests("GET", path).last().hasQueryItem("actions"));
    QTRY_VERIFY(emptyTexts(screen).contains("Nothing has happened here in the last 48 hours."));
    // "Settings" asks for its nineteen kinds in order; an empty answer says "of that kind".
    screen->findChild<QPushButton *>("log-filter-Settings")->click();
    // This wait holds back the next check as long as the click clears loaded() at once. If the old
    // page still counted as loaded, last() could return the request made on opening.
    QTRY_VERIFY(screen->model()->loaded());
    // Relies on "Settings" being the fourth group. Reordering filterGroups() means changing this
    // index here and below.
    QCOMPARE(h.server.requests("GET", path).last().queryItem("actions"),
             AdminLogText::filterGroups().at(3).kinds.join(","));
    QCOMPARE(AdminLogText::filterGroups().at(3).kinds.size(), 19);
    QTRY_VERIFY(emptyTexts(screen).contains("Nothing of that kind in the last 48 hours."));
    QVERIFY(screen->findChild<QPushButton *>("log-filter-Settings")->isChecked());
    QVERIFY(!screen->findChild<QPushButton *>("log-filter-all")->isChecked());
    // Choosing the chosen chip again loads again.
    const int before = h.server.requestCount("GET", path);
    screen->findChild<QPushButton *>("log-filter-Settings")->click();
    QTRY_COMPARE(h.server.requestCount("GET", path), before + 1);
}

void TestRecentActions::failedOlderPageKeepsTheRowsAndItsButton()
{
    GroupsHarness h;
    // With three entries and two per page, the newest two, e3 and e2, fill the first page. e1 is
    // left for the older page that the rest of the test fails and then fetches.
    h.groups->logPageSize = 2;
    for (int i = 1; i <= 3; ++i)
        h.groups->addLogEntry("g1", logJson(QString("e%1").arg(i), "member_joined"));
    QVERIFY(h.start());
    auto *screen = h.open(new RecentActionsScreen("g1"), [](auto *s) { return s->model()->loaded(); });
    QVERIFY(screen);
    RecentActionsModel *model = screen->model();
    QCOMPARE(headlines(model), (QStringList{"e3", "e2"}));
    // One failing answer and the text the footer must show for it.
    struct Case {
        FakeFault fault;
        QString told;
    };
    // Writes the whole HTTP response by hand so that the body may be broken JSON. Content-Length
    // is taken from the body's size in bytes; a wrong length would test a cut-off transfer instead
    // of an unreadable answer.
    const auto answer = [](const QByteArray &status, const QByteArray &body) {
        return FakeFault::rawBytes("HTTP/1.1 " + status +
                                   "\r\nContent-Type: application/json\r\nContent-Length: " +
                                   QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    };
    // An error answer with a readable body shows the server's own message. The other two arrive
    // with status 200 but cannot be read: the first is cut-off JSON, the second is valid JSON
    // whose entry lacks created_at. A missing actor or target would not be enough, as
    // namesWithoutActorTargetOrName() shows.
    const QList<Case> cases{
        {answer("503 Service Unavailable",
                R"({"error": {"code": "busy", "message": "The log is busy, try again."}})"),
         u"The log is busy, try again."_s},
        // An answer that cannot be read is told like one that never came.
        {answer("200 OK", R"({"data": [oops)"), u"Could not reach the server."_s},
        {answer("200 OK", R"({"data": [{"id": "x", "action": "member_left"}]})"),
         u"Could not reach the server."_s}};
    for (const Case &c : cases) {
        // The fault is for the next matching request, so it is set again in each round. The route
        // is given as a pattern with {id}, not with the chat's real id.
        h.server.failNextOn("GET", "/api/v1/chats/{id}/recent-actions", c.fault);
        // The checks below follow without a wait, so they count on runSync() returning once the
        // load has ended.
        runSync(screen->load(true));
        // The rows and the cursor stay; the footer tells the failure over a button still offered.
        QCOMPARE(headlines(model), (QStringList{"e3", "e2"}));
        // The cursor is the id of the last row shown. If a failure cleared or moved it, the retry
        // would skip e1 or have nothing to ask for.
        QCOMPARE(model->nextCursor().value_or(""), u"e2"_s);
        QCOMPARE(model->footerError().value_or(""), c.told);
        QVERIFY(!model->loadingOlder());
        // The footer is the model's last row, after the entries, and carries the failure and the
        // button through its own roles.
        const QModelIndex footer = model->index(model->rowCount() - 1);
        QCOMPARE(footer.data(RecentActionsModel::FooterErrorRole).toString(), c.told);
        QVERIFY(footer.data(RecentActionsModel::HasOlderRole).toBool());
    }
    // The button tries again with the same cursor and appends; the failure
    // goes from the footer as soon as it asks.
    h.groups->holdLog = true;
    model->fetchMore({});
    // A held answer means the request has reached the server but the model has heard nothing yet.
    // That makes the loading state stable enough to check before the answer is released.
    QTRY_COMPARE(h.groups->heldLogCount(), 1);
    QVERIFY(model->loadingOlder());
    QVERIFY(!model->footerError());
    QCOMPARE(model->index(model->rowCount() - 1).data().toString(), u"Loading…"_s);
    h.groups->releaseHeldLog(0);
    QTRY_VERIFY(!model->loadingOlder());
    QCOMPARE(h.server.requests("GET", "/api/v1/chats/g1/recent-actions").last().queryItem("cursor"), u"e2"_s);
    QCOMPARE(headlines(model), (QStringList{"e3", "e2", "e1"}));
    QVERIFY(!model->footerError());
}

void TestRecentActions::loadOlderAppendsWithTheCursorUntilTheLastPage()
{
    GroupsHarness h;
    // Five entries at three per page give e5, e4, e3 and then e2, e1. The second page is therefore
    // also the last one.
    h.groups->logPageSize = 3;
    for (int i = 1; i <= 5; ++i)
        h.groups->addLogEntry("g1", logJson(QString("e%1").arg(i), i % 2 ? "member_joined" : "member_left"));
    QVERIFY(h.start());
    auto *screen = h.open(new RecentActionsScreen("g1"), [](auto *s) { return s->model()->loaded(); });
    QVERIFY(screen);
    RecentActionsModel *model = screen->model();
    QCOMPARE(headlines(model), (QStringList{"e5", "e4", "e3"}));
    // e5 has an odd number and so is a member_joined entry; the even ones are member_left.
    QCOMPARE(model->data(model->index(0), RecentActionsModel::HeadlineRole).toString(),
             u"Bo Brown 🦊 joined"_s);
    // The footer's button asks for the older page with the last cursor, and the rows are appended.
    QListView *list = screen->list();
    // A plain QModelIndex does not follow its row when others are inserted. This one is good until
    // the older page arrives, which is why the footer is looked up again afterwards.
    const QModelIndex footer = model->index(model->rowCount() - 1);
    QCOMPARE(footer.data().toString(), u"Load older"_s);
    // Both spies start before the click. One insertion and no reset show that the rows were added
    // in place; a reset would make the view drop its current item and selection.
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    // The footer must be scrolled into view first, or its visual rectangle lies outside the
    // viewport and the click misses. The click goes to the viewport because visualRect() uses its
    // coordinates.
    list->scrollTo(footer);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      RecentActionsDelegate::buttonRect(footer, list->visualRect(footer)).center());
    QTRY_COMPARE(model->entries().size(), 5);
    QCOMPARE(h.server.requests("GET", "/api/v1/chats/g1/recent-actions").last().queryItem("cursor"), u"e3"_s);
    QCOMPARE(headlines(model), (QStringList{"e5", "e4", "e3", "e2", "e1"}));
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(reset.count(), 0);
    // (The tester asks for more itself; there is nothing left to fetch now.)
    QAbstractItemModelTester tester(model);
    // The last page ends with the note and no button.
    const QModelIndex last = model->index(model->rowCount() - 1);
    QCOMPARE(last.data().toString(), u"Actions are kept for 48 hours."_s);
    // A null rectangle is how the delegate says that a footer has no button.
    QVERIFY(RecentActionsDelegate::buttonRect(last, list->visualRect(last)).isNull());
    // Nothing more to fetch: asking changes nothing.
    const int asked = h.server.requestCount("GET", "/api/v1/chats/g1/recent-actions");
    model->fetchMore({});
    // A request that should not happen cannot be waited for, so this gives a wrong one time to
    // arrive before the count is compared.
    QTest::qWait(50);
    QCOMPARE(h.server.requestCount("GET", "/api/v1/chats/g1/recent-actions"), asked);
    QVERIFY(!model->canFetchMore({}));
}

void TestRecentActions::staleAnswersAreDropped()
{
    GroupsHarness h;
    // One entry per page keeps m1 back when "Members" shows m2, so there is an older page to ask
    // for later in the test.
    h.groups->logPageSize = 1;
    h.groups->addLogEntry("g1", logJson("a1", "admin_changed", {{"role", "moderator"}}));
    h.groups->addLogEntry("g1", logJson("m1", "member_left"));
    h.groups->addLogEntry("g1", logJson("m2", "member_joined"));
    QVERIFY(h.start());
    auto *screen = h.open(new RecentActionsScreen("g1"), [](auto *s) { return s->model()->loaded(); });
    QVERIFY(screen);
    // An answer for an earlier chip that lands last is dropped.
    h.groups->holdLog = true;
    // Both answers are held in the order asked: "Admins" is 0 and "Members" is 1. Releasing 1
    // first makes the answer for the earlier chip arrive last.
    screen->choose("Admins");
    screen->choose("Members");
    QTRY_COMPARE(h.groups->heldLogCount(), 2);
    h.groups->releaseHeldLog(1);
    QTRY_COMPARE(headlines(screen->model()), QStringList{"m2"});
    h.groups->releaseHeldLog(0);
    // The dropped answer changes nothing once it has arrived.
    QTest::qWait(100);
    QCOMPARE(headlines(screen->model()), QStringList{"m2"});
    // An older page that lands after another chip was chosen is dropped too.
    screen->model()->fetchMore({});
    // The two released answers have left the list, so the older page is now at 0 and the "Admins"
    // load that follows is at 1.
    QTRY_COMPARE(h.groups->heldLogCount(), 1);
    QVERIFY(screen->model()->loadingOlder());
    screen->choose("Admins");
    QTRY_COMPARE(h.groups->heldLogCount(), 2);
    h.groups->releaseHeldLog(1);
    QTRY_COMPARE(headlines(screen->model()), QStringList{"a1"});
    h.groups->releaseHeldLog(0);
    QTest::qWait(100);
    QCOMPARE(headlines(screen->model()), QStringList{"a1"});
    // Dropping the older page must also end its loading state, or the footer would stay at
    // "Loading…" and offer no further page.
    QVERIFY(!screen->model()->loadingOlder());
}

void TestRecentActions::unreadableEntriesFailThePageAndFailuresShown()
{
    GroupsHarness h;
    h.groups->addLogEntry("g1", logJson("e1", "member_joined"));
    // Slow mode expects a number, so the text "fast" makes this entry one that cannot be shown.
    // Its id and date are still readable, and the page survives.
    h.groups->addLogEntry("g1", logJson("e2", "slow_mode_changed", {{"to", "fast"}}));
    QVERIFY(h.start());
    auto *screen = h.open(new RecentActionsScreen("g1"), [](auto *s) { return s->model()->loaded(); });
    QVERIFY(screen);
    // A detail of another type only makes that entry unknown.
    QCOMPARE(headlines(screen->model()), (QStringList{"e2", "e1"}));
    QCOMPARE(screen->model()->index(0).data(RecentActionsModel::HeadlineRole).toString(),
             u"Bo Brown 🦊 did something this version cannot show"_s);
    // An entry that cannot be read fails its page: the error state, no rows.
    QJsonObject noId = logJson("x", "member_left");
    noId.remove("id");
    h.groups->addLogEntry("g1", noId);
    // "All" is already chosen, but choosing it again loads again, and that load meets the entry
    // without an id.
    screen->choose("All");
    QTRY_VERIFY(screen->error());
    QCOMPARE(*screen->error(), u"Could not reach the server."_s);
    QVERIFY(!screen->model()->loaded());
    QVERIFY(screen->findChild<ErrorStateView *>());
    // A member is refused the log: the server's message in the error state.
    h.makeMe("member", {});
    // The error of the step before is still known here. The wait below is meaningful if choose()
    // clears it at once; otherwise the comparison could see the earlier message.
    screen->choose("All");
    QTRY_VERIFY(screen->error());
    QCOMPARE(*screen->error(), u"You can't do that here."_s);
    QVERIFY(screen->findChild<ErrorStateView *>());
}

// Follows the way a user takes: the loaded group page, its edit mode, the row, and then the log on
// top of the navigator.
void TestRecentActions::pageRowOpensTheScreen()
{
    GroupsHarness h;
    QVERIFY(h.start());
    auto *page = new GroupDetailScreen("g1");
    h.navigator->push(page);
    QTRY_VERIFY(!page->loading());
    page->startEditing();
    QWidget *row = page->findChild<QWidget *>("recent-actions");
    QVERIFY(row);
    QTest::mouseClick(row, Qt::LeftButton);
    // The cast gives null while another screen is on top, so the wait ends when the log screen
    // itself has been pushed.
    QTRY_VERIFY(qobject_cast<RecentActionsScreen *>(h.navigator->top()));
}

void TestRecentActions::screens_data()
{
    // The names pick the branches in screens() and become part of the file names. The rows must
    // also supply the "dark" and "width" values fetched there.
    screenRows({"log", "empty", "error"});
}

void TestRecentActions::screens()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    QFETCH(QString, screen);
    // Set before the harness and its widgets are built, so they start out in the right theme.
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    GroupsHarness h;
    // Thirteen entries are added for "log", one more than fits a page, so the render also shows a
    // footer that offers older actions. "empty" needs no branch of its own because a new harness
    // has no log entries.
    h.groups->logPageSize = 12;
    if (screen == "log") {
        const QList<QPair<QString, QJsonObject>> kinds{
            {"member_banned", {{"reason", "Posted the same spam link in every thread for a week 🙄"}}},
            {"member_restricted",
             {{"permissions", QJsonObject{{"send_photos", false}, {"send_videos", false}}}}},
            {"admin_changed",
             {{"role", "moderator"},
              {"title", "Night shift 🌙"},
              {"rights", QJsonObject{{"pin_messages", true}, {"delete_messages", true}}}}},
            {"message_edited",
             {{"from", "Meet at 8"}, {"to", "Meet at 9 by the old bridge, bring headlamps"}}},
            {"reactions_changed",
             {{"to", QJsonObject{{"mode", "some"},
                                 {"allowed", QJsonArray{"👍", "❤️", "🔥"}},
                                 {"max_per_message", 3}}}}},
            {"member_joined", {{"invite_code", "k3y"}}},
            {"slow_mode_changed", {{"to", 300}}},
            {"history_cleared", {}},
            {"topic_changed", {{"title", "Routes ⛰️"}, {"pinned", true}}},
            {"member_left", {}},
            {"info_changed", {{"name", QJsonObject{{"to", "Hikers of the far north ⛰️"}}}}},
            {"messages_deleted_all", {{"count", 27}}},
            {"photo_changed", {}},
        };
        int n = 0;
        for (const auto &[kind, details] : kinds) {
            ++n;
            // Each entry is ten minutes older than the one before: e1 is 10 minutes old and e13 is
            // 130. The times count back from now, so the entries stay recent whenever the test
            // runs.
            h.groups->addLogEntry(
                "g1", logJson(QString("e%1").arg(n), kind, details,
                              QDateTime::currentDateTimeUtc().addSecs(-600 * n).toString(Qt::ISODate)));
        }
    }
    // A plain member is refused the log, which brings up the error state without a faked answer.
    if (screen == "error")
        h.makeMe("member", {});
    QVERIFY(h.start(width, 800));
    // Either outcome ends the wait. In the "error" row loaded() stays false, so waiting for it
    // alone would not succeed.
    auto *shown = h.open(new RecentActionsScreen("g1"),
                         [](auto *s) { return s->model()->loaded() || s->error().has_value(); });
    QVERIFY(shown);
    // The name holds the state, theme and width, so renders do not overwrite each other: "log" in
    // dark at a width of 400 would be "group-recent-actions-log-dark-400".
    QVERIFY(saveScreenShot(
        h.window.get(),
        QString("group-recent-actions-%1-%2-%3").arg(screen, dark ? "dark" : "light").arg(width)));
}

// The .moc include below is needed because the Q_OBJECT class is declared in a .cpp file; without
// it the class's meta-object code would be missing at link time.
QTEST_MAIN(TestRecentActions)
#include "tst_recent_actions.moc"
