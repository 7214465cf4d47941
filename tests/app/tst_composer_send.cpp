// The composer of a conversation against the fake server: formatted text on
// the wire and back in the thread, long texts, replies and edits, forwards,
// slow mode, drafts and scheduled messages.
#include "AppScope.h"
#include "FakeMedia.h"
#include "ScreenShot.h"
#include "StoreEventHarness.h"
#include "services/session/SessionService.h"

#include "core/TextCounting.h"
#include "core/net/ApiException.h"
#include "core/storage/SecurePrivateFolder.h"
#include "features/composer/ChatComposer.h"
#include "features/composer/ComposerTextEdit.h"
#include "features/composer/ConversationComposer.h"
#include "features/composer/EmojiSuggestions.h"
#include "features/composer/EntityTextController.h"
#include "features/composer/MentionSuggestions.h"
#include "features/composer/ScheduledBanner.h"
#include "features/composer/SlowModeTimer.h"
#include "services/chats/DraftSaver.h"
#include "services/chats/LocalDrafts.h"
#include "services/chats/MessageWindow.h"
#include "services/chats/SlowMode.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/text/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtGui/QAction>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QWheelEvent>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <sys/stat.h>

using namespace StoreJson;
using namespace Qt::StringLiterals;

namespace {

// "/messages" of the fake server: keeps every posted body and answers with a
// stored message that carries the posted text, entities and media.
struct FakeThread {
    // Held by reference, so the harness has to outlive the thread; the tests declare it first for
    // that reason.
    StoreEventHarness &h;
    // Bodies stand in the order the posts arrived, refused ones included, so a test can count the
    // attempts as well as read what was sent.
    QList<QJsonObject> bodies;
    // Raised before each stored answer, so the first one is "s11" with sequence 11. That lies
    // above the sequences the tests load by hand next to this thread, and the new message
    // therefore sorts to the end of the window.
    qint64 sequence = 10;
    // While set, each post gets this answer and nothing is stored, so the sequence does not move.
    // It may be set after construction, because the handler reads it anew for each request.
    std::optional<FakeResponse> refusal;

    explicit FakeThread(StoreEventHarness &harness) : h(harness)
    {
        // The handler keeps a pointer to this object, so a FakeThread must stay where it was built
        // and live as long as posts may arrive. Copying it would leave the handler filling the
        // first one.
        h.server().route("POST", "/api/v1/chats/{id}/messages", [this](const FakeRequest &r) {
            const QJsonObject body = r.jsonObject();
            bodies.append(body);
            if (refusal)
                return *refusal;
            ++sequence;
            // The client's own id goes back with the answer, which lets the stored message be
            // matched to the send it came from instead of standing beside it as a second one.
            QJsonObject extra{{"body", body.value("body")},
                              {"client_message_id", body.value("client_message_id")}};
            // A text posted without entities is answered without the key, not with an empty list,
            // so the round trip also keeps the difference between absent and empty.
            if (body.contains("entities"))
                extra.insert("entities", body.value("entities"));
            return FakeResponse::data(
                message("s" + QString::number(sequence), r.param("id"), "u1", sequence, extra));
        });
    }
};

// Builds the expected wire form with the same toJson the entities have in the app, so it proves
// which entities are sent and in what order. The literal key names are checked by the tests that
// compare with a JSON array written out by hand.
QJsonArray entitiesOf(const QList<TextEntity> &entities)
{
    QJsonArray all;
    for (const TextEntity &entity : entities)
        all.append(entity.toJson());
    return all;
}

// The chat must be one that was given to the harness at start: the result of the lookup is
// dereferenced without a check. A copy is returned, so later changes in the store do not reach it.
Chat chatOf(StoreEventHarness &h, const QString &id)
{
    return *h.store->chatById(id);
}

} // namespace

// Qt Test runs these private slots as separate tests in the order declared. A slot ending in _data
// is not a test of its own: it fills the table of rows for the slot of the same name, which then
// runs once for each row.
class TestComposerSend : public QObject {
    Q_OBJECT
private slots:
    void everyKindRoundTrips();
    void typedBoldGoesOutWithReply();
    void editSavesAndGivesBackTheDraft();
    void arrowUpEditsTheLastOwnText();
    void sendOptionsByKeyboard_data();
    void sendOptionsByKeyboard();
    void linkPreviewChipDismissed();
    void longTextSplitsInOrder();
    void longTextAsPrivateFile();
    void slowModeCountsDownAndRefuses();
    void slowModeFromRefusal();
    void slowModeRules();
    void draftSavedAndRestored();
    void olderSaveNeverRemovesNewerDraft();
    void scheduledKeepsTopicAndEntities();
    void scheduledLineFitsItsRow();
    void forwardFailuresAreReported();
    void forwardEndsAnEdit();
    void scheduleRefusalsAreTold();
    void mentionSuggestionsSearchOnce();
    void mentionJumpWalksTheList();
    void mentionJumpTurnsASpinnerWhileLoading();
    void mentionSearchFailsRetriesAndDropsLateAnswers();
    void emojiStripWaitsUntilTextMayBeSent();
    void wordsFollowAnyUnicodeSpace_data();
    void wordsFollowAnyUnicodeSpace();
};

// Sends one text with a range of each kind the composer makes and compares the same list at three
// points: in the controller, in the posted body and in the row the thread shows. The text
// "abcdefgh link Anna" has "link" at 9 to 12 and "Anna" at 14 to 17, which gives the offsets of
// the last two ranges.
void TestComposerSend::everyKindRoundTrips()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"type", "direct"}})}));
    h.loadWindow("c1", {});
    FakeThread thread(h);
    ConversationComposer cc(h.store.get(), h.fx.api.get(), nullptr, "c1", std::nullopt);
    cc.setChat(chatOf(h, "c1"));
    const QList<TextEntity> kinds{
        {.type = "bold", .offset = 0, .length = 1},
        {.type = "italic", .offset = 1, .length = 1},
        {.type = "spoiler", .offset = 4, .length = 1},
        {.type = "code", .offset = 5, .length = 1},
        {.type = "pre", .offset = 6, .length = 2, .language = u"cpp"_s},
        {.type = "text_link", .offset = 9, .length = 4, .url = u"https://example.com"_s},
        {.type = "mention", .offset = 14, .length = 4, .userId = u"u2"_s},
    };
    // Kinds the composer does not make are left out of a text set in.
    QList<TextEntity> given = kinds;
    // Put in at their places by offset, so the list stays sorted: after both inserts the offsets
    // run 0, 1, 2, 3, 4 and on. Only the kind can then be the reason these two are dropped.
    given.insert(2, {.type = "underline", .offset = 2, .length = 1});
    given.insert(3, {.type = "strikethrough", .offset = 3, .length = 1});
    cc.controller()->setWithEntities(u"abcdefgh link Anna"_s, given);
    QCOMPARE(cc.controller()->entities(), kinds);
    runSync(cc.send());
    // The end of send() is not taken as proof that the post has reached the server, so the test
    // waits for the body itself before it looks inside.
    QVERIFY(QTest::qWaitFor([&] { return thread.bodies.size() == 1; }, kTestConditionLimitMs));
    QCOMPARE(thread.bodies.first().value("entities").toArray(), entitiesOf(kinds));
    // Once no outgoing text is left for the chat, the last row is the message the server answered
    // with. Read earlier, it could still be the local pending one, and the comparison would say
    // nothing about the way back.
    QVERIFY(
        QTest::qWaitFor([&] { return h.store->outgoingTextsFor("c1").isEmpty(); }, kTestConditionLimitMs));
    const Message shown = h.store->window(ThreadKey("c1"))->rows().last();
    QCOMPARE(shown->entities.value_or(QList<TextEntity>()), kinds);
    // Index 4 is the "pre" range. Its language is compared once more by itself, so a loss of that
    // one field shows by name.
    QCOMPARE(shown->entities->at(4).language, std::optional<QString>(u"cpp"_s));
    QVERIFY(cc.controller()->text().isEmpty());
}

// Goes by real key presses from typing to sending, so it covers the selection, the trimming of the
// text and the shift of the entity offsets that the trimming calls for.
void TestComposerSend::typedBoldGoesOutWithReply()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"type", "direct"}})}));
    h.loadWindow("c1", {message("m3", "c1", "u2", 3, {{"body", "Ready?"}})});
    FakeThread thread(h);
    ConversationComposer cc(h.store.get(), h.fx.api.get(), nullptr, "c1", std::nullopt);
    cc.setChat(chatOf(h, "c1"));
    cc.show();
    cc.replyTo(h.store->window(ThreadKey("c1"))->rows().first(), u"Bob"_s, QColor());
    ComposerTextEdit *field = cc.composer()->field();
    QTest::keyClicks(field, u"  so bold  "_s);
    // The typed text is 11 long with the caret at its end. Two plain steps left pass the trailing
    // spaces to 9, and four with Shift reach 5, so the selection is 5 to 9: the word "bold".
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(field, Qt::Key_Left, i < 2 ? Qt::NoModifier : Qt::ShiftModifier);
    // The field has no formatting chords of its own: they pass on and leave
    // the text plain; bold comes from the composer's menu.
    const QList<std::pair<Qt::Key, Qt::KeyboardModifiers>> chords{
        {Qt::Key_B, Qt::ControlModifier},
        {Qt::Key_I, Qt::ControlModifier},
        {Qt::Key_U, Qt::ControlModifier},
        {Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_B, Qt::MetaModifier}};
    // The events are built by hand because QTest::keyClick does not tell whether a press was
    // accepted. An ignored press is offered to the parent widgets in turn, so one that is still
    // ignored at the end was not taken by the composer around the field either.
    for (const auto &[key, modifiers] : chords) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(field, &press);
        QVERIFY2(!press.isAccepted(), qPrintable(QKeySequence(key | modifiers).toString()));
    }
    QVERIFY(cc.controller()->entities().isEmpty());
    // Works on the selection made above, which the chords must have left as it was. With the
    // selection lost, the bold range in the posted body would not be there.
    cc.controller()->toggle(u"bold"_s);
    // Drops the selection and puts the caret behind the text, so that Return meets the field as it
    // is after ordinary typing.
    QTest::keyClick(field, Qt::Key_End);
    QVERIFY(cc.composer()->findChild<QToolButton *>("send-button")->isVisible());
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return thread.bodies.size() == 1; }, kTestConditionLimitMs));
    const QJsonObject body = thread.bodies.first();
    QCOMPARE(body.value("body").toString(), u"so bold"_s);
    QCOMPARE(body.value("reply_to_message_id").toString(), u"m3"_s);
    // In the field bold starts at 5. Sending trims the two leading spaces, so the offset becomes 5
    // - 2 = 3 while the length stays 4. The outer parentheses keep the commas of the braces from
    // being read as further macro arguments.
    QCOMPARE(body.value("entities").toArray(),
             (QJsonArray{QJsonObject{{"type", "bold"}, {"offset", 3}, {"length", 4}}}));
    // The composer is empty again and the reply bar is gone.
    QVERIFY(cc.controller()->text().isEmpty());
    QVERIFY(!cc.composer()->inputs().replyTo);
    // The main button is the microphone again.
    QCOMPARE(cc.composer()->findChild<QToolButton *>("send-button")->toolTip(), u"Record voice message"_s);
}

// The dismissal belongs to one message: it goes out as a flag with that message and must be
// forgotten after the send, or later links would silently lose their preview too.
void TestComposerSend::linkPreviewChipDismissed()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"type", "direct"}})}));
    h.loadWindow("c1", {});
    FakeThread thread(h);
    ConversationComposer cc(h.store.get(), h.fx.api.get(), nullptr, "c1", std::nullopt);
    cc.setChat(chatOf(h, "c1"));
    cc.show();
    // The chip exists from the start and is only shown or hidden, so this pointer serves for the
    // whole test. Its visibility can be asked because the composer itself was shown before.
    auto *chip = cc.findChild<QWidget *>("link-preview-chip");
    // The address is typed without a scheme and with words on both sides, so the link has to be
    // found inside running text and not only when it begins with https.
    QTest::keyClicks(cc.composer()->field(), u"plan at example.com/trip ok"_s);
    QVERIFY(chip->isVisible());
    // The chip leads with the link icon.
    const QPixmap linkIcon = Icons::pixmap(u"link"_s, 18, colors().accent, chip->devicePixelRatioF());
    // The icon is known by its pixels. The expected pixmap is made with the same name, size,
    // colour and pixel ratio as the chip uses, since a difference in one of them would make the
    // images unequal.
    const auto labels = chip->findChildren<QLabel *>();
    QVERIFY(std::any_of(labels.cbegin(), labels.cend(),
                        [&](QLabel *label) { return label->pixmap().toImage() == linkIcon.toImage(); }));
    QTest::mouseClick(cc.findChild<QToolButton *>("dismiss-link-preview"), Qt::LeftButton);
    QVERIFY(!chip->isVisible());
    QTest::keyClick(cc.composer()->field(), Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return thread.bodies.size() == 1; }, kTestConditionLimitMs));
    QVERIFY(thread.bodies.first().value("no_link_preview").toBool());
    // The next message may have its preview again.
    QTest::keyClicks(cc.composer()->field(), u"https://example.org"_s);
    QVERIFY(chip->isVisible());
}

// Follows an edit through a refusal and then a success. A text already in the field when the edit
// starts is put aside, must survive the failed save, and comes back only when the edit is over.
void TestComposerSend::editSavesAndGivesBackTheDraft()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"type", "direct"}})}));
    h.loadWindow("c1", {message("m5", "c1", "u1", 5, {{"body", "typo"}})});
    QList<QJsonObject> edits;
    // The first save is refused and the second accepted; the handler reads the flag at each
    // request, so no second route is needed.
    bool refuse = true;
    h.server().route("PATCH", "/api/v1/chats/{id}/messages/{mid}", [&](const FakeRequest &r) {
        edits.append(r.jsonObject());
        if (refuse)
            return FakeResponse::error(403, "edit_time_expired", "This message can no longer be edited.");
        return FakeResponse::data(message("m5", "c1", "u1", 5, {{"body", r.jsonObject().value("body")}}));
    });
    ConversationComposer cc(h.store.get(), h.fx.api.get(), nullptr, "c1", std::nullopt);
    cc.setChat(chatOf(h, "c1"));
    // This is the draft to be put aside. The edit replaces it in the field with "typo", the body
    // of the message.
    cc.controller()->setWithEntities(u"half a thought"_s);
    cc.startEdit(h.store->window(ThreadKey("c1"))->rows().first());
    QCOMPARE(cc.controller()->text(), u"typo"_s);
    QVERIFY(cc.composer()->inputs().editing);
    cc.controller()->setWithEntities(u"type"_s);
    // A refused save has to leave the edit open with the server's words shown, so the user can try
    // again. Closing it here would lose the changed text.
    runSync(cc.send());
    QCOMPARE(cc.errorText(), u"This message can no longer be edited."_s);
    QVERIFY(cc.composer()->inputs().editing);
    refuse = false;
    runSync(cc.send());
    // One request for the refused try and one for the accepted one: send() made no retry by
    // itself, and while an edit is open it goes to PATCH and not to the route for new messages.
    QCOMPARE(edits.size(), 2);
    QVERIFY(!cc.composer()->inputs().editing);
    QCOMPARE(cc.controller()->text(), u"half a thought"_s);
    QVERIFY(cc.errorText().isEmpty());
}

void TestComposerSend::arrowUpEditsTheLastOwnText()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"type", "group"}})}));
    // Newest first, what ArrowUp passes over: a deleted text, a moderated
    // one, a location, someone else's text.
    h.loadWindow("c1",
                 {message("m3", "c1", "u1", 3, {{"body", "see you at 5"}}),
                  message("m4", "c1", "u2", 4, {{"body", "ok"}}),
                  message("m5", "c1", "u1", 5,
                          {{"type", "location"},
                           {"body", QJsonValue()},
                           {"location", QJsonObject{{"lat", 1.0}, {"lng", 2.0}}}}),
                  message("m6", "c1", "u1", 6, {{"body", "hidden"}, {"moderation", "removed"}}),
                  message("m7", "c1", "u1", 7, {{"body", "gone"}, {"deleted_at", "2026-01-02T10:00:00Z"}})});
    ConversationComposer cc(h.store.get(), h.fx.api.get(), nullptr, "c1", std::nullopt);
    cc.setChat(chatOf(h, "c1"));
    ComposerTextEdit *field = cc.composer()->field();

    // Not with text in the field, nor with a modifier.
    cc.controller()->setWithEntities(u"draft"_s);
    // The field holds "draft", so ArrowUp has to stay a caret key here. If it opened an edit, the
    // text "draft" would be replaced and the comparison below would fail.
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Up, Qt::ShiftModifier);
    QVERIFY(!cc.composer()->inputs().editing);
    QCOMPARE(cc.controller()->text(), u"draft"_s);
    cc.controller()->setWithEntities({});
    // The field is empty now, so only the Control key can be what keeps the edit from opening.
    QTest::keyClick(field, Qt::Key_Up, Qt::ControlModifier);
    QVERIFY(!cc.composer()->inputs().editing);

    // The search goes from the newest message back: m7 is deleted, m6 removed by moderation, m5
    // has no text, m4 is by u2, so m3 is the one opened.
    QTest::keyClick(field, Qt::Key_Up);
    QVERIFY(cc.composer()->inputs().editing);
    QCOMPARE(cc.controller()->text(), u"see you at 5"_s);
    // The edit strip is the one a menu's edit opens: Escape closes it.
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!cc.composer()->inputs().editing);
    QVERIFY(cc.controller()->text().isEmpty());

    // While an edit is open, ArrowUp in its emptied field keeps that edit.
    cc.startEdit(h.store->window(ThreadKey("c1"))->rows().at(2));
    // The edit is on the row at index 2, the location m5, not on the message ArrowUp would choose.
    // If the key searched again, "see you at 5" would appear in the field; that it stays empty
    // shows the open edit was left alone.
    cc.controller()->setWithEntities({});
    QTest::keyClick(field, Qt::Key_Up);
    QVERIFY(cc.controller()->text().isEmpty());

}

void TestComposerSend::sendOptionsByKeyboard_data()
{
    QTest::addColumn<bool>("menuKey");
    // How many entries lie above the wanted one. The test presses Down once more than this,
    // because the first press only moves onto the first entry: 0 gives one press and "Send without
    // sound", 1 gives two and "Schedule message".
    QTest::addColumn<int>("downs");
    QTest::addColumn<bool>("scheduled");
    QTest::newRow("menu key, send without sound") << true << 0 << false;
    QTest::newRow("shift+F10, schedule message") << false << 1 << true;
}

// Tab from the field to the send button, the menu key (which the platform
// turns into a keyboard context menu) or Shift+F10 opens the send options
// at the button, arrows and Enter choose, Escape leaves them.
void TestComposerSend::sendOptionsByKeyboard()
{
    QFETCH(bool, menuKey);
    QFETCH(int, downs);
    QFETCH(bool, scheduled);
    EntityTextController controller;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *composer = new ChatComposer(&controller);
    layout->addWidget(composer);
    ComposerInputs inputs;
    // Stands in for typed text: the composer takes from its inputs whether there is something to
    // send, so the send button can be reached while the field is empty.
    inputs.hasContent = true;
    composer->setInputs(inputs);
    window.resize(480, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Key focus exists only in the active window, and a test window is not sure to become active
    // by being shown. The walk with Tab needs the field as its known starting point, hence the
    // wait that follows.
    QApplication::setActiveWindow(&window);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(composer->field()));
    // The first argument of this signal tells whether the message goes without sound; it is
    // checked below. The two spies together also show that one choice never fires both signals.
    QSignalSpy silent(composer, &ChatComposer::sendRequested);
    QSignalSpy schedule(composer, &ChatComposer::scheduleRequested);

    auto *send = composer->findChild<QToolButton *>(u"send-button"_s);
    QVERIFY(send && send->isVisible());
    // Walks on however many controls lie between the field and the button, so a new one in between
    // does not break the test. A Tab that leaves the focus where it is ends the test instead of
    // repeating for ever.
    while (QApplication::focusWidget() != send) {
        QWidget *before = QApplication::focusWidget();
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != before);
    }
    // Opens the menu in the way the row asks for and returns it, or null when no popup is up or
    // the popup is not a menu. It is used twice, so both the choice and the escape start from a
    // freshly opened menu.
    const auto open = [&] {
        if (menuKey) {
            // Where the platform puts it: at the pointer, far from the button.
            QContextMenuEvent press(QContextMenuEvent::Keyboard, QPoint(-300, -300), QPoint(-300, -300));
            QApplication::sendEvent(send, &press);
        } else {
            QTest::keyClick(send, Qt::Key_F10, Qt::ShiftModifier);
        }
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    };
    QMenu *menu = open();
    QVERIFY(menu);
    QCOMPARE(menu->objectName(), u"send-options"_s);
    // The menu has to cover the middle of the button even though the context menu event names a
    // point at -300, -300. For a keyboard request the position in the event is therefore not used.
    QVERIFY(menu->geometry().contains(send->mapToGlobal(send->rect().center())));
    QStringList labels;
    for (QAction *action : menu->actions())
        labels.append(action->text());
    QCOMPARE(labels, (QStringList{u"Send without sound"_s, u"Schedule message"_s}));
    // Both entries are 48 px rows.
    for (QAction *action : menu->actions())
        QCOMPARE(menu->actionGeometry(action).height(), 48);
    for (int i = 0; i <= downs; ++i)
        QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    // Which signal comes is decided by the row, and the other one must stay silent. The signal is
    // waited for, since the choice may be carried out after the key press has returned.
    if (scheduled) {
        QTRY_COMPARE(schedule.size(), 1);
        QCOMPARE(silent.size(), 0);
    } else {
        QTRY_COMPARE(silent.size(), 1);
        QCOMPARE(silent.first().first().toBool(), true);
        QCOMPARE(schedule.size(), 0);
    }
    // Escape closes the menu without choosing.
    QTRY_VERIFY(!QApplication::activePopupWidget());
    // Opened only after the first popup is gone; otherwise activePopupWidget() could hand back the
    // menu that is just closing.
    menu = open();
    QVERIFY(menu);
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    // The total over both signals is still the one from the first choice, so Escape added neither
    // a send nor a schedule.
    QCOMPARE(silent.size() + schedule.size(), 1);
}

void TestComposerSend::longTextSplitsInOrder()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"type", "direct"}})}));
    h.loadWindow("c1", {});
    FakeThread thread(h);
    ConversationComposer cc(h.store.get(), h.fx.api.get(), nullptr, "c1", std::nullopt);
    cc.setChat(chatOf(h, "c1"));
    int asked = 0;
    std::pair<qsizetype, int> askedFor;
    // Empty means the question was dismissed. Otherwise the first part tells whether to send the
    // text as a file and the second gives the file name, which is left empty here because the text
    // is to go in parts.
    std::optional<std::pair<bool, QString>> answer;
    // Replaces the dialog, so the test runs without a modal window. The composer passes the length
    // of the text, whether a file is allowed and the number of messages a split would make.
    cc.setLongMessageAsk([&](qsizetype length, bool, int parts) {
        ++asked;
        askedFor = {length, parts};
        return answer;
    });
    // 3000 letters, one line break and 1999 letters make 5000, more than the 4096 that go as one
    // message, so two parts are offered. The cut is made at the line break and not at 4096, and
    // the break itself is in neither part.
    const QString text = QString(3000, u'a') + u"\n"_s + QString(1999, u'b');
    cc.controller()->setWithEntities(text);
    runSync(cc.send()); // dismissed: nothing goes, the text stays
    QCOMPARE(asked, 1);
    QCOMPARE(askedFor, (std::pair<qsizetype, int>{5000, 2}));
    QCOMPARE(cc.controller()->text(), text);
    answer = std::pair{false, QString()};
    runSync(cc.send());
    QVERIFY(QTest::qWaitFor([&] { return thread.bodies.size() == 2; }, kTestConditionLimitMs));
    QCOMPARE(thread.bodies.at(0).value("body").toString(), QString(3000, u'a'));
    QCOMPARE(thread.bodies.at(1).value("body").toString(), QString(1999, u'b'));
    // Exactly the limit goes without a question.
    cc.controller()->setWithEntities(QString(4096, u'x'));
    // The limit is inclusive: 4096 characters do not raise the question, so the count stays at 2,
    // one for the dismissed send and one for the split.
    runSync(cc.send());
    QCOMPARE(asked, 2);
}

void TestComposerSend::longTextAsPrivateFile()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"type", "direct"}})}));
    h.loadWindow("c1", {});
    FakeMedia media(h.server());
    FakeThread thread(h);
    ConversationComposer cc(h.store.get(), h.fx.api.get(), nullptr, "c1", std::nullopt);
    cc.setChat(chatOf(h, "c1"));
    // Hands the permission back as the choice. Were files not allowed in this chat, the answer
    // would mean a split, no outgoing media would appear and the next checks would fail.
    cc.setLongMessageAsk([](qsizetype, bool allowFile, int) {
        return std::optional(std::pair{allowFile, u"Notes.txt"_s});
    });
    // Four characters over the limit of 4096, enough to raise the question.
    const QString text = QString(4100, u'z');
    cc.controller()->setWithEntities(text);
    runSync(cc.send());
    // Looked at right after send(), while the upload is still listed; the path and the folder have
    // to be read now, because both are gone once the message is through.
    QCOMPARE(h.store->outgoingMedia().size(), 1);
    const QString file = h.store->outgoingMedia().first().file;
    const QString folder = QFileInfo(file).absolutePath();
    QCOMPARE(QFileInfo(file).fileName(), u"Notes.txt"_s);
    // Inside the app's own folder, not loose in the shared temporary folder.
    QVERIFY2(folder.startsWith(SecurePrivateFolder::defaultRoot() + u"/kestrano-message-"_s),
             qPrintable(folder));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // The mask cuts off the bits for the file type and leaves the permissions. 0700 lets only the
    // owner list or enter the folder, which matters because the text of a private message lies in
    // it as a plain file.
    QCOMPARE(int(info.st_mode & 0777), 0700);
    QVERIFY(cc.controller()->text().isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return thread.bodies.size() == 1; }, kTestConditionLimitMs));
    QCOMPARE(thread.bodies.first().value("type").toString(), u"document"_s);
    // The folder was made for this one message, so it has to be removed with the file after the
    // post. The wait is needed because that happens some time after the server has the body.
    QVERIFY(QTest::qWaitFor([&] { return !QFileInfo::exists(folder); }, kTestConditionLimitMs));
}

void TestComposerSend::slowModeCountsDownAndRefuses()
{
    StoreEventHarness h;
    // Sent 10 seconds ago under a limit of 30, so 20 seconds are left. The ISO form drops the
    // milliseconds, which can make the message look up to one second older than it is.
    const QString sent = QDateTime::currentDateTimeUtc().addSecs(-10).toString(Qt::ISODate);
    // The wait counts from the send, however long setting up takes here.
    QElapsedTimer since;
    since.start();
    QVERIFY(h.start({chat("g1", {{"slow_mode_seconds", 30}, {"my_role", "member"}})}));
    h.loadWindow("g1", {message("m1", "g1", "u1", 1, {{"created_at", sent}})});
    FakeThread thread(h);
    ConversationComposer cc(h.store.get(), h.fx.api.get(), nullptr, "g1", std::nullopt);
    cc.setChat(chatOf(h, "g1"));
    // Nothing has been sent from this composer, so the wait has to be worked out from the user's
    // own newest message in the loaded window. This call tells the composer that the window is
    // there to be read.
    cc.threadLoaded();
    const auto left = cc.slowLeft();
    const auto atMost = std::chrono::seconds(20);
    // The lower bound gives way by the time really spent since the start, plus two seconds for the
    // dropped milliseconds and the steps not measured. A slow machine therefore does not fail the
    // test.
    const auto atLeast = atMost - std::chrono::milliseconds(since.elapsed()) - std::chrono::seconds(2);
    QVERIFY(left && *left > atLeast && *left <= atMost);
    auto *chip = cc.findChild<SlowModeTimer *>("slow-mode-timer");
    QVERIFY(!chip->isHidden());
    const QString first = chip->label();
    // Only values from 0:00 to 0:20 fit. The exact one depends on the time spent so far, so the
    // test takes the first label as it is and then waits for it to change, which proves that the
    // countdown runs.
    QVERIFY2(QRegularExpression(u"^0:[01][0-9]$|^0:20$"_s).match(first).hasMatch(), qPrintable(first));
    QVERIFY(QTest::qWaitFor([&] { return chip->label() != first; }, kTestConditionLimitMs));
    cc.controller()->setWithEntities(u"too soon"_s);
    runSync(cc.send());
    // That something does not happen cannot be waited for by a condition, so a wrongly sent post
    // gets 100 ms to arrive before the list is checked.
    QTest::qWait(100);
    QVERIFY(thread.bodies.isEmpty());
    QCOMPARE(cc.controller()->text(), u"too soon"_s);
    // An edit is not held back by slow mode.
    QVERIFY(cc.composer()->findChild<QToolButton *>("send-button")->isHidden());
}

// The user is an admin, whom slow mode does not hold back by role, so the composer has no wait of
// its own to start with. The one found after the send can only come from the server's refusal.
void TestComposerSend::slowModeFromRefusal()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("g1", {{"slow_mode_seconds", 30}, {"my_role", "admin"}})}));
    h.loadWindow("g1", {});
    FakeThread thread(h);
    // The text has two numbers and the first one counts. 45 also differs from the chat's own 30
    // seconds, so the result shows which source was used.
    thread.refusal = FakeResponse::error(429, "slow_mode", "Wait 45 seconds, then 12 more.");
    ConversationComposer cc(h.store.get(), h.fx.api.get(), nullptr, "g1", std::nullopt);
    cc.setChat(chatOf(h, "g1"));
    cc.controller()->setWithEntities(u"hello"_s);
    runSync(cc.send());
    QVERIFY(QTest::qWaitFor([&] { return cc.slowLeft().has_value(); }, kTestConditionLimitMs));
    // The countdown is already running when it is read, so up to two seconds may be gone, but it
    // can never be above the 45 the server named.
    QVERIFY(*cc.slowLeft() > std::chrono::seconds(43) && *cc.slowLeft() <= std::chrono::seconds(45));
}

void TestComposerSend::slowModeRules()
{
    // Lays the given fields over a default group and parses the result as a server answer, so the
    // rules are tried on chats as they really arrive, with absent fields left absent.
    const auto group = [](const QJsonObject &extra) {
        return Chat::fromJson(JsonValue::fromQt(merged(chat("g"), extra)));
    };
    QVERIFY(SlowMode::applies(group({{"slow_mode_seconds", 30}, {"my_role", "member"}})));
    QVERIFY(!SlowMode::applies(group({{"slow_mode_seconds", 30}, {"my_role", "admin"}})));
    // Ownership counts apart from the role: a user listed as a plain member is still free of the
    // wait when is_owner is set.
    QVERIFY(
        !SlowMode::applies(group({{"slow_mode_seconds", 30}, {"my_role", "member"}, {"is_owner", true}})));
    QVERIFY(!SlowMode::applies(group({{"my_role", "member"}})));
    // Seconds are rounded up, so the label never shows 0:00 while a wait is left: 59.2 seconds
    // become 60 and read 1:00, and 0.4 seconds read 0:01.
    QCOMPARE(SlowMode::label(std::chrono::milliseconds(59200)), u"1:00"_s);
    QCOMPARE(SlowMode::label(std::chrono::milliseconds(400)), u"0:01"_s);
    QCOMPARE(SlowMode::label(std::chrono::seconds(754)), u"12:34"_s);
    // There is no part for hours; the minutes just go on past 59.
    QCOMPARE(SlowMode::label(std::chrono::hours(1)), u"60:00"_s);
    const auto refusal = [](const QString &code, const QString &text) {
        return std::make_exception_ptr(ApiException(429, code, text));
    };
    // A refusal without a number falls back on the chat's own interval, here 30 seconds. Without
    // that interval, as in the next check, there is no wait to show.
    QCOMPARE(SlowMode::waitFrom(refusal("slow_mode", "no number"), 30),
             std::optional(std::chrono::milliseconds(30000)));
    QCOMPARE(SlowMode::waitFrom(refusal("slow_mode", "no number"), std::nullopt), std::nullopt);
    // The code decides before the text is read: another refusal is not taken for slow mode,
    // although it names a number and a fallback is given.
    QCOMPARE(SlowMode::waitFrom(refusal("antispam", "wait 5"), 30), std::nullopt);
}

// Takes a draft through its places in turn: from the server into the field, from the field to the
// server, out of a closing composer, and from the local copy when that has not reached the server
// yet.
void TestComposerSend::draftSavedAndRestored()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("d1", {{"type", "direct"}, {"draft", QJsonObject{{"body", "from the server"}}}}),
                     chat("d2", {{"type", "direct"}})}));
    QStringList saved;
    // Each save is noted as chat and text in one string, so a save under the wrong chat would show
    // as well.
    h.server().route("PUT", "/api/v1/chats/{id}/draft", [&](const FakeRequest &r) {
        saved.append(r.param("id") + ":" + r.jsonObject().value("body").toString());
        return FakeResponse::noContent();
    });
    {
        ConversationComposer cc(h.store.get(), h.fx.api.get(), nullptr, "d1", std::nullopt);
        cc.setChat(chatOf(h, "d1"));
        QVERIFY(QTest::qWaitFor([&] { return cc.controller()->text() == u"from the server"_s; },
                                kTestConditionLimitMs));
    }
    {
        ConversationComposer cc(h.store.get(), h.fx.api.get(), nullptr, "d2", std::nullopt);
        cc.setChat(chatOf(h, "d2"));
        cc.show();
        QTest::keyClicks(cc.composer()->field(), u"see you"_s);
        // Seven key presses lead to one request at this point: the composer gathers the typing and
        // saves after a pause instead of at each key.
        QVERIFY(QTest::qWaitFor([&] { return saved.size() == 1; }, kTestConditionLimitMs));
        // Only the chat is compared, so a save that fell in the middle of the typing passes as
        // well.
        QCOMPARE(saved.first().left(3), u"d2:"_s);
        // Once the server has it, the local copy goes.
        QVERIFY(
            QTest::qWaitFor([&] { return !runSync(LocalDrafts::read("u1", ThreadKey("d2"))).has_value(); },
                            kTestConditionLimitMs));
        // Typed and left at once: saved when the screen goes.
        QTest::keyClicks(cc.composer()->field(), u" soon"_s);
    }
    // By now the composer is gone, so the second save must have been started while it closed and
    // be able to finish without it.
    QVERIFY(QTest::qWaitFor([&] { return saved.size() == 2; }, kTestConditionLimitMs));
    // Offline: the copy stays pending and wins over the server's on the next opening.
    h.server().route("PUT", "/api/v1/chats/{id}/draft", [&](const FakeRequest &) {
        return FakeResponse::error(503, "unavailable", "Try later.");
    });
    // The last argument marks the copy as not yet accepted by the server. The chat still carries
    // "from the server", so the two drafts compete and only this mark can decide for the local
    // one.
    runSync(LocalDrafts::write("u1", ThreadKey("d1"), u"written offline"_s, true));
    ConversationComposer again(h.store.get(), h.fx.api.get(), nullptr, "d1", std::nullopt);
    again.setChat(chatOf(h, "d1"));
    QVERIFY(QTest::qWaitFor([&] { return again.controller()->text() == u"written offline"_s; },
                            kTestConditionLimitMs));
}

// A save that succeeds removes the local copy, as the server then has it. The danger is a slow
// older save that finishes after newer text was written and removes that text; this test sets up
// just this order.
void TestComposerSend::olderSaveNeverRemovesNewerDraft()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("e1", {{"type", "direct"}})}));
    QStringList arrived;
    h.server().route("PUT", "/api/v1/chats/{id}/draft", [&](const FakeRequest &r) {
        const QString text = r.jsonObject().value("body").toString();
        arrived.append(text);
        // The first save is answered well but 600 ms late, so the second text is queued and
        // flushed while it is still on its way. The second is refused, which leaves the local copy
        // as the only place that has it.
        if (text == u"first")
            return FakeResponse::noContent().withFault(FakeFault::delay(600));
        return FakeResponse::error(503, "unavailable", "Try later.");
    });
    DraftSaver saver(h.store.get(), "e1", std::nullopt);
    saver.queue(u"first"_s);
    saver.flush(u"first"_s);
    saver.queue(u"second"_s);
    saver.flush(u"second"_s);
    // Takes over the save that is still running, so the test can wait for its end instead of for a
    // fixed time. Both texts have arrived when it is done, so the second save was chained behind
    // the first and not sent beside it.
    std::optional<QCoro::Task<>> pending = saver.takePendingSave();
    QVERIFY(pending);
    runSync(std::move(*pending));
    // In the order typed: the server keeps the last text it accepted.
    QCOMPARE(arrived, (QStringList{u"first"_s, u"second"_s}));
    // The local copy must be the second text and still be marked as pending: the late success of
    // "first" was not allowed to clear it, and the refusal did not count as delivery.
    const std::optional<LocalDrafts::Draft> local = runSync(LocalDrafts::read("u1", ThreadKey("e1")));
    QVERIFY(local);
    QCOMPARE(local->body, u"second"_s);
    QVERIFY(local->pending);
}

void TestComposerSend::scheduledKeepsTopicAndEntities()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1")}));
    h.loadWindow("c1", {}, u"t7"_s);
    QList<QJsonObject> scheduled;
    const QDateTime at = QDateTime::currentDateTime().addSecs(120);
    // The list on the server is empty, so an entry in the banner comes from the answer to the POST
    // and not from a load.
    h.server().route("GET", "/api/v1/chats/{id}/scheduled", FakeResponse::data(QJsonArray{}));
    h.server().route("POST", "/api/v1/chats/{id}/scheduled", [&](const FakeRequest &r) {
        scheduled.append(r.jsonObject());
        return FakeResponse::data(QJsonObject{{"id", "sch1"},
                                              {"chat_id", "c1"},
                                              {"type", "text"},
                                              {"body", r.jsonObject().value("body")},
                                              {"send_at", r.jsonObject().value("send_at")}});
    });
    ConversationComposer cc(h.store.get(), h.fx.api.get(), nullptr, "c1", u"t7"_s);
    cc.setChat(chatOf(h, "c1"));
    // The text is trimmed as for an ordinary send: one leading space goes, so the bold range moves
    // from offset 1 to 0 and still covers "wake".
    cc.controller()->setWithEntities(u" wake up "_s, {{.type = "bold", .offset = 1, .length = 4}});
    runSync(cc.scheduleAt(at));
    QCOMPARE(scheduled.size(), 1);
    QCOMPARE(scheduled.first().value("topic_id").toString(), u"t7"_s);
    QCOMPARE(scheduled.first().value("body").toString(), u"wake up"_s);
    QCOMPARE(scheduled.first().value("entities").toArray(),
             (QJsonArray{QJsonObject{{"type", "bold"}, {"offset", 0}, {"length", 4}}}));
    QVERIFY(cc.controller()->text().isEmpty());
    // The banner lists it, and the reload is armed from the data: nothing
    // here was ever drawn.
    QVERIFY(!cc.isVisible());
    QCOMPARE(cc.waitingScheduled().size(), 1);
    QVERIFY(cc.scheduleReloadArmed());
    // Due in 120 seconds, the list is loaded again 20 seconds after that: 120000 + 20000 = 140000
    // ms. The margin gives the server time to post the message first.
    QCOMPARE(ScheduledBanner::reloadDelay(cc.waitingScheduled(), at.addSecs(-120)).count(), 140000);
    // Long overdue, the wait does not become negative or zero but stays at the 20 seconds, so an
    // entry that does not go away cannot cause loads without a pause.
    QCOMPARE(ScheduledBanner::reloadDelay(cc.waitingScheduled(), at.addSecs(3600)).count(), 20000);
    // Posted: its message carries the entry's id and it leaves the banner.
    QVERIFY(h.push("message.new",
                   message("p1", "c1", "u1", 1, {{"topic_id", "t7"}, {"client_message_id", "sch1"}})));
    // The pushed message has the entry's id, sch1, as its client id and lies in the same topic.
    // That alone takes the entry out, without a new load, and with nothing left to wait for the
    // reload is switched off.
    QVERIFY(QTest::qWaitFor([&] { return cc.waitingScheduled().isEmpty(); }, kTestConditionLimitMs));
    QVERIFY(!cc.scheduleReloadArmed());
    QCOMPARE(ScheduledBanner::kindLabel("voice"), u"Audio"_s);
    QCOMPARE(ScheduledBanner::kindLabel("document"), u"File"_s);
}

// A long scheduled text is cut with an ellipsis at the width its row has,
// and shows whole once the row is wide enough.
void TestComposerSend::scheduledLineFitsItsRow()
{
    ScheduledBanner banner;
    const QString body = u"Remember to bring the tent, the stove and the long rope for Saturday"_s;
    const QDateTime at(QDate(2026, 3, 5), QTime(14, 7));
    banner.setEntries({ScheduledMessage{u"s1"_s, u"text"_s, body, at}});
    banner.show();
    const auto line = [&] { return banner.findChild<ElidedLabel *>(); };
    QVERIFY(line());
    // The first width is too small for the text and the second has room to spare, so both outcomes
    // are met. The same banner is resized, which shows that a cut text becomes whole again.
    for (const int width : {240, 1200}) {
        banner.resize(width, banner.sizeHint().height());
        // Laid out: the line takes the row's width less the margins and the button.
        QTRY_VERIFY(line()->width() > width / 2 && line()->width() <= width);
        // Whether the text fits is measured with the label's own font and not assumed from the
        // width, since fonts differ between machines. The checks after it then hold for either
        // answer.
        const bool fits = line()->fontMetrics().horizontalAdvance(line()->fullText()) <= line()->width();
        QCOMPARE(line()->text() == line()->fullText(), fits);
        QCOMPARE(line()->text().endsWith(u'…'), !fits);
        QVERIFY(line()->fontMetrics().horizontalAdvance(line()->text()) <= line()->width());
    }
}

// A send with both a text and a forward posts the text first, and the forward depends on its
// success. Each of the two failures has to leave words in the error line.
void TestComposerSend::forwardFailuresAreReported()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"type", "direct"}}), chat("c9", {{"type", "direct"}})}));
    h.loadWindow("c1", {});
    FakeThread thread(h);
    thread.refusal = FakeResponse::error(403, "chat_write_forbidden", "You can't write in this chat.");
    int forwards = 0;
    h.server().route("POST", "/api/v1/chats/{id}/messages/forward", [&](const FakeRequest &) {
        ++forwards;
        return FakeResponse::error(403, "forward_forbidden", "Forwarding from this chat is off.");
    });
    ConversationComposer cc(h.store.get(), h.fx.api.get(), nullptr, "c1", std::nullopt);
    cc.setChat(chatOf(h, "c1"));
    const ForwardDraft draft{"c9", {"m1"}, u"Forward message"_s, u"Bob: hi"_s, false};
    cc.setForwardDraft(draft);
    // The field is still empty here: a waiting forward alone counts as content, so it can be sent
    // without a comment.
    QVERIFY(cc.composer()->inputs().hasContent);
    cc.controller()->setWithEntities(u"look"_s);
    runSync(cc.send());
    // The text failed, so the forward never left: said, not dropped.
    QVERIFY(QTest::qWaitFor([&] { return cc.errorText().contains(u"forwarded messages were not sent"_s); },
                            kTestConditionLimitMs));
    QCOMPARE(forwards, 0);
    cc.setForwardDraft(draft);
    // The thread still refuses texts, so a forward that reaches the server now was not held behind
    // one. This time the refusal is the forward's own, and the server's words are shown unchanged.
    runSync(cc.send());
    QCOMPARE(forwards, 1);
    QCOMPARE(cc.errorText(), u"Forwarding from this chat is off."_s);
}

void TestComposerSend::forwardEndsAnEdit()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"type", "direct"}})}));
    h.loadWindow("c1", {message("m5", "c1", "u1", 5, {{"body", "typo"}})});
    ConversationComposer cc(h.store.get(), h.fx.api.get(), nullptr, "c1", std::nullopt);
    cc.setChat(chatOf(h, "c1"));
    cc.controller()->setWithEntities(u"half a thought"_s);
    cc.startEdit(h.store->window(ThreadKey("c1"))->rows().first());
    QVERIFY(cc.composer()->inputs().editing);
    // An edit and a forward cannot be open together. Setting the forward closes the edit in the
    // same way as leaving it, so the text put aside at its start returns to the field and can go
    // along as a comment.
    cc.setForwardDraft({"c9", {"m1"}, u"Forward message"_s, u"Bob: hi"_s, false});
    QVERIFY(!cc.composer()->inputs().editing);
    QCOMPARE(cc.controller()->text(), u"half a thought"_s);
    QVERIFY(cc.composer()->inputs().hasContent);
}

void TestComposerSend::scheduleRefusalsAreTold()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1")}));
    h.loadWindow("c1", {});
    const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(600);
    h.server().route("GET", "/api/v1/chats/{id}/scheduled",
                     FakeResponse::data(QJsonArray{QJsonObject{{"id", "sch1"},
                                                               {"chat_id", "c1"},
                                                               {"type", "text"},
                                                               {"body", "later"},
                                                               {"send_at", at.toString(Qt::ISODate)}}}));
    h.server().route("POST", "/api/v1/chats/{id}/scheduled",
                     FakeResponse::error(400, "schedule_too_far", "Pick a time within a year."));
    h.server().route("DELETE", "/api/v1/chats/{id}/scheduled/{sid}",
                     FakeResponse::error(404, "not_found", "That message has already gone out."));
    QWidget window;
    auto *cc = new ConversationComposer(h.store.get(), h.fx.api.get(), nullptr, "c1", std::nullopt, &window);
    // The composer is not given this host; the two only share a window. Messages therefore reach
    // it by way of the window, which is why the composer needs a parent here, while other tests
    // build it alone.
    auto *snacks = new SnackBarHost(&window);
    snacks->setObjectName(u"snack-bar"_s);
    window.show();
    cc->setChat(chatOf(h, "c1"));
    runSync(cc->loadScheduled());
    QCOMPARE(cc->scheduled().size(), 1);
    // A refused schedule keeps the text and tells the server's words.
    cc->controller()->setWithEntities(u"remind me"_s);
    // The same moment in local time, as a date picker would give it. The refusal has to leave the
    // text in the field and add no entry to the list.
    runSync(cc->scheduleAt(at.toLocalTime()));
    QCOMPARE(snacks->currentText(), u"Pick a time within a year."_s);
    QCOMPARE(cc->controller()->text(), u"remind me"_s);
    QCOMPARE(cc->scheduled().size(), 1);
    // A refused cancel keeps the entry.
    runSync(cc->cancelScheduled(cc->scheduled().first()));
    // The entry stays although the answer is "not found": the list changes only after an accepted
    // cancel, and a later load or the posted message clears it.
    QCOMPARE(snacks->currentText(), u"That message has already gone out."_s);
    QCOMPARE(cc->scheduled().size(), 1);
}

void TestComposerSend::mentionSuggestionsSearchOnce()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("g1")}));
    QStringList queries;
    const auto member = [](const QString &id, const QString &name, const QJsonValue &username) {
        return QJsonObject{{"user", QJsonObject{{"id", id}, {"display_name", name}, {"username", username}}},
                           {"role", "member"},
                           {"joined_at", "2026-01-01T00:00:00Z"}};
    };
    h.server().route("GET", "/api/v1/groups/{id}/members", [&](const FakeRequest &r) {
        queries.append(r.queryItem("q"));
        // The answer is the same for each query and includes the user themself. That u1 does not
        // appear among the rows is thus the work of the card and not of the server.
        return FakeResponse::page(QJsonArray{member("u1", "Me", "me"), member("u5", "Annabel", QJsonValue()),
                                             member("u6", "Andy", "andy")});
    });
    // Member searches go through the account's group administration.
    SessionService session(nullptr, h.fx.api.get(), h.store.get());
    AppScope scope(nullptr, h.fx.api.get(), nullptr, nullptr, h.store.get(), &session);
    // The composer finds the member search through the current scope, so the scope has to be set
    // before the composer is built and a search is started.
    AppScope::setCurrent(&scope);
    ConversationComposer cc(h.store.get(), h.fx.api.get(), nullptr, "g1", std::nullopt);
    cc.setChat(chatOf(h, "g1"));
    cc.show();
    auto *card = cc.findChild<MentionSuggestions *>("mention-suggestions");
    QVERIFY(card);
    // The suggestions stand above the link preview chip, over the field.
    const QLayout *column = cc.layout();
    QVERIFY(column->indexOf(card) < column->indexOf(cc.findChild<QWidget *>("link-preview-chip")));
    QVERIFY(column->indexOf(card) < column->indexOf(cc.composer()));
    QTest::keyClicks(cc.composer()->field(), u"hi @an"_s);
    // Shorter than the pause the card waits for before it asks. Typing on within that time has to
    // cancel the search for "an", so that only "annab" is asked.
    QTest::qWait(100);
    QTest::keyClicks(cc.composer()->field(), u"nab"_s);
    QVERIFY(QTest::qWaitFor([&] { return cc.findChild<QWidget *>("mention-u5") != nullptr; },
                            kTestConditionLimitMs));
    QCOMPARE(queries, QStringList{u"annab"_s});
    // The user's own account is left out, since mentioning oneself is of no use.
    QVERIFY(!cc.findChild<QWidget *>("mention-u1"));
    // A row shows the name over the username; without a username only the name.
    auto *andy = cc.findChild<QWidget *>("mention-u6");
    QVERIFY(andy);
    auto *andyName = andy->findChild<QLabel *>("mention-title");
    auto *andyHandle = andy->findChild<QLabel *>("mention-subtitle");
    QVERIFY(andyName && andyHandle);
    QCOMPARE(andyName->text(), u"Andy"_s);
    QCOMPARE(andyHandle->text(), u"@andy"_s);
    QTRY_VERIFY(andyHandle->geometry().top() >= andyName->geometry().bottom());
    QVERIFY(!cc.findChild<QWidget *>("mention-u5")->findChild<QLabel *>("mention-subtitle"));
    // Replaces the whole "@annab" with the name and a space. This member has no username, so the
    // text alone could not say who is meant; the entity carries the user id instead.
    card->choose(PublicUser{.id = u"u5"_s, .displayName = u"Annabel"_s});
    QCOMPARE(cc.controller()->text(), u"hi Annabel "_s);
    QCOMPARE(cc.controller()->entities().size(), 1);
    QCOMPARE(cc.controller()->entities().first().userId, std::optional<QString>(u"u5"_s));
    // The caret now stands behind the space, outside a mention, so the card has no query left and
    // can close.
    QVERIFY(!card->query());
}

void TestComposerSend::mentionJumpWalksTheList()
{
    int loads = 0;
    QList<std::pair<QString, qint64>> answer{{u"m4"_s, 4}, {u"m9"_s, 9}};
    // The loader is called only when the button has no jump left from the list before, and the
    // counter makes that visible. Each pair holds a message id and its sequence.
    MentionJumpButton button([&]() -> QCoro::Task<QList<std::pair<QString, qint64>>> {
        ++loads;
        // A copy: a plain name here may be moved from.
        co_return QList<std::pair<QString, qint64>>(answer);
    });
    QStringList jumped;
    connect(&button, &MentionJumpButton::jump, this, [&](const QString &id) { jumped.append(id); });
    button.setCount(2);
    button.show();
    // Apart by more than a double click, as a person presses.
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    }
    QVERIFY2(QTest::qWaitFor([&] { return jumped.size() == 3; }, kTestConditionLimitMs),
             qPrintable(jumped.join(u",") + u" loads "_s + QString::number(loads)));
    // Two from one load; the used-up list is loaded afresh.
    QCOMPARE(jumped, (QStringList{u"m4"_s, u"m9"_s, u"m4"_s}));
    // The first press loads and jumps to m4, the second takes m9 from the same list, and the third
    // finds it used up and loads again. That makes two loads for three presses.
    QCOMPARE(loads, 2);
    answer.clear();
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    // The press before this one still had m9 from the second load, so clearing the answer did not
    // matter to it. This one has to load and gets nothing.
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::qWait(50);
    // The rest of the list first; an empty answer then jumps nowhere.
    QCOMPARE(jumped.size(), 4);
    // Four jumps from five presses, with a third load for the last: an empty list is asked for
    // again at the next press and not remembered as final.
    QCOMPARE(loads, 3);
    QCOMPARE(MentionJumpButton::badgeText(99), u"99"_s);
    // From 100 on the text stops growing, which keeps the badge narrow.
    QCOMPARE(MentionJumpButton::badgeText(100), u"99+"_s);
    // What the badge shows is read out with the button.
    button.setCount(100);
    QCOMPARE(button.accessibleDescription(), u"99+"_s);
}

void TestComposerSend::mentionJumpTurnsASpinnerWhileLoading()
{
    QAction answer;
    // The load hangs until the action is triggered, so the test holds the loading state for as
    // long as it needs and ends it at a moment of its own choice.
    MentionJumpButton button([&]() -> QCoro::Task<QList<std::pair<QString, qint64>>> {
        co_await qCoro(&answer, &QAction::triggered);
        co_return QList<std::pair<QString, qint64>>{{u"m4"_s, 4}};
    });
    button.show();
    auto *spinner = button.findChild<ProgressIndicator *>();
    QVERIFY(spinner);
    QVERIFY(!spinner->isVisible());
    QTest::mouseClick(&button, Qt::LeftButton);
    // A 20 px spinner in place of the icon, turning: two looks differ.
    QTRY_VERIFY(spinner->isVisible());
    QCOMPARE(spinner->size(), QSize(20, 20));
    QCOMPARE(spinner->state().kind, ProgressIndicator::State::Kind::Spinner);
    // One look alone could be a spinner that stands still. The second is taken again and again
    // until it differs, so the test does not depend on the speed of the turn.
    const QImage before = spinner->grab().toImage();
    QTRY_VERIFY(spinner->grab().toImage() != before);
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        AppTheme::instance().apply(brightness);
        button.update();
        QVERIFY(saveScreenShot(&button,
                               brightness == Brightness::Light ? u"mention-jump-loading-light"_s
                                                               : u"mention-jump-loading-dark"_s,
                               ScreenMotion::KeepsMoving));
    }
    // The theme is shared by the whole program, so it is set back for the tests that run after
    // this one.
    AppTheme::instance().apply(Brightness::Light);
    answer.trigger();
    QTRY_VERIFY(!spinner->isVisible());
}

void TestComposerSend::mentionSearchFailsRetriesAndDropsLateAnswers()
{
    EntityTextController controller;
    QAction firstAnswer;
    QAction secondAnswer;
    // Each gate holds back the answer to one query until its action is triggered, so the test
    // decides which answer comes first. take() removes the gate, so the second search for "ab",
    // made by Retry, is answered at once.
    QHash<QString, QAction *> gates{{u"a"_s, &firstAnswer}, {u"ab"_s, &secondAnswer}};
    QStringList asked;
    bool refuse = false;
    QList<GroupMember> members{{.user = {.id = u"u7"_s, .displayName = u"Abe"_s}}};
    MentionSuggestions card(
        &controller,
        [&](QString query) -> QCoro::Task<QList<GroupMember>> {
            asked.append(query);
            if (QAction *gate = gates.take(query))
                co_await qCoro(gate, &QAction::triggered);
            // Read after the gate has opened and not when the query was asked, so the flag can be
            // set while the search is already waiting.
            if (refuse)
                throw ApiException(403, u"members_hidden"_s, u"Members are hidden."_s);
            co_return QList<GroupMember>(members);
        },
        std::nullopt);
    // Finds a label by its words and only if it is visible, since old labels may still exist as
    // hidden children. Null means that the text is not on show.
    const auto label = [&](const QString &text) {
        for (QLabel *found : card.findChildren<QLabel *>())
            if (found->text() == text && found->isVisible())
                return found;
        return static_cast<QLabel *>(nullptr);
    };
    controller.setWithEntities(u"@a"_s);
    QTRY_COMPARE(asked, QStringList{u"a"_s});
    controller.setWithEntities(u"@ab"_s);
    QTRY_COMPARE(asked, (QStringList{u"a"_s, u"ab"_s}));
    // The slower answer to the older query is dropped: still searching.
    firstAnswer.trigger();
    // Gives the late answer time to do harm. Abe would match the older query, so a row for u7 here
    // would mean that the result was shown without asking whether its query is still the current
    // one.
    QTest::qWait(50);
    QVERIFY(!card.findChild<QWidget *>("mention-u7"));
    QVERIFY(card.findChild<QProgressBar *>());
    // A refusal shows the server's words in the danger colour, with Retry.
    refuse = true;
    secondAnswer.trigger();
    QTRY_VERIFY(label(u"Members are hidden."_s));
    QVERIFY(label(u"Members are hidden."_s)->styleSheet().contains(colors().danger.name()));
    QPushButton *retry = nullptr;
    for (QPushButton *button : card.findChildren<QPushButton *>())
        if (button->text() == u"Retry"_s && button->isVisible())
            retry = button;
    QVERIFY(retry);
    refuse = false;
    // With no members left the retry succeeds with an empty list, which must read as "no match"
    // and not as a failure.
    members.clear();
    retry->click();
    QTRY_VERIFY(label(u"No members match \"@ab\"."_s));
    // Retry asks for the same query again although the text in the field has not changed since.
    QCOMPARE(asked, (QStringList{u"a"_s, u"ab"_s, u"ab"_s}));
    QVERIFY(!label(u"Members are hidden."_s));
}

void TestComposerSend::emojiStripWaitsUntilTextMayBeSent()
{
    EntityTextController controller;
    ChatComposer composer(&controller);
    // Only the permission for text is taken away; the other inputs keep their defaults, so the
    // strip can be hidden for no other reason.
    ComposerInputs barred;
    barred.canSendText = false;
    composer.setInputs(barred);
    composer.resize(600, 200);
    composer.show();
    controller.setWithEntities(u"I love"_s);
    auto *strip = composer.findChild<QWidget *>("emoji-suggestions");
    QVERIFY(strip);
    QVERIFY(!strip->isVisible());
    // Once text may be sent the strip shows what it found for the word.
    composer.setInputs(ComposerInputs{});
    // The text was not touched between the two states, so the strip must have kept its result, or
    // found it again, when the permission came.
    QVERIFY(strip->isVisible());
    const QList<QToolButton *> cells = strip->findChildren<QToolButton *>();
    QCOMPARE(cells.size(), 6);
    // Each emoji takes a cell of its own size, not a wide button.
    QTRY_VERIFY(cells.first()->width() > 0);
    for (const QToolButton *cell : cells)
        QVERIFY2(cell->width() <= strip->height(), qPrintable(QString::number(cell->width())));
    // Twelve emoji in a narrow composer: the row scrolls instead of widening it.
    composer.resize(380, 200);
    controller.setWithEntities(u"so :he"_s);
    // The cells of the word before go, and the new ones show, with the next
    // turn of the event loop.
    QTRY_COMPARE(strip->findChildren<QToolButton *>().size(), 12);
    const QList<QToolButton *> many = strip->findChildren<QToolButton *>();
    // The row has to give up its width to scrolling: if it counted toward the minimum, twelve
    // cells would force the whole window wider than 380.
    QVERIFY2(composer.minimumSizeHint().width() <= 380,
             qPrintable(QString::number(composer.minimumSizeHint().width())));
    QTRY_VERIFY(strip->geometry().right() < composer.width());
    QToolButton *last = many.last();
    // The right edge of the last cell, in the strip's own coordinates, lies beyond the strip.
    // Without this check the scrolling below could pass with nothing to scroll.
    QVERIFY(last->mapTo(strip, QPoint(last->width(), 0)).x() > strip->width());
    // The wheel brings the last emoji into the strip.
    QWidget *viewport = last->parentWidget()->parentWidget();
    // Each turn is one notch of an ordinary vertical wheel, which has to move the row sideways.
    // Ten are more than needed; the row stops at its end. The events go to the viewport, two
    // parents above a cell, where a real wheel would land.
    for (int turn = 0; turn < 10; ++turn) {
        QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
    QVERIFY(last->mapTo(strip, QPoint(last->width(), 0)).x() <= strip->width());
}

void TestComposerSend::wordsFollowAnyUnicodeSpace_data()
{
    QTest::addColumn<QString>("text");
    // The expected index of the "@" in the text, or -1 when no mention is being typed; the column
    // after it does the same for the start of the emoji word or its colon.
    QTest::addColumn<int>("mentionStart");
    QTest::addColumn<int>("emojiStart");
    QTest::newRow("mention after a no-break space") << u"hi\u00A0@an"_s << 3 << -1;
    QTest::newRow("keyword after a no-break space") << u"so\u00A0love"_s << -1 << 3;
    QTest::newRow("shortcode after an ideographic space") << u"\u3000:smi"_s << -1 << 1;
    // A lone "@" counts as a mention with an empty query, so the list can open before the first
    // letter of a name.
    QTest::newRow("mention after a line separator") << u"a\u2028@"_s << 2 << -1;
    // The counterpart of the other rows: the "@" follows a letter, as in a mail address, and the
    // caret is in "xlove", where "love" is only the end of a longer word. Neither may give a
    // suggestion.
    QTest::newRow("no space before them") << u"x@an xlove"_s << -1 << -1;
}

void TestComposerSend::wordsFollowAnyUnicodeSpace()
{
    QFETCH(QString, text);
    QFETCH(int, mentionStart);
    QFETCH(int, emojiStart);
    // The caret stands behind the last character, as it does after typing, so the word looked at
    // is the last one in the text.
    const int caret = int(text.size());
    const std::optional<MentionQuery> mention = mentionQueryAt(text, caret, caret);
    // A missing result is turned into -1, so one comparison covers both the rows with a match and
    // those without.
    QCOMPARE(mention ? mention->start : -1, mentionStart);
    const std::optional<EmojiSuggestion> emoji = emojiSuggestionsFor(text, caret);
    QCOMPARE(emoji ? emoji->start : -1, emojiStart);
}

// Makes the main function with a QApplication, which the widgets need. The generated moc code is
// included after it because the test class, with its Q_OBJECT, is declared in this source file and
// not in a header.
QTEST_MAIN(TestComposerSend)
#include "tst_composer_send.moc"
