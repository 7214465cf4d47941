// What a tap inside a thread's rows opens, against the fake server: a
// mention and the sender's name open the user's profile; the forwarded
// header opens the user of origin before the chat of origin, a chat already
// listed without asking the server, and a chat the server hides tells so and
// opens nothing; a link to one of the app's own pages opens it inside the
// app; a sticker opens its pack; a call entry asks "Call … again?" with the
// earlier call's kind last and places the chosen call.
#include "FakeActions.h"
#include "ScreenShot.h"
#include "ThreadHarness.h"
#include "core/text/LinkOpener.h"
#include "core/text/TimeTexts.h"
#include "features/actions/MessageInfoScreen.h"
#include "features/actions/ThreadActions.h"
#include "features/channels/PostCommentsScreen.h"
#include "features/composer/ConversationComposer.h"
#include "features/home/HomePage.h"
#include "features/profile/UserProfileScreen.h"
#include "features/stickers/StickerGridView.h"
#include "features/stickers/StickerPackSheet.h"
#include "features/thread/MessageTaps.h"
#include "features/thread/TimelineView.h"
#include "features/thread/bubble/MessageBubbleDelegate.h"
#include "features/thread/bubble/PinnedBanner.h"
#include "widgets/frame/Navigator.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

// Builds one entry of a message's "entities" list. Offset and length count QString characters of
// the text, so in "ping @Sam" the mention is offset 5, length 4. The extra keys carry what only
// some types need, such as a mention's "user_id".
QJsonObject entity(const QString &type, int offset, int length, const QJsonObject &more = {})
{
    QJsonObject json{{"type", type}, {"offset", offset}, {"length", length}};
    // Inserted after the three fixed keys, so a key given in `more` replaces a fixed one of the
    // same name.
    for (auto it = more.begin(); it != more.end(); ++it)
        json.insert(it.key(), it.value());
    return json;
}

// Finds the shown widgets of a type across the whole application, not just below one window, so a
// screen opened in a popup or another top-level window is found too. The order of the result means
// nothing; take first() only where a single one can be open.
template <typename T> QList<T *> visible()
{
    QList<T *> found;
    // isVisible() is false when any parent is hidden, so a page covered by hiding it does not
    // count, even though it still exists.
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *typed = qobject_cast<T *>(widget); typed && typed->isVisible())
            found.append(typed);
    return found;
}

// The fixture the tests share in kind but not in state: each test makes its own. The constructor
// fills the fake conversations, the test adds its messages, and only then do start() and open()
// bring up the window and a thread. The click helpers read `screen`, so a thread has to be open
// before they are called.
struct TapsThread : ThreadHarness {
    QString group;
    QString samChat;

    TapsThread()
    {
        // The signed-in user is "u1", which is why calls and messages below are seen from that
        // side. Ids such as "u404" are left out here on purpose of the tests that need an unknown
        // user.
        conv->addUser({"u2", QStringLiteral("Amélie Dubois 🌸"), {}, "amelie"});
        conv->addUser({"u3", QStringLiteral("Sam Okafor"), {}, "samokafor"});
        conv->serveUsers();
        samChat = conv->addDirectChat("u1", "u3", "c9");
        // Gives the direct chat an earlier message, so a message that a test adds later has a row
        // above it to drag onto.
        conv->addMessage(samChat, "u3", "Hi Ann");
        group = conv->addGroupChat(QStringLiteral("Weekend hikers ⛰️"), {"u1", "u2", "u3"}, "g1");
    }

    // A call from Sam the user missed, in their direct chat.
    QString missedCallFromSam(const QString &callType)
    {
        // The kind goes in as given, "audio" or "video", and is what the call entry later offers
        // to repeat. The call id is fixed, so this stands for one call per fixture.
        const QJsonObject call{{"call_id", "k1"}, {"call_type", callType}, {"outcome", "missed"}};
        return conv->addMessage(samChat, "u3", {}, {{"type", "call"}, {"call", call}}).value("id").toString();
    }

    // The chat's pinned messages as the server lists them; a server error
    // while `failing` is set.
    void servePins(const bool *failing = nullptr)
    {
        // The flag is read through the pointer at every request, so a test can let the first read
        // succeed and make later ones fail. The default null pointer means that no read fails.
        server.route("GET", "/api/v1/chats/{id}/pinned", [this, failing](const FakeRequest &r) {
            if (failing && *failing)
                return FakeResponse::error(500, "internal", "Server trouble.");
            // The list is collected anew for each request from the messages as they are now, so a
            // pin set or taken away during the test shows in the next answer.
            QJsonArray pins;
            for (const QJsonObject &m : conv->messages(r.param("id")))
                if (m.contains("pinned_at"))
                    pins.append(m);
            return FakeResponse::data(pins);
        });
    }

    // A sticker of the pack "pk1" in the group, without a caption.
    QString stickerFromAmelie()
    {
        // The empty text matters to the copy tests: a selected sticker adds no line of its own to
        // what is copied.
        const QJsonObject sticker{{"id", "s1"}, {"pack_id", "pk1"}, {"emoji", "🐻"}};
        return conv->addMessage(group, "u2", {}, {{"type", "sticker"}, {"sticker", sticker}})
            .value("id")
            .toString();
    }

    // The row is looked up by id each time because rows shift as messages load or arrive. It is -1
    // for a message outside the loaded window, which the pin test uses to prove that a message was
    // not loaded.
    int rowOf(const QString &messageId) const
    {
        for (int row = 0; row < model()->rowCount(); ++row)
            if (idAt(row) == messageId)
                return row;
        return -1;
    }

    // The centre of a part of the message's bubble, in the viewport.
    QPoint pointOn(const QString &messageId, const std::function<QRectF(const BubbleLayout &)> &part)
    {
        // Adds up three coordinate systems: the row in the viewport, the bubble in the row, and
        // the part in the bubble. With a row at (0, 300), a bubble at (12, 4) in it and a part
        // centred on (50, 20), the point is (62, 324). The message must be loaded, and the point
        // lies in the viewport only if the row is scrolled into view.
        const QModelIndex index = model()->index(rowOf(messageId));
        const QRect rect = view()->visualRect(index);
        // Asks for the geometry at the row's real width, since another width could wrap the text
        // differently and move the part away from where it is drawn.
        const RowGeometry g = screen->delegate()->geometry(index, rect.width());
        return (QPointF(rect.topLeft()) + g.bubble.topLeft() + part(*g.layout).center()).toPoint();
    }

    // Clicks the centre of a part of the message's bubble.
    void click(const QString &messageId, const std::function<QRectF(const BubbleLayout &)> &part)
    {
        // Scrolls before the point is worked out, because visualRect() depends on the scroll
        // position. The short wait lets the view settle; pointOn() runs after it, in the click's
        // own arguments.
        view()->scrollTo(model()->index(rowOf(messageId)));
        QTest::qWait(20);
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, pointOn(messageId, part));
    }

    // Clicks the character of the message's text at the offset.
    void clickText(const QString &messageId, int offset) { click(messageId, textAt(offset)); }

    // Where the character of a message's text at the offset is drawn.
    static std::function<QRectF(const BubbleLayout &)> textAt(int offset)
    {
        // The offset is captured by value, so the returned function stays usable after this call
        // and can be handed to click() or pointOn().
        return [offset](const BubbleLayout &layout) {
            // A message's text is laid out in several pieces, each knowing where it starts in the
            // whole text. For offset 15 and a piece starting at 11, the place inside the piece is
            // 4.
            for (const TextPiece &piece : layout.pieces) {
                const int local = offset - piece.textStart;
                // Code pieces are passed over, so an offset inside a code block finds nothing
                // here. A place equal to the piece's length is outside it and belongs to a later
                // piece, if any.
                if (piece.code || local < 0 || local >= piece.layout->text().size())
                    continue;
                // A piece can wrap, so the line holding the character is found first. The
                // rectangle starts at the character's left edge and is 4 wide, which puts its
                // centre 2 to the right of that edge, on the character itself.
                const QTextLine line = piece.layout->lineForTextPosition(local);
                const qreal x = line.cursorToX(local);
                return QRectF(piece.origin + QPointF(x, line.y()), QSizeF(4, line.height()));
            }
            // No piece holds the offset. The rectangle lies up and to the left of the bubble, so a
            // click aimed at it does not land on this message's words and the test's own
            // expectation fails.
            return QRectF(-100, -100, 1, 1);
        };
    }

    // Waits for a visible profile screen that has its user, since the screen can be up before the
    // user is there. The result of the wait is dropped on purpose: a timeout leaves the id empty,
    // and the caller's QCOMPARE then reports the difference.
    std::optional<QString> profileShown() const
    {
        std::optional<QString> id;
        (void)QTest::qWaitFor(
            [&] {
                // Runs again on each poll until an id is found. A screen without a user is passed
                // over and does not end the wait.
                for (UserProfileScreen *profile : visible<UserProfileScreen>())
                    if (profile->user())
                        id = profile->user()->id;
                return id.has_value();
            },
            kTestConditionLimitMs);
        return id;
    }

    // Waits for another thread screen showing the chat. The thread that was tapped is left out, so
    // it can never pass for the one the tap should have opened.
    bool chatShown(const QString &chatId) const
    {
        return QTest::qWaitFor(
            [&] {
                for (ChatThreadScreen *thread : visible<ChatThreadScreen>())
                    if (thread->chatId() == chatId && thread != screen)
                        return true;
                return false;
            },
            kTestConditionLimitMs);
    }
};

} // namespace

// Each slot with a matching _data slot runs once per row of that table. Tests hold their state in
// locals; what reaches past a test is application-wide, namely the theme and the link opener, and
// the tests that change these set them back at their end.
class TestMessageTaps : public QObject {
    Q_OBJECT
private slots:
    void rowTapsOpen_data();
    void rowTapsOpen();
    void stickerPackSendsOnlyWhereStickersMayBeSent_data();
    void stickerPackSendsOnlyWhereStickersMayBeSent();
    void commentsOpenAndReloadTheThreadOnClose();
    void postViewsAreSentOncePerScreen();
    void onlyPostsDrawnOnScreenAreViewed();
    void pinnedBannerListsTheServersPins();
    void aTopicListsOnlyItsOwnPins();
    void serviceLinesInGroupsAndChannels_data();
    void serviceLinesInGroupsAndChannels();
    void callEntryReadsAsCallBackOnlyWhenOffered();
    void requestsCoverMediaAndAskBeforeLinks_data();
    void requestsCoverMediaAndAskBeforeLinks();
    void callAgainAsksWithTheEarlierKindLast_data();
    void callAgainAsksWithTheEarlierKindLast();
    void aDragFromTheTextOfARowSelectsTheRun();
    void readSectionHeadsWithTheSmallTitle();
    void readersAreAskedWhileTheServerKeepsThem_data();
    void readersAreAskedWhileTheServerKeepsThem();
    void selectionKeysCopyThenUnwindOneLayerEach();
    void selectAllReachesTheWordsOfEveryRow();
};

// Each row gives the fields laid over one and the same text message, the part to tap and the
// outcome expected. The outcome is a kind and a value parted by the first colon, which
// rowTapsOpen() takes apart.
void TestMessageTaps::rowTapsOpen_data()
{
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<QString>("part"); // "sender", "forwarded", "media" or a text offset
    QTest::addColumn<QString>(
        "opens"); // "profile:<id>", "chat:<id>", "snack:<text>", "page:<title>", "sheet:<pack id>"
    const QString text = QStringLiteral("ping @Sam and kestrano://chats/c9");
    // The entity covers "@Sam", characters 5 to 8 of the text, and the tap at 6 falls on its "S".
    QTest::newRow("mention opens the profile")
        << QJsonObject{{"entities", QJsonArray{entity("mention", 5, 4, {{"user_id", "u3"}})}}} << "6"
        << "profile:u3";
    // No extra fields: the sender's name is drawn and tappable on a plain group message from "u2".
    QTest::newRow("sender name opens the profile") << QJsonObject{} << "sender"
                                                   << "profile:u2";
    // The link is characters 14 to 32, so the tap at 20 is well inside it. It names the chat "c9",
    // which the fixture creates, so a thread opens rather than something outside the app.
    QTest::newRow("own page link opens inside the app")
        << QJsonObject{{"entities", QJsonArray{entity("url", 14, 19)}}} << "20"
        << "chat:c9";
    // Both a user and a chat of origin are given, and the expected profile shows that the user
    // wins.
    QTest::newRow("forwarded from a user opens the user, not the chat")
        << QJsonObject{{"forwarded_from_user_id", "u3"},
                       {"forwarded_from_chat_id", "c9"},
                       {"forwarded_from_name", "Sam Okafor"}}
        << "forwarded"
        << "profile:u3";
    // Without a user of origin the chat is used. "c9" is the fixture's direct chat, already in the
    // user's list, which is what lets it open without a request.
    QTest::newRow("forwarded from a listed chat opens it at once")
        << QJsonObject{{"forwarded_from_chat_id", "c9"},
                       {"forwarded_from_message_id", "p1"},
                       {"forwarded_from_name", "Sam Okafor"}}
        << "forwarded"
        << "chat:c9";
    // The id "hidden1" belongs to no chat of the fixture, so the fake server has nothing to give
    // for it and the thread must say so.
    QTest::newRow("forwarded from a hidden channel says so")
        << QJsonObject{{"forwarded_from_chat_id", "hidden1"},
                       {"forwarded_from_message_id", "p2"},
                       {"forwarded_from_name", "Night Owls 🦉"}}
        << "forwarded"
        << "snack:This chat is private, or you're not a member.";
    // A sticker is tapped on its media rectangle. The expected value is the pack's id, not the
    // sticker's, since the pack is what gets requested.
    QTest::newRow("sticker opens its pack")
        << QJsonObject{{"type", "sticker"},
                       {"sticker", QJsonObject{{"id", "s1"}, {"pack_id", "pk1"}, {"emoji", "🐻"}}}}
        << "media"
        << "sheet:pk1";
}

void TestMessageTaps::rowTapsOpen()
{
    QFETCH(QJsonObject, extra);
    QFETCH(QString, part);
    QFETCH(QString, opens);
    TapsThread h;
    const QString text = QStringLiteral("ping @Sam and kestrano://chats/c9");
    // The message is in place before the thread opens, so it is part of the first page. `extra`
    // can also change the type, as the sticker row does.
    const QString id = h.conv->addMessage(h.group, "u2", text, extra).value("id").toString();
    QVERIFY(h.start(900, 800));
    QVERIFY(h.open(h.group));
    // Counted after the thread is open and before the tap, so reads made by starting up are not
    // blamed on the tap.
    const qsizetype chatReads = h.server.requests("GET", "/api/v1/chats/c9").size();
    if (part == "sender")
        h.click(id, [](const BubbleLayout &l) { return l.senderRect; });
    else if (part == "forwarded")
        h.click(id, [](const BubbleLayout &l) { return l.forwardedRect; });
    else if (part == "media")
        h.click(id, [](const BubbleLayout &l) { return l.mediaRect; });
    else
        h.clickText(id, part.toInt());
    // The first section is the kind and everything after the first colon is the value: "chat:c9"
    // gives "chat" and "c9". Taking the rest whole keeps a message text intact even if it holds a
    // colon.
    const QString kind = opens.section(':', 0, 0);
    const QString value = opens.section(':', 1);
    if (kind == "profile") {
        // profileShown() does the waiting, so a plain compare is enough; a timeout shows up as an
        // empty optional.
        QCOMPARE(h.profileShown(), std::optional<QString>(value));
    } else if (kind == "chat") {
        QVERIFY(h.chatShown(value));
        // A chat already in the list opens without asking the server.
        QCOMPARE(h.server.requests("GET", "/api/v1/chats/c9").size(), chatReads);
    } else if (kind == "snack") {
        // The message is awaited first. Only once the refusal has arrived do the checks below mean
        // that nothing opened, rather than that nothing has opened yet.
        QTRY_COMPARE(h.snackText(), value);
        QVERIFY(visible<UserProfileScreen>().isEmpty());
        // The one thread left is the thread that was tapped.
        QCOMPARE(visible<ChatThreadScreen>().size(), 1);
    } else if (kind == "sheet") {
        // The pack opens in its sheet over the thread, asked for by its id.
        QTRY_VERIFY(h.server.requestCount("GET", "/api/v1/stickers/packs/" + value) == 1);
        // Searched from the top-level window, not from the thread, because the sheet lies over the
        // thread and need not be its child.
        QVERIFY(h.screen->window()->findChild<StickerPackSheet *>());
    } else {
        QTRY_VERIFY(!visible<PlaceholderScreen>().isEmpty());
        QCOMPARE(visible<PlaceholderScreen>().first()->title(), value);
    }
}

void TestMessageTaps::stickerPackSendsOnlyWhereStickersMayBeSent_data()
{
    // The two rows differ only in the permission; the pack has to open in both.
    QTest::addColumn<bool>("allowed");
    QTest::newRow("stickers allowed") << true;
    QTest::newRow("stickers refused") << false;
}

// A sticker's pack opens in every chat; a tap in it sends only where the
// chat takes stickers.
void TestMessageTaps::stickerPackSendsOnlyWhereStickersMayBeSent()
{
    QFETCH(bool, allowed);
    TapsThread h;
    // Stickers are governed by the "send_gifs" permission here. "send_messages" stays true in both
    // rows, so only that one permission can make the difference. It is set before the start so
    // that the chat arrives with it.
    h.conv->updateChat(h.group,
                       {{"my_permissions", QJsonObject{{"send_messages", true}, {"send_gifs", allowed}}}});
    const QString id = h.stickerFromAmelie();
    QVERIFY(h.start(900, 800));
    QVERIFY(h.open(h.group));
    h.click(id, [](const BubbleLayout &l) { return l.mediaRect; });
    StickerPackSheet *sheet = nullptr;
    // The search is repeated until the sheet exists, and the assignment inside the condition keeps
    // the pointer for the checks below. The extra parentheses mark the assignment as intended.
    QTRY_VERIFY((sheet = h.screen->window()->findChild<StickerPackSheet *>()));
    // The sheet itself opens either way; what the permission decides is whether a tap in its grid
    // does anything.
    QCOMPARE(sheet->grid()->tapsEnabled(), allowed);
    sheet->close();
}

void TestMessageTaps::commentsOpenAndReloadTheThreadOnClose()
{
    TapsThread h;
    // The chat becomes a channel before the window starts, so it is a channel from the first time
    // the app reads it.
    h.conv->setChatType(h.group, "channel");
    const QString id =
        h.conv->addMessage(h.group, "u2", QStringLiteral("Trail report 🥾"), {{"comment_count", 3}})
            .value("id")
            .toString();
    // In the wide home's conversation pane, where other screens open as popups.
    QVERIFY(h.start(1280, 800));
    // openInPane() is used instead of the harness's open(), so `screen` is not set for us. The
    // next line finds the thread and stores it, which click() needs, and waits until it has taken
    // its scroll position.
    QVERIFY(h.shell->openInPane(h.group));
    QTRY_VERIFY((h.screen = h.shell->findChild<ChatThreadScreen *>()) && h.screen->positioned());
    const QString messages = "/api/v1/chats/" + h.group + "/messages";
    // Taken after the thread has loaded. The same count serves twice: opening the comments must
    // leave it unchanged, and closing them must raise it.
    const qsizetype reads = h.server.requests("GET", messages).size();
    h.click(id, [](const BubbleLayout &l) { return l.commentsRect; });
    QTRY_VERIFY(!visible<PostCommentsScreen>().isEmpty());
    PostCommentsScreen *comments = visible<PostCommentsScreen>().first();
    QCOMPARE(comments->title(), QStringLiteral("Comments"));
    // The comments are a page over the thread, not a popup.
    QCOMPARE(PopupRouting::openPopupCount(), 0);
    // Sharing the navigator means the comments were pushed on the same stack as the thread, which
    // in the wide home is the conversation pane.
    QCOMPARE(Navigator::of(comments), Navigator::of(h.screen));
    // Guards against a reload on the way in, which would also make the check after closing pass
    // for the wrong reason.
    QCOMPARE(h.server.requests("GET", messages).size(), reads);
    // Back from the comments, the newest page is read again for the counts.
    QVERIFY(PopupRouting::closeScreen(comments));
    QTRY_VERIFY(h.server.requests("GET", messages).size() > reads);
}

void TestMessageTaps::postViewsAreSentOncePerScreen()
{
    TapsThread h;
    // Views are reported for posts of a channel, so the group is turned into one before any post
    // is added.
    h.conv->setChatType(h.group, "channel");
    auto post = [&](const QString &sender, const QString &text, const QJsonObject &extra) {
        return h.conv->addMessage(h.group, sender, text, extra).value("id").toString();
    };
    // Of the six messages below, two should be reported: this one and `later`. Both are by others,
    // carry a comment count and are neither deleted nor hidden.
    const QString seen =
        post("u2", QStringLiteral("Trail report 🥾"), {{"comment_count", 3}, {"view_count", 8}});
    // The user's own post: it has a comment count like the others, so only its sender keeps it
    // from being reported.
    const QString mine = post("u1", "My own post", {{"comment_count", 0}});
    post("u3", "Gone", {{"comment_count", 1}, {"deleted_at", "2026-03-04T10:00:00Z"}});
    post("u3", "Hidden", {{"comment_count", 1}, {"moderation", "hidden"}});
    post("u3", "No comments line", {});
    const QString later = post("u3", QStringLiteral("Second post ☀️"), {{"comment_count", 0}});
    QVERIFY(h.start(900, 800));
    QVERIFY(h.open(h.group));
    const QString prefix = "/api/v1/chats/" + h.group + "/messages/";
    // Counts the reports for one post, while allViews() counts them for any message, so a report
    // for a post that should have none cannot go unnoticed.
    auto views = [&](const QString &id) { return h.server.requests("POST", prefix + id + "/view").size(); };
    auto allViews = [&] {
        qsizetype count = 0;
        // Each comparison adds 1 or 0. The path's end is enough to tell a view report from the
        // other requests.
        for (const FakeRequest &r : h.server.requests())
            count += r.method == "POST" && r.path.endsWith("/view");
        return count;
    };
    // Waits for the two expected reports before counting the rest; checking the zero for `mine`
    // right away would prove little, as nothing might have been sent yet.
    QTRY_COMPARE(views(seen), 1);
    QTRY_COMPARE(views(later), 1);
    QCOMPARE(views(mine), 0);
    // Two in all, so the deleted post, the hidden one and the one without a comment count sent
    // nothing either.
    QCOMPARE(allViews(), 2);
    // New rows arriving do not send the loaded posts' views again.
    h.conv->postAs("u2", h.group, "Another one", {{"comment_count", 0}});
    // The new post is itself seen and brings the third report. Had the loaded posts been sent
    // again, the total would go beyond 3.
    QTRY_COMPARE(allViews(), 3);
    // Leaves time for a repeated report to arrive, as its absence cannot be waited for.
    QTest::qWait(100);
    QCOMPARE(views(seen), 1);
    // Opening a post's comments tells the server the post was seen.
    h.click(seen, [](const BubbleLayout &l) { return l.commentsRect; });
    // Opening the comments is reported on its own, so a second report for the same post is right
    // here, although being drawn again would send none.
    QTRY_COMPARE(views(seen), 2);
}

// A channel's window holds many posts, but only those whose rows were drawn
// in the list count as viewed, each once, however often it is drawn again.
void TestMessageTaps::onlyPostsDrawnOnScreenAreViewed()
{
    // Eighty posts are far more than a window 600 high can show, so posts loaded and posts drawn
    // are clearly different sets.
    TapsThread h;
    h.conv->setChatType(h.group, "channel");
    QStringList posts;
    qint64 sequence = 0;
    for (int i = 0; i < 80; ++i) {
        // Every post gets a comment count, 0, 1 or 2 in turn, so each of them would be reported if
        // it were drawn.
        const QJsonObject post = h.conv->addMessage(
            h.group, "u2", QStringLiteral("Post %1 — trail notes 🥾").arg(i), {{"comment_count", i % 3}});
        posts.append(post.value("id").toString());
        // After the loop this holds the newest post's sequence, the point up to which the chat is
        // marked as read.
        sequence = post.value("sequence").toInteger();
    }
    // All read: the thread opens at its newest post.
    h.conv->readAs("u1", h.group, sequence);
    QVERIFY(h.start(900, 600));
    QVERIFY(h.open(h.group));
    QTRY_VERIFY(h.screen->positioned());
    const QString prefix = "/api/v1/chats/" + h.group + "/messages/";
    // Takes the ids out of the reported paths: the prefix is cut from the front and the five
    // characters of "/view" from the end. Repeats are kept in the list, since the last part of the
    // test looks for them.
    const auto viewed = [&] {
        QStringList ids;
        for (const FakeRequest &r : h.server.requests())
            if (r.method == "POST" && r.path.startsWith(prefix) && r.path.endsWith("/view"))
                ids.append(r.path.mid(prefix.size()).chopped(5));
        return ids;
    };
    // The rows on screen at this moment. Intersecting is enough, so a row cut off at the top or
    // bottom edge counts as shown.
    const auto shownNow = [&] {
        QStringList ids;
        const QRect area = h.view()->viewport()->rect();
        for (int row = 0; row < h.model()->storedCount(); ++row)
            if (h.view()->visualRect(h.model()->index(row)).intersects(area))
                ids.append(h.idAt(row));
        return ids;
    };
    // Makes sure that many more posts are loaded than fit, without which the checks below would
    // hold even if every loaded post were reported.
    const int loaded = h.model()->storedCount();
    QVERIFY(loaded > 40);
    QTRY_VERIFY(!viewed().isEmpty());
    // The first report may be followed by others; the wait lets them arrive before the list is
    // taken.
    QTest::qWait(200);
    // The newest posts on screen, and none of the loaded ones above them.
    const QStringList first = viewed();
    // Taken at the same scroll position as `first`, so the two lists can be held against each
    // other.
    const QStringList onScreen = shownNow();
    QVERIFY2(first.size() < 20, qPrintable(first.join(u',')));
    // One way only: whatever was reported must be on screen. It is not asked that every row on
    // screen has been reported, apart from the newest one checked next.
    for (const QString &id : first)
        QVERIFY2(onScreen.contains(id), qPrintable(id));
    QVERIFY(first.contains(posts.last()));
    // The top row of the loaded window, which need not be the first post made. It is kept as an id
    // so that it still names the same post after scrolling.
    const QString oldest = h.idAt(0);
    QVERIFY(!first.contains(oldest));

    // Scrolled to the top and back: the rows drawn on the way count once each.
    h.view()->verticalScrollBar()->setValue(0);
    QTRY_VERIFY(viewed().contains(oldest));
    // A jump to the end rather than a slow scroll, so rows in the middle are passed without being
    // drawn.
    h.view()->scrollToBottomNow();
    QTest::qWait(200);
    const QStringList all = viewed();
    // A set drops repeats, so equal sizes mean that no post was reported twice, although the
    // newest ones were drawn both before and after the trip.
    QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), all.size());
    // Fewer reports than loaded rows: the posts jumped over were never drawn and so never
    // reported.
    QVERIFY(all.size() < loaded);
}

void TestMessageTaps::pinnedBannerListsTheServersPins()
{
    TapsThread h;
    FakeActions actions(h.server, *h.conv);
    // The pin is far above the first page the thread loads.
    const QJsonObject old =
        h.conv->addMessage(h.group, "u2", QStringLiteral("Route map for Saturday 🗺️"),
                           {{"pinned_at", "2026-03-01T08:00:00Z"}, {"pinned_by", "u2"}});
    for (int i = 0; i < 120; ++i)
        h.conv->addMessage(h.group, "u1", QStringLiteral("Chatter %1").arg(i)); // read: no page loads for it
    bool failing = false;
    h.servePins(&failing);
    QVERIFY(h.start(900, 800));
    QVERIFY(h.open(h.group));
    // A precondition of the test: the pinned message is not loaded, so the banner can know it only
    // from the server's list.
    QVERIFY(h.rowOf(old.value("id").toString()) < 0);
    auto *banner = h.screen->findChild<PinnedBanner *>();
    QVERIFY(banner);
    // The list is requested separately from the messages, so it may come after the thread is
    // shown.
    QTRY_COMPARE(banner->pins().size(), 1);
    QCOMPARE(banner->pins().first()->id, old.value("id").toString());
    // Pinning here lists the pins again.
    const QString pinsPath = "/api/v1/chats/" + h.group + "/pinned";
    // Taken before it is pinned. Its id serves later on, but its pinned state is the old one.
    const Message newest = h.model()->messageAt(h.model()->rowCount() - 1);
    h.screen->actions()->run("pin", newest);
    QTRY_COMPARE(banner->pins().size(), 2);
    // The newly pinned message comes first, ahead of the old pin, although it was the server's
    // second.
    QCOMPARE(banner->pins().first()->id, newest->id);
    // A failed read keeps the server's list: the old pin stays, the unpinned
    // loaded message leaves.
    failing = true;
    // Counted after `failing` is set, so the next read, which the unpinning causes, is one that
    // fails.
    const qsizetype reads = h.server.requests("GET", pinsPath).size();
    // The same action unpins a message that is pinned already. The message is fetched from the
    // store again because `newest` was taken before the pin, when there was nothing to take away.
    h.screen->actions()->run("pin", *h.store->messageById(h.group, newest->id));
    // Waits until the failing read has been asked for; otherwise the checks below could pass
    // before the failure had any chance to empty the banner.
    QTRY_VERIFY(h.server.requests("GET", pinsPath).size() > reads);
    QTRY_COMPARE(banner->pins().size(), 1);
    QCOMPARE(banner->pins().first()->id, old.value("id").toString());
}

// The chat's pins come from the server for the whole chat; a topic's thread
// keeps those of its topic, the chat's own thread keeps them all.
void TestMessageTaps::aTopicListsOnlyItsOwnPins()
{
    TapsThread h;
    // Shared by the three pins; the loop copies it and adds the topic, so the original stays
    // without one.
    const QJsonObject pinned{{"pinned_at", "2026-03-01T08:00:00Z"}, {"pinned_by", "u2"}};
    QStringList ids;
    // The order gives ids[0] and ids[2] to "t1" and ids[1] to "t2", which the expected lists at
    // the end rely on.
    for (const QString &topic : {QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t1")}) {
        QJsonObject extra = pinned;
        extra.insert("topic_id", topic);
        ids << h.conv->addMessage(h.group, "u2", QStringLiteral("Plan for ") + topic, extra)
                   .value("id")
                   .toString();
    }
    // Far above the pages the threads load: only the server's list names them.
    for (int i = 0; i < 120; ++i)
        for (const QString &topic : {QStringLiteral("t1"), QStringLiteral("t2")})
            h.conv->addMessage(h.group, "u1", QStringLiteral("Chatter %1").arg(i), {{"topic_id", topic}});
    // Without the flag, as no read has to fail here. The server answers with all three pins
    // whichever thread asks, so the narrowing to a topic happens in the app.
    h.servePins();
    QVERIFY(h.start(900, 800));
    // Opens a thread and gives back the ids in its banner, sorted. No topic means the chat's own
    // thread. `expected` only tells when to stop waiting: on a timeout the last list seen is
    // returned, so the compare shows what was there.
    const auto pinsShown = [&](const std::optional<QString> &topic, qsizetype expected) {
        auto *thread = new ChatThreadScreen(h.group, topic);
        h.navigator->push(thread);
        auto *banner = thread->findChild<PinnedBanner *>();
        QStringList shown;
        (void)QTest::qWaitFor(
            [&] {
                // Cleared on each poll, or ids from an earlier look would pile up and reach the
                // expected number falsely.
                shown.clear();
                for (const Message &pin : banner->pins())
                    shown << pin->id;
                return shown.size() == expected;
            },
            kTestConditionLimitMs);
        // Sorted on both sides, since this test is about which pins are kept and not about their
        // order.
        shown.sort();
        return shown;
    };
    QStringList all = ids;
    all.sort();
    QCOMPARE(pinsShown(std::nullopt, 3), all);
    // Only the two pins of "t1"; the one for "t2" was made between them, so a filter that merely
    // cut the list short would not pass.
    QStringList first{ids[0], ids[2]};
    first.sort();
    QCOMPARE(pinsShown(QStringLiteral("t1"), 2), first);
    QCOMPARE(pinsShown(QStringLiteral("t2"), 1), QStringList{ids[1]});
}

// Each row pairs a service entry with the line to be drawn for it, in a group or a channel. The
// sentence depends on both: the word "group" or "channel" changes, and for some actions the actor
// is named only in a group.
void TestMessageTaps::serviceLinesInGroupsAndChannels_data()
{
    QTest::addColumn<bool>("channel");
    QTest::addColumn<QJsonObject>("service"); // "message_id": "PIN" stands for the pinned message
    QTest::addColumn<QString>("line");
    const QJsonObject joined{{"action", "member_joined"}, {"actor_id", "u2"}};
    // The actor "u1" is the user, so the line says "You"; both targets are known and are listed by
    // name.
    const QJsonObject added{
        {"action", "member_added"}, {"actor_id", "u1"}, {"target_ids", QJsonArray{"u2", "u3"}}};
    // "u404" is not among the fixture's users. One name missing is enough for the line to give the
    // number of targets instead of any of their names.
    const QJsonObject unknown{
        {"action", "member_removed"}, {"actor_id", "u3"}, {"target_ids", QJsonArray{"u2", "u404"}}};
    const QJsonObject renamed{{"action", "title_changed"}, {"actor_id", "u2"}, {"title", "Trail crew"}};
    const QJsonObject photo{{"action", "photo_changed"}, {"actor_id", "u2"}};
    const QJsonObject pinned{{"action", "message_pinned"}, {"actor_id", "u2"}, {"message_id", "PIN"}};
    // No message has the id "gone", so there is nothing to quote and the line falls back to "a
    // message".
    const QJsonObject lostPin{{"action", "message_pinned"}, {"actor_id", "u2"}, {"message_id", "gone"}};
    // The actor is unknown, and unlike unknown targets, which are counted, reads as "Someone".
    const QJsonObject created{{"action", "chat_created"}, {"actor_id", "u404"}, {"title", "Trail crew"}};
    // The actor is the chat's own id, so the chat's name stands where a user's would. The line for
    // this action only says that the channel was updated.
    const QJsonObject other{{"action", "boost"}, {"actor_id", "g1"}};
    QTest::newRow("group: joined") << false << joined << QStringLiteral("Amélie Dubois 🌸 joined the group");
    QTest::newRow("channel: joined") << true << joined
                                     << QStringLiteral("Amélie Dubois 🌸 joined the channel");
    QTest::newRow("group: you added two")
        << false << added << QStringLiteral("You added Amélie Dubois 🌸, Sam Okafor");
    QTest::newRow("channel: a target unknown counts them")
        << true << unknown << QStringLiteral("Sam Okafor removed 2 members");
    QTest::newRow("group: renamed") << false << renamed
                                    << QStringLiteral("Amélie Dubois 🌸 renamed the group to “Trail crew”");
    // The actor is given as in the group row, yet a channel's line does not name who renamed it;
    // the photo row below behaves the same.
    QTest::newRow("channel: renamed") << true << renamed << QStringLiteral("Channel renamed to “Trail crew”");
    QTest::newRow("channel: photo") << true << photo << QStringLiteral("Channel photo updated");
    // The text up to and including "sharp" is exactly 40 characters, so the cut falls before the
    // comma and the rest becomes an ellipsis.
    QTest::newRow("group: pin quotes the text cut at 40")
        << false << pinned
        << QStringLiteral("Amélie Dubois 🌸 pinned “Meet at the north car park at 7:30 sharp…”");
    QTest::newRow("group: pin not loaded")
        << false << lostPin << QStringLiteral("Amélie Dubois 🌸 pinned a message");
    QTest::newRow("group: created by someone unknown")
        << false << created << QStringLiteral("Someone created the group “Trail crew”");
    QTest::newRow("channel: the chat itself acts")
        << true << other << QStringLiteral("Weekend hikers ⛰️ updated the channel");
}

void TestMessageTaps::serviceLinesInGroupsAndChannels()
{
    QFETCH(bool, channel);
    QFETCH(QJsonObject, service);
    QFETCH(QString, line);
    TapsThread h;
    if (channel)
        h.conv->setChatType(h.group, "channel");
    const QString pin =
        h.conv
            ->addMessage(h.group, "u2",
                         QStringLiteral("Meet at the north car park at 7:30 sharp, bring water"))
            .value("id")
            .toString();
    // The table is built before any chat exists and cannot know the id, so the mark is replaced
    // here. Rows with another id, such as "gone", are left as they are.
    if (service.value("message_id") == "PIN")
        service.insert("message_id", pin);
    const QString id = h.conv->addMessage(h.group, "u2", {}, {{"type", "service"}, {"service", service}})
                           .value("id")
                           .toString();
    QVERIFY(h.start(900, 800));
    QVERIFY(h.open(h.group));
    const int row = h.rowOf(id);
    QVERIFY(row >= 0);
    const QModelIndex index = h.model()->index(row);
    // Compares the text the delegate lays out, not what the model holds. The width of 600 affects
    // only wrapping. It is retried because names the line needs may arrive after the row.
    QTRY_COMPARE(h.screen->delegate()->geometry(index, 600).layout->text.text(), line);
}

void TestMessageTaps::requestsCoverMediaAndAskBeforeLinks_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("width");
    QTest::newRow("light-wide") << false << 1000;
    QTest::newRow("dark-narrow") << true << 420;
}

void TestMessageTaps::requestsCoverMediaAndAskBeforeLinks()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    // Applied before the harness builds the window, so everything is made in the right theme from
    // the start.
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    TapsThread h;
    FakeActions actions(h.server, *h.conv);
    h.conv->addUser({"u4", QStringLiteral("Jonathan Archibald Worthington"), {}, "jaw"});
    const QString chat = h.conv->addDirectChat("u1", "u4", "req");
    const QJsonObject photo{{"id", "ph1"},
                            {"mime_type", "image/jpeg"},
                            {"status", "ready"},
                            {"width", 1600},
                            {"height", 1200},
                            {"file_size", 180000},
                            {"created_at", "2026-03-04T10:00:00Z"}};
    // The photo under test comes from the other side; `own` below is the same photo sent by the
    // user, so the sender alone explains why one is covered and the other is not.
    const QString theirs =
        h.conv->addMessage(chat, "u4", {}, {{"type", "image"}, {"media", photo}})["id"].toString();
    const QString text = QStringLiteral("Hello! See www.example.org/deal 🎁");
    const QString link =
        h.conv->addMessage(chat, "u4", text, {{"entities", QJsonArray{entity("url", 11, 20)}}})["id"]
            .toString();
    QJsonObject mine = photo;
    mine.insert("id", "ph2");
    const QString own =
        h.conv->addMessage(chat, "u1", {}, {{"type", "image"}, {"media", mine}})["id"].toString();
    // Turns the chat into a message request for the user, after its messages are in and before the
    // app first reads it.
    actions.makeRequest(chat, "u1");
    QVERIFY(h.start(width, 800));
    QVERIFY(h.open(chat));
    // Works the layout out anew at each call, so the same line can be used to see the photo
    // covered before the tap and uncovered after it.
    auto layoutOf = [&](const QString &id) {
        const QModelIndex index = h.model()->index(h.rowOf(id));
        return h.screen->delegate()->geometry(index, h.view()->visualRect(index).width()).layout;
    };
    // The bar: who wrote, then Block, Report, Delete and Accept.
    auto *bar = h.screen->findChild<QWidget *>("message-request-bar");
    // The null check comes first in the condition, so a bar that was never made fails the test
    // instead of crashing it.
    QTRY_VERIFY(bar && bar->isVisible());
    QCOMPARE(bar->findChild<QLabel *>("request-note")->text(),
             QStringLiteral(
                 "Jonathan Archibald Worthington wants to message you. They won\u2019t know you\u2019ve seen "
                 "it until you accept."));
    QStringList order;
    // Relies on findChildren() giving siblings in the order they were added, which stands here for
    // their order in the bar.
    for (QPushButton *button : bar->findChildren<QPushButton *>())
        order.append(button->text());
    QCOMPARE(order, (QStringList{"Block", "Report", "Delete", "Accept"}));
    // Their photo is covered at 240 by 160; the user's own is not.
    QVERIFY(layoutOf(theirs)->covered);
    QCOMPARE(layoutOf(theirs)->mediaRect.size(), QSizeF(240, 160));
    QVERIFY(!layoutOf(own)->covered);
    QVERIFY(saveScreenShot(h.window.get(), QStringLiteral("request-thread-") + QTest::currentDataTag()));
    // Set up before the tap; a spy records only signals sent after it was made.
    QSignalSpy opens(h.screen->delegate(), &MessageBubbleDelegate::mediaOpenRequested);
    h.click(theirs, [](const BubbleLayout &l) { return l.mediaRect; });
    QTRY_VERIFY(!layoutOf(theirs)->covered);
    QCOMPARE(opens.size(), 0); // the first tap only uncovers
    // A link asks first, naming it and who sent it; Cancel opens nothing.
    QList<QUrl> opened;
    // Takes the place of the real opener, so no browser starts and the addresses can be checked.
    // It writes to the local list, so it must not stay in place after this test.
    LinkOpener::instance().openExternal = [&](const QUrl &url) {
        opened.append(url);
        return true;
    };
    h.clickText(link, 15);
    QDialog *ask = h.waitForDialog("confirm-request-link");
    QVERIFY(ask);
    QCOMPARE(ask->windowTitle(), QStringLiteral("Open link?"));
    QVERIFY(ask->findChild<QLabel *>("confirm-body")
                ->text()
                .endsWith(QStringLiteral("\n\nThis message is from someone not in your contacts.")));
    ask->findChild<QPushButton *>("confirm-cancel")->click();
    // Time for a wrongly opened link to show up before the list is checked to be empty.
    QTest::qWait(100);
    QVERIFY(opened.isEmpty());
    h.clickText(link, 15);
    // The same link asks again: an earlier Cancel is not remembered as an answer.
    ask = h.waitForDialog("confirm-request-link");
    QVERIFY(ask);
    ask->findChild<QPushButton *>("confirm-action")->click();
    QTRY_COMPARE(opened.size(), 1);
    // For an address without a scheme QUrl reports an empty host, so a filled host also shows that
    // a scheme was added to the text before opening.
    QCOMPARE(opened.first().host(), QStringLiteral("www.example.org"));
    // Takes the test's function away again, as it refers to a local list that ends with this test.
    LinkOpener::instance().openExternal = {};
    AppTheme::instance().apply(Brightness::Light);
}

void TestMessageTaps::callEntryReadsAsCallBackOnlyWhenOffered()
{
    TapsThread h;
    const QString id = h.missedCallFromSam("video");
    QVERIFY(h.start(900, 800));
    QVERIFY(h.open(h.samChat));
    // The index is used for all the reads below; each data() call asks the model afresh, so the
    // text follows the selection although the row stays the same.
    const QModelIndex index = h.model()->index(h.rowOf(id));
    QVERIFY(index.data(Qt::AccessibleTextRole).toString().contains("Missed video call. Call back"));
    // While selecting, the entry is not tappable and does not say so.
    h.screen->actions()->toggleSelected(h.model()->messageAt(index.row()));
    // Kept in a variable so that both checks look at one and the same reading: the call is still
    // named, and only the offer is gone.
    const QString selecting = index.data(Qt::AccessibleTextRole).toString();
    QVERIFY(selecting.contains("Missed video call"));
    QVERIFY(!selecting.contains("Call back"));
    h.screen->actions()->clearSelection();
    // Leaving the selection brings the offer back, so it depends on the present state and is not
    // lost for good.
    QVERIFY(index.data(Qt::AccessibleTextRole).toString().contains("Call back"));
}

// The button named after the earlier call's kind comes last, and the other kind before it. The
// kind "audio" is shown to the user as "Voice".
void TestMessageTaps::callAgainAsksWithTheEarlierKindLast_data()
{
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<bool>("dark");
    QTest::newRow("after a missed voice call") << "audio" << QStringList{"Cancel", "Video", "Voice"} << false;
    QTest::newRow("after a video call") << "video" << QStringList{"Cancel", "Voice", "Video"} << true;
}

void TestMessageTaps::callAgainAsksWithTheEarlierKindLast()
{
    QFETCH(QString, earlier);
    QFETCH(QStringList, buttons);
    QFETCH(bool, dark);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    TapsThread h;
    const QString id = h.missedCallFromSam(earlier);
    QVERIFY(h.start(900, 800));
    QVERIFY(h.open(h.samChat));
    // A call entry is tapped on its media rectangle, as photos and stickers are.
    h.click(id, [](const BubbleLayout &l) { return l.mediaRect; });
    QDialog *dialog = h.waitForDialog("call-again");
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Call Sam Okafor again?"));
    QStringList shown;
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        shown.append(button->text());
    // Order matters here, not just presence: the lists are equal only if the earlier kind is the
    // last button.
    QCOMPARE(shown, buttons);
    QVERIFY(saveScreenShot(dialog, QStringLiteral("call-again-") + (dark ? "dark" : "light")));
    // The earlier kind is the last button; choosing it places that call.
    dialog->findChild<QPushButton *>("call-again-" + earlier)->click();
    // Exactly one call is placed, and the check below reads its kind from the request body, so the
    // button's name alone is not taken as proof.
    QTRY_COMPARE(h.server.requests("POST", "/api/v1/calls").size(), 1);
    QCOMPARE(h.server.requests("POST", "/api/v1/calls").first().jsonObject().value("type").toString(),
             earlier);
    AppTheme::instance().apply(Brightness::Light);
}

// A press on a bubble's words starts a text selection; moved within that row
// it stays one, and carried onto other rows (even beside the list) it becomes
// a selection of the messages between, the text selection dropped; never so
// in the service chat.
void TestMessageTaps::aDragFromTheTextOfARowSelectsTheRun()
{
    TapsThread h;
    QStringList ids;
    for (const QString &text :
         {QStringLiteral("Meet at the north gate"), QStringLiteral("Bring two litres of water"),
          QStringLiteral("Rain is likely")})
        ids << h.conv->addMessage(h.group, "u2", text).value("id").toString();
    // Makes the direct chat the service chat used in the second half; set before the start so that
    // it opens as one.
    h.conv->updateChat(h.samChat, {{"is_service", true}});
    const QString notice =
        h.conv->addMessage(h.samChat, "u3", QStringLiteral("Your login code")).value("id").toString();
    QVERIFY(h.start(900, 800));
    QVERIFY(h.open(h.group));
    QWidget *viewport = h.view()->viewport();
    // A move has no button of its own, so the event's button is none, while the held buttons name
    // the left one; that makes it part of a drag. It is sent straight to the viewport, so a
    // position outside it, such as x = -30, is delivered too.
    const auto moveTo = [&](const QPoint &at) {
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
    };
    // Pressed on the second character of the first row and then moved to the ninth, so a few
    // letters lie between and a text selection has something to hold.
    QTest::mousePress(viewport, Qt::LeftButton, {}, h.pointOn(ids[0], TapsThread::textAt(1)));
    moveTo(h.pointOn(ids[0], TapsThread::textAt(8)));
    QVERIFY(h.screen->actions()->selection().isEmpty());
    QVERIFY(!h.screen->delegate()->selectedText().isEmpty());
    moveTo(h.pointOn(ids[2], TapsThread::textAt(3)));
    // All three rows, in thread order: the middle one is included although the pointer never
    // stopped on it.
    QCOMPARE(h.screen->actions()->selection(), ids);
    QVERIFY(h.screen->delegate()->selectedText().isEmpty());
    // Only the height of the pointer counts: beside the list it still picks the row.
    const QPoint beside(-30, h.pointOn(ids[1], TapsThread::textAt(3)).y());
    moveTo(beside);
    // Going back from the third row to the second gives up the third, so the run is worked out
    // from the pressed row at each move and does not only grow.
    QCOMPARE(h.screen->actions()->selection(), ids.mid(0, 2));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, beside);
    // Letting go ends the drag and keeps what it selected.
    QCOMPARE(h.screen->actions()->selection(), ids.mid(0, 2));

    // The service chat has no message selection: a drag over its rows
    // keeps selecting words.
    QVERIFY(h.open(h.samChat));
    // Opening the other chat gives a new view, so the viewport is fetched again. moveTo() holds
    // the variable by reference and follows it.
    viewport = h.view()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, h.pointOn(notice, TapsThread::textAt(1)));
    moveTo(h.pointOn(notice, TapsThread::textAt(8)));
    // The row above the notice, holding the fixture's first message in this chat. The same
    // movement in the group would have turned into a message selection.
    moveTo(QPoint(10, h.view()->visualRect(h.model()->index(h.rowOf(notice) - 1)).center().y()));
    QVERIFY(h.screen->actions()->selection().isEmpty());
    QVERIFY(!h.screen->delegate()->selectedText().isEmpty());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, h.pointOn(notice, TapsThread::textAt(8)));
}

// The read part of the message info opens with an accent header in the
// small title style (14 px, medium), over the rows it heads.
void TestMessageTaps::readSectionHeadsWithTheSmallTitle()
{
    // With 101 members the group is one above the limit for asking who read a message, so the
    // screen can be built without a store behind it.
    const Chat group = Chat::fromQt(QJsonObject{{"id", "g1"},
                                                {"type", "group"},
                                                {"name", "Weekend hikers"},
                                                {"member_count", 101},
                                                {"last_sequence", 1},
                                                {"unread_count", 0},
                                                {"created_at", "2026-01-01T00:00:00Z"}});
    const Message own = Message::fromQt(QJsonObject{{"id", "m1"},
                                                    {"chat_id", "g1"},
                                                    {"sender_id", "u1"},
                                                    {"sequence", 1},
                                                    {"type", "text"},
                                                    {"body", "Meet at the gate"},
                                                    {"created_at", "2026-03-01T10:00:00Z"}});
    MessageInfoScreen info(nullptr, group, own, false);
    QLabel *header = nullptr;
    // The label is found by its text, so a change to the wording makes the check for a header
    // below fail before the style is looked at.
    for (QLabel *label : info.findChildren<QLabel *>())
        if (label->text() == QLatin1String("Read by"))
            header = label;
    QVERIFY(header);
    QCOMPARE(header->font().weight(), QFont::Medium);
    // The size is set through the style sheet, so it is looked for there, while the weight above
    // is read from the font.
    QVERIFY2(header->styleSheet().contains(QLatin1String("font-size: 14px")),
             qPrintable(header->styleSheet()));
}

// The rows stand in pairs around the limits: 6 and 8 days around the week, 100 and 101 members
// around the largest group. An empty answer object means that no request is expected.
void TestMessageTaps::readersAreAskedWhileTheServerKeepsThem_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("members");
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QJsonObject>("answer"); // the seen-by answer, when asked
    QTest::addColumn<QStringList>("shown");  // texts of the list, in order, after "Sent"
    // An answer naming nobody. It still has its "users" key, so it is not an empty object and
    // counts as a request that is expected.
    const QJsonObject nobody{{"users", QJsonArray{}}};
    const QJsonObject sam{{"id", "u3"}, {"display_name", "Sam Okafor"}, {"username", "samokafor"}};
    QTest::newRow("direct, 6 days: asked, read without readers")
        << "direct" << 2 << 6 << true << nobody << QStringList{"Read", "Read"};
    QTest::newRow("direct, 8 days: not asked")
        << "direct" << 2 << 8 << false << QJsonObject{}
        << QStringList{"Read", "Not read yet", "Read times are kept for a week."};
    QTest::newRow("group of 100: asked, nobody yet")
        << "group" << 100 << 1 << true << nobody << QStringList{"Read by", "Nobody has read it yet"};
    QTest::newRow("group of 101: not asked")
        << "group" << 101 << 1 << true << QJsonObject{}
        << QStringList{"Read by", "Read by someone",
                       "Who read it is shown for a week, in groups of up to 100."};
    QTest::newRow("group: only anonymous readers")
        << "group" << 5 << 1 << true << QJsonObject{{"users", QJsonArray{}}, {"anonymous_readers", true}}
        << QStringList{"Read by", "An anonymous admin", "Read it, and is not named anywhere."};
    // The reader's entry carries no time, so the line under the name can only say "Read".
    QTest::newRow("group: a reader without a time")
        << "group" << 5 << 1 << true << QJsonObject{{"users", QJsonArray{sam}}}
        << QStringList{"Read by", "Sam Okafor", "Read"};
    QTest::newRow("channel: only the times")
        << "channel" << 500 << 1 << true << QJsonObject{} << QStringList{};
}

// Who read an own message is asked for only while the server keeps it (a
// week, direct chats and groups of up to 100); otherwise the list says only
// whether it counts as read, and a channel's post shows its times alone.
void TestMessageTaps::readersAreAskedWhileTheServerKeepsThem()
{
    QFETCH(QString, type);
    QFETCH(int, members);
    QFETCH(int, daysAgo);
    QFETCH(bool, read);
    QFETCH(QJsonObject, answer);
    QFETCH(QStringList, shown);
    TapsThread h;
    int asked = 0;
    // Counts the requests so the test can tell an empty answer from no question at all. Both
    // captured locals outlive the screen that asks.
    h.server.route("GET", "/api/v1/chats/{id}/messages/{mid}/seen-by", [&](const FakeRequest &) {
        ++asked;
        return FakeResponse::data(answer);
    });
    QVERIFY(h.start(900, 800));
    const Chat chat = Chat::fromQt(QJsonObject{{"id", h.group},
                                               {"type", type},
                                               {"name", "Weekend hikers"},
                                               {"member_count", members},
                                               {"last_sequence", 1},
                                               {"unread_count", 0},
                                               {"created_at", "2026-01-01T00:00:00Z"}});
    // The age is counted back from now, so the rows keep their meaning on any day. This format
    // drops the milliseconds, which is why the expected time below is read back from the same
    // string.
    const QString sent = QDateTime::currentDateTimeUtc().addDays(-daysAgo).toString(Qt::ISODate);
    const Message own = Message::fromQt(QJsonObject{{"id", "m1"},
                                                    {"chat_id", h.group},
                                                    {"sender_id", "u1"},
                                                    {"sequence", 1},
                                                    {"type", "text"},
                                                    {"body", "Meet at the gate"},
                                                    {"created_at", sent}});
    MessageInfoScreen info(h.store.get(), chat, own, read);
    // The texts in the order the labels were made. Empty labels and those showing a picture are
    // left out, as they say nothing the list could be compared by.
    const auto texts = [&info] {
        QStringList all;
        for (QLabel *label : info.findChildren<QLabel *>())
            if (!label->text().isEmpty() && label->pixmap().isNull())
                all << label->text();
        return all;
    };
    // Every kind of chat begins with the title and the time of sending; what follows is the row's
    // own part, which for a channel is empty.
    const QStringList expected =
        QStringList{"Message info", "Sent",
                    exactDateTime(QDateTime::fromString(sent, Qt::ISODate).toLocalTime())} +
        shown;
    // Retried because the readers come with the server's answer. By the time the list matches, the
    // request has been made, so the count below can be checked at once.
    QTRY_COMPARE(texts(), expected);
    QCOMPARE(asked, answer.isEmpty() ? 0 : 1);
}

// Ctrl+C copies the selected texts in thread order and ends the selection,
// tells when there is no text (the selection stays) and leaves a key with
// nothing selected alone; Escape leaves the selection, then the reply, then
// the page.
void TestMessageTaps::selectionKeysCopyThenUnwindOneLayerEach()
{
    TapsThread h;
    QStringList ids;
    for (const QString &text : {QStringLiteral("first"), QStringLiteral("second ✨"), QStringLiteral("third")})
        ids << h.conv->addMessage(h.group, "u2", text).value("id").toString();
    const QString sticker = h.stickerFromAmelie();
    QVERIFY(h.start(900, 800));
    QVERIFY(h.open(h.group));
    // Guarded, because the last Escape takes the page away and may delete it; the pointer then
    // turns null and the closing comparison still works.
    QPointer<ChatThreadScreen> screen = h.screen;
    ThreadActions *act = screen->actions();
    // Fetches the message from the store by id and dereferences the result, so it may only be used
    // for messages that are loaded.
    const auto message = [&](const QString &id) { return *h.store->messageById(h.group, id); };
    QClipboard *clipboard = QGuiApplication::clipboard();

    // A known text on the clipboard shows that the key press with nothing selected did not write
    // to it, not even an empty text.
    clipboard->setText(QStringLiteral("kept"));
    QTest::keyClick(screen, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("kept"));
    QVERIFY(h.snackText().isEmpty());

    // Selected out of order, third, first, sticker, second, so that copying in thread order cannot
    // come about by chance.
    act->select(ids[2]);
    act->toggleSelected(message(ids[0]));
    act->toggleSelected(message(sticker));
    act->toggleSelected(message(ids[1]));
    // With Shift held the copy works just the same.
    QTest::keyClick(screen, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    // Three lines for four selected messages: the sticker has no text and leaves no blank line
    // behind.
    QCOMPARE(clipboard->text(), QStringLiteral("first\nsecond ✨\nthird"));
    QVERIFY(!act->selecting());
    QCOMPARE(h.snackText(), QStringLiteral("Copied"));

    act->select(sticker);
    // The Meta key serves as well as Ctrl.
    QTest::keyClick(screen, Qt::Key_C, Qt::MetaModifier);
    QCOMPARE(h.snackText(), QStringLiteral("Nothing to copy in that selection."));
    // Nothing was copied, so the selection is kept. It also stays on for the Escape steps that
    // follow.
    QCOMPARE(act->selection(), QStringList{sticker});

    auto *composer = qobject_cast<ConversationComposer *>(screen->composer());
    QVERIFY(composer);
    // Added while the sticker is still selected, so there are two layers above the page and each
    // Escape has to choose the right one.
    composer->replyTo(message(ids[0]), QStringLiteral("Amélie"), Qt::red);
    QWidget *replyStrip = screen->findChild<QWidget *>(QStringLiteral("composer-context"));
    QVERIFY(replyStrip && replyStrip->isVisible());
    QTest::keyClick(screen, Qt::Key_Escape);
    QVERIFY(!act->selecting());
    // The first Escape ended the selection only; the reply is still there for the second.
    QVERIFY(replyStrip->isVisible());
    QTest::keyClick(screen, Qt::Key_Escape);
    QVERIFY(!replyStrip->isVisible());
    // Two presses have been used up by the selection and the reply, and the page has not moved.
    QCOMPARE(h.navigator->top(), screen.data());
    QTest::keyClick(screen, Qt::Key_Escape);
    QTRY_VERIFY(h.navigator->top() != screen.data());
}

// Ctrl+A in the rows selects the words of every row as one region, tinted in
// each bubble it covers; Ctrl+C copies them in thread order, a line feed
// between bubbles, and a press on a row drops the region. While messages are
// selected the rows' Ctrl+C copies the messages instead. Where the content is
// locked no words are selected.
void TestMessageTaps::selectAllReachesTheWordsOfEveryRow()
{
    TapsThread h;
    QStringList ids;
    // The third text has a line break of its own, to tell a break inside a message from the one
    // put between messages.
    for (const QString &text :
         {QStringLiteral("first"), QStringLiteral("second ✨"), QStringLiteral("third\nline")})
        ids << h.conv->addMessage(h.group, "u2", text).value("id").toString();
    h.stickerFromAmelie();
    // "Run this:" and its line break take 10 characters, so the code block is characters 10 to 15,
    // "ls -la". It is laid out as a piece apart, and the copied text has to join up around it.
    const QJsonArray code{entity("pre", 10, 6)};
    ids << h.conv
               ->addMessage(h.group, "u1", QStringLiteral("Run this:\nls -la\nthen tell me"),
                            {{"entities", code}})
               .value("id")
               .toString();
    const QJsonObject joined{{"action", "member_joined"}, {"actor_id", "u2"}};
    const QString service = h.conv->addMessage(h.group, "u2", {}, {{"type", "service"}, {"service", joined}})
                                .value("id")
                                .toString();
    // Locks the content of the direct chat, which the last step of this test opens.
    h.conv->updateChat(h.samChat, {{"protected_content", true}});
    QVERIFY(h.start(900, 800));
    QVERIFY(h.open(h.group));
    TimelineView *view = h.view();
    // A picture of just this row as drawn in the viewport. It shows the tint, which the selected
    // text alone would not prove.
    const auto rowImage = [&](const QString &id) {
        return view->viewport()->grab(view->visualRect(h.model()->index(h.rowOf(id)))).toImage();
    };
    // Taken before anything is selected, as the pictures to compare with.
    const QImage plainMiddle = rowImage(ids[1]);
    const QImage plainService = rowImage(service);
    // The key has to reach the rows themselves, so they are given the focus first.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    const QString all = h.screen->delegate()->selectedText();
    // A line break inside a message is copied as the line feed it was sent as.
    QCOMPARE(all, QStringLiteral("first\nsecond ✨\nthird\nline\nRun this:\nls -la\nthen tell me\n"
                                 "Amélie Dubois 🌸 joined the group"));
    QVERIFY(rowImage(ids[1]) != plainMiddle);
    // The service line's words are tinted like every other selected word.
    QVERIFY(rowImage(service) != plainService);
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("kept"));
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), all);
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        QVERIFY(saveScreenShot(view, dark ? "thread-select-all-dark" : "thread-select-all-light"));
    }
    // Back to the light theme before the next picture is taken, since colours of another theme
    // could never match `plainMiddle`.
    AppTheme::instance().apply(Brightness::Light);

    h.clickText(ids[0], 2);
    QVERIFY(h.screen->delegate()->selectedText().isEmpty());
    // The second row looks as it did at the start, although the press was on the first: the whole
    // region is gone, not only the part in the pressed row. Retried, as the repaint can come
    // later.
    QTRY_COMPARE(rowImage(ids[1]), plainMiddle);

    ThreadActions *act = h.screen->actions();
    // Again chosen against thread order, the later message first.
    act->select(ids[2]);
    act->toggleSelected(*h.store->messageById(h.group, ids[0]));
    // The same view and the same key as before; only the selected messages make the outcome
    // different.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("first\nthird\nline"));
    QVERIFY(!act->selecting());

    // In the locked chat the key is pressed just as above, so the empty selection comes from the
    // lock and not from a missing focus.
    QVERIFY(h.open(h.samChat));
    h.view()->setFocus();
    QTest::keyClick(h.view(), Qt::Key_A, Qt::ControlModifier);
    QVERIFY(h.screen->delegate()->selectedText().isEmpty());
}

// Supplies main() with a QApplication, which widgets need. The generated .moc is included after it
// because a class with Q_OBJECT defined in a .cpp file has its meta-object code in no other place.
QTEST_MAIN(TestMessageTaps)
#include "tst_message_taps.moc"
