// The chat actions of the home against the fake server: each with its snack
// bar and Undo, the selection bar's bulk actions, the mute choices, delete and
// leave, folders chosen for a chat and the folder settings.
#include "HomeHarness.h"
#include "ScreenShot.h"
#include "features/home/ArchivedChatsScreen.h"
#include "features/home/ChatActions.h"
#include "features/home/ChatFoldersScreen.h"
#include "features/home/ChatListView.h"
#include "features/home/ChatRowDelegate.h"
#include "features/home/HomeSignals.h"
#include "features/home/MuteChoices.h"
#include "records/IsoTime.h"
#include "widgets/popup/SheetDialog.h"

#include <QtCore/QTimeZone>
#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace {

// Runs an action and answers the dialog it opens with a click on `button`.
template <typename Task> void answer(HomeHarness &h, Task task, const QString &dialog, const QString &button)
{
    // Both lambda captures are references to this frame, so the last step waits until `done` is
    // set. Only then has the whole task run, including what follows the dialog's answer.
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
    };
    // A QCoro task starts when it is called and runs up to its first suspension. Control is back
    // here while the dialog is still open, so the same thread can find it and click it. `run`
    // stays a named local because a coroutine lambda reads its captures through the lambda object.
    auto running = run();
    QDialog *shown = h.waitForDialog(dialog);
    // A failed check returns from this helper only; the calling test carries on with its next
    // line.
    QVERIFY2(shown, qPrintable(dialog));
    auto *press = shown->findChild<QAbstractButton *>(button);
    QVERIFY2(press, qPrintable(button));
    press->click();
    QTRY_VERIFY(done);
}

// Clicks the action button of the snack bar now on show. The button can be found by name even
// while hidden, so visibility and text are checked before the click.
void clickUndo(HomeHarness &h)
{
    auto *undo = h.snackHost()->findChild<QPushButton *>(QStringLiteral("snack-bar-action"));
    QVERIFY(undo && undo->isVisible());
    QCOMPARE(undo->text(), QStringLiteral("Undo"));
    undo->click();
}

// Reads the chat from the fake server as user u1 sees it. Comparing this with `h.chat()` tells
// whether a change was really saved or was only made in the client.
QJsonObject prefsOf(HomeHarness &h, const QString &chatId)
{
    return h.conv->chatJson(chatId, QStringLiteral("u1"));
}

} // namespace

class TestHomeActions : public QObject {
    Q_OBJECT
private:
    // Ids of the group Alpha, the group Beta and the direct chat with Bob, in that order. init()
    // fills them anew for each test.
    QString m_a, m_b, m_c;
    std::unique_ptr<HomeHarness> m_h;

private slots:
    // Qt Test calls init() and cleanup() around every test function and around each row of a
    // data-driven one, so no chat, preference or route fault carries over to the next.
    void init();
    void cleanup() { m_h.reset(); }
    void pinArchiveAndReadWithUndo();
    void swipesRunTheChosenAction_data();
    void swipesRunTheChosenAction();
    void swipedRowShowsItsAction_data();
    void swipedRowShowsItsAction();
    void muteChoicesAndUndoOfUnmute();
    void bulkActionsFollowTheFirstChat();
    void aLongPressWhileSelectingDoesNothing();
    void failedBulkUndoIsShown();
    void menuOffersTheChatsActions();
    void leaveAndDeleteAskFirst();
    void deleteLabels_data();
    void deleteLabels();
    void chooseFolderMovesTheChat();
    void aMoveThatFailsPartWayShowsWhatWasSaved();
    void folderSettingsCreateRenameAndSave();
    void folderSaveKeepsMembersNotOffered();
    void archiveScreenUnarchivesWithUndo();
    void muteUntilValues();
    void mutedLabels();
    void customMoments();
};

// Builds the world each test starts from: three chats, each with one message from u2, so that they
// are unread for u1. The data goes in before start(), so the client finds it when it first loads.
// If the check on start() fails, Qt Test skips the test function.
void TestHomeActions::init()
{
    m_h = std::make_unique<HomeHarness>();
    m_h->conv->addUser({"u2", "Bob Stone"});
    m_a = m_h->conv->addGroupChat("Alpha", {"u1", "u2"});
    m_h->conv->addMessage(m_a, "u2", "a");
    m_b = m_h->conv->addGroupChat("Beta", {"u1", "u2"});
    m_h->conv->addMessage(m_b, "u2", "b");
    m_c = m_h->conv->addDirectChat("u1", "u2");
    m_h->conv->addMessage(m_c, "u2", "c");
    QVERIFY(m_h->start());
}

void TestHomeActions::pinArchiveAndReadWithUndo()
{
    HomeHarness &h = *m_h;
    // runSync() returns once the action has finished, so the snack bar is compared at once. The
    // state of the chat is polled instead, since it may follow a little later.
    runSync(ChatActions::applyChatAction(h.list(), h.chat(m_a), "pin"));
    QCOMPARE(h.snackText(), QStringLiteral("Pinned to top."));
    QTRY_VERIFY(h.chat(m_a)->pinned);
    QCOMPARE(h.shownIds().first(), m_a);
    clickUndo(h);
    QTRY_VERIFY(!h.chat(m_a)->pinned);
    // The client's flag was checked above; this one shows that Undo reached the server as well.
    QVERIFY(!prefsOf(h, m_a).value("pinned").toBool());

    runSync(ChatActions::applyChatAction(h.list(), h.chat(m_b), "archive"));
    QCOMPARE(h.snackText(), QStringLiteral("Archived."));
    QTRY_VERIFY(!h.shownIds().contains(m_b));
    clickUndo(h);
    QTRY_VERIFY(h.shownIds().contains(m_b));

    // Guards the check below: if the chat had no unread messages to begin with, a count of zero
    // would prove nothing.
    QVERIFY(h.chat(m_c)->unreadCount > 0);
    runSync(ChatActions::applyChatAction(h.list(), h.chat(m_c), "read"));
    QCOMPARE(h.snackText(), QStringLiteral("Marked as read."));
    QTRY_COMPARE(h.chat(m_c)->unreadCount, 0);
    // Marking as read offers no Undo. The button is still found by name and is merely hidden,
    // which is why its visibility is what counts.
    auto *undo = h.snackHost()->findChild<QPushButton *>(QStringLiteral("snack-bar-action"));
    QVERIFY(!undo->isVisible());
}

namespace {

// Drags a row of a list sideways by `share` of the list's width (towards
// the start; a negative share drags towards the end) with the mouse (or, with
// `touchpad`, scrolls it sideways), then lets go.
void swipeRow(ChatListView *view, const QModelIndex &index, qreal share, bool touchpad = false)
{
    QWidget *viewport = view->viewport();
    const QRect row = view->visualRect(index);
    // The drag starts 20 pixels inside the edge it moves away from: the right edge for a positive
    // share, the left one for a negative share. That leaves the rest of the row to travel across.
    const QPointF from(share > 0 ? row.right() - 20 : row.left() + 20, row.center().y());
    // The distance keeps the sign of the share, so subtracting it from the start moves left for a
    // positive share and right for a negative one. A share of 0.5 on a list 400 pixels wide is 200
    // pixels to the left.
    const qreal distance = share * viewport->width();
    if (touchpad) {
        // The distance is split into four wheel events carrying pixel deltas and no angle delta.
        // With a distance of 240 each event scrolls by -60. The cast to int drops fractions, so
        // the total can fall short by less than a pixel per step.
        for (int step = 1; step <= 4; ++step) {
            QWheelEvent wheel(from, viewport->mapToGlobal(from), QPoint(int(-distance / 4), 0), QPoint(),
                              Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(viewport, &wheel);
        }
        // The swipe ends when the scrolling stops.
        const auto *wheelEnd = view->findChild<QTimer *>(QStringLiteral("swipe-wheel-end"));
        // No button is released on a touchpad, so the view's own timer marks the end. The function
        // returns only when that timer has run out, and callers can then look at the outcome.
        QVERIFY(wheelEnd);
        QTRY_VERIFY(!wheelEnd->isActive());
        return;
    }
    QTest::mousePress(viewport, Qt::LeftButton, {}, from.toPoint());
    // Four even moves, at 50, 100, 150 and 200 pixels for a distance of 200, each 2 pixels above
    // the start so that the drag is not perfectly level. Each event names no changed button but
    // the left one as held, which is how Qt describes a drag.
    for (int step = 1; step <= 4; ++step) {
        const QPointF at = from - QPointF(distance * step / 4, 2);
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport, &move);
    }
    // The release falls on the point of the last move, so it ends the drag without adding to its
    // length.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, (from - QPointF(distance, 2)).toPoint());
}

void swipe(HomeHarness &h, const QString &chatId, qreal share, bool touchpad = false)
{
    // The row is looked up at the time of the swipe, because pinning, archiving and new messages
    // can change a chat's place in the list.
    swipeRow(h.list()->view(), h.shown()->index(h.rowOf(chatId), 0), share, touchpad);
}

} // namespace

void TestHomeActions::swipesRunTheChosenAction_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<qreal>("share");
    QTest::addColumn<bool>("touchpad");
    QTest::addColumn<QString>("snack"); // empty: nothing ran
    // The shares lie on both sides of the distance a swipe needs: 0.5 and 0.6 run the action, 0.3
    // does not. The row for "none" goes as far as 0.7, so a short pull cannot be the reason that
    // nothing happens there.
    QTest::newRow("archive by mouse") << "archive" << 0.5 << false << "Archived.";
    QTest::newRow("pin by touchpad") << "pin" << 0.6 << true << "Pinned to top.";
    QTest::newRow("read") << "read" << 0.5 << false << "Marked as read.";
    QTest::newRow("too short slides back") << "archive" << 0.3 << false << "";
    QTest::newRow("swipes switched off") << "none" << 0.7 << false << "";
}

void TestHomeActions::swipesRunTheChosenAction()
{
    QFETCH(QString, action);
    QFETCH(qreal, share);
    QFETCH(bool, touchpad);
    QFETCH(QString, snack);
    HomeHarness &h = *m_h;
    h.settle(); // rows that still move under the pointer would end the swipe
    h.settings->setChatListSwipeAction(action);
    const QStringList before = h.shownIds();
    const int depth = h.navigator->depth();
    swipe(h, m_c, share, touchpad);
    if (snack.isEmpty()) {
        // Something that must not happen cannot be polled for. The fixed wait gives a wrongly
        // started action time to show its snack bar or change the list.
        QTest::qWait(200);
        QCOMPARE(h.snackText(), QString());
        QCOMPARE(h.shownIds(), before);
    } else {
        QTRY_COMPARE(h.snackText(), snack);
    }
    // A swipe never opens the chat, and the row comes back into place.
    QCOMPARE(h.navigator->depth(), depth);
    // Row 0 is looked at, not the swiped chat, because an archived chat may already have left the
    // list and would have no row to ask about.
    QTRY_COMPARE(h.list()->view()->swipeOffset(h.shown()->index(0, 0)), 0.0);
    if (action == "archive" && !snack.isEmpty())
        QTRY_VERIFY(!h.shownIds().contains(m_c));
}

void TestHomeActions::swipedRowShowsItsAction_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("dark");
    QTest::newRow("mute-light") << "mute" << false;
    QTest::newRow("archive-dark") << "archive" << true;
}

void TestHomeActions::swipedRowShowsItsAction()
{
    QFETCH(QString, action);
    QFETCH(bool, dark);
    // The theme is one object shared by the whole process, so the test sets light again at its end
    // for the tests that follow.
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    HomeHarness &h = *m_h;
    h.settings->setChatListSwipeAction(action);
    ChatListView *view = h.list()->view();
    QWidget *viewport = view->viewport();
    const QRect row = view->visualRect(h.shown()->index(h.rowOf(m_a), 0));
    const QPoint from(row.right() - 20, row.center().y());
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    const QPointF at = from - QPointF(120, 0);
    QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(viewport, &move);
    // A pull to the left gives a negative offset, and the row follows the pointer exactly: one
    // move of 120 pixels yields -120, with nothing taken off for a drag threshold.
    QCOMPARE(view->swipeOffset(h.shown()->index(h.rowOf(m_a), 0)), -120.0);
    const ChatRowDelegate::SwipeLook look = ChatRowDelegate::swipeLook(action, h.chat(m_a));
    QCOMPARE(look.label, action == "mute" ? QStringLiteral("Mute") : QStringLiteral("Archive"));
    // The action's colour shows at the row's end behind the pulled row.
    const QImage shot = viewport->grab().toImage();
    // The pixel lies 4 pixels in from the row's top right corner, inside the 120 pixel strip that
    // the pulled row has uncovered.
    QCOMPARE(shot.pixelColor(row.right() - 4, row.top() + 4), look.color);
    // The tag of the data row is part of the name, so the light and the dark picture do not
    // overwrite each other.
    QVERIFY(saveScreenShot(h.window.get(), "chat-list-swipe-" + QString(QTest::currentDataTag())));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at.toPoint());
    AppTheme::instance().apply(Brightness::Light);
}

void TestHomeActions::muteChoicesAndUndoOfUnmute()
{
    HomeHarness &h = *m_h;
    // Muting asks how long; "Mute for 1 day".
    answer(h, ChatActions::applyChatAction(h.list(), h.chat(m_a), "mute"), "mute-sheet", "mute-choice-2");
    QTRY_VERIFY(h.chat(m_a)->isMuted);
    QVERIFY(h.snackText().startsWith(QStringLiteral("Muted until ")));
    // Kept as the server's text, so that the mute set by Undo can later be told apart from this
    // first one.
    const QString until = prefsOf(h, m_a).value("muted_until").toString();
    QVERIFY(!until.isEmpty());
    // Unmuting, then Undo: muted for 8 hours from the unmute, not the day
    // it had.
    const QDateTime unmutedAt = QDateTime::currentDateTimeUtc();
    runSync(ChatActions::applyChatAction(h.list(), h.chat(m_a), "mute"));
    QCOMPARE(h.snackText(), QStringLiteral("Unmuted."));
    QTRY_VERIFY(!h.chat(m_a)->isMuted);
    clickUndo(h);
    QTRY_VERIFY(h.chat(m_a)->isMuted);
    QTRY_VERIFY(prefsOf(h, m_a).value("muted_until").toString() != until);
    const std::optional<QDateTime> again = parseIsoTime(prefsOf(h, m_a).value("muted_until").toString());
    QVERIFY(again);
    const qint64 ahead = unmutedAt.secsTo(*again);
    // Eight hours are 28800 seconds, so 28795 to 28860 is accepted: a little slack below and a
    // full minute above for a slow run. The one day chosen earlier would give about 86400 and
    // fail.
    QVERIFY2(ahead >= 28800 - 5 && ahead <= 28800 + 60, qPrintable(QString::number(ahead)));

    // Dismissing the sheet changes nothing and says nothing.
    h.snackHost()->dismiss();
    bool done = false;
    // answer() always clicks a button, while this case rejects the sheet, so the coroutine is
    // driven by hand here.
    auto run = [&]() -> QCoro::Task<> {
        co_await ChatActions::applyChatAction(h.list(), h.chat(m_b), "mute");
        done = true;
    };
    auto running = run();
    QDialog *sheet = h.waitForDialog("mute-sheet");
    QVERIFY(sheet);
    sheet->reject();
    QTRY_VERIFY(done);
    QVERIFY(!h.chat(m_b)->isMuted);
    QCOMPARE(h.snackText(), QString());
}

void TestHomeActions::bulkActionsFollowTheFirstChat()
{
    HomeHarness &h = *m_h;
    // The second argument is the archived flag and the third the pinned flag; std::nullopt leaves
    // a preference as it is. Going through the store sets up the state without a snack bar.
    runSync(h.store->updateChatPreferences(m_a, std::nullopt, true));
    // The first chat (in list order) is pinned, the second not: the bar says
    // "Pin", but the first chat decides, so both are unpinned.
    ChatListScreen *list = h.list();
    list->toggleSelected(m_a);
    list->toggleSelected(m_b);
    auto *pin = list->findChild<QToolButton *>(QStringLiteral("selection-pin"));
    QCOMPARE(pin->toolTip(), QStringLiteral("Pin"));
    QCOMPARE(list->findChild<QLabel *>(QStringLiteral("selection-count"))->text(), QStringLiteral("2"));
    pin->click();
    // Checked without waiting: the click itself ends the selection, before the outcome is
    // reported.
    QVERIFY(!list->selecting());
    // The count covers the chats selected, not those that changed: Beta was already unpinned and
    // is still counted.
    QTRY_COMPARE(h.snackText(), QStringLiteral("Unpinned 2 chats."));
    QTRY_VERIFY(!h.chat(m_a)->pinned);
    QVERIFY(!h.chat(m_b)->pinned);
    // With the first not pinned, all are pinned; one chat reads "chat".
    list->toggleSelected(m_b);
    QCOMPARE(pin->toolTip(), QStringLiteral("Pin"));
    pin->click();
    QTRY_COMPARE(h.snackText(), QStringLiteral("Pinned 1 chat."));
    QTRY_VERIFY(h.chat(m_b)->pinned);
    // Unpins Beta directly so that the mute part starts with no chat pinned, and waits until the
    // client shows it.
    runSync(h.store->updateChatPreferences(m_b, std::nullopt, false));
    QTRY_VERIFY(!h.chat(m_b)->pinned);
    // Bulk mute dismissed: nothing changes.
    list->toggleSelected(m_b);
    list->toggleSelected(m_c);
    h.snackHost()->dismiss();
    list->findChild<QToolButton *>(QStringLiteral("selection-mute"))->click();
    QDialog *sheet = h.waitForDialog("mute-sheet");
    QVERIFY(sheet);
    sheet->reject();
    // A fixed wait, since the test looks for the absence of a change: neither chat may become
    // muted and no snack bar may appear.
    QTest::qWait(100);
    QVERIFY(!h.chat(m_b)->isMuted && !h.chat(m_c)->isMuted);
    QCOMPARE(h.snackText(), QString());
}

// While selecting, a tap toggles a row and a long press (as the list view
// reports it) leaves the selection as it was.
void TestHomeActions::aLongPressWhileSelectingDoesNothing()
{
    HomeHarness &h = *m_h;
    ChatListScreen *list = h.list();
    // Emits the view's signal itself, so the test covers what the screen does with a long press
    // and needs no real hold of the pointer.
    const auto holdOn = [&](const QString &chatId) {
        emit list->view()->rowLongPressed(h.shown(0)->index(h.rowOf(chatId), 0));
    };
    // With nothing selected a long press starts the selection. The second one, on Beta, finds a
    // selection under way and adds nothing, whereas the plain click after it does.
    holdOn(m_a);
    QCOMPARE(list->selection(), QSet<QString>{m_a});
    holdOn(m_b);
    QCOMPARE(list->selection(), QSet<QString>{m_a});
    h.clickRow(m_b);
    QCOMPARE(list->selection(), (QSet<QString>{m_a, m_b}));
    list->clearSelection();
}

void TestHomeActions::failedBulkUndoIsShown()
{
    HomeHarness &h = *m_h;
    runSync(ChatActions::applyBulkChatAction(h.list(), {h.chat(m_a), h.chat(m_b)}, "archive"));
    QCOMPARE(h.snackText(), QStringLiteral("Archived 2 chats."));
    // The fault is set only after the archiving has gone through, so it is the requests of Undo
    // that are dropped. It covers every chat's preferences, so neither chat can be restored.
    h.server.setRouteFault("PATCH", "/api/v1/chats/{id}/preferences", FakeFault::drop());
    clickUndo(h);
    QTRY_VERIFY(!h.snackText().isEmpty());
    QVERIFY(h.snackText() != QStringLiteral("Archived 2 chats."));
    h.server.clearRouteFault("PATCH", "/api/v1/chats/{id}/preferences");
    // The undo never reached the server, so Alpha has to stay out of the list and not reappear as
    // if it had worked.
    QVERIFY(!h.shownIds().contains(m_a));
}

void TestHomeActions::menuOffersTheChatsActions()
{
    HomeHarness &h = *m_h;
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await ChatActions::showChatMenu(h.list(), h.chat(m_c), QPoint(100, 100));
        done = true;
    };
    auto running = run();
    QMenu *menu = nullptr;
    // QTRY_VERIFY evaluates its expression again on each try, so the assignment inside repeats the
    // search until the menu exists and keeps the pointer for the steps below.
    QTRY_VERIFY((menu = h.list()->findChild<QMenu *>(QStringLiteral("chat-menu"))));
    QStringList entries;
    for (QAction *action : menu->actions())
        entries << action->text();
    // The labels match the state of the chat: not pinned, not muted, unread and direct. The whole
    // list is compared, so order counts, and a separator would show up as an empty entry.
    QCOMPARE(entries,
             (QStringList{"Pin", "Mute", "Mark as read", "Archive", "Add to folder", "Delete chat"}));
    menu->findChild<QAction *>(QStringLiteral("chat-menu-pin"))->trigger();
    QTRY_VERIFY(done);
    QTRY_VERIFY(h.chat(m_c)->pinned);
}

void TestHomeActions::leaveAndDeleteAskFirst()
{
    HomeHarness &h = *m_h;
    // Cancelled first: the fake server's list of moderation requests must still be empty. Only the
    // second round, with the confirming button, may add to it.
    answer(h, ChatActions::deleteOrLeaveChat(h.list(), h.chat(m_a)), "confirm-moderation", "confirm-cancel");
    QVERIFY(h.home->moderation.isEmpty());
    answer(h, ChatActions::deleteOrLeaveChat(h.list(), h.chat(m_a)), "confirm-moderation", "confirm-action");
    // Leaving a group is sent as the removal of one's own membership, here u1. Comparing the whole
    // list also proves that exactly one request was made.
    QCOMPARE(h.home->moderation, QStringList{"DELETE /api/v1/groups/" + m_a + "/members/u1"});
    QCOMPARE(h.snackText(), QStringLiteral("You left the group."));
    QTRY_VERIFY(!h.shownIds().contains(m_a));

    // A direct chat asks whether to delete it for the peer too.
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await ChatActions::deleteOrLeaveChat(h.list(), h.chat(m_c));
        done = true;
    };
    auto running = run();
    QDialog *dialog = h.waitForDialog("delete-chat-dialog");
    QVERIFY(dialog);
    auto *both = dialog->findChild<QCheckBox *>("delete-chat-for-both");
    QVERIFY(both);
    // Only the first name is used: the user was added as "Bob Stone".
    QCOMPARE(both->text(), QStringLiteral("Also delete for Bob"));
    QVERIFY(dialog->findChild<QPushButton *>("confirm-delete-chat"));
    dialog->findChild<QPushButton *>("confirm-cancel")->click();
    QTRY_VERIFY(done);
}

void TestHomeActions::deleteLabels_data()
{
    // Each row gives just the fields that decide the label. An empty label stands for a chat that
    // can be neither deleted nor left from here.
    QTest::addColumn<QJsonObject>("chat");
    QTest::addColumn<QString>("label");
    // An owned group reads "Delete group" only when its count is exactly one. With two members, or
    // with no count given, it reads "Leave group", so an unknown size is never taken for a group
    // of one.
    QTest::newRow("own group of one")
        << QJsonObject{{"type", "group"}, {"is_owner", true}, {"member_count", 1}} << "Delete group";
    QTest::newRow("own group of two")
        << QJsonObject{{"type", "group"}, {"is_owner", true}, {"member_count", 2}} << "Leave group";
    QTest::newRow("own group, no count")
        << QJsonObject{{"type", "group"}, {"is_owner", true}} << "Leave group";
    QTest::newRow("own channel") << QJsonObject{{"type", "channel"}, {"is_owner", true}, {"member_count", 1}}
                                 << "Delete channel";
    QTest::newRow("channel") << QJsonObject{{"type", "channel"}} << "Leave channel";
    QTest::newRow("direct") << QJsonObject{{"type", "direct"}} << "Delete chat";
    QTest::newRow("channel dm") << QJsonObject{{"type", "channel_dm"}} << "";
    QTest::newRow("service") << QJsonObject{{"type", "direct"}, {"is_service", true}} << "";
}

void TestHomeActions::deleteLabels()
{
    QFETCH(QJsonObject, chat);
    QFETCH(QString, label);
    // Adds the fields shared by every row, so that the object can be read as a chat.
    chat.insert("id", "x");
    chat.insert("last_sequence", 0);
    chat.insert("unread_count", 0);
    chat.insert("created_at", "2026-01-01T00:00:00Z");
    const std::optional<QString> got = ChatActions::deleteLabelFor(Chat::fromJson(JsonValue::fromQt(chat)));
    // A missing label and an empty one compare as equal here, which lets the table write both as
    // an empty string.
    QCOMPARE(got.value_or(QString()), label);
}

void TestHomeActions::chooseFolderMovesTheChat()
{
    HomeHarness &h = *m_h;
    // With no folders there is no sheet to answer, so runSync() is enough; the action ends with a
    // hint in the snack bar.
    runSync(ChatActions::applyChatAction(h.list(), h.chat(m_a), "folder"));
    QCOMPARE(h.snackText(), QStringLiteral("No folders yet. Make one in Settings → Chat folders."));
    h.home->folders = {{"f1", "Work", {m_a}}, {"f2", "Home", {}}};
    answer(h, ChatActions::applyChatAction(h.list(), h.chat(m_a), "folder"), "folder-sheet",
           "folder-choice-f2");
    QCOMPARE(h.snackText(), QStringLiteral("Moved to Home."));
    // A chat is moved, not copied: choosing Home takes Alpha out of Work as well as adding it to
    // Home.
    QCOMPARE(h.home->folder("f1")->chatIds, QStringList());
    QCOMPARE(h.home->folder("f2")->chatIds, QStringList{m_a});
    answer(h, ChatActions::applyChatAction(h.list(), h.chat(m_a), "folder"), "folder-sheet", "folder-remove");
    QCOMPARE(h.snackText(), QStringLiteral("Removed from folders."));
    QCOMPARE(h.home->folder("f2")->chatIds, QStringList());
    // The chat lists reload their chips.
    QTRY_COMPARE(h.list()->folders().size(), 2);
}

void TestHomeActions::aMoveThatFailsPartWayShowsWhatWasSaved()
{
    HomeHarness &h = *m_h;
    h.home->folders = {{"f1", "Work", {}}, {"f2", "Home", {m_a}}};
    // Tells the lists that the folders changed, then waits for the two chips. Work is still empty
    // at this point, which gives the last checks of the test something to compare against.
    HomeSignals::instance().bumpFolders();
    QTRY_COMPARE(h.list()->folders().size(), 2);
    // Adding to Work is saved; taking it out of Home is refused.
    h.server.route("PUT", "/api/v1/folders/f2/chats", FakeResponse::error(500, "server_error", "Not now."));
    answer(h, ChatActions::applyChatAction(h.list(), h.chat(m_a), "folder"), "folder-sheet",
           "folder-choice-f1");
    QCOMPARE(h.home->folder("f1")->chatIds, QStringList{m_a});
    QCOMPARE(h.home->folder("f2")->chatIds, QStringList{m_a});
    // The chips show the folders as the server now holds them.
    QTRY_COMPARE(h.list()->folders().first().chatIds, QStringList{m_a});
    QCOMPARE(h.list()->folders().last().chatIds, QStringList{m_a});
}

void TestHomeActions::folderSettingsCreateRenameAndSave()
{
    HomeHarness &h = *m_h;
    h.list()->openFolderSettings();
    ChatFoldersScreen *screen = nullptr;
    // The assignment sits inside the polled expression, so the search repeats until the screen has
    // been opened.
    QTRY_VERIFY((screen = h.window->findChild<ChatFoldersScreen *>()));
    QTRY_VERIFY(!screen->loading());
    // A blank name cannot be saved; spaces around a name are dropped.
    bool created = false;
    auto run = [&]() -> QCoro::Task<> { created = co_await ChatFoldersScreen::createFolder(screen); };
    auto running = run();
    auto *dialog = h.waitForDialog<FolderNameDialog>("folder-name-dialog");
    QVERIFY(dialog);
    dialog->field()->setText("   ");
    dialog->save();
    // save() refuses the blank name by leaving the dialog open, so the same dialog can be given a
    // proper name next.
    QVERIFY(dialog->isVisible());
    dialog->field()->setText("  Work  ");
    dialog->save();
    QTRY_VERIFY(created);
    // A count of one also shows that the blank attempt created nothing.
    QCOMPARE(h.home->folders.size(), 1);
    QCOMPARE(h.home->folders.first().name, QStringLiteral("Work"));
    // Renaming to the same name asks the server nothing.
    const int patches = h.server.requestCount("PATCH", "/api/v1/folders/{id}");
    // Save is pressed with the field untouched, so the name sent back is the one the dialog was
    // opened with.
    answer(h, ChatFoldersScreen::renameFolder(screen, {h.home->folders.first().id, "Work", {}}),
           "folder-name-dialog", "folder-name-save");
    QCOMPARE(h.server.requestCount("PATCH", "/api/v1/folders/{id}"), patches);
    // Choosing chats saves the checked ones.
    const Folder work{h.home->folders.first().id, "Work", {}};
    bool chosen = false;
    auto choose = [&]() -> QCoro::Task<> {
        chosen = co_await ChatFoldersScreen::chooseFolderChats(screen, work);
    };
    auto choosing = choose();
    auto *sheet = h.waitForDialog<FolderChatsSheet>("folder-chats-sheet");
    QVERIFY(sheet);
    // With only three chats to choose from, the sheet leaves out its search field.
    QVERIFY(!sheet->findChild<QLineEdit *>(QStringLiteral("folder-chats-search")));
    // The folder was passed in without chats, so nothing is checked at first and this click brings
    // the count to one.
    sheet->findChild<QAbstractButton *>("folder-chat-" + m_b)->click();
    QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("folder-chats-count"))->text(),
             QStringLiteral("1 selected"));
    sheet->findChild<QAbstractButton *>(QStringLiteral("folder-chats-save"))->click();
    QTRY_VERIFY(chosen);
    QCOMPARE(h.home->folders.first().chatIds, QStringList{m_b});
    // The server's list was checked above; the screen has to catch up with it. value(0) yields an
    // empty folder if the list is empty during a reload, where first() would not be allowed.
    QTRY_COMPARE(screen->folders().value(0).chatIds, QStringList{m_b});
}

void TestHomeActions::folderSaveKeepsMembersNotOffered()
{
    HomeHarness &h = *m_h;
    // "archived-1" is a member the sheet never offers (archived, not loaded).
    const Folder folder{"f9", "Mixed", {"archived-1", m_a}};
    h.home->folders = {{"f9", "Mixed", {"archived-1", m_a}}};
    // The arguments are the old members, the chats offered and those checked. "archived-1" was not
    // offered, so it stays; Alpha was offered but is unchecked, so it goes; Beta is checked and is
    // added behind. The result is "archived-1", then Beta.
    QCOMPARE(ChatFoldersScreen::savedChatIds(folder.chatIds, {h.chat(m_a), h.chat(m_b)}, {m_b}),
             (QStringList{"archived-1", m_b}));
    // Saving without a click must leave the folder as it was: Alpha is already checked and the
    // member that is not offered is carried over.
    answer(h, ChatFoldersScreen::chooseFolderChats(h.list(), folder), "folder-chats-sheet",
           "folder-chats-save");
    QCOMPARE(h.home->folder("f9")->chatIds, (QStringList{"archived-1", m_a}));
}

// An archived row swiped from the end leaves the list at once and the chat
// comes back to the chat list, with "Undo"; a swipe the other way does nothing.
void TestHomeActions::archiveScreenUnarchivesWithUndo()
{
    HomeHarness &h = *m_h;
    runSync(h.store->updateChatPreferences(m_a, true));
    runSync(h.store->updateChatPreferences(m_b, true));
    auto *screen = new ArchivedChatsScreen();
    PopupRouting::openScreen(h.list(), screen);
    QTRY_VERIFY(screen->loaded());
    QCOMPARE(screen->model()->rowCount(), 2);
    // match() returns a list with at most one hit; value(0) turns an empty list into an invalid
    // index. That is how the test later recognises a chat that has left the screen.
    const auto rowOf = [&](const QString &id) {
        return screen->model()
            ->match(screen->model()->index(0, 0), ChatListModel::IdRole, id, 1, Qt::MatchExactly)
            .value(0);
    };
    // Taken after the two archiving requests of the setup, so any growth comes from the swipe
    // below.
    const qsizetype asked = h.server.requests("PATCH", "/api/v1/chats/{id}/preferences").size();
    // A QPointer turns null when its object is destroyed, so a swipe that closed the screen would
    // be noticed without touching a dead pointer.
    const QPointer<ArchivedChatsScreen> alive(screen);
    const int depth = h.navigator->depth();
    // A negative share drags to the right, the direction that has no action on this screen.
    swipeRow(screen->view(), rowOf(m_a), -0.6);
    QTest::qWait(200);
    QVERIFY(alive); // nothing opened either
    QCOMPARE(h.navigator->depth(), depth);
    QCOMPARE(screen->model()->rowCount(), 2);
    QCOMPARE(h.server.requests("PATCH", "/api/v1/chats/{id}/preferences").size(), asked);

    // Pulled part way, the row shows what letting go will do, in both themes.
    ChatListView *view = screen->view();
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        const QRect row = view->visualRect(rowOf(m_a));
        const QPoint from(row.right() - 20, row.center().y());
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
        const QPointF at = from - QPointF(140, 0);
        QMouseEvent move(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, {});
        QCoreApplication::sendEvent(view->viewport(), &move);
        const QImage shot = view->viewport()->grab().toImage();
        QCOMPARE(shot.pixelColor(row.right() - 4, row.top() + 4), colors().accent);
        // The popup's panel follows the theme under its page.
        auto *panel = h.window->findChild<QWidget *>(QStringLiteral("desktop-popup-panel"));
        QVERIFY(panel);
        const QImage popup = panel->grab().toImage();
        QCOMPARE(popup.pixelColor(popup.width() / 2, popup.height() - 3), colors().background);
        QVERIFY(saveScreenShot(h.window.get(), dark ? "archive-swipe-dark" : "archive-swipe-light"));
        // Letting go after 140 pixels is not enough to unarchive: the row slides back to 0, and
        // both rows are still there after the two rounds.
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at.toPoint());
        QTRY_COMPARE(view->swipeOffset(rowOf(m_a)), 0.0);
    }
    AppTheme::instance().apply(Brightness::Light);
    QCOMPARE(screen->model()->rowCount(), 2);

    swipeRow(view, rowOf(m_a), 0.6);
    // Compared without waiting: the row goes as soon as the swipe ends, while the snack bar and
    // the chat list are polled because they may come later.
    QCOMPARE(screen->model()->rowCount(), 1);
    QVERIFY(!rowOf(m_a).isValid());
    QTRY_COMPARE(h.snackText(), QStringLiteral("Unarchived."));
    QTRY_VERIFY(h.shownIds().contains(m_a));
    // Undo archives the chat again, so it has to leave the chat list and return to this screen,
    // making two rows once more.
    clickUndo(h);
    QTRY_VERIFY(!h.shownIds().contains(m_a));
    QTRY_COMPARE(screen->model()->rowCount(), 2);

    // The menu's "Unarchive" does the same.
    runSync(screen->unarchive(screen->model()->chatAt(rowOf(m_b).row())));
    QCOMPARE(h.snackText(), QStringLiteral("Unarchived."));
    QCOMPARE(screen->model()->rowCount(), 1);
    QTRY_VERIFY(h.shownIds().contains(m_b));
}

// The moment is passed in, so the results do not depend on the clock. 2592000 seconds are 30 days,
// not a calendar month: from 31 January 2025, 28 days lead to 28 February and two more to 2 March.
// Without a duration the far date in 9999 is used, which stands for a mute without end.
void TestHomeActions::muteUntilValues()
{
    const QDateTime at(QDate(2025, 1, 31), QTime(10, 0), QTimeZone::utc());
    QCOMPARE(MuteChoices::muteUntilFor(2592000, at), QStringLiteral("2025-03-02T10:00:00.000Z"));
    QCOMPARE(MuteChoices::muteUntilFor(3600, at), QStringLiteral("2025-01-31T11:00:00.000Z"));
    QCOMPARE(MuteChoices::muteUntilFor(std::nullopt, at), QStringLiteral("9999-12-31T00:00:00.000Z"));
}

void TestHomeActions::mutedLabels()
{
    QCOMPARE(MuteChoices::mutedLabel("9999-12-31T00:00:00.000Z"), QStringLiteral("Muted forever"));
    // Any moment in the year 9999 counts as forever, not just the exact value written by
    // muteUntilFor(); 9998 is still shown as a date.
    QCOMPARE(MuteChoices::mutedLabel("9999-06-01T00:00:00.000Z"), QStringLiteral("Muted forever"));
    const QString in9998 = MuteChoices::mutedLabel("9998-06-01T12:00:00.000Z");
    // Noon UTC on 1 June can be 1 or 2 June locally but is June in every time zone, so only the
    // month is compared.
    QVERIFY2(in9998.startsWith(QStringLiteral("Muted until Jun ")), qPrintable(in9998));
    const QDateTime local(QDate(2026, 3, 5), QTime(14, 7), QTimeZone::systemTimeZone());
    // The local time is turned into UTC and mutedLabel() turns it back, so the expected text holds
    // whatever time zone the machine uses.
    const QString label = MuteChoices::mutedLabel(MuteChoices::isoUtc(local));
    // Both clock styles are accepted, since the 12 or 24 hour form depends on the system.
    QVERIFY2(label == QStringLiteral("Muted until Mar 5, 2:07 PM") ||
                 label == QStringLiteral("Muted until Mar 5, 14:07"),
             qPrintable(label));
}

void TestHomeActions::customMoments()
{
    const QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::systemTimeZone());
    // The chosen moment must lie strictly after now: with now at 12:00, both 11:00 and 12:00
    // itself give no value, while 18:30 on the same day is accepted.
    QCOMPARE(MuteChoices::customMuteUntil(now.date(), QTime(11, 0), now), std::nullopt);
    QCOMPARE(MuteChoices::customMuteUntil(now.date(), QTime(12, 0), now), std::nullopt);
    const std::optional<QString> later = MuteChoices::customMuteUntil(now.date(), QTime(18, 30), now);
    QVERIFY(later);
    QCOMPARE(*later, MuteChoices::isoUtc(QDateTime(now.date(), QTime(18, 30), QTimeZone::systemTimeZone())));
}

// Supplies main() with an application object and runs the private slots as tests. The moc output
// is included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestHomeActions)
#include "tst_home_actions.moc"
