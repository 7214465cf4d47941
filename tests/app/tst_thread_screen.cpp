// The conversation screen against the fake server: opening at the unread
// divider, paging both ways, jumps and the way back, read marks, arrivals at
// the bottom, in-chat search, date pills, the header, banners and the faults
// mended on the way.
#include "FakeMedia.h"
#include "ScreenShot.h"
#include "ThreadHarness.h"
#include "core/Async.h"
#include "core/text/TextClock.h"
#include "core/text/TimeTexts.h"
#include "features/actions/ChatWallpaper.h"
#include "features/actions/ThreadActions.h"
#include "features/composer/ChatComposer.h"
#include "features/composer/ComposerPanel.h"
#include "features/composer/ComposerTextEdit.h"
#include "features/composer/ConversationComposer.h"
#include "features/composer/EntityTextController.h"
#include "features/composer/MentionSuggestions.h"
#include "features/stickers/StickerGridView.h"
#include "features/stickers/StickerPackSheet.h"
#include "features/thread/ChatHeader.h"
#include "features/thread/ClickTask.h"
#include "features/thread/DatePill.h"
#include "features/thread/InChatSearch.h"
#include "features/thread/LiveCallBar.h"
#include "features/thread/LiveLocationStrip.h"
#include "features/thread/ScrollToBottomButton.h"
#include "features/thread/ThreadBanners.h"
#include "features/thread/TimelineRowSizer.h"
#include "features/thread/bubble/BubbleLayout.h"
#include "features/thread/bubble/MessageBubbleDelegate.h"
#include "models/ThreadDays.h"
#include "services/calls/GroupCall.h"
#include "services/chats/MessageWindow.h"
#include "services/location/LiveLocationSharer.h"
#include "services/media/MapTiles.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppColors.h"

#include <QtCore/QBuffer>
#include <QtCore/QJsonArray>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QPainter>
#include <QtGui/QTextLine>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>

using namespace TimelineRoles;

namespace {

// A group of Ann (u1) and Bob (u2) with `total` messages of Bob's, Ann
// having read up to `readUpTo`.
QString groupWith(ThreadHarness &h, int total, int readUpTo)
{
    FakeConversation &c = *h.conv;
    c.addUser({"u2", "Bob Stone", {}, "bob"});
    const QString chat = c.addGroupChat("Team", {"u1", "u2"}, "team");
    for (int i = 1; i <= total; ++i) {
        if (i == readUpTo)
            c.addMessage(chat, "u1", QStringLiteral("mine %1").arg(i));
        else
            c.addMessage(chat, "u2", QStringLiteral("message %1").arg(i));
    }
    return chat;
}

// Counts the presses of a key that reach a widget (those its children left).
class KeyPressesSeen : public QObject {
public:
    KeyPressesSeen(QWidget *widget, int key) : m_key(key) { widget->installEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == m_key)
            ++presses;
        return false;
    }

private:
    int m_key;
};

QString idOfSequence(ThreadHarness &h, const QString &chat, qint64 sequence)
{
    for (const QJsonObject &m : h.conv->messages(chat))
        if (m.value("sequence").toInteger() == sequence)
            return m.value("id").toString();
    return {};
}

// Log lines as the app writes them.
QStringList g_log;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_log.append(text);
}

} // namespace

class TestThreadScreen : public QObject {
    Q_OBJECT
private slots:
    void init() { AppTheme::instance().apply(Brightness::Light); }

    void opensAtUnreadDividerAndMarksReadOnce();
    void aStickerOpensItsPackWithSending();
    void pagesOlderKeepingTheViewAndNewerAfterAJump();
    void loadOlderButtonRetriesAFailedPageUntilTheFirstMessage();
    void jumpsToAQuoteAndBack();
    void rowsAreMeasuredAsTheyComeIntoViewWithoutMovingWhatWasSeen();
    void arrivalsFollowAtTheBottomAndShowTheButtonAbove();
    void jumpsAndFollowingGlideUnlessMotionIsReduced();
    void wheelStepsGlideAndGiveWayToTheListsOwnMoves();
    void searchStepsThroughHits();
    void datePillsAndLabels_data();
    void datePillsAndLabels();
    void stickyDateShowsWhileTheUserScrolls();
    void failedReadMarkIsSentAgain();
    void readMarksWaitForTheAppToBeResumed();
    void headerStatusAndMenu();
    void personalChannelBannerRecoversAndFollowsTheChatList();
    void personalChannelBannerShowsThePeersLatestRecord();
    void personalChannelOpensOverTheChatInThePane();
    void clickFailuresAreLoggedAndShown();
    void rowsReadAsSenderTextAndTime();
    void ctrlCCopiesTheTextSelectedInABubble();
    void aChatThatNeverLoadedShowsTheErrorWithRetry();
    void aThreadLeftOfflineLoadsWhenTheSocketOpensAgain();
    void aReconnectListsThePinsEvenWhenTheReloadFails();
    void liveCallBarOffersTheGroupsRunningCall();
    void liveLocationStripKeepsSharingAndStops();
    void channelDirectMessagesShowTypingAndTheClosedNotice();
    void aBlockedPeerLeavesOnlyTheUnblockButton();
    void draggedFilesShowTheDropOverlay();
    void emojiPanelMovesBetweenTheSideColumnAndTheComposer();
    void aBuiltInWallpaperColoursTheThread_data();
    void aBuiltInWallpaperColoursTheThread();
    void groupSendersCarryTheirMemberBadges();
    void aRowGrowsWhenTheUnreadDividerLandsOnIt();
    void channelHeaderOffersDirectMessages_data();
    void channelHeaderOffersDirectMessages();
    void messagingTheChannelOpensItsThreadAbove();
    void escapeAndBackStepOutOneThingAtATime();
    void mutingFromTheChatMenuSaysSo();
    void pinsListedBeforeTheChatIsKnownWaitForIt();
    void aJumpIntoAHiddenAlbumLandsOnItsFirstPhoto();
    void theUnreadDividerStandsOnTheAlbumDrawnAsOneRow_data();
    void theUnreadDividerStandsOnTheAlbumDrawnAsOneRow();
    void aRemovedChatClosesAndSaysWhy_data();
    void aRemovedChatClosesAndSaysWhy();
    void anEmptyChatShowsItsWelcomeAndAChannelWhoMayPost_data();
    void anEmptyChatShowsItsWelcomeAndAChannelWhoMayPost();
    void bubblesNameAndColourFromTheStore_data();
    void bubblesNameAndColourFromTheStore();
    void channelDirectMessagesSpeakAsTheChannel();
    void aHeldKeyActsOnce();
    void ctrlFInTheServiceChatIsLeftToThePageAbove();
    void aTopicOffersTheChatsUnreadMentions();
    void thePeersProfileOpensAsWideAsTheInfoPages();
    void theProgressLineSweepsAlongThePagesBottom();
};

void TestThreadScreen::opensAtUnreadDividerAndMarksReadOnce()
{
    ThreadHarness h;
    // 100 messages, read through 40: 60 unread, more than the newest page of 50.
    const QString chat = groupWith(h, 100, 40);
    QVERIFY(h.start(1000, 700));
    QCOMPARE(h.chat(chat)->unreadCount, 60);
    QVERIFY(h.open(chat));
    QCOMPARE(h.server.requests("GET", "/api/v1/chats/" + chat + "/messages").size(), 2); // one older page
    QCOMPARE(h.model()->rowCount(), 100);
    const int divider = h.model()->rowOf(idOfSequence(h, chat, 41));
    QCOMPARE(h.rowsWith(UnreadDividerRole), QList<int>{divider});
    // The first unread row, its divider above it, stands 64 px below the top.
    QCOMPARE(h.view()->rowRect(divider).top(), 64);
    QVERIFY(h.screen->readUpTo() >= 40);

    // The rows seen so far are marked once; nothing more while nothing moves.
    QTRY_COMPARE(h.readMarks(chat).size(), 1);
    const qint64 first = h.readMarks(chat).first();
    QVERIFY(first > 41 && first < 100);
    QTest::qWait(400);
    QCOMPARE(h.readMarks(chat).size(), 1);
    QVERIFY(h.view()->jumpButton()->isVisible());
    QCOMPARE(h.view()->jumpButton()->unread(), int(100 - first));
    const QLabel *badge =
        h.view()->jumpButton()->findChild<QLabel *>(QStringLiteral("scroll-to-bottom-badge"));
    QVERIFY(badge && badge->isVisible());
    QCOMPARE(badge->text(), QString::number(100 - first));

    // At the bottom everything is read and the chat list's count clears.
    QTest::mouseClick(h.view()->jumpButton(), Qt::LeftButton);
    QTRY_COMPARE(h.readMarks(chat), (QList<qint64>{first, 100}));
    QTRY_COMPARE(h.chat(chat)->unreadCount, 0);
    QCOMPARE(h.view()->jumpButton()->unread(), 0);
    QVERIFY(!badge->isVisibleTo(h.view()->jumpButton()));
    // The divider stays after the messages were read.
    QCOMPARE(h.rowsWith(UnreadDividerRole), QList<int>{divider});
}

void TestThreadScreen::aStickerOpensItsPackWithSending()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 3, 3);
    QVERIFY(h.start(1000, 700));
    const QJsonObject sticker{{"id", "s1"},
                              {"pack_id", "p1"},
                              {"emoji", "🦊"},
                              {"media", QJsonObject{{"id", "m-s1"},
                                                    {"mime_type", "image/webp"},
                                                    {"file_size", 10},
                                                    {"status", "ready"},
                                                    {"created_at", "2026-12-01T10:00:00Z"}}}};
    h.server.route("GET", "/api/v1/stickers/packs/{id}",
                   FakeResponse::data(QJsonObject{{"id", "p1"},
                                                  {"title", "Foxes"},
                                                  {"short_name", "foxes"},
                                                  {"installed", false},
                                                  {"count", 1},
                                                  {"stickers", QJsonArray{sticker}}}));
    QList<QJsonObject> posted;
    h.server.route("POST", "/api/v1/chats/{id}/messages", [&](const FakeRequest &r) {
        posted.append(r.jsonObject());
        return FakeResponse::error(500, "internal", "Not this time");
    });
    QVERIFY(h.open(chat));
    const Message message =
        Message::fromJson(JsonValue::fromQt(QJsonObject{{"id", "x1"},
                                                        {"chat_id", chat},
                                                        {"sender_id", "u2"},
                                                        {"sequence", 4},
                                                        {"type", "sticker"},
                                                        {"sticker", sticker},
                                                        {"created_at", "2026-12-01T10:00:00Z"}}));
    emit h.screen->delegate()->stickerActivated(message);
    StickerPackSheet *sheet = nullptr;
    QTRY_VERIFY((sheet = h.screen->window()->findChild<StickerPackSheet *>()));
    QTRY_VERIFY(sheet->pack());
    QCOMPARE(sheet->pack()->title, QStringLiteral("Foxes"));
    // The chat takes stickers: a tap sends one from the sheet.
    QVERIFY(sheet->grid()->tapsEnabled());
    emit sheet->grid()->stickerTapped(sheet->pack()->stickers.first());
    QTRY_COMPARE(posted.size(), 1);
    QCOMPARE(posted.first().value("sticker_id").toString(), QStringLiteral("s1"));
}

void TestThreadScreen::pagesOlderKeepingTheViewAndNewerAfterAJump()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 200, 200);
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    QCOMPARE(h.model()->rowCount(), 50);
    QVERIFY(h.view()->atBottom());
    QCOMPARE(h.rowsWith(UnreadDividerRole), QList<int>{});

    // Scrolling to the top loads one older page; the rows on screen stay put.
    const QPoint middle(10, h.view()->viewport()->height() / 2);
    h.bar()->setValue(0);
    // Taken before the older page can arrive: the rows as the user left them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QString shown = h.idAt(h.view()->indexAt(middle).row());
    const int y = h.view()->rowRect(h.model()->rowOf(shown)).top();
    QTRY_COMPARE(h.model()->rowCount(), 100);
    QTRY_COMPARE(h.view()->rowRect(h.model()->rowOf(shown)).top(), y);
    QCOMPARE(h.idAt(h.view()->indexAt(middle).row()), shown);

    // A jump far back replaces the window around the target; scrolling down
    // from there loads newer pages until the window is live again.
    const QString target = idOfSequence(h, chat, 20);
    // The new window opens with the target right below the visible list,
    // and the glide brings it up from there.
    std::optional<int> targetTopAtGlideStart;
    connect(h.bar(), &QScrollBar::valueChanged, h.view(), [&] {
        if (h.view()->isGliding() && !targetTopAtGlideStart && h.model()->rowOf(target) >= 0)
            targetTopAtGlideStart = h.view()->rowRect(h.model()->rowOf(target)).top();
    });
    h.screen->jumpToMessage(target);
    QTRY_VERIFY(!h.model()->highlightId().isEmpty());
    QCOMPARE(h.model()->highlightId(), target);
    QTRY_VERIFY(targetTopAtGlideStart);
    QVERIFY2(*targetTopAtGlideStart > h.view()->viewport()->height() / 2,
             qPrintable(QString::number(*targetTopAtGlideStart)));
    QVERIFY(h.store->hasNewer(ChatsStore::threadKey(chat)));
    QVERIFY(h.view()->jumpButton()->isVisible());
    const int before = h.model()->rowCount();
    QTRY_VERIFY(!h.view()->isGliding()); // the jump's own glide ends first
    h.bar()->setValue(h.bar()->maximum());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QString reading = h.idAt(h.view()->indexAt(middle).row());
    QTRY_VERIFY(h.model()->rowCount() > before);
    // The newer page lands below without moving what the user reads.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QVERIFY(!h.view()->isGliding());
    QCOMPARE(h.idAt(h.view()->indexAt(middle).row()), reading);
    // The highlight goes after 1600 ms.
    QTRY_VERIFY_WITH_TIMEOUT(h.model()->highlightId().isEmpty(), kTestConditionLimitMs);
}

void TestThreadScreen::loadOlderButtonRetriesAFailedPageUntilTheFirstMessage()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 120, 120);
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    QCOMPARE(h.model()->rowCount(), 50);
    // Only the first row carries the button, and only while older ones exist.
    QCOMPARE(h.rowsWith(LoadOlderRole), QList<int>{0});

    // The page asked for by the scroll to the top is refused: nothing is
    // shown of that, the button stays and asks again.
    const QString path = "/api/v1/chats/" + chat + "/messages";
    const int asked = h.server.requests("GET", path).size();
    h.server.failNextOn("GET", "/api/v1/chats/{id}/messages",
                        FakeFault::rawBytes("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n"
                                            "Connection: close\r\n\r\n"));
    h.bar()->setValue(0);
    QTRY_COMPARE(h.server.requests("GET", path).size(), asked + 1);
    QTRY_VERIFY(!h.model()->loadingOlder());
    QCOMPARE(h.model()->rowCount(), 50);
    QCOMPARE(h.rowsWith(LoadOlderRole), QList<int>{0});
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        h.view()->viewport()->update();
        QVERIFY(saveScreenShot(h.screen, dark ? "thread-load-older-dark" : "thread-load-older-light"));
    }
    AppTheme::instance().apply(Brightness::Light);

    auto clickButton = [&] {
        h.bar()->setValue(0);
        const QRect first = h.view()->visualRect(h.model()->index(0));
        const QRectF button = BubbleMetrics::loadOlderButton(first.width());
        QVERIFY(first.top() + button.bottom() <= h.view()->viewport()->height());
        QTest::mouseClick(h.view()->viewport(), Qt::LeftButton, {},
                          first.topLeft() + button.center().toPoint());
    };
    clickButton();
    QTRY_COMPARE(h.model()->rowCount(), 100);
    // The button moved up to the new first row.
    QTRY_COMPARE(h.rowsWith(LoadOlderRole), QList<int>{0});
    QCOMPARE(h.idAt(0), idOfSequence(h, chat, 21));

    // The last page takes the button away.
    QTRY_VERIFY(!h.model()->loadingOlder());
    clickButton();
    QTRY_COMPARE(h.model()->rowCount(), 120);
    QTRY_COMPARE(h.rowsWith(LoadOlderRole), QList<int>{});
    QCOMPARE(h.idAt(0), idOfSequence(h, chat, 1));
}

void TestThreadScreen::rowsAreMeasuredAsTheyComeIntoViewWithoutMovingWhatWasSeen()
{
    ThreadHarness h;
    FakeConversation &c = *h.conv;
    c.addUser({"u2", "Bob Stone", {}, "bob"});
    const QString chat = c.addGroupChat("Team", {"u1", "u2"}, "team");
    // Code blocks stand taller than the length of their text tells: the
    // estimates of these rows are off until they are measured.
    const QString code = "for (int i = 0; i < n; ++i)\n    total += i;\nreturn total;";
    const QJsonObject pre{
        {"entities", QJsonArray{QJsonObject{{"type", "pre"}, {"offset", 0}, {"length", code.size()}}}}};
    for (int i = 1; i < 50; ++i) {
        if (i % 2)
            c.addMessage(chat, "u2", code, pre);
        else
            c.addMessage(chat, "u2", QStringLiteral("message %1").arg(i));
    }
    c.addMessage(chat, "u1", "read up to here"); // so the thread opens at its bottom
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    TimelineView *view = h.view();
    const TimelineRowSizer *sizer = view->rowSizer();
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, view->viewport()->width(), 0);
    const auto realHeight = [&](int row) {
        return h.screen->delegate()->sizeHint(option, h.model()->index(row)).height();
    };
    const auto rowsInView = [&] {
        QList<int> rows;
        for (int row = 0; row < h.model()->rowCount(); ++row)
            if (view->rowRect(row).intersects(view->viewport()->rect()))
                rows.append(row);
        return rows;
    };
    // Opening measured the rows on screen, not the whole window.
    QCOMPARE(h.model()->rowCount(), 50);
    QVERIFY2(sizer->measuredCount() < 25, qPrintable(QString::number(sizer->measuredCount())));
    for (int row : rowsInView()) {
        QVERIFY(sizer->isMeasured(row));
        QCOMPARE(view->rowRect(row).height(), realHeight(row));
    }

    // Scrolling up brings estimated rows in; what was on screen moves by
    // exactly the distance scrolled, however wrong the estimates above were.
    // Which rows above were seen while the thread opened depends on how its
    // layout went: the scroll reaches the nearest one still estimated wrong.
    const int seen = rowsInView().first() + 1;
    int wrong = seen - 1;
    while (wrong >= 0 && (sizer->isMeasured(wrong) || view->rowRect(wrong).height() == realHeight(wrong)))
        --wrong;
    QVERIFY(wrong >= 0);
    const int estimate = view->rowRect(wrong).height();
    const int top = view->rowRect(seen).top();
    const int step =
        std::min(h.bar()->value(), std::max(view->viewport()->height() / 2, -view->rowRect(wrong).top()));
    h.bar()->setValue(h.bar()->value() - step);
    QCOMPARE(view->rowRect(seen).top(), top + step);
    QVERIFY(rowsInView().contains(wrong));
    for (int row : rowsInView()) {
        QVERIFY(sizer->isMeasured(row));
        QCOMPARE(view->rowRect(row).height(), realHeight(row));
    }
    QVERIFY(view->rowRect(wrong).height() != estimate);

    // A row in view that grows (an edit) is laid out at its new height; the
    // list at its bottom stays there.
    view->scrollToBottomNow();
    const int last = h.model()->rowCount() - 1;
    const int before = view->rowRect(last).height();
    c.editMessage(chat, h.idAt(last), QString("a much longer text that wraps ").repeated(12));
    QTRY_VERIFY(view->rowRect(last).height() > before);
    QCOMPARE(view->rowRect(last).height(), realHeight(last));
    QCOMPARE(view->distanceFromBottom(), 0);
}

void TestThreadScreen::jumpsToAQuoteAndBack()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 150, 150);
    const QString quoted = idOfSequence(h, chat, 10);
    h.conv->addMessage(chat, "u2", "replying to the start", {{"reply_to_message_id", quoted}});
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    const int replyRow = h.model()->rowCount() - 1;
    // The quoted message is outside the window: it is fetched once.
    QTRY_VERIFY(h.model()->index(replyRow).data(ReplyQuoteRole).isValid());
    QCOMPARE(h.model()->index(replyRow).data(ReplyQuoteRole).value<Message>()->id, quoted);
    QCOMPARE(h.server.requests("GET", "/api/v1/chats/" + chat + "/messages/" + quoted).size(), 1);

    h.screen->jumpToMessage(quoted);
    QTRY_COMPARE(h.model()->highlightId(), quoted);
    QTRY_VERIFY(h.view()->viewport()->rect().contains(h.view()->rowRect(h.model()->rowOf(quoted)).center()));

    // Back: the button reloads the newest page and lands at the bottom.
    QVERIFY(h.view()->jumpButton()->isVisible());
    QTest::mouseClick(h.view()->jumpButton(), Qt::LeftButton);
    QTRY_VERIFY(!h.store->hasNewer(ChatsStore::threadKey(chat)));
    QTRY_VERIFY(h.view()->atBottom());
    QCOMPARE(h.model()->messageAt(h.model()->rowCount() - 1)->body, QString("replying to the start"));

    // A message the server does not know.
    h.screen->jumpToMessage("msg-missing");
    QTRY_COMPARE(h.snackText(), QString("That message isn't available."));
}

void TestThreadScreen::arrivalsFollowAtTheBottomAndShowTheButtonAbove()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 60, 60);
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    h.conv->postAs("u2", chat, "fresh from the socket");
    QTRY_COMPARE(h.model()->messageAt(h.model()->rowCount() - 1)->body, QString("fresh from the socket"));
    QTRY_VERIFY(h.view()->atBottom());
    QTRY_COMPARE(h.readMarks(chat).size(), 1);

    // Scrolled up, a new message leaves the view and shows the button. (The
    // arrival's glide ends first: only the user's own scrolling stops one, and
    // a programmatic move is not that.)
    QTRY_VERIFY(!h.view()->isGliding());
    h.bar()->setValue(h.bar()->maximum() / 2);
    QTest::qWait(50);
    const int value = h.bar()->value();
    const QString unseen = h.conv->postAs("u2", chat, "while you were reading")["id"].toString();
    QTRY_COMPARE(h.model()->messageAt(h.model()->rowCount() - 1)->body, QString("while you were reading"));
    QTest::qWait(50);
    QCOMPARE(h.bar()->value(), value);
    QVERIFY(h.view()->jumpButton()->isVisible());
    QCOMPARE(h.view()->jumpButton()->unread(), 1);
    // Deleted for everyone, it no longer counts, while nothing scrolls.
    h.conv->deleteForEveryone(chat, unseen);
    QTRY_COMPARE(h.view()->jumpButton()->unread(), 0);
    QCOMPARE(h.bar()->value(), value);

    // An own send brings the bottom back, first as a pending row, then stored.
    QVERIFY(h.send("on my way"));
    QTRY_COMPARE(h.model()->messageAt(h.model()->rowCount() - 1)->body, QString("on my way"));
    QTRY_COMPARE(h.model()->index(h.model()->rowCount() - 1).data(SendStateRole).toInt(),
                 int(SendState::Stored));
    QTRY_VERIFY(h.view()->atBottom());
}

void TestThreadScreen::jumpsAndFollowingGlideUnlessMotionIsReduced()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 60, 60);
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    QVERIFY(h.view()->distanceFromBottom() == 0);
    // The moves the list makes while it glides, and whether a row is centred.
    int glidingMoves = 0;
    connect(h.bar(), &QScrollBar::valueChanged, h.view(), [&] { glidingMoves += h.view()->isGliding(); });
    const auto centred = [&](const QString &id) {
        const QRect rect = h.view()->rowRect(h.model()->rowOf(id));
        return std::abs(rect.center().y() - h.view()->viewport()->height() / 2) <= 1;
    };

    // A jump far up glides there over several frames and ends centred on
    // its row, though rows on the way are measured as they come into view.
    // (Each target has a screen of loaded rows above it, so it can be centred
    // whether or not the older page has arrived by the glide's end.)
    const QString target = idOfSequence(h, chat, 30);
    const int measuredBefore = h.view()->rowSizer()->measuredCount();
    h.screen->jumpToMessage(target);
    QCOMPARE(h.model()->highlightId(), target);
    QVERIFY(h.view()->isGliding());
    QVERIFY(!centred(target));
    QTRY_VERIFY(!h.view()->isGliding());
    QVERIFY(centred(target));
    QVERIFY(glidingMoves > 0);
    QVERIFY(h.view()->rowSizer()->measuredCount() > measuredBefore);

    // The window reloaded under a jump's glide (a catch-up with the server
    // does that) keeps the glide going to its row.
    h.view()->scrollToBottomNow();
    const QString again = idOfSequence(h, chat, 40);
    h.screen->jumpToMessage(again);
    QVERIFY(h.view()->isGliding());
    MessageWindow *window = h.store->window(ThreadKey(chat));
    QVERIFY(window);
    window->load(window->stored());
    QVERIFY(h.view()->isGliding());
    QTRY_VERIFY(!h.view()->isGliding());
    QVERIFY(centred(again));

    // Back at the bottom, a new message glides into view.
    h.view()->scrollToBottomNow();
    glidingMoves = 0;
    h.conv->postAs("u2", chat, "fresh from the socket");
    QTRY_VERIFY(glidingMoves > 0);
    QTRY_VERIFY(!h.view()->isGliding());
    QCOMPARE(h.view()->distanceFromBottom(), 0);
    QCOMPARE(h.model()->messageAt(h.model()->rowCount() - 1)->body, QString("fresh from the socket"));

    // Scrolled up, a new message neither glides nor moves the list.
    h.bar()->setValue(h.bar()->maximum() / 2);
    const int value = h.bar()->value();
    QSignalSpy arrived(h.model(), &QAbstractItemModel::rowsInserted);
    h.conv->postAs("u2", chat, "while you were reading");
    glidingMoves = 0;
    QVERIFY(arrived.wait());
    QTest::qWait(50);
    QVERIFY(!h.view()->isGliding());
    QCOMPARE(glidingMoves, 0);
    QCOMPARE(h.bar()->value(), value);

    // With reduced motion a jump is at its row at once, in one move.
    h.settings->setReduceAnimations(true);
    const QString other = idOfSequence(h, chat, 35);
    h.screen->jumpToMessage(other);
    QVERIFY(!h.view()->isGliding());
    QVERIFY(centred(other));
    h.settings->setReduceAnimations(false);
}

void TestThreadScreen::wheelStepsGlideAndGiveWayToTheListsOwnMoves()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 120, 120);
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    QTRY_COMPARE(h.view()->distanceFromBottom(), 0);
    auto wheelUp = [&] {
        const QPointF at(50, 50);
        QWheelEvent wheel(at, h.view()->viewport()->mapToGlobal(at), QPoint(0, 120), QPoint(0, 120),
                          Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(h.view()->viewport(), &wheel);
    };
    // A wheel step moves the list over a moment, not at once.
    wheelUp();
    QCOMPARE(h.view()->distanceFromBottom(), 0);
    QTRY_COMPARE(h.view()->distanceFromBottom(), 120);
    // A step still running gives way to the list's own move to the bottom.
    wheelUp();
    h.view()->scrollToBottomNow();
    QCOMPARE(h.view()->distanceFromBottom(), 0);
    QTest::qWait(250);
    QCOMPARE(h.view()->distanceFromBottom(), 0);
}

void TestThreadScreen::searchStepsThroughHits()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 120, 120);
    for (qint64 seq : {5, 90, 110}) {
        // Re-word three messages so they hit.
        const QString id = idOfSequence(h, chat, seq);
        h.conv->editMessage(chat, id, QStringLiteral("the needle %1").arg(seq));
    }
    h.server.route("GET", "/api/v1/chats/{id}/messages/search", [&h, chat](const FakeRequest &r) {
        QJsonArray hits;
        QList<QJsonObject> all = h.conv->messages(chat);
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if (it->value("body").toString().contains(r.queryItem("q")))
                hits.append(*it);
        return FakeResponse::data(hits);
    });
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    h.screen->setFocus();
    QTest::keyClick(h.screen, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(h.screen->search());
    auto *field = h.screen->findChild<QLineEdit *>("in-chat-search-field");
    auto *status = h.screen->findChild<QLabel *>("in-chat-search-status");
    auto *older = h.screen->findChild<QToolButton *>("in-chat-search-older");
    auto *newer = h.screen->findChild<QToolButton *>("in-chat-search-newer");
    QVERIFY(field && status && older && newer);
    QTest::keyClicks(field, "needle");
    QTest::keyClick(field, Qt::Key_Return);
    // While the search runs a spinner stands for the status.
    auto *busy = h.screen->findChild<QWidget *>("in-chat-search-busy");
    QVERIFY(busy && busy->isVisible() && status->text().isEmpty());
    QTRY_COMPARE(status->text(), QString("1 of 3"));
    QVERIFY(!busy->isVisible());
    QCOMPARE(h.server.requests("GET", "/api/v1/chats/" + chat + "/messages/search").size(), 1);
    QTRY_COMPARE(h.model()->highlightId(), idOfSequence(h, chat, 110));
    QVERIFY(older->isEnabled());
    QVERIFY(!newer->isEnabled());
    QTest::mouseClick(older, Qt::LeftButton);
    QTRY_COMPARE(h.model()->highlightId(), idOfSequence(h, chat, 90));
    // The oldest hit lies outside the loaded window: the history around it loads.
    QTest::mouseClick(older, Qt::LeftButton);
    QCOMPARE(status->text(), QString("3 of 3"));
    QTRY_COMPARE(h.model()->highlightId(), idOfSequence(h, chat, 5));
    QVERIFY(!older->isEnabled());
    QVERIFY(newer->isEnabled());
    // Closing brings the normal header back.
    QTest::mouseClick(h.screen->findChild<QToolButton *>("in-chat-search-close"), Qt::LeftButton);
    QVERIFY(!h.screen->search());
    QVERIFY(h.screen->findChild<QToolButton *>("chat-overflow")->isVisible());
    QVERIFY(h.screen->findChild<ChatTitleWithStatus *>()->isVisible());
}

void TestThreadScreen::datePillsAndLabels_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("label");
    QTest::newRow("today") << QDate(2026, 12, 14) << "Today";
    QTest::newRow("yesterday") << QDate(2026, 12, 13) << "Yesterday";
    QTest::newRow("this year") << QDate(2026, 3, 4) << "March 4";
    QTest::newRow("other year") << QDate(2023, 3, 4) << "March 4, 2023";
    QTest::newRow("after today") << QDate(2026, 12, 20) << "December 20";
}

void TestThreadScreen::datePillsAndLabels()
{
    QFETCH(QDate, day);
    QFETCH(QString, label);
    TextClock::instance().setNow([] { return QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC); });
    TextClock::instance().setTimeZone(QTimeZone::utc());
    QCOMPARE(ThreadDays::dateSeparatorLabel(day), label);
    TextClock::instance().setNow({});
}

void TestThreadScreen::stickyDateShowsWhileTheUserScrolls()
{
    ThreadHarness h;
    FakeConversation &c = *h.conv;
    c.addUser({"u2", "Bob Stone", {}, "bob"});
    const QString chat = c.addGroupChat("Days", {"u1", "u2"}, "days");
    // Three days of history; one message whose time does not parse.
    for (int d = 0; d < 3; ++d)
        for (int i = 0; i < 15; ++i)
            c.addMessage(chat, "u2", QStringLiteral("day %1 note %2").arg(d).arg(i),
                         {{"created_at", QStringLiteral("2026-03-%1T%2:00:00Z")
                                             .arg(2 + d, 2, 10, QLatin1Char('0'))
                                             .arg(8 + i / 2, 2, 10, QLatin1Char('0'))}});
    c.addMessage(chat, "u2", "a time that is not one", {{"created_at", "yesterday-ish"}});
    c.addMessage(chat, "u2", "after it", {{"created_at", "2026-03-04T23:00:00Z"}});
    TextClock::instance().setTimeZone(QTimeZone::utc());
    QVERIFY(h.start(1000, 500));
    QVERIFY(h.open(chat));
    // A line above the first message of each day, and after the unknown time.
    QCOMPARE(h.rowsWith(DayStartRole), (QList<int>{0, 15, 30, 46}));
    QVERIFY(!h.view()->datePill()->isVisible());

    // A jump never shows the floating date.
    h.screen->jumpToMessage(h.idAt(3));
    QTRY_COMPARE(h.model()->highlightId(), h.idAt(3));
    QVERIFY(!h.view()->datePill()->isVisible());

    // The user's own scrolling does; the day is that of the row at the top.
    DatePill *pill = h.view()->datePill();
    const auto scrollUp = [&h] {
        QWheelEvent wheel(QPointF(50, 50), h.view()->viewport()->mapToGlobal(QPointF(50, 50)), {}, {0, -120},
                          Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(h.view()->viewport(), &wheel);
    };
    // Each change of the pill: whether it fades, and its opacity then.
    QList<std::pair<bool, qreal>> changes;
    connect(pill, &DatePill::shownChanged, pill, [&] { changes.append({pill->fading(), pill->opacity()}); });
    scrollUp();
    // It fades in from nothing.
    QTRY_VERIFY(pill->isVisible() && pill->shown());
    QCOMPARE(changes.first(), std::make_pair(true, 0.0));
    QTRY_COMPARE(pill->opacity(), 1.0);
    const auto topDay = [&h] {
        const int topRow = h.view()->indexAt(QPoint(10, 32)).row();
        return *ThreadDays::messageDay(h.model()->messageAt(topRow));
    };
    QTRY_COMPARE(h.view()->datePill()->day(), topDay());
    QVERIFY(h.view()->datePill()->text().startsWith("March"));
    // Its look, held still (the one over the list fades within a second).
    DatePill still;
    still.setDay(pill->day());
    still.setShown(true, false);
    for (const bool dark : {true, false}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        QVERIFY(saveScreenShot(&still, dark ? "thread-sticky-date-dark" : "thread-sticky-date-light"));
    }
    // It fades one second after the scrolling stops.
    QTRY_VERIFY_WITH_TIMEOUT(!h.view()->datePill()->isVisible(), kTestConditionLimitMs);
    QCOMPARE(pill->opacity(), 0.0);
    QCOMPARE(changes.last(), std::make_pair(true, 1.0)); // the fade out started from shown

    // With reduced motion it shows and goes at once.
    h.settings->setReduceAnimations(true);
    changes.clear();
    scrollUp();
    QTRY_VERIFY(pill->isVisible() && pill->shown());
    QCOMPARE(changes.first(), std::make_pair(false, 1.0));
    QTRY_VERIFY_WITH_TIMEOUT(!pill->shown(), kTestConditionLimitMs);
    QVERIFY(!pill->isVisible());
    QCOMPARE(changes.last(), std::make_pair(false, 0.0));

    // A day's own line 20 px below the top hides the floating one at once;
    // scrolling on past it brings it back with the new day.
    const auto putDayLineAt = [&h](int y) {
        h.bar()->setValue(h.bar()->value() + h.view()->rowRect(15).top() - y);
        return h.view()->rowRect(15).top();
    };
    scrollUp();
    QTRY_VERIFY(pill->shown());
    const int near = putDayLineAt(20);
    QVERIFY2(near >= -32 && near <= 40, qPrintable(QString::number(near)));
    QVERIFY(!pill->shown() && !pill->isVisible());
    QVERIFY(putDayLineAt(-200) < -32);
    QVERIFY(pill->shown());
    QCOMPARE(pill->day(), QDate(2026, 3, 3));
}

void TestThreadScreen::failedReadMarkIsSentAgain()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 60, 60);
    // The first mark is refused; the next read check must send it again.
    int calls = 0;
    h.server.route("POST", "/api/v1/chats/" + chat + "/read", [&calls](const FakeRequest &) {
        return ++calls == 1 ? FakeResponse::error(503, "unavailable", "Try later.")
                            : FakeResponse::data(QJsonObject{});
    });
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    h.conv->postAs("u2", chat, "first");
    QTRY_COMPARE(h.readMarks(chat).size(), 1);
    // Any later read check sends it again (a row measured as it settles makes
    // one too, so it may already have gone).
    const auto nudged = [&h, chat] {
        h.bar()->setValue(h.bar()->maximum() - 1);
        h.bar()->setValue(h.bar()->maximum());
        return h.readMarks(chat).size();
    };
    QTRY_COMPARE(nudged(), 2);
    QCOMPARE(h.readMarks(chat), (QList<qint64>{61, 61}));
    // Sent once it went through.
    QTest::qWait(400);
    nudged();
    QTest::qWait(400);
    QCOMPARE(h.readMarks(chat).size(), 2);
}

void TestThreadScreen::readMarksWaitForTheAppToBeResumed()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 30, 30);
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    AppLifecycle::instance().overrideState(AppLifecycle::State::Hidden);
    h.conv->postAs("u2", chat, "while away");
    QTRY_COMPARE(h.model()->rowCount(), 31);
    QTest::qWait(500);
    QCOMPARE(h.readMarks(chat), QList<qint64>{});
    // Back in front: what is on screen is marked at once.
    AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
    QTRY_COMPARE(h.readMarks(chat), QList<qint64>{31});
}

void TestThreadScreen::headerStatusAndMenu()
{
    using namespace ChatHeader;
    auto chatOf = [](QJsonObject json) {
        json.insert("last_sequence", 0);
        json.insert("unread_count", 0);
        return Chat::fromQt(json);
    };
    const Chat service = chatOf({{"id", "s"},
                                 {"type", "direct"},
                                 {"is_service", true},
                                 {"name", "Kestrano"},
                                 {"created_at", "2026-01-01T00:00:00Z"}});
    QCOMPARE(chatHeaderStatus(service, {}, {}, false)->text, QString("service notifications"));
    QCOMPARE(overflowEntries(service, {}).size(), 1);
    const Chat saved = chatOf({{"id", "m"},
                               {"type", "direct"},
                               {"is_saved_messages", true},
                               {"created_at", "2026-01-01T00:00:00Z"}});
    QVERIFY(!chatHeaderStatus(saved, {}, {}, true));
    const Chat group = chatOf({{"id", "g"},
                               {"type", "group"},
                               {"name", "G"},
                               {"member_count", 3},
                               {"created_at", "2026-01-01T00:00:00Z"}});
    QCOMPARE(chatHeaderStatus(group, {}, {}, false)->text, QString("3 members"));
    const std::optional<Status> typing = chatHeaderStatus(group, {}, {}, true);
    QVERIFY(typing->active);
    QCOMPARE(typing->text, QString("typing…"));
    QStringList keys;
    for (const MenuEntry &e : overflowEntries(group, {}))
        keys << e.key;
    QCOMPARE(keys, (QStringList{"search", "video-call", "mute", "translate-chat", "shared", "wallpaper",
                                "auto-delete", "clear", "report"}));
    // Mute shows the silenced speaker, Unmute the speaker.
    QCOMPARE(overflowEntries(group, {}).at(2).icon, QString("speaker-off"));
    QCOMPARE(overflowEntries(group, {.muted = true}).at(2).icon, QString("speaker"));

    // On screen: named controls, a list reachable by keyboard.
    ThreadHarness h;
    const QString chat = groupWith(h, 3, 3);
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    QCOMPARE(h.screen->findChild<QToolButton *>("voice-call")->accessibleName(), QString("Voice call"));
    QCOMPARE(h.screen->findChild<QToolButton *>("chat-overflow")->accessibleName(), QString("More"));
    QCOMPARE(h.screen->findChild<QToolButton *>("manage-chat")->accessibleName(), QString("Manage group"));
    // The menu's rows are 48 high and hold a 22 px icon.
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        h.screen->findChild<QToolButton *>("chat-overflow")->click();
        QPointer<QMenu> menu;
        QTRY_VERIFY((menu = h.screen->findChild<QMenu *>("chat-overflow-menu")) && menu->isVisible());
        QAction *search = menu->findChild<QAction *>("chat-overflow-menu-search");
        QVERIFY(search);
        QCOMPARE(menu->actionGeometry(search).height(), 48);
        QCOMPARE(menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu), 22);
        QVERIFY(saveScreenShot(menu, dark ? "thread-overflow-menu-dark" : "thread-overflow-menu-light"));
        menu->close();
        QTRY_VERIFY(!menu);
    }
    AppTheme::instance().apply(Brightness::Light);
    QVERIFY(h.view()->focusPolicy() & Qt::TabFocus);
    QCOMPARE(h.view()->accessibleName(), QString("Messages"));
}

void TestThreadScreen::personalChannelBannerRecoversAndFollowsTheChatList()
{
    ThreadHarness h;
    QVERIFY(h.start(1000, 700));
    int calls = 0;
    h.server.route("POST", "/api/v1/channels/{id}/subscribe", [&calls](const FakeRequest &) {
        ++calls;
        if (calls == 1)
            return FakeResponse::error(403, "forbidden", "This channel is private.");
        return FakeResponse::data(QJsonObject{{"not", "a chat"}}); // unreadable answer
    });
    PersonalChannelBanner banner(PersonalChannel{"pc1", "Bob's notes", 1200, {}}, h.store.get(),
                                 h.window.get());
    banner.show();
    auto *name = banner.findChild<QLabel *>("personal-channel-name");
    QVERIFY(name);
    QCOMPARE(name->font().weight(), QFont::Bold);
    banner.resize(420, banner.sizeHint().height());
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        QVERIFY(
            saveScreenShot(&banner, dark ? "thread-personal-channel-dark" : "thread-personal-channel-light"));
    }
    AppTheme::instance().apply(Brightness::Light);
    banner.activate();
    QVERIFY(banner.busy());
    // While busy a spinner stands in the label's place.
    QVERIFY(banner.findChild<QWidget *>("personal-channel-busy")->isVisible());
    QVERIFY(!banner.findChild<QLabel *>("personal-channel-action")->isVisible());
    QTRY_VERIFY(!banner.busy());
    QVERIFY(!banner.findChild<QWidget *>("personal-channel-busy")->isVisible());
    QCOMPARE(h.snackText(), QString("This channel is private."));
    // A failure that is not the server's refusal clears it as well.
    banner.activate();
    QTRY_COMPARE(calls, 2);
    QTRY_VERIFY(!banner.busy());
    QCOMPARE(banner.findChild<QLabel *>("personal-channel-action")->text(), QString("Join"));
    // Joined elsewhere, the channel is in the chat list: the banner offers to open it.
    h.store->upsertChat(Chat::fromQt({{"id", "pc1"},
                                      {"type", "channel"},
                                      {"name", "Bob's notes"},
                                      {"last_sequence", 0},
                                      {"unread_count", 0},
                                      {"created_at", "2026-01-01T00:00:00Z"}}));
    QTRY_COMPARE(banner.findChild<QLabel *>("personal-channel-action")->text(), QString("Open"));
}

// The banner shows the channel as the peer's latest record has it: a peer
// loaded again with a grown channel shows the new name and count.
void TestThreadScreen::personalChannelBannerShowsThePeersLatestRecord()
{
    ThreadHarness h;
    h.conv->addUser({"u2", "Bob Stone", {}, "bob"});
    const QString chat = h.conv->addDirectChat("u1", "u2", "bob");
    QJsonObject channel{{"id", "pc1"}, {"name", "Bob's notes"}, {"subscriber_count", 10}};
    h.server.route("GET", "/api/v1/users/u2", [&channel](const FakeRequest &) {
        return FakeResponse::data(
            QJsonObject{{"id", "u2"}, {"display_name", "Bob Stone"}, {"personal_channel", channel}});
    });
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    QLabel *count = nullptr;
    QTRY_VERIFY((count = h.screen->findChild<QLabel *>("personal-channel-count")));
    QCOMPARE(count->text(), QStringLiteral("10 subscribers"));
    channel = {{"id", "pc1"}, {"name", "Bob's field notes"}, {"subscriber_count", 1}};
    // The peer is asked again on its timer; here at once.
    QTimer *again = nullptr;
    for (QTimer *timer : h.screen->findChildren<QTimer *>())
        if (timer->interval() == 60000)
            again = timer;
    QVERIFY(again);
    again->start(0);
    QTRY_COMPARE(count->text(), QStringLiteral("1 subscriber"));
    again->start(60000);
    QCOMPARE(h.screen->findChild<QLabel *>("personal-channel-name")->text(),
             QStringLiteral("Bob's field notes"));
}

// In the wide layout the peer's channel opens over the direct chat in the
// conversation pane; Back comes back to the chat.
void TestThreadScreen::personalChannelOpensOverTheChatInThePane()
{
    ThreadHarness h;
    h.conv->addUser({"u2", "Bob Stone", {}, "bob"});
    const QString chat = h.conv->addDirectChat("u1", "u2", "bob");
    const QString channel = h.conv->addGroupChat("Bob's notes", {"u1", "u2"}, "pc1");
    h.conv->setChatType(channel, "channel");
    h.server.route("GET", "/api/v1/users/u2", [](const FakeRequest &) {
        return FakeResponse::data(
            QJsonObject{{"id", "u2"},
                        {"display_name", "Bob Stone"},
                        {"personal_channel",
                         QJsonObject{{"id", "pc1"}, {"name", "Bob's notes"}, {"subscriber_count", 2}}}});
    });
    QVERIFY(h.start(1280, 800));
    h.clickRow(chat);
    Navigator *pane = h.shell->conversationStack();
    ChatThreadScreen *direct = nullptr;
    QTRY_VERIFY((direct = qobject_cast<ChatThreadScreen *>(pane->top())) && direct->chatId() == chat);
    PersonalChannelBanner *banner = nullptr;
    QTRY_VERIFY((banner = direct->findChild<PersonalChannelBanner *>()));
    QCOMPARE(banner->findChild<QLabel *>("personal-channel-action")->text(), QString("Open"));
    banner->activate();
    QCOMPARE(pane->depth(), 2);
    auto *opened = qobject_cast<ChatThreadScreen *>(pane->top());
    QVERIFY(opened);
    QCOMPARE(opened->chatId(), channel);
    QCOMPARE(h.navigator->depth(), 1); // nothing over the home
    QVERIFY(pane->pop());
    QCOMPARE(pane->top(), direct);
    QCOMPARE(h.shell->openChatId(), std::optional<QString>(chat));
}

void TestThreadScreen::clickFailuresAreLoggedAndShown()
{
    ThreadHarness h;
    QVERIFY(h.start(600, 400));
    g_log.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    auto failing = []() -> QCoro::Task<> {
        co_await sleepMs(1);
        throw std::runtime_error("disk full");
    };
    runFromClick(h.shell, failing(), "thread", "send failed");
    QTRY_VERIFY(!g_log.isEmpty());
    qInstallMessageHandler(previous);
    QCOMPARE(g_log, QStringList{"thread: send failed: disk full"});
    QCOMPARE(h.snackText(), QString("Something went wrong. Try again."));
}

void TestThreadScreen::rowsReadAsSenderTextAndTime()
{
    ThreadHarness h;
    FakeConversation &c = *h.conv;
    c.addUser({"u2", "Amélie Dubois 🌸", {}, "amelie"});
    const QString chat = c.addDirectChat("u1", "u2", "amelie");
    c.addMessage(chat, "u2", "Bonjour !", {{"created_at", "2026-03-04T09:05:00Z"}});
    c.addMessage(chat, "u1", "Salut", {{"created_at", "2026-03-04T09:06:00Z"}});
    TextClock::instance().setTimeZone(QTimeZone::utc());
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    const auto at = [](int minute) {
        return clockTime(QDateTime(QDate(2026, 3, 4), QTime(9, minute), Qt::UTC));
    };
    QTRY_COMPARE(h.model()->index(0).data(Qt::AccessibleTextRole).toString(),
                 QString("Amélie Dubois 🌸, Bonjour !, ") + at(5));
    QCOMPARE(h.model()->index(1).data(Qt::AccessibleTextRole).toString(), QString("You, Salut, ") + at(6));
    QCOMPARE(h.model()->index(1).data(OutgoingRole).toBool(), true);
}

void TestThreadScreen::ctrlCCopiesTheTextSelectedInABubble()
{
    ThreadHarness h;
    FakeConversation &c = *h.conv;
    c.addUser({"u2", "Bob Stone", {}, "bob"});
    const QString chat = c.addDirectChat("u1", "u2", "bob");
    c.addMessage(chat, "u2", "Meet at the station at nine");
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    // Where a character of the row's text is drawn.
    const auto textPoint = [&h](int offset) {
        const QRect rect = h.view()->visualRect(h.model()->index(0));
        const RowGeometry g = h.screen->delegate()->geometry(h.model()->index(0), rect.width());
        for (const TextPiece &piece : g.layout->pieces) {
            const int local = offset - piece.textStart;
            if (piece.code || local < 0 || local >= piece.layout->text().size())
                continue;
            const QTextLine line = piece.layout->lineForTextPosition(local);
            const qreal x = (line.cursorToX(local) + line.cursorToX(local + 1)) / 2;
            return (QPointF(rect.topLeft()) + g.bubble.topLeft() + piece.origin +
                    QPointF(x, line.y() + line.height() / 2))
                .toPoint();
        }
        return QPoint();
    };
    QWidget *viewport = h.view()->viewport();
    const QPoint from = textPoint(8) - QPoint(3, 0);
    const QPoint to = textPoint(18) + QPoint(3, 0);
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    QGuiApplication::clipboard()->clear();
    h.view()->setFocus();
    QTest::keyClick(h.view(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("the station"));
}

void TestThreadScreen::aChatThatNeverLoadedShowsTheErrorWithRetry()
{
    ThreadHarness h;
    QVERIFY(h.start(1000, 700));
    auto *screen = new ChatThreadScreen("no-such-chat");
    h.navigator->push(screen);
    ErrorStateView *error = nullptr;
    QTRY_VERIFY((error = screen->findChild<ErrorStateView *>()) && error->isVisible());
    QVERIFY(!screen->findChild<TimelineView *>()->isVisible());
    // The retry asks again.
    const int asked = h.server.requestCount("GET", "/api/v1/chats/no-such-chat");
    auto *retry = error->findChild<QPushButton *>();
    QVERIFY(retry);
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_COMPARE(h.server.requestCount("GET", "/api/v1/chats/no-such-chat"), asked + 1);
}

void TestThreadScreen::aThreadLeftOfflineLoadsWhenTheSocketOpensAgain()
{
    ThreadHarness h;
    QVERIFY(h.start(1000, 700));
    auto *screen = new ChatThreadScreen("late-chat");
    h.navigator->push(screen);
    QPointer<ErrorStateView> error;
    QTRY_VERIFY((error = screen->findChild<ErrorStateView *>()) && error->isVisible());
    // The chat exists by the time the connection is back.
    h.conv->addUser({"u2", "Bo Sun"});
    h.conv->addDirectChat("u1", "u2", "late-chat");
    h.conv->addMessage("late-chat", "u2", "made it");
    emit h.ws->opened();
    QTRY_VERIFY(!error || !error->isVisible());
    QTRY_COMPARE(screen->model()->rowCount(), 1);
    QCOMPARE(screen->model()->messageAt(0)->body, std::optional<QString>("made it"));
}

void TestThreadScreen::aReconnectListsThePinsEvenWhenTheReloadFails()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 3, 0);
    QVERIFY(h.start(1000, 700));
    const QString messages = "/api/v1/chats/{id}/messages";
    const QString pinned = "/api/v1/chats/" + chat + "/pinned";
    // Every page of the thread fails until the end of the test.
    h.server.failNextOn("GET", messages,
                        FakeFault::rawBytes("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n"
                                            "Connection: close\r\n\r\n"),
                        1000);
    auto *screen = new ChatThreadScreen(chat);
    h.navigator->push(screen);
    const auto status = [&] {
        const auto *line = screen->findChild<QLabel *>(QStringLiteral("chat-status"));
        return line ? line->text() : QString();
    };
    QTRY_COMPARE(status(), QStringLiteral("Waiting for network…"));
    const int pins = h.server.requestCount("GET", pinned);
    // The socket is back but the thread's page still fails: the pins are
    // listed all the same.
    const int pages = h.server.requestCount("GET", "/api/v1/chats/" + chat + "/messages");
    emit h.ws->opened();
    QTRY_VERIFY(h.server.requestCount("GET", "/api/v1/chats/" + chat + "/messages") > pages);
    QTRY_COMPARE(h.server.requestCount("GET", pinned), pins + 1);
}

void TestThreadScreen::groupSendersCarryTheirMemberBadges()
{
    ThreadHarness h;
    FakeConversation &c = *h.conv;
    const QStringList people{"u2", "u3", "u4", "u5", "u6"};
    for (const QString &id : people)
        c.addUser({id, "Member " + id});
    const QString chat = c.addGroupChat("Team", QStringList{"u1"} + people, "team");
    for (const QString &id : people)
        c.addMessage(chat, id, "hello from " + id);
    auto member = [](const QString &id, const QString &role, bool owner, const QJsonValue &title) {
        return QJsonObject{{"user", QJsonObject{{"id", id}}},
                           {"role", role},
                           {"is_owner", owner},
                           {"title", title},
                           {"joined_at", "2026-01-01T00:00:00Z"}};
    };
    h.server.route("GET", "/api/v1/groups/team/members",
                   FakeResponse::data(QJsonArray{member("u2", "admin", false, "Night owl 🦉"),
                                                 member("u3", "member", true, QJsonValue::Null),
                                                 member("u4", "admin", false, QJsonValue::Null),
                                                 member("u5", "moderator", false, QJsonValue::Null),
                                                 member("u6", "member", false, QJsonValue::Null)}));
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    // The badge follows the sender's name in each bubble's header.
    const auto badges = [&] {
        QStringList shown;
        for (int row = 0; row < h.model()->rowCount(); ++row)
            shown << h.screen->delegate()
                         ->geometry(h.model()->index(row), h.view()->viewport()->width())
                         .layout->badge;
        return shown;
    };
    QTRY_COMPARE(badges(), (QStringList{"Night owl 🦉", "owner", "admin", "moderator", ""}));
}

void TestThreadScreen::aRowGrowsWhenTheUnreadDividerLandsOnIt()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 3, 0);
    h.conv->readAs("u1", chat, 3);
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    // The first row starts its run and its day already: only the divider
    // comes to it.
    const QModelIndex index = h.model()->index(0);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, h.view()->viewport()->width(), 0);
    const int plain = h.screen->delegate()->sizeHint(option, index).height();
    h.model()->setDividerSequence(h.model()->messageAt(0)->sequence);
    const int divided = h.screen->delegate()->sizeHint(option, index).height();
    QVERIFY(divided > plain);
    const RowGeometry geometry = h.screen->delegate()->geometry(index, option.rect.width());
    QCOMPARE(divided, geometry.height);
    QTRY_COMPARE(h.view()->visualRect(index).height(), divided);
    // The strip spans the row, inside the list's side padding.
    const qreal side = option.rect.width() >= 700 ? 64 : 16;
    QCOMPARE(geometry.divider, QRectF(side, geometry.divider.top(), option.rect.width() - 2 * side, 26));
}

void TestThreadScreen::channelHeaderOffersDirectMessages_data()
{
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<bool>("message");
    QTest::addColumn<bool>("inbox");
    const QJsonObject poster{{"post_messages", true}};
    QTest::newRow("member, messages open")
        << QJsonObject{{"my_role", "member"}, {"direct_messages", true}} << true << false;
    QTest::newRow("member, messages closed")
        << QJsonObject{{"my_role", "member"}, {"direct_messages", false}} << false << false;
    QTest::newRow("admin who posts") << QJsonObject{{"my_role", "admin"},
                                                    {"direct_messages", true},
                                                    {"my_rights", poster}}
                                     << false << true;
    QTest::newRow("admin who may not post")
        << QJsonObject{{"my_role", "admin"}, {"direct_messages", true}, {"my_rights", QJsonObject{}}} << false
        << false;
}

void TestThreadScreen::channelHeaderOffersDirectMessages()
{
    QFETCH(QJsonObject, fields);
    QFETCH(bool, message);
    QFETCH(bool, inbox);
    ThreadHarness h;
    const QString chat = groupWith(h, 2, 0);
    h.conv->setChatType(chat, "channel");
    h.conv->updateChat(chat, fields);
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    QCOMPARE(h.screen->findChild<QToolButton *>("message-channel")->isVisible(), message);
    QCOMPARE(h.screen->findChild<QToolButton *>("channel-inbox")->isVisible(), inbox);
    QCOMPARE(h.screen->findChild<QToolButton *>("manage-chat")->accessibleName(), QString("Manage channel"));
    QVERIFY(!h.screen->findChild<QToolButton *>("voice-call")->isVisible());
    // Channels have no member badges to ask for.
    QCOMPARE(h.server.requestCount("GET", "/api/v1/groups/{id}/members"), 0);
    if (inbox) {
        h.screen->findChild<QToolButton *>("channel-inbox")->click();
        QTRY_COMPARE(h.navigator->top()->objectName(), QString("channel-inbox-screen"));
        QCOMPARE(qobject_cast<HomePage *>(h.navigator->top())->title(), QString("Direct messages"));
    }
}

void TestThreadScreen::messagingTheChannelOpensItsThreadAbove()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 2, 0);
    h.conv->setChatType(chat, "channel");
    h.conv->updateChat(chat, {{"name", "Field Notes"}, {"my_role", "member"}, {"direct_messages", true}});
    const QString dm = h.conv->addGroupChat("Field Notes", {"u1", "u2"}, "dm1");
    h.conv->setChatType(dm, "channel_dm");
    int asked = 0;
    h.server.route("POST", "/api/v1/chats/{id}/direct-messages", [&](const FakeRequest &r) {
        if (++asked == 1)
            return FakeResponse::error(403, "forbidden", "This channel isn't taking messages right now.");
        return r.param("id") == chat ? FakeResponse::data(h.conv->chatJson(dm, "u1"))
                                     : FakeResponse::error(404, "chat_not_found", "No such chat.");
    });
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    auto *button = h.screen->findChild<QToolButton *>("message-channel");
    QVERIFY(button->isVisible());
    // A refusal is said and leaves the channel where it was.
    button->click();
    QTRY_COMPARE(h.snackText(), QString("This channel isn't taking messages right now."));
    QCOMPARE(h.navigator->top(), h.screen);
    button->click();
    QTRY_VERIFY(h.navigator->top() != h.screen);
    auto *thread = qobject_cast<ChatThreadScreen *>(h.navigator->top());
    QVERIFY(thread);
    QCOMPARE(thread->chatId(), dm);
    QVERIFY(h.store->chatById(dm));
}

namespace {

// A photo the fake server holds, as a message's media.
QJsonObject smallPhoto(FakeMedia &media, const QString &id, const QColor &colour)
{
    QImage picture(120, 90, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    QJsonObject json = media.addFile(id, bytes, "image/png", id + ".png");
    json.insert("width", 120);
    json.insert("height", 90);
    return json;
}

} // namespace

// The names, colours and pictures a row takes from beyond its message: the
// sender's name colour, the quoted author and picture, the forward's origin.
void TestThreadScreen::bubblesNameAndColourFromTheStore_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestThreadScreen::bubblesNameAndColourFromTheStore()
{
    QFETCH(bool, dark);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    ThreadHarness h;
    FakeMedia media(h.server);
    FakeConversation &c = *h.conv;
    c.addUser({"u2", "Bob Stone 🚲", {}, "bob"});
    // Bob's record carries his name colour; Carl (u3) and the forward's
    // origin (u9) are never known.
    h.server.route(
        "GET", "/api/v1/users/u2",
        FakeResponse::data(QJsonObject{
            {"id", "u2"}, {"display_name", "Bob Stone 🚲"}, {"username", "bob"}, {"name_color", "red"}}));
    for (const QString &unknown : {"u3", "u9"})
        h.server.route("GET", "/api/v1/users/" + unknown,
                       FakeResponse::error(404, "user_not_found", "No such user."));
    const QString chat = c.addGroupChat("Weekend crew", {"u1", "u2", "u3"}, "crew");
    const QString bob = c.addMessage(chat, "u2", "Who's in for Saturday?").value("id").toString();
    const QString carl = c.addMessage(chat, "u3", "Me, if it doesn't rain").value("id").toString();
    const QString anonymous = c.addMessage(chat, "u2", "Meeting point is the station", {{"anonymous", true}})
                                  .value("id")
                                  .toString();
    const QString photo =
        c.addMessage(chat, "u2", "",
                     {{"type", "image"}, {"media", smallPhoto(media, "p1", QColor(0x2E, 0x9E, 0x5B))}})
            .value("id")
            .toString();
    const QString onPhoto =
        c.addMessage(chat, "u3", "Great shot!", {{"reply_to_message_id", photo}}).value("id").toString();
    const QString onCarl =
        c.addMessage(chat, "u3", "Quoting myself", {{"reply_to_message_id", carl}}).value("id").toString();
    const QString onAnonymous =
        c.addMessage(chat, "u3", "Noted", {{"reply_to_message_id", anonymous}}).value("id").toString();
    const QString fromChat = c.addMessage(chat, "u3", "Look what they posted",
                                          {{"forwarded_from_message_id", "x1"},
                                           {"forwarded_from_chat_id", chat},
                                           {"forwarded_from_name", "Old crew name"}})
                                 .value("id")
                                 .toString();
    const QString fromBob = c.addMessage(chat, "u3", "Bob said this earlier",
                                         {{"forwarded_from_message_id", "x2"},
                                          {"forwarded_from_user_id", "u2"},
                                          {"forwarded_from_name", "Bobby"}})
                                .value("id")
                                .toString();
    const QString fromGhost = c.addMessage(chat, "u3", "And someone else",
                                           {{"forwarded_from_message_id", "x3"},
                                            {"forwarded_from_user_id", "u9"},
                                            {"forwarded_from_name", "Ghost Writer"}})
                                  .value("id")
                                  .toString();
    QVERIFY(h.start(900, 1400));
    QVERIFY(h.open(chat));
    const auto layoutOf = [&](const QString &id) {
        const int row = h.model()->rowOf(id);
        return h.screen->delegate()->geometry(h.model()->index(row), h.view()->viewport()->width()).layout;
    };
    const QColor red = nameColorFor(QString("red"), colors().accent);
    // The sender header and the quote bar take Bob's colour once he is known.
    QTRY_COMPARE(layoutOf(bob)->senderColor, red);
    QTRY_COMPARE(layoutOf(onPhoto)->quoteColor, red);
    QCOMPARE(layoutOf(onPhoto)->quoteAuthor, QString("Bob Stone 🚲"));
    // Carl is unknown: named so, in the incoming accent; anonymous posts
    // speak as the chat, in the accent.
    QCOMPARE(layoutOf(carl)->sender, QString("Unnamed account"));
    QCOMPARE(layoutOf(onCarl)->quoteAuthor, QString("Unnamed account"));
    QCOMPARE(layoutOf(onAnonymous)->quoteAuthor, QString("Weekend crew"));
    QCOMPARE(layoutOf(anonymous)->sender, QString("Weekend crew"));
    QCOMPARE(layoutOf(anonymous)->senderColor, colors().accent);
    // The forward names the chat as the list knows it, the user as known,
    // else the name it came with.
    QCOMPARE(layoutOf(fromChat)->forwarded, QString("Forwarded from Weekend crew"));
    QTRY_COMPARE(layoutOf(fromBob)->forwarded, QString("Forwarded from Bob Stone 🚲"));
    QCOMPARE(layoutOf(fromGhost)->forwarded, QString("Forwarded from Ghost Writer"));
    // The reply strip takes a known sender's name colour; an unknown sender
    // and an anonymous post leave it in the accent.
    auto *composer = qobject_cast<ConversationComposer *>(h.screen->composer());
    QVERIFY(composer);
    const QList<std::pair<QString, std::optional<QColor>>> strips{
        {bob, red}, {carl, std::nullopt}, {anonymous, std::nullopt}};
    for (const auto &[id, colour] : strips) {
        h.screen->actions()->run("reply", h.model()->messageAt(h.model()->rowOf(id)));
        QTRY_VERIFY(composer->composer()->inputs().replyTo);
        QCOMPARE(composer->composer()->inputs().replyAuthorColor, colour);
        composer->cancelReplyOrEdit();
    }
    // The quoted photo's picture arrives and is drawn in the quote.
    QVERIFY(!layoutOf(onPhoto)->quoteThumb.isEmpty());
    const Message photoMessage = h.model()->messageAt(h.model()->rowOf(photo));
    QTRY_VERIFY(!h.screen->delegate()->looks().thumbnail(photoMessage, 64, nullptr, QRectF()).isNull());
    h.view()->scrollTo(h.model()->index(h.model()->rowOf(onPhoto)), QAbstractItemView::PositionAtCenter);
    QTest::qWait(50);
    QVERIFY(saveScreenShot(h.screen, dark ? "thread-looks-dark" : "thread-looks-light"));
}

// In a channel's direct messages the subscriber goes unnamed and anonymous
// posts speak as the channel; a channel that never said whether it takes
// messages keeps the composer.
void TestThreadScreen::channelDirectMessagesSpeakAsTheChannel()
{
    ThreadHarness h;
    FakeConversation &c = *h.conv;
    c.addUser({"u2", "Bob Stone", {}, "bob"});
    c.serveUsers();
    const QString chat = c.addGroupChat("Bob Stone", {"u1", "u2", "u3"}, "dm");
    c.setChatType(chat, "channel_dm");
    c.updateChat(chat, {{"my_role", "admin"},
                        {"direct_messages_of",
                         QJsonObject{{"channel", QJsonObject{{"id", "ch1"}, {"name", "Field Notes 📷"}}},
                                     {"user", QJsonObject{{"id", "u2"}, {"display_name", "Bob Stone"}}}}}});
    const QString asked = c.addMessage(chat, "u2", "Do you take submissions?").value("id").toString();
    const QString answer =
        c.addMessage(chat, "u3", "We do — send them here", {{"anonymous", true}}).value("id").toString();
    QVERIFY(h.start(900, 700));
    QVERIFY(h.open(chat));
    const auto layoutOf = [&](const QString &id) {
        const int row = h.model()->rowOf(id);
        return h.screen->delegate()->geometry(h.model()->index(row), h.view()->viewport()->width()).layout;
    };
    QCOMPARE(layoutOf(asked)->sender, QString());
    QCOMPARE(layoutOf(answer)->sender, QString("Field Notes 📷"));
    auto *subtitle = h.screen->findChild<QLabel *>("dm-subtitle");
    QVERIFY(subtitle);
    QCOMPARE(subtitle->text(), QString("Direct messages · Field Notes 📷"));
    QVERIFY(!h.screen->findChild<QLabel *>("dm-closed"));
    QVERIFY(h.screen->composer() && h.screen->composer()->isVisible());
}

void TestThreadScreen::aHeldKeyActsOnce()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 3, 0);
    QVERIFY(h.start(900, 700));
    QVERIFY(h.open(chat));
    h.screen->actions()->toggleSelected(h.model()->messageAt(0));
    QVERIFY(h.screen->actions()->selecting());
    // Escape held down: its repeats do not step out.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(h.screen, &repeat);
    QVERIFY(h.screen->actions()->selecting());
    QTest::keyClick(h.screen, Qt::Key_Escape);
    QVERIFY(!h.screen->actions()->selecting());
}

void TestThreadScreen::ctrlFInTheServiceChatIsLeftToThePageAbove()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 3, 0);
    h.conv->updateChat(chat, {{"is_service", true}});
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    QVERIFY(h.screen->chat() && (*h.screen->chat())->isService);
    QWidget *above = h.screen->parentWidget();
    const KeyPressesSeen seen(above, Qt::Key_F);
    QTest::keyClick(h.screen, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(!h.screen->search());
    QCOMPARE(seen.presses, 1);
}

void TestThreadScreen::aTopicOffersTheChatsUnreadMentions()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 3, 0);
    QVERIFY(h.start(900, 700));
    QJsonObject mentioned = h.conv->chatJson(chat, "u1");
    mentioned.insert("unread_mentions_count", 2);
    h.store->upsertChat(Chat::fromJson(JsonValue::fromQt(mentioned)));
    QCOMPARE(h.chat(chat)->unreadMentionsCount, 2);
    h.screen = new ChatThreadScreen(chat, QString("t1"), QString("Trip planning"));
    h.navigator->push(h.screen);
    QTRY_VERIFY(h.screen->findChild<MentionJumpButton *>());
    QTRY_VERIFY(h.screen->positioned());
    // It stands in the scroll-to-bottom button's place while that is away,
    // and 12 px above its circle while it shows.
    const auto *mention = h.screen->findChild<MentionJumpButton *>();
    TimelineView *view = h.screen->view();
    QVERIFY(!view->jumpButton()->isVisible());
    QCOMPARE(mention->geometry().bottom() + 1, view->height() - 16);
    view->setJumpVisible(true);
    const QRect circle = ScrollToBottomButton::circle().translated(view->jumpButton()->pos());
    QCOMPARE(circle.bottom() + 1, view->height() - 16);
    QCOMPARE(circle.right() + 1, view->width() - 16);
    QCOMPARE(mention->geometry().bottom() + 1, circle.top() - 12);
    QCOMPARE(mention->geometry().center().x(), circle.center().x());
}

void TestThreadScreen::thePeersProfileOpensAsWideAsTheInfoPages()
{
    ThreadHarness h;
    h.conv->addUser({"u2", "Bob Stone", {}, "bob"});
    h.conv->serveUsers();
    const QString chat = h.conv->addDirectChat("u1", "u2");
    h.conv->addMessage(chat, "u2", "hello");
    QVERIFY(h.start(1280, 800));
    QVERIFY(h.shell->openInPane(chat));
    QTRY_VERIFY((h.screen = h.shell->findChild<ChatThreadScreen *>()) && h.screen->positioned());
    emit h.screen->findChild<ChatTitleWithStatus *>()->tapped();
    QWidget *panel = nullptr;
    QTRY_VERIFY((panel = h.window->findChild<QWidget *>("desktop-popup-panel")));
    QTRY_COMPARE(panel->width(), 480);
}

void TestThreadScreen::theProgressLineSweepsAlongThePagesBottom()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 3, 0);
    QVERIFY(h.start(900, 700));
    QVERIFY(h.open(chat));
    auto *line = h.screen->findChild<ProgressIndicator *>("thread-switching");
    QVERIFY(line);
    QVERIFY(line->isIndeterminate());
    QCOMPARE(line->state().kind, ProgressIndicator::State::Kind::Bar);
    line->show();
    QTRY_VERIFY(line->height() == 2);
    // Under the composer, on the page's last two pixels.
    QWidget *page = line->parentWidget();
    QCOMPARE(line->geometry().bottom(), page->height() - 1);
    QVERIFY(line->geometry().top() >=
            h.screen->composer()->mapTo(page, QPoint(0, 0)).y() + h.screen->composer()->height());
}

QTEST_MAIN(TestThreadScreen)
#include "tst_thread_screen.moc"

void TestThreadScreen::liveCallBarOffersTheGroupsRunningCall()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 3, 3);
    const QString started = QDateTime::currentDateTimeUtc().addSecs(-120).toString(Qt::ISODate);
    h.server.route("GET", "/api/v1/calls",
                   FakeResponse::page({QJsonObject{{"id", "k1"},
                                                   {"chat_id", chat},
                                                   {"direction", "incoming"},
                                                   {"type", "video"},
                                                   {"status", "active"},
                                                   {"started_at", started}}}));
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    auto *bar = h.screen->findChild<LiveCallBar *>("live-call-bar");
    QVERIFY(bar);
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->offered(), std::optional<QString>("video"));
    QCOMPARE(bar->accessibleName(), QString("Video call in progress"));
    // Joining goes through the call entry: the group call asks to join.
    QTest::mouseClick(bar->findChild<QPushButton *>("live-call-join"), Qt::LeftButton);
    QTRY_COMPARE(h.server.requestCount("POST", "/api/v1/calls/k1/join"), 1);
    const std::shared_ptr<ActiveCall> joined = ActiveCall::current();
    QVERIFY(std::dynamic_pointer_cast<GroupCall>(joined));
    QCOMPARE(joined->callId(), QString("k1"));
    joined->hangUp();
    // The call ends: the bar takes no room.
    h.conv->pushToUser("u1", "call.ended", {{"call_id", "k1"}, {"status", "ended"}});
    QTRY_VERIFY(!bar->isVisible());
    QVERIFY(!bar->offered());
}

void TestThreadScreen::liveLocationStripKeepsSharingAndStops()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 2, 0);
    const auto location = [](int minutesLeft) {
        return QJsonObject{
            {"latitude", 52.5},
            {"longitude", 13.4},
            {"live_until",
             QDateTime::currentDateTimeUtc().addSecs(minutesLeft * 60 + 30).toString(Qt::ISODate)}};
    };
    const QJsonObject live =
        h.conv->addMessage(chat, "u1", {}, {{"type", "location"}, {"location", location(42)}});
    // An ended one and one whose end does not parse never reach the strip.
    h.conv->addMessage(chat, "u1", {}, {{"type", "location"}, {"location", location(-5)}});
    h.conv->addMessage(
        chat, "u1", {},
        {{"type", "location"}, {"location", QJsonObject{{"latitude", 1}, {"live_until", "soon"}}}});
    const QString liveId = live.value("id").toString();
    int stops = 0;
    h.server.route("POST", "/api/v1/chats/{chat}/messages/{id}/live-location/stop",
                   [&](const FakeRequest &r) {
                       if (++stops == 1)
                           return FakeResponse::error(500, "internal", "Boom");
                       QJsonObject ended = *h.conv->message(chat, r.param("id"));
                       ended.insert("location", location(-1));
                       return FakeResponse::data(ended);
                   });
    QVERIFY(h.start(1000, 700));
    MapTiles::setOrigin(h.server.origin());
    QVERIFY(h.open(chat));
    const auto cleanup = qScopeGuard([] { LiveLocationSharer::instance().stopAll(); });
    auto *strip = h.screen->findChild<LiveLocationStrip *>("live-location-strip");
    QVERIFY(strip);
    QVERIFY(strip->isVisible());
    QCOMPARE(strip->liveNow().size(), 1);
    QCOMPARE(strip->findChild<QLabel *>("live-location-text")->accessibleName(),
             QString("Sharing live location · 42 min left"));
    // The strip keeps the sharer sending this message's positions.
    QVERIFY(LiveLocationSharer::instance().sharing(liveId));

    // A failed stop is reported and leaves the strip for another try; the
    // sharer stopped first all the same.
    auto *stop = strip->findChild<QPushButton *>("live-location-stop");
    QTest::mouseClick(stop, Qt::LeftButton);
    QTRY_COMPARE(h.snackText(), QString("Couldn't stop sharing. Try again."));
    QTRY_VERIFY(!strip->stopping());
    QVERIFY(stop->isEnabled());
    QVERIFY(!LiveLocationSharer::instance().sharing(liveId));
    QTest::mouseClick(stop, Qt::LeftButton);
    QTRY_VERIFY(!strip->isVisible());
    QVERIFY(strip->liveNow().isEmpty());
    QCOMPARE(stops, 2);
}

void TestThreadScreen::channelDirectMessagesShowTypingAndTheClosedNotice()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 2, 0);
    h.conv->setChatType(chat, "channel_dm");
    const QJsonObject of{
        {"channel", QJsonObject{{"id", "ch1"}, {"name", "Field Notes"}, {"direct_messages", true}}},
        {"user", QJsonObject{{"id", "u1"}, {"display_name", "Ann"}}}};
    h.conv->updateChat(chat, {{"direct_messages_of", of}});
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    // The title names the channel; in the header the typing never shows.
    QCOMPARE(h.screen->findChild<ChatTitleWithStatus *>()->accessibleName(),
             h.chat(chat).title() + QString(", Direct messages · Field Notes"));
    auto *typing = h.screen->findChild<QLabel *>("typing-line");
    QVERIFY(typing);
    QVERIFY(!typing->isVisible());
    h.conv->setTyping("u2", chat, true);
    QTRY_VERIFY(typing->isVisible());
    QCOMPARE(typing->text(), QString("Typing…"));
    QVERIFY(!h.screen->findChild<ChatTitleWithStatus *>()->accessibleName().contains("typing"));
    h.conv->setTyping("u2", chat, false);
    QTRY_VERIFY(!typing->isVisible());
    QVERIFY(h.screen->composer()->isVisible());

    // The channel stops taking messages: the notice replaces the composer.
    h.conv->pushToUser("u1", "chat.direct_messages", {{"chat_id", "ch1"}, {"direct_messages", false}});
    QTRY_VERIFY(h.screen->findChild<QLabel *>("dm-closed"));
    QCOMPARE(h.screen->findChild<QLabel *>("dm-closed")->text(),
             QString("This channel isn't taking messages right now."));
    QVERIFY(!h.screen->composer()->isVisible());
}

void TestThreadScreen::aBlockedPeerLeavesOnlyTheUnblockButton()
{
    ThreadHarness h;
    h.conv->addUser({"u2", "Bob Stone", {}, "bob"});
    const QString chat = h.conv->addDirectChat("u1", "u2");
    h.conv->addMessage(chat, "u2", "hello");
    h.server.route("GET", "/api/v1/blocks",
                   FakeResponse::page({QJsonObject{{"id", "u2"}, {"display_name", "Bob Stone"}}}));
    h.server.route("DELETE", "/api/v1/blocks/u2", FakeResponse::noContent());
    // The block list answers last, after everything else has drawn the page.
    h.server.failNextOn("GET", "/api/v1/blocks", FakeFault::hang());
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    QTRY_COMPARE(h.server.pendingRequests().size(), 1);
    QTest::qWait(200);
    QVERIFY(h.server.answerPending(h.server.pendingRequests().first()));
    QPushButton *unblock = nullptr;
    QTRY_VERIFY((unblock = h.screen->findChild<QPushButton *>("unblock-peer")));
    QCOMPARE(unblock->text(), QString("Unblock Bob Stone"));
    QVERIFY(!h.screen->composer()->isVisible());
    QTest::mouseClick(unblock, Qt::LeftButton);
    QTRY_VERIFY(!h.screen->findChild<QPushButton *>("unblock-peer"));
    QVERIFY(h.screen->composer()->isVisible());
    QCOMPARE(h.server.requests("DELETE", "/api/v1/blocks/u2").size(), 1);
}

void TestThreadScreen::draggedFilesShowTheDropOverlay()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 3, 3);
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    auto *overlay = h.screen->findChild<QWidget *>("drop-overlay");
    QVERIFY(overlay);
    QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QDir::temp().filePath("notes.txt"))});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(h.screen, &enter);
    QVERIFY(enter.isAccepted());
    QVERIFY(h.screen->dropHover());
    QVERIFY(overlay->isVisible());
    QCOMPARE(overlay->geometry(), overlay->parentWidget()->rect());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(h.screen, &leave);
    QVERIFY(!overlay->isVisible());
    // Text dragged over the page is not a drop of files.
    QMimeData text;
    text.setText("hello");
    QDragEnterEvent other(QPoint(50, 50), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(h.screen, &other);
    QVERIFY(!h.screen->dropHover());
}

void TestThreadScreen::emojiPanelMovesBetweenTheSideColumnAndTheComposer()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 3, 3);
    QVERIFY(h.start(1400, 800));
    QVERIFY(h.open(chat));
    QVERIFY2(h.screen->width() >= 800, qPrintable(QString::number(h.screen->width())));
    auto *conversation = qobject_cast<ConversationComposer *>(h.screen->composer());
    ChatComposer *composer = conversation->composer();
    auto *button = composer->findChild<QToolButton *>("composer-panel-button");
    QTest::mouseClick(button, Qt::LeftButton);
    // Wide: the panel is a column beside the thread, the composer has none.
    QVERIFY(h.screen->sidePanel());
    QCOMPARE(h.screen->sidePanel()->objectName(), QString("emoji-side-panel"));
    QTRY_VERIFY(h.screen->sidePanel()->isVisible());
    QCOMPARE(h.screen->sidePanel()->width(), 340);
    QVERIFY(!composer->inlinePanelShown());
    QVERIFY(composer->panelOpen());
    QCOMPARE(button->accessibleName(), QString("Keyboard"));
    // A tap into the field leaves the column open.
    QTest::mouseClick(composer->field()->viewport(), Qt::LeftButton);
    QVERIFY(h.screen->sidePanel());

    // Narrow: the open panel moves below the composer; wide again: back.
    h.window->resize(700, 800);
    QTRY_VERIFY(h.screen->width() < 800);
    QTRY_VERIFY(!h.screen->sidePanel());
    QVERIFY(composer->inlinePanelShown());
    // Escape on the page closes the panel below the composer in place of leaving.
    QTest::keyClick(h.screen, Qt::Key_Escape);
    QVERIFY(!composer->inlinePanelShown());
    QVERIFY(h.screen->isVisible());
    composer->openPanel();
    h.window->resize(1400, 800);
    QTRY_VERIFY(h.screen->sidePanel());
    QTRY_VERIFY(!composer->inlinePanelShown());

    // The panel button closes the column and gives the field the focus.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!h.screen->sidePanel());
    QVERIFY(!composer->panelOpen());
}

void TestThreadScreen::aBuiltInWallpaperColoursTheThread_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("coloured");
    QTest::addColumn<int>("messages");
    QTest::addColumn<QJsonObject>("fields");
    QTest::newRow("dusk") << "dusk" << true << 3 << QJsonObject{};
    // A key without a colour of its own shows the doodle pattern.
    QTest::newRow("other key") << "aurora" << false << 3 << QJsonObject{};
    // What stands for an empty thread stands over the wallpaper too.
    QTest::newRow("dusk, empty") << "dusk" << true << 0 << QJsonObject{};
    QTest::newRow("doodle, empty") << "aurora" << false << 0 << QJsonObject{};
    QTest::newRow("doodle, welcome") << "aurora" << false << 0
                                     << QJsonObject{{"welcome_message", "Be kind 🌿 — say who you are"}};
}

void TestThreadScreen::aBuiltInWallpaperColoursTheThread()
{
    QFETCH(QString, key);
    QFETCH(bool, coloured);
    QFETCH(int, messages);
    QFETCH(QJsonObject, fields);
    ThreadHarness h;
    const QString chat = groupWith(h, messages, messages);
    const char *standIn = fields.isEmpty() ? "empty-state" : "welcome-banner";
    fields.insert("wallpaper", key);
    h.conv->updateChat(chat, fields);
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    auto *wallpaper = h.screen->findChild<ChatWallpaper *>();
    QVERIFY(wallpaper);
    QCOMPARE(wallpaper->kind(), coloured ? ChatWallpaper::Kind::Colour : ChatWallpaper::Kind::Doodle);
    // The list, or the page that stands for an empty one, shows the
    // wallpaper of the whole column through.
    auto *surface = qobject_cast<QWidget *>(wallpaper->parent());
    QVERIFY(surface);
    QWidget *list = messages ? h.view()->viewport() : h.screen->findChild<QWidget *>(standIn);
    QVERIFY(list && list->isVisible());
    QCOMPARE(list->rect().isEmpty(), false);
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        AppTheme::instance().apply(brightness);
        QImage expected(surface->size(), QImage::Format_ARGB32_Premultiplied);
        if (coloured) {
            expected.fill(*wallpaperColor(key, brightness));
        } else {
            QPainter p(&expected);
            ChatWallpaper::paintDoodle(p, expected.size(), ChatWallpaper::doodleColors(brightness, colors()));
        }
        const QImage shown = surface->grab().toImage();
        // Halfway down its left edge, where the doodle's gradient has left
        // the theme's background behind.
        const QPoint edge = list->mapTo(surface, QPoint(3, list->height() / 2));
        QCOMPARE(shown.pixelColor(edge), expected.pixelColor(edge));
        QVERIFY(shown.pixelColor(edge) != colors().background);
        if (!messages)
            QVERIFY(saveScreenShot(h.screen, QStringLiteral("thread-wallpaper-") +
                                                 QString(QTest::currentDataTag()).replace(", ", "-") +
                                                 (brightness == Brightness::Dark ? "-dark" : "-light")));
    }
    AppTheme::instance().apply(Brightness::Light);
}

void TestThreadScreen::escapeAndBackStepOutOneThingAtATime()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 5, 5);
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    auto *composer = qobject_cast<ConversationComposer *>(h.screen->composer());
    QVERIFY(composer);
    QWidget *field = composer->composer()->field();
    const Message first = h.model()->messageAt(0);
    const Message second = h.model()->messageAt(1);
    const auto replying = [&] { return composer->composer()->inputs().replyTo.has_value(); };
    const auto onTop = [&] { return h.navigator->top() == h.screen; };

    // From the composer: the selection goes first, then the reply.
    h.screen->actions()->run("reply", first);
    QTRY_VERIFY(replying());
    h.screen->actions()->toggleSelected(second);
    QVERIFY(h.screen->actions()->selecting());
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!h.screen->actions()->selecting());
    QVERIFY(replying());
    QVERIFY(onTop());
    // From the list the reply is cancelled before the page is left.
    QTest::keyClick(h.view(), Qt::Key_Escape);
    QVERIFY(!replying());
    QVERIFY(onTop());
    // The app bar's back during a selection leaves the selection only.
    h.screen->actions()->toggleSelected(second);
    h.screen->backButton()->click();
    QVERIFY(!h.screen->actions()->selecting());
    QVERIFY(onTop());
    // With nothing left, Escape in the composer leaves the page.
    QPointer<ChatThreadScreen> left(h.screen);
    QTest::keyClick(field, Qt::Key_Escape);
    QTRY_VERIFY(!left || h.navigator->top() != left);

    // The search has no step of its own: with a selection, Escape in its
    // field leaves the selection, and then the page, search and all.
    QVERIFY(h.open(chat));
    const Message another = h.model()->messageAt(1);
    h.screen->openSearch();
    auto *searchField = h.screen->findChild<QLineEdit *>("in-chat-search-field");
    QVERIFY(searchField);
    h.screen->actions()->toggleSelected(another);
    QTest::keyClick(searchField, Qt::Key_Escape);
    QVERIFY(!h.screen->actions()->selecting());
    QVERIFY(h.screen->search());
    QVERIFY(onTop());
    QPointer<ChatThreadScreen> screen(h.screen);
    QTest::keyClick(searchField, Qt::Key_Escape);
    QTRY_VERIFY(!screen || h.navigator->top() != screen);
}

void TestThreadScreen::mutingFromTheChatMenuSaysSo()
{
    ThreadHarness h;
    const QString chat = groupWith(h, 3, 3);
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    h.screen->actions()->toggleMute(false);
    QDialog *sheet = h.waitForDialog("mute-sheet");
    QVERIFY(sheet);
    auto *forEver = sheet->findChild<QAbstractButton *>("mute-choice-5");
    QVERIFY(forEver);
    forEver->click();
    QTRY_VERIFY(h.chat(chat)->isMuted);
    QTRY_COMPARE(h.snackText(), QStringLiteral("Muted forever"));
    // The muted mark stands 4 px after the title's text, not at the row's end.
    auto *title = h.screen->findChild<QLabel *>("chat-title-text");
    auto *mark = h.screen->findChild<QLabel *>("chat-header-muted");
    QTRY_VERIFY(mark && mark->isVisible());
    QVERIFY(!title->text().isEmpty() && !title->text().endsWith(QChar(0x2026)));
    QVERIFY(title->width() <= title->fontMetrics().horizontalAdvance(title->text()) + 2);
    QCOMPARE(mark->x(), title->geometry().right() + 1 + 4);
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        // The mark is drawn in the muted colour of the theme now shown.
        const QImage drawn = mark->pixmap().toImage();
        QColor ink(Qt::transparent);
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (drawn.pixelColor(x, y).alpha() > ink.alpha())
                    ink = drawn.pixelColor(x, y);
        const QColor muted = AppTheme::instance().colors().textMuted;
        QVERIFY(ink.alpha() > 200);
        QVERIFY2(std::abs(ink.red() - muted.red()) + std::abs(ink.green() - muted.green()) +
                         std::abs(ink.blue() - muted.blue()) <=
                     6,
                 qPrintable(ink.name()));
        QVERIFY(saveScreenShot(h.screen, dark ? "thread-muted-dark" : "thread-muted-light"));
    }
    AppTheme::instance().apply(Brightness::Light);
    h.screen->actions()->toggleMute(true);
    QTRY_VERIFY(!h.chat(chat)->isMuted);
    QTRY_COMPARE(h.snackText(), QStringLiteral("Unmuted."));
}

void TestThreadScreen::pinsListedBeforeTheChatIsKnownWaitForIt()
{
    ThreadHarness h;
    QVERIFY(h.start(1000, 700));
    // A chat the list does not hold, whose record is slow to come.
    h.conv->addUser({"u2", "Bo Sun"});
    h.conv->addDirectChat("u1", "u2", "slow-chat");
    h.conv->addMessage("slow-chat", "u2", "made it");
    h.server.route("GET", "/api/v1/chats/slow-chat/pinned", FakeResponse::data(QJsonArray{}));
    h.server.failNextOn("GET", "/api/v1/chats/slow-chat", FakeFault::hang());
    auto *screen = new ChatThreadScreen("slow-chat");
    h.navigator->push(screen);
    QTRY_COMPARE(h.server.pendingRequests().size(), 1);
    // The socket comes back meanwhile: the pins are listed before the chat is known.
    const int pins = h.server.requestCount("GET", "/api/v1/chats/slow-chat/pinned");
    emit h.ws->opened();
    QTRY_COMPARE(h.server.requestCount("GET", "/api/v1/chats/slow-chat/pinned"), pins + 1);
    // Time for the pins' answer to come in while the chat's record is held.
    QTest::qWait(100);
    // The chat's record arrives and the thread opens as usual.
    for (int request : h.server.pendingRequests())
        h.server.answerPending(request);
    QTRY_VERIFY(screen->chat().has_value());
    QTRY_COMPARE(screen->model()->rowCount(), 1);
}

void TestThreadScreen::aJumpIntoAHiddenAlbumLandsOnItsFirstPhoto()
{
    ThreadHarness h;
    FakeConversation &c = *h.conv;
    c.addUser({"u2", "Bob Stone", {}, "bob"});
    const QString chat = c.addGroupChat("Team", {"u1", "u2"}, "team");
    QStringList album;
    for (int i = 1; i <= 220; ++i) {
        if (i >= 30 && i <= 32) {
            const QJsonObject photo{{"id", QStringLiteral("m-photo-%1").arg(i)},
                                    {"mime_type", "image/png"},
                                    {"file_size", 100},
                                    {"width", 800},
                                    {"height", 600},
                                    {"status", "ready"},
                                    {"created_at", "2026-12-01T10:00:00Z"}};
            album.append(c.addMessage(chat, "u2", {},
                                      {{"type", "image"}, {"media", photo}, {"album_id", "trip"}})["id"]
                             .toString());
        } else {
            c.addMessage(chat, "u2", QStringLiteral("message %1").arg(i));
        }
    }
    c.readAs("u1", chat, 220);
    // One page holds more than the list shows at first: the oldest rows wait hidden.
    c.messagePageSize = 200;
    QVERIFY(h.start(1000, 700));
    for (const QString network : {"wifi", "mobile"})
        for (const QString kind : {"photos", "files", "video"})
            h.settings->setAutoDownloadRule(network, kind, false);
    QVERIFY(h.open(chat));
    QVERIFY(h.model()->hiddenCount() > 0);
    QCOMPARE(h.model()->rowOf(album.at(1)), -1);
    // The highlight lasts a moment: every one set is kept.
    QStringList highlighted;
    QObject::connect(h.model(), &QAbstractItemModel::dataChanged, h.model(), [&] {
        if (!h.model()->highlightId().isEmpty() && !highlighted.contains(h.model()->highlightId()))
            highlighted.append(h.model()->highlightId());
    });
    h.screen->jumpToMessage(album.at(1));
    QTRY_VERIFY(!highlighted.isEmpty());
    QCOMPARE(highlighted, QStringList{album.at(0)});
    // The album's first row, which draws it, is shown.
    QVERIFY(h.model()->rowOf(album.at(0)) >= 0);
}

void TestThreadScreen::theUnreadDividerStandsOnTheAlbumDrawnAsOneRow_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("albumId");
    QTest::addColumn<int>("run");
    QTest::addColumn<int>("unread");
    QTest::addColumn<int>("dividerAt"); // index in the run
    // An album holds at most ten: the newest two of twelve photos are a
    // second album, and the divider above the newest one stands on it.
    QTest::newRow("twelve photos") << "image" << true << 12 << 1 << 10;
    QTest::newRow("twelve photos, all unread") << "image" << true << 12 << 12 << 0;
    // Files sent together without an album id are one stack.
    QTest::newRow("three files") << "document" << false << 3 << 1 << 0;
}

void TestThreadScreen::theUnreadDividerStandsOnTheAlbumDrawnAsOneRow()
{
    QFETCH(QString, type);
    QFETCH(bool, albumId);
    QFETCH(int, run);
    QFETCH(int, unread);
    QFETCH(int, dividerAt);
    ThreadHarness h;
    FakeConversation &c = *h.conv;
    const QString chat = groupWith(h, 5, 0);
    QStringList ids;
    for (int i = 0; i < run; ++i) {
        const QJsonObject media{{"id", QStringLiteral("m-file-%1").arg(i)},
                                {"mime_type", type == "image" ? "image/png" : "application/pdf"},
                                {"file_name", QStringLiteral("file-%1").arg(i)},
                                {"file_size", 100},
                                {"width", 800},
                                {"height", 600},
                                {"status", "ready"},
                                {"created_at", "2026-12-01T10:00:00Z"}};
        QJsonObject fields{{"type", type}, {"media", media}};
        if (albumId)
            fields.insert("album_id", "trip");
        ids.append(c.addMessage(chat, "u2", {}, fields)["id"].toString());
    }
    c.readAs("u1", chat, 5 + run - unread);
    QVERIFY(h.start(1000, 700));
    for (const QString network : {"wifi", "mobile"})
        for (const QString kind : {"photos", "files", "video"})
            h.settings->setAutoDownloadRule(network, kind, false);
    QCOMPARE(h.chat(chat)->unreadCount, unread);
    QVERIFY(h.open(chat));
    QCOMPARE(h.rowsWith(UnreadDividerRole), QList<int>{h.model()->rowOf(ids.at(dividerAt))});
}

void TestThreadScreen::aRemovedChatClosesAndSaysWhy_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("text");
    QTest::newRow("left") << "left"
                          << "You left this chat.";
    QTest::newRow("banned") << "banned"
                            << "You were banned from this chat.";
    QTest::newRow("no reason") << ""
                               << "You were removed from this chat.";
}

void TestThreadScreen::aRemovedChatClosesAndSaysWhy()
{
    QFETCH(QString, reason);
    QFETCH(QString, text);
    ThreadHarness h;
    const QString chat = groupWith(h, 3, 3);
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    QPointer<ChatThreadScreen> screen(h.screen);
    QJsonObject data{{"chat_id", chat}};
    if (!reason.isEmpty())
        data.insert("reason", reason);
    h.server.broadcastEvent("chat.removed", data);
    QTRY_VERIFY(!screen || h.navigator->top() != screen);
    QTRY_COMPARE(h.snackText(), text);
}

void TestThreadScreen::anEmptyChatShowsItsWelcomeAndAChannelWhoMayPost_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<QString>("welcome");
    QTest::addColumn<QString>("notice");
    QTest::newRow("group with a welcome")
        << "group" << QJsonObject{{"welcome_message", "Be kind 🌿"}} << "Be kind 🌿"
        << "";
    QTest::newRow("channel member") << "channel" << QJsonObject{{"my_role", "member"}} << ""
                                    << "Only admins and moderators can post in this channel.";
}

void TestThreadScreen::anEmptyChatShowsItsWelcomeAndAChannelWhoMayPost()
{
    QFETCH(QString, type);
    QFETCH(QJsonObject, fields);
    QFETCH(QString, welcome);
    QFETCH(QString, notice);
    ThreadHarness h;
    FakeConversation &c = *h.conv;
    c.addUser({"u2", "Bob Stone", {}, "bob"});
    const QString chat = c.addGroupChat("Garden club", {"u1", "u2"}, "garden");
    c.setChatType(chat, type);
    c.updateChat(chat, fields);
    if (welcome.isEmpty())
        c.addMessage(chat, "u2", "first post");
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    auto *card = h.screen->findChild<QWidget *>("welcome-banner");
    QCOMPARE(card && card->isVisible(), !welcome.isEmpty());
    if (card)
        QCOMPARE(card->findChild<QLabel *>("welcome-text")->text(), welcome);
    auto *line = h.screen->findChild<QLabel *>("restricted-notice");
    QCOMPARE(line && line->isVisible(), !notice.isEmpty());
    if (line)
        QCOMPARE(line->text(), notice);
    // Nobody may type where the notice stands.
    if (!notice.isEmpty())
        QVERIFY(!h.screen->composer()->isVisible());
    QVERIFY(saveScreenShot(h.screen, "thread-notice-" + QString(QTest::currentDataTag()).replace(' ', '-')));
}
