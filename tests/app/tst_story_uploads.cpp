// The story posting queue against the fake server: exact post bodies for
// text, photo, video and channel stories, failures with retry and discard,
// the stored list across a restart and its pruning, and account switches.
#include "FakeMedia.h"
#include "FakeStories.h"
#include "PngBytes.h"
#include "TestUtil.h"
#include "core/config/Preferences.h"
#include "net/tst_api_fixture.h"
#include "services/media/MediaUploader.h"
#include "services/session/SessionService.h"
#include "services/stories/StoryFeed.h"
#include "services/stories/StoryQuotes.h"
#include "services/stories/StoryUploads.h"

#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// Both refusals in failuresSayWhatWentWrong are compared with this text character for character,
// so it has to change together with the queue's own wording.
const QString kGeneral = QStringLiteral("Something went wrong. Check your connection and try again.");
// Local time with 42 ms, so the stored form has to pad the fraction to three digits:
// "13:05:09.042", with no zone after it.
const QDateTime kQueued(QDate(2026, 12, 15), QTime(13, 5, 9, 42));

// A missing key reads as an empty string here, so checks that a list is gone ask contains() on the
// preferences instead.
QString storedText(const QString &account)
{
    return Preferences::readString(*Preferences::open(), StoryUploads::storageKey(account))
        .value_or(QString());
}

void storeText(const QString &account, const QString &text)
{
    // One settings object takes the value and is synced, so the text is written out before a queue
    // opens the preferences for itself.
    const std::unique_ptr<QSettings> prefs = Preferences::open();
    prefs->setValue(StoryUploads::storageKey(account), text);
    prefs->sync();
}

// Sets only what a text story needs. Privacy stays at its default, which the posts and the stored
// list show as "connections", and the file, type, channel and media id stay empty and are written
// as null.
PendingStory textStory(const QString &body, const QDateTime &at = kQueued)
{
    PendingStory story;
    story.type = QStringLiteral("text");
    story.body = body;
    story.background = QStringLiteral("teal");
    story.createdAt = at;
    return story;
}

} // namespace

// Each test drives a StoryUploads queue against a fresh fake server. Most begin with resume(),
// which names the account and loads its stored list, then post stories and let the event loop run
// until the queue has emptied or failed. Results are read from three places: the queue's items,
// the requests the fakes recorded, and the list kept in the preferences.
class TestStoryUploads : public QObject {
    Q_OBJECT

private:
    // Owns the server that media and stories are built on, so it is created before them and
    // released after them.
    std::unique_ptr<ApiFixture> f;
    std::unique_ptr<FakeMedia> media;
    std::unique_ptr<FakeStories> stories;
    // Shared by all tests of the class, unlike the fixture, and removed with the test object.
    QTemporaryDir files;

    // Opening for writing truncates, so a name used by an earlier test, such as lake.png, gets the
    // new bytes. The file closes when the function returns, so the content is complete before a
    // queue reads the path.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // Waits until the queue is empty or holds only failed stories.
    static bool settled(const StoryUploads &queue)
    {
        // The wait runs the event loop, which the posts need to advance, and gives false when its
        // time runs out. all_of is true for an empty list, so a queue that posted everything
        // counts as settled, while a story still being sent has no error and keeps the wait going.
        return QTest::qWaitFor([&] {
            return std::all_of(queue.items().cbegin(), queue.items().cend(),
                               [](const StoryUploads::Item &story) { return story->error.has_value(); });
        });
    }

private slots:
    // Runs once before the first init(), so paths taken from QStandardPaths are the test ones by
    // the time init() clears the preferences.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        // Nearly every test uses account u1; a list left by the previous test would otherwise be
        // resumed and posted in this one.
        Preferences::open()->clear();
        f = std::make_unique<ApiFixture>();
        QVERIFY(f->start());
        media = std::make_unique<FakeMedia>(f->server);
        stories = std::make_unique<FakeStories>(f->server);
        // The test's clip.mp4 is filler bytes with no duration to read, so a fixed 12 is answered.
        // The probe is set for the whole class, not for one queue, which is why cleanup() has to
        // take it out again.
        MediaUploader::setProbeDuration([](QString) -> QCoro::Task<std::optional<qint64>> { co_return 12; });
    }
    void cleanup()
    {
        MediaUploader::setProbeDuration({});
        // Both fakes refer to the fixture's server, so they go before it.
        stories.reset();
        media.reset();
        f.reset();
    }

    void postsEveryKindWithItsExactBody();
    void storedListKeepsItsKeysAndSurvivesARestart();
    void failedPostsAreRetriedOrDiscarded();
    void failuresSayWhatWentWrong();
    void resumeDropsOldAndLostStories();
    void unreadableStoredListIsDroppedWhole();
    void switchCancelsThePreviousAccountsPosts();
    void storiesQueuedBeforeAnAccountAreNotStored();
    void sessionMovesTheStoriesWithTheAccount();
};

// The stories are sent one at a time, each wait on the spy ending before the next post, so the
// recorded posts can be read by index: text, photo, video, channel. Bodies are compared as bytes,
// which pins the key order and which keys are left out as well as the values.
void TestStoryUploads::postsEveryKindWithItsExactBody()
{
    StoryUploads queue;
    // Without an account the queue stores nothing, and the closing check on u1's stored list would
    // prove nothing.
    runSync(queue.resume(*f->api, QStringLiteral("u1")));
    QSignalSpy posted(&queue, &StoryUploads::postedChanged);

    PendingStory text = textStory(QStringLiteral("Hello 🌅"));
    text.privacy = QStringLiteral("public");
    queue.post(*f->api, text);
    QTRY_COMPARE(posted.count(), 1);

    PendingStory photo;
    photo.type = QStringLiteral("image");
    photo.file = writeFile(QStringLiteral("lake.png"), pngBytes(QSize(64, 48), Qt::darkCyan));
    photo.mimeType = QStringLiteral("image/png");
    // The returned item is shared with the queue, so its progress and media id can still be read
    // after the story has been posted and dropped from items().
    const StoryUploads::Item photoItem = queue.post(*f->api, photo);
    QTRY_COMPARE(posted.count(), 2);
    QVERIFY(photoItem->progress.has_value());

    PendingStory video;
    video.type = QStringLiteral("video");
    video.file = writeFile(QStringLiteral("clip.mp4"), QByteArray(4096, 'v'));
    video.mimeType = QStringLiteral("video/mp4");
    video.body = QStringLiteral("At the lake");
    queue.post(*f->api, video);
    QTRY_COMPARE(posted.count(), 3);

    PendingStory channel = textStory(QStringLiteral("News"));
    channel.background = QStringLiteral("violet");
    channel.channelId = QStringLiteral("c9");
    queue.post(*f->api, channel);
    QTRY_COMPARE(posted.count(), 4);
    QCOMPARE(queue.posted(), 4);
    QVERIFY(queue.items().isEmpty());

    QCOMPARE(stories->posts.size(), 4);
    QCOMPARE(stories->posts.at(0).body,
             QByteArray("{\"type\":\"text\",\"body\":\"Hello 🌅\",\"media_id\":null,"
                        "\"background\":\"teal\",\"privacy\":\"public\"}"));
    // Two of the four stories have a file; the text ones must not start an upload.
    QCOMPARE(media->uploadRequests().size(), 2);
    for (const QJsonObject &request : media->uploadRequests())
        QCOMPARE(request.value("purpose").toString(), QStringLiteral("story"));
    const QStringList ids = media->completedIds();
    QCOMPARE(ids.size(), 2);
    const QString photoId = *photoItem->mediaId;
    // Takes whichever completed id is not the photo's, so the order in which the fake lists them
    // doesn't matter: with the photo at 0 it reads index 1, otherwise index 0.
    const QString videoId = ids.at(ids.at(0) == photoId ? 1 : 0);
    // An image without a caption sends a null body, and the background key is left out rather than
    // sent as null. The privacy was never set, so the default goes out.
    QCOMPARE(stories->posts.at(1).body, QByteArray("{\"type\":\"image\",\"body\":null,\"media_id\":\"") +
                                            photoId.toUtf8() + "\",\"privacy\":\"connections\"}");
    QCOMPARE(stories->posts.at(2).body,
             QByteArray("{\"type\":\"video\",\"body\":\"At the lake\",\"media_id\":\"") + videoId.toUtf8() +
                 "\",\"privacy\":\"connections\"}");
    // A channel story goes to the channel and carries no audience.
    QCOMPARE(stories->posts.at(3).channelId, std::optional<QString>("c9"));
    QCOMPARE(stories->posts.at(3).body,
             QByteArray("{\"type\":\"text\",\"body\":\"News\",\"media_id\":null,\"background\":\"violet\"}"));
    // The last post removed the stored list.
    QVERIFY(!Preferences::open()->contains(StoryUploads::storageKey("u1")));
}

// One story goes through two queues: the first is refused and destroyed, the second knows only
// what the preferences hold.
void TestStoryUploads::storedListKeepsItsKeysAndSurvivesARestart()
{
    stories->failPosts = 1;
    {
        // The inner block ends this queue's life as closing the app would; the failed story has to
        // be in the preferences by then.
        StoryUploads queue;
        runSync(queue.resume(*f->api, QStringLiteral("u1")));
        PendingStory story = textStory(QStringLiteral("Hi"));
        story.file.reset();
        const StoryUploads::Item item = queue.post(*f->api, story);
        QVERIFY(settled(queue));
        // A refusal by the server shows its own message, not the general text.
        QCOMPARE(item->error, std::optional<QString>("The server stumbled."));
        // A text story never uploads: no progress.
        QVERIFY(!item->progress);
    }
    // Later runs read this exact form, so renaming a key would lose stories already waiting. The
    // error is not among the keys, which is why a restart begins without it.
    QCOMPARE(storedText("u1"),
             QStringLiteral("[{\"type\":\"text\",\"file\":null,\"mime_type\":null,\"body\":\"Hi\","
                            "\"background\":\"teal\",\"privacy\":\"connections\","
                            "\"channel_id\":null,\"media_id\":null,"
                            "\"created_at\":\"2026-12-15T13:05:09.042\"}]"));

    // The next start posts it again, failure forgotten.
    StoryUploads again;
    // An hour after the story was queued, well inside the 86400 seconds after which resume() drops
    // it, whatever the real date is.
    again.setClock([] { return kQueued.addSecs(3600); });
    QSignalSpy changed(&again, &StoryUploads::changed);
    runSync(again.resume(*f->api, QStringLiteral("u1")));
    QCOMPARE(again.items().size(), 1);
    QVERIFY(!again.items().first()->error);
    QTRY_COMPARE(again.posted(), 1);
    // The fake records refused posts too: one from the first queue and one from the second, with
    // the same body.
    QCOMPARE(stories->posts.size(), 2);
    QCOMPARE(stories->posts.at(0).body, stories->posts.at(1).body);
    QVERIFY(!Preferences::open()->contains(StoryUploads::storageKey("u1")));
    // The same account again changes nothing.
    const int changes = int(changed.count());
    runSync(again.resume(*f->api, QStringLiteral("u1")));
    QCOMPARE(changed.count(), changes);
}

// Two stories fail, then one is retried and the other discarded, and each step must touch only its
// own story in the list and in the preferences.
void TestStoryUploads::failedPostsAreRetriedOrDiscarded()
{
    StoryUploads queue;
    runSync(queue.resume(*f->api, QStringLiteral("u1")));
    // Covers the first attempt of both stories, so the retry below is the first post to be
    // accepted.
    stories->failPosts = 2;
    const StoryUploads::Item first = queue.post(*f->api, textStory(QStringLiteral("one")));
    const StoryUploads::Item second = queue.post(*f->api, textStory(QStringLiteral("two")));
    QVERIFY(settled(queue));
    QVERIFY(first->error && second->error);

    queue.retry(*f->api, first);
    // Checked with no wait in between: retry() clears the error itself, before any answer can
    // come.
    QVERIFY(!first->error);
    QTRY_COMPARE(queue.posted(), 1);
    // Items compare by pointer, so this asks for the very same story object, not an equal one.
    QCOMPARE(queue.items(), QList<StoryUploads::Item>{second});
    QVERIFY(storedText("u1").contains("\"two\""));
    QVERIFY(!storedText("u1").contains("\"one\""));

    queue.discard(second);
    QVERIFY(queue.items().isEmpty());
    QVERIFY(!Preferences::open()->contains(StoryUploads::storageKey("u1")));
    // Two refused attempts and one retry make three.
    QCOMPARE(stories->posts.size(), 3); // nothing is sent for a discard
}

void TestStoryUploads::failuresSayWhatWentWrong()
{
    StoryUploads queue;
    runSync(queue.resume(*f->api, QStringLiteral("u1")));
    // A file the uploader's checks refuse fails with the general text.
    PendingStory unreadable;
    unreadable.type = QStringLiteral("image");
    unreadable.file = writeFile(QStringLiteral("photo.heic"), QByteArray(64, 'x'));
    unreadable.mimeType = QStringLiteral("image/heic");
    const StoryUploads::Item unreadableItem = queue.post(*f->api, unreadable);
    // A file without its type fails with the general text every time.
    PendingStory untyped = unreadable;
    // This file is a real PNG, unlike the copied one, so the missing type is the only thing left
    // to fail on.
    untyped.file = writeFile(QStringLiteral("lake.png"), pngBytes(QSize(8, 8), Qt::red));
    untyped.mimeType.reset();
    const StoryUploads::Item untypedItem = queue.post(*f->api, untyped);
    QVERIFY(settled(queue));
    QCOMPARE(unreadableItem->error, std::optional<QString>(kGeneral));
    QCOMPARE(untypedItem->error, std::optional<QString>(kGeneral));
    // Both stories failed before the posting step, so the server never heard of them.
    QVERIFY(stories->posts.isEmpty());
}

// Six stored entries go in and four come out: the one exactly a day old and the one whose file is
// gone without an upload are dropped. The rest are posted.
void TestStoryUploads::resumeDropsOldAndLostStories()
{
    const QDateTime now(QDate(2026, 12, 15), QTime(18, 0));
    // Only a path; no file is ever written there.
    const QString lost = files.filePath(QStringLiteral("gone.mp4"));
    const QString kept = writeFile(QStringLiteral("kept.png"), pngBytes(QSize(16, 16), Qt::blue));
    // Writes one entry in the stored form by hand. An empty file or media id becomes null, an
    // entry with a file is an image and one without is a text, and withPrivacy false leaves the
    // key out altogether.
    const auto entry = [](const QString &body, const QDateTime &at, const QString &file,
                          const QString &mediaId, bool withPrivacy) {
        QString json =
            QStringLiteral(
                "{\"type\":\"%1\",\"file\":%2,\"mime_type\":%3,\"body\":\"%4\",\"background\":null,")
                .arg(file.isEmpty() ? "text" : "image",
                     file.isEmpty() ? QStringLiteral("null") : '"' + file + '"',
                     file.isEmpty() ? "null" : "\"image/png\"", body);
        if (withPrivacy)
            json += QStringLiteral("\"privacy\":\"public\",");
        return json + QStringLiteral("\"channel_id\":null,\"media_id\":%1,\"created_at\":\"%2\"}")
                          .arg(mediaId.isEmpty() ? QStringLiteral("null") : '"' + mediaId + '"',
                               StoryUploads::timeText(at));
    };
    // The first two sit on either side of the age limit: 86400 seconds is already too old, 86399
    // is still kept. A lost file is forgiven when a media id shows that it was uploaded before.
    const QStringList list{
        entry("day old", now.addSecs(-86400), {}, {}, true),
        entry("nearly a day", now.addSecs(-86399), {}, {}, true),
        entry("lost file", now.addSecs(-60), lost, {}, true),
        entry("lost but uploaded", now.addSecs(-60), lost, "m-up", true),
        entry("file there", now.addSecs(-60), kept, {}, true),
        entry("no privacy", now.addSecs(-60), {}, {}, false),
    };
    storeText("u1", '[' + list.join(',') + ']');
    StoryUploads queue;
    queue.setClock([now] { return now; });
    runSync(queue.resume(*f->api, QStringLiteral("u1")));
    QStringList bodies;
    // Read before waiting for the posts, since a posted story leaves the queue.
    for (const StoryUploads::Item &story : queue.items())
        bodies << *story->body;
    QCOMPARE(bodies, (QStringList{"nearly a day", "lost but uploaded", "file there", "no privacy"}));
    QTRY_COMPARE(queue.posted(), 4);
    // The uploaded one posted without uploading again; the other file uploaded.
    QCOMPARE(media->uploadRequests().size(), 1);
    // The bodies are searched by their text, so the test doesn't depend on the order in which the
    // four posts arrive.
    QStringList sent;
    for (const FakeStories::Post &post : std::as_const(stories->posts))
        sent << QString::fromUtf8(post.body);
    QVERIFY(sent.filter("\"media_id\":\"m-up\"").size() == 1);
    const QStringList noPrivacy = sent.filter("no privacy");
    QCOMPARE(noPrivacy.size(), 1);
    // An entry stored without the key is posted with the default audience.
    QVERIFY(noPrivacy.first().endsWith("\"privacy\":\"connections\"}"));
}

void TestStoryUploads::unreadableStoredListIsDroppedWhole()
{
    // The queue below runs on the real clock, so the entry has to be fresh: when it is dropped,
    // its age can't be the reason.
    const QDateTime now = QDateTime::currentDateTime();
    const QString good = QStringLiteral("{\"type\":\"text\",\"file\":null,\"mime_type\":null,\"body\":\"ok\","
                                        "\"background\":null,\"privacy\":\"public\",\"channel_id\":null,"
                                        "\"media_id\":null,\"created_at\":\"%1\"}")
                             .arg(StoryUploads::timeText(now));
    // Each copy breaks one thing in an otherwise good entry: a missing type, a time that doesn't
    // parse, a number where the body's text belongs.
    QString noType = good;
    noType.replace(QStringLiteral("\"type\":\"text\","), QString());
    QString badTime = good;
    badTime.replace(StoryUploads::timeText(now), QStringLiteral("yesterday"));
    QString numberBody = good;
    numberBody.replace(QStringLiteral("\"ok\""), QStringLiteral("7"));
    // The first text pairs a good entry with a bad one, and the good one must go too. The last two
    // are broken JSON and an object where a list is expected.
    for (const QString &text : {'[' + good + ',' + noType + ']', '[' + badTime + ']', '[' + numberBody + ']',
                                QStringLiteral("[{"), QStringLiteral("{}")}) {
        Preferences::open()->clear();
        storeText("u1", text);
        StoryUploads queue;
        runSync(queue.resume(*f->api, QStringLiteral("u1")));
        QVERIFY2(queue.items().isEmpty(), qPrintable(text));
        // The bad text is removed from the preferences as well, so the next start doesn't meet it
        // again.
        QVERIFY2(!Preferences::open()->contains(StoryUploads::storageKey("u1")), qPrintable(text));
    }
    // A time with microseconds and one with a zone read as well.
    for (const QString &time :
         {QStringLiteral("2026-12-15T13:05:09.042123"), QStringLiteral("2026-12-15T13:05:09Z")}) {
        QString text = good;
        text.replace(StoryUploads::timeText(now), time);
        const std::optional<QList<StoryUploads::Item>> read =
            StoryUploads::decode(('[' + text + ']').toUtf8());
        QVERIFY2(read && read->size() == 1, qPrintable(time));
        // Microseconds are cut to milliseconds, so .042123 gives 42; a time without a fraction
        // gives 0.
        QCOMPARE(read->first()->createdAt.time().msec(), time.contains('.') ? 42 : 0);
    }
    QVERIFY(stories->posts.isEmpty());
}

// A held upload keeps u1's photo under way across the switch to u2, and its late answer must not
// reach u2's queue or storage.
void TestStoryUploads::switchCancelsThePreviousAccountsPosts()
{
    StoryUploads queue;
    runSync(queue.resume(*f->api, QStringLiteral("u1")));
    // The upload of u1's photo is under way when the account changes.
    f->server.route("POST", "/api/v1/media/uploads", FakeResponse::later());
    PendingStory photo;
    photo.type = QStringLiteral("image");
    photo.file = writeFile(QStringLiteral("lake.png"), pngBytes(QSize(32, 32), Qt::green));
    photo.mimeType = QStringLiteral("image/png");
    queue.post(*f->api, photo);
    // Waits until the upload request has really reached the server; switching sooner would only
    // test a story that had not started.
    QTRY_COMPARE(f->server.pendingRequests().size(), 1);
    const int pending = f->server.pendingRequests().first();

    runSync(queue.resume(*f->api, QStringLiteral("u2")));
    QVERIFY(queue.items().isEmpty());
    QCOMPARE(queue.accountId(), std::optional<QString>("u2"));
    // The refusal arrives after the switch, when it could still wrongly put a failed story into
    // u2's queue.
    QVERIFY(f->server.answerPending(pending, FakeResponse::error(503, "unavailable", "Try again later.")));
    QTRY_VERIFY(f->server.pendingRequests().isEmpty());
    // Nothing posted under u2, nothing shown there; u1 keeps its story.
    QVERIFY(stories->posts.isEmpty());
    QVERIFY(queue.items().isEmpty());
    QVERIFY(storedText("u1").contains("lake.png"));
    QVERIFY(!Preferences::open()->contains(StoryUploads::storageKey("u2")));

    // Back on u1 it starts again.
    media.reset();
    // Built again so that its upload route replaces the one that holds requests; otherwise the
    // second upload would hang as well.
    media = std::make_unique<FakeMedia>(f->server);
    runSync(queue.resume(*f->api, QStringLiteral("u1")));
    QCOMPARE(queue.items().size(), 1);
    QTRY_COMPARE(queue.posted(), 1);
    QCOMPARE(stories->posts.size(), 1);
    // The held request and the one made after coming back: the photo never got a media id, so it
    // is uploaded from the start.
    QCOMPARE(f->server.requestCount("POST", "/api/v1/media/uploads"), 2);
}

void TestStoryUploads::storiesQueuedBeforeAnAccountAreNotStored()
{
    StoryUploads queue;
    stories->failPosts = 1;
    queue.post(*f->api, textStory(QStringLiteral("early")));
    QVERIFY(settled(queue));
    QCOMPARE(queue.items().size(), 1);
    // With no account there is no storage key to ask for, so all keys are searched by the part of
    // the name they share.
    QVERIFY(Preferences::open()->allKeys().filter("pending_stories").isEmpty());
}

// Here the session, not the test, resumes the queue, first for u1 and then for u2. The left-over
// story carries the current time because no test clock is set on the session's queue, and an old
// one could be dropped.
void TestStoryUploads::sessionMovesTheStoriesWithTheAccount()
{
    // u1 left a failed story behind at its last run.
    storeText("u1", QString::fromUtf8(StoryUploads::encode({std::make_shared<PendingStory>(
                        textStory(QStringLiteral("left over"), QDateTime::currentDateTime()))})));
    runSync(f->tokens->addAccount(StoredAccount("u2", "+15550102", std::nullopt, "a2", "r2")));
    // Names u1 as the active account, so the session comes up as u1 and u2 is there to switch to.
    runSync(SecureStore::write(TokenStorage::kActiveKey, QStringLiteral("u1")));
    SessionService session(f->tokens.get(), f->api.get(), nullptr);
    QVERIFY(runSync(session.resume()));
    QCOMPARE(session.storyUploads()->accountId(), std::optional<QString>("u1"));
    QTRY_COMPARE(session.storyUploads()->posted(), 1);
    // Gives the feed and the quotes something to hold under u1; without it the checks for
    // emptiness after the switch would pass by themselves.
    stories->add(FakeStories::story("s1", "u3"));
    runSync(session.storyFeed()->load(*f->api));
    session.storyQuotes()->quote(*f->api, QStringLiteral("s1"));
    QTRY_COMPARE(stories->gets("s1"), 1);

    // The switch drops u1's feed and quotes and loads u2's queue.
    runSync(session.switchTo(QStringLiteral("u2")));
    QCOMPARE(session.storyUploads()->accountId(), std::optional<QString>("u2"));
    QVERIFY(session.storyFeed()->stories().isEmpty());
    QCOMPARE(session.storyQuotes()->size(), 0);
}

QTEST_MAIN(TestStoryUploads)
#include "tst_story_uploads.moc"
