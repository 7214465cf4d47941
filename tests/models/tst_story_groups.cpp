// The stories' shared vocabulary: grouping the feed by author, the named
// backgrounds, the ring's sweep, what the Updates rows and tray say, and the
// feed keeping only its newest answer.
#include "FakeServer.h"
#include "FakeStories.h"
#include "TestUtil.h"
#include "core/Async.h"
#include "core/net/ApiService.h"
#include "core/text/TextClock.h"
#include "models/StoryGroup.h"
#include "models/StoryTrayModel.h"
#include "models/UpdatesModel.h"
#include "net/tst_api_fixture.h"
#include "services/stories/StoryFeed.h"
#include "widgets/avatar/StoryBackgrounds.h"
#include "widgets/avatar/StoryRing.h"

#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// Builds a story through the same JSON parsing a feed answer takes. "viewed" is inserted last, so
// the argument wins over a "viewed" key in the extra fields.
Story storyOf(const QString &id, const QString &author, bool viewed, const QJsonObject &more = {})
{
    QJsonObject overrides = more;
    overrides.insert("viewed", viewed);
    return Story::fromJson(JsonValue::fromQt(FakeStories::story(id, author, "text", overrides)));
}

QStringList idsOf(const StoryGroup &group)
{
    QStringList ids;
    for (const Story &story : group.stories)
        ids << story.id;
    return ids;
}

// Names each group by its first story's author. Every group passed in must hold at least one
// story, as first() on an empty list is invalid.
QStringList authorsOf(const QList<StoryGroup> &groups)
{
    QStringList authors;
    for (const StoryGroup &group : groups)
        authors << group.stories.first().author.id;
    return authors;
}

// Makes a queued story. No progress means nothing is known yet, and an error marks the story as
// failed. The item is a shared pointer, so a test can change the story after handing it to a
// model.
StoryUploads::Item pending(const QString &type, std::optional<double> progress, bool file,
                           std::optional<QString> error = std::nullopt)
{
    auto story = std::make_shared<PendingStory>();
    story->type = type;
    story->progress = progress;
    if (file)
        story->file = QStringLiteral("/tmp/x");
    story->error = std::move(error);
    return story;
}

} // namespace

class TestStoryGroups : public QObject {
    Q_OBJECT
private slots:
    void groupsByAuthorInViewingOrder();
    void firstUnseenAndAllViewed();
    void backgroundsFallBackToViolet();
    void unseenRingSweepsClockwise();
    void rowTexts_data();
    void rowTexts();
    void pendingTexts();
    void rowsFollowTheFeedAndQueue();
    void trayShowsOwnProgressAndMarks();
    void feedKeepsOnlyItsNewestAnswer();
};

void TestStoryGroups::groupsByAuthorInViewingOrder()
{
    // u2's stories are not adjacent; u3 has seen everything; u1 is the user.
    const QList<Story> feed{storyOf("a", "u2", true),  storyOf("b", "u3", true),  storyOf("c", "u1", false),
                            storyOf("d", "u2", false), storyOf("e", "u4", false), storyOf("f", "u2", true)};
    GroupedStories grouped = groupStories(feed, QStringLiteral("u1"));
    QVERIFY(grouped.mine);
    // The user's own story is set apart even though it is not viewed, so it never shows up among
    // the unseen groups.
    QCOMPARE(idsOf(*grouped.mine), QStringList{"c"});
    // One unviewed story is enough to make a whole group unseen: u2 has viewed "a" and "f" but not
    // "d". Groups stand in the order in which their authors first appear in the feed.
    QCOMPARE(authorsOf(grouped.unseen), (QStringList{"u2", "u4"}));
    // Within a group the feed's order is reversed: a, d, f becomes f, d, a.
    QCOMPARE(idsOf(grouped.unseen.first()), (QStringList{"f", "d", "a"}));
    QCOMPARE(authorsOf(grouped.seen), QStringList{"u3"});
    // The viewing list: mine, then unseen, then seen.
    QCOMPARE(authorsOf(grouped.viewingList()), (QStringList{"u1", "u2", "u4", "u3"}));
    // The seen groups start after one own group and two unseen ones: 1 + 2 = 3.
    QCOMPARE(grouped.seenOffset(), 3);

    // Without a user the own stories are anybody's.
    grouped = groupStories(feed, std::nullopt);
    QVERIFY(!grouped.mine);
    // u1 is now an ordinary author and takes its place by first appearance, between u2 and u4.
    // With no own group in front, the unseen groups start at 0.
    QCOMPARE(authorsOf(grouped.unseen), (QStringList{"u2", "u1", "u4"}));
    QCOMPARE(grouped.unseenOffset(), 0);
    // One viewed story of someone else.
    grouped = groupStories({storyOf("x", "u9", true)}, QStringLiteral("u1"));
    QVERIFY(!grouped.mine);
    QCOMPARE(grouped.seen.size(), 1);
    QVERIFY(grouped.unseen.isEmpty());
}

void TestStoryGroups::firstUnseenAndAllViewed()
{
    StoryGroup group{{storyOf("a", "u2", true), storyOf("b", "u2", false), storyOf("c", "u2", false)}};
    QCOMPARE(group.firstUnseen(), 1);
    QVERIFY(!group.allViewed());
    group.stories[1].viewed = group.stories[2].viewed = true;
    // With everything viewed there is no unseen story, and 0 makes viewing start from the
    // beginning.
    QCOMPARE(group.firstUnseen(), 0);
    QVERIFY(group.allViewed());
    // An empty group also answers 0, which is then not a valid index, and counts as all viewed.
    // Check for stories before using the result.
    QCOMPARE(StoryGroup{}.firstUnseen(), 0);
    QVERIFY(StoryGroup{}.allViewed());
}

void TestStoryGroups::backgroundsFallBackToViolet()
{
    const QRectF box(0, 0, 100, 200);
    // An unknown name, an empty one and none at all must all end in the same violet gradient,
    // running from the top left to the bottom right corner of the box.
    for (const std::optional<QString> &name :
         {std::optional<QString>("cyan"), std::optional<QString>(""), std::optional<QString>()}) {
        const QLinearGradient gradient = StoryBackgrounds::gradient(name, box);
        QCOMPARE(gradient.stops().first().second, QColor(0xFF8774E1));
        QCOMPARE(gradient.stops().last().second, QColor(0xFF5B4BB7));
        QCOMPARE(gradient.start(), box.topLeft());
        QCOMPARE(gradient.finalStop(), box.bottomRight());
    }
    QCOMPARE(StoryBackgrounds::gradient(QStringLiteral("teal"), box).stops().first().second,
             QColor(0xFF1FB5A8));
    // Eight steps come back to the start; an unknown name steps to the first.
    QString name = QStringLiteral("orange");
    // Returning to "orange" after eight steps fits a cycle of eight names; adding or removing a
    // background changes this number.
    for (int i = 0; i < 8; ++i)
        name = StoryBackgrounds::next(name);
    QCOMPARE(name, QStringLiteral("orange"));
    // "slate" is the last name, so its successor wraps round to "violet", the first.
    QCOMPARE(StoryBackgrounds::next(QStringLiteral("slate")), QStringLiteral("violet"));
    QCOMPARE(StoryBackgrounds::next(QStringLiteral("cyan")), QStringLiteral("violet"));
}

void TestStoryGroups::unseenRingSweepsClockwise()
{
    // From three o'clock clockwise on screen: violet, pink at a third of the
    // turn (past six o'clock), orange at two thirds (past nine). So just
    // below the right-hand start the ring leans pink, just above it orange.
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        StoryRing::paint(&painter, QRectF(0, 0, 200, 200), false);
    }
    const QColor pink(0xEC, 0x5F, 0xA4);
    const QColor orange(0xFF, 0x9F, 0x43);
    // Tells whether a colour is strictly closer to the first candidate than to the second, by
    // adding up the differences of red, green and blue. Pink and orange are 19 + 64 + 97 = 180
    // apart. The ring's pixels are blends, so a relative test is used and not an exact colour. A
    // sweep in the other direction would swap the two answers and fail both checks.
    const auto nearer = [](const QColor &c, const QColor &a, const QColor &b) {
        const auto distance = [&](const QColor &o) {
            return std::abs(c.red() - o.red()) + std::abs(c.green() - o.green()) +
                   std::abs(c.blue() - o.blue());
        };
        return distance(a) < distance(b);
    };
    // Bottom (six o'clock, a quarter turn clockwise): between violet and pink.
    QVERIFY(nearer(image.pixelColor(100, 199), pink, orange));
    // Top (twelve o'clock, three quarters): between orange and violet.
    QVERIFY(nearer(image.pixelColor(100, 0), orange, pink));
}

void TestStoryGroups::rowTexts_data()
{
    QTest::addColumn<QList<Story>>("stories");
    QTest::addColumn<bool>("mine");
    QTest::addColumn<QString>("subtitle");
    // One hour before the noon that rowTexts() sets as the current time, hence "1 hour ago".
    const QJsonObject hourAgo{{"created_at", "2026-12-15T11:00:00Z"}};
    // The view count appears only on the user's own row, in singular or plural, and also when it
    // is 0. The number of updates is left out for a single story.
    QTest::newRow("own, one story seen once")
        << QList<Story>{storyOf("a", "u1", false,
                                {{"created_at", "2026-12-15T11:00:00Z"}, {"view_count", 1}})}
        << true << "1 hour ago · 1 view";
    QTest::newRow("own, three stories unseen")
        << QList<Story>{storyOf("a", "u1", false, hourAgo), storyOf("b", "u1", false, hourAgo),
                        storyOf("c", "u1", false, hourAgo)}
        << true << "1 hour ago · 3 updates · 0 views";
    // The time "soon" cannot be parsed. The row must take its age from the other story, while the
    // unreadable one still counts among the 2 updates.
    QTest::newRow("someone else's, bad time")
        << QList<Story>{storyOf("a", "u2", false, {{"created_at", "soon"}}),
                        storyOf("b", "u2", false, hourAgo)}
        << false << "1 hour ago · 2 updates";
}

void TestStoryGroups::rowTexts()
{
    QFETCH(QList<Story>, stories);
    QFETCH(bool, mine);
    QFETCH(QString, subtitle);
    // Fixes the current time at 12:00 UTC, since relative texts would otherwise change with the
    // day the test runs.
    TextClock::instance().setNow([] { return QDateTime(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC); });
    QCOMPARE(UpdatesModel::groupSubtitle(StoryGroup{stories}, mine), subtitle);
    TextClock::instance().setNow({});
}

void TestStoryGroups::pendingTexts()
{
    // A story that is still being posted names its type in the title; one with an error gets the
    // "couldn't be posted" wording below.
    QCOMPARE(UpdatesModel::pendingTitle(*pending("video", 0.125, true)), QStringLiteral("Posting Video…"));
    // A half rounds up.
    QCOMPARE(UpdatesModel::pendingSubtitle(*pending("video", 0.125, true)), QStringLiteral("13% uploaded"));
    // The percentage needs both a file and a known progress. Here the progress is missing; in the
    // next check a text story has 0.5 but no file. Both get the general text.
    QCOMPARE(UpdatesModel::pendingSubtitle(*pending("image", std::nullopt, true)),
             QStringLiteral("You can keep using Kestrano"));
    QCOMPARE(UpdatesModel::pendingSubtitle(*pending("text", 0.5, false)),
             QStringLiteral("You can keep using Kestrano"));
    // The error outranks the progress: 0.4 is set as well, but the subtitle shows only the reason
    // for the failure.
    const StoryUploads::Item failed = pending("image", 0.4, true, QStringLiteral("Storage full"));
    QCOMPARE(UpdatesModel::pendingTitle(*failed), QStringLiteral("Photo couldn't be posted"));
    QCOMPARE(UpdatesModel::pendingSubtitle(*failed), QStringLiteral("Storage full"));
    QCOMPARE(UpdatesModel::pendingTitle(*pending("text", {}, false, QStringLiteral("x"))),
             QStringLiteral("Text update couldn't be posted"));
    PublicUser nobody;
    QCOMPARE(UpdatesModel::authorName(nobody), QStringLiteral("Unnamed account"));
}

void TestStoryGroups::rowsFollowTheFeedAndQueue()
{
    UpdatesModel model;
    // Reads the kinds afresh from the model at each call, so one comparison checks the whole row
    // layout.
    const auto kinds = [&] {
        QList<UpdatesModel::Kind> list;
        for (int row = 0; row < model.rowCount(); ++row)
            list << model.rowAt(row).kind;
        return list;
    };
    using K = UpdatesModel::Kind;
    model.setContent({}, {});
    QCOMPARE(kinds(), QList<K>{K::Empty});
    // A failed story alone: the posting section, no empty text.
    model.setContent({}, {pending("text", {}, false, QStringLiteral("Nope"))});
    QCOMPARE(kinds(), (QList<K>{K::Header, K::Pending}));
    const QList<Story> feed{storyOf("a", "u1", false), storyOf("b", "u2", false), storyOf("c", "u3", false),
                            storyOf("d", "u4", true)};
    // Seven rows: a header and the own group, a header with u2 and u3, then a header with u4. The
    // checks below use these row numbers.
    model.setContent(groupStories(feed, QStringLiteral("u1")), {});
    QCOMPARE(kinds(), (QList<K>{K::Header, K::Group, K::Header, K::Group, K::Group, K::Header, K::Group}));
    QCOMPARE(model.rowAt(0).text, QStringLiteral("My status"));
    QCOMPARE(model.rowAt(2).text, QStringLiteral("Recent updates"));
    QCOMPARE(model.rowAt(5).text, QStringLiteral("Viewed updates"));
    // The second unseen author stands at index 2 of the viewing list.
    QCOMPARE(model.rowAt(4).viewIndex, 2);
    // viewIndex counts people, not rows: row 4 comes after two headers and two groups, so its
    // index is 4 - 2 = 2. Opening a row with the row number would show the wrong person.
    QCOMPARE(model.viewingList().at(2).stories.first().author.id, QStringLiteral("u3"));
    QCOMPARE(model.rowAt(6).viewIndex, 3);
    QVERIFY(model.rowAt(1).mine);
    // Progress repaints the posting rows without laying the list out anew.
    const StoryUploads::Item story = pending("image", 0.1, true);
    model.setContent(groupStories(feed, QStringLiteral("u1")), {story});
    // The spies are attached after setContent(), so the reset it may cause is not counted.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The model holds the same story object, so changing it here is enough. queueProgressed() only
    // tells the views to repaint, and the one posting row stands right below its header, at row 1.
    story->progress = 0.5;
    model.queueProgressed();
    QCOMPARE(reset.count(), 0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 1);
}

void TestStoryGroups::trayShowsOwnProgressAndMarks()
{
    StoryTrayModel tray;
    // With the second field empty, the avatar takes its name from the third.
    const StoryTrayModel::Own own{QStringLiteral("u1"), std::nullopt, QStringLiteral("ann"), std::nullopt};
    tray.setContent(own, {}, {});
    QCOMPARE(tray.rowCount(), 1);
    QCOMPARE(tray.itemAt(0).label, QStringLiteral("My status"));
    QCOMPARE(tray.itemAt(0).avatar.name, QStringLiteral("ann"));
    QCOMPARE(tray.ownBadge(), StoryTrayModel::Badge::Plus);
    // Without an own story there is nothing to open, so the entry has no index into the viewing
    // list.
    QVERIFY(!tray.itemAt(0).viewIndex);
    // Two posting at 0.2 and 0.6 give 0.4; a failure adds its mark, not the plus.
    tray.setContent(own, {},
                    {pending("image", 0.2, true), pending("video", 0.6, true),
                     pending("text", {}, false, QStringLiteral("x"))});
    // Only the two running uploads are averaged: (0.2 + 0.6) / 2 = 0.4. Counting the failed story
    // as a third would give about 0.27.
    QCOMPARE(*tray.uploadProgress(), 0.4);
    QCOMPARE(tray.ownBadge(), StoryTrayModel::Badge::Error);
    // One text story alone: no progress to show, the indicator spins.
    tray.setContent(own, {}, {pending("text", {}, false)});
    // A 0 here is not the same as no value: something is being posted, but its progress is
    // unknown.
    QCOMPARE(tray.uploadProgress(), std::optional<double>(0));
    QCOMPARE(tray.ownBadge(), StoryTrayModel::Badge::None);

    const QList<Story> feed{storyOf("a", "u1", false), storyOf("b", "u2", true), storyOf("c", "u3", false)};
    tray.setContent(own, groupStories(feed, QStringLiteral("u1")), {});
    QCOMPARE(tray.rowCount(), 3);
    // The own ring is drawn as seen although story "a" is not viewed; one's own story is no news.
    QCOMPARE(tray.itemAt(0).ring, UpdatesModel::Ring::Seen);
    QCOMPARE(tray.itemAt(0).viewIndex, std::optional<int>(0));
    // u3 comes before u2 although it is later in the feed, because unseen groups precede seen
    // ones. The tray's entries thus match the viewing list's indices.
    QCOMPARE(tray.itemAt(1).ring, UpdatesModel::Ring::Unseen);
    QCOMPARE(tray.itemAt(1).viewIndex, std::optional<int>(1));
    QCOMPARE(tray.itemAt(2).ring, UpdatesModel::Ring::Seen);
    QCOMPARE(tray.itemAt(2).label, QStringLiteral("u2_name"));
    QCOMPARE(tray.ownBadge(), StoryTrayModel::Badge::None);
}

void TestStoryGroups::feedKeepsOnlyItsNewestAnswer()
{
    ApiFixture f;
    QVERIFY(f.start());
    FakeStories stories(f.server);
    stories.add(FakeStories::story("s1", "u2"));
    // Requests to the feed are now held until the test answers them, which lets it choose the
    // order of the answers.
    f.server.route("GET", "/api/v1/stories/feed", FakeResponse::later());
    StoryFeed feed;
    int finished = 0;
    // Errors are swallowed so that "finished" counts successful and failed loads alike. The lambda
    // works on captured references, so it and its captures must outlive every load; the test waits
    // for each one before it ends.
    auto load = [&]() -> QCoro::Task<> {
        try {
            co_await feed.load(*f.api);
        } catch (...) {
        }
        ++finished;
    };
    runDetached(load(), "test", "first");
    // Waits until the first request has arrived before starting the second, so held.at(0) is
    // surely the older one.
    QTRY_COMPARE(f.server.pendingRequests().size(), 1);
    runDetached(load(), "test", "second");
    QTRY_COMPARE(f.server.pendingRequests().size(), 2);
    const QList<int> held = f.server.pendingRequests();
    // The newer answer comes first; the older one, arriving late, is dropped.
    QVERIFY(
        f.server.answerPending(held.at(1), FakeResponse::data(QJsonArray{FakeStories::story("new", "u2")})));
    QTRY_COMPARE(finished, 1);
    QVERIFY(
        f.server.answerPending(held.at(0), FakeResponse::data(QJsonArray{FakeStories::story("old", "u2")})));
    // The late load still ends normally. Only its stories are dropped, so a caller waiting for it
    // does not hang.
    QTRY_COMPARE(finished, 2);
    QCOMPARE(feed.stories().size(), 1);
    QCOMPARE(feed.stories().first().id, QStringLiteral("new"));

    // A malformed feed fails the load and keeps what is shown.
    f.server.removeRoute("GET", "/api/v1/stories/feed");
    FakeStories bad(f.server);
    // The id is a number where a string is expected, so parsing must reject the whole answer
    // instead of showing half a story.
    bad.feedBody = QByteArray("{\"data\": [{\"id\": 7}]}");
    QSignalSpy changed(&feed, &StoryFeed::changed);
    runDetached(load(), "test", "malformed");
    QTRY_COMPARE(finished, 3);
    // No change signal means the views are not redrawn for a failed load; the spy was created just
    // before it and sees only this attempt.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(feed.stories().first().id, QStringLiteral("new"));
}

QTEST_MAIN(TestStoryGroups)
#include "tst_story_groups.moc"
