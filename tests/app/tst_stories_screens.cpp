// The stories screens against the fake server: the Updates tab's states and
// its taps into the viewing list, the viewer's timings, steps, view reports,
// replies, reactions, delete and viewers, the story ring on the chat list, and
// the composer's checks. Screens are rendered into the screens folder.
#include "FakeMedia.h"
#include "FakeStories.h"
#include "HomeHarness.h"
#include "PngBytes.h"
#include "ScreenShot.h"
#include "SingleClickStyle.h"
#include "core/config/Preferences.h"
#include "features/attach/FilePicking.h"
#include "features/home/ArchivedChatsScreen.h"
#include "features/home/ChatRowDelegate.h"
#include "features/home/HomeDrawer.h"
#include "features/home/HomeSignals.h"
#include "features/requests/MessageRequestsScreen.h"
#include "features/search/SearchScreen.h"
#include "features/stories/NewStoryScreen.h"
#include "features/stories/StoriesFeedScreen.h"
#include "features/stories/StoryText.h"
#include "features/stories/StoryTrayDelegate.h"
#include "features/stories/StoryVideo.h"
#include "features/stories/StoryViewScreen.h"
#include "features/stories/UpdatesRowDelegate.h"
#include "features/thread/ChatThreadScreen.h"
#include "features/thread/TimelineView.h"
#include "features/thread/bubble/MessageBubbleDelegate.h"
#include "models/ChatListModel.h"
#include "models/SearchResultsModel.h"
#include "models/StoryTrayModel.h"
#include "models/TimelineModel.h"
#include "models/UpdatesModel.h"
#include "services/media/CachedImage.h"
#include "services/media/MediaUploader.h"
#include "services/stories/StoryFeed.h"
#include "services/stories/StoryQuotes.h"
#include "services/stories/StoryUploads.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/frame/TransitionOverlay.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/state/SkeletonList.h"
#include "widgets/state/SpinnerTicker.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariantAnimation>
#include <QtGui/QAction>
#include <QtGui/QHelpEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QWheelEvent>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>

#include <stdexcept>

namespace {

// A video that opens at once with a set length, counting what is asked of it.
class TestVideo : public StoryVideo {
public:
    // The picture widget becomes a child of parent and not of the player, so it can be shown
    // inside the caller's layout while the player object stays separate.
    TestVideo(qint64 durationMs, QWidget *parent) : StoryVideo(parent), m_duration(durationMs)
    {
        m_widget = new QWidget(parent);
        m_widget->setStyleSheet(QStringLiteral("background: #224;"));
    }
    // The widget also belongs to the parent, so either may be deleted first. The QPointer clears
    // itself if the parent deletes the widget, and deleting null does nothing.
    ~TestVideo() override { delete m_widget.data(); }
    QWidget *widget() const override { return m_widget; }
    QImage frame() const override
    {
        // A frame in the video's own shape: 16:9, dark blue.
        QImage image(320, 180, QImage::Format_RGB32);
        image.fill(QColor(0x22, 0x22, 0x44));
        return image;
    }
    // Without the flags this finishes in one go. holdOpening is read on entry but failOpening only
    // once the gate has let go, so a test can decide between success and failure while the opening
    // is still pending.
    QCoro::Task<> initialise() override
    {
        // A held video opens only when the test lets it.
        if (holdOpening)
            co_await qCoro(gate(), &QAction::triggered);
        if (failOpening)
            throw std::runtime_error("the test video does not open");
    }
    // What held openings wait on: triggering it lets them go.
    static QAction *gate()
    {
        // One action serves the whole process, so a single trigger wakes every opening that is
        // being held.
        static QAction action;
        return &action;
    }
    // These two are static because the screens create their players through the factory, and a
    // test has no instance to set up beforehand. cleanup() sets both back to false.
    static inline bool holdOpening = false;
    static inline bool failOpening = false;
    qint64 durationMs() const override { return m_duration; }
    double aspectRatio() const override { return 16.0 / 9; }
    void play() override { ++plays; }
    void pause() override { ++pauses; }
    void restart() override { ++restarts; }
    void setLooping(bool looping) override { loops = looping; }
    double volume() const override { return m_volume; }
    void setVolume(double volume) override { m_volume = volume; }

    // play(), pause() and restart() only raise these counts; no clock runs in the test video.
    int plays = 0;
    int pauses = 0;
    int restarts = 0;
    bool loops = false;

private:
    qint64 m_duration;
    double m_volume = 1;
    QPointer<QWidget> m_widget;
};

// Counts the events of one type a watched object receives.
class EventCounter : public QObject {
public:
    // The counter installs itself on the watched object. Qt drops a filter that has been
    // destroyed, so a counter on the stack may end first, but count has to outlive the counter.
    EventCounter(QObject *watched, QEvent::Type type, int *count) : m_type(type), m_count(count)
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++*m_count;
        // False passes the event on, so the watched widget still paints as usual.
        return false;
    }

private:
    QEvent::Type m_type;
    int *m_count;
};

// A media record whose address the client can reach as it stands.
QJsonObject reachable(QJsonObject media, const FakeServer &server)
{
    // Works on its own copy, so the record held by the caller keeps the url it had.
    media.insert("url", server.url(media.value("url").toString()).toString());
    return media;
}

// Replaces the author object so that the story carries a chosen display name under the same author
// id. more holds further fields for FakeStories::story(), such as viewed, body or media.
QJsonObject named(const QString &id, const QString &author, const QString &name, const QString &type = "text",
                  QJsonObject more = {})
{
    QJsonObject story = FakeStories::story(id, author, type, more);
    story.insert("author", FakeStories::author(author, name));
    return story;
}

// Null when there is no navigator or when another screen is on top, so the same call serves to
// wait for a viewer and to check that it has gone.
StoryViewScreen *viewerOnTop()
{
    return qobject_cast<StoryViewScreen *>(Navigator::root() ? Navigator::root()->top() : nullptr);
}

} // namespace

// A test fills the fakes, calls startHome() and then acts on real widgets. Answers arrive through
// the event loop, so results of a request are polled with the QTRY macros, while plain comparisons
// are kept for what must be true at once.
class TestStoriesScreens : public QObject {
    Q_OBJECT

private:
    // The other two fakes are built on this harness's server, so it has to be created before them
    // and destroyed after them.
    std::unique_ptr<HomeHarness> h;
    std::unique_ptr<FakeStories> stories;
    std::unique_ptr<FakeMedia> media;
    // Read by the factory when a player is created, so a test has to set it before it opens the
    // viewer. In milliseconds.
    qint64 videoMs = 12000;

    // Bob's direct chat in the list, his one story "b1" in the feed; answers
    // the chat's id (empty when the list or the feed never came).
    QString startWithBobsStory()
    {
        h->conv->addUser({"u2", "Bob"});
        const QString bob = h->conv->addDirectChat("u1", "u2");
        h->conv->addMessage(bob, "u2", "hi");
        stories->add(named("b1", "u2", "Bob"));
        startHome();
        // A failed QVERIFY in startHome() only returns from that function, so this one has to ask
        // whether the test has failed before it goes on.
        if (QTest::currentTestFailed())
            return {};
        // The ring needs both the chat row and the story, and they come from separate loads, so
        // the wait covers the two together in whichever order they arrive.
        const bool shown = QTest::qWaitFor(
            [&] { return h->rowOf(bob) >= 0 && !h->session->storyFeed()->stories().isEmpty(); });
        return shown ? bob : QString();
    }

    // Returns nothing because QVERIFY needs a void function. The upload queue is resumed for u1
    // once the home is up, before a test posts anything through it.
    void startHome(int width = 1280, int height = 800)
    {
        QVERIFY(h->start(width, height));
        runSync(h->session->storyUploads()->resume(*h->api, QStringLiteral("u1")));
    }
    StoriesFeedScreen *tab() const { return h->shell->tabs()->updates(); }

    // Puts the stories on the fake server as well as in the viewing list, so that reports,
    // reactions and deletes find them there. Within one author the viewing order is the reverse of
    // the given one: {t1, v1} opens on v1. Null when no viewer came up.
    StoryViewScreen *open(const QList<QJsonObject> &feed, int group = 0)
    {
        QList<Story> list;
        for (const QJsonObject &json : feed) {
            stories->add(json);
            list << Story::fromJson(JsonValue::fromQt(json));
        }
        // u1 is the signed-in user, whose own stories form the first group of the viewing list.
        // group counts in that list, not in feed.
        const GroupedStories grouped = groupStories(list, QStringLiteral("u1"));
        openStoryViewer(h->shell, std::make_shared<QList<StoryGroup>>(grouped.viewingList()), group);
        StoryViewScreen *viewer = viewerOnTop();
        return viewer;
    }

    // Queues a text story whose post the server never answers.
    void postHanging(const QString &body)
    {
        // The fault has to be in place before post() sends the request. The entry then stays in
        // the queue as being posted until a test discards it.
        h->server.failNextOn("POST", "/api/v1/stories", FakeFault::hang());
        PendingStory story;
        story.type = QStringLiteral("text");
        story.body = body;
        story.background = QStringLiteral("blue");
        h->session->storyUploads()->post(*h->api, story);
    }

    // Moving a running animation to its end stops it and emits finished(), just as if the time had
    // passed, so a story of 60 seconds can end without a wait.
    static void finishStory(StoryViewScreen *viewer)
    {
        viewer->progress()->setCurrentTime(viewer->progress()->duration());
    }

private slots:
    void init()
    {
        // Stored preferences outlive a test, so they are emptied before the new home reads them.
        Preferences::open()->clear();
        h = std::make_unique<HomeHarness>();
        stories = std::make_unique<FakeStories>(h->server);
        media = std::make_unique<FakeMedia>(h->server);
        // The lambda reads videoMs when it runs and not now, so a test can still change the
        // length. The url is ignored, which lets any bytes serve as a video.
        StoryVideo::setFactory(
            [this](const QUrl &, QWidget *parent) { return new TestVideo(videoMs, parent); });
    }
    void cleanup()
    {
        // The factory, the flags, the picker, the probe and the theme are process-wide and would
        // carry over into the next test. QtTest calls cleanup() after a failed test too. The fakes
        // go before the harness whose server they use.
        StoryVideo::setFactory({});
        TestVideo::holdOpening = false;
        TestVideo::failOpening = false;
        FilePicking::setPicker({});
        MediaUploader::setProbeDuration({});
        media.reset();
        stories.reset();
        h.reset();
        AppTheme::instance().apply(Brightness::Light);
    }

    void tabShowsEmptyErrorAndFilledStates();
    void tabTapsOpenTheViewingList();
    void aTrayItemOpensOnceOnASingleClick();
    void avatarsAreDrawnOnceTheirPictureArrives();
    void drawerOpensTheUpdatesAsAPopup();
    void failedPostIsRetriedFromItsRow();
    void postingSpinnersTurnOnlyWhileBusy();
    void failedPostErrorTakesTwoLines_data();
    void failedPostErrorTakesTwoLines();
    void tabScreens_data();
    void tabScreens();
    void viewerTimesEachKind_data();
    void viewerTimesEachKind();
    void viewerStepsByTapsAndKeys();
    void closingWhileAVideoOpensDropsIt();
    void movingOnWhileAVideoOpensFreesIt_data();
    void movingOnWhileAVideoOpensFreesIt();
    void viewReportsSkipOwnStories();
    void replyAndReactions();
    void deleteAndViewers();
    void ringOnTheChatListOpensTheStories();
    void ringInTheArchiveOpensTheStories();
    void ringInRequestsAndSearchOpensTheStories();
    void viewerScreens_data();
    void viewerScreens();
    void quotesFetchOncePerStory();
    void quoteScreens_data();
    void quoteScreens();
    void composerLimits_data();
    void composerLimits();
    void composerQueuesWhatItMade();
    void textStoriesSpaceTheirLinesAndScroll();
    void composerRefusesLongVideos();
};

// Takes one tab from failure through the empty and the filled feed to a failed refresh. The
// request counts run on through the whole test, so a step added here that loads the feed shifts
// every later count.
void TestStoriesScreens::tabShowsEmptyErrorAndFilledStates()
{
    stories->feedRefused = true;
    startHome();
    StoriesFeedScreen *screen = tab();
    // The first load of an empty feed shows its failure.
    QTRY_VERIFY(screen->error().has_value());
    QCOMPARE(*screen->error(), QStringLiteral("Try again later."));
    QTRY_VERIFY(!screen->loading());

    // A quiet load that works (selecting the tab) rebuilds the rows but
    // keeps the failure shown; only its retry clears it.
    stories->feedRefused = false;
    // Both loads made at the start have to reach the server first; otherwise one of them could be
    // taken for the load that selecting the tab causes.
    QTRY_COMPARE(h->server.requestCount("GET", "/api/v1/stories/feed"), 2);
    QSignalSpy loaded(h->session->storyFeed(), &StoryFeed::changed);
    h->shell->tabs()->setCurrentIndex(3);
    QTRY_COMPARE(loaded.size(), 1);
    QCOMPARE(screen->error(), std::optional<QString>(QStringLiteral("Try again later.")));
    auto *retry = screen->findChild<QAbstractButton *>(QStringLiteral("error-state-retry"));
    QVERIFY(retry && retry->isVisible());
    retry->click();
    QTRY_VERIFY(!screen->error());
    QTRY_VERIFY(!screen->loading());
    // Empty feed and queue: the own item with its plus, and the empty text.
    QCOMPARE(screen->tray()->rowCount(), 1);
    QCOMPARE(screen->tray()->ownBadge(), StoryTrayModel::Badge::Plus);
    QCOMPARE(screen->rows()->rowCount(), 1);
    QCOMPARE(screen->rows()->rowAt(0).kind, UpdatesModel::Kind::Empty);
    QVERIFY(screen->listView()->isVisible());

    // Someone posts: the foreground brings the feed in.
    stories->add(named("s1", "u2", "Bob"));
    // Hidden comes first so that Resumed is a change of state, which is what brings the feed in.
    AppLifecycle::instance().overrideState(AppLifecycle::State::Hidden);
    AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
    QTRY_COMPARE(screen->tray()->rowCount(), 2);
    QCOMPARE(screen->rows()->rowAt(0).text, QStringLiteral("Recent updates"));
    // A refresh that fails with stories shown keeps them.
    stories->feedRefused = true;
    // Counted once every load so far reached the server: two at start, one for
    // the tab, the retry and one for the foreground.
    const int asked = 5;
    // Waiting here keeps a slow foreground load from being counted as the one the refresh button
    // makes.
    QTRY_COMPARE(h->server.requestCount("GET", "/api/v1/stories/feed"), asked);
    h->shell->findChild<QToolButton *>("updates-refresh")->click();
    QTRY_COMPARE(h->server.requestCount("GET", "/api/v1/stories/feed"), asked + 1);
    QTRY_VERIFY(!screen->loading());
    QVERIFY(!screen->error());
    QCOMPARE(screen->tray()->rowCount(), 2);
    // F5 reloads as quietly: the stories stay in place.
    screen->listView()->setFocus();
    // The key goes to the list view, which was given the focus, so this covers F5 as pressed with
    // the list in use.
    QTest::keyClick(screen->listView(), Qt::Key_F5);
    QTRY_COMPARE(h->server.requestCount("GET", "/api/v1/stories/feed"), asked + 2);
    QTRY_VERIFY(!screen->loading());
    QVERIFY(!screen->error());
    QVERIFY(screen->listView()->isVisible());
    QCOMPARE(screen->tray()->rowCount(), 2);
}

// Nothing else moves on the tab: the tray and the rows repaint by themselves
// when an author's picture arrives from the image cache.
// Where the desktop opens items with one click, a tray item's click opens
// one viewer, not two.
void TestStoriesScreens::aTrayItemOpensOnceOnASingleClick()
{
    // Kept in a named local so that it lasts to the end of the test, and created before
    // startHome() builds the views.
    const SingleClickDesktop singleClick;
    stories->add(named("a1", "u2", "Bob"));
    startHome(420, 760);
    h->shell->tabs()->setCurrentIndex(3);
    StoriesFeedScreen *screen = tab();
    QTRY_COMPARE(screen->tray()->rowCount(), 2);
    QListView *tray = screen->trayView();
    QTRY_VERIFY(tray->isVisible());
    // viewerOnTop() cannot tell one viewer from two stacked ones, so the depth of the navigator is
    // compared as well, after a short wait in which a second one could appear.
    const int depth = Navigator::root()->depth();
    QTest::mouseClick(tray->viewport(), Qt::LeftButton, {},
                      tray->visualRect(screen->tray()->index(1)).center());
    QTRY_VERIFY(viewerOnTop());
    QCOMPARE(viewerOnTop()->story().id, QStringLiteral("a1"));
    QTest::qWait(50);
    QCOMPARE(Navigator::root()->depth(), depth + 1);
    viewerOnTop()->closeViewer();
}

// Both views must repaint of their own accord when the picture arrives. Paints are counted from
// the start, the counts are noted at each load, and the counts must then rise above the noted
// ones.
void TestStoriesScreens::avatarsAreDrawnOnceTheirPictureArrives()
{
    const QColor face(0xEC, 0x5F, 0xA4);
    const QJsonObject picture =
        reachable(media->addFile("face", pngBytes(QSize(64, 64), face), "image/png"), h->server);
    QJsonObject story = named("a1", "u2", "Bob");
    // toObject() returns a copy, so the changed author has to be put back into the story
    // afterwards.
    QJsonObject author = story.value("author").toObject();
    author.insert("avatar_url", picture.value("url"));
    story.insert("author", author);
    stories->add(story);
    int trayPaints = 0;
    int listPaints = 0;
    // -1 means that no picture has arrived yet, as 0 paints at that moment would be a valid count.
    int trayAtLoad = -1;
    int listAtLoad = -1;
    startHome();
    StoriesFeedScreen *screen = tab();
    EventCounter trayCounter(screen->trayView()->viewport(), QEvent::Paint, &trayPaints);
    EventCounter listCounter(screen->listView()->viewport(), QEvent::Paint, &listPaints);
    // The connection ends with this object. It is declared after the counters and so destroyed
    // before them, which keeps the lambda from writing to variables that are gone.
    QObject context;
    connect(&CachedImage::instance(), &CachedImage::loaded, &context, [&] {
        // Overwritten at each load, so the checks below wait for a paint that follows the latest
        // picture.
        trayAtLoad = trayPaints;
        listAtLoad = listPaints;
    });
    h->shell->tabs()->setCurrentIndex(3);
    QTRY_COMPARE(screen->tray()->rowCount(), 2);
    QTRY_VERIFY(trayAtLoad >= 0 && listAtLoad >= 0);
    // Checked before the first grab(), because a grab sends paint events to the viewport itself
    // and would raise the counts.
    QTRY_VERIFY(trayPaints > trayAtLoad && listPaints > listAtLoad);
    // The tray and the rows ask for pictures of their own sizes; once both
    // arrived the tray shows Bob's.
    const auto trayShowsFace = [&] {
        const QImage tray = screen->trayView()->viewport()->grab().toImage();
        // Asking for more than 100 pixels of the pink face rules out a few stray pixels of a
        // similar colour.
        return pixelsOfColour(tray, tray.rect(), face) > 100;
    };
    QTRY_VERIFY(trayShowsFace());
}

void TestStoriesScreens::tabTapsOpenTheViewingList()
{
    // The viewing list begins with the user's own group: Ann Lee is 0, Bob 1, Cleo 2 and Dan,
    // whose story is viewed, 3.
    stories->add(named("m1", "u1", "Ann Lee"));
    stories->add(named("a1", "u2", "Bob"));
    stories->add(named("b1", "u3", "Cleo"));
    stories->add(named("c1", "u4", "Dan", "text", {{"viewed", true}}));
    startHome();
    h->shell->tabs()->setCurrentIndex(3);
    StoriesFeedScreen *screen = tab();
    QTRY_COMPARE(screen->rows()->viewingList().size(), 4);
    // The second author of the recent updates stands at index 2.
    ChatListView *list = screen->listView();
    const QModelIndex second = screen->rows()->index(4);
    // The list also has rows that are no authors, such as headings, so row numbers and viewing
    // indexes differ: row 4 is Cleo, at index 2.
    QCOMPARE(screen->rows()->rowAt(4).viewIndex, 2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(second).center());
    StoryViewScreen *viewer = viewerOnTop();
    QVERIFY(viewer);
    QCOMPARE(viewer->group(), 2);
    QCOMPARE(viewer->story().id, QStringLiteral("b1"));
    // Closing reloads the feed quietly (counted once the two loads at start and
    // the tab's own reached the server).
    const int asked = 3;
    QTRY_COMPARE(h->server.requestCount("GET", "/api/v1/stories/feed"), asked);
    QTest::keyClick(viewer, Qt::Key_Escape);
    QTRY_VERIFY(!viewerOnTop());
    QTRY_COMPARE(h->server.requestCount("GET", "/api/v1/stories/feed"), asked + 1);
    // The own tray item opens the own group.
    QListView *tray = screen->trayView();
    // Item 0 of the tray is the user's own. Here it opens a story, since the user has one.
    QTest::mouseClick(tray->viewport(), Qt::LeftButton, {},
                      tray->visualRect(screen->tray()->index(0)).center());
    QTRY_VERIFY(viewerOnTop());
    QCOMPARE(viewerOnTop()->story().id, QStringLiteral("m1"));
    viewerOnTop()->closeViewer();
}

void TestStoriesScreens::drawerOpensTheUpdatesAsAPopup()
{
    stories->add(named("a1", "u2", "Bob"));
    startHome();
    h->list()->findChild<QToolButton *>(QStringLiteral("menu-button"))->click();
    QTRY_VERIFY(h->list()->drawer());
    auto *entry = h->list()->drawer()->findChild<QPushButton *>(QStringLiteral("drawer-stories"));
    QVERIFY(entry);
    entry->click();
    // The feed screen of the window that is not the home's own tab.
    auto popupFeed = [this]() -> StoriesFeedScreen * {
        // Both feed screens are of the same class and live in the same window, so the one in the
        // popup is told apart by not lying inside the tabs.
        for (StoriesFeedScreen *screen : h->window->findChildren<StoriesFeedScreen *>()) {
            if (!h->shell->tabs()->isAncestorOf(screen))
                return screen;
        }
        return nullptr;
    };
    StoriesFeedScreen *popup = nullptr;
    // The popup is built some time after the click, so the search is repeated at each poll; the
    // assignment keeps the screen found for the checks that follow.
    QTRY_VERIFY((popup = popupFeed()) != nullptr);
    QVERIFY(popup != tab());
    QVERIFY(popup->active());
    QTRY_COMPARE(popup->tray()->rowCount(), 2);
    QCOMPARE(PopupRouting::openPopupCount(), 1);
}

// Covers both ways out of a failed post. The retry sends it again and ends with a reloaded feed,
// while the discard drops it without a request.
void TestStoriesScreens::failedPostIsRetriedFromItsRow()
{
    startHome();
    h->shell->tabs()->setCurrentIndex(3);
    StoriesFeedScreen *screen = tab();
    // Just one refusal: the first attempt fails and the retry goes through.
    stories->failPosts = 1;
    PendingStory story;
    story.type = QStringLiteral("text");
    story.body = QStringLiteral("Hello");
    story.background = QStringLiteral("blue");
    h->session->storyUploads()->post(*h->api, story);
    QTRY_COMPARE(screen->rows()->rowCount(), 2);
    QTRY_VERIFY(screen->rows()->rowAt(1).pending->error.has_value());
    QCOMPARE(screen->tray()->ownBadge(), StoryTrayModel::Badge::Error);
    // Counted once the two loads at start and the tab's own reached the server.
    const int asked = 3;
    QTRY_COMPARE(h->server.requestCount("GET", "/api/v1/stories/feed"), asked);
    ChatListView *list = screen->listView();
    const QRect row = list->visualRect(screen->rows()->index(1));
    // The button is painted and not a widget, so the click goes to the list's viewport, at the
    // place the delegate names for this row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, UpdatesRowDelegate::retryBox(row).center());
    // Posted: the row goes, and the feed reloads to show the new story.
    QTRY_COMPARE(h->session->storyUploads()->posted(), 1);
    QTRY_COMPARE(h->server.requestCount("GET", "/api/v1/stories/feed"), asked + 1);
    QTRY_VERIFY(screen->rows()->grouped().mine.has_value());

    // A failed one discarded by its button sends nothing.
    stories->failPosts = 1;
    h->session->storyUploads()->post(*h->api, story);
    QTRY_VERIFY(!h->session->storyUploads()->items().isEmpty() &&
                h->session->storyUploads()->items().first()->error.has_value());
    // Measured again, because the earlier row has gone and the feed now holds a story.
    const QRect failed = list->visualRect(screen->rows()->index(1));
    // Its close button names itself when the pointer rests on it.
    const QPoint onDiscard = UpdatesRowDelegate::discardBox(failed).center();
    // Sent by hand, as Qt would raise it only after the pointer had rested for a while. It needs
    // the place in the viewport to find the row and the global one to put the tip.
    QHelpEvent tip(QEvent::ToolTip, onDiscard, list->viewport()->mapToGlobal(onDiscard));
    QApplication::sendEvent(list->viewport(), &tip);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Discard"));
    QToolTip::hideText();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, UpdatesRowDelegate::discardBox(failed).center());
    QVERIFY(h->session->storyUploads()->items().isEmpty());
    // Three posts reached the server: the refused one, its retry and the second refused one. The
    // discard added none.
    QCOMPARE(stories->posts.size(), 3);
}

// The ticker is shared by the whole process and should run only while some arc is being painted.
// The test follows it through rest, a post that hangs, animations switched off and on again, and
// the discard.
void TestStoriesScreens::postingSpinnersTurnOnlyWhileBusy()
{
    startHome();
    h->shell->tabs()->setCurrentIndex(3);
    StoriesFeedScreen *screen = tab();
    QTRY_VERIFY(screen->listView()->isVisible());
    // At rest nothing paints an arc, so no frame is due.
    QTRY_VERIFY(!SpinnerTicker::instance().running());

    // A text story whose post hangs: the own item and its row spin.
    postHanging(QStringLiteral("Hello"));
    QTRY_COMPARE(screen->rows()->rowCount(), 2);
    QCOMPARE(screen->rows()->rowAt(1).kind, UpdatesModel::Kind::Pending);
    QTRY_VERIFY(SpinnerTicker::instance().running());
    // The tray's indicator is read out under its key.
    StoryTrayDelegate trayDelegate;
    const QModelIndex own = screen->tray()->index(0);
    // A delegate created here is enough, as rowParts() is given the rectangle and the index it
    // describes.
    const QList<RowPart> trayParts = trayDelegate.rowParts(screen->trayView()->visualRect(own), own);
    QCOMPARE(trayParts.size(), 1);
    QCOMPARE(trayParts.first().key, QStringLiteral("story-upload-ring"));
    QCOMPARE(trayParts.first().name, QStringLiteral("Posting"));

    // The arc turns: the views repaint by themselves, each picture differs.
    ChatListView *list = screen->listView();
    const QRect row = list->visualRect(screen->rows()->index(1));
    // Compares only the first 80 pixels of the row, where the arc is drawn, so that changes
    // elsewhere in the row do not count.
    const QRect lead(row.left(), row.top(), 80, row.height());
    int paints = 0;
    EventCounter counter(list->viewport(), QEvent::Paint, &paints);
    const QImage before = list->viewport()->grab(lead).toImage();
    // The grab just above sends a paint event itself, so a count of three shows that the view has
    // also repainted without being asked by the test.
    QTRY_VERIFY(paints >= 3);
    QTRY_VERIFY(list->viewport()->grab(lead).toImage() != before);
    int trayPaints = 0;
    EventCounter trayCounter(screen->trayView()->viewport(), QEvent::Paint, &trayPaints);
    QTRY_VERIFY(trayPaints >= 3);

    // While animations are left out the arc stands still and nothing ticks.
    SkeletonList::setAnimationsDisabled(true);
    // Setting the flag is followed by a requested repaint, so that the view paints once under the
    // new setting before the ticker is checked.
    screen->listView()->viewport()->update();
    QTRY_VERIFY(!SpinnerTicker::instance().running());
    const QImage still = list->viewport()->grab(lead).toImage();
    // Gives an arc that was still turning the time to reach another position.
    QTest::qWait(120);
    QCOMPARE(list->viewport()->grab(lead).toImage(), still);
    // Needed for the next step, and also because the setting is static and would reach later
    // tests.
    SkeletonList::setAnimationsDisabled(false);
    screen->listView()->viewport()->update();
    QTRY_VERIFY(SpinnerTicker::instance().running());

    // Once nothing is being posted, the ticking stops by itself.
    h->session->storyUploads()->discard(h->session->storyUploads()->items().first());
    QTRY_COMPARE(screen->rows()->rowCount(), 1);
    QTRY_VERIFY(!SpinnerTicker::instance().running());
}

void TestStoriesScreens::failedPostErrorTakesTwoLines_data()
{
    addThemeRows();
}

// A failed post's error takes a second line before it ends in an ellipsis.
void TestStoriesScreens::failedPostErrorTakesTwoLines()
{
    QFETCH(bool, dark);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    // Runs on an early return as well, so a failed check does not leave the dark theme on.
    const auto restore = qScopeGuard([] { AppTheme::instance().apply(Brightness::Light); });
    const QString refusal =
        QStringLiteral("This update could not be shared because the server refused it: the "
                       "text is longer than the limit for one update, and the picture 📷 "
                       "attached to it could not be read at all.");
    // A route of its own takes the place of failPosts here, so that the refusal can carry this
    // long text.
    h->server.route("POST", "/api/v1/stories", FakeResponse::error(422, "refused", refusal));
    startHome(420, 760);
    h->shell->tabs()->setCurrentIndex(3);
    StoriesFeedScreen *screen = tab();
    PendingStory story;
    story.type = QStringLiteral("text");
    story.body = QStringLiteral("Hello");
    story.background = QStringLiteral("blue");
    h->session->storyUploads()->post(*h->api, story);
    QTRY_VERIFY(!h->session->storyUploads()->items().isEmpty() &&
                h->session->storyUploads()->items().first()->error.has_value());
    QCOMPARE(*h->session->storyUploads()->items().first()->error, refusal);
    ChatListView *list = screen->listView();
    QTRY_VERIFY(list->isVisible());
    const QRect row = list->visualRect(screen->rows()->index(1));
    // The bands of rows holding the error's colour between the title and
    // the retry button: one a line.
    const QImage shot = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor danger = colors().danger;
    const auto isDanger = [&](QRgb pixel) {
        // The differences of the three channels are added up and must stay below 60, so softened
        // edge pixels still count as the error's colour while clearly different ones do not.
        return std::abs(qRed(pixel) - danger.red()) + std::abs(qGreen(pixel) - danger.green()) +
                   std::abs(qBlue(pixel) - danger.blue()) <
               60;
    };
    const qreal ratio = shot.devicePixelRatio();
    // The strip leaves out the first 72 logical pixels of the row and ends 8 short of the retry
    // button, so what is drawn there cannot be taken for a line of the error.
    const int from = int((row.left() + 72) * ratio);
    const int to = int((UpdatesRowDelegate::retryBox(row).left() - 8) * ratio);
    int bands = 0;
    bool inBand = false;
    for (int y = int(row.top() * ratio); y < int((row.bottom() + 1) * ratio); ++y) {
        bool found = false;
        for (int x = from; x < to && !found; ++x)
            found = isDanger(shot.pixel(x, y));
        // Adds one only where a line with the colour follows a line without it. Lines that read
        // no, yes, yes, no, yes give two bands, however tall each band is.
        bands += found && !inBand;
        inBand = found;
    }
    QCOMPARE(bands, 2);
    QVERIFY(saveScreenShot(h->window.get(),
                           QStringLiteral("stories-failed-post-%1").arg(dark ? "dark" : "light")));
}

void TestStoriesScreens::tabScreens_data()
{
    addThemeAndWidthRows(1100, 420);
}

void TestStoriesScreens::tabScreens()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    stories->add(named("m1", "u1", "Ann Lee", "text", {{"view_count", 12}}));
    const QStringList names{"Bartholomew Featherstonehaugh-Wolfeschlegel",
                            "Zoë 🌸",
                            "Chidi",
                            "Dana Scully",
                            "Émile",
                            "Fox",
                            "Greta 🎸 Lindqvist"};
    for (int i = 0; i < names.size(); ++i) {
        // Authors get the ids u2 to u8. The first four are unseen and the last three, from i = 4
        // on, are viewed, so the picture shows both kinds.
        stories->add(named(QStringLiteral("s%1").arg(i), QStringLiteral("u%1").arg(i + 2), names.at(i),
                           "text", {{"viewed", i >= 4}}));
        // A second story for the first author. It must not add a tray item.
        if (i == 0)
            stories->add(named("s0b", "u2", names.at(0)));
    }
    startHome(width, 760);
    stories->failPosts = 1;
    PendingStory failed;
    failed.type = QStringLiteral("image");
    failed.file = QStringLiteral("/nowhere/lake.png");
    failed.mimeType = QStringLiteral("image/png");
    h->session->storyUploads()->post(*h->api, failed);
    h->shell->tabs()->setCurrentIndex(3);
    // The user's own item and one for each of the seven names.
    QTRY_COMPARE(tab()->tray()->rowCount(), 8);
    QTRY_VERIFY(!h->session->storyUploads()->items().isEmpty() &&
                h->session->storyUploads()->items().first()->error.has_value());
    // A second one still on its way: its row and the own item spin.
    postHanging(QStringLiteral("Off to the coast 🌊"));
    QTRY_COMPARE(h->session->storyUploads()->items().size(), 2);
    QTRY_COMPARE(tab()->rows()->rowAt(2).kind, UpdatesModel::Kind::Pending);
    // The posting spinners keep turning: the screen never comes to rest.
    QVERIFY(saveScreenShot(h->window.get(),
                           QStringLiteral("stories-tab-%1-%2").arg(dark ? "dark" : "light").arg(width),
                           ScreenMotion::KeepsMoving));
}

// shown is the expected time on screen in milliseconds. Text and images get 5000. A video gets its
// own length up to one minute, so 59900 stays and 180000 is cut to 60000; a length of 0, meaning
// unknown, gets the whole minute.
void TestStoriesScreens::viewerTimesEachKind_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<qint64>("videoLength");
    QTest::addColumn<qint64>("shown");
    QTest::newRow("text") << "text" << qint64(0) << qint64(5000);
    QTest::newRow("image") << "image" << qint64(0) << qint64(5000);
    QTest::newRow("video 59.9 s") << "video" << qint64(59900) << qint64(59900);
    QTest::newRow("video 60 s") << "video" << qint64(60000) << qint64(60000);
    QTest::newRow("video 3 min") << "video" << qint64(180000) << qint64(60000);
    QTest::newRow("video of unknown length") << "video" << qint64(0) << qint64(60000);
}

void TestStoriesScreens::viewerTimesEachKind()
{
    QFETCH(QString, type);
    QFETCH(qint64, videoLength);
    QFETCH(qint64, shown);
    // Has to precede open(), since the factory takes the length when the viewer creates its
    // player.
    videoMs = videoLength;
    startHome();
    QJsonObject more;
    if (type != QLatin1String("text")) {
        // A picture must really decode, but one byte is enough for a video, as the test player
        // never reads the file.
        const QJsonObject file =
            media->addFile("m1", type == QLatin1String("image") ? pngBytes(QSize(90, 160)) : "v",
                           type == QLatin1String("image") ? "image/png" : "video/mp4");
        more.insert("media", reachable(file, h->server));
    }
    StoryViewScreen *viewer = open({named("s1", "u2", "Bob", type, more)});
    QVERIFY(viewer);
    QTRY_VERIFY(viewer->ready());
    QVERIFY(!viewer->errorText());
    QCOMPARE(viewer->displayMs(), shown);
    QCOMPARE(viewer->progress()->duration(), int(shown));
    QCOMPARE(viewer->progress()->state(), QAbstractAnimation::Running);
    if (type == QLatin1String("video")) {
        // A video that sounds offers "Mute" with the speaker.
        auto *mute = viewer->findChild<QAbstractButton *>(QStringLiteral("story-mute"));
        QVERIFY(mute && mute->isVisible());
        QCOMPARE(mute->toolTip(), QStringLiteral("Mute"));
        // QIcon has no comparison, so both icons are rendered at 24 pixels and the images are
        // compared.
        QCOMPARE(mute->icon().pixmap(24).toImage(),
                 Icons::icon(QStringLiteral("speaker"), Qt::white).pixmap(24).toImage());
    }
    // The last story of the last group closes the viewer when its time ends.
    finishStory(viewer);
    QTRY_VERIFY(!viewerOnTop());
}

// One viewer is led through two groups, and each check starts where the one before it ended, so
// the order of the steps matters. Stories given as a1, a2, b1, b2 are viewed as a2, a1 and then
// b2, b1.
void TestStoriesScreens::viewerStepsByTapsAndKeys()
{
    startHome();
    // The viewer comes and goes by a fade, not by the pages' zoom.
    h->navigator->setAnimated([] { return true; });
    StoryViewScreen *viewer =
        open({named("a1", "u2", "Bob", "text", {{"viewed", true}}), named("a2", "u2", "Bob"),
              named("b1", "u3", "Cleo"), named("b2", "u3", "Cleo", "text", {{"viewed", true}})});
    // Has to be read straight after opening, because a transition can be found only while it is
    // running.
    const TransitionOverlay *fade = TransitionOverlay::running(h->navigator);
    QVERIFY(fade && fade->kind() == TransitionOverlay::Kind::Blend);
    // Bob's group (viewing order a2, a1) starts at its first unseen story.
    QCOMPARE(viewer->index(), 0);
    QCOMPARE(viewer->story().id, QStringLiteral("a2"));
    QTRY_VERIFY(viewer->ready());
    // The left third of this box steps back and the rest steps forward. Later taps use the same
    // rectangle, as the window keeps its size.
    const QRect box = viewer->storyBox();
    // A tap exactly at a third goes forward.
    QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(box.left() + box.width() / 3, box.center().y()));
    QCOMPARE(viewer->story().id, QStringLiteral("a1"));
    // Forward from a group's last story: the next group's first unseen
    // (viewing order b2, b1; b2 is viewed).
    QTest::keyClick(viewer, Qt::Key_Right);
    QCOMPARE(viewer->group(), 1);
    QCOMPARE(viewer->index(), 1);
    QCOMPARE(viewer->story().id, QStringLiteral("b1"));
    QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(box.left() + 10, box.center().y()));
    QCOMPARE(viewer->story().id, QStringLiteral("b2"));
    // Back from a group's first story: the last story of the group before.
    QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(box.left() + 10, box.center().y()));
    QCOMPARE(viewer->group(), 0);
    QCOMPARE(viewer->story().id, QStringLiteral("a1"));
    QTest::keyClick(viewer, Qt::Key_Left);
    QCOMPARE(viewer->story().id, QStringLiteral("a2"));
    // Back from the very first story restarts it without another report.
    QTRY_VERIFY(viewer->ready());
    // A view is reported by a request for the story, which gets() counts. The number is taken just
    // before the restart, so that a rise can be put down to it.
    const int reports = stories->gets("a2");
    // Moves the clock off its start, so that the 0 checked below can come only from a restart.
    viewer->progress()->setCurrentTime(2000);
    QTest::keyClick(viewer, Qt::Key_Left);
    QCOMPARE(viewer->story().id, QStringLiteral("a2"));
    QCOMPARE(viewer->progress()->currentTime(), 0);
    QCOMPARE(stories->gets("a2"), reports);
    // Space holds and releases; the reply field pauses too and keeps the keys.
    QTest::keyClick(viewer, Qt::Key_Space);
    QVERIFY(viewer->held());
    QCOMPARE(viewer->progress()->state(), QAbstractAnimation::Paused);
    QTest::keyClick(viewer, Qt::Key_Space);
    QCOMPARE(viewer->progress()->state(), QAbstractAnimation::Running);
    viewer->replyField()->setFocus();
    QTRY_VERIFY(viewer->replyField()->hasFocus());
    QTRY_COMPARE(viewer->progress()->state(), QAbstractAnimation::Paused);
    // Sent to the field, so the viewer must not act on them: Right would step to a1 and Escape
    // would close the viewer.
    QTest::keyClick(viewer->replyField(), Qt::Key_Right);
    QTest::keyClick(viewer->replyField(), Qt::Key_Escape);
    QCOMPARE(viewerOnTop(), viewer);
    QCOMPARE(viewer->story().id, QStringLiteral("a2"));
    viewer->setFocus();
    QTRY_COMPARE(viewer->progress()->state(), QAbstractAnimation::Running);
    // A long press holds while the button is down.
    QTest::mousePress(viewer, Qt::LeftButton, {}, box.center());
    // Polled, because the hold begins only after the button has been down for a while.
    QTRY_VERIFY(viewer->held());
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, box.center());
    QVERIFY(!viewer->held());
    // The release ends the hold without counting as a tap; a tap in the centre would have stepped
    // forward to a1.
    QCOMPARE(viewer->story().id, QStringLiteral("a2"));
    // The speed counts as the drag is let go: a quick drag that stops
    // before the release neither closes nor steps.
    const QPoint top = box.center() - QPoint(0, 150);
    QTest::mousePress(viewer, Qt::LeftButton, {}, top);
    // The last argument is a delay in milliseconds before the event. 200 pixels in 50 ms is quick,
    // but the pointer then stays at the same place for 250 ms more, so the speed has died away by
    // the release.
    QTest::mouseMove(viewer, top + QPoint(0, 200), 50);
    QTest::mouseMove(viewer, top + QPoint(0, 200), 250);
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, top + QPoint(0, 200), 100);
    QCOMPARE(viewerOnTop(), viewer);
    QCOMPARE(viewer->story().id, QStringLiteral("a2"));
    QVERIFY(!viewer->held());
    // A slow drag flicked downwards at its end closes it.
    QTest::mousePress(viewer, Qt::LeftButton, {}, top);
    // 20 pixels every 300 ms is about 67 pixels a second, too slow to count as a flick.
    for (int step = 1; step <= 5; ++step)
        QTest::mouseMove(viewer, top + QPoint(0, 20 * step), 300);
    // The flick: 60 pixels in 40 ms is 1500 a second, and the button is let go 10 ms later, before
    // that speed is lost.
    QTest::mouseMove(viewer, top + QPoint(0, 160), 40);
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, top + QPoint(0, 160), 10);
    QTRY_VERIFY(!viewerOnTop());
}

void TestStoriesScreens::closingWhileAVideoOpensDropsIt()
{
    startHome();
    const QJsonObject clip = reachable(media->addFile("clip", "v", "video/mp4"), h->server);
    // Set before open(), as initialise() looks at it only on entry.
    TestVideo::holdOpening = true;
    StoryViewScreen *viewer = open({named("v1", "u2", "Bob", "video", {{"media", clip}})});
    QPointer<TestVideo> opening;
    // The QPointer becomes null once the player is deleted, which is how the test sees that
    // closing has freed it.
    QTRY_VERIFY((opening = viewer->findChild<TestVideo *>()) != nullptr);
    QVERIFY(!viewer->ready());
    viewer->closeViewer();
    QTRY_VERIFY(!viewerOnTop());
    // Closing takes the opening player with it; the late opening then
    // touches nothing that is gone (the sanitizers watch).
    QTRY_VERIFY(!opening);
    TestVideo::holdOpening = false;
    // The gate is static and outlives the player, so it can be triggered after the player has
    // gone.
    TestVideo::gate()->trigger();
    QVERIFY(!viewerOnTop());
}

void TestStoriesScreens::movingOnWhileAVideoOpensFreesIt_data()
{
    QTest::addColumn<bool>("opens");
    QTest::newRow("opens late") << true;
    QTest::newRow("fails late") << false;
}

// Here the viewer outlives the opening, unlike in the closing test. Whether the abandoned player
// opens or throws, it must be deleted, and the outcome must not disturb the story now on screen.
void TestStoriesScreens::movingOnWhileAVideoOpensFreesIt()
{
    QFETCH(bool, opens);
    startHome();
    const QJsonObject clip = reachable(media->addFile("clip", "v", "video/mp4"), h->server);
    TestVideo::holdOpening = true;
    StoryViewScreen *viewer =
        open({named("t1", "u2", "Bob"), named("v1", "u2", "Bob", "video", {{"media", clip}})});
    // The viewing order is the reverse of the list, so the video shows first and the text story
    // follows it.
    QCOMPARE(viewer->story().id, QStringLiteral("v1"));
    QPointer<TestVideo> opening;
    QTRY_VERIFY((opening = viewer->findChild<TestVideo *>()) != nullptr);
    QTest::keyClick(viewer, Qt::Key_Right);
    QCOMPARE(viewer->story().id, QStringLiteral("t1"));
    QTRY_VERIFY(viewer->ready());
    // The player that was opening for the story left behind ends either way,
    // while the viewer stays open on the next story.
    TestVideo::holdOpening = false;
    // Chosen only now, which works because the flag is read after the gate has opened.
    TestVideo::failOpening = !opens;
    TestVideo::gate()->trigger();
    QTRY_VERIFY(!opening);
    QCOMPARE(viewerOnTop(), viewer);
    // A text story needs no player, so none may be left in the viewer.
    QVERIFY(!viewer->findChild<TestVideo *>());
    QCOMPARE(viewer->story().id, QStringLiteral("t1"));
}

void TestStoriesScreens::viewReportsSkipOwnStories()
{
    h->conv->addUser({"u2", "Bob"});
    // A group chat turned into a channel that the user owns. Its stories count as the user's own
    // although their author is c9 and not u1.
    const QString channel = h->conv->addGroupChat("News", {"u1"}, "c9");
    h->conv->setChatType(channel, "channel");
    h->conv->updateChat(channel, {{"is_owner", true}});
    startHome();
    // isMyStory() is given the chats store to judge a channel's story, so the channel has to have
    // arrived there before the viewer opens.
    QTRY_VERIFY(h->store->chatById("c9").has_value());
    StoryViewScreen *viewer = open({named("own", "u1", "Ann Lee"), named("bob", "u2", "Bob"),
                                    named("chan", "c9", "News", "text", {{"chat_id", "c9"}})});
    // Own first, then Bob, then the channel, which the user owns.
    QTRY_VERIFY(viewer->ready());
    QCOMPARE(viewer->story().id, QStringLiteral("own"));
    QVERIFY(StoryViewScreen::isMyStory(viewer->story(), QStringLiteral("u1"), h->store.get()));
    QTest::keyClick(viewer, Qt::Key_Right);
    QTRY_COMPARE(stories->gets("bob"), 1);
    // Shown again in one viewing, an unviewed story is reported again.
    QTest::keyClick(viewer, Qt::Key_Left);
    QTest::keyClick(viewer, Qt::Key_Right);
    QTRY_COMPARE(stories->gets("bob"), 2);
    QTest::keyClick(viewer, Qt::Key_Right);
    QCOMPARE(viewer->story().id, QStringLiteral("chan"));
    QTRY_VERIFY(viewer->ready());
    QVERIFY(StoryViewScreen::isMyStory(viewer->story(), QStringLiteral("u1"), h->store.get()));
    // Read last, when both stories have been on screen, the first of them twice.
    QCOMPARE(stories->gets("own"), 0);
    QCOMPARE(stories->gets("chan"), 0);
    viewer->closeViewer();
}

void TestStoriesScreens::replyAndReactions()
{
    startHome();
    StoryViewScreen *viewer =
        open({named("bob", "u2", "Bob"), named("chan", "c7", "News", "text", {{"chat_id", "c7"}})});
    QTRY_VERIFY(viewer->ready());
    viewer->replyField()->setFocus();
    // The blanks at both ends are dropped before sending: the body that arrives is the bare text
    // with its emoji.
    viewer->replyField()->setText(QStringLiteral("  Lovely 🌅 "));
    QTest::keyClick(viewer->replyField(), Qt::Key_Return);
    QTRY_COMPARE(viewer->notice(), std::optional<QString>("Reply sent"));
    QCOMPARE(stories->replies.size(), 1);
    QCOMPARE(stories->replies.first().second,
             (QJsonObject{{"type", "text"}, {"body", "Lovely 🌅"}, {"media_id", QJsonValue::Null}}));
    QVERIFY(viewer->replyField()->text().isEmpty());
    // Leaving the field also ends the pause that its focus causes.
    QTRY_VERIFY(!viewer->replyField()->hasFocus());

    // Like: set at once, also sent as a reply to a person's story.
    QToolButton *like = viewer->findChild<QToolButton *>("story-like");
    QCOMPARE(like->toolTip(), QStringLiteral("Like"));
    like->click();
    QCOMPARE(viewer->story().myReaction, std::optional<QString>(StoryViewScreen::kHeart));
    QCOMPARE(like->toolTip(), QStringLiteral("Unlike"));
    QTRY_COMPARE(viewer->notice(), std::optional<QString>("Reacted " + StoryViewScreen::kHeart));
    // The typed reply was the first and the heart is the second.
    QTRY_COMPARE(stories->replies.size(), 2);
    QCOMPARE(stories->reactions.last(), qMakePair(QStringLiteral("bob"), StoryViewScreen::kHeart));
    // Liking again removes it and sends no reply.
    like->click();
    QTRY_COMPARE(stories->reactions.size(), 2);
    // The fake records a removed reaction as an empty text under the story's id.
    QCOMPARE(stories->reactions.last().second, QString());
    QVERIFY(!viewer->story().myReaction);
    // A refused reaction is rolled back with the server's words.
    stories->failReactions = 1;
    // Does not throw on a refusal: the failure shows as a notice, and the reaction goes back to
    // what it was, here none.
    runSync(viewer->react(QStringLiteral("🔥")));
    QVERIFY(!viewer->story().myReaction);
    QCOMPARE(viewer->notice(), std::optional<QString>("The server stumbled."));
    // Still two, so neither the removal nor the refused reaction sent a reply.
    QCOMPARE(stories->replies.size(), 2);

    // On a channel's story: no reply for a reaction, and a reply goes to the channel.
    QTest::keyClick(viewer, Qt::Key_Right);
    QTRY_VERIFY(viewer->ready());
    runSync(viewer->react(QStringLiteral("👍")));
    QCOMPARE(viewer->story().myReaction, std::optional<QString>("👍"));
    viewer->replyField()->setText(QStringLiteral("Thanks"));
    runSync(viewer->sendReply());
    QCOMPARE(viewer->notice(), std::optional<QString>("Sent to the channel"));
    // The third is the typed "Thanks"; the thumbs-up before it sent nothing to the channel.
    QCOMPARE(stories->replies.size(), 3);
    // A refused reply keeps its text.
    stories->failReplies = 1;
    viewer->replyField()->setText(QStringLiteral("Again"));
    runSync(viewer->sendReply());
    QCOMPARE(viewer->notice(), std::optional<QString>("The server stumbled."));
    QCOMPARE(viewer->replyField()->text(), QStringLiteral("Again"));
    viewer->closeViewer();
}

// Uses two stories of the user's own, so that one delete can be refused, one can leave a story
// behind and the last can empty the viewer.
void TestStoriesScreens::deleteAndViewers()
{
    stories->viewers.insert("own1", QJsonArray{QJsonObject{{"user", FakeStories::author("u2", "Bob")},
                                                           {"viewed_at", "2026-12-15T10:00:00Z"}},
                                               QJsonObject{{"user", FakeStories::author("u3")},
                                                           {"viewed_at", "2026-12-15T10:05:00Z"}}});
    startHome();
    StoryViewScreen *viewer = open({named("own1", "u1", "Ann Lee", "text", {{"view_count", 2}}),
                                    named("own2", "u1", "Ann Lee", "text", {{"viewed", true}})});
    QTRY_VERIFY(viewer->ready());
    // Viewing order: own2, own1; all viewed? own1 is not: it starts there.
    QCOMPARE(viewer->story().id, QStringLiteral("own1"));
    // On the user's own story the count of views is shown and the reply field is not.
    QVERIFY(viewer->findChild<QToolButton *>("story-views")->isVisible());
    QVERIFY(!viewer->replyField()->isVisible());

    // Started without waiting, since showViewers() holds the story for as long as the sheet is
    // open and the test has to work on the sheet in the meantime.
    runDetached(viewer->showViewers(), "test", "viewers");
    QDialog *sheet = h->waitForDialog("story-viewers");
    QVERIFY(sheet);
    QVERIFY(viewer->held());
    QLabel *heading = sheet->findChild<QLabel *>("story-viewers-heading");
    QTRY_COMPARE(heading->text(), QStringLiteral("Viewed by 2"));
    // The spinner that stood while loading is gone; each viewer leads with
    // an avatar of radius 18.
    QVERIFY(!sheet->findChild<QWidget *>("story-viewers-loading")->isVisible());
    auto *viewerList = sheet->findChild<QListWidget *>("story-viewers-list");
    QCOMPARE(viewerList->count(), 2);
    for (int row = 0; row < viewerList->count(); ++row) {
        auto *avatar = viewerList->itemWidget(viewerList->item(row))->findChild<ChatAvatar *>();
        QVERIFY(avatar);
        QCOMPARE(avatar->sizeHint(), QSize(36, 36));
    }
    QVERIFY(saveScreenShot(sheet, QStringLiteral("stories-viewers")));
    sheet->reject();
    QTRY_VERIFY(!viewer->held());

    // Deleting asks first; a refusal keeps the story.
    stories->failDeletes = 1;
    runDetached(viewer->deleteCurrent(), "test", "delete");
    QDialog *ask = h->waitForDialog("story-delete-dialog");
    QVERIFY(ask);
    ask->findChild<QPushButton *>("story-delete-confirm")->click();
    QTRY_COMPARE(viewer->notice(), std::optional<QString>("The server stumbled."));
    // The hold taken for the question ends after a refusal too; otherwise the story would stand
    // still.
    QVERIFY(!viewer->held());
    QCOMPARE(viewer->groups().first().stories.size(), 2);
    // Confirmed: gone from the group, the viewer shows the one left.
    runDetached(viewer->deleteCurrent(), "test", "delete");
    ask = h->waitForDialog("story-delete-dialog");
    ask->findChild<QPushButton *>("story-delete-confirm")->click();
    QTRY_COMPARE(stories->deleted, QStringList{"own1"});
    QTRY_COMPARE(viewer->groups().first().stories.size(), 1);
    // own1 was last in the viewing order own2, own1, so its removal leads back to the story before
    // it.
    QCOMPARE(viewer->story().id, QStringLiteral("own2"));
    // Deleting the only story left closes the viewer.
    runDetached(viewer->deleteCurrent(), "test", "delete");
    ask = h->waitForDialog("story-delete-dialog");
    ask->findChild<QPushButton *>("story-delete-confirm")->click();
    QTRY_VERIFY(!viewerOnTop());
    QCOMPARE(stories->deleted, (QStringList{"own1", "own2"}));
}

void TestStoriesScreens::ringOnTheChatListOpensTheStories()
{
    const QString bob = startWithBobsStory();
    QVERIFY(!bob.isEmpty());
    ChatListView *view = h->list()->view();
    const QModelIndex index = h->shown()->index(h->rowOf(bob), 0);
    // The avatar is painted by the delegate, which is asked where it lies in this row.
    const QRectF avatar = h->list()->delegate()->avatarBox(view->visualRect(index));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, avatar.center().toPoint());
    QTRY_VERIFY(viewerOnTop());
    QCOMPARE(viewerOnTop()->story().id, QStringLiteral("b1"));
    // Counted once the two loads at start reached the server.
    const int asked = 2;
    QTRY_COMPARE(h->server.requestCount("GET", "/api/v1/stories/feed"), asked);
    viewerOnTop()->closeViewer();
    QTRY_COMPARE(h->server.requestCount("GET", "/api/v1/stories/feed"), asked + 1);
    QTRY_VERIFY(!viewerOnTop());
    // The ring is the row's one button for the keyboard and assistive tools.
    const QList<RowPart> parts = PaintedRows::of(view)->partsOf(index);
    QCOMPARE(parts.size(), 1);
    QCOMPARE(parts.first().key, QStringLiteral("chat-row-story"));
    QCOMPARE(index.data(ChatListModel::KeyRole).toString(), "chat-row-" + bob);
    // The number is the position in the list of parts, so 0 presses the ring, the only part of
    // this row.
    QVERIFY(PaintedRows::of(view)->press(index, 0));
    QTRY_VERIFY(viewerOnTop());
    viewerOnTop()->closeViewer();
    QTRY_VERIFY(!viewerOnTop());
    // The rest of the row still opens the chat.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    // The centre of the row lies outside the avatar, so no viewer may open there.
    QVERIFY(!viewerOnTop());
}

// In the archive a ringed avatar opens the stories as well, not the chat.
void TestStoriesScreens::ringInTheArchiveOpensTheStories()
{
    const QString bob = startWithBobsStory();
    QVERIFY(!bob.isEmpty());
    // Has to be finished before the screen is created, so that the chat is in the archive when it
    // loads.
    runSync(h->store->updateChatPreferences(bob, true));
    auto *archive = new ArchivedChatsScreen();
    PopupRouting::openScreen(h->list(), archive);
    QTRY_VERIFY(archive->loaded());
    QCOMPARE(archive->model()->rowCount(), 1);
    ChatListView *view = archive->view();
    const QModelIndex index = archive->model()->index(0, 0);
    QCOMPARE(index.data(ChatListModel::KeyRole).toString(), "archived-row-" + bob);
    auto *rows = qobject_cast<ChatRowDelegate *>(view->itemDelegate());
    QVERIFY(rows);
    const QRect row = view->visualRect(index);
    // The archive's rows use the same delegate class as the chat list, so the avatar is found in
    // the same way.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rows->avatarBox(row).center().toPoint());
    QTRY_VERIFY(viewerOnTop());
    QCOMPARE(viewerOnTop()->story().id, QStringLiteral("b1"));
    // The popup stays open behind the viewer.
    QVERIFY(archive->isVisible());
}

// The message requests and the local chats of search are chat rows too: a
// ringed avatar there opens the stories, not the chat.
void TestStoriesScreens::ringInRequestsAndSearchOpensTheStories()
{
    const QString bob = startWithBobsStory();
    QVERIFY(!bob.isEmpty());
    // A failed check in a lambda returns from the lambda alone, so the caller has to ask
    // afterwards whether the test has failed. The same steps serve the requests and the search.
    const auto pressRing = [](ChatListView *view, const QModelIndex &index) {
        const QList<RowPart> parts = PaintedRows::of(view)->partsOf(index);
        // The click goes to the rectangle the view reports for the ring, so one helper suits rows
        // of different layouts.
        QVERIFY(!parts.isEmpty());
        QCOMPARE(parts.first().key, QStringLiteral("chat-row-story"));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, parts.first().rect.center());
        QTRY_VERIFY(viewerOnTop());
        QCOMPARE(viewerOnTop()->story().id, QStringLiteral("b1"));
        viewerOnTop()->closeViewer();
        QTRY_VERIFY(!viewerOnTop());
    };

    h->conv->requestChats = QJsonArray{h->conv->chatJson(bob, "u1")};
    auto *requests = new MessageRequestsScreen();
    PopupRouting::openScreen(h->list(), requests);
    QTRY_COMPARE(requests->body(), MessageRequestsScreen::Body::List);
    pressRing(requests->view(), requests->view()->model()->index(0, 0));
    // Without this the test would go on to the search after a failure among the requests.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(requests->isVisible());
    PopupRouting::closeDesktopPopups();

    // The setting belongs to a process-wide object, so it is switched back at the end.
    HomeSignals::instance().setPaneSearch(true);
    SearchScreen *search = nullptr;
    QTRY_VERIFY((search = h->shell->findChild<SearchScreen *>()) != nullptr);
    search->field()->setText(QStringLiteral("Bob"));
    // QLineEdit emits textEdited only for what a user types and not for setText(), so the signal
    // is sent by hand to stand for typing.
    emit search->field()->textEdited(search->field()->text());
    // The row number is negative until the result is in the list.
    QTRY_VERIFY(search->results()->rowOfKey("local-chat-" + bob) >= 0);
    pressRing(search->view(), search->results()->index(search->results()->rowOfKey("local-chat-" + bob), 0));
    HomeSignals::instance().setPaneSearch(false);
}

void TestStoriesScreens::viewerScreens_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("width");
    for (const char *type : {"text", "image", "video", "failed"}) {
        // Theme and width are paired, not crossed: each of the four kinds is taken once light at
        // 1100 and once dark at 420, eight pictures in all.
        QTest::newRow(QByteArray(type) + "-wide") << QString(type) << false << 1100;
        QTest::newRow(QByteArray(type) + "-narrow") << QString(type) << true << 420;
    }
}

void TestStoriesScreens::viewerScreens()
{
    QFETCH(QString, type);
    QFETCH(bool, dark);
    QFETCH(int, width);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    startHome(width, 760);
    QJsonObject more{{"body", "Morning swim at the lake 🌅 — the water was colder than it looked"}};
    QString kind = type;
    if (type == QLatin1String("image"))
        more.insert("media", reachable(media->addFile("viewer-photo",
                                                      pngBytes(QSize(360, 640), QColor(0x3D, 0x8B, 0xFD)),
                                                      "image/png"),
                                       h->server));
    if (type == QLatin1String("video"))
        more.insert("media", reachable(media->addFile("m2", "v", "video/mp4"), h->server));
    if (type == QLatin1String("failed")) {
        kind = QStringLiteral("image");
        // The bytes are no picture, and the address is then pointed at a path nothing was added
        // under, so the viewer has to end in its error state.
        QJsonObject gone = media->addFile("m3", "not a picture", "image/png");
        gone.insert("url", h->server.url("/missing.png").toString());
        more.insert("media", gone);
    }
    // Viewing order is the reverse of the feed's: s1 shows first.
    StoryViewScreen *viewer = open({named("s2", "u2", "Bartholomew Featherstonehaugh 🎸"),
                                    named("s1", "u2", "Bartholomew Featherstonehaugh 🎸", kind, more)});
    QCOMPARE(viewer->story().id, QStringLiteral("s1"));
    // A story that could not be loaded counts as ready as well, so the same wait serves all four
    // kinds.
    QTRY_VERIFY(viewer->ready());
    QCOMPARE(viewer->errorText().has_value(), type == QLatin1String("failed"));
    // Stops the progress bar and keeps the viewer from moving on to s2 while the picture is taken.
    viewer->hold(true);
    QVERIFY(saveScreenShot(
        h->window.get(),
        QStringLiteral("stories-viewer-%1-%2-%3").arg(type, dark ? "dark" : "light").arg(width)));
    viewer->closeViewer();
}

namespace {

// The layout of the row of a message in the open thread.
std::shared_ptr<const BubbleLayout> layoutOf(ChatThreadScreen *screen, const QString &messageId)
{
    // Goes through the rows for the message and asks the delegate for the geometry at the present
    // width of the viewport, so the result fits what is on screen.
    TimelineModel *model = screen->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row);
        const RowGeometry g = screen->delegate()->geometry(index, screen->view()->viewport()->width());
        // The layout is tested first, so the message is looked at only for rows that have a
        // bubble.
        if (g.layout && model->messageAt(row)->id == messageId)
            return g.layout;
    }
    // Null while the row is not there yet, so a polled condition has to test the pointer before
    // using it.
    return nullptr;
}

} // namespace

void TestStoriesScreens::quotesFetchOncePerStory()
{
    h->conv->addUser({"u2", "Bob"});
    const QString bob = h->conv->addDirectChat("u1", "u2");
    stories->addHidden(named("s1", "u1", "Ann Lee", "text", {{"background", "teal"}}));
    QStringList replies;
    // All ten messages point at the same story, so a fetch for each message would show up as ten
    // requests instead of one.
    for (int i = 0; i < 10; ++i)
        replies << h->conv
                       ->addMessage(bob, "u2", QStringLiteral("Reply %1").arg(i),
                                    {{"reply_to_story_id", "s1"}})
                       .value("id")
                       .toString();
    // Put into an address as it stands, this id would lead to another path because of its slashes
    // and dots. The raw path is compared further down.
    const QString goneReply =
        h->conv->addMessage(bob, "u2", "About that one", {{"reply_to_story_id", "gone/../x"}})
            .value("id")
            .toString();
    startHome();
    h->clickRow(bob);
    ChatThreadScreen *screen = nullptr;
    // The ten replies and the one with the odd id make eleven; the model may hold other rows
    // besides.
    QTRY_VERIFY((screen = h->window->findChild<ChatThreadScreen *>()) && screen->model()->rowCount() >= 11);
    QTRY_VERIFY(layoutOf(screen, replies.first()) &&
                layoutOf(screen, replies.first())->storyQuote.state == StoryQuotes::State::Found);
    // Ten quotes of one story: one fetch.
    QCOMPARE(stories->gets("s1"), 1);
    for (const QString &id : replies)
        QCOMPARE(layoutOf(screen, id)->quoteAuthor, QStringLiteral("Status · Ann Lee"));
    // The story was created without a body, so this is the fake's default text for the author u1.
    QCOMPARE(layoutOf(screen, replies.first())->quoteText->text(), QStringLiteral("Hello from u1"));
    // Someone else's id is one path segment, and a 404 stays gone.
    QTRY_VERIFY(layoutOf(screen, goneReply)->storyQuote.state == StoryQuotes::State::Gone);
    QCOMPARE(h->server.requests("GET", "/api/v1/stories/{id}").last().rawPath,
             QByteArray("/api/v1/stories/gone%2F..%2Fx"));
    std::shared_ptr<const BubbleLayout> gone = layoutOf(screen, goneReply);
    QCOMPARE(gone->quoteAuthor, QStringLiteral("Status"));
    QCOMPARE(gone->quoteText->text(), QStringLiteral("No longer available"));
    // Two entries, s1 and the missing story. The ten quotes share one, and a story that was not
    // found is kept as well.
    QCOMPARE(h->session->storyQuotes()->size(), 2);
    // However many stories are quoted, each is fetched once while the
    // account is served.
    StoryQuotes *quotes = h->session->storyQuotes();
    // quote() returns the state known so far and, for an id it has not met, starts the fetch.
    for (int i = 0; i < 300; ++i)
        quotes->quote(*h->api, QStringLiteral("many-%1").arg(i));
    QTRY_COMPARE(stories->gets(QStringLiteral("many-299")), 1);
    const auto allSettled = [&] {
        // Each poll asks for all 300 again. That sends nothing new for an id already known, as the
        // count for many-0 shows afterwards.
        for (int i = 0; i < 300; ++i)
            if (quotes->quote(*h->api, QStringLiteral("many-%1").arg(i)).state == StoryQuotes::State::Waiting)
                return false;
        return true;
    };
    QTRY_VERIFY(allSettled());
    QCOMPARE(quotes->quote(*h->api, QStringLiteral("s1")).state, StoryQuotes::State::Found);
    // 300 new stories and the two from before, so nothing was pushed out to make room.
    QCOMPARE(quotes->size(), 302);
    QCOMPARE(stories->gets(QStringLiteral("many-0")), 1);
    QCOMPARE(stories->gets("s1"), 1);

    // A tap on the gone quote says so; on the found one it opens the story.
    TimelineView *view = screen->view();
    // Finds the row by its message and clicks the centre of its quote. Without a matching row
    // nothing is clicked, and the check that follows the call fails.
    const auto tapQuote = [&](const QString &messageId) {
        TimelineModel *model = screen->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row);
            if (model->messageAt(row)->id != messageId)
                continue;
            // The row has to be in view before it is measured, or the click could land outside the
            // viewport.
            view->scrollTo(index);
            const RowGeometry g = screen->delegate()->geometry(index, view->viewport()->width());
            const QRect rect = view->visualRect(index);
            // Three offsets are added up: the row in the viewport, the bubble in the row and the
            // quote in the bubble.
            const QPointF at = rect.topLeft() + g.bubble.topLeft() + g.layout->quoteRect.center();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at.toPoint());
            return;
        }
    };
    tapQuote(goneReply);
    QTRY_COMPARE(h->snackText(), QStringLiteral("This status is no longer available."));
    tapQuote(replies.last());
    QTRY_VERIFY(viewerOnTop());
    QCOMPARE(viewerOnTop()->story().id, QStringLiteral("s1"));
    viewerOnTop()->closeViewer();
    // The viewer opened with the story the quote already had, and as it is the user's own no view
    // was reported, so the count has not moved.
    QCOMPARE(stories->gets("s1"), 1);

    // The painted quote is a part of its row, with its element key, where
    // assistive tools and the keyboard reach it.
    {
        TimelineModel *model = screen->model();
        int row = 0;
        while (model->messageAt(row)->id != replies.last())
            ++row;
        const QModelIndex index = model->index(row);
        view->scrollTo(index);
        const QRect rect = view->visualRect(index);
        const RowGeometry g = screen->delegate()->geometry(index, view->viewport()->width());
        const QList<RowPart> parts = screen->delegate()->rowParts(rect, index);
        const auto quote = std::find_if(parts.cbegin(), parts.cend(), [](const RowPart &part) {
            return part.key == QStringLiteral("story-quote");
        });
        QVERIFY(quote != parts.cend());
        QCOMPARE(quote->kind, RowPart::Kind::Button);
        // The name joins the quote's two painted lines, the author and the text, with a comma.
        QCOMPARE(quote->name, QStringLiteral("Status · Ann Lee, Hello from u1"));
        // The part covers the very point that tapQuote() clicks, so a press by an assistive tool
        // and a tap with the mouse mean the same area.
        QVERIFY(quote->rect.contains(
            (rect.topLeft() + g.bubble.topLeft() + g.layout->quoteRect.center()).toPoint()));
    }

    // What the viewer changes stays with the quote: a like is there when the
    // story is opened again, and a story deleted there reads as gone.
    tapQuote(replies.last());
    QTRY_VERIFY(viewerOnTop());
    runSync(viewerOnTop()->react(StoryViewScreen::kHeart));
    QCOMPARE(stories->reactions.last(), qMakePair(QStringLiteral("s1"), StoryViewScreen::kHeart));
    viewerOnTop()->closeViewer();
    QTRY_VERIFY(!viewerOnTop());
    tapQuote(replies.last());
    QTRY_VERIFY(viewerOnTop());
    QCOMPARE(viewerOnTop()->story().myReaction, std::optional<QString>(StoryViewScreen::kHeart));
    runDetached(viewerOnTop()->deleteCurrent(), "test", "delete");
    QDialog *ask = h->waitForDialog("story-delete-dialog");
    QVERIFY(ask);
    ask->findChild<QPushButton *>("story-delete-confirm")->click();
    QTRY_VERIFY(!viewerOnTop());
    QCOMPARE(stories->deleted, QStringList{"s1"});
    QTRY_COMPARE(quotes->quote(*h->api, QStringLiteral("s1")).state, StoryQuotes::State::Gone);
    QTRY_COMPARE(layoutOf(screen, replies.first())->quoteText->text(), QStringLiteral("No longer available"));
    // Still the one fetch from the beginning: the like and the deletion reached the kept story
    // directly and were not read back from the server.
    QCOMPARE(stories->gets("s1"), 1);

    // A switch or sign-out empties the cache.
    h->session->storyQuotes()->clear();
    QCOMPARE(h->session->storyQuotes()->size(), 0);
}

void TestStoriesScreens::quoteScreens_data()
{
    addThemeAndWidthRows(1100, 420);
}

void TestStoriesScreens::quoteScreens()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    h->conv->addUser({"u2", "Bob"});
    const QString bob = h->conv->addDirectChat("u1", "u2");
    // Four kinds of quote share one picture: a text with a background, a photo, a video without a
    // media record and a story that does not exist. The photo and the video have an empty body, so
    // their quotes have no words of the author to show.
    stories->addHidden(
        named("t1", "u1", "Ann Lee", "text", {{"background", "teal"}, {"body", "Sunrise 🌅 run"}}));
    const QJsonObject photo = reachable(
        media->addFile("qp", pngBytes(QSize(60, 90), QColor(0xEC, 0x5F, 0xA4)), "image/png"), h->server);
    stories->addHidden(named("p1", "u2", "Bob", "image", {{"media", photo}, {"body", ""}}));
    stories->addHidden(named("v1", "u2", "Bob", "video", {{"body", ""}}));
    h->conv->addMessage(bob, "u2", "That looks cold!", {{"reply_to_story_id", "t1"}});
    h->conv->addMessage(bob, "u1", "Nice photo", {{"reply_to_story_id", "p1"}});
    h->conv->addMessage(bob, "u1", "Great clip", {{"reply_to_story_id", "v1"}});
    // No story with this id is added, so this quote cannot be filled.
    h->conv->addMessage(bob, "u2", "Where did it go?", {{"reply_to_story_id", "missing"}});
    startHome(width, 760);
    h->clickRow(bob);
    ChatThreadScreen *screen = nullptr;
    QTRY_VERIFY((screen = h->window->findChild<ChatThreadScreen *>()) && screen->model()->rowCount() >= 4);
    QTRY_COMPARE(stories->gets("missing"), 1);
    // The picture is taken only after all four stories have been asked for, each exactly once.
    QTRY_VERIFY(stories->gets("v1") == 1 && stories->gets("p1") == 1 && stories->gets("t1") == 1);
    QVERIFY(saveScreenShot(h->window.get(),
                           QStringLiteral("stories-quotes-%1-%2").arg(dark ? "dark" : "light").arg(width)));
}

// The counter appears from the 601st character and posting stops at the 701st. over stands for the
// warning colour of the counter, which goes together with a text that is too long.
void TestStoriesScreens::composerLimits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("postable");
    QTest::addColumn<bool>("counter");
    QTest::addColumn<bool>("over");
    QTest::newRow("600 shows no counter") << QString(600, 'a') << true << false << false;
    QTest::newRow("601 shows the counter") << QString(601, 'a') << true << true << false;
    QTest::newRow("700 exactly") << QString(700, 'a') << true << true << false;
    QTest::newRow("701 is over") << QString(701, 'a') << false << true << true;
    // Each of these emoji takes two UTF-16 units, so the QString has a size of 1400. The row
    // passes only if code points are counted.
    QTest::newRow("700 outside the basic plane")
        << QStringLiteral("🌅").repeated(700) << true << true << false;
    // The text is not empty, but nothing would be left of it after trimming.
    QTest::newRow("only blanks") << QStringLiteral("  \n\t ") << false << false << false;
}

void TestStoriesScreens::composerLimits()
{
    QFETCH(QString, text);
    QFETCH(bool, postable);
    QFETCH(bool, counter);
    QFETCH(bool, over);
    startHome();
    // The first two arguments would name a channel. The last one decides whether the picker opens
    // at once, which is not wanted for a text.
    auto *composer = new NewStoryScreen(std::nullopt, std::nullopt, false);
    h->navigator->push(composer);
    composer->textField()->setPlainText(text);
    QCOMPARE(composer->canSend(), postable);
    QCOMPARE(composer->findChild<QToolButton *>("story-post")->isEnabled(), postable);
    QLabel *count = composer->findChild<QLabel *>("story-text-counter");
    QCOMPARE(count->isVisible(), counter);
    // The colour in the style sheet is the only sign of the warning that the test can read.
    QCOMPARE(count->styleSheet().contains("#ffb4ab"), over);
    // Sized in pixels like every other text of the app.
    count->ensurePolished();
    QCOMPARE(count->font().pixelSize(), 12);
    // The size falls in steps as the text grows: 30 below 60 characters, 24 from 60 to 199 and 18
    // from 200 on. These calls do not depend on the data row.
    QCOMPARE(NewStoryScreen::textPointSize(59), 30);
    QCOMPARE(NewStoryScreen::textPointSize(60), 24);
    QCOMPARE(NewStoryScreen::textPointSize(199), 24);
    QCOMPARE(NewStoryScreen::textPointSize(200), 18);
}

void TestStoriesScreens::textStoriesSpaceTheirLinesAndScroll()
{
    // Laid out, a body's lines stand 1.3 times as far apart as the font's.
    const QFont font = AppTheme::font(24, QFont::DemiBold);
    const QString threeLines = QStringLiteral("one\ntwo 🌅\nthree");
    // The measure to compare with: the same text, font and width in a document with plain line
    // spacing. The margin is taken out because it would add the same amount to any spacing and
    // blur the ratio.
    QTextDocument plain;
    plain.setDocumentMargin(0);
    plain.setDefaultFont(font);
    plain.setPlainText(threeLines);
    plain.setTextWidth(400);
    const qreal ratio = StoryText::layout(threeLines, font, 400)->size().height() / plain.size().height();
    // Spacing of 1.3 on each line gives 1.3 for the whole height as well. The tolerance leaves
    // room for rounded line heights.
    QVERIFY2(qAbs(ratio - 1.3) < 0.06, qPrintable(QString::number(ratio)));

    startHome();
    // The composer's lines too, those set at once and those typed.
    auto *composer = new NewStoryScreen(std::nullopt, std::nullopt, false);
    h->navigator->push(composer);
    QTextEdit *field = composer->textField();
    field->setPlainText(QStringLiteral("one\ntwo"));
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    // The first two lines were set at once and the third is typed, so the format has to reach a
    // block that Return creates.
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClicks(field, QStringLiteral("three"));
    QCOMPARE(field->document()->blockCount(), 3);
    for (QTextBlock block = field->document()->begin(); block.isValid(); block = block.next()) {
        QCOMPARE(block.blockFormat().lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
        // With a proportional height the value is a percentage, so 130 stands for 1.3 lines.
        QCOMPARE(qRound(block.blockFormat().lineHeight()), 130);
        // The mask leaves out vertical flags, so only the centring across the line is compared.
        QCOMPARE(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }
    h->navigator->pop();

    // In the viewer a body taller than its area scrolls; a short one stays.
    const QString longBody = QStringLiteral("A long walk by the sea 🌊 ").repeated(40);
    StoryViewScreen *viewer = open({named("t1", "u2", "Bob", "text", {{"body", longBody}})});
    QVERIFY(viewer);
    // Held so that the story does not run out while pictures of it are being compared.
    viewer->hold(true);
    const QRect box = viewer->storyBox();
    // Only the middle third of the story is compared. With a height of 600 that is the part from
    // 200 to 400, so changes near the top or the bottom do not count.
    const QRect middle = box.adjusted(0, box.height() / 3, 0, -box.height() / 3);
    const QImage top = viewer->grab(middle).toImage();
    QTest::keyClick(viewer, Qt::Key_Down);
    const QImage scrolled = viewer->grab(middle).toImage();
    QVERIFY(scrolled != top);
    // A wheel notch is 120 in these units, so 240 is two notches upwards, enough to undo one press
    // of Down.
    QWheelEvent wheelUp(QPointF(box.center()), QPointF(viewer->mapToGlobal(box.center())), {}, QPoint(0, 240),
                        Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewer, &wheelUp);
    QCOMPARE(viewer->grab(middle).toImage(), top);
    viewer->closeViewer();
    QTRY_VERIFY(!viewerOnTop());
    // The window has not changed its size, so the same middle part fits the second viewer.
    viewer = open({named("t2", "u3", "Cleo", "text", {{"body", "Short"}})});
    QVERIFY(viewer);
    viewer->hold(true);
    const QImage shortBody = viewer->grab(middle).toImage();
    QTest::keyClick(viewer, Qt::Key_Down);
    QCOMPARE(viewer->grab(middle).toImage(), shortBody);
    viewer->closeViewer();
}

void TestStoriesScreens::composerQueuesWhatItMade()
{
    QTemporaryDir dir;
    const QString photo = dir.filePath("lake.png");
    {
        // The inner scope closes the file, which writes it out before the composer reads it.
        QFile file(photo);
        file.open(QIODevice::WriteOnly);
        file.write(pngBytes(QSize(120, 200), Qt::darkCyan));
    }
    startHome();
    // A photo with an empty caption: no body, no background.
    FilePicking::setPicker([photo](FilePicking::Request) -> QCoro::Task<QStringList> { co_return {photo}; });
    auto *composer = new NewStoryScreen(std::nullopt, std::nullopt, true);
    h->navigator->push(composer);
    // Nothing calls pick() here: the third argument, true, makes the composer ask for a file by
    // itself.
    QTRY_VERIFY(composer->file().has_value());
    QVERIFY(composer->canSend());
    QVERIFY(saveScreenShot(h->window.get(), QStringLiteral("stories-composer-photo")));
    // Sending closes the composer and deletes it. The guarded pointer shows when that has
    // happened, and the plain one may be given a new screen afterwards.
    QPointer<NewStoryScreen> gone(composer);
    composer->send();
    QTRY_VERIFY(!gone);
    QTRY_COMPARE(h->session->storyUploads()->posted(), 1);
    // Compared as raw text, which also fixes the order of the fields and the explicit null for an
    // empty caption. The media id is chosen during the upload, so only the beginning is compared.
    QVERIFY(stories->posts.last().body.startsWith("{\"type\":\"image\",\"body\":null,\"media_id\":\""));
    QVERIFY(!stories->posts.last().body.contains("background"));

    // A channel's text story: its heading and note, and its channel id.
    composer = new NewStoryScreen(QStringLiteral("c9"), QStringLiteral("Morning News 📰"), false);
    h->navigator->push(composer);
    QCOMPARE(composer->findChild<QLabel *>("story-heading")->accessibleName(),
             QStringLiteral("Update · Morning News 📰"));
    QLabel *subscribers = composer->findChild<QLabel *>("story-subscribers");
    QVERIFY(subscribers);
    // Fonts from a style sheet are applied when a widget is polished, so this has to come before
    // the size is read.
    subscribers->ensurePolished();
    QCOMPARE(subscribers->font().pixelSize(), 13);
    QVERIFY(!composer->findChild<QToolButton *>("story-audience"));
    // Two presses lead from the first colour to the one that is sent as "teal" below.
    for (int i = 0; i < 2; ++i)
        composer->findChild<QToolButton *>("story-colour")->click();
    composer->textField()->setPlainText(QStringLiteral("  Big news  "));
    QVERIFY(saveScreenShot(h->window.get(), QStringLiteral("stories-composer-channel")));
    composer->send();
    QTRY_COMPARE(h->session->storyUploads()->posted(), 2);
    // The channel is recorded apart from the body, whose fields are compared in full below and do
    // not include it.
    QCOMPARE(stories->posts.last().channelId, std::optional<QString>("c9"));
    QCOMPARE(
        stories->posts.last().body,
        QByteArray("{\"type\":\"text\",\"body\":\"Big news\",\"media_id\":null,\"background\":\"teal\"}"));
}

// One composer goes through a photo, a video that is too long, a text file and a video of exactly
// a minute. A refused pick must leave the earlier choice in place.
void TestStoriesScreens::composerRefusesLongVideos()
{
    QTemporaryDir dir;
    const QString photo = dir.filePath("lake.png");
    const QString clip = dir.filePath("clip.mp4");
    const QString notes = dir.filePath("notes.txt");
    for (const auto &[path, bytes] :
         {std::pair{photo, pngBytes(QSize(40, 40))}, std::pair{clip, QByteArray(512, 'v')},
          std::pair{notes, QByteArray("hello")}}) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    startHome();
    // The picker captures this by reference, so assigning a new path decides what the following
    // pick() gets.
    QString next = photo;
    FilePicking::setPicker([&next](FilePicking::Request) -> QCoro::Task<QStringList> { co_return {next}; });
    // Answers in seconds. The clip is mere filler with no length to read, so the probe has to be
    // replaced. The photo is accepted under the same answer, so the limit applies to videos only.
    MediaUploader::setProbeDuration([](QString) -> QCoro::Task<std::optional<qint64>> { co_return 61; });
    auto *composer = new NewStoryScreen(std::nullopt, std::nullopt, false);
    h->navigator->push(composer);
    runSync(composer->pick());
    QCOMPARE(composer->file(), std::optional<QString>(photo));
    // A 61-second video is refused; the photo stays.
    next = clip;
    runSync(composer->pick());
    QCOMPARE(
        composer->errorText(),
        std::optional<QString>("Videos can be at most 1 minute — this one is 1:01. Trim it and try again."));
    QCOMPARE(composer->file(), std::optional<QString>(photo));
    // Not a photo or video.
    next = notes;
    runSync(composer->pick());
    QCOMPARE(composer->errorText(), std::optional<QString>("Pick a photo or a video."));
    // Exactly a minute plays as a muted loop.
    MediaUploader::setProbeDuration([](QString) -> QCoro::Task<std::optional<qint64>> { co_return 60; });
    next = clip;
    runSync(composer->pick());
    QCOMPARE(composer->file(), std::optional<QString>(clip));
    QVERIFY(!composer->errorText());
    // The cast is valid because init() has set a factory that makes a TestVideo for each video.
    auto *video = static_cast<TestVideo *>(composer->preview());
    QVERIFY(video && video->loops && video->plays == 1);
    // Silence comes from the volume, which the test player starts at 1.
    QCOMPARE(video->volume(), 0.0);
    QVERIFY(saveScreenShot(h->window.get(), QStringLiteral("stories-composer-video")));
    // The caption may be empty and holds up to 1024 code points.
    QVERIFY(composer->canSend());
    // 1024 of these emoji have a QString size of 2048, so the row of checks passes only when code
    // points are counted.
    composer->captionField()->setPlainText(QStringLiteral("🌅").repeated(1024));
    QVERIFY(composer->canSend());
    QVERIFY(composer->findChild<QLabel *>("story-caption-counter")->isVisible());
    // One code point more than allowed. Neither canSend() nor the button may let it through.
    composer->captionField()->setPlainText(QStringLiteral("🌅").repeated(1025));
    QVERIFY(!composer->canSend());
    QVERIFY(!composer->findChild<QToolButton *>("story-post")->isEnabled());
    // Writing text instead drops the media and keeps the text.
    composer->clearMedia();
    QVERIFY(!composer->file());
    QVERIFY(!composer->preview());
    // 61 seconds are one minute and one second, and the seconds are filled up to two digits.
    QCOMPARE(NewStoryScreen::clock(61), QStringLiteral("1:01"));
}

// Creates the application object that widgets need and runs each private slot as a test, apart
// from init(), cleanup() and the _data functions.
QTEST_MAIN(TestStoriesScreens)
#include "tst_stories_screens.moc"
