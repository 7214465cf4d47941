// The secret chat screens against the fake server, with the account's engine
// on one side and another person's engine on the other: a request accepted
// from the list, messages both ways with edit, delete for both and the
// self-destruct timer, the key screen, received media opened, secret calls
// placed from the chat and answered from the banner, and every screen drawn
// light and dark, wide and narrow.
#include "AppScope.h"
#include "CallActions.h"
#include "PngBytes.h"
#include "ScreenShot.h"
#include "SecretPeople.h"
#include "VideoClip.h"
#include "calls/CallClient.h"
#include "core/AppLifecycle.h"
#include "core/AppLock.h"
#include "core/config/AppSettings.h"
#include "core/storage/EncryptedStore.h"
#include "core/storage/SecurePrivateFolder.h"
#include "core/text/TimeTexts.h"
#include "features/attach/AttachSheet.h"
#include "features/calls/IncomingCallBanner.h"
#include "features/calls/IncomingCallScreen.h"
#include "features/recorder/VoiceRecording.h"
#include "features/secret/SecretBubbleDelegate.h"
#include "features/secret/SecretCameraCapture.h"
#include "features/secret/SecretChatScreen.h"
#include "features/secret/SecretChatsScreen.h"
#include "features/secret/SecretComposer.h"
#include "features/secret/SecretFingerprint.h"
#include "features/secret/SecretKeyGrid.h"
#include "features/secret/SecretKeyScreen.h"
#include "features/secret/SecretMessageView.h"
#include "features/secret/SecretVoicePlayer.h"
#include "features/thread/bubble/contents/DocumentOpening.h"
#include "features/viewers/FullScreenVideo.h"
#include "features/viewers/ViewerSpinner.h"
#include "models/SecretMessageListModel.h"
#include "services/calls/CallNotifications.h"
#include "services/calls/SecretCall.h"
#include "services/media/AudioPlayback.h"
#include "services/media/FileOpener.h"
#include "services/secret/SecretChatAccess.h"
#include "services/secret/SecretMediaFiles.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/SheetDialog.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtGui/QAccessible>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <cmath>

namespace {

using Body = SecretChatScreen::Body;

// Returns a copy of the first message in the engine's order with that text, as it is at this
// moment. To see a later state, such as seen, read or edited, call it again. A media message
// without a caption has no body and cannot match.
std::optional<SecretMessage> byBody(SecretChats &engine, const QString &chatId, const QString &body)
{
    for (const SecretMessage &message : engine.messages(chatId)) {
        if (message.body() == body)
            return message;
    }
    return std::nullopt;
}

// Finds a media message by its file name. A message without media gives an empty name here, so an
// empty name would match the first of those; callers pass a real one.
std::optional<SecretMessage> byName(SecretChats &engine, const QString &chatId, const QString &name)
{
    for (const SecretMessage &message : engine.messages(chatId)) {
        if (message.media().value(QStringLiteral("name")).toString() == name)
            return message;
    }
    return std::nullopt;
}

// Counts the messages of one kind, "text", "media" or "ttl" in these tests. It is used where
// exactly one message may come of an action, which a plain search could not prove.
int countKind(SecretChats &engine, const QString &chatId, const QString &kind)
{
    int count = 0;
    for (const SecretMessage &message : engine.messages(chatId))
        count += message.kind() == kind ? 1 : 0;
    return count;
}

// Looks among the top-level windows because the dialogs are windows of their own. Hidden ones are
// skipped, so a dialog that was closed but not yet deleted is not taken for an open one.
QDialog *shownDialog(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible())
            return qobject_cast<QDialog *>(widget);
    }
    return nullptr;
}

// Presses a row of the sheet that opens under that name.
bool pressInSheet(const QString &sheetName, const QString &row)
{
    QDialog *sheet = nullptr;
    // The sheet is opened by a coroutine and may not be up yet, so it is waited for. Each poll
    // stores what it found, and the last one leaves the sheet ready for the search below.
    if (!QTest::qWaitFor([&] { return (sheet = shownDialog(sheetName)) != nullptr; }, kTestConditionLimitMs))
        return false;
    // The rows are looked for once, without waiting: a sheet that is visible but lacks the row
    // makes the call fail at once. A disabled row would still return true, since click() does
    // nothing on it.
    auto *button = sheet->findChild<QPushButton *>(row);
    if (!button)
        return false;
    button->click();
    return true;
}

// Capture folders left in the private temporary folder.
QStringList leftCaptures()
{
    // Gives bare folder names and no paths, so a caller that wants to look inside has to join them
    // with the same root.
    return QDir(SecurePrivateFolder::defaultRoot())
        .entryList({QStringLiteral("capture-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

// Asks whether the widget would show if its screen did, so the answer does not depend on the
// screen's own window being up. A null widget counts as not shown, which lets callers pass the
// result of findChild directly.
bool shownIn(QWidget *widget, QWidget *screen)
{
    return widget && widget->isVisibleTo(screen);
}

// Each test's devices keep their keys and databases in folders and a key
// store of its own, so no test meets the keys of another.
struct FreshStores {
    // Both folders are deleted with this object. The destructor's body runs before its members are
    // destroyed, so the stores have stopped pointing here by the time the folders go.
    QTemporaryDir data;
    QTemporaryDir plain;
    FreshStores()
    {
        SecureStore::setBackend(std::make_shared<SecureMemoryBackend>());
        // The path is copied into the lambda, so the store can go on asking for it without holding
        // on to this object.
        EncryptedStore::setDirectoryFor([path = data.path()] { return path; });
        // A folder below the temporary one, which does not exist yet when the test starts.
        EncryptedStore::setPlainDirectoryFor(
            [path = plain.path() + QStringLiteral("/ks-plain")] { return path; });
    }
    ~FreshStores()
    {
        EncryptedStore::setDirectoryFor({});
        EncryptedStore::setPlainDirectoryFor({});
        SecureStore::setBackend(nullptr);
    }
};

// The account and the peer with a ready chat.
struct ReadyChat {
    // Has to stay the first member. Members are built in order and destroyed in reverse, so the
    // account and the peer get their keys from these stores and are gone before the stores are
    // reset.
    FreshStores stores;
    HomeHarness h;
    SecretPeople people{h, QStringLiteral("Bo Brown")};
    // Empty until start has asked for the chat; everything below that names a chat depends on it.
    QString id;

    // Brings the account up, waits for its secret chat engine and lets the peer ask for a chat,
    // which is left as a request. Failures are told by false and a warning, because the checking
    // macros belong in the test itself; callers wrap this in QVERIFY.
    bool start(int width = 1280)
    {
        if (!h.start(width, 800)) {
            qWarning("the account did not start");
            return false;
        }
        if (!QTest::qWaitFor([&] { return h.store->secretChats() != nullptr; }, SecretHarness::kSettle)) {
            qWarning("secret chats never came on");
            return false;
        }
        id = people.ask(h);
        return !id.isEmpty();
    }
    // Accepts on the account's side, then waits until the peer's engine has the chat ready as
    // well, since until then the peer cannot send. An exception turns into a warning and false, so
    // the test stops at its own QVERIFY.
    bool accept()
    {
        try {
            runSync(mine().accept(id));
        } catch (const std::exception &error) {
            qWarning("accepting failed: %s", error.what());
            return false;
        }
        return QTest::qWaitFor([&] { return theirs().chat(id) && theirs().chat(id)->ready(); },
                               SecretHarness::kSettle);
    }
    // Dereferences the engine without a check, so it may be called only once start has returned
    // true.
    SecretChats &mine() { return *h.store->secretChats(); }
    SecretChats &theirs() { return *people.peer.engine; }
    // The peer calls the account in the chat (a voice call).
    std::shared_ptr<SecretCall> ringFromPeer(const QString &callId)
    {
        // The two flags make it an outgoing call without video. The name is the one the peer's
        // side shows for the account; the account finds its caller's name in its own chat.
        auto call = std::make_shared<SecretCall>(people.peer.api.get(), people.peer.ws.get(), &theirs(), id,
                                                 callId, true, false, QStringLiteral("Ann Lee"));
        // Starting runs on in the background while the test goes on. The caller keeps the returned
        // call to follow its phase and to hang up.
        runDetached(call->start(), QStringLiteral("test"), QStringLiteral("start"));
        return call;
    }
    // Puts the screen on the navigator as a page at any width, passing by the choice between popup
    // and page, and returns it under its own type.
    template <typename T> T *push(T *screen)
    {
        h.navigator->push(screen);
        return screen;
    }
};

// The account's call actions while the app is away, and the notifications
// they show.
struct AwayCalls {
    // Declared before the actions, which are given its address and so have to be built after it
    // and destroyed before it.
    CallNotifications notifications;
    CallActions actions;
    explicit AwayCalls(ReadyChat &c) : actions(c.h.scope.get(), &notifications)
    {
        // With the app hidden a ring is told by a notification. The state belongs to the whole
        // process, so the destructor sets it back to Resumed for the next test.
        AppLifecycle::instance().overrideState(AppLifecycle::State::Hidden);
    }
    ~AwayCalls() { AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed); }
};

} // namespace

// Tests that need a peer build a ReadyChat of their own and share no chat. What they do share are
// process-wide hooks such as the theme, the launcher, the media devices and the call screen
// opener, so a test that sets one has to put it back.
class TestSecretScreens : public QObject {
    Q_OBJECT
private slots:
    void chatBothWays();
    void receivedMediaOpened();
    void bubblesTellTheirPartsToAssistiveTools();
    void peerPicturesAreDecodedAtTheirShownSize();
    void aVoiceNoteThatIsNoSoundStaysAndSaysSo();
    void soundContainers_data();
    void soundContainers();
    void secretCallsFromTheChatAndTheBanner();
    void voiceNoteRecordedAndSent();
    void secretRingAwayIsNotified();
    void aRingWithoutAPeerNameIsAnIncomingCall();
    void secretCallActionsWaitForTheRing();
    void cameraCaptureSent();
    void videosGoWithTheirSizeAndLength();
    void longChatOpensAtItsNewestRows();
    void render();
};

// One long story in which each step starts from what the last one left. The row counts follow from
// it: two messages, one after the deletion, two with the timer's notice, and two again when the
// vanishing message has gone.
void TestSecretScreens::chatBothWays()
{
    ReadyChat c;
    QVERIFY(c.start());
    SecretChats &mine = c.mine();
    SecretChats &theirs = c.theirs();

    // The list puts the request under "Requests"; a tap shows it in the pane.
    auto *list = new SecretChatsScreen();
    PopupRouting::openScreen(c.h.list(), list, {true, 420});
    QTRY_COMPARE(list->state(), SecretChatsScreen::State::List);
    // The heading takes a row of its own, so the request is at index 1, and that is the row opened
    // further down.
    QCOMPARE(list->rows()->rowCount(), 2);
    QCOMPARE(list->rows()->index(0, 0).data().toString(), QStringLiteral("Requests"));
    // F5 asks the engine again and shows the bar until the answer is in.
    auto *bar = list->findChild<QProgressBar *>(QStringLiteral("secret-chats-refreshing"));
    QVERIFY(bar);
    QVERIFY(!bar->isVisible());
    // Other requests may be hanging already, so their ids are noted first. The difference
    // afterwards is the request that F5 made.
    const QList<int> heldBefore = c.h.server.pendingRequests();
    // The next request for the list is left without an answer. Otherwise the refresh could be over
    // before the bar was looked at.
    c.h.server.failNextOn("GET", QStringLiteral("/api/v1/secret-chats"), FakeFault::hang());
    QTest::keyClick(list, Qt::Key_F5);
    QTRY_COMPARE(c.h.server.pendingRequests().size(), heldBefore.size() + 1);
    QVERIFY(list->refreshing());
    QVERIFY(bar->isVisible());
    QList<int> held = c.h.server.pendingRequests();
    // Takes out the ids that were pending before, which leaves the one to answer. If nothing were
    // left, value(0) would give 0 and the check on answerPending would have no request of ours to
    // answer.
    held.removeIf([&](int id) { return heldBefore.contains(id); });
    QVERIFY(c.h.server.answerPending(held.value(0)));
    QTRY_VERIFY(!list->refreshing());
    QVERIFY(!bar->isVisible());
    // Still the heading and one request: the refresh replaces the rows and does not add them a
    // second time.
    QCOMPARE(list->rows()->rowCount(), 2);
    emit list->view()->rowOpened(list->rows()->index(1, 0));
    SecretChatScreen *screen = nullptr;
    QTRY_VERIFY((screen = c.h.shell->findChild<SecretChatScreen *>("secret-chat-" + c.id)) != nullptr);
    QCOMPARE(screen->shownBody(), Body::Request);
    QCOMPARE(screen->statusText(), QStringLiteral("wants to start a secret chat"));
    auto *ttl = screen->findChild<QToolButton *>("secret-ttl-button");
    QVERIFY(!shownIn(screen->composer(), screen));
    QVERIFY(!shownIn(ttl, screen));

    // While the accept runs, a ring takes the place of "Accept".
    auto *accept = screen->findChild<QPushButton *>("secret-accept");
    // No event loop runs between this click and the checks below, so the busy state has to be set
    // within the click itself.
    accept->click();
    auto *ring = accept->findChild<ViewerSpinner *>("secret-accept-busy");
    QVERIFY(screen->busy() && ring && ring->isVisible());
    QVERIFY(accept->text().isEmpty() && !accept->isEnabled());
    // The ring replaces the visible text, so the name for assistive tools has to come from
    // elsewhere and stay.
    QCOMPARE(accept->accessibleName(), QStringLiteral("Accept"));
    // Taken at once: a settled picture would wait out the accept itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QVERIFY(screen->grab().save(screenShotFolder() + QStringLiteral("/secret-request-accepting.png")));
    // The screen built for the request changes over by itself; it is not opened again. With no
    // message yet it shows the empty body.
    QTRY_COMPARE(screen->shownBody(), Body::Empty);
    QTRY_VERIFY(theirs.chat(c.id) && theirs.chat(c.id)->ready());
    QCOMPARE(screen->statusText(), QStringLiteral("secret chat"));
    QVERIFY(shownIn(ttl, screen));
    // A new chat starts without a timer, and the button spells that out in words.
    QCOMPARE(ttl->text(), QStringLiteral("Off"));
    QVERIFY(shownIn(screen->composer(), screen));
    QVERIFY(screen->composer()->field()->isEnabled());

    // Blanks offer no send; text goes to the peer and clears the field.
    SecretComposer *composer = screen->composer();
    composer->field()->setPlainText(QStringLiteral("   "));
    // A field with nothing but blanks counts as empty here, so the send button stays hidden. An
    // edit behaves differently, as shown further down.
    QVERIFY(!shownIn(composer->sendButton(), screen));
    composer->field()->setPlainText(QStringLiteral("Hello Bo 👋"));
    QVERIFY(shownIn(composer->sendButton(), screen));
    composer->sendButton()->click();
    QTRY_VERIFY(byBody(theirs, c.id, QStringLiteral("Hello Bo 👋")));
    QVERIFY(composer->text().isEmpty());
    QTRY_COMPARE(screen->shownBody(), Body::Messages);

    // An incoming message shown on screen is marked seen, and the peer learns it was read.
    runSync(theirs.sendText(c.id, QStringLiteral("Hi Ann 🌺")));
    QTRY_VERIFY(byBody(mine, c.id, QStringLiteral("Hi Ann 🌺")));
    // Nothing in the test marks the message: having it on the visible screen is enough. Seen is
    // set on this side first, and the peer's read follows from it over the wire.
    QTRY_VERIFY(byBody(mine, c.id, QStringLiteral("Hi Ann 🌺"))->seenAt());
    QTRY_VERIFY(byBody(theirs, c.id, QStringLiteral("Hi Ann 🌺"))->read());
    QCOMPARE(screen->messages()->rowCount(), 2);

    // Edit from the message menu.
    const QString own = byBody(mine, c.id, QStringLiteral("Hello Bo 👋"))->id();
    auto editing = screen->openMessageMenu(own);
    // The menu's task ends only when its sheet is answered. So it is started and kept, the row is
    // pressed, and the task is awaited afterwards; awaiting it first would wait for a press that
    // comes later.
    QVERIFY(pressInSheet("secret-message-menu", "secret-message-edit"));
    runSync(std::move(editing));
    // The edit row sends nothing yet. It loads the message's id and text into the composer, and
    // the next send is then taken as a change of that message.
    QCOMPARE(composer->editingId(), std::optional<QString>(own));
    QCOMPARE(composer->text(), QStringLiteral("Hello Bo 👋"));
    // An empty edit sends nothing and stays in edit mode.
    composer->field()->clear();
    // While editing, the send button stays also with an empty field, unlike for a new message.
    // Pressing it then has no effect, so the message is not emptied by mistake.
    QVERIFY(shownIn(composer->sendButton(), screen));
    composer->sendButton()->click();
    QCOMPARE(composer->editingId(), std::optional<QString>(own));
    composer->field()->setPlainText(QStringLiteral("Hello Bo, edited"));
    composer->sendButton()->click();
    QTRY_VERIFY(byBody(theirs, c.id, QStringLiteral("Hello Bo, edited")));
    QVERIFY(byBody(theirs, c.id, QStringLiteral("Hello Bo, edited"))->edited());
    // The composer has left edit mode, so the next text would go out as a new message.
    QVERIFY(!composer->editingId());

    // The peer's message offers no edit; "Delete for both" removes it on both sides.
    auto deleting = screen->openMessageMenu(byBody(mine, c.id, QStringLiteral("Hi Ann 🌺"))->id());
    QDialog *sheet = nullptr;
    QTRY_VERIFY((sheet = shownDialog("secret-message-menu")) != nullptr);
    // Offering an edit for the peer's own words would be wrong, while copying is allowed; both are
    // checked on the same sheet before it is answered.
    QVERIFY(!sheet->findChild<QPushButton *>("secret-message-edit"));
    QVERIFY(sheet->findChild<QPushButton *>("secret-message-copy"));
    sheet->findChild<QPushButton *>("secret-message-delete")->click();
    runSync(std::move(deleting));
    // On this side the message is gone when the task ends, so it is checked at once. The peer
    // learns of it over the wire and is polled.
    QVERIFY(!byBody(mine, c.id, QStringLiteral("Hi Ann 🌺")));
    QTRY_VERIFY(!byBody(theirs, c.id, QStringLiteral("Hi Ann 🌺")));
    QTRY_COMPARE(screen->messages()->rowCount(), 1);

    // The timer picker: 21 choices, the current one checked.
    auto picking = screen->pickTimer();
    QTRY_VERIFY((sheet = shownDialog("secret-ttl-sheet")) != nullptr);
    // The pattern takes names of "ttl-" and digits alone, so other buttons of the sheet do not
    // enter the count.
    QCOMPARE(sheet->findChildren<QPushButton *>(QRegularExpression("^ttl-\\d+$")).size(), 21);
    QCOMPARE(sheet->findChild<QPushButton *>("ttl-0")->accessibleDescription(), QStringLiteral("Selected"));
    QVERIFY(sheet->findChild<QPushButton *>("ttl-1")->accessibleDescription().isEmpty());
    sheet->findChild<QPushButton *>("ttl-1")->click();
    runSync(std::move(picking));
    QTRY_COMPARE(theirs.chat(c.id)->ttl(), 1);
    // Needs no polling: the task has finished and set the timer here, and the line above has
    // already waited for the peer.
    QCOMPARE(mine.chat(c.id)->ttl(), 1);
    QTRY_COMPARE(ttl->text(), QStringLiteral("1s"));
    // The change itself is a message of kind "ttl", which is why the list grows by one row, with
    // the text checked next.
    QCOMPARE(countKind(mine, c.id, "ttl"), 1);
    QTRY_COMPARE(screen->messages()->index(screen->messages()->rowCount() - 1).data().toString(),
                 QStringLiteral("You set the self-destruct timer to 1 second"));
    // Picking the timer already set sends nothing.
    picking = screen->pickTimer();
    QVERIFY(pressInSheet("secret-ttl-sheet", "ttl-1"));
    runSync(std::move(picking));
    // Still one notice. A second would mean that choosing the current value was sent as a change.
    QCOMPARE(countKind(mine, c.id, "ttl"), 1);

    // A message under the timer goes on both sides once it has been read.
    runSync(theirs.sendText(c.id, QStringLiteral("This will vanish")));
    QTRY_VERIFY(byBody(mine, c.id, QStringLiteral("This will vanish")));
    // The clock of one second starts when the screen shows the message, so it goes here without
    // further action. The peer's copy goes after the peer has learnt of the reading, hence the
    // longer limit for both.
    QTRY_VERIFY_WITH_TIMEOUT(!byBody(mine, c.id, QStringLiteral("This will vanish")), SecretHarness::kSettle);
    QTRY_VERIFY_WITH_TIMEOUT(!byBody(theirs, c.id, QStringLiteral("This will vanish")),
                             SecretHarness::kSettle);
    // What is left is the edited message and the timer's notice.
    QTRY_COMPARE(screen->messages()->rowCount(), 2);

    // The overflow menu drops from its button: rows 48 high in order, its
    // check item showing the chat's direct flag.
    const auto openMenu = [&]() -> QMenu * {
        // Presses the button and waits for the menu to be visible. It gives null when none came,
        // so the caller can check the result before using it.
        screen->findChild<QToolButton *>("secret-menu")->click();
        QMenu *menu = nullptr;
        return QTest::qWaitFor([&] {
            menu = screen->findChild<QMenu *>("secret-menu-list");
            return menu && menu->isVisible();
        })
                   ? menu
                   : nullptr;
    };
    const auto directItem = [](QMenu *menu) { return menu->findChild<QAction *>("secret-direct-toggle"); };
    // The menu is deleted after it closes, and a new one is made for each opening. QPointer turns
    // null at that moment, which is how the test sees that the menu has gone.
    QPointer<QMenu> menu = openMenu();
    QVERIFY(menu);
    QStringList labels;
    for (QAction *item : menu->actions()) {
        labels.append(item->text());
        QCOMPARE(menu->actionGeometry(item).height(), 48);
    }
    QCOMPARE(labels, QStringList({"Send files directly", "Encryption key", "Report", "Delete secret chat"}));
    QVERIFY(directItem(menu)->isCheckable() && !directItem(menu)->isChecked());
    // The menu's top is compared with the button's top on the screen: it may not be placed higher
    // than the button it drops from.
    QVERIFY(menu->geometry().top() >=
            screen->findChild<QToolButton *>("secret-menu")->mapToGlobal(QPoint()).y());
    // Sending files directly is turned on only after its question, and off at once.
    directItem(menu)->trigger();
    QTRY_VERIFY(!menu);
    QDialog *question = nullptr;
    QTRY_VERIFY((question = shownDialog("secret-direct-confirm")) != nullptr);
    // "Turn on" is the dialog's filled button.
    QCOMPARE(question->findChild<QPushButton *>("confirm-action")->styleSheet(),
             DialogStyle::primaryButton());
    QVERIFY(pressInSheet("secret-direct-confirm", "confirm-action"));
    // The flag changes only after the question has been answered with "Turn on"; the menu item
    // alone did not set it.
    QTRY_VERIFY(mine.chat(c.id)->directMedia());
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        QVERIFY((menu = openMenu()));
        // Opened afresh in each theme, so the tick comes from the chat's stored flag and not from
        // the item that was pressed.
        QVERIFY(directItem(menu)->isChecked());
        QVERIFY(saveScreenShot(menu, dark ? "secret-menu-dark" : "secret-menu-light"));
        menu->close();
        QTRY_VERIFY(!menu);
    }
    AppTheme::instance().apply(Brightness::Light);
    QVERIFY((menu = openMenu()));
    directItem(menu)->trigger();
    QTRY_VERIFY(!mine.chat(c.id)->directMedia());
    // Looked for once the flag is off, by which time a question would have had to appear.
    QVERIFY(!shownDialog("secret-direct-confirm"));

    // Both sides compute the key the screen shows.
    auto *key = new SecretKeyScreen(c.id);
    // The key screen was made above but is not pushed yet. The values can be compared already,
    // since its labels are filled without being shown.
    const std::optional<QByteArray> theirKey = theirs.fingerprint(c.id);
    QVERIFY(theirKey);
    // Each engine works out the fingerprint from its own side of the exchange. Equal results are
    // what the two people compare by eye, so this is the point of the screen.
    QCOMPARE(mine.fingerprint(c.id), theirKey);
    const QStringList hex = SecretFingerprint::hexLines(*theirKey);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(key->findChild<QLabel *>(QStringLiteral("secret-key-hex-%1").arg(i))->text(), hex.at(i));
    QCOMPARE(key->findChild<SecretKeyGrid *>("secret-key-grid")->cells(),
             SecretFingerprint::cells(*theirKey));

    // The peer deletes the chat: open pages say so (the pane lets go of it).
    auto *page = c.push(new SecretChatScreen(c.id));
    // Pushed over the chat page, so two open pages hold the chat when the peer closes it, and both
    // have to notice.
    c.push(key);
    runSync(theirs.close(c.id));
    QTRY_COMPARE(page->shownBody(), Body::Deleted);
    QVERIFY(!shownIn(page->composer(), page));
    // Its app bar is empty: nothing is left to act on.
    for (const char *button : {"secret-menu", "secret-ttl-button", "secret-voice-call", "secret-video-call"})
        QVERIFY2(!showsChild(page, QString::fromLatin1(button)), button);
    // The hex lines are taken away as well: the key of a deleted chat is no longer shown.
    QTRY_VERIFY(key->findChild<QLabel *>("secret-key-hex-0") == nullptr);
}

// Follows files from the peer to the point of opening: they are sealed on arrival, a plain copy is
// made for an outside program, a script is held back by a question, and closing the screen removes
// the copies.
void TestSecretScreens::receivedMediaOpened()
{
    ReadyChat c;
    QVERIFY(c.start());
    QVERIFY(c.accept());
    QTemporaryDir files;
    const QString photo = files.filePath("harbour.png");
    const QString notes = files.filePath("notes.txt");
    const QString script = files.filePath("run.sh");
    for (const auto &[path, bytes] :
         {std::pair{photo, pngBytes({640, 480})}, std::pair{notes, QByteArray("ferns and cellos")},
          std::pair{script, QByteArray("#!/bin/sh\necho hi\n")}}) {
        QFile file(path);
        // The file object closes at the end of each round, so the bytes are on disk before the
        // sending loop reads them.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    for (const QString &path : {photo, notes, script})
        QVERIFY_THROWS_NO_EXCEPTION(runSync(c.theirs().sendMedia(c.id, path)));
    auto ready = [&](const QString &name) {
        // Looks the message up anew on each poll, since a message once fetched is a copy and would
        // keep its old state.
        const std::optional<SecretMessage> m = byName(c.mine(), c.id, name);
        return m && m->media().value("state").toString() == QLatin1String("ready");
    };
    // The picture was sent as harbour.png and arrives as harbour.jpg: pictures are converted on
    // their way out and renamed to suit. Looking for the old name would wait in vain.
    QTRY_VERIFY_WITH_TIMEOUT(ready("harbour.jpg") && ready("notes.txt") && ready("run.sh"),
                             SecretHarness::kSettle);

    auto *screen = c.push(new SecretChatScreen(c.id));
    QTRY_COMPARE(screen->shownBody(), Body::Messages);
    // The photo is opened in memory for its tile; no plain file is written.
    const QString sealedPhoto = byName(c.mine(), c.id, "harbour.jpg")->media().value("path").toString();
    // The first call gives a null image and starts the reading, and a later one finds the result,
    // so the call has to be repeated.
    QTRY_VERIFY(!screen->mediaFiles()->image(sealedPhoto).isNull());
    QVERIFY(screen->mediaFiles()->plainCopies().isEmpty());

    QStringList launched;
    // The launcher and the question below write into local lists by reference, so both are taken
    // back at the end of the test, before the lists go.
    FileOpener::setLauncher([&launched](const QString &path) {
        launched.append(path);
        return true;
    });
    QStringList asked;
    // Stands in for a user who answers no. The text comes by value because a coroutine may outlive
    // the caller's string.
    DocumentOpening::setConfirm([&asked](QWidget *, QString text) -> QCoro::Task<bool> {
        asked.append(text);
        co_return false;
    });
    // A text file goes to the default application from a private plain copy.
    QVERIFY_THROWS_NO_EXCEPTION(runSync(screen->openMedia(byName(c.mine(), c.id, "notes.txt")->id())));
    QCOMPARE(launched.size(), 1);
    QVERIFY(launched.first().startsWith(screen->mediaFiles()->folder() + '/'));
    // In Qt's permission flags 0x0070 is the group and 0x0007 is everyone else. The mask keeps
    // those bits, and none may be set on the folder.
    QCOMPARE(QFileInfo(screen->mediaFiles()->folder()).permissions() & 0x0077, QFileDevice::Permissions());
    QFile copy(launched.first());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("ferns and cellos"));
    copy.close();
    // A script from the peer is not opened unless the user says yes, and its
    // copy does not stay.
    runSync(screen->openMedia(byName(c.mine(), c.id, "run.sh")->id()));
    // Still one launch, from the text file: the refused script did not reach the launcher.
    QCOMPARE(launched.size(), 1);
    QCOMPARE(asked.size(), 1);
    // The copy of notes.txt stays while the screen is open, because the program that opened it may
    // still be reading. The script's copy went with the refusal.
    QCOMPARE(screen->mediaFiles()->plainCopies(), QStringList{launched.first()});

    // Closing the screen deletes what it made.
    const QString folder = screen->mediaFiles()->folder();
    // The folder's path was saved just before, since the screen and its media files are gone after
    // the pop.
    c.h.navigator->pop();
    QTRY_VERIFY(!QFileInfo::exists(launched.first()));
    QVERIFY(!QFileInfo::exists(folder));
    FileOpener::setLauncher({});
    DocumentOpening::setConfirm({});
}

// What a bubble paints is in the accessibility tree: a file's name and
// size, the time, and buttons that do what a tap does (the file opens, the
// message's menu comes up); a text-only bubble offers only its menu.
void TestSecretScreens::bubblesTellTheirPartsToAssistiveTools()
{
    ReadyChat c;
    QVERIFY(c.start());
    QVERIFY(c.accept());
    QTemporaryDir files;
    const QString notes = files.filePath("field-notes.txt");
    QFile file(notes);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("ferns and cellos");
    file.close();
    QVERIFY_THROWS_NO_EXCEPTION(runSync(c.theirs().sendText(c.id, "Harbour at six?")));
    QVERIFY_THROWS_NO_EXCEPTION(runSync(c.theirs().sendMedia(c.id, notes)));
    // Voice notes with and without bars.
    SecretChats::MediaOptions barred;
    // Eight bars for one note and none for the other. The two files are otherwise alike, so a
    // difference in their parts comes from the bars.
    barred.waveform = QJsonArray{3, 9, 31, 12, 4, 18, 27, 6};
    for (const char *name : {"barred.ogg", "plain.ogg"}) {
        QFile voice(files.filePath(name));
        QVERIFY(voice.open(QIODevice::WriteOnly));
        // Not real sound, which does not matter here: the notes are looked at and not played.
        voice.write(QByteArray(2000, 'v'));
        voice.close();
        QVERIFY_THROWS_NO_EXCEPTION(runSync(
            c.theirs().sendMedia(c.id, voice.fileName(), 4000,
                                 qstrcmp(name, "barred.ogg") == 0 ? barred : SecretChats::MediaOptions{})));
    }
    for (const char *name : {"field-notes.txt", "barred.ogg", "plain.ogg"})
        QTRY_VERIFY_WITH_TIMEOUT(byName(c.mine(), c.id, name) &&
                                     byName(c.mine(), c.id, name)->media().value("state").toString() ==
                                         "ready",
                                 SecretHarness::kSettle);
    QTRY_VERIFY_WITH_TIMEOUT(byBody(c.mine(), c.id, "Harbour at six?"), SecretHarness::kSettle);
    // A message of the account's own, because a delivery mark is looked for on it further down.
    QVERIFY_THROWS_NO_EXCEPTION(runSync(c.mine().sendText(c.id, "On my way")));

    auto *screen = c.push(new SecretChatScreen(c.id));
    QTRY_COMPARE(screen->shownBody(), Body::Messages);
    auto *view = screen->findChild<SecretMessageView *>("secret-messages");
    QVERIFY(view);
    // Bubbles round their corners as the user set for messages, and follow a change.
    AppSettings *settings = AppScope::of(screen)->settings();
    QVERIFY(settings);
    // Kept so that it can be put back once the change to 6 has been seen in the bubbles.
    const double radius = settings->messageCornerRadius();
    QCOMPARE(view->bubbles()->cornerRadius(), radius);
    settings->setMessageCornerRadius(6);
    QCOMPARE(view->bubbles()->cornerRadius(), 6.0);
    settings->setMessageCornerRadius(radius);
    PaintedRows *rows = PaintedRows::of(view);
    QVERIFY(rows);
    const auto model = view->model();
    // Finds a row by message id, or -1. The order of the rows depends on which message arrived
    // first, so fixed row numbers would not hold.
    const auto rowOf = [&](const QString &id) {
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data(SecretMessageListModel::IdRole).toString() == id)
                return row;
        return -1;
    };
    // The waits above proved that these messages exist, so the results are dereferenced without a
    // check.
    const SecretMessage fileMessage = *byName(c.mine(), c.id, "field-notes.txt");
    const SecretMessage textMessage = *byBody(c.mine(), c.id, "Harbour at six?");
    QAccessibleInterface *fileRow = rows->rowInterface(rowOf(fileMessage.id()));
    QAccessibleInterface *textRow = rows->rowInterface(rowOf(textMessage.id()));
    QVERIFY(fileRow && textRow);
    // The whole list is compared, so an extra action or another order fails as well. The text
    // row's list, checked next, lacks the file action.
    QCOMPARE(fileRow->actionInterface()->actionNames(), (QStringList{"Open file", "Message actions"}));
    QCOMPARE(textRow->actionInterface()->actionNames(), QStringList{"Message actions"});
    QStringList texts;
    for (int i = 0; i < fileRow->childCount(); ++i)
        texts.append(fileRow->child(i)->text(QAccessible::Name));
    // The size follows from the content: "ferns and cellos" is 16 bytes. The texts found are
    // printed on failure, since a wrong name could not be told from an absent one.
    QVERIFY2(texts.contains("field-notes.txt, 16 B"), qPrintable(texts.join(" | ")));
    // Built with the function that writes times elsewhere in the app, so the check holds in
    // whatever time zone and clock format the test runs.
    const QString time = clockTime(QDateTime::fromMSecsSinceEpoch(fileMessage.ts()));
    QVERIFY2(texts.contains(time), qPrintable(texts.join(" | ")));
    // An own message's delivery mark has a name.
    QAccessibleInterface *ownRow = rows->rowInterface(rowOf(byBody(c.mine(), c.id, "On my way")->id()));
    QVERIFY(ownRow);
    QStringList ownTexts;
    for (int i = 0; i < ownRow->childCount(); ++i)
        ownTexts.append(ownRow->child(i)->text(QAccessible::Name));
    QVERIFY2(ownTexts.contains("Sent"), qPrintable(ownTexts.join(" | ")));
    // Rows and their parts carry their element keys.
    const QModelIndex fileIndex = model->index(rowOf(fileMessage.id()), 0);
    QCOMPARE(fileIndex.data(SecretMessageListModel::KeyRole).toString(), "secret-msg-" + fileMessage.id());
    QStringList keys;
    for (const RowPart &part : rows->partsOf(fileIndex))
        if (!part.key.isEmpty())
            keys.append(part.key);
    // Parts without a key, such as those that carry just a name, are left out above. The media
    // part comes before the bubble that surrounds it.
    QCOMPARE(keys, (QStringList{"secret-media-" + fileMessage.id(), "secret-bubble"}));
    // A voice note's bars are a part of their own, inside its media, read
    // with how much has been played; a note without bars has none.
    const auto partsOf = [&](const char *name) {
        // Filed under the key, or under the name where a part has no key. Two parts with the same
        // text would leave the later one.
        QHash<QString, RowPart> found;
        const QString id = byName(c.mine(), c.id, name)->id();
        for (const RowPart &part : rows->partsOf(model->index(rowOf(id), 0)))
            found.insert(part.key.isEmpty() ? part.name : part.key, part);
        return std::pair{id, found};
    };
    const auto [barredId, barredParts] = partsOf("barred.ogg");
    QVERIFY2(barredParts.contains("secret-voice-waveform"), qPrintable(barredParts.keys().join(" | ")));
    const RowPart bars = barredParts.value("secret-voice-waveform");
    // Nothing has been played yet, so the name starts at 0%.
    QCOMPARE(bars.name, QStringLiteral("Waveform, 0% played"));
    // The bars have to lie wholly inside the media part, or a pointer on them would be outside the
    // note they belong to.
    QVERIFY(barredParts.value("secret-media-" + barredId).rect.contains(bars.rect));
    const auto [plainId, plainParts] = partsOf("plain.ogg");
    QVERIFY(plainParts.contains("secret-voice-play") && plainParts.contains("secret-media-" + plainId));
    QVERIFY(!plainParts.contains("secret-voice-waveform"));

    QStringList launched;
    FileOpener::setLauncher([&launched](const QString &path) {
        launched.append(path);
        return true;
    });
    // A guard and not a plain last line, because a failing check returns from the test at once,
    // and the launcher would keep a reference to a list that is gone.
    const auto restore = qScopeGuard([] { FileOpener::setLauncher({}); });
    fileRow->actionInterface()->doAction("Open file");
    // The action only starts the opening, which decrypts the file in its own time, so the launch
    // is waited for.
    QTRY_COMPARE(launched.size(), 1);
    textRow->actionInterface()->doAction("Message actions");
    QVERIFY(pressInSheet("secret-message-menu", "secret-message-copy"));
    // The copied text shows that the menu belonged to the text row and not to the file row used
    // just before.
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Harbour at six?"));
}

void TestSecretScreens::aVoiceNoteThatIsNoSoundStaysAndSaysSo()
{
    ReadyChat c;
    QVERIFY(c.start());
    QVERIFY(c.accept());
    int players = 0;
    SecretVoicePlayer::setFactory([&players]() -> std::unique_ptr<AudioPlayer> {
        // Counts how often a player is asked for. A null return is enough, since the test expects
        // no call at all.
        ++players;
        return nullptr;
    });
    // Bytes that merely claim to be a voice note.
    QTemporaryDir files;
    const QString junk = files.filePath("voice.ogg");
    QFile file(junk);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 19 bytes repeated 200 times make 3800 bytes. The start is what matters: it matches none of
    // the sound formats in the table further down, whatever the file name says.
    file.write(QByteArray("not a sound at all ").repeated(200));
    file.close();
    SecretChats::MediaOptions options;
    options.waveform = QJsonArray{3, 9, 31, 12, 4};
    runSync(c.theirs().sendMedia(c.id, junk, 4000, options));
    // Reads the note again at each use, so the check of its state at the end sees the current one.
    auto note = [&] { return byName(c.mine(), c.id, "voice.ogg"); };
    QTRY_VERIFY_WITH_TIMEOUT(note() && note()->media().value("state") == "ready", SecretHarness::kSettle);
    const QString id = note()->id();

    auto *screen = c.push(new SecretChatScreen(c.id));
    QTRY_COMPARE(screen->shownBody(), Body::Messages);
    QCOMPARE(screen->messages()->rowOf(id), 0);
    QVERIFY_THROWS_NO_EXCEPTION(runSync(screen->openMedia(id)));
    // It never reaches a player, says why, and its plain copy is gone.
    QCOMPARE(players, 0);
    // The refusal is kept by the voice player for this message. The message itself stays "ready",
    // as checked at the end, because the file did arrive whole.
    QVERIFY(screen->voice()->stateOf(id).unplayable);
    QVERIFY(!screen->voice()->stateOf(id).playing);
    QVERIFY(screen->mediaFiles()->plainCopies().isEmpty());
    QVERIFY(saveScreenShot(c.h.window.get(), "secret-voice-unplayable"));
    // A second press changes nothing; later traffic leaves the note in place.
    QVERIFY_THROWS_NO_EXCEPTION(runSync(screen->openMedia(id)));
    // The second press is told apart from the first by the count, which a retry would have raised.
    QCOMPARE(players, 0);
    runSync(c.theirs().sendText(c.id, QStringLiteral("did it play?")));
    QTRY_VERIFY(byBody(c.mine(), c.id, QStringLiteral("did it play?")));
    QTRY_COMPARE(screen->messages()->rowCount(), 2);
    // The new text came in below, so the note is still the first row.
    QCOMPARE(screen->messages()->rowOf(id), 0);
    QCOMPARE(note()->media().value("state"), QJsonValue("ready"));
    SecretVoicePlayer::setFactory({});
}

void TestSecretScreens::soundContainers_data()
{
    // The names "head" and "sound" are looked up by QFETCH in the test below and have to match its
    // variables.
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("sound");
    // The length is given because the bytes contain a zero. Without it QByteArray would stop there
    // and hold just "OggS".
    QTest::newRow("ogg") << QByteArray("OggS\0\2", 6) << true;
    QTest::newRow("webm") << QByteArray("\x1A\x45\xDF\xA3\x9F") << true;
    // Written as two literals because a hex escape takes in each hex digit that follows, and
    // "\x20f" would be read as one number. Four bytes of size and eight of "ftypM4A " make the 12.
    QTest::newRow("m4a") << QByteArray("\0\0\0\x20"
                                       "ftypM4A ",
                                       12)
                         << true;
    // Four bytes of "RIFF", four of size and eight of "WAVEfmt " make 16. The last four of the
    // first twelve are what tell it from the AVI row below.
    QTest::newRow("wav") << QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) << true;
    // Given without a length, so it ends at the zero byte and is tested as four bytes, "ID3" and
    // the version.
    QTest::newRow("mp3 with tag") << QByteArray("ID3\4\0") << true;
    QTest::newRow("mp3 frame") << QByteArray("\xFF\xFB\x90\x64") << true;
    // Starts with 0xFF like the MP3 frame above and differs in the second byte, so both values of
    // that byte have to be accepted.
    QTest::newRow("aac") << QByteArray("\xFF\xF1\x50\x80") << true;
    QTest::newRow("amr") << QByteArray("#!AMR\n") << true;
    // Same opening and same length as the WAV row, but another form name at byte 8. A test of
    // "RIFF" alone would let this through.
    QTest::newRow("riff but not wave") << QByteArray("RIFF\x24\0\0\0AVI LIST", 16) << false;
    QTest::newRow("text") << QByteArray("not a sound") << false;
    // The first byte of a frame without its second. The check has to look at the length before it
    // reads on; the empty row below is the extreme of the same case.
    QTest::newRow("one byte") << QByteArray("\xFF") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestSecretScreens::soundContainers()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, sound);
    QCOMPARE(SecretVoicePlayer::looksLikeSound(head), sound);
}

void TestSecretScreens::secretCallsFromTheChatAndTheBanner()
{
    // Sound and picture go through a loop inside the test, so the calls can connect without
    // devices.
    useLoopbackMedia();
    ReadyChat c;
    QVERIFY(c.start());
    QVERIFY(c.accept());
    QList<std::shared_ptr<ActiveCall>> shown;
    // Records the call in place of opening a window for it. The list is local, so the opener has
    // to be taken back before the list goes; the guard below is declared later and therefore runs
    // first.
    ActiveCall::screenOpener() = [&shown](const std::shared_ptr<ActiveCall> &call) { shown.append(call); };
    auto cleanup = qScopeGuard([] {
        // A check that fails in mid-call leaves the call running. It is hung up here so that the
        // next test does not start with a call in progress.
        if (const std::shared_ptr<ActiveCall> call = ActiveCall::current())
            call->hangUp();
        ActiveCall::screenOpener() = {};
    });

    // The chat's call button places a voice call that rings at the peer.
    auto *screen = c.push(new SecretChatScreen(c.id));
    QTRY_COMPARE(screen->shownBody(), Body::Empty);
    auto *voiceCall = screen->findChild<QToolButton *>("secret-voice-call");
    QVERIFY(shownIn(voiceCall, screen));
    QVERIFY(shownIn(screen->findChild<QToolButton *>("secret-video-call"), screen));
    voiceCall->click();
    auto placed = std::dynamic_pointer_cast<SecretCall>(ActiveCall::current());
    // current() hands out the general call type. The cast succeeds only for a secret call, so this
    // proves that the button did not place an ordinary one.
    QVERIFY(placed);
    QCOMPARE(placed->secretChatId(), c.id);
    QCOMPARE(placed->peerName(), QStringLiteral("Bo Brown"));
    QVERIFY(!placed->video());
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first() == placed);
    // Both sides have to agree on the call's id. The first part guards the second while nothing
    // rings yet.
    QTRY_VERIFY_WITH_TIMEOUT(c.theirs().incomingCall() &&
                                 c.theirs().incomingCall()->callId == placed->callId(),
                             SecretHarness::kSettle);
    // Declined with the peer's engine, as the peer's device would do it. The caller sees it
    // through the phase on the next line.
    runSync(SecretCall::decline(&c.theirs(), *c.theirs().incomingCall()));
    QTRY_COMPARE_WITH_TIMEOUT(placed->phase(), CallPhase::Declined, SecretHarness::kSettle);

    // The peer calls back with video: the banner names them in the secret
    // colours and answers from "Accept".
    auto *banner = new IncomingCallBanner(c.h.window.get());
    banner->setStore(c.h.store.get());
    // Placed by hand, since no layout of the window knows this banner.
    banner->setGeometry(0, 0, c.h.window->width(), 44);
    QVERIFY(banner->text().isEmpty());
    // Built here and not with ringFromPeer because this one is a video call, which is the second
    // of the two flags.
    auto theirCall =
        std::make_shared<SecretCall>(c.people.peer.api.get(), c.people.peer.ws.get(), &c.theirs(), c.id,
                                     QStringLiteral("c-back"), true, true, QStringLiteral("Ann Lee"));
    runDetached(theirCall->start(), QStringLiteral("test"), QStringLiteral("start"));
    QTRY_COMPARE_WITH_TIMEOUT(banner->text(), QStringLiteral("Secret video call from Bo Brown"),
                              SecretHarness::kSettle);
    QCOMPARE(banner->objectName(), QStringLiteral("secret-call-banner"));
    QCOMPARE(banner->acceptButton()->text(), QStringLiteral("Accept"));
    QVERIFY(saveScreenShot(banner, "secret-call-banner"));
    // Copied before the press, because answering clears the engine's incoming call. The copy is
    // used below to answer the same ring a second time.
    const SecretIncomingCall ringing = *c.mine().incomingCall();
    banner->acceptButton()->click();
    auto answered = std::dynamic_pointer_cast<SecretCall>(ActiveCall::current());
    QVERIFY(answered);
    QCOMPARE(answered->callId(), QStringLiteral("c-back"));
    QVERIFY(answered->video() && !answered->outgoing());
    // Cleared within the press, without waiting, so the banner does not offer a call that is
    // already taken.
    QVERIFY(!c.mine().incomingCall());
    QVERIFY(banner->text().isEmpty());
    // Answering it again only shows it: no second call is made.
    QVERIFY(SecretCall::answer(c.h.scope->callLinks(), ringing, QStringLiteral("Bo Brown")) == answered);
    // The call placed first, the one answered from the banner, and that same one shown again make
    // three. The second answer returns the same object and adds no call.
    QCOMPARE(shown.size(), 3);
    QVERIFY(shown.last() == answered);

    QTRY_COMPARE_WITH_TIMEOUT(theirCall->phase(), CallPhase::Connected, kTestConditionLimitMs);
    QTRY_COMPARE_WITH_TIMEOUT(answered->phase(), CallPhase::Connected, kTestConditionLimitMs);
    // An answered video call does not start by sharing the screen.
    QVERIFY(!answered->screenCapture());
    answered->hangUp();
    QTRY_COMPARE_WITH_TIMEOUT(theirCall->phase(), CallPhase::Ended, SecretHarness::kSettle);
}

void TestSecretScreens::voiceNoteRecordedAndSent()
{
    // Set before the account starts, so whatever asks for a microphone from then on gets the
    // test's devices.
    MediaDevices::setCurrent(std::make_shared<TestMediaDevices>());
    ReadyChat c;
    QVERIFY(c.start());
    // Opened while the chat is still a request and then accepted, so the microphone has to appear
    // on a screen that is already open.
    auto *screen = c.push(new SecretChatScreen(c.id));
    auto *mic = screen->findChild<QToolButton *>("secret-mic");
    QVERIFY(c.accept());
    QTRY_VERIFY(shownIn(mic, screen) && mic->isEnabled());
    QCOMPARE(mic->toolTip(), QStringLiteral("Record voice message"));
    // Text turns it into the send button.
    auto *field = screen->findChild<QPlainTextEdit *>("secret-composer");
    field->setPlainText(QStringLiteral("hi"));
    QVERIFY(!shownIn(mic, screen));
    field->setPlainText(QStringLiteral("   "));
    // Blanks are no text to send, so the microphone comes back, by the same rule that hides the
    // send button.
    QVERIFY(shownIn(mic, screen));

    // The same button starts and sends: the first press records, the second one further down ends
    // the recording and sends it. The tooltip tells which of the two the next press will do.
    QTest::mouseClick(mic, Qt::LeftButton);
    QCOMPARE(mic->toolTip(), QStringLiteral("Send voice message"));
    QVERIFY(shownIn(screen->findChild<QWidget *>("voice-recorder-bar"), screen));
    QVERIFY(!shownIn(field, screen));
    auto *voice = screen->findChild<VoiceRecording *>();
    // Time alone is not enough: the bars are made from samples, so at least one has to have come
    // in before the note is sent.
    QVERIFY(QTest::qWaitFor(
        [&] { return voice->elapsed() >= std::chrono::milliseconds(1500) && !voice->samples().isEmpty(); },
        kTestConditionLimitMs));
    QTest::mouseClick(mic, Qt::LeftButton);

    // The peer gets a voice note with its length and bars; the recording
    // leaves nothing behind here.
    QTRY_VERIFY_WITH_TIMEOUT(countKind(c.theirs(), c.id, QStringLiteral("media")) == 1,
                             SecretHarness::kSettle);
    // No other message was sent in this chat, so the last one is the note.
    const SecretMessage received = c.theirs().messages(c.id).last();
    const QJsonObject media = received.media();
    QVERIFY(media.value(QStringLiteral("name")).toString().startsWith(QStringLiteral("voice_")));
    const qint64 ms = media.value(QStringLiteral("duration_ms")).toInteger();
    // The lower bound is the time waited for above. The upper one leaves room for a slow machine
    // and still catches a length in the wrong unit.
    QVERIFY2(ms >= 1500 && ms < 5000, qPrintable(QString::number(ms)));
    // The samples taken while recording are brought to 48 bars before sending.
    QCOMPARE(media.value(QStringLiteral("waveform")).toArray().size(), 48);
    QVERIFY(shownIn(field, screen));
    // Polled, because the recording's folder is removed once the sending is done with it, which
    // may be after the peer has the note.
    QTRY_VERIFY(QDir(SecurePrivateFolder::defaultRoot())
                    .entryList({QStringLiteral("voice-*")}, QDir::Dirs | QDir::NoDotAndDotDot)
                    .isEmpty());
    MediaDevices::setCurrent(nullptr);
}

void TestSecretScreens::secretRingAwayIsNotified()
{
    useLoopbackMedia();
    ReadyChat c;
    QVERIFY(c.start());
    QVERIFY(c.accept());
    // Declared after the chat is accepted, so the app counts as away for the rings alone and not
    // for the set-up.
    AwayCalls away(c);
    CallNotifications &notifications = away.notifications;
    CallActions &actions = away.actions;
    const auto ring = [&c](const QString &callId) { return c.ringFromPeer(callId); };
    // The call is kept to the end of the test, because its phase is how the caller's side shows
    // what became of the ring.
    auto first = ring(QStringLiteral("ring-1"));
    QTRY_VERIFY_WITH_TIMEOUT(!notifications.shownPayload().isEmpty(), SecretHarness::kSettle);
    const QJsonObject payload = *CallNotifications::decodePayload(notifications.shownPayload());
    QCOMPARE(payload.value("secret_chat_id").toString(), c.id);
    QCOMPARE(payload.value("caller_name").toString(), QStringLiteral("Bo Brown"));
    // The payload carries the account it was made for, and the actions compare it with the account
    // that is signed in. The two negative cases below rest on this field.
    QCOMPARE(payload.value("account_user_id").toString(), *c.h.store->myId());
    QCOMPARE(CallNotifications::bodyOf(payload), QStringLiteral("Incoming secret call"));

    // "Decline" bound to another account does nothing; bound to this one it
    // turns the call away and the notification goes.
    QJsonObject elsewhere = payload;
    // The assignment made a copy, so the payload used for the real decline keeps its account.
    elsewhere.insert("account_user_id", QStringLiteral("someone-else"));
    actions.onCallAction(QStringLiteral("decline"), elsewhere);
    QVERIFY(c.mine().incomingCall());
    actions.onCallAction(QStringLiteral("decline"), payload);
    QTRY_COMPARE_WITH_TIMEOUT(first->phase(), CallPhase::Declined, SecretHarness::kSettle);
    QTRY_VERIFY(notifications.shownPayload().isEmpty());

    // A click on the next one's notification (not on a button) opens the
    // full-window ring in secret wording; it goes when the caller gives up.
    // One bound to another account opens nothing.
    actions.setHost(c.h.window.get());
    auto second = ring(QStringLiteral("ring-2"));
    // Waits for this ring's own id in the payload text. "Not empty" would not tell it from a
    // notification of another ring.
    QTRY_VERIFY_WITH_TIMEOUT(notifications.shownPayload().contains(QStringLiteral("ring-2")),
                             SecretHarness::kSettle);
    const QJsonObject secondPayload = *CallNotifications::decodePayload(notifications.shownPayload());
    QJsonObject otherAccount = secondPayload;
    otherAccount.insert("account_user_id", QStringLiteral("someone-else"));
    actions.onCallAction(QStringLiteral("open"), otherAccount);
    // Checked before the matching payload is used, since afterwards an open ring could not be laid
    // to one or the other.
    QVERIFY(!actions.lockRing());
    actions.onCallAction(QStringLiteral("open"), secondPayload);
    QVERIFY(actions.lockRing());
    QVERIFY(actions.lockRingScreen());
    QCOMPARE(actions.lockRingScreen()->kindText(), QStringLiteral("Incoming secret voice call"));
    QCOMPARE(actions.lockRingScreen()->findChild<QLabel *>("incoming-call-name")->text(),
             QStringLiteral("Bo Brown"));
    second->hangUp();
    // The caller's hang-up has to reach the account's engine first, and the full-window ring
    // closes as a result.
    QTRY_VERIFY_WITH_TIMEOUT(!actions.lockRing(), SecretHarness::kSettle);

    // Clicked again on the third, the ring's "Accept" answers it, though
    // its payload names only the chat (as a secret call's may).
    QList<std::shared_ptr<ActiveCall>> shown;
    ActiveCall::screenOpener() = [&shown](const std::shared_ptr<ActiveCall> &call) { shown.append(call); };
    auto third = ring(QStringLiteral("ring-3"));
    QTRY_VERIFY_WITH_TIMEOUT(notifications.shownPayload().contains(QStringLiteral("ring-3")),
                             SecretHarness::kSettle);
    QJsonObject chatOnly = *CallNotifications::decodePayload(notifications.shownPayload());
    // Without the call's id the ring has to be found by its chat, which works because one call
    // rings there.
    chatOnly.remove(QStringLiteral("call_id"));
    actions.onCallAction(QStringLiteral("open"), chatOnly);
    QVERIFY(actions.lockRingScreen());
    actions.lockRingScreen()->answerButton()->click();
    QVERIFY(!actions.lockRing());
    QVERIFY(ActiveCall::current());
    // The id comes from the engine's ring, not from the payload, which no longer had one.
    QCOMPARE(ActiveCall::current()->callId(), QStringLiteral("ring-3"));
    QTRY_VERIFY(notifications.shownPayload().isEmpty());
    ActiveCall::current()->hangUp();
    // Taken back after the hang-up, as it writes to the list in this function.
    ActiveCall::screenOpener() = {};
    QTRY_COMPARE_WITH_TIMEOUT(third->phase(), CallPhase::Ended, SecretHarness::kSettle);
}

// A notification's answer or decline may come before the ring reached this
// device (a push is faster than the secret chat): the engine is synced and
// looked at again until the chat rings, for a limited time.
// A ring from a secret chat whose peer has no name: the notification sends
// no caller name and is titled "Incoming call"; the banner says "Someone".
void TestSecretScreens::aRingWithoutAPeerNameIsAnIncomingCall()
{
    useLoopbackMedia();
    ReadyChat c;
    // Set before start, so the account learns of the chat with no name for its peer from the
    // beginning.
    c.people.secret->peerNames.insert(QStringLiteral("u2"), QString());
    QVERIFY(c.start());
    QVERIFY(c.accept());
    AwayCalls away(c);
    CallNotifications &notifications = away.notifications;
    auto *banner = new IncomingCallBanner(c.h.window.get());
    banner->setStore(c.h.store.get());
    auto call = c.ringFromPeer(QStringLiteral("nameless"));
    QTRY_VERIFY_WITH_TIMEOUT(!notifications.shownPayload().isEmpty(), SecretHarness::kSettle);
    const QJsonObject payload = *CallNotifications::decodePayload(notifications.shownPayload());
    QCOMPARE(payload.value("secret_chat_id").toString(), c.id);
    // The key is left out altogether and not sent empty, and the title then falls back to
    // "Incoming call".
    QVERIFY(!payload.contains("caller_name"));
    QCOMPARE(CallNotifications::titleOf(payload), QStringLiteral("Incoming call"));
    // The two places word it differently: the notification leaves the name out, while the banner
    // puts "Someone" where the name would stand.
    QTRY_COMPARE(banner->text(), QStringLiteral("Secret voice call from Someone"));
    call->hangUp();
    QTRY_VERIFY_WITH_TIMEOUT(notifications.shownPayload().isEmpty(), SecretHarness::kSettle);
}

// Presses answer or decline before the peer has called, then lets the call come. The app stays in
// the foreground here, so AwayCalls is not used and the pressed action has to find its ring by the
// chat alone.
void TestSecretScreens::secretCallActionsWaitForTheRing()
{
    useLoopbackMedia();
    ReadyChat c;
    QVERIFY(c.start());
    QVERIFY(c.accept());
    CallNotifications notifications;
    CallActions actions(c.h.scope.get(), &notifications);
    QList<std::shared_ptr<ActiveCall>> shown;
    ActiveCall::screenOpener() = [&shown](const std::shared_ptr<ActiveCall> &call) { shown.append(call); };
    auto resetOpener = qScopeGuard([] { ActiveCall::screenOpener() = {}; });
    // Starts the peer's call when the test wants it, which is after the action. That order is what
    // the test is about.
    const auto ring = [&](const QString &callId) {
        auto call = std::make_shared<SecretCall>(c.people.peer.api.get(), c.people.peer.ws.get(), &c.theirs(),
                                                 c.id, callId, true, false, QStringLiteral("Ann Lee"));
        runDetached(call->start(), QStringLiteral("test"), QStringLiteral("start"));
        return call;
    };
    // As a push announces it: the call named after its chat only.
    const QJsonObject pushed{{"call_id", CallNotifications::secretRingId(c.id)},
                             {"secret_chat_id", c.id},
                             {"call_type", "audio"},
                             {"account_user_id", *c.h.store->myId()}};

    // No ring within the wait: nothing is answered.
    actions.setSecretRingWait(std::chrono::milliseconds(300));
    actions.onCallAction(QStringLiteral("answer"), pushed);
    // 800 ms is well past the wait of 300 ms, so the answer has given up by now. If it were still
    // waiting it could take the first ring below, which is meant to be declined.
    QTest::qWait(800);
    QVERIFY(!ActiveCall::current());

    // Long enough for the rings below, which have to arrive within the wait.
    actions.setSecretRingWait(std::chrono::seconds(10));
    actions.onCallAction(QStringLiteral("decline"), pushed);
    auto first = ring(QStringLiteral("early-1"));
    QTRY_COMPARE_WITH_TIMEOUT(first->phase(), CallPhase::Declined, SecretHarness::kSettle);
    // A declined ring leaves the engine free, so the answer that follows waits for the next ring
    // and does not pick up this one.
    QVERIFY(!c.mine().incomingCall());

    actions.onCallAction(QStringLiteral("answer"), pushed);
    auto second = ring(QStringLiteral("early-2"));
    QTRY_VERIFY_WITH_TIMEOUT(ActiveCall::current(), SecretHarness::kSettle);
    QCOMPARE(ActiveCall::current()->callId(), QStringLiteral("early-2"));
    // One call was shown in all: the attempt that timed out and the declined ring opened nothing.
    QCOMPARE(shown.size(), 1);
    ActiveCall::current()->hangUp();
    QTRY_COMPARE_WITH_TIMEOUT(second->phase(), CallPhase::Ended, SecretHarness::kSettle);

    // The app locked while the ring was awaited: the answer waits for the
    // unlock, and then takes the call that still rings.
    static QStringList logged;
    // The list is static because a message handler is a plain function pointer and its lambda
    // cannot capture. Being static it would also keep lines from an earlier run, so it is emptied.
    logged.clear();
    // While this is installed the log goes into the list and is not printed. The handler it
    // replaced is kept and put back by the guard below.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &line) { logged.append(line); });
    auto restoreLog = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    actions.onCallAction(QStringLiteral("answer"), pushed);
    // Locked after the press and before the ring, so the lock falls into the time of waiting.
    AppLock::instance().setLocked(true);
    auto unlock = qScopeGuard([] { AppLock::instance().setLocked(false); });
    auto third = ring(QStringLiteral("early-3"));
    // This line in the log proves that the ring was found and the answer held back. Without it the
    // next check would also pass if the ring had simply not arrived yet.
    QTRY_VERIFY_WITH_TIMEOUT(
        logged.contains(QStringLiteral("call: answer from the notification: waits for the unlock")),
        SecretHarness::kSettle);
    QVERIFY(!ActiveCall::current());
    AppLock::instance().setLocked(false);
    // No second press is made: the unlock by itself lets the waiting answer go on, while the peer
    // is still ringing.
    QTRY_VERIFY_WITH_TIMEOUT(ActiveCall::current(), SecretHarness::kSettle);
    QCOMPARE(ActiveCall::current()->callId(), QStringLiteral("early-3"));
    ActiveCall::current()->hangUp();
    QTRY_COMPARE_WITH_TIMEOUT(third->phase(), CallPhase::Ended, SecretHarness::kSettle);
}

// A video is measured before it goes, so the peer's bubble has its shape
// and length before the file arrives; a file the player cannot open goes
// without either.
void TestSecretScreens::videosGoWithTheirSizeAndLength()
{
    ReadyChat c;
    QVERIFY(c.start());
    QVERIFY(c.accept());
    QTemporaryDir files;
    // Two seconds long, which the length checked below is measured against. No value means that
    // the clip could not be made on this machine.
    const std::optional<QString> clip = makeVideoClip(files.path(), 2);
    QVERIFY2(clip, "GStreamer could not make the test clip");
    SecretChatAccess access(c.h.store.get());
    // Sent through the app's access object and not by the engine directly, since the measuring is
    // part of this way of sending.
    runSync(access.sendFile(c.id, *clip, QStringLiteral("the ball")));
    QTRY_VERIFY_WITH_TIMEOUT(byName(c.theirs(), c.id, "clip.webm"), SecretHarness::kSettle);
    const QJsonObject media = byName(c.theirs(), c.id, "clip.webm")->media();
    QCOMPARE(media.value("w").toInt(), 160);
    QCOMPARE(media.value("h").toInt(), 120);
    // Allows 200 ms either side of the clip's 2000, because the length read from a file seldom
    // falls on the exact millisecond.
    QVERIFY2(media.value("duration_ms").toInteger() >= 1800 && media.value("duration_ms").toInteger() <= 2200,
             qPrintable(QString::number(media.value("duration_ms").toInteger())));

    // The video plays on the full-screen player page over the whole app, even
    // in a window wide enough for popups; closing it goes back to the chat.
    auto *screen = c.push(new SecretChatScreen(c.id));
    // The sender's own copy can be played once it has a path and is neither being loaded nor
    // uploaded. Both are asked of a fresh copy of the message on each poll.
    const auto playable = [&c] {
        const std::optional<SecretMessage> sent = byName(c.mine(), c.id, "clip.webm");
        const QString state = sent ? sent->media().value("state").toString() : QString();
        return sent && !sent->media().value("path").toString().isEmpty() &&
               state != QLatin1String("loading") && state != QLatin1String("uploading");
    };
    QTRY_VERIFY_WITH_TIMEOUT(playable(), SecretHarness::kSettle);
    QTRY_COMPARE(screen->shownBody(), Body::Messages);
    // The tile's round button reads "Play".
    QCOMPARE(screen->messageView()->bubbles()->mediaAction(*byName(c.mine(), c.id, "clip.webm")),
             QStringLiteral("Play"));
    QVERIFY_THROWS_NO_EXCEPTION(runSync(screen->openMedia(byName(c.mine(), c.id, "clip.webm")->id())));
    FullScreenVideo *player = nullptr;
    // The page is pushed while the file is being opened, so the top of the navigator is polled.
    // The cast gives null as long as the chat is still on top.
    QTRY_VERIFY((player = qobject_cast<FullScreenVideo *>(c.h.navigator->top())));
    QCOMPARE(player->window(), c.h.window.get());
    // As large as the navigator itself, which rules out a popup; the window here is 1280 wide,
    // where other screens open as popups.
    QCOMPARE(player->size(), c.h.navigator->size());
    emit player->closeRequested();
    QTRY_COMPARE(c.h.navigator->top(), screen);

    const QString junk = files.filePath("broken.mp4");
    QFile file(junk);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 4096 equal bytes under a video's name: the file can be sent but not measured.
    file.write(QByteArray(4096, 'v'));
    file.close();
    runSync(access.sendFile(c.id, junk, std::nullopt));
    QTRY_VERIFY_WITH_TIMEOUT(byName(c.theirs(), c.id, "broken.mp4"), SecretHarness::kSettle);
    const QJsonObject broken = byName(c.theirs(), c.id, "broken.mp4")->media();
    // The keys are absent and not zero, so the peer can tell "unknown" from a real size or length.
    QVERIFY(!broken.contains("w") && !broken.contains("h") && !broken.contains("duration_ms"));
    // The type can only have come from the name, as the bytes are no video.
    QCOMPARE(broken.value("mime").toString(), QStringLiteral("video/mp4"));
}

void TestSecretScreens::cameraCaptureSent()
{
    // Kept in a variable of its own, because the camera is refused through it near the end of the
    // test.
    auto devices = std::make_shared<TestMediaDevices>();
    MediaDevices::setCurrent(devices);
    auto resetDevices = qScopeGuard([] { MediaDevices::setCurrent(nullptr); });
    ReadyChat c;
    QVERIFY(c.start());
    QVERIFY(c.accept());
    auto *screen = c.push(new SecretChatScreen(c.id));
    QTRY_COMPARE(screen->shownBody(), Body::Empty);
    const auto open = [&](const char *row) -> SecretCameraCapture * {
        // The capture lasts as long as its page is open, so it runs in the background while the
        // test works the menu and the page.
        runDetached(screen->capture(), QStringLiteral("test"), QStringLiteral("capture"));
        if (!pressInSheet("secret-capture-menu", QString::fromLatin1(row)))
            return nullptr;
        SecretCameraCapture *page = nullptr;
        // Gives null if the menu's row could not be pressed or no page came, so a caller can check
        // the result before using it.
        const bool shown = QTest::qWaitFor(
            [&] { return (page = c.h.window->findChild<SecretCameraCapture *>()) != nullptr; });
        return shown ? page : nullptr;
    };

    // A photo: taken from the live camera, looked at, retaken, sent with its
    // caption; the plain file lived alone in a private folder under a name
    // nobody can guess, and goes once the engine has sealed its copy.
    QPointer<SecretCameraCapture> page = open("secret-capture-photo");
    QVERIFY(page);
    // Starting the camera takes a while, so this gets eight seconds and not the default of QTRY.
    QTRY_COMPARE_WITH_TIMEOUT(page->stage(), SecretCameraCapture::Stage::Live, 8000);
    QCOMPARE(page->statusText(), QStringLiteral("Press to take the photo"));
    // The live picture does not come to rest, so the screenshot is told not to wait for that.
    QVERIFY(saveScreenShot(c.h.window.get(), QStringLiteral("secret-capture-live-light"),
                           ScreenMotion::KeepsMoving));
    page->shutterButton()->click();
    // A photo is there as soon as the shutter is pressed. A video, further down, has to be
    // finished first and is waited for.
    QCOMPARE(page->stage(), SecretCameraCapture::Stage::Review);
    QVERIFY(page->sendButton()->isVisibleTo(page));
    QCOMPARE(leftCaptures().size(), 1);
    const QString folder = QDir(SecurePrivateFolder::defaultRoot()).filePath(leftCaptures().first());
    // These three bits would let others read the folder or enter it. None of them may be set.
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
             QFile::Permissions());
    const QStringList files = QDir(folder).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    // The 36 characters of hex digits and hyphens are the length of a written UUID, set between
    // "photo_" and the extension.
    QVERIFY(
        QRegularExpression(QStringLiteral("^photo_[0-9a-f-]{36}\\.jpg$")).match(files.first()).hasMatch());
    page->retakeButton()->click();
    // Checked without waiting: retaking deletes the photo at once, before the camera is live
    // again.
    QVERIFY(leftCaptures().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(page->stage(), SecretCameraCapture::Stage::Live, 8000);
    page->shutterButton()->click();
    QVERIFY(saveScreenShot(c.h.window.get(), QStringLiteral("secret-capture-review-light")));
    page->captionField()->setText(QStringLiteral("  From the top 🏔️ "));
    page->sendButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(countKind(c.theirs(), c.id, QStringLiteral("media")) == 1,
                             SecretHarness::kSettle);
    const SecretMessage photo = c.theirs().messages(c.id).last();
    // The caption was typed with blanks at both ends and arrives without them, while the emoji
    // inside is kept.
    QCOMPARE(photo.body(), std::optional<QString>(QStringLiteral("From the top 🏔️")));
    QVERIFY(photo.media().value(QStringLiteral("name")).toString().startsWith(QStringLiteral("photo_")));
    QCOMPARE(photo.media().value(QStringLiteral("mime")).toString(), QStringLiteral("image/jpeg"));
    // Polled, because the plain file may go only after the engine has sealed its copy, and the
    // peer can have the message before that is done.
    QTRY_VERIFY(leftCaptures().isEmpty());

    // A video, in the dark theme: recorded until stopped, sent without a caption.
    AppTheme::instance().apply(Brightness::Dark);
    auto lightAgain = qScopeGuard([] { AppTheme::instance().apply(Brightness::Light); });
    page = open("secret-capture-video");
    QVERIFY(page);
    QTRY_COMPARE_WITH_TIMEOUT(page->stage(), SecretCameraCapture::Stage::Live, 8000);
    QVERIFY(saveScreenShot(c.h.window.get(), QStringLiteral("secret-capture-live-dark"),
                           ScreenMotion::KeepsMoving));
    page->shutterButton()->click();
    QCOMPARE(page->stage(), SecretCameraCapture::Stage::Recording);
    // Reaching 0:01 makes sure that the clip has some length before it is stopped.
    QTRY_VERIFY_WITH_TIMEOUT(page->statusText() == QStringLiteral("Recording 0:01"), 8000);
    page->shutterButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(page->stage(), SecretCameraCapture::Stage::Review, 10000);
    QVERIFY(saveScreenShot(c.h.window.get(), QStringLiteral("secret-capture-review-dark")));
    page->sendButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(countKind(c.theirs(), c.id, QStringLiteral("media")) == 2,
                             SecretHarness::kSettle);
    const SecretMessage video = c.theirs().messages(c.id).last();
    QVERIFY(video.media().value(QStringLiteral("name")).toString().startsWith(QStringLiteral("video_")));
    // No caption means no body at all, not an empty one.
    QVERIFY(!video.body());
    QTRY_VERIFY(leftCaptures().isEmpty());

    // Closed while recording: nothing is sent and nothing stays.
    page = open("secret-capture-video");
    QTRY_COMPARE_WITH_TIMEOUT(page->stage(), SecretCameraCapture::Stage::Live, 8000);
    // The page is closed in the middle of this recording. Its folder is waited for first, so the
    // final check proves a removal and not that nothing had been made.
    page->shutterButton()->click();
    QTRY_COMPARE(leftCaptures().size(), 1);
    page->close();
    // QPointer turns null when the page has been deleted, so this waits for the real end and not
    // just for hiding.
    QTRY_VERIFY(!page);
    QTRY_VERIFY(leftCaptures().isEmpty());

    // The attach sheet offers the camera; without one the chat says so.
    devices->refuseCamera = true;
    screen->composer()->attachButton()->click();
    AttachSheet *attach = nullptr;
    QTRY_VERIFY((attach = c.h.window->findChild<AttachSheet *>()) != nullptr && attach->isVisible());
    auto *camera = attach->findChild<QToolButton *>(QStringLiteral("attach-tab-camera"));
    QVERIFY(camera);
    QCOMPARE(camera->text(), QStringLiteral("Camera"));
    QVERIFY(saveScreenShot(attach, QStringLiteral("secret-attach-sheet-dark")));
    camera->click();
    // The camera tab leads to the same menu as the calls above, so the choice between photo and
    // video is made in one place.
    QVERIFY(pressInSheet("secret-capture-menu", QStringLiteral("secret-capture-photo")));
    QTRY_COMPARE(SnackBarHost::of(screen)->currentText(), QStringLiteral("Couldn't open the camera."));
    QVERIFY(!c.h.window->findChild<SecretCameraCapture *>());
    QVERIFY(leftCaptures().isEmpty());
    // The two sent before, the photo and the video. Neither the closed recording nor the refused
    // camera added a message.
    QCOMPARE(countKind(c.theirs(), c.id, QStringLiteral("media")), 2);
}

void TestSecretScreens::longChatOpensAtItsNewestRows()
{
    ReadyChat c;
    QVERIFY(c.start());
    QVERIFY(c.accept());
    // Forty more than the list shows at first, so the number of hidden rows does not depend on the
    // value of that constant.
    constexpr int kCount = SecretMessageListModel::kInitialRows + 40;
    for (int i = 0; i < kCount; ++i)
        runDetached(c.mine().sendText(c.id, QStringLiteral("note %1").arg(i)), QStringLiteral("test"),
                    QStringLiteral("send"));
    // Each send runs in the background, so both the count and the state of the last message are
    // waited for. Later state changes could otherwise disturb the rows while they are being
    // checked.
    QTRY_VERIFY_WITH_TIMEOUT(countKind(c.mine(), c.id, QStringLiteral("text")) == kCount &&
                                 c.mine().messages(c.id).last().state() == QStringLiteral("sent"),
                             SecretHarness::kSettle);

    // The newest rows first, at the bottom.
    auto *screen = c.push(new SecretChatScreen(c.id));
    QTRY_COMPARE(screen->shownBody(), Body::Messages);
    SecretMessageListModel *model = screen->messages();
    QCOMPARE(model->rowCount(), SecretMessageListModel::kInitialRows);
    QCOMPARE(model->hiddenRows(), 40);
    QCOMPARE(model->index(model->rowCount() - 1).data().toString(),
             QStringLiteral("note %1").arg(kCount - 1));
    // Notes 0 to 39 are the hidden forty, so the first row shown is note 40.
    QCOMPARE(model->index(0).data().toString(), QStringLiteral("note 40"));

    // A change among the hidden ones leaves the shown rows alone; a new one comes in below.
    runSync(c.mine().deleteMessage(c.id, c.mine().messages(c.id).at(3).id()));
    runSync(c.mine().sendText(c.id, QStringLiteral("the newest")));
    QTRY_COMPARE(model->index(model->rowCount() - 1).data().toString(), QStringLiteral("the newest"));
    // The fourth message, at index 3, was among the hidden ones, so 40 becomes 39. The new message
    // is added to the shown rows and hides none of them.
    QCOMPARE(model->hiddenRows(), 39);
    QCOMPARE(model->index(0).data().toString(), QStringLiteral("note 40"));

    // Read upwards, the older ones come in above and what was on screen stays put.
    SecretMessageView *view = screen->messageView();
    // The view needs its layout before it can be scrolled; without a range, setting the value to 0
    // would change nothing.
    QTRY_VERIFY(view->verticalScrollBar()->maximum() > 0);
    view->verticalScrollBar()->setValue(0);
    const QModelIndex top = view->indexAt(QPoint(10, 10));
    // A persistent index moves along when rows are inserted above it. A plain one would keep its
    // number and point at an older note afterwards.
    const QPersistentModelIndex held(top);
    const int heldY = view->visualRect(top).top();
    QTRY_COMPARE(model->hiddenRows(), 0);
    // One deleted and one added, so the total is kCount again, now with none hidden.
    QCOMPARE(model->rowCount(), kCount);
    QCOMPARE(model->index(0).data().toString(), QStringLiteral("note 0"));
    // The row held above is at the same height as before, though 39 rows came in over it. It is
    // polled because the view corrects its position after the rows are in.
    QTRY_COMPARE(view->visualRect(held).top(), heldY);
}

// Draws the request and the list first, while the chat is not yet accepted, then fills the chat
// and draws the rest. The first part cannot be moved down, because an accepted chat does not go
// back to being a request.
void TestSecretScreens::render()
{
    ReadyChat c;
    QVERIFY(c.start(1000));
    struct Look {
        bool dark;
        int width;
        QString suffix() const
        {
            // The limit is 700 here, between the widths 1000 and 480 used below.
            return QStringLiteral("%1-%2").arg(dark ? "dark" : "light", width > 700 ? "wide" : "narrow");
        }
    };
    const QList<Look> looks = {{false, 1000}, {true, 1000}, {false, 480}, {true, 480}};
    // Sets the theme and the size before the screen is made, so each picture is of a screen built
    // in its own look.
    auto inLook = [&](const Look &look, auto draw) {
        AppTheme::instance().apply(look.dark ? Brightness::Dark : Brightness::Light);
        c.h.window->resize(look.width, 760);
        draw(look.suffix());
    };
    for (const Look &look : looks) {
        inLook(look, [&](const QString &suffix) {
            auto *request = c.push(new SecretChatScreen(c.id));
            QVERIFY(saveScreenShot(c.h.window.get(), "secret-request-" + suffix));
            c.h.navigator->pop();
            auto *list = c.push(new SecretChatsScreen());
            QTRY_COMPARE(list->state(), SecretChatsScreen::State::List);
            QVERIFY(saveScreenShot(c.h.window.get(), "secret-list-" + suffix));
            c.h.navigator->pop();
            Q_UNUSED(request);
        });
    }
    QVERIFY(c.accept());
    runSync(
        c.mine().sendText(c.id, QStringLiteral("The fern cuttings arrived 🌿 Thank you! Shall we meet at the "
                                               "greenhouse on Saturday around ten?")));
    runSync(c.theirs().sendText(c.id, QStringLiteral("Yes! I'll bring the cello 🎻")));
    // Set between the messages on purpose: the two before it have no timer, and those after it
    // have one of 3600 seconds, so both kinds of bubble are in the picture.
    runSync(c.mine().setTtl(c.id, 3600));
    runSync(c.theirs().sendText(c.id, QStringLiteral("This one disappears an hour after you read it")));
    QTemporaryDir files;
    const QString photo = files.filePath("greenhouse.png");
    QFile file(photo);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pngBytes({800, 600}, QColor(0x3A, 0x7D, 0x44)));
    file.close();
    const QString doc = files.filePath("Fern inventory — spring 2026 (final).pdf");
    QFile pdf(doc);
    QVERIFY(pdf.open(QIODevice::WriteOnly));
    pdf.write(QByteArray(40'000, 'x'));
    pdf.close();
    runSync(c.theirs().sendMedia(c.id, photo));
    runSync(c.mine().sendMedia(c.id, doc));
    const QString voice = files.filePath("voice.ogg");
    QFile note(voice);
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.write(QByteArray(6'000, 'v'));
    note.close();
    SecretChats::MediaOptions bars;
    QJsonArray waveform;
    for (int i = 0; i < 48; ++i)
        waveform.append(int(16 + 15 * std::sin(i * 0.45)));
    bars.waveform = waveform;
    runSync(c.theirs().sendMedia(c.id, voice, 14'000, bars));
    // A file this device has no room for says so in its bubble.
    const QString tides = files.filePath("Tide tables.pdf");
    QFile tidesFile(tides);
    QVERIFY(tidesFile.open(QIODevice::WriteOnly));
    tidesFile.write(QByteArray(9'000, 't'));
    tidesFile.close();
    // Waited for before the free space is set to nothing below, since a file still on its way
    // could then end without room as well.
    QTRY_VERIFY_WITH_TIMEOUT(byName(c.mine(), c.id, "voice.ogg") &&
                                 byName(c.mine(), c.id, "voice.ogg")->media().value("state") == "ready",
                             SecretHarness::kSettle);
    // From here on the engine is told that the disk is full. The file sent next therefore ends as
    // "no_space", which is the bubble wanted in the picture.
    c.mine().freeSpace = [](const QString &) { return qint64(0); };
    runSync(c.theirs().sendMedia(c.id, tides));
    QTRY_VERIFY_WITH_TIMEOUT(byName(c.mine(), c.id, "Tide tables.pdf") &&
                                 byName(c.mine(), c.id, "Tide tables.pdf")->media().value("state") ==
                                     "no_space",
                             SecretHarness::kSettle);
    QTRY_VERIFY_WITH_TIMEOUT(byName(c.mine(), c.id, "greenhouse.jpg") &&
                                 byName(c.mine(), c.id, "greenhouse.jpg")->media().value("state") == "ready",
                             SecretHarness::kSettle);
    QTRY_VERIFY(byBody(c.mine(), c.id, QStringLiteral("This one disappears an hour after you read it")));
    QTRY_VERIFY_WITH_TIMEOUT(byName(c.mine(), c.id, "voice.ogg") &&
                                 byName(c.mine(), c.id, "voice.ogg")->media().value("state") == "ready",
                             SecretHarness::kSettle);
    for (const Look &look : looks) {
        inLook(look, [&](const QString &suffix) {
            auto *screen = c.push(new SecretChatScreen(c.id));
            // The photo is decoded in the background and is null until then. A picture taken
            // sooner would show the tile without it.
            QTRY_VERIFY(
                !screen->mediaFiles()
                     ->image(byName(c.mine(), c.id, "greenhouse.jpg")->media().value("path").toString())
                     .isNull());
            QVERIFY(saveScreenShot(c.h.window.get(), "secret-chat-" + suffix));
            // The edit is started with a shorter text than the stored message, as if the user had
            // already cut it down. It is not sent, so the chat is the same for the next look.
            screen->composer()->startEdit(byBody(c.mine(), c.id,
                                                 QStringLiteral("The fern cuttings arrived 🌿 "
                                                                "Thank you! Shall we meet at the "
                                                                "greenhouse on Saturday around "
                                                                "ten?"))
                                              ->id(),
                                          QStringLiteral("The fern cuttings arrived 🌿"));
            QVERIFY(saveScreenShot(c.h.window.get(), "secret-chat-editing-" + suffix));
            auto picking = screen->pickTimer();
            QDialog *sheet = nullptr;
            QTRY_VERIFY((sheet = shownDialog("secret-ttl-sheet")) != nullptr);
            QVERIFY(saveScreenShot(sheet, "secret-ttl-sheet-" + suffix));
            // Closing the sheet without a choice lets the picker's task end, and the timer stays
            // at one hour for the next look.
            sheet->reject();
            runSync(std::move(picking));
            c.push(new SecretKeyScreen(c.id));
            QVERIFY(saveScreenShot(c.h.window.get(), "secret-key-" + suffix));
            c.h.navigator->pop();
            // The second pop takes the chat itself after the key screen, so each look starts with
            // the same pages underneath.
            c.h.navigator->pop();
        });
    }
    AppTheme::instance().apply(Brightness::Light);
}

// Pictures come from the peer: each is decoded at the width it is shown at,
// off the UI thread, and the decoded ones are kept within a bound, so a few
// huge images neither stall the window nor pile up in memory.
void TestSecretScreens::peerPicturesAreDecodedAtTheirShownSize()
{
    // This test makes no FreshStores, so Qt's test mode is what keeps files for standard locations
    // out of the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto sealed = [&dir](const QString &name, QSize size) {
        const QString path = dir.filePath(name);
        // Written through the encrypted store, because the media files class reads sealed files
        // and not plain ones.
        runSync(EncryptedStore::writeBytes(path, pngBytes(size)));
        return path;
    };
    SecretMediaFiles files;
    const QString large = sealed(QStringLiteral("large"), QSize(4000, 3000));
    // The first request for a picture answers null at once and starts the reading, so the caller
    // is not held up by 4000 x 3000 pixels.
    QVERIFY(files.image(large, 240).isNull());
    QTRY_VERIFY(!files.image(large, 240).isNull());
    // 4000 to 240 is a factor of 16.67, and 3000 by the same factor is 180, so the shape is kept.
    QCOMPARE(files.image(large, 240).size(), QSize(240, 180));

    // Twelve pictures of 3 MB each: the first shown leaves memory, and is
    // read again when it is shown again.
    QStringList paths;
    // Each takes 1000 x 750 x 4 bytes, which is 3,000,000. Eleven make 33,000,000 and fit in 32
    // MiB, which is 33,554,432; the twelfth does not.
    for (int i = 0; i < 12; ++i)
        paths << sealed(QStringLiteral("picture-%1").arg(i), QSize(1000, 750));
    for (const QString &path : std::as_const(paths)) {
        (void)files.image(path, 1000);
        // Each picture is waited for before the next is asked for, so the order in which they
        // entered memory is certain and the first one is the oldest.
        QTRY_VERIFY(!files.image(path, 1000).isNull());
    }
    QVERIFY(files.image(paths.first(), 1000).isNull());
    // Its file is still there, so leaving memory costs a second reading and not the picture.
    QTRY_VERIFY(!files.image(paths.first(), 1000).isNull());

    // Read at its own width, 4000 x 3000 x 4 bytes is more than the 32 MiB
    // kept: it is not kept (it would push out every other picture), nor read
    // again, and it is still read at a width that fits.
    QSignalSpy ready(&files, &SecretMediaFiles::imageReady);
    QVERIFY(files.image(large, 0).isNull());
    // The signal comes although the picture is not kept, so a view that waits for it is told that
    // the reading is over.
    QTRY_COMPARE(ready.count(), 1);
    QVERIFY(files.image(large, 0).isNull());
    // Answered from memory without waiting, which shows that the large picture did not push the
    // others out.
    QVERIFY(!files.image(paths.first(), 1000).isNull());
    // Polled and not expected at once: the small version read at the start may have been pushed
    // out by the twelve pictures since.
    QTRY_VERIFY(!files.image(large, 240).isNull());
}

// Supplies main with an application object for widgets. The .moc include below it is needed
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestSecretScreens)
#include "tst_secret_screens.moc"
