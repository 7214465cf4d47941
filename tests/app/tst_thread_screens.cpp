// The conversation screen drawn offscreen with a realistic thread, in the
// light and dark themes, in the wide home (conversation pane) and as a narrow
// page, into the screens folder for a person to look at.
#include "FakeMedia.h"
#include "FakeTiles.h"
#include "ScreenShot.h"
#include "ThreadHarness.h"
#include "core/net/ApiException.h"
#include "core/text/TextClock.h"
#include "features/thread/InChatSearch.h"
#include "features/thread/InChatSearchBar.h"
#include "features/thread/bubble/MessageBubbleDelegate.h"
#include "services/media/MapTiles.h"

#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QMimeData>
#include <QtCore/QScopeGuard>
#include <QtCore/QUrl>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include <QCoro/QCoroSignal>

namespace {

// UTC stamps in December 2026, the month of the clock set in initTestCase. With that clock at noon
// on the 14th, at(14, 9, 0) is three hours ago and at(13, 18, 20) is the evening before.
QString at(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute), Qt::UTC).toString(Qt::ISODate);
}

// A photo the fake server holds: a sky fading from one colour to another.
QJsonObject photo(FakeMedia &media, int width, int height, const QColor &top, const QColor &bottom)
{
    // The pixels are a quarter of the size given on each side, while the JSON below announces the
    // full size: photo(…, 1600, 1200, …) encodes 400 by 300. This keeps the JPEG small and still
    // gives the layout a realistic aspect ratio.
    QImage sky(width / 4, height / 4, QImage::Format_RGB32);
    {
        // The inner block ends the painter before the image is saved, so no paint operation is
        // still open on it.
        QPainter painter(&sky);
        QLinearGradient fade(0, 0, 0, sky.height());
        fade.setColorAt(0, top);
        fade.setColorAt(1, bottom);
        painter.fillRect(sky.rect(), fade);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    sky.save(&buffer, "JPEG");
    // The id comes from the size alone, so two photos of equal size would share one id. The sizes
    // used in fill are 1600, 1300 and 1000 by 1200, and 1200 by 1600, which keeps them apart.
    const QString id = QStringLiteral("ph-%1-%2").arg(width).arg(height);
    QJsonObject json = media.addFile(id, bytes, "image/jpeg", id + ".jpg");
    json.insert("width", width);
    json.insert("height", height);
    return json;
}

// A weekend in a group: greetings, an album, a photo with reactions, a reply,
// a forward, a service line, a long message, a deleted one, and the user's
// own sends (one failed).
QString fill(ThreadHarness &h, FakeMedia &media)
{
    FakeConversation &c = *h.conv;
    c.addUser({"u2", "Amélie Dubois 🌸", {}, "amelie"});
    c.addUser({"u3", "Jonathan Archibald Worthington", {}, "jaw"});
    c.addUser({"u4", "Priya", {}, "priya"});
    c.serveUsers();
    const QString chat = c.addGroupChat("Hiking trip ⛰️ — Saturday in the Alps with everyone",
                                        {"u1", "u2", "u3", "u4"}, "trip");
    // The senders' badges: a custom title, an admin and the owner.
    auto member = [](const QString &id, const QString &role, bool owner, const QJsonValue &title) {
        return QJsonObject{{"user", QJsonObject{{"id", id}}},
                           {"role", role},
                           {"is_owner", owner},
                           {"title", title},
                           {"joined_at", at(1, 9, 0)}};
    };
    // The path holds the chat id, so this route can be set up once addGroupChat has returned it.
    // Among the four members are a plain admin, an admin with a title, the owner, and u1 without
    // any badge.
    h.server.route("GET", "/api/v1/groups/" + chat + "/members",
                   FakeResponse::data(QJsonArray{member("u1", "member", false, QJsonValue::Null),
                                                 member("u2", "admin", false, "Trip lead 🧭"),
                                                 member("u3", "admin", false, QJsonValue::Null),
                                                 member("u4", "member", true, QJsonValue::Null)}));
    // From here on the messages are added in rising order of created_at, from the 12th to the
    // 14th. Keep that order when adding one.
    c.addMessage(chat, "u3", "",
                 {{"type", "service"},
                  {"created_at", at(12, 8, 58)},
                  {"service", QJsonObject{{"action", "member_joined"}, {"actor_id", "u3"}}}});
    // Kept because the reply further down quotes it through its id.
    const QJsonObject hello = c.addMessage(chat, "u2", "Bonjour ! Did you see the photos from the weekend? 😊",
                                           {{"created_at", at(12, 9, 1)}});
    const QList<std::pair<QColor, QColor>> skies{
        {"#f97316", "#0f766e"}, {"#38bdf8", "#1e3a8a"}, {"#fde68a", "#be123c"}};
    // Three separate messages that share album_id and the minute they were sent. Each photo is 300
    // narrower than the one before, which varies the album's aspect ratios and gives each file its
    // own id.
    for (int i = 0; i < 3; ++i)
        c.addMessage(chat, "u2", "",
                     {{"type", "image"},
                      {"album_id", "al1"},
                      {"media", photo(media, 1600 - i * 300, 1200, skies[i].first, skies[i].second)},
                      {"created_at", at(12, 9, 2)}});
    // A portrait photo. The first reaction lists u1 among its users and the second does not, so
    // both the own and the foreign look appear. The second has a count of 5 with one user id
    // listed, so count and list may differ.
    c.addMessage(
        chat, "u2", "Look at this view from the top ⛰️",
        {{"type", "image"},
         {"media", photo(media, 1200, 1600, "#93c5fd", "#475569")},
         {"created_at", at(12, 9, 3)},
         {"reactions",
          QJsonArray{QJsonObject{{"emoji", "❤️"}, {"count", 2}, {"user_ids", QJsonArray{"u1", "u3"}}},
                     QJsonObject{{"emoji", "🔥"}, {"count", 5}, {"user_ids", QJsonArray{"u3"}}}}}});
    c.addMessage(chat, "u1", "Yes!! They're amazing 😍",
                 {{"reply_to_message_id", hello.value("id")}, {"created_at", at(13, 18, 20)}});
    c.addMessage(chat, "u3", "New release is out — 40% faster start and a dark theme: www.kestrano.app",
                 {{"forwarded_from_message_id", "n1"},
                  {"forwarded_from_name", "Kestrano News 📣"},
                  {"created_at", at(13, 18, 25)}});
    // Long enough to wrap at both widths, with a link in the middle of the text and a mention that
    // matches the username given to u2 above.
    c.addMessage(chat, "u4",
                 "Plan for Saturday: meet at the station at 7, bring snacks and water. Tickets are on "
                 "www.kestrano.app/trip — ask @amelie if you can't find yours. The weather looks fine but "
                 "bring a jacket, it gets cold near the top.",
                 {{"created_at", at(14, 8, 40)}});
    // A deleted message has an empty body and a deleted_at, here one minute after it was sent.
    c.addMessage(chat, "u2", "", {{"deleted_at", at(14, 8, 42)}, {"created_at", at(14, 8, 41)}});
    c.addMessage(chat, "u3", "👍", {{"created_at", at(14, 8, 45)}});
    c.addMessage(chat, "u2", "See you there!", {{"created_at", at(14, 9, 0)}});
    // Ann shares where she is until the afternoon, and a voice chat runs.
    c.addMessage(
        chat, "u1", "",
        {{"type", "location"},
         {"created_at", at(14, 11, 30)},
         {"location", QJsonObject{{"latitude", 46.5}, {"longitude", 8.0}, {"live_until", at(14, 13, 15)}}}});
    // The call names this chat and is active. Its start is the real current time, unlike the fixed
    // stamps of the messages.
    h.server.route("GET", "/api/v1/calls",
                   FakeResponse::page(
                       {QJsonObject{{"id", "k1"},
                                    {"chat_id", chat},
                                    {"direction", "incoming"},
                                    {"type", "audio"},
                                    {"status", "active"},
                                    {"started_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}}}));
    return chat;
}

// Must return void, because QVERIFY and QTRY_COMPARE leave the function with a bare return when
// they fail. It needs an open conversation, since it sends through it and then reads the model.
void sendOwn(ThreadHarness &h, const QString &chat)
{
    // One send the server refuses, shown as failed.
    h.server.route("POST", "/api/v1/chats/" + chat + "/messages",
                   FakeResponse::error(422, "message_rejected", "This message can't be sent."));
    QVERIFY(h.send("I'll bring the cake 🎂"));
    // The refusal arrives through the event loop, so the state is polled. The new message is
    // expected in the last row.
    QTRY_COMPARE(h.model()->index(h.model()->rowCount() - 1).data(TimelineRoles::SendStateRole).toInt(),
                 int(TimelineRoles::SendState::Failed));
}

} // namespace

// The requests of an in-chat search, each held until the test answers it.
struct HeldSearches {
    // One request in flight. The test fills in hits or failure first and then triggers gate, which
    // stands for the moment the answer arrives.
    struct Call {
        QString query;
        QAction gate;
        QList<Message> hits;
        std::exception_ptr failure;
        // Set once the waiting coroutine has resumed, and polled by answer().
        bool done = false;
    };
    // Held by pointer so that a Call keeps its address when the vector grows: suspended coroutines
    // keep a raw pointer to theirs, and a QAction cannot be moved.
    std::vector<std::unique_ptr<Call>> calls;

    // The function returned captures this object, so a HeldSearches has to outlive the search that
    // uses it. Calls are appended in the order they were asked, which makes the index in calls the
    // request number.
    InChatSearch::Fetch fetch()
    {
        return [this](QString query) -> QCoro::Task<QList<Message>> {
            Call *call = calls.emplace_back(std::make_unique<Call>()).get();
            call->query = query;
            // Suspends until answer() triggers the gate. After that the coroutine touches just its
            // own Call, not the vector.
            co_await qCoro(&call->gate, &QAction::triggered);
            // Set before the rethrow, so answer() also finishes for a request that fails.
            call->done = true;
            if (call->failure)
                std::rethrow_exception(call->failure);
            co_return call->hits;
        };
    }
    // Lets the request go and waits until the search has taken its answer.
    bool answer(size_t call, int hits, std::exception_ptr failure = {})
    {
        // Hits run from h0 with sequence 100 downwards, so 12 hits end with h11 at sequence 89.
        // The index is also used as the minute, which limits a call to 60 hits.
        for (int i = 0; i < hits; ++i)
            calls.at(call)->hits.append(Message::fromQt(QJsonObject{{"id", QStringLiteral("h%1").arg(i)},
                                                                    {"chat_id", "c1"},
                                                                    {"sender_id", "u2"},
                                                                    {"sequence", 100 - i},
                                                                    {"type", "text"},
                                                                    {"body", "a needle"},
                                                                    {"created_at", at(14, 9, i)}}));
        // Has to be set before the trigger, because the coroutine reads failure and hits as soon
        // as it resumes.
        calls.at(call)->failure = failure;
        calls.at(call)->gate.trigger();
        // Runs the event loop while waiting, as the coroutine may resume later than the trigger.
        // Gives false if it does not resume in time.
        return QTest::qWaitFor([&] { return calls.at(call)->done; });
    }
};

// Two tests draw pictures from one shared table of themes and widths; the other two check
// behaviour and save nothing. Theme and clock are application-wide, so what one test sets stays in
// force for the next.
class TestThreadScreens : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Noon on the 14th lies between the start of the shared location at 11:30 and its end at
        // 13:15, so it is still live with 75 minutes left. A fixed time also keeps the dates in
        // the pictures equal from run to run.
        TextClock::instance().setNow([] { return QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC); });
        TextClock::instance().setTimeZone(QTimeZone::utc());
    }
    // The last row of the table is dark, so the theme is put back at the end.
    void cleanupTestCase() { AppTheme::instance().apply(Brightness::Light); }
    void renders_data();
    void renders();
    void rendersChannelHeaders_data() { renders_data(); }
    void rendersChannelHeaders();
    void searchBarFollowsTheNewestRequest();
    void failedRetryShowsOnlyItsMark();
};

// The row names become the names of the pictures. They start with "thread-" because
// rendersChannelHeaders swaps that prefix for its own.
void TestThreadScreens::renders_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("wide");
    QTest::newRow("thread-wide-light") << false << true;
    QTest::newRow("thread-wide-dark") << true << true;
    QTest::newRow("thread-narrow-light") << false << false;
    QTest::newRow("thread-narrow-dark") << true << false;
}

// Takes five pictures of one window in a row. Each step starts from what the last one left, so the
// search is closed and the drag is ended before the next picture.
void TestThreadScreens::renders()
{
    QFETCH(bool, dark);
    QFETCH(bool, wide);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    ThreadHarness h;
    FakeMedia media(h.server);
    const QString chat = fill(h, media);
    QVERIFY(h.start(wide ? 1280 : 420, wide ? 800 : 760));
    FakeTiles tiles(h.server);
    // Set before the chat opens, so that the map of the location message is asked from the fake
    // tile server. The origin is static, and the guard below resets it even when a check leaves
    // the test early.
    MapTiles::setOrigin(tiles.origin());
    const auto restore = qScopeGuard([] { MapTiles::setOrigin({}); });
    if (wide) {
        QVERIFY(h.shell->openInPane(chat));
        QTRY_VERIFY(h.shell->findChild<ChatThreadScreen *>());
        // This branch does not go through h.open, so the harness is told its screen by hand; the
        // steps below reach the page through h.screen.
        h.screen = h.shell->findChild<ChatThreadScreen *>();
        QTRY_VERIFY(h.screen->positioned());
    } else {
        QVERIFY(h.open(chat));
    }
    // Comes before the first picture so that the failed bubble is part of the thread in it.
    sendOwn(h, chat);
    QVERIFY(saveScreenShot(h.window.get(), QTest::currentDataTag()));
    // Scrolled up: the date pill and the scroll-to-bottom button.
    h.view()->verticalScrollBar()->setValue(h.view()->verticalScrollBar()->maximum() / 3);
    // Moving the scroll bar by code is not a user's scroll, so a small wheel turn upwards follows.
    // An angle of 30 is a quarter of a usual 120 notch, so the view hardly leaves its place.
    QWheelEvent wheel(QPointF(50, 50), h.view()->viewport()->mapToGlobal(QPointF(50, 50)), {}, {0, 30},
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(h.view()->viewport(), &wheel);
    QVERIFY(saveScreenShot(h.window.get(), QTest::currentDataTag() + QStringLiteral("-scrolled")));
    // The search bar.
    h.screen->openSearch();
    QVERIFY(saveScreenShot(h.window.get(), QTest::currentDataTag() + QStringLiteral("-search")));
    h.screen->closeSearch();
    // Files dragged over the page.
    QMimeData files;
    // The file need not exist: the drag enters and leaves again without a drop, so nothing reads
    // it.
    files.setUrls({QUrl::fromLocalFile(QDir::temp().filePath("photos.zip"))});
    // The event keeps a pointer to the mime data, which therefore has to live as long as the event
    // does.
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h.screen, &enter);
    QVERIFY(saveScreenShot(h.window.get(), QTest::currentDataTag() + QStringLiteral("-drop")));
    QDragLeaveEvent leave;
    QApplication::sendEvent(h.screen, &leave);
    // The emoji panel: a side column on a wide page, below the composer on a narrow one.
    auto *composer = qobject_cast<ConversationComposer *>(h.screen->composer())->composer();
    QTest::mouseClick(composer->findChild<QToolButton *>("composer-panel-button"), Qt::LeftButton);
    QVERIFY(saveScreenShot(h.window.get(), QTest::currentDataTag() + QStringLiteral("-emoji")));
}

// A channel as a subscriber sees it when it takes direct messages, and as an
// admin who posts and answers them.
void TestThreadScreens::rendersChannelHeaders()
{
    QFETCH(bool, dark);
    QFETCH(bool, wide);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    ThreadHarness h;
    FakeConversation &c = *h.conv;
    c.addUser({"u5", "Marta Kowalczyk"});
    h.server.route("GET", "/api/v1/users/u5",
                   FakeResponse::data(QJsonObject{{"id", "u5"}, {"display_name", "Marta Kowalczyk"}}));
    const QString member = c.addGroupChat("Field Notes — weekly photography tips 📷", {"u1", "u5"}, "notes");
    // The chat is created as a group and then turned into a channel; the role and rights that
    // decide the header are set afterwards.
    c.setChatType(member, "channel");
    c.updateChat(member, {{"my_role", "member"}, {"direct_messages", true}});
    c.addMessage(member, "u5", "This week: shooting the blue hour without a tripod 🌌",
                 {{"created_at", at(14, 8, 0)}});
    const QString admin = c.addGroupChat("Kestrano News 📣", {"u1", "u5"}, "news");
    c.setChatType(admin, "channel");
    c.updateChat(admin, {{"my_role", "admin"},
                         {"direct_messages", true},
                         {"my_rights", QJsonObject{{"post_messages", true}}}});
    c.addMessage(admin, "u1", "Release notes: faster start and new themes", {{"created_at", at(14, 9, 0)}});
    QVERIFY(h.start(wide ? 1280 : 420, wide ? 800 : 760));
    // For example "thread-wide-dark" becomes "channel-wide-dark", and the picture is saved as
    // "channel-wide-dark-subscriber". Without the swap the names would share the prefix of the
    // pictures from renders().
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace("thread-", "channel-");
    // Looks the screen up by chat id, because the screen of the first chat may still be a child of
    // the shell when the second one opens. Gives null until the wanted screen exists.
    const auto inPane = [&](const QString &chat) -> ChatThreadScreen * {
        for (ChatThreadScreen *screen : h.shell->findChildren<ChatThreadScreen *>())
            if (screen->chatId() == chat)
                return screen;
        return nullptr;
    };
    for (const QString &chat : {member, admin}) {
        if (wide) {
            QVERIFY(h.shell->openInPane(chat));
            // Polled as a whole, so the null check has to come first on each try.
            QTRY_VERIFY(inPane(chat) && inPane(chat)->positioned());
        } else {
            QVERIFY(h.open(chat));
        }
        QVERIFY(saveScreenShot(h.window.get(), tag + (chat == member ? "-subscriber" : "-admin")));
        // Leaves the page again, so the second chat is opened from the same place as the first.
        if (!wide)
            h.navigator->pop();
    }
}

// Typing asks once after a pause, Enter at once; only the newest request's
// answer counts, also after the field was cleared; the bar shows the position
// with the arrows enabled by it, "No results" or the failure.
void TestThreadScreens::searchBarFollowsTheNewestRequest()
{
    // The order of these three matters: they are destroyed in reverse, so the bar goes before the
    // search it points to, and the search before the calls its fetch function uses.
    HeldSearches held;
    InChatSearch search(held.fetch(), {});
    InChatSearchBar bar(&search);
    QLineEdit *field = bar.field();
    auto *status = bar.findChild<QLabel *>("in-chat-search-status");
    auto *busy = bar.findChild<QWidget *>("in-chat-search-busy");
    auto *older = bar.findChild<QToolButton *>("in-chat-search-older");
    auto *newer = bar.findChild<QToolButton *>("in-chat-search-newer");
    // The widgets are found by object name, so renaming one in the bar ends the test here instead
    // of crashing below.
    QVERIFY(status && busy && older && newer);

    // Typed in two parts to show that the pause starts again with further typing: one request for
    // "needle" is expected, none for "nee".
    QTest::keyClicks(field, "nee");
    QTest::keyClicks(field, "dle");
    QVERIFY(held.calls.empty());
    QTRY_COMPARE(held.calls.size(), size_t(1));
    QCOMPARE(held.calls[0]->query, QString("needle"));
    // The bar itself is never shown, so isVisible() would be false throughout. isVisibleTo tells
    // whether the widget would show if the bar did.
    QVERIFY(busy->isVisibleTo(&bar));
    QVERIFY(status->text().isEmpty());
    // Cleared while the request runs: the status goes and the answer is dropped.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QVERIFY(!busy->isVisibleTo(&bar));
    // The late answer carries three hits on purpose; if it were taken, the status and the results
    // checked next would not be empty.
    QVERIFY(held.answer(0, 3));
    QVERIFY(status->text().isEmpty());
    QVERIFY(search.results().isEmpty());

    // Enter does not wait; an older request answering after a newer one began
    // changes nothing.
    QTest::keyClicks(field, "pin");
    QTest::keyClick(field, Qt::Key_Return);
    // Compared without polling, which proves that Enter sent the request at once.
    QCOMPARE(held.calls.size(), size_t(2));
    QTest::keyClicks(field, "s");
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(held.calls.size(), size_t(3));
    // The newer request, "pins", is answered first with 12 hits and the older one, "pin",
    // afterwards with 2. Had the late answer been taken, the status would read "1 of 2".
    QVERIFY(held.answer(2, 12));
    QVERIFY(held.answer(1, 2));
    QCOMPARE(status->text(), QString("1 of 12"));
    QCOMPARE(search.query(), QString("pins"));
    // Position 1 is the newest hit, so there is somewhere to go towards older ones and nowhere
    // towards newer ones.
    QVERIFY(older->isEnabled());
    QVERIFY(!newer->isEnabled());
    // Eleven clicks lead from 1 to 12. The twelfth checks that the position stops at the end and
    // does not wrap round.
    for (int step = 0; step < 12; ++step)
        QTest::mouseClick(older, Qt::LeftButton);
    QCOMPARE(status->text(), QString("12 of 12"));
    // The ids count from 0, so the twelfth hit is h11.
    QCOMPARE(search.current().value()->id, QString("h11"));
    QVERIFY(!older->isEnabled());
    QVERIFY(newer->isEnabled());
    // The plain status must not have the danger colour, or finding it after a failure below would
    // prove nothing.
    QVERIFY(!status->styleSheet().contains(colors().danger.name()));

    // Failures clear the hits and say why: the server's word, else a general text.
    const struct {
        std::exception_ptr failure;
        QString text;
    } failures[] = {
        {std::make_exception_ptr(ApiException(400, "query_too_short", "The query is too short.")),
         "The query is too short."},
        {std::make_exception_ptr(std::runtime_error("the answer broke off")), "Search failed. Try again."},
    };
    for (const auto &failed : failures) {
        // The text is still "pins": Enter asks again even when nothing was changed, and the new
        // request is the last in calls.
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(held.answer(held.calls.size() - 1, 0, failed.failure));
        QCOMPARE(status->text(), failed.text);
        QVERIFY(status->styleSheet().contains(colors().danger.name()));
        // In the first round this shows that the 12 earlier hits are gone and do not stay beside
        // the error.
        QVERIFY(search.results().isEmpty());
    }
    QTest::keyClick(field, Qt::Key_Return);
    // No hits and no exception is a successful answer, so the text of the last failure has to give
    // way to "No results".
    QVERIFY(held.answer(held.calls.size() - 1, 0));
    QCOMPARE(status->text(), QString("No results"));
    QVERIFY(!older->isEnabled());
    QVERIFY(!newer->isEnabled());
}

// Retrying a failed text that fails again brings its failure mark back and
// says nothing else: no snack bar repeats the bubble's error.
void TestThreadScreens::failedRetryShowsOnlyItsMark()
{
    using namespace TimelineRoles;
    ThreadHarness h;
    h.conv->addUser({"u2", "Bob Stone"});
    const QString chat = h.conv->addGroupChat("Cake club", {"u1", "u2"});
    const QString sends = "/api/v1/chats/" + chat + "/messages";
    // The route stays in place, so it refuses both the first send and the retry with the same
    // text.
    h.server.route("POST", sends, FakeResponse::error(422, "message_rejected", "No cake talk here."));
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    QVERIFY(h.send("will fail"));
    // Looks up the index afresh on each use, since a kept one could go stale when rows change.
    const auto last = [&] { return h.model()->index(h.model()->rowCount() - 1); };
    QTRY_COMPARE(last().data(SendStateRole).toInt(), int(SendState::Failed));
    // Starts from an empty snack bar, so that any text found at the end would come from the retry.
    QTRY_VERIFY(h.snackText().isEmpty());
    // Emits the delegate's signal directly in place of a click on the bubble, with the id the
    // model holds for the failed row.
    emit h.screen->delegate()->retryRequested(h.model()->messageAt(last().row())->id);
    // Counts both posts, the first send and the retry. Without this wait the next check could pass
    // on the mark left by the first failure.
    QVERIFY(h.server.waitForRequests("POST", sends, 2));
    QTRY_COMPARE(last().data(SendStateRole).toInt(), int(SendState::Failed));
    QCOMPARE(last().data(SendErrorRole).toString(), QString("No cake talk here."));
    QCOMPARE(h.snackText(), QString());
}

// Supplies main() with the application object the widgets need. The moc file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestThreadScreens)
#include "tst_thread_screens.moc"
