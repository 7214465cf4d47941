// The cloud drive against the fake server: the upload queue (order, folder
// chains, the storage-full stop, cancel, retry, disposal with the account),
// the browser's paging and places, the actions offered for a selection and
// what their runs send and say, the dialogs, the screen's usage reloads, and
// the screens rendered for a person to look at.
#include "ScreenShot.h"
#include "drive/DriveHarness.h"
#include "features/drive/DriveActionPill.h"
#include "features/drive/DriveTileDelegate.h"
#include "features/drive/UploadQueuePanel.h"
#include "models/UploadQueueModel.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

namespace {

// What the floating bar offers: its count, then each action's name in order;
// empty while it is hidden.
QString barOf(DriveBrowser *b)
{
    if (!b->actionBar()->isVisible())
        return QString();
    QStringList names;
    // The bar may hold other tool buttons, so only those named with the "bar-" prefix count as
    // actions. They are taken in the order of the bar's children, not by their place on screen.
    for (QToolButton *button : b->actionBar()->findChildren<QToolButton *>()) {
        if (button->objectName().startsWith(u"bar-"_s))
            names.append(button->accessibleName());
    }
    return b->actionBar()->findChild<QLabel *>(u"action-bar-count"_s)->text() + u": "_s + names.join(u", "_s);
}

// Builds the key the model gives a chat file's row: message id, colon, media id. It is handed to
// toggle() and compared with selection(), so it has to change together with the model's key.
QString chatKeyOf(const QJsonObject &file)
{
    return file.value(u"message_id"_s).toString() + u':' +
           file.value(u"media"_s).toObject().value(u"id"_s).toString();
}

} // namespace

// Tests that talk to a server build their own DriveHarness, so none sees the items or requests of
// another. The theme and the upload retry delay are shared by the whole process: a test that turns
// the theme dark applies the light one again when it is done with it.
class TestDrive : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this before each test function and each data row. With the delay at one
    // millisecond a retried transfer does not use up the time limits of the waits.
    void init() { MediaUploader::setRetryDelay(std::chrono::milliseconds(1)); }

    // Five files go in with one add(): two at the top, two below folder chains and an empty one.
    // The test follows them through their statuses, the folders made on the server and the stored
    // bytes.
    void queueUploadsInOrderAndRecreatesFolders()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // A folder of that name in another case exists already: it is reused.
        const QString trip = h.drive->addFolder(u"u1"_s, u"trip"_s);
        // Samples the number of files in flight at each change signal; the list is judged at the
        // end, when the queue has run dry.
        QList<int> counts;
        QObject::connect(h.queue(), &DriveUploadQueue::changed, h.queue(),
                         [&] { counts.append(h.queue()->inFlight().count); });
        // The second member of each entry is its folder chain, outermost first. The nullopt after
        // the list hangs those chains at the top level.
        h.queue()->add({{h.file(u"notes.txt"_s, "notes"), {}},
                        {h.file(u"Trip/a.jpg"_s, "jpeg-bytes"), {u"Trip"_s}},
                        {h.file(u"Trip/day1/b.jpg"_s, "more-bytes"), {u"Trip"_s, u"day1"_s}},
                        {h.file(u"empty.bin"_s, ""), {}},
                        {h.file(u"last.txt"_s, "last"), {}}},
                       std::nullopt);
        QVERIFY(h.queueIdle());
        // The empty file fails alone: last.txt comes after it and is still uploaded, so an error
        // of this kind does not stop the queue.
        QCOMPARE(h.statuses(), (QStringList{"done", "done", "done", "error:That file is empty.", "done"}));
        QCOMPARE(h.queue()->items().at(2)->path, u"Trip/day1/b.jpg"_s);
        // Just "trip" stands at the top, with no "Trip" beside it, and the two plain files follow
        // in the order they were queued.
        QCOMPARE(h.namesIn(std::nullopt), (QStringList{"trip", "notes.txt", "last.txt"}));
        QCOMPARE(h.namesIn(trip), (QStringList{"a.jpg", "day1"}));
        QCOMPARE(h.namesIn(h.idOf(u"day1"_s)), QStringList{"b.jpg"});
        // The chains name three folder steps, Trip, then Trip and day1, but only two requests are
        // made: the folder found for a.jpg serves b.jpg as well.
        QCOMPARE(h.server.requestCount("POST", u"/api/v1/drive/folders"_s), 2);
        // The photo went as it is: no re-encoding.
        QCOMPARE(h.media
                     ->stored(h.drive->item(u"u1"_s, h.idOf(u"a.jpg"_s))
                                  .value("media")
                                  .toObject()
                                  .value("id")
                                  .toString())
                     .bytes,
                 QByteArray("jpeg-bytes"));
        // Not each value need be seen at a change signal, so the check asks only that the count
        // passed through 4 and 1 and ended at 0.
        QVERIFY(counts.contains(4) && counts.contains(1) && counts.last() == 0);
    }

    void storageFullStopsTheQueueOnce()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // The files have five bytes each. The first takes the total to 5 of 6; the second would
        // need 10 and is refused.
        h.drive->limit = 6;
        int fullCalls = 0;
        int uploadedCalls = 0;
        QObject owner;
        // The first callback counts stored files and the second one full-storage refusals. Both
        // write to locals of this test, and owner is the object the hooks are registered for.
        h.queue()->setHooks(
            &owner, [&] { ++uploadedCalls; }, [&](std::exception_ptr) { ++fullCalls; });
        QList<DriveUploadQueue::File> files;
        for (int i = 0; i < 5; ++i)
            files.append({h.file(u"f%1.txt"_s.arg(i), "12345"), {}});
        h.queue()->add(files, std::nullopt);
        QVERIFY(h.queueIdle());
        // Only the second file has the server's own answer. The three behind it are marked without
        // their turn, with a text that tells them apart from the file that was refused.
        QCOMPARE(h.statuses(),
                 (QStringList{"done", "error:Storage full", "error:Not uploaded: storage full",
                              "error:Not uploaded: storage full", "error:Not uploaded: storage full"}));
        // Four files end in error, but the screen is told once, so that one full storage does not
        // open a dialog per file.
        QCOMPARE(fullCalls, 1);
        QCOMPARE(uploadedCalls, 1);
        // clear keeps nothing finished; add drops only done and cancelled.
        h.queue()->clear();
        // The four failed uploads are gone too: unlike add(), clear() also drops those that ended
        // in an error.
        QVERIFY(h.queue()->items().isEmpty());
    }

    // An upload has two stages, sending the bytes and then filing the media as a drive item. Here
    // the first stage succeeds and the second is refused once, so the retry has just the filing
    // left to do.
    void retryFilesAgainWithoutSendingTheFile()
    {
        DriveHarness h;
        QVERIFY(h.start());
        h.drive->refuseNext(u"POST /api/v1/drive/items"_s, 500, u"server_error"_s, u"Try later."_s);
        h.queue()->add({{h.file(u"a.txt"_s, "aaaa"), {}}}, std::nullopt);
        QVERIFY(h.queueIdle());
        QCOMPARE(h.statuses(), QStringList{"error:Try later."});
        // Taken after the failed run. If the retry sent the bytes again, this number would grow.
        const int uploads = h.media->uploadRequests().size();
        h.queue()->retry(h.queue()->items().first()->id);
        QVERIFY(h.queueIdle());
        QCOMPARE(h.statuses(), QStringList{"done"});
        QCOMPARE(h.media->uploadRequests().size(), uploads);
    }

    // Covers the moment when the bytes are sent but the request that completes the transfer has no
    // answer yet. Each half holds that request, cancels, and then counts the filing requests,
    // which would show a file stored twice.
    void cancellingTheRunningUploadFilesNothingTwice()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString complete = u"/api/v1/media/{id}/complete"_s;
        const QString filing = u"/api/v1/drive/items"_s;
        h.server.setRouteFault("POST", complete, FakeFault::hang());
        // Lets the held request go on, and fails unless exactly one is held, so it cannot answer a
        // wrong one. The route fault stays in place, which is why the second file's completion is
        // held as well.
        const auto releaseHeld = [&] {
            const QList<int> held = h.server.pendingRequests();
            return held.size() == 1 && h.server.answerPending(held.first());
        };

        // Cancelled while its transfer ends: kept cancelled, without an error
        // and unfiled; a retry then only files what was sent.
        h.queue()->add({{h.file(u"a.txt"_s, "aaaa"), {}}}, std::nullopt);
        // Cancelling before the request has reached the server would test an upload in an earlier
        // stage.
        QVERIFY(h.server.waitForRequests("POST", complete));
        // Shares ownership of the upload, so its state can be read whatever the queue does with
        // its list.
        const std::shared_ptr<DriveUpload> first = h.queue()->items().first();
        h.queue()->cancel(first->id);
        QVERIFY(releaseHeld());
        // The media id arrives with the late answer. Only once it is there does the status below
        // show that the answer left the upload cancelled.
        QTRY_VERIFY(first->mediaId.has_value());
        QCOMPARE(h.statuses(), QStringList{"cancelled"});
        QCOMPARE(h.server.requestCount("POST", filing), 0);
        h.queue()->retry(first->id);
        QVERIFY(h.queueIdle());
        QCOMPARE(h.statuses(), QStringList{"done"});
        // The retry makes the first filing request, and the upload count below stays at one: the
        // media id kept from the cancelled run was enough.
        QCOMPARE(h.server.requestCount("POST", filing), 1);
        QCOMPARE(h.media->uploadRequests().size(), 1);

        // Cancelled and retried before its transfer ends: that transfer still
        // files it, and its turn in the queue must not file it once more.
        h.queue()->add({{h.file(u"b.txt"_s, "bbbb"), {}}}, std::nullopt);
        // The count is for the whole test, so the second completion is awaited as number 2.
        QVERIFY(h.server.waitForRequests("POST", complete, 2));
        // The finished a.txt was dropped by the second add(), which leaves b.txt as the first
        // item.
        const QString second = h.queue()->items().first()->id;
        h.queue()->cancel(second);
        h.queue()->retry(second);
        QVERIFY(releaseHeld());
        QVERIFY(h.queueIdle());
        QCOMPARE(h.statuses(), QStringList{"done"});
        // One filing for a.txt and one for b.txt. A third would mean that the running transfer and
        // the retried turn had both filed b.txt.
        QCOMPARE(h.server.requestCount("POST", filing), 2);
        QCOMPARE(h.namesIn(std::nullopt), (QStringList{"a.txt", "b.txt"}));
    }

    void panelRowsReadWhatTheyShow()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // Only the next filing is refused, so the first file fails and the second is stored,
        // giving the panel one row of each kind.
        h.drive->refuseNext(u"POST /api/v1/drive/items"_s, 500, u"server_error"_s, u"Try later."_s);
        h.queue()->add({{h.file(u"fails.txt"_s, "f"), {}}, {h.file(u"fine.txt"_s, "g"), {}}}, std::nullopt);
        QVERIFY(h.queueIdle());
        QWidget host;
        host.resize(800, 600);
        // The host owns the panel. It is declared after the harness and so destroyed before it,
        // which means the panel goes before the queue it shows.
        auto *panel = new UploadQueuePanel(h.queue(), &host);
        host.show();
        // The rows are painted, not built of widgets, so their buttons and marks are found through
        // the parts that PaintedRows reports for accessibility.
        const auto partsOf = [panel](int row) {
            QStringList names;
            for (const RowPart &part : PaintedRows::of(panel->list())->partsOf(panel->model()->index(row)))
                names.append(part.name);
            return names;
        };
        // The file's name is part of each button's name, so two failed rows can be told apart when
        // read aloud.
        QCOMPARE(partsOf(0), (QStringList{"Retry fails.txt", "Remove fails.txt"}));
        // The stored one's check mark is read out, not only painted.
        QCOMPARE(partsOf(1), QStringList{"Uploaded"});
    }

    // One upload is held while being filed and another waits behind it. The waiting one is
    // cancelled, the held one finishes, and then the account goes away together with its service
    // and queue.
    void cancelWaitingAndDisposalWithTheAccount()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // Holding the filing request keeps a.txt in "uploading", so b.txt is sure to be still
        // waiting when it is cancelled.
        h.server.setRouteFault("POST", u"/api/v1/drive/items"_s, FakeFault::hang());
        int uploaded = 0;
        QObject owner;
        h.queue()->setHooks(&owner, [&] { ++uploaded; }, {});
        h.queue()->add({{h.file(u"a.txt"_s, "a"), {}}, {h.file(u"b.txt"_s, "b"), {}}}, std::nullopt);
        QVERIFY(h.server.waitForRequests("POST", u"/api/v1/drive/items"_s));
        const QString second = h.queue()->items().at(1)->id;
        h.queue()->cancel(second);
        // No event loop runs between cancel() and this check: a waiting upload becomes cancelled
        // at once, with no answer to wait for.
        QCOMPARE(h.statuses(), (QStringList{"uploading", "cancelled"}));
        // A newer screen's hooks stay when an older owner lets go: the held
        // upload, let through now, is still counted.
        QObject other;
        // The hooks were set for owner, so clearing them in the name of another object must leave
        // them in place.
        h.queue()->clearHooks(&other);
        const QList<int> held = h.server.pendingRequests();
        QCOMPARE(held.size(), 1);
        QVERIFY(h.server.answerPending(held.first()));
        QTRY_COMPARE(uploaded, 1);
        QCOMPARE(h.statuses(), (QStringList{"done", "cancelled"}));
        // A QPointer turns null when its object is destroyed, so the two can be tested after the
        // account is gone without touching freed memory.
        QPointer<DriveUploadQueue> queue = h.queue();
        QPointer<DriveService> service = h.service();
        // Signing out drops the account's drive and stops its queue.
        h.store->reset();
        // The service may go a little later, so this polls. The queue needs no wait of its own: it
        // must be gone by the time the service is.
        QTRY_VERIFY(!service);
        QVERIFY(!queue);
        // The scope hands out a service again when asked, so callers do not get a null pointer
        // after the reset.
        QVERIFY(h.scope->drive() != nullptr);
        // The store's reset and the queue's end must not count as one more upload.
        QCOMPARE(uploaded, 1);
    }

    void listingPagesUntilTheViewIsFilled()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // With pages of ten, the twelve files need two requests. The test never scrolls, so the
        // second page has to be fetched by the browser itself.
        h.drive->pageSize = 10;
        const QString folder = h.drive->addFolder(u"u1"_s, u"Big"_s);
        // Numbers are padded to two digits, "file 00" to "file 11", so the search for "file 0"
        // further down matches the first ten.
        for (int i = 0; i < 12; ++i)
            h.drive->addFile(u"u1"_s, u"file %1.pdf"_s.arg(i, 2, 10, QChar(u'0')), u"application/pdf"_s, 1000,
                             folder);
        DrivePlace place;
        place.folderId = folder;
        QList<PathCrumb> path;
        DriveBrowser *b = h.browser(place, {.path = [&](QList<PathCrumb> p) { path = p; }});
        QTRY_COMPARE(b->filter()->rowCount(), 12);
        QCOMPARE(h.server.requestCount("GET", u"/api/v1/drive/items"_s), 2);
        // The path names only the folder itself; the top level is not reported as a crumb.
        QCOMPARE(path.size(), 1);
        QCOMPARE(path.first().name, u"Big"_s);
        // A search in a folder looks everywhere: no parent is sent.
        place.query = u"file 0"_s;
        b->setPlace(place);
        QVERIFY(DriveHarness::loaded(b));
        // The last request is the search, since it was made after the folder's two pages. The
        // place still carries its folder id, so the missing parent_id shows that the query
        // overrides it.
        const FakeRequest search = h.server.requests("GET", u"/api/v1/drive/items"_s).last();
        QVERIFY(search.queryItem(u"parent_id"_s).isEmpty());
        QCOMPARE(search.queryItem(u"q"_s), u"file 0"_s);
        // The path callback writes to a local of this test by reference, so the browser must be
        // gone before that local is.
        delete b;
    }

    // The views above the rows, the rows and the paging footer are one
    // scrolled surface: scrolling carries the header out of view, the footer
    // follows the last row, and the next page still comes at the end.
    void headerScrollsWithTheRowsAndPagingGoesOn()
    {
        DriveHarness h;
        QVERIFY(h.start());
        h.drive->pageSize = 20;
        for (int i = 0; i < 45; ++i)
            h.drive->addFile(u"u1"_s, u"Quarterly report ✨ %1.pdf"_s.arg(i, 2, 10, QChar(u'0')),
                             u"application/pdf"_s, 1000);
        // The low window makes twenty rows overflow it, so the second page is not needed until
        // someone scrolls.
        DriveBrowser *b = h.browser(DrivePlace{}, {}, {900, 500});
        auto *header = new QWidget;
        header->setFixedHeight(120);
        auto *manage = new QPushButton(u"Manage storage"_s, header);
        manage->move(16, 8);
        b->addHeader(header);
        QVERIFY(DriveHarness::loaded(b));
        QCOMPARE(h.server.requestCount("GET", u"/api/v1/drive/items"_s), 1);
        DriveListView *view = b->view();
        // Both helpers convert to the browser's coordinates, so the header, the rows and the
        // spinner can be compared although they have different parents. A negative value lies
        // above the visible part.
        const auto topOf = [b](QWidget *w) { return w->mapTo(b, QPoint(0, 0)).y(); };
        const auto rowTop = [b, view](int row) {
            return view->viewport()->mapTo(b, view->visualRect(view->model()->index(row, 0)).topLeft()).y();
        };
        // The first row starts right where the 120 pixel header ends. The layout may settle after
        // loading, hence the polling.
        QTRY_COMPARE(rowTop(0), topOf(header) + 120);
        QCOMPARE(topOf(header), 0);

        QScrollBar *bar = view->verticalScrollBar();
        bar->setValue(200);
        QCOMPARE(topOf(header), -200);
        // Header and rows move by the same amount: the row that started at 120 is now at 120 - 200
        // = -80.
        QCOMPARE(rowTop(0), -80);
        QVERIFY(!b->rect().intersects(QRect(QPoint(0, topOf(header)), header->size())));
        // Far from the end: nothing more is asked.
        QCOMPARE(h.server.requestCount("GET", u"/api/v1/drive/items"_s), 1);
        // The keyboard reaches the header's button and brings it back.
        b->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(b));
        // The button was at 8 - 200 = -192, out of sight. Focus given as if by the Tab key must
        // scroll the surface until the button can be seen.
        manage->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(topOf(manage) >= 0);

        // Only the next listing is held. Without that the page could arrive before the spinner had
        // been looked at.
        h.server.failNextOn("GET", u"/api/v1/drive/items"_s, FakeFault::hang());
        bar->setValue(bar->maximum());
        QTRY_VERIFY(b->model()->loadingMore());
        QWidget *spinner = b->findChild<QWidget *>(u"drive-loading-more"_s);
        QTRY_VERIFY(spinner && spinner->isVisible());
        // The spinner stands under the last row, inside the view.
        const int last = b->filter()->rowCount() - 1;
        // The spinner's top may not be above the bottom edge of the last row, and the next check
        // keeps its lower edge inside the window.
        QTRY_VERIFY(topOf(spinner) >= rowTop(last) + DriveTileDelegate::kRowHeight);
        QVERIFY(topOf(spinner) + spinner->height() <= b->height());
        // The model says it is loading before the request need have reached the server, so the
        // held request is awaited before it is answered.
        QTRY_COMPARE(h.server.pendingRequests().size(), 1);
        QVERIFY(h.server.answerPending(h.server.pendingRequests().first()));
        // Two built-in chat folders and two pages of twenty files. The last five of the 45 are not
        // loaded yet.
        QTRY_COMPARE(b->filter()->rowCount(), 2 + 40);
        // The spinner must be removed, not just hidden, because a hidden child would still be
        // found here.
        QVERIFY(!b->findChild<QWidget *>(u"drive-loading-more"_s));
        delete b;
    }

    void lateAnswerForAnOldPlaceIsDropped()
    {
        DriveHarness h;
        QVERIFY(h.start());
        h.drive->addFile(u"u1"_s, u"root.pdf"_s, u"application/pdf"_s, 10);
        // The fault applies to one request. The trash listing is held, while the listing of the
        // next place is answered as usual.
        h.server.failNextOn("GET", u"/api/v1/drive/items"_s, FakeFault::hang());
        DrivePlace trash;
        trash.section = DriveSection::Trash;
        DriveBrowser *b = h.browser(trash);
        QVERIFY(h.server.waitForRequests("GET", u"/api/v1/drive/items"_s));
        const int held = h.server.pendingRequests().first();
        b->setPlace(DrivePlace{});
        QVERIFY(DriveHarness::loaded(b));
        // The held answer carries an item called "Old" that exists nowhere on the fake drive. If
        // the model took it for the current place, its key would show up among the rows.
        QVERIFY(h.server.answerPending(
            held, FakeResponse::data(
                      QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "old"}, {"name", "Old"}}}}})));
        // A newer reload's answer comes after the held one on the wire.
        QSignalSpy stored(b->model(), &DriveListModel::pageStored);
        // Checking straight after the held answer would prove little, as it might not have been
        // read yet. Once the page of this later reload is stored, the old answer has had its turn.
        b->reload();
        QVERIFY(stored.wait(kTestConditionLimitMs));
        // The two built-in folders and the real file, without a row from the trash answer.
        QCOMPARE(DriveHarness::shownKeys(b),
                 (QStringList{"virtual-sent", "virtual-received", h.idOf(u"root.pdf"_s)}));
        delete b;
    }

    void emptyPlacesAndTheirTexts()
    {
        DriveHarness h;
        QVERIFY(h.start());
        bool uploadAsked = false;
        DriveBrowser *b = h.browser(DrivePlace{}, {.upload = [&] { uploadAsked = true; }});
        QVERIFY(DriveHarness::loaded(b));
        // The built-in folders are listed even in an empty drive, and they do not keep the empty
        // text from being shown.
        QCOMPARE(DriveHarness::shownKeys(b), (QStringList{"virtual-sent", "virtual-received"}));
        QTRY_VERIFY(b->findChild<QWidget *>(u"drive-empty"_s) &&
                    b->findChild<QWidget *>(u"drive-empty"_s)->isVisible());
        auto *upload = b->findChild<QPushButton *>(u"drive-empty-upload"_s);
        QVERIFY(upload);
        upload->click();
        QVERIFY(uploadAsked);
        DrivePlace photos;
        photos.category = UsageCategory::Photos;
        b->setPlace(photos);
        QVERIFY(DriveHarness::loaded(b));
        // The top level offers an upload button in its empty state; a usage category has only the
        // text.
        QVERIFY(!b->findChild<QPushButton *>(u"drive-empty-upload"_s));
        const QList<QLabel *> labels = b->findChild<QWidget *>(u"drive-empty"_s)->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.cbegin(), labels.cend(),
                            [](QLabel *l) { return l->text() == u"No photos here."_s; }));
        // Received GIFs are picked from loaded pages: no empty text while more may come.
        h.drive->pageSize = 1;
        Media doc;
        h.drive->addChatFile(u"u1"_s, u"received"_s,
                             h.drive->mediaRecord(u"r1"_s, u"application/pdf"_s, 5, u"a.pdf"_s), u"c1"_s,
                             u"Team"_s, u"Bob"_s, u"2026-12-01T10:00:00Z"_s);
        h.drive->addChatFile(u"u1"_s, u"received"_s,
                             h.drive->mediaRecord(u"r2"_s, u"image/gif"_s, 5, u"b.gif"_s), u"c1"_s, u"Team"_s,
                             u"Bob"_s, u"2026-12-01T10:00:00Z"_s);
        DrivePlace gifs;
        gifs.chatFolder = ChatFolder::Received;
        gifs.filter = ChatFileFilter::Gifs;
        b->setPlace(gifs);
        // Polls the shown rows instead of calling loaded(), which could be true between the two
        // pages.
        QTRY_COMPARE(DriveHarness::shownKeys(b).size(), 1);
        QVERIFY(!b->findChild<QWidget *>(u"drive-empty"_s));
        delete b;
    }

    void unreadablePageKeepsTheRowsShown()
    {
        DriveHarness h;
        QVERIFY(h.start());
        h.drive->addFile(u"u1"_s, u"kept.pdf"_s, u"application/pdf"_s, 10);
        DriveBrowser *b = h.browser(DrivePlace{});
        QVERIFY(DriveHarness::loaded(b));
        // The body is exactly the nine bytes announced, so the transfer itself is complete. What
        // fails is reading the JSON, which breaks off inside the array.
        h.server.failNextOn("GET", u"/api/v1/drive/items"_s,
                            FakeFault::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n{\"data\":["));
        b->reload();
        QTRY_VERIFY(b->model()->error().has_value());
        QVERIFY(!b->model()->error()->isEmpty());
        // With rows still on screen the error goes to the snack bar, in the same words the model
        // keeps.
        QCOMPARE(DriveHarness::snackOf(b), *b->model()->error());
        // Two built-in folders and kept.pdf. The error view that takes the place of the rows must
        // not appear while there are rows to show.
        QCOMPARE(DriveHarness::shownKeys(b).size(), 3);
        QVERIFY(!b->findChild<QWidget *>(u"drive-error"_s));
        delete b;
    }

    void sharedSearchFiltersLoadedEntries()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // Entries are keyed by link code and item id, "c1:s1" for this one. One entry has an owner
        // and the other has null, so both forms are read.
        h.drive->addSharedWithMe(u"u1"_s, u"c1"_s, {{"id", "s1"}, {"name", "Budget 2027.xlsx"}},
                                 QJsonValue::Null);
        h.drive->addSharedWithMe(u"u1"_s, u"c2"_s, {{"id", "s2"}, {"name", "Holiday"}, {"kind", "folder"}},
                                 QJsonObject{{"display_name", "Zoë"}});
        DrivePlace shared;
        shared.section = DriveSection::Shared;
        shared.query = u"budget"_s;
        DriveBrowser *b = h.browser(shared);
        QVERIFY(DriveHarness::loaded(b));
        // "budget" finds "Budget 2027.xlsx" regardless of case, and "Holiday" is filtered out.
        QCOMPARE(DriveHarness::shownKeys(b), QStringList{"c1:s1"});
        QVERIFY(b->findChild<QWidget *>(u"search-loaded-hint"_s)->isVisible());
        // The query stays on the client: the listing is asked for without it. The hint checked
        // above tells the user that only loaded entries were searched.
        QVERIFY(
            h.server.requests("GET", u"/api/v1/drive/shared-with-me"_s).last().queryItem(u"q"_s).isEmpty());
        delete b;
    }

    // Each row gives a section, a selection and the ids offered for it, in order. The order
    // counts, since the ids are compared as lists.
    void actionsOfSelections_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<QList<DriveRow>>("rows");
        QTest::addColumn<QStringList>("actions");
        // The star action's label and icon; empty where it is not offered.
        QTest::addColumn<QString>("star");
        QTest::addColumn<QString>("starIcon");
        QTest::newRow("nothing") << int(DriveSection::All) << QList<DriveRow>{} << QStringList{} << QString()
                                 << QString();
        QTest::newRow("one file") << int(DriveSection::All) << QList<DriveRow>{ownRow("a", false)}
                                  << QStringList{"send",     "move",   "share", "star",
                                                 "download", "rename", "trash"}
                                  << u"Star"_s << u"star"_s;
        // Sharing and renaming need a single item, and a folder in the selection takes sending
        // away as well.
        QTest::newRow("file and folder")
            << int(DriveSection::All) << QList<DriveRow>{ownRow("a", false), ownRow("f", true)}
            << QStringList{"move", "star", "download", "trash"} << u"Star"_s << u"star"_s;
        QTest::newRow("one starred") << int(DriveSection::Starred)
                                     << QList<DriveRow>{ownRow("a", false, true)}
                                     << QStringList{"send",     "move",   "share", "star",
                                                    "download", "rename", "trash"}
                                     << u"Unstar"_s << u"star-filled"_s;
        // One item without a star is enough to offer "Star". Two files can still be sent together,
        // unlike a file with a folder.
        QTest::newRow("partly starred")
            << int(DriveSection::All) << QList<DriveRow>{ownRow("a", false, true), ownRow("b", false)}
            << QStringList{"send", "move", "star", "download", "trash"} << u"Star"_s << u"star"_s;
        QTest::newRow("starred file, plain folder")
            << int(DriveSection::Recent) << QList<DriveRow>{ownRow("a", false, true), ownRow("f", true)}
            << QStringList{"move", "star", "download", "trash"} << u"Star"_s << u"star"_s;
        // "Unstar" is offered only when each selected item has a star; folders count the same as
        // files.
        QTest::newRow("all starred, folder among them")
            << int(DriveSection::Starred)
            << QList<DriveRow>{ownRow("a", false, true), ownRow("f", true, true)}
            << QStringList{"move", "star", "download", "trash"} << u"Unstar"_s << u"star-filled"_s;
        // The trash has its own two actions. The first item is starred, yet no star action
        // appears.
        QTest::newRow("trash") << int(DriveSection::Trash)
                               << QList<DriveRow>{ownRow("a", false, true), ownRow("f", true)}
                               << QStringList{"restore", "forever"} << QString() << QString();
        // A link code and an item id are enough for a row of the Shared section. One such row can
        // be opened; two together offer nothing.
        SharedWithMe shared;
        shared.linkCode = "code";
        shared.item.id = "s";
        QTest::newRow("one shared") << int(DriveSection::Shared) << QList<DriveRow>{DriveRow::shared(shared)}
                                    << QStringList{"open"} << QString() << QString();
        QTest::newRow("two shared") << int(DriveSection::Shared)
                                    << QList<DriveRow>{DriveRow::shared(shared), DriveRow::shared(shared)}
                                    << QStringList{} << QString() << QString();
    }
    // Checks the ids first, then the label and icon of the star action, which change with the
    // selection while its id stays "star".
    void actionsOfSelections()
    {
        QFETCH(int, section);
        QFETCH(QList<DriveRow>, rows);
        QFETCH(QStringList, actions);
        QFETCH(QString, star);
        QFETCH(QString, starIcon);
        // The three null pointers show that choosing the actions for these rows takes no widget,
        // service or store; those matter once an action runs, or for chat files.
        DriveActions drive(nullptr, nullptr, nullptr, DriveSection(section), std::nullopt, {});
        const QList<DriveAction> offered = drive.actionsFor(rows);
        QCOMPARE(ids(offered), actions);
        const auto starAction = std::find_if(offered.cbegin(), offered.cend(),
                                             [](const DriveAction &a) { return a.id == u"star"_s; });
        // A missing star action counts as an empty label and icon, as the data rows write it.
        QCOMPARE(starAction == offered.cend() ? QString() : starAction->label, star);
        QCOMPARE(starAction == offered.cend() ? QString() : starAction->icon, starIcon);
    }

    // A reload keeps the selected items still listed, by key, and the bar
    // follows what the new page says about them; items gone drop out, and a
    // selection that empties tells the screen. The chat folders reload on
    // the drive's events the same way.
    void selectionAcrossReloads()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString plan = h.drive->addFile(u"u1"_s, u"Quarterly plan — final version 📈.pdf"_s,
                                              u"application/pdf"_s, 10, {}, {{"starred", true}});
        const QString notes = h.drive->addFile(u"u1"_s, u"notes.txt"_s, u"text/plain"_s, 10);
        const QString other = h.drive->addFile(u"u1"_s, u"other.pdf"_s, u"application/pdf"_s, 10);
        CloudStorageScreen *screen = screenAt(h, DriveSection::All);
        DriveBrowser *b = screen->browser();
        QVERIFY(DriveHarness::loaded(b));
        b->model()->toggle(plan);
        b->model()->toggle(notes);
        // Only one of the two is starred, so the bar says "Star". Once both are, the same
        // selection must read "Unstar".
        QCOMPARE(barOf(b), u"2 selected: Send to chat, Move, Star, Download, Delete"_s);
        QVERIFY(screen->selecting());
        const QString trashedAt = u"2026-12-10T10:00:00Z"_s;

        // The same two items, now both starred, while another one went.
        h.drive->setItemField(u"u1"_s, notes, u"starred"_s, true);
        h.drive->setItemField(u"u1"_s, other, u"trashed_at"_s, trashedAt);
        b->reload();
        QTRY_COMPARE(barOf(b), u"2 selected: Send to chat, Move, Unstar, Download, Delete"_s);
        // The item that went was not selected, so the keys stay the same. The next check makes
        // sure the rows behind those keys were found again too.
        QCOMPARE(b->model()->selection(), (QSet<QString>{plan, notes}));
        QCOMPARE(b->model()->selectedRows().size(), 2);

        h.drive->setItemField(u"u1"_s, notes, u"trashed_at"_s, trashedAt);
        b->reload();
        // With one item left the actions for a single file, "Share link" and "Rename", come back
        // without a new click.
        QTRY_COMPARE(barOf(b),
                     u"1 selected: Send to chat, Move, Share link, Unstar, Download, Rename, Delete"_s);
        QCOMPARE(b->model()->selection(), QSet<QString>{plan});
        QVERIFY(screen->selecting());

        h.drive->setItemField(u"u1"_s, plan, u"trashed_at"_s, trashedAt);
        b->reload();
        // The screen has to leave its selecting mode by itself. If it stayed there, the user would
        // face a selection of nothing and a hidden bar.
        QTRY_VERIFY(!screen->selecting());
        QVERIFY(b->model()->selection().isEmpty());
        QCOMPARE(barOf(b), QString());

        // Sent in chats: one file's message goes and the other's file is
        // removed; then that file comes back.
        const auto sentFile = [&h](const QString &id, const QString &name) {
            return h.drive->addChatFile(u"u1"_s, u"sent"_s,
                                        h.drive->mediaRecord(id, u"application/pdf"_s, 5, name), u"c1"_s,
                                        u"Team 🚀"_s, u"Ann"_s, u"2026-12-01T10:00:00Z"_s);
        };
        const QJsonObject kept = sentFile(u"s1"_s, u"kept.pdf"_s);
        const QJsonObject gone = sentFile(u"s2"_s, u"gone.pdf"_s);
        DrivePlace sent;
        sent.chatFolder = ChatFolder::Sent;
        screen->setPlace(sent);
        QVERIFY(DriveHarness::loaded(b));
        b->model()->toggle(chatKeyOf(kept));
        b->model()->toggle(chatKeyOf(gone));
        QCOMPARE(barOf(b), u"2 selected: Download, Add to folder"_s);
        // Both changes are made before the event is sent, so the reload it causes sees them
        // together.
        h.drive->setChatFileStatus(u"u1"_s, u"s2"_s, QString());
        h.drive->setChatFileStatus(u"u1"_s, u"s1"_s, u"removed"_s);
        // From here on the test calls no reload(): the pushed event has to cause it.
        h.drive->push(u"u1"_s, u"media.removed_by_owner"_s, {{"media_id", "s1"}});
        // The removed file keeps its key and stays selected, but can no longer be added to a
        // folder, shared or deleted.
        QTRY_COMPARE(barOf(b), u"1 selected: Show in chat, Download"_s);
        QCOMPARE(b->model()->selection(), QSet<QString>{chatKeyOf(kept)});
        h.drive->setChatFileStatus(u"u1"_s, u"s1"_s, u"ready"_s);
        h.drive->push(u"u1"_s, u"media.restored"_s, {{"media_id", "s1"}});
        // After the second event the same selected row has all its actions again, so they follow
        // the file's state in the new page and not the one at the time of the click.
        QTRY_COMPARE(barOf(b), u"1 selected: Show in chat, Download, Add to folder, Share link, Delete"_s);
        QVERIFY(screen->selecting());
        delete screen;
    }

    void chatFileActionsFollowTheChat()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString locked = u"locked"_s;
        // The chat is put straight into the client's store, where the actions look up its
        // protection. The account is a plain member of it.
        h.store->upsertChat(Chat::fromQt(QJsonObject{{"id", locked},
                                                     {"type", "group"},
                                                     {"name", "Locked"},
                                                     {"my_role", "member"},
                                                     {"protected_content", true},
                                                     {"last_sequence", 0},
                                                     {"unread_count", 0},
                                                     {"created_at", "2026-01-01T00:00:00Z"}}));
        // Makes a file of the given chat and status, with a media and message id taken from the
        // chat's id. Only "locked" was put into the store by this test.
        const auto file = [&](const QString &chat, const QString &status) {
            ChatFile f;
            f.media.id = u"m-"_s + chat;
            f.media.mimeType = u"application/pdf"_s;
            f.media.status = status;
            f.media.url = u"https://files.test/x"_s;
            f.chatId = chat;
            f.messageId = u"msg-"_s + chat;
            return f;
        };
        const DriveRow fromLocked = DriveRow::chatFile(file(locked, u"ready"_s), ChatFolder::Received);
        const DriveRow fromOpen = DriveRow::chatFile(file(u"elsewhere"_s, u"ready"_s), ChatFolder::Received);
        DriveActions received(nullptr, h.service(), h.store.get(), DriveSection::All, ChatFolder::Received,
                              {});
        // Protected content leaves just the way back to the message; saving and downloading are
        // both withheld.
        QCOMPARE(ids(received.actionsFor({fromLocked})), QStringList{"show"});
        // One unprotected file is enough to offer "download" for the pair. Saving several files is
        // possible elsewhere, as the full-storage test does it, so here it is the protected one
        // that takes it away.
        QCOMPARE(ids(received.actionsFor({fromLocked, fromOpen})), QStringList{"download"});
        QCOMPARE(ids(received.actionsFor({fromOpen})), (QStringList{"save", "show", "download"}));
        DriveActions sent(nullptr, h.service(), h.store.get(), DriveSection::All, ChatFolder::Sent, {});
        const DriveRow removed = DriveRow::chatFile(file(u"c9"_s, u"removed"_s), ChatFolder::Sent);
        // A removed file in the sent folder can still be shown and downloaded, but none of the
        // actions on the stored file are offered.
        QCOMPARE(ids(sent.actionsFor({removed})), (QStringList{"show", "download"}));
    }

    void trashSetsAsideFilesInChats()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString a =
            h.drive->addFile(u"u1"_s, u"a.pdf"_s, u"application/pdf"_s, 10, {}, {{"in_chats", true}});
        const QString b =
            h.drive->addFile(u"u1"_s, u"b.pdf"_s, u"application/pdf"_s, 10, {}, {{"in_chats", true}});
        const QString c = h.drive->addFile(u"u1"_s, u"c.pdf"_s, u"application/pdf"_s, 10);
        DriveBrowser *br = h.browser(DrivePlace{});
        QVERIFY(DriveHarness::loaded(br));
        QList<DriveRow> rows;
        // The rows are read back from the server's own records, so the in_chats mark reaches them
        // the way it would from a listing.
        for (const QString &id : {a, b, c})
            rows.append(DriveRow::fromItem(
                DriveItem::fromJson(JsonValue::parse(QJsonDocument(h.drive->item(u"u1"_s, id)).toJson()))));
        // Waits for the whole action to finish, so the requests and the snack bar can be read
        // right after it.
        runSync(br->actions().trash(rows));
        const QList<FakeRequest> trashed = h.server.requests("POST", u"/api/v1/drive/items/{id}/trash"_s);
        // Three files were passed but one request was made, and the next check shows that it was
        // for c.pdf, the only one not in a chat. The message counts the two left alone.
        QCOMPARE(trashed.size(), 1);
        QCOMPARE(trashed.first().param(u"id"_s), c);
        QCOMPARE(DriveHarness::snackOf(br),
                 u"Moved to Trash 2 files are also in chats; delete them one at a time."_s);
        delete br;
    }

    void savingStopsAtFullStorageWithTheDialog()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // Each file takes ten units of the fifteen. The first fits, and the second would make
        // twenty.
        h.drive->limit = 15;
        QList<DriveRow> rows;
        for (int i = 0; i < 3; ++i) {
            const QJsonObject file = h.drive->addChatFile(
                u"u1"_s, u"received"_s,
                h.drive->mediaRecord(u"r%1"_s.arg(i), u"application/pdf"_s, 10, u"f.pdf"_s), u"c1"_s,
                u"Team"_s, u"Bob"_s, u"2026-12-01T10:00:00Z"_s);
            rows.append(DriveRow::chatFile(ChatFile::fromJson(JsonValue::parse(QJsonDocument(file).toJson())),
                                           ChatFolder::Received));
        }
        DrivePlace received;
        received.chatFolder = ChatFolder::Received;
        DriveBrowser *b = h.browser(received);
        QVERIFY(DriveHarness::loaded(b));
        const DriveActions actions = b->actions();
        // Saving is the first action of these received files. It runs detached because the test
        // has to go on and find the dialog that the refusal opens.
        runDetached(actions.actionsFor(rows).first().run(), u"test"_s, u"save"_s);
        QDialog *dialog = h.waitForDialog(u"storage-full-dialog"_s);
        QVERIFY(dialog);
        // The third file is never sent once the second has been refused. The text still counts it
        // as failed, hence "2 of 3".
        QCOMPARE(h.server.requestCount("POST", u"/api/v1/drive/save"_s), 2);
        QCOMPARE(DriveHarness::snackOf(b), u"Saved to your storage. 2 of 3 failed: Your storage is full."_s);
        // This browser stands alone, without a screen that could open the Usage section, so the
        // dialog has no button leading there.
        QVERIFY(!dialog->findChild<QPushButton *>(u"storage-full-manage"_s));
        dialog->reject();
        delete b;
    }

    // In the screen the refusal's dialog leads to the Usage section: "Manage
    // storage" closes it and opens Usage, "Not now" leaves the place alone.
    // One file refused shows no snack bar, only the dialog with its figures.
    void manageStorageOpensUsage()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // The only file is larger than the whole limit, so each attempt to save it is refused.
        h.drive->limit = 5;
        h.drive->addChatFile(
            u"u1"_s, u"received"_s,
            h.drive->mediaRecord(u"r1"_s, u"application/pdf"_s, 10, u"Quarterly report — final 📊.pdf"_s),
            u"c1"_s, u"Team"_s, u"Bob"_s, u"2026-12-01T10:00:00Z"_s);
        CloudStorageScreen *screen = screenAt(h, DriveSection::All);
        DrivePlace received;
        received.chatFolder = ChatFolder::Received;
        screen->setPlace(received);
        DriveBrowser *b = screen->browser();
        QVERIFY(DriveHarness::loaded(b));
        // "Not now" comes first because it leaves the place as it was, which the second pass
        // needs; "Manage storage" then leaves the folder for good.
        for (const bool manage : {false, true}) {
            b->model()->toggle(DriveHarness::shownKeys(b).first());
            auto *save = b->actionBar()->findChild<QToolButton *>(u"bar-save"_s);
            QVERIFY(save);
            save->click();
            QDialog *dialog = h.waitForDialog(u"storage-full-dialog"_s);
            QVERIFY(dialog);
            // Checks only the beginning, as the figures that follow depend on the fake's usage.
            QVERIFY(
                dialog->findChild<QLabel *>(u"storage-full-text"_s)->text().startsWith(u"You're using "_s));
            QCOMPARE(DriveHarness::snackOf(screen), QString());
            auto *button =
                dialog->findChild<QPushButton *>(manage ? u"storage-full-manage"_s : u"storage-full-close"_s);
            QVERIFY(button);
            button->click();
            QTRY_VERIFY(!dialog->isVisible());
            QTRY_COMPARE(screen->place().section, manage ? DriveSection::Usage : DriveSection::All);
            // "Manage storage" must also clear the chat folder, or the screen would have a section
            // and a folder at once.
            QCOMPARE(screen->place().chatFolder.has_value(), !manage);
        }
        QTRY_VERIFY(screen->usagePage()->isVisible());
        // One request for each pass: closing the dialog does not try the save again.
        QCOMPARE(h.server.requestCount("POST", u"/api/v1/drive/save"_s), 2);
        delete screen;
    }

    void contentProtectionIsTheServers()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QJsonObject file = h.drive->addChatFile(
            u"u1"_s, u"received"_s, h.drive->mediaRecord(u"p1"_s, u"application/pdf"_s, 10, u"secret.pdf"_s),
            u"c1"_s, u"Team"_s, u"Bob"_s, u"2026-12-01T10:00:00Z"_s, true);
        const DriveRow row = DriveRow::chatFile(
            ChatFile::fromJson(JsonValue::parse(QJsonDocument(file).toJson())), ChatFolder::Received);
        DrivePlace received;
        received.chatFolder = ChatFolder::Received;
        DriveBrowser *b = h.browser(received);
        QVERIFY(DriveHarness::loaded(b));
        // Saving is still the first action offered for this row. Running it ends in the
        // restriction's own text and not in a general failure.
        runSync(b->actions().actionsFor({row}).first().run());
        QCOMPARE(DriveHarness::snackOf(b), u"Saving is restricted in this chat."_s);
        delete b;
    }

    void moveDialogListsEveryPageAndKeepsMovedFoldersOut()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // Seven folders in pages of three make three pages. The dialog has to fetch them all by
        // itself, as nothing here scrolls its list.
        h.drive->pageSize = 3;
        QStringList folders;
        for (int i = 0; i < 7; ++i)
            folders.append(h.drive->addFolder(u"u1"_s, u"Folder %1"_s.arg(i)));
        DriveItem moving =
            DriveItem::fromJson(JsonValue::parse(QJsonDocument(h.drive->item(u"u1"_s, folders[2])).toJson()));
        // The outer optional tells whether the callback ran at all; the inner one is the chosen
        // folder, where no value stands for the top level.
        std::optional<std::optional<QString>> picked;
        auto *dialog = new MoveDialog(
            h.window.get(), h.service(), {moving},
            [&](std::optional<QString> folder) -> QCoro::Task<> {
                picked = folder;
                co_return;
            },
            MoveDialog::defaultTitle({moving}), u"Move here"_s);
        dialog->show();
        QVERIFY(QTest::qWaitFor([&] { return dialog->folderList()->count() == 7; }, 60000));
        // Folder 2 is the one being moved, so it is listed but cannot be chosen: a folder cannot
        // go into itself.
        QVERIFY(!(dialog->folderList()->item(2)->flags() & Qt::ItemIsEnabled));
        // Every item already lies at the top: nothing to move there.
        QVERIFY(!dialog->findChild<QPushButton *>(u"move-action"_s)->isEnabled());
        dialog->enter(folders[0], u"Folder 0"_s);
        // Inside another folder the target differs from where the item lies, so the button becomes
        // usable.
        QVERIFY(dialog->findChild<QPushButton *>(u"move-action"_s)->isEnabled());
        QTRY_VERIFY(dialog->findChild<QLabel *>(u"move-crumb-separator"_s));
        QVERIFY(saveScreenShot(dialog, u"move_dialog_light"_s));
        dialog->findChild<QPushButton *>(u"move-action"_s)->click();
        QTRY_VERIFY(picked.has_value());
        // The dialog passes on the folder it has entered, which is Folder 0, not a row selected in
        // the list.
        QCOMPARE(*picked, std::optional<QString>(folders[0]));
        dialog->deleteLater();
    }

    void nameDialogChecksAndLateSuccessStillCounts()
    {
        DriveHarness h;
        QVERIFY(h.start());
        auto *dialog = new NameDialog(h.window.get(), u"Rename"_s, u"report.final.pdf"_s, u"Rename"_s,
                                      [](QString) -> QCoro::Task<> { co_return; });
        // The name is preselected up to its last dot, so typing replaces "report.final" and keeps
        // ".pdf".
        QCOMPARE(dialog->field()->selectedText(), u"report.final"_s);
        dialog->field()->setText(u"a/b"_s);
        dialog->submitName();
        // The name is refused by the dialog itself, at once; no event loop runs between submitting
        // and reading the error.
        QCOMPARE(dialog->errorText(), u"Names can't contain / or \\."_s);
        // Typing stops at 300 characters, each emoji counting once and never
        // cut in half; 255 of them still reach the name rules whole.
        const QString emoji = u"📊"_s;
        // The emoji takes two UTF-16 units, so 310 of them are 620 units in a QString and the 300
        // kept are 600. A limit counted in units would stop at half as many.
        for (const auto &[typed, kept] : {std::pair{emoji.repeated(310), emoji.repeated(300)},
                                          std::pair{u"x"_s.repeated(310), u"x"_s.repeated(300)},
                                          std::pair{emoji.repeated(255), emoji.repeated(255)}}) {
            dialog->field()->clear();
            dialog->field()->setFocus();
            // Inserting goes the way of typed or pasted text, while the checks below also use
            // setText() and single keys.
            dialog->field()->insert(typed);
            QCOMPARE(dialog->field()->text(), kept);
        }
        // The loop's last round left 255 emoji, so there is room for one more character.
        QTest::keyClicks(dialog->field(), u"y"_s);
        QCOMPARE(dialog->field()->text(), emoji.repeated(255) + u"y"_s);
        // 299 emoji and two letters are 301 characters, so only the last letter is dropped.
        dialog->field()->setText(emoji.repeated(299) + u"ab"_s);
        QCOMPARE(dialog->field()->text(), emoji.repeated(299) + u"a"_s);
        // A key typed in the middle of a full name is the one refused.
        dialog->field()->setCursorPosition(2);
        QTest::keyClicks(dialog->field(), u"z"_s);
        // Cutting from the end would let the "z" in and lose the final "a". Position 2 lies behind
        // the first emoji, and the refused key must not move the cursor either.
        QCOMPARE(dialog->field()->text(), emoji.repeated(299) + u"a"_s);
        QCOMPARE(dialog->field()->cursorPosition(), 2);
        delete dialog;
        // A long reason takes at most three lines under the field, cut with an
        // ellipsis; the whole of it stays the line's text for assistive tools.
        const QString reason = u"The server turned this name down because "_s +
                               u"another item in the same folder already uses it, and "_s.repeated(6) +
                               u"so it cannot be used here. 🙅"_s;
        for (const bool dark : {false, true}) {
            AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
            auto *refused = new NameDialog(h.window.get(), u"Rename"_s, u"Quarterly report 📊.pdf"_s,
                                           u"Rename"_s, [](QString) -> QCoro::Task<> { co_return; });
            // Shown before the error is set, because a label in a hidden dialog does not count as
            // visible.
            refused->show();
            refused->setError(reason);
            auto *line = refused->findChild<QLabel *>(u"drive-dialog-error"_s);
            QTRY_VERIFY(line->isVisible());
            // The label's own text is shortened to fit, so the full reason is read from
            // errorText() and from the accessible name.
            QCOMPARE(refused->errorText(), reason);
            QCOMPARE(line->accessibleName(), reason);
            QVERIFY2(line->text().endsWith(QChar(0x2026)), qPrintable(line->text()));
            const QFontMetrics metrics(line->font());
            // Measures the shortened text wrapped to the label's real width, then compares it with
            // the height of three lines in the same font.
            const int height =
                metrics.boundingRect(line->contentsRect(), Qt::TextWordWrap, line->text()).height();
            QVERIFY2(height <= 3 * metrics.lineSpacing(), qPrintable(QString::number(height)));
            QVERIFY(saveScreenShot(refused, u"drive-name-dialog-error-"_s + (dark ? u"dark"_s : u"light"_s)));
            delete refused;
        }
        AppTheme::instance().apply(Brightness::Light);
        const QString folder = h.drive->addFolder(u"u1"_s, u"Photos"_s);
        // The delay leaves time to close the dialog while the rename is still on its way.
        h.server.setRouteFault("PATCH", u"/api/v1/drive/items/{id}"_s, FakeFault::delay(300));
        bool late = false;
        auto *rename = new NameDialog(h.window.get(), u"Rename"_s, u"Photos"_s, u"Rename"_s,
                                      [&h, folder](QString name) -> QCoro::Task<> {
                                          DriveItemUpdate update;
                                          update.name = name;
                                          co_await h.service()->updateItem(folder, update);
                                      });
        rename->setLateSuccess([&] { late = true; });
        // The spaces around the name are meant to go; the server is checked for plain "Holiday"
        // below.
        rename->field()->setText(u"  Holiday  "_s);
        rename->submitName();
        // Closing does not call the request back. The rename still succeeds on the server, and the
        // late callback is how the caller hears of it.
        rename->reject();
        QTRY_VERIFY(late);
        QCOMPARE(h.drive->item(u"u1"_s, folder).value("name").toString(), u"Holiday"_s);
        h.server.clearRouteFault("PATCH", u"/api/v1/drive/items/{id}"_s);
        delete rename;
    }

    void deleteFileDialogModesAndCodes()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // Only the first deletion is refused, and it gets a code without a message, so the text
        // shown has to come from the dialog's own wording for that code.
        h.drive->refuseNext(u"DELETE /api/v1/media/{id}"_s, 409, u"media_in_use"_s);
        auto *dialog = new DeleteFileDialog(h.window.get(), h.service(), u"m1"_s, u"sticker.webp"_s);
        dialog->show();
        auto *submit = dialog->findChild<QPushButton *>(u"delete-file-submit"_s);
        submit->click();
        QTRY_COMPARE(dialog->errorText(),
                     u"This file is a sticker. Remove it from the sticker pack instead."_s);
        // After a refusal the button works again, and the second attempt below depends on it.
        QVERIFY(submit->isEnabled());
        // The tiles change over a moment, not at once: the chosen one starts
        // from the plain outline and ends in the accent colour.
        auto *forGood = dialog->findChild<QPushButton *>(u"delete-mode-for_good"_s);
        const QString accent = AppTheme::instance().colors().accent.name(QColor::HexArgb);
        QVERIFY(!forGood->styleSheet().contains(accent));
        forGood->click();
        QVERIFY(forGood->isChecked());
        // Right after the click the tile is checked but not coloured yet; the colour is awaited in
        // the next line.
        QVERIFY(!forGood->styleSheet().contains(accent));
        QTRY_VERIFY(forGood->styleSheet().contains(accent));
        submit->click();
        QTRY_COMPARE(dialog->result(), int(QDialog::Accepted));
        // Just one mode is recorded: the refused attempt left nothing behind, and the second one
        // sent the tile chosen in between.
        QCOMPARE(h.drive->deleteModes(), QStringList{"for_good"});
        delete dialog;
    }

    void usageBurstMakesOneLoad()
    {
        DriveHarness h;
        QVERIFY(h.start());
        auto *screen = new CloudStorageScreen(DriveSection::All, h.window.get());
        screen->setWindowFlag(Qt::Window);
        screen->show();
        QTRY_VERIFY(screen->usage().has_value());
        // What the screen loaded is the store's last known usage too.
        QVERIFY(h.store->storageFigures());
        QCOMPARE(h.store->storageFigures()->used, screen->usage()->used);
        QCOMPARE(h.store->storageFigures()->limit, screen->usage()->limit);
        // Counted after the first load, so that the screen's opening is not taken for part of the
        // burst.
        const int before = h.server.requestCount("GET", u"/api/v1/storage/usage"_s);
        for (int i = 0; i < 10; ++i)
            h.drive->pushUsage(u"u1"_s);
        // The spy can come after the pushes, since a load needs the event loop to bring its answer
        // and that runs only in the wait below.
        QSignalSpy loaded(screen, &CloudStorageScreen::usageLoaded);
        QVERIFY(loaded.wait(kTestConditionLimitMs));
        QCOMPARE(h.server.requestCount("GET", u"/api/v1/storage/usage"_s), before + 1);
        // Nothing else is waiting to load.
        const QList<QTimer *> timers = screen->findChildren<QTimer *>(Qt::FindDirectChildrenOnly);
        QVERIFY(std::none_of(timers.cbegin(), timers.cend(), [](QTimer *t) { return t->isActive(); }));
        delete screen;
    }

    // A decided access request refreshes only Shared with me; a removed or
    // restored file only a chat folder.
    void driveEventsReloadOnlyTheirPlaces()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // A single screen goes through all the steps, so the request counts run on from one place
        // to the next.
        auto *screen = new CloudStorageScreen(DriveSection::All, h.window.get());
        screen->setWindowFlag(Qt::Window);
        screen->show();
        QVERIFY(DriveHarness::loaded(screen->browser()));
        const auto count = [&h](const char *path) {
            return h.server.requestCount("GET", QString::fromLatin1(path));
        };
        // Each step: the place, then two events; the place's own listing is
        // asked for once more when one of them is its event.
        const auto step = [&](DrivePlace place, const char *listing, const QString &first,
                              const QString &second, int reloads) {
            screen->setPlace(place);
            if (!DriveHarness::loaded(screen->browser()))
                return false;
            // Taken once the place has loaded, so its own first listing is not counted as a
            // reload.
            const int before = count(listing);
            QSignalSpy events(h.service(), &DriveService::driveEvent);
            h.drive->push(u"u1"_s, first, {{"media_id", "m1"}, {"request_id", "r1"}});
            h.drive->push(u"u1"_s, second, {{"media_id", "m1"}, {"request_id", "r1"}});
            // Both are handled in this place; any listing they ask for is
            // asked at once, so none more comes after a short while.
            if (!QTest::qWaitFor([&] { return events.count() == 2; }, kTestConditionLimitMs) ||
                !QTest::qWaitFor([&] { return count(listing) == before + reloads; }, kTestConditionLimitMs))
                return false;
            // When no reload is expected the wait above is over at once, and only this pause can
            // catch an unwanted request. It also catches a second one where one was expected.
            QTest::qWait(300);
            return count(listing) == before + reloads;
        };
        // The first step names the place the screen is already in. As this count has to hold until
        // the end, setting the same place again must not load it anew.
        const int listings = count("/api/v1/drive/items");
        QVERIFY(step(DrivePlace{}, "/api/v1/drive/items", u"share.access_decided"_s, u"media.restored"_s, 0));
        DrivePlace shared;
        shared.section = DriveSection::Shared;
        QVERIFY(step(shared, "/api/v1/drive/shared-with-me", u"media.removed_by_owner"_s,
                     u"share.access_decided"_s, 1));
        const int sharedLoads = count("/api/v1/drive/shared-with-me");
        DrivePlace received;
        received.chatFolder = ChatFolder::Received;
        QVERIFY(
            step(received, "/api/v1/drive/chat-files", u"share.access_decided"_s, u"media.restored"_s, 1));
        // The access decision was pushed again while a chat folder was open, and must not have
        // refreshed Shared with me from there.
        QCOMPARE(count("/api/v1/drive/shared-with-me"), sharedLoads);
        QCOMPARE(count("/api/v1/drive/items"), listings);
        delete screen;
    }

    // Two themes, two widths and two layouts make eight rows, named like "dark-700-list".
    void screensRendered_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("layout");
        for (const bool dark : {false, true}) {
            for (const int width : {1280, 700}) {
                for (const QString layout : {u"list"_s, u"grid"_s}) {
                    QTest::addRow("%s-%d-%s", dark ? "dark" : "light", width, qPrintable(layout))
                        << dark << width << layout;
                }
            }
        }
    }
    void screensRendered()
    {
        QFETCH(bool, dark);
        QFETCH(int, width);
        QFETCH(QString, layout);
        // Applied before any widget of this test is made, so the screen is built in the theme it
        // is pictured in.
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        DriveHarness h;
        QVERIFY(h.start(width, 800));
        const QString trip =
            h.drive->addFolder(u"u1"_s, u"Trip to the mountains with the whole family 🏔️"_s);
        h.drive->setItemField(u"u1"_s, trip, u"starred"_s, true);
        h.drive->addFolder(u"u1"_s, u"Work"_s);
        const QStringList names{u"Quarterly report — final version (2).pdf"_s,
                                u"holiday-photo.jpg"_s,
                                u"Budget 2027.xlsx"_s,
                                u"clip 🎬.mp4"_s,
                                u"notes.txt"_s,
                                u"archive.zip"_s};
        const QStringList types{u"application/pdf"_s, u"image/jpeg"_s, u"application/vnd.ms-excel"_s,
                                u"video/mp4"_s,       u"text/plain"_s, u"application/zip"_s};
        // The first six files have the names above, the rest are numbered with a matching ending:
        // for i = 7 the remainder is 1, giving "scan 7.jpg" with the JPEG type. Every fourth file,
        // from the first on, has a link.
        for (int i = 0; i < 300; ++i)
            h.drive->addFile(
                u"u1"_s,
                i < names.size() ? names[i]
                                 : u"scan %1.%2"_s.arg(i).arg(names[i % names.size()].section(u'.', -1)),
                types[i % types.size()], 1000LL * (i + 1) * 1537, {}, {{"link_count", i % 4 == 0 ? 1 : 0}});
        auto *screen = new CloudStorageScreen(DriveSection::All, h.window.get());
        screen->setWindowFlag(Qt::Window);
        screen->resize(width, 800);
        // The screen counts as wide from 1000 pixels, so 1280 gets the wide form and 700 the
        // narrow one.
        screen->browser()->setWide(width >= 1000);
        screen->browser()->setLayoutChoice(layout);
        screen->show();
        QVERIFY(DriveHarness::loaded(screen->browser()));
        // The folders and files are what the picture shows.
        QVERIFY(DriveHarness::shownKeys(screen->browser()).contains(trip));
        const QString name = u"drive-%1-%2-%3"_s.arg(dark ? u"dark"_s : u"light"_s).arg(width).arg(layout);
        QVERIFY(saveScreenShot(screen, name));
        screen->browser()->view()->verticalScrollBar()->setValue(260);
        QVERIFY(saveScreenShot(screen, name + u"-scrolled"_s));
        // Back at the top, so the picture is taken from where the folder that is about to be
        // selected can be seen.
        screen->browser()->view()->verticalScrollBar()->setValue(0);
        screen->browser()->model()->toggle(trip);
        QCOMPARE(screen->browser()->model()->selectedRows().size(), 1);
        QVERIFY(saveScreenShot(screen, name + u"-selecting"_s));
        delete screen;
        // The empty and the error view are pictured for one width and one layout only, which is
        // once for each theme. They need a second account whose drive has nothing in it.
        if (width == 700 && layout == u"list"_s) {
            DriveHarness empty;
            QVERIFY(empty.start(width, 800));
            auto *bare = new CloudStorageScreen(DriveSection::All, empty.window.get());
            bare->setWindowFlag(Qt::Window);
            bare->resize(width, 800);
            bare->show();
            QVERIFY(DriveHarness::loaded(bare->browser()));
            QVERIFY(saveScreenShot(bare, u"drive-empty-"_s + (dark ? u"dark"_s : u"light"_s)));
            DrivePlace trash;
            trash.section = DriveSection::Trash;
            // The refusal is permanent, so a further attempt could not replace the error view
            // before the picture is taken.
            empty.drive->refuseAlways(u"GET /api/v1/drive/items"_s, 500, u"server_error"_s,
                                      u"The server is having a moment."_s);
            bare->setPlace(trash);
            // No row of the trash was ever loaded, so there is nothing to keep on screen while the
            // error is shown.
            QTRY_VERIFY(bare->browser()->model()->error().has_value());
            QVERIFY(saveScreenShot(bare, u"drive-error-"_s + (dark ? u"dark"_s : u"light"_s)));
            delete bare;
        }
        // The theme outlives this test, so the light one is put back for whatever runs next.
        AppTheme::instance().apply(Brightness::Light);
    }
};

QTEST_MAIN(TestDrive)
#include "tst_drive.moc"
