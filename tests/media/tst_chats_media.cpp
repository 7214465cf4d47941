// Sending media through the chat store against the fake server: uploads side
// by side, posts in chain order, the shared retry timer, echo matching by
// client message id, cancel.
#include "FakeMedia.h"
#include "app/StoreEventHarness.h"

#include "AppScope.h"
#include "core/config/AppSettings.h"
#include "core/net/ApiCache.h"
#include "core/storage/EncryptedStore.h"
#include "core/storage/SecureStore.h"
#include "core/storage/TokenStorage.h"
#include "features/media/MediaSaveFlow.h"
#include "services/media/DownloadsStore.h"
#include "services/media/MediaIndex.h"
#include "services/media/MediaUploader.h"
#include "services/media/PhotoCompression.h"
#include "widgets/frame/SnackBarHost.h"

#include <QCoro/QCoroTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QWidget>

using namespace StoreJson;
using namespace std::chrono_literals;

namespace {

// "/messages" of the server: stores each client message id once, echoes it
// on the socket and answers with it.
struct MediaPosts {
    // A reference, so the harness must outlive this object: cleanup() drops the posts before the
    // harness.
    StoreEventHarness &h;
    // Each body that reached the server while it was online, repeats of one client id included, in
    // order of arrival. `stored` holds one message per client id, so comparing the two tells a
    // repeated post from a new message.
    QList<QJsonObject> bodies;
    QHash<QString, QJsonObject> stored;
    // Raised before use, so the first stored message is "s11" with sequence 11. A repeated client
    // id does not raise it.
    qint64 sequence = 10;
    // When set, the socket event leaves before the HTTP answer, which follows 200 ms later. When
    // clear, nothing goes out on the socket and the sender learns of its message from the answer
    // alone.
    bool echoFirst = false;
    bool offline = false; // connections break before any answer

    explicit MediaPosts(StoreEventHarness &harness) : h(harness)
    {
        // The handler keeps `this`, so the object has to stay alive while the server can still
        // receive posts. A later registration for the same path takes over, which the refusal test
        // uses to swap in a fixed 403 and then a new MediaPosts.
        h.server().route("POST", "/api/v1/chats/{id}/messages",
                         [this](const FakeRequest &r) { return answer(r); });
    }

    FakeResponse answer(const FakeRequest &r)
    {
        // Returns before the body is recorded, so attempts made offline leave `bodies`, `stored`
        // and `sequence` untouched. Only this route breaks; uploads to the fake server go on
        // working.
        if (offline)
            return FakeResponse().withFault(FakeFault::drop());
        const QJsonObject body = r.jsonObject();
        bodies.append(body);
        const QString clientId = body.value("client_message_id").toString();
        // Same client id, same message: a second post with a known id gets the stored answer back,
        // with its first server id and sequence.
        if (!stored.contains(clientId)) {
            ++sequence;
            QJsonObject fields{{"type", body.value("type")}, {"client_message_id", clientId}};
            // Sticker posts carry no media_id and get no media object. The type and size here are
            // fixed and do not follow the uploaded file, so tests read those from FakeMedia
            // instead.
            if (body.contains("media_id"))
                fields.insert("media", QJsonObject{{"id", body.value("media_id")},
                                                   {"mime_type", "image/jpeg"},
                                                   {"file_size", 10},
                                                   {"status", "ready"},
                                                   {"created_at", "2026-03-01T10:00:00Z"}});
            stored.insert(clientId,
                          message("s" + QString::number(sequence), r.param("id"), "u1", sequence, fields));
        }
        const QJsonObject m = stored.value(clientId);
        if (!echoFirst)
            return FakeResponse::data(m);
        h.socket->sendEvent("message.new", m);
        return FakeResponse::data(m).withFault(FakeFault::delay(200));
    }

    // Turns the media id of each body into the name of the uploaded file, which makes the order of
    // posts readable, whatever order the uploads ended in.
    QStringList postedFiles(FakeMedia &media) const
    {
        QStringList names;
        for (const QJsonObject &body : bodies)
            names << media.stored(body.value("media_id").toString()).fileName;
        return names;
    }
};

} // namespace

// Each test gets a fresh server, store and fakes, but the temporary folder belongs to the test
// object and lasts for the whole run. Files one test writes are still on disk for the next, and
// the directory hooks are process-wide, so init() sets them and cleanup() clears them around each
// test.
class TstChatsMedia : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        EncryptedStore::setDirectoryFor([root] { return root + "/support"; });
        EncryptedStore::setPlainDirectoryFor([root] { return root + "/private/ks-plain"; });
        MediaIndex::setDirectoryFor([root] { return root + "/support"; });
        // Built after the directory hooks are set, so the store starts in the temporary folder and
        // not in the user's own. The two fakes come last because they add routes to the running
        // server.
        h = std::make_unique<StoreEventHarness>();
        QVERIFY(h->start({chat("c1")}));
        media = std::make_unique<FakeMedia>(h->server());
        posts = std::make_unique<MediaPosts>(*h);
    }
    void cleanup()
    {
        // Reverse order of init(): the fakes refer to the harness, and the hooks stay in place
        // until it is gone, so that anything it touches while closing still resolves inside the
        // temporary folder.
        posts.reset();
        media.reset();
        h.reset();
        EncryptedStore::setDirectoryFor({});
        EncryptedStore::setPlainDirectoryFor({});
        MediaIndex::setDirectoryFor({});
    }

    void albumPostsInQueueOrder();
    void offlineAlbumWaitsAndResumesInOrder();
    void echoedOnceAfterRetry();
    void cancelAbortsStartedMultipart();
    void cancelAbortsARunningUpload();
    void pickedFilesStayAndOnlyOwnCopiesAreKept();
    void warmStartPurgesByKeepMediaAndAdoptsOlderMap();
    void switchingBackKeepsTheAccountsMedia();
    void savingToDevice();
    void gifsAndStickers();
    void gifDownloadOutlivesAnEarlierItemLeavingTheList();

private:
    // Writes `size` bytes of 'k' and returns the full path. An existing file of that name is
    // truncated first, so calling it twice with the same arguments leaves the same content.
    QString file(const QString &name, qint64 size)
    {
        QFile out(dir.filePath(name));
        out.open(QIODevice::WriteOnly);
        out.write(QByteArray(size, 'k'));
        return out.fileName();
    }
    // Queues a PDF in chat c1 and returns its list entry at once; the upload and the post need the
    // event loop, so callers wait with QTRY or waitForRequests.
    OutgoingMedia send(const QString &name, const std::optional<QString> &album = std::nullopt,
                       qint64 size = 1000)
    {
        ChatsStore::MediaOptions options;
        options.albumId = album;
        return h->store->sendMediaFile("c1", file(name, size), MediaCategory::Document, "application/pdf",
                                       std::nullopt, false, std::nullopt, options);
    }

    QTemporaryDir dir;
    std::unique_ptr<StoreEventHarness> h;
    std::unique_ptr<FakeMedia> media;
    std::unique_ptr<MediaPosts> posts;
};

// Uploads run side by side but posts go out in chain order. With the first PUT held for 500 ms,
// the other two files can finish uploading well before it, so posting on completion would put
// "two.pdf" first.
void TstChatsMedia::albumPostsInQueueOrder()
{
    // The first upload is the slowest: its PUT waits.
    h->server().failNextOn("PUT", "/upload/{id}", FakeFault::delay(500));
    const OutgoingMedia first = send("one.pdf", QString("al1"));
    send("two.pdf", QString("al1"));
    send("three.pdf", QString("al1"));
    // The local id comes from a counter that starts at 0 in a fresh store. All three items are
    // listed before the event loop has run, so the list is filled by the call itself.
    QCOMPARE(first.id, "outgoing-0");
    QCOMPARE(h->store->outgoingFor("c1", std::nullopt).size(), 3);
    QTRY_COMPARE(posts->bodies.size(), 3);
    QCOMPARE(posts->postedFiles(*media), (QStringList{"one.pdf", "two.pdf", "three.pdf"}));
    QCOMPARE(posts->bodies.first().value("album_id").toString(), "al1");
    QCOMPARE(posts->bodies.first().value("type").toString(), "document");
    QTRY_VERIFY(h->store->outgoingFor("c1", std::nullopt).isEmpty());
    // echoFirst is off here, so these three messages came from the HTTP answers and none from the
    // socket.
    QCOMPARE(h->idsOf("c1").size(), 3);
    // The sender's own file is served without a download.
    QVERIFY(h->store->mediaIndex().fileFor(posts->bodies.first().value("media_id").toString()));
}

void TstChatsMedia::offlineAlbumWaitsAndResumesInOrder()
{
    h->loadWindow("c1", {});
    // Posts break while uploads succeed, which leaves the three files on the server with their
    // messages unsent: the state a retry has to pick up from.
    posts->offline = true;
    send("a.pdf", QString("al2"));
    send("b.pdf", QString("al2"));
    send("c.pdf", QString("al2"));
    // A broken connection makes an item wait and sets no error, unlike a refusal by the server.
    // The three sends have already listed their items, so the check does not pass on an empty
    // list.
    QTRY_VERIFY(std::all_of(h->store->outgoingMedia().begin(), h->store->outgoingMedia().end(),
                            [](const OutgoingMedia &m) { return m.waiting && !m.error; }));
    QVERIFY(h->store->retryScheduled());
    QVERIFY(posts->bodies.isEmpty());
    // Taken once everything waits, as the mark that the count after the retry is held against.
    const int uploads = media->uploadRequests().size();
    posts->offline = false;
    // Starts the retry at once instead of waiting for the shared timer. The server has to be back
    // online first, or the posts would break again.
    h->store->resumeWaiting();
    QTRY_COMPARE(posts->bodies.size(), 3);
    QCOMPARE(posts->postedFiles(*media), (QStringList{"a.pdf", "b.pdf", "c.pdf"}));
    // Uploaded once: the retry only posts.
    QCOMPARE(media->uploadRequests().size(), uploads);
    // After the posts succeed the shared delay must read 2 s; a longer wait left over from the
    // outage would fail here.
    QCOMPARE(h->store->retryDelay(), 2000ms);
}

// The same message reaches the client twice, first on the socket and then as the HTTP answer. Both
// carry the client message id of the waiting item, so the item must leave the list and the chat
// must show one message.
void TstChatsMedia::echoedOnceAfterRetry()
{
    h->loadWindow("c1", {});
    posts->offline = true;
    send("echo.pdf");
    // The emptiness test comes first because first() may not be called on an empty list.
    QTRY_VERIFY(!h->store->outgoingMedia().isEmpty() && h->store->outgoingMedia().first().waiting);
    posts->offline = false;
    posts->echoFirst = true;
    h->store->resumeWaiting();
    QTRY_VERIFY(h->store->outgoingMedia().isEmpty());
    // The item can leave the list on the echo alone, while the answer is still 200 ms away.
    // Waiting 400 ms lets that answer arrive, so a second copy would show in the next check.
    QTest::qWait(400);
    // The counter starts at 10 and the offline attempts did not move it, so the one accepted post
    // is 11.
    QCOMPARE(h->idsOf("c1"), QStringList{"s11"});
    QCOMPARE(posts->stored.size(), 1);
}

// A cancel in the middle of a multipart upload must abort it on the server too, with no completion
// and no post afterwards. The second half covers a post the server refuses.
void TstChatsMedia::cancelAbortsStartedMultipart()
{
    // The delay is static and would carry over into later tests, so it goes back to 1 s below.
    MediaUploader::setRetryDelay(10ms);
    // Parts of 5 MiB cut the 21 MiB file into five: four full ones and a last one of 1 MiB. Each
    // part's PUT is slowed by 300 ms, so the upload is still running when it is cancelled.
    media->partSize = 5 << 20;
    h->server().setRouteFault("PUT", "/upload/{id}/part/{n}", FakeFault::delay(300));
    const OutgoingMedia item = send("big.pdf", std::nullopt, 21 << 20);
    QTRY_VERIFY(h->server().requestCount("POST", "/api/v1/media/uploads/multipart") == 1);
    // Once a part address has been asked for, the multipart upload exists on the server and there
    // is something to abort.
    QTRY_VERIFY(h->server().requestCount("POST", "/api/v1/media/{id}/multipart/parts/{n}") > 0);
    h->store->cancelOutgoing(item.clientMessageId);
    // Checked without waiting: the item leaves the list inside the cancel call, while the abort
    // request follows later.
    QVERIFY(h->store->outgoingMedia().isEmpty());
    QTRY_VERIFY(!media->abortedIds().isEmpty());
    // Longer than the 300 ms a part is held, so PUTs already under way can finish and would
    // trigger a completion or a post if the cancel had not stopped the chain.
    QTest::qWait(500);
    QVERIFY(posts->bodies.isEmpty());
    QVERIFY(media->completedIds().isEmpty());
    MediaUploader::setRetryDelay(1s);

    // A refusal shows the server's text; a retry posts without a new upload.
    h->server().route("POST", "/api/v1/chats/{id}/messages",
                      FakeResponse::error(403, "chat_write_forbidden", "You can't write in this chat."));
    const OutgoingMedia refused = send("refused.pdf");
    QTRY_COMPARE(h->store->outgoingMedia().first().error,
                 std::optional<QString>("You can't write in this chat."));
    const int uploads = media->uploadRequests().size();
    // The new object registers its route before the old one is destroyed, which replaces the fixed
    // 403. Its `bodies` start empty, so the single post counted below is the retry.
    posts = std::make_unique<MediaPosts>(*h);
    h->store->retryOutgoing(refused.clientMessageId);
    QTRY_COMPARE(posts->bodies.size(), 1);
    QCOMPARE(media->uploadRequests().size(), uploads);
}

// Cancels at three stages of a send: during the PUT, during the measuring of a video, and during
// the request for an upload address.
void TstChatsMedia::cancelAbortsARunningUpload()
{
    // Cancelled while its body goes out: the request is closed, nothing posted.
    h->server().setRouteFault("PUT", "/upload/{id}", FakeFault::hang());
    // At 3 MiB the file goes up in a single PUT, not in parts, so the hanging route catches it.
    const OutgoingMedia held = send("held.pdf", std::nullopt, 3 << 20);
    QVERIFY(h->server().waitForRequests("PUT", "/upload/{id}", 1));
    QCOMPARE(h->server().pendingRequests().size(), 1);
    h->store->cancelOutgoing(held.clientMessageId);
    // The hanging route never answers, so the request can leave the pending list only when the
    // client closes it.
    QTRY_VERIFY_WITH_TIMEOUT(h->server().pendingRequests().isEmpty(), kTestConditionLimitMs);
    h->server().clearRouteFault("PUT", "/upload/{id}");

    // Cancelled while the video is still measured, or while the server
    // hands out the upload address: no address asked for, no byte sent.
    QTest::qWait(300);
    // The cancelled held.pdf has already used both routes, so the checks compare with these
    // starting counts and not with zero.
    const int tickets = h->server().requestCount("POST", "/api/v1/media/uploads");
    const int puts = h->server().requestCount("PUT", "/upload/{id}");
    // Stands in for measuring the video and takes 300 ms, long enough for the cancel to come
    // first. The hook is static and is cleared at the end of the test.
    MediaUploader::setProbeDuration([](QString) -> QCoro::Task<std::optional<qint64>> {
        co_await QCoro::sleepFor(300ms);
        co_return 7;
    });
    ChatsStore::MediaOptions none;
    const OutgoingMedia measured =
        h->store->sendMediaFile("c1", file("clip.mp4", 5000), MediaCategory::Video, "video/mp4", std::nullopt,
                                false, std::nullopt, none);
    // No event loop has run since the send, so the measuring cannot have finished. If the send
    // carried on afterwards, it would show as one more address request.
    h->store->cancelOutgoing(measured.clientMessageId);
    h->server().setRouteFault("POST", "/api/v1/media/uploads", FakeFault::delay(300));
    const OutgoingMedia asking = send("asking.pdf");
    // A request counts when it arrives, while its answer is held for 300 ms; the cancel below
    // falls in that gap.
    QTRY_COMPARE(h->server().requestCount("POST", "/api/v1/media/uploads"), tickets + 1);
    h->store->cancelOutgoing(asking.clientMessageId);
    // Outlasts both 300 ms waits. The one extra address request is the one for asking.pdf:
    // clip.mp4 never got that far, and the address handed out for asking.pdf led to no PUT.
    QTest::qWait(800);
    QCOMPARE(h->server().requestCount("POST", "/api/v1/media/uploads"), tickets + 1);
    QCOMPARE(h->server().requestCount("PUT", "/upload/{id}"), puts);
    QVERIFY(posts->bodies.isEmpty());
    h->server().clearRouteFault("POST", "/api/v1/media/uploads");
    MediaUploader::setProbeDuration({});
}

// A file the user picked stays where it is, even in the system's temporary
// folder; only the app's own re-encoded copy moves into "sent-media", and no
// copy is left behind by a send that ends or is cancelled.
void TstChatsMedia::pickedFilesStayAndOnlyOwnCopiesAreKept()
{
    const QString compressed = dir.filePath("compressed");
    PhotoCompression::setCompressedPhotosDir([compressed] { return compressed; });
    // A failed check returns from the test early, so a guard clears this static hook and not a
    // last line.
    const auto restore = qScopeGuard([] { PhotoCompression::setCompressedPhotosDir({}); });
    // A folder that does not exist lists as empty too, so this also holds before the first photo
    // is compressed.
    const auto leftovers = [&] {
        return QDir(compressed).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    };
    const QString sentMedia = h->store->mediaIndex().ownFolder("sent-media");
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString photo = dir.filePath("beach.png");
    QVERIFY(picture.save(photo));
    const QString pdf = file("menu.pdf", 1000);
    const QByteArray pdfBytes = QByteArray(1000, 'k');

    // send() writes menu.pdf again with the same 1000 bytes, so `pdfBytes` still describes it.
    send("menu.pdf");
    ChatsStore::MediaOptions none;
    h->store->sendMediaFile("c1", photo, MediaCategory::Image, "image/png", std::nullopt, false, std::nullopt,
                            none);
    QTRY_COMPARE(posts->bodies.size(), 2);
    // The item's copy may leave the folder a moment after its post is counted, so this waits.
    QTRY_VERIFY(leftovers().isEmpty());
    // The PNG was re-encoded, so the kept copy is named .jpg; the wildcards allow for anything the
    // store puts around the name. The PDF was sent as it is and must leave nothing there.
    QTRY_COMPARE(QDir(sentMedia).entryList({"*beach.jpg*"}, QDir::Files).size(), 1);
    QVERIFY(QDir(sentMedia).entryList({"*menu*"}, QDir::Files).isEmpty());
    // Reads the content and not just the name: the picked file must be neither moved nor rewritten
    // where it lies.
    QFile kept(pdf);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), pdfBytes);
    QVERIFY(QFileInfo::exists(photo));

    // Cancelled while its body goes out: the re-encoded copy goes too.
    h->server().setRouteFault("PUT", "/upload/{id}", FakeFault::hang());
    const OutgoingMedia held = h->store->sendMediaFile("c1", photo, MediaCategory::Image, "image/png",
                                                       std::nullopt, false, std::nullopt, none);
    // The count runs from the start of the test: the PDF and the first photo made two PUTs, so
    // this is the third. It hangs, which keeps the re-encoded copy in the folder.
    QVERIFY(h->server().waitForRequests("PUT", "/upload/{id}", 3));
    QCOMPARE(leftovers().size(), 1);
    h->store->cancelOutgoing(held.clientMessageId);
    // Checked without waiting, so the copy has to be deleted inside the cancel call. The same
    // holds for reset() below.
    QVERIFY(leftovers().isEmpty());
    // Dropped with the account (sign-out, a switch): the same.
    h->store->sendMediaFile("c1", photo, MediaCategory::Image, "image/png", std::nullopt, false, std::nullopt,
                            none);
    QVERIFY(h->server().waitForRequests("PUT", "/upload/{id}", 4));
    QCOMPARE(leftovers().size(), 1);
    h->store->reset();
    QVERIFY(leftovers().isEmpty());
    h->server().clearRouteFault("PUT", "/upload/{id}");
    QVERIFY(QFileInfo::exists(photo));
}

// Starts new stores over the same files on disk, once for each keep-media setting, to see which
// kept files survive and which entries of the older map are taken over.
void TstChatsMedia::warmStartPurgesByKeepMediaAndAdoptsOlderMap()
{
    // Two kept files of account u1: one last used nine days ago, one today.
    MediaIndex &first = h->store->mediaIndex();
    const auto old = runSync(first.keep("old", file("old.pdf", 500), "downloads", "old.pdf", "c1"));
    const auto recent =
        runSync(first.keep("recent", file("recent.pdf", 500), "downloads", "recent.pdf", "c1"));
    QVERIFY(old && recent);
    QFile aged(*old);
    QVERIFY(aged.open(QIODevice::ReadWrite));
    // The modification time stands for the last use. Nine days is past the limit of a week, while
    // the recent file is well inside it.
    QVERIFY(aged.setFileTime(QDateTime::currentDateTime().addDays(-9), QFileDevice::FileModificationTime));
    aged.close();
    runSync(first.ownBytes()); // the index file is written

    // What an earlier version kept in the offline copies.
    QVERIFY(h->fx.api->cache());
    const QString picked = file("picked.pdf", 10);
    // Three kinds of entry: a path that exists, a path to a file that was never made, and a value
    // that is not a string. The first alone may be adopted.
    runSync(h->fx.api->cache()->write(
        "local_media_files",
        QJsonObject{{"picked", picked}, {"gone", dir.filePath("nowhere.pdf")}, {"odd", 7}}));
    // Lets the cache finish writing before a new store reads from it.
    runSync(ApiCache::settle());

    AppSettings settings;
    // "forever" has to come first, because the round with "week" deletes the old file for good.
    for (const QString &keep : {QStringLiteral("forever"), QStringLiteral("week")}) {
        settings.setKeepMedia(keep);
        ChatsStore store(h->fx.api.get(), h->ws.get(), &settings);
        store.setTokenStorage(h->fx.tokens.get());
        runSync(store.loadCache());
        MediaIndex &index = store.mediaIndex();
        QCOMPARE(index.pathFor("picked"), std::optional<QString>(picked));
        QCOMPARE(index.pathFor("gone"), std::nullopt);
        QCOMPARE(index.pathFor("odd"), std::nullopt);
        QCOMPARE(index.pathFor("recent"), recent);
        if (keep == QLatin1String("forever")) {
            // Gives a purge time to run, since a file that is still there proves little right
            // after loading.
            QTest::qWait(200);
            QVERIFY(QFileInfo::exists(*old));
            QCOMPARE(index.pathFor("old"), old);
        } else {
            // The purge may finish after loadCache() returns, so both the file and its index entry
            // are waited for.
            QTRY_VERIFY(!QFileInfo::exists(*old));
            QTRY_COMPARE(index.pathFor("old"), std::nullopt);
            QVERIFY(QFileInfo::exists(*recent));
        }
        store.dispose();
    }
}

// A switch to another account and back starts the store again for the first:
// its media index is read again, and what it downloads then is added to the
// file, never written over what the account kept before.
void TstChatsMedia::switchingBackKeepsTheAccountsMedia()
{
    // The id at the end of the bytes makes each download's content different, so two files cannot
    // be taken for copies of each other.
    auto download = [&](const QString &id) {
        const QJsonObject json = media->addFile(id, QByteArray(300, 'd') + id.toUtf8(), "application/pdf");
        return runSync(h->store->mediaIndex().download(Media::fromJson(JsonValue::fromQt(json)), nullptr,
                                                       QString("c1")));
    };
    // The active account and the answer of /users/me are changed before start(), which takes its
    // account from them. The account must already be in the token storage, so u2 is added before
    // its first start.
    auto startAs = [&](const QString &userId) {
        h->store->reset();
        runSync(SecureStore::write(TokenStorage::kActiveKey, userId));
        h->server().route("GET", "/api/v1/users/me", FakeResponse::data(merged(me(), {{"id", userId}})));
        runSync(h->store->start());
        return h->store->myId() == userId;
    };
    // Reads the ids from the index file itself and not from the store, so it shows what would
    // survive a restart. A file that cannot be opened gives an empty list.
    auto indexed = [](const QString &userId) {
        QFile file(MediaIndex::indexFileOf(userId));
        if (!file.open(QIODevice::ReadOnly))
            return QStringList();
        return QJsonDocument::fromJson(file.readAll()).object().value("paths").toObject().keys();
    };

    download("d1");
    // The path can still change until it ends in .kse. Waiting for that matters because `kept` is
    // compared with the path found after switching back.
    QTRY_VERIFY(h->store->mediaIndex().pathFor("d1") &&
                h->store->mediaIndex().pathFor("d1")->endsWith(".kse"));
    const std::optional<QString> kept = h->store->mediaIndex().pathFor("d1");
    // d1 has to be in the file before the switch, or its absence later would say nothing about
    // overwriting.
    QTRY_VERIFY(indexed("u1").contains("d1"));

    runSync(h->fx.tokens->addAccount(StoredAccount("u2", "+15550111", std::nullopt, "a2", "r2")));
    QVERIFY(startAs("u2"));
    QCOMPARE(h->store->mediaIndex().pathFor("d1"), std::nullopt);
    download("b1");
    QTRY_VERIFY(indexed("u2").contains("b1"));

    QVERIFY(startAs("u1"));
    QCOMPARE(h->store->mediaIndex().pathFor("d1"), kept);
    QVERIFY(h->store->mediaIndex().isLocal("d1"));
    QCOMPARE(h->store->mediaIndex().pathFor("b1"), std::nullopt);
    download("d2");
    QTRY_VERIFY(indexed("u1").contains("d2"));
    // d2 was written after the index was read again, so finding d1 beside it shows that the file
    // was extended. b1 must stay with u2.
    QVERIFY(indexed("u1").contains("d1"));
    QVERIFY(QFileInfo::exists(*kept));
    QVERIFY(!indexed("u1").contains("b1"));
}

void TstChatsMedia::savingToDevice()
{
    const QString downloads = dir.filePath("Downloads");
    MediaSaving::setDownloadsDirectoryFor([downloads] { return downloads; });
    QWidget window;
    window.resize(480, 320);
    new SnackBarHost(&window);
    window.show();
    // The root's downloads list is the signed-in account's, read at start.
    {
        // The inner block ends this store before the scope opens its own, so the row found below
        // was read from disk.
        DownloadsStore earlier;
        earlier.setAccount(QStringLiteral("u1"));
        runSync(earlier.record(Download{"d1", "old.pdf", "application/pdf", 10, file("old.pdf", 10), "c1",
                                        QDateTime::currentDateTime()}));
    }
    AppScope scope(h->fx.tokens.get(), h->fx.api.get(), h->ws.get(), nullptr, h->store.get());
    scope.attach(&window);
    // The list is filled after attach() returns, so it is waited for.
    QTRY_COMPARE(scope.downloads()->rows().size(), 1);
    QCOMPARE(scope.downloads()->rows().first().mediaId, QStringLiteral("d1"));
    auto snack = [&] { return SnackBarHost::of(&window)->currentText(); };

    QJsonObject json = media->addFile("r1", QByteArray(3000, 'r'), "application/pdf", "report.pdf");
    const Media report = Media::fromJson(JsonValue::fromQt(json));

    // Save: downloaded first, then copied into Downloads/Kestrano.
    runSync(MediaSaveFlow::saveMediaToDevice(&window, report, MediaSaving::SaveTarget::Downloads, "c1"));
    QCOMPARE(snack(), QStringLiteral("Saved to Downloads/Kestrano"));
    QCOMPARE(QFileInfo(downloads + "/Kestrano/report.pdf").size(), 3000);
    // Saving again reuses that copy.
    runSync(MediaSaveFlow::saveMediaToDevice(&window, report, MediaSaving::SaveTarget::Downloads, "c1"));
    // A second copy would have been named with "(1)".
    QVERIFY(!QFileInfo::exists(downloads + "/Kestrano/report (1).pdf"));

    // Save As: the dialog adds the extension itself (so its question about
    // replacing a file names the real file) and asks before replacing.
    std::unique_ptr<QFileDialog> dialog(MediaSaveFlow::saveDialogFor(&window, downloads + "/report.pdf"));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(dialog->defaultSuffix(), QStringLiteral("pdf"));
    QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
    // The picked file is replaced whole, through a name of its own beside it;
    // a cancelled dialog does nothing.
    QString suggested;
    // Replaces the dialog with a fixed answer and notes the name it was offered. The last argument
    // `true` in the calls below asks for Save As.
    MediaSaveFlow::setSaveDialog([&](QWidget *, const QString &path) -> std::optional<QString> {
        suggested = path;
        return dir.filePath("picked/mine.pdf");
    });
    QDir().mkpath(dir.filePath("picked"));
    // Puts a 7-byte file at the chosen path, so a size of exactly 3000 afterwards shows that it
    // was replaced.
    QFile earlier(dir.filePath("picked/mine.pdf"));
    QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("earlier") == 7);
    earlier.close();
    runSync(
        MediaSaveFlow::saveMediaToDevice(&window, report, MediaSaving::SaveTarget::Downloads, "c1", true));
    QCOMPARE(suggested, downloads + "/report.pdf");
    QCOMPARE(QFileInfo(dir.filePath("picked/mine.pdf")).size(), 3000);
    // Hidden files are listed too, so a temporary file left beside the target would show even with
    // a leading dot.
    QCOMPARE(QDir(dir.filePath("picked")).entryList(QDir::Files | QDir::Hidden), QStringList{"mine.pdf"});
    QCOMPARE(snack(), QStringLiteral("Saved to ") + dir.filePath("picked"));
    // Clears the last message, so that the check after the cancelled dialog speaks of that save
    // alone.
    SnackBarHost::of(&window)->dismiss();
    MediaSaveFlow::setSaveDialog([](QWidget *, const QString &) { return std::optional<QString>(); });
    runSync(
        MediaSaveFlow::saveMediaToDevice(&window, report, MediaSaving::SaveTarget::Downloads, "c1", true));
    QVERIFY(!SnackBarHost::of(&window)->showing());
    MediaSaveFlow::setSaveDialog({});

    // A download that fails says so.
    json = media->addFile("r2", QByteArray(3000, 's'), "application/pdf", "lost.pdf");
    // Points the media at a path the server does not serve, so the download fails before there is
    // anything to copy.
    json.insert("url", "/files/nothing-here?sig=0");
    runSync(MediaSaveFlow::saveMediaToDevice(&window, Media::fromJson(JsonValue::fromQt(json)),
                                             MediaSaving::SaveTarget::Downloads, "c1"));
    QCOMPARE(snack(), QStringLiteral("Couldn't download it. Check your connection."));
    QVERIFY(!QFileInfo::exists(downloads + "/Kestrano/lost.pdf"));
    MediaSaving::setDownloadsDirectoryFor({});
}

void TstChatsMedia::gifsAndStickers()
{
    // The server's own copy of GIF g1; g2's is refused; g3 has no MP4.
    const QJsonObject ready = media->addFile("g1-media", QByteArray(500, 'g'), "video/mp4", "g1.mp4");
    // A refusal here makes the store fetch the GIF's file itself, so the id decides which of the
    // two ways a send takes.
    h->server().route("POST", "/api/v1/gifs/{id}/media", [&](const FakeRequest &r) {
        if (r.param("id") == QLatin1String("g1"))
            return FakeResponse::data(ready);
        return FakeResponse::error(404, "not_found");
    });
    // The requested name closes the bytes, so an uploaded copy tells which address it came from.
    // The content type is a neutral one, so the "image/gif" checked below cannot come from this
    // answer.
    h->server().route("GET", "/gifs/{name}", [](const FakeRequest &r) {
        return FakeResponse::raw(200, QByteArray(700, 'x') + r.param("name").toUtf8(),
                                 "application/octet-stream");
    });
    auto gif = [](const QString &id, bool mp4) {
        Gif g;
        g.id = id;
        g.url = "/gifs/" + id + ".gif";
        if (mp4)
            g.mp4Url = "/gifs/" + id + ".mp4";
        return g;
    };

    const OutgoingMedia first = h->store->sendGif("c1", gif("g1", true), std::nullopt, std::nullopt);
    QCOMPARE(first.fileName(), QStringLiteral("gif-g1.mp4"));
    QTRY_COMPARE(posts->bodies.size(), 1);
    // The post names the media the server already has, so there is neither a download nor an
    // upload for g1.
    QCOMPARE(posts->bodies.at(0).value("media_id").toString(), QStringLiteral("g1-media"));
    QCOMPARE(posts->bodies.at(0).value("type").toString(), QStringLiteral("video"));
    QCOMPARE(posts->bodies.at(0).value("video_kind").toString(), QStringLiteral("gif"));
    QCOMPARE(h->server().requestCount("GET", "/gifs/{name}"), 0); // nothing fetched

    // Refused on the server: the MP4 is downloaded and uploaded instead.
    h->store->sendGif("c1", gif("g2", true), std::nullopt, std::nullopt);
    QTRY_COMPARE(posts->bodies.size(), 2);
    QCOMPARE(media->stored(posts->bodies.at(1).value("media_id").toString()).bytes,
             QByteArray(700, 'x') + "g2.mp4");
    // Without an MP4 the GIF itself goes as a picture.
    h->store->sendGif("c1", gif("g3", false), std::nullopt, std::nullopt);
    QTRY_COMPARE(posts->bodies.size(), 3);
    QCOMPARE(posts->bodies.at(2).value("type").toString(), QStringLiteral("image"));
    QCOMPARE(media->stored(posts->bodies.at(2).value("media_id").toString()).mimeType,
             QStringLiteral("image/gif"));
    QTRY_VERIFY(h->store->outgoingMedia().isEmpty());

    Sticker sticker;
    sticker.id = "st1";
    const Message sent = runSync(h->store->sendSticker("c1", sticker, std::nullopt, std::nullopt));
    // runSync returns once the sticker is answered, so its post can be counted without waiting.
    QCOMPARE(posts->bodies.size(), 4);
    QCOMPARE(posts->bodies.at(3).value("sticker_id").toString(), QStringLiteral("st1"));
    QCOMPARE(sent->type, QStringLiteral("sticker"));
}

void TstChatsMedia::gifDownloadOutlivesAnEarlierItemLeavingTheList()
{
    // g1 is the server's own copy; g2's download is held until g1 has been
    // posted and taken off the list, so g2 moves up a place while it waits.
    const QJsonObject ready = media->addFile("g1-media", QByteArray(500, 'g'), "video/mp4", "g1.mp4");
    // The held answer keeps g1 first in the list, while the refusal sends g2 on to its download.
    h->server().route("POST", "/api/v1/gifs/{id}/media", [&](const FakeRequest &r) {
        if (r.param("id") == QLatin1String("g1"))
            return FakeResponse::later();
        return FakeResponse::error(404, "not_found");
    });
    h->server().route("GET", "/gifs/{name}", FakeResponse::later());
    auto gif = [](const QString &id) {
        Gif g;
        g.id = id;
        g.url = "/gifs/" + id + ".gif";
        g.mp4Url = "/gifs/" + id + ".mp4";
        return g;
    };
    h->store->sendGif("c1", gif("g1"), std::nullopt, std::nullopt);
    h->store->sendGif("c1", gif("g2"), std::nullopt, std::nullopt);
    QTRY_COMPARE(h->server().pendingRequests().size(), 2); // g1's lookup, g2's download
    // Pending requests are in order of arrival. g1 waits on its first request, while g2 needs a
    // refusal before it asks for its file, so g1's lookup is first and g2's download last.
    const QList<int> held = h->server().pendingRequests();
    QVERIFY(h->server().answerPending(held.first(), FakeResponse::data(ready)));
    QTRY_COMPARE(posts->bodies.size(), 1);
    // g2 has now moved from place 1 to place 0 with its download still open. A position remembered
    // from before would now point past the end of the list.
    QTRY_COMPARE(h->store->outgoingMedia().size(), 1);

    QVERIFY(h->server().answerPending(
        held.last(), FakeResponse::raw(200, QByteArray(700, 'x') + "g2.mp4", "application/octet-stream")));
    QTRY_COMPARE(posts->bodies.size(), 2);
    // The closing "g2.mp4" proves that the late download reached its own item.
    QCOMPARE(media->stored(posts->bodies.at(1).value("media_id").toString()).bytes,
             QByteArray(700, 'x') + "g2.mp4");
    QTRY_VERIFY(h->store->outgoingMedia().isEmpty());
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it for the test to link.
QTEST_MAIN(TstChatsMedia)
#include "tst_chats_media.moc"
