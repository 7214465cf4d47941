/*
 * Drives the storage settings screen and its per-network download screen through real widgets,
 * with files of known sizes on disk. A test starts a harness, plants files in the app's temporary
 * area or records them in the account's media index, then opens the screen and waits for its first
 * measurement. After that it taps rows, answers sheets or dialogs by object name, and compares the
 * byte totals, the index and the device settings with what it planted. The temporary area is one
 * folder shared by the whole run, so it must be emptied before each test for the exact sums to
 * hold.
 */
#include "SettingsHarness.h"

#include "ScreenShot.h"
#include "core/storage/SecurePrivateFolder.h"
#include "features/settings/NetworkDownloadScreen.h"
#include "features/settings/SettingsScreen.h"
#include "features/settings/StorageSettingsScreen.h"
#include "records/Chat.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveUploadQueue.h"
#include "services/media/DownloadsStore.h"
#include "services/media/FilesInUse.h"
#include "services/media/MediaIndex.h"
#include "services/media/MediaTypes.h"
#include "services/settings/DeviceStorage.h"
#include "services/stories/StoryUploads.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Writes a file of that many bytes (folders made on the way); its path.
QString writeFile(const QString &path, qint64 bytes)
{
    // Opening a file for writing does not create missing folders, so the parent path has to exist
    // first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // A size of 0 still leaves an empty file behind. The data is flushed when the file object goes
    // out of scope, so callers can rely on the size on disk.
    file.write(QByteArray(bytes, 'k'));
    return path;
}

// The production code picks this path too, so files planted below it are the ones the screen
// measures and clears.
QString tempArea()
{
    return SecurePrivateFolder::defaultRoot();
}

// A media id of this test function: files of an earlier test's index may
// still be checked (and dropped) while this one writes its own.
QString media(const QString &name)
{
    // Qt Test gives a null tag in a test without data rows, and that must not reach the string
    // conversion. The row "month" with the name "old" gives "keepMediaPurgesByAge-month-old";
    // without a row two dashes stand side by side.
    const char *row = QTest::currentDataTag();
    return QString::fromLatin1(QTest::currentTestFunction()) + u'-' + QString::fromLatin1(row ? row : "") +
           u'-' + name;
}

// A kept download of a chat ("" for none), recorded in the account's index.
void keep(SettingsHarness &h, const QString &name, const QString &chatId, qint64 bytes)
{
    // The id goes through media(), so a test that looks this file up in the index later must wrap
    // the same short name in media() again.
    const QString mediaId = media(name);
    MediaIndex &index = h.store->mediaIndex();
    const QString path = writeFile(index.ownFolder(u"downloads"_s) + u"/"_s + mediaId + u".jpg"_s, bytes);
    // No chat is recorded as an absent value, not as an empty id. The screen lists such media in
    // the row "storage-chat-", with nothing after the dash.
    index.record(mediaId, path, chatId.isEmpty() ? std::nullopt : std::optional(chatId));
}

// Puts a group into the account's chat list, which is where the screen finds the title for a
// chat's row. Media can be kept for a chat id that was not added here.
void addChat(SettingsHarness &h, const QString &id, const QString &name)
{
    h.store->upsertChat(Chat::fromQt(QJsonObject{{"id", id},
                                                 {"type", "group"},
                                                 {"name", name},
                                                 {"my_role", "member"},
                                                 {"last_sequence", 0},
                                                 {"unread_count", 0},
                                                 {"created_at", "2026-01-01T00:00:00Z"}}));
}

// Shows the screen and returns it once its first measurement is in, or null if that takes too
// long. Callers check for null and may then dereference cacheBytes() at once.
StorageSettingsScreen *openMeasured(SettingsHarness &h)
{
    auto *screen = h.show(new StorageSettingsScreen());
    // Both results are tested for presence and not for size: an empty folder measures as 0 bytes
    // and still ends the wait.
    if (!QTest::qWaitFor([&] { return screen->cacheBytes() && screen->bytesByChat(); },
                         kTestConditionLimitMs))
        return nullptr;
    return screen;
}

// Answers the open sheet of that name with the row of that name.
bool pick(const QString &sheet, const QString &row)
{
    // A missing sheet and a missing row both give false, so the caller's QVERIFY fails instead of
    // a null pointer being used.
    QDialog *shown = SettingsHarness::dialog(sheet);
    auto *button = shown ? shown->findChild<QAbstractButton *>(row) : nullptr;
    if (!button)
        return false;
    button->click();
    return true;
}

} // namespace

// Every test builds its own harness, so accounts and device settings start afresh, while the
// temporary folder and the theme outlive a single test and are reset by hand.
class TestSettingsStorage : public QObject {
    Q_OBJECT
private slots:
    void init();
    void openedFromTheSettingsHome();
    void measuresTheTemporaryFolderAndKeptMediaByChat();
    void clearingSparesWhatIsInUseAndNeverFollowsLinks();
    void nothingToClearAtZeroBytes();
    void clearingOneChatAsksFirst();
    void trafficRowResetsOnlyWhenCounted();
    void keepMediaPurgesByAge_data();
    void keepMediaPurgesByAge();
    void autoDownloadPerNetwork();
    void screenshots();
};

void TestSettingsStorage::init()
{
    // Each test starts from an empty temporary folder of the app.
    QDir(tempArea()).removeRecursively();
    QDir().mkpath(tempArea());
}

void TestSettingsStorage::openedFromTheSettingsHome()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *home = h.show(new SettingsScreen());
    h.tap(home, "settings-row-storage");
    QCOMPARE(h.navigator->top()->objectName(), u"storage-settings-screen"_s);
}

void TestSettingsStorage::measuresTheTemporaryFolderAndKeptMediaByChat()
{
    SettingsHarness h;
    QVERIFY(h.start());
    addChat(h, u"c-big"_s, u"Holiday photos 🏖️ with the whole family"_s);
    // The sizes are chosen so that a wrong sum or order shows: two loose files of 1000 and 500
    // bytes belong to no chat, while the kept ones give 5000 for "c-big", 4000 for "c-gone" and
    // 100 without a chat.
    writeFile(tempArea() + u"/compressed/a/photo.jpg"_s, 1000);
    writeFile(tempArea() + u"/ks-plain/x/clip.mp4"_s, 500);
    keep(h, u"m1"_s, u"c-big"_s, 3000);
    keep(h, u"m2"_s, u"c-big"_s, 2000);
    keep(h, u"m3"_s, u"c-gone"_s, 4000);
    keep(h, u"m4"_s, QString(), 100);
    keep(h, u"m5"_s, u"c-empty"_s, 0);

    StorageSettingsScreen *screen = openMeasured(h);
    QVERIFY(screen);
    // The total is 10600 bytes: kept media counts towards the cache as well as the loose temporary
    // files.
    QCOMPARE(*screen->cacheBytes(), qint64(1000 + 500 + 3000 + 2000 + 4000 + 100));
    // Largest first; a chat the list does not hold reads "Chat", media
    // without a chat "Other media", and a chat of 0 bytes has no row.
    const auto *section = h.find(u"storage-by-chat"_s);
    for (const QString &name : {u"storage-chat-c-big"_s, u"storage-chat-c-gone"_s, u"storage-chat-"_s})
        QVERIFY2(section->findChild<QWidget *>(name), qPrintable(name));
    QVERIFY(!section->findChild<QWidget *>(u"storage-chat-c-empty"_s));
    // Rows may sit in nested containers, so positions are mapped to the section before they are
    // compared. The rows must exist, which the loop above has checked.
    const auto y = [&](const QString &name) {
        QWidget *row = section->findChild<QWidget *>(name);
        return row->mapTo(section, QPoint(0, 0)).y();
    };
    // 5000 bytes come before 4000, and 4000 before 100. The biggest chat has two files, so this
    // order also depends on adding them up.
    QVERIFY(y(u"storage-chat-c-big"_s) < y(u"storage-chat-c-gone"_s));
    QVERIFY(y(u"storage-chat-c-gone"_s) < y(u"storage-chat-"_s));
    // The comma closes the title, so the match proves that the whole name is read out without
    // being shortened.
    QVERIFY(section->findChild<QWidget *>(u"storage-chat-c-big"_s)
                ->accessibleName()
                .startsWith(u"Holiday photos 🏖️ with the whole family, "_s));
    QVERIFY(
        section->findChild<QWidget *>(u"storage-chat-c-gone"_s)->accessibleName().startsWith(u"Chat, "_s));
    QVERIFY(
        section->findChild<QWidget *>(u"storage-chat-"_s)->accessibleName().startsWith(u"Other media, "_s));
}

void TestSettingsStorage::clearingSparesWhatIsInUseAndNeverFollowsLinks()
{
    SettingsHarness h;
    QVERIFY(h.start());
    const QString loose = writeFile(tempArea() + u"/compressed/old/leftover.jpg"_s, 700);
    const QString held = writeFile(tempArea() + u"/ks-plain/v/playing.mp4"_s, 800);
    // The lease marks the file as in use for as long as this variable lives. It has to stay in
    // scope past the clearing, or the file would be fair game like the loose one.
    const FilesInUse::Lease lease = FilesInUse::hold(held);
    // A file on its way to a chat, in the app's own folder: the upload fails
    // here (nothing serves it), so it waits in the queue for a retry.
    const QString pending = writeFile(tempArea() + u"/pasted/p1/pasted.png"_s, 900);
    h.store->sendMediaFile(u"c1"_s, pending, MediaCategory::Document, u"image/png"_s, std::nullopt, false,
                           std::nullopt, {});
    QVERIFY(!h.store->outgoingMedia().isEmpty());
    // The path is taken from the queue and not from the variable above, because what must survive
    // is the file the retry will read, wherever the queue keeps it.
    const QString queuedFile = h.store->outgoingMedia().first().file;
    // The same for a drive upload and a story, each failing and kept for a retry.
    const QString driveFile = writeFile(tempArea() + u"/drive/d1/report.pdf"_s, 300);
    h.scope->drive()->uploads()->add({{.path = driveFile, .segments = {}}}, std::nullopt);
    const QString storyFile = writeFile(tempArea() + u"/story/s1/story.jpg"_s, 400);
    QVERIFY(h.scope->storyUploads());
    h.scope->storyUploads()->post(*h.api,
                                  {.type = u"image"_s, .file = storyFile, .mimeType = u"image/jpeg"_s});
    // Links inside the folder are neither counted nor followed out of it.
    QTemporaryDir outside;
    // This file lies outside the app's folder and is reachable through both links below, once
    // directly and once through its folder. Clearing may drop the links but must leave it alone.
    const QString victim = writeFile(outside.path() + u"/keep-me.txt"_s, 50);
    QVERIFY(QFile::link(victim, tempArea() + u"/link-to-file"_s));
    QVERIFY(QFile::link(outside.path(), tempArea() + u"/link-to-folder"_s));
    keep(h, u"m1"_s, u"c1"_s, 1000);
    // The same media is also entered in the downloads list. Clearing has to remove both records,
    // or the list would offer a file that is gone.
    runSync(h.scope->downloads()->record({.mediaId = media(u"m1"_s),
                                          .fileName = u"a.jpg"_s,
                                          .bytes = 1000,
                                          .path = *h.store->mediaIndex().pathFor(media(u"m1"_s)),
                                          .downloadedAt = QDateTime::currentDateTime()}));
    QVERIFY(!h.scope->downloads()->rows().isEmpty());

    StorageSettingsScreen *screen = openMeasured(h);
    QVERIFY(screen);
    const qint64 before = *screen->cacheBytes();
    // A lower bound is enough here: 700, 800 and 1000 make 2500, and the files of the waiting
    // uploads come on top.
    QVERIFY(before >= 700 + 800 + 1000);
    // Created after the first measurement, so the one signal counted below belongs to the
    // measurement that follows the clearing.
    QSignalSpy measured(screen, &StorageSettingsScreen::measured);
    h.tap(screen, "storage-cache");
    QTRY_COMPARE(measured.count(), 1);
    // The screen has to be out of its clearing state by the time it announces the new numbers.
    QVERIFY(!screen->clearing());

    QVERIFY(!QFile::exists(loose));
    QVERIFY(QFile::exists(held));
    QVERIFY(QFile::exists(queuedFile));
    QVERIFY(QFile::exists(driveFile));
    QVERIFY(QFile::exists(storyFile));
    QVERIFY(QFile::exists(victim));
    QVERIFY(QFile::exists(outside.path() + u"/keep-me.txt"_s));
    QVERIFY(!h.store->mediaIndex().isLocal(media(u"m1"_s)));
    QVERIFY(h.scope->downloads()->rows().isEmpty());
    // What remains is the held file, the queued one and the two uploads of 300 and 400 bytes. The
    // 50 bytes behind the links would show up here if links were counted.
    QCOMPARE(*screen->cacheBytes(), QFileInfo(held).size() + QFileInfo(queuedFile).size() + 300 + 400);
    QVERIFY(h.find(u"storage-chats-none"_s));
}

void TestSettingsStorage::nothingToClearAtZeroBytes()
{
    SettingsHarness h;
    QVERIFY(h.start());
    StorageSettingsScreen *screen = openMeasured(h);
    QVERIFY(screen);
    QCOMPARE(*screen->cacheBytes(), qint64(0));
    QVERIFY(h.find(u"storage-chats-none"_s));
    QSignalSpy measured(screen, &StorageSettingsScreen::measured);
    h.tap(screen, "storage-cache");
    QVERIFY(!screen->clearing());
    // Gives work that the tap might have queued a chance to run, so that a count of zero means
    // something.
    QCoreApplication::processEvents();
    QCOMPARE(measured.count(), 0);
}

void TestSettingsStorage::clearingOneChatAsksFirst()
{
    SettingsHarness h;
    QVERIFY(h.start());
    addChat(h, u"c1"_s, u"Ann Lee 🌿"_s);
    // The second chat is the control: its 1000 bytes must still be there after the first one is
    // cleared. It has no entry in the chat list, which does not matter for clearing.
    keep(h, u"m1"_s, u"c1"_s, 3 * 1024 * 1024);
    keep(h, u"m2"_s, u"c2"_s, 1000);
    StorageSettingsScreen *screen = openMeasured(h);
    QVERIFY(screen);

    // "Cancel" keeps everything.
    h.tap(screen, "storage-chat-c1");
    // The guarded pointer turns null if the dialog is deleted when it closes, so the wait below
    // accepts either a deleted or a hidden dialog.
    QPointer<QDialog> dialog = SettingsHarness::dialog(u"clear-chat-dialog"_s);
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel *>(u"confirm-title"_s)->text(), u"Clear Ann Lee 🌿?"_s);
    dialog->reject();
    QTRY_VERIFY(!dialog || !dialog->isVisible());
    QVERIFY(h.store->mediaIndex().isLocal(media(u"m1"_s)));

    // Set up after the cancelled round, so the single expected signal comes from the confirmed
    // one.
    QSignalSpy measured(screen, &StorageSettingsScreen::measured);
    h.tap(screen, "storage-chat-c1");
    QVERIFY(SettingsHarness::press(u"clear-chat-dialog"_s, u"clear-chat-media"_s));
    QTRY_COMPARE(measured.count(), 1);
    QVERIFY(!h.store->mediaIndex().isLocal(media(u"m1"_s)));
    QVERIFY(h.store->mediaIndex().isLocal(media(u"m2"_s)));
    QCOMPARE(*screen->cacheBytes(), qint64(1000));
    // With nothing kept for it any more, the chat loses its row instead of showing 0 bytes.
    QVERIFY(!h.find(u"storage-chat-c1"_s));
}

void TestSettingsStorage::trafficRowResetsOnlyWhenCounted()
{
    SettingsHarness h;
    QVERIFY(h.start());
    StorageSettingsScreen *screen = openMeasured(h);
    QVERIFY(screen);
    // An empty value means that the row offers no "Reset" yet. Traffic recorded on the device
    // makes it appear without the screen being opened again.
    QCOMPARE(h.valueOf(screen, u"storage-data-used"_s), QString());
    h.device->recordTraffic(2048, 0);
    QTRY_COMPARE(h.valueOf(screen, u"storage-data-used"_s), u"Reset"_s);
    h.tap(screen, "storage-data-used");
    QCOMPARE(h.device->bytesDownloaded(), qint64(0));
    QCOMPARE(h.device->bytesUploaded(), qint64(0));
    QTRY_COMPARE(h.valueOf(screen, u"storage-data-used"_s), QString());
}

void TestSettingsStorage::keepMediaPurgesByAge_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("oldGone");
    QTest::addColumn<QString>("label");
    // The old file is 31 days old in both rows, so the choice alone decides whether it goes.
    QTest::newRow("month") << u"month"_s << true << u"1 month"_s;
    QTest::newRow("forever") << u"forever"_s << false << u"Forever"_s;
}

void TestSettingsStorage::keepMediaPurgesByAge()
{
    QFETCH(QString, choice);
    QFETCH(bool, oldGone);
    QFETCH(QString, label);
    SettingsHarness h;
    QVERIFY(h.start());
    keep(h, u"old"_s, u"c1"_s, 500);
    keep(h, u"recent"_s, u"c1"_s, 600);
    {
        // ReadWrite keeps the content, whereas WriteOnly would truncate the file and upset the
        // byte count. The block closes the file before the screen measures and purges.
        QFile old(*h.store->mediaIndex().pathFor(media(u"old"_s)));
        QVERIFY(old.open(QIODevice::ReadWrite));
        // Age is read from the modification time, so moving it back 31 days takes the file past
        // "month" while the other one stays new.
        QVERIFY(
            old.setFileTime(QDateTime::currentDateTime().addDays(-31), QFileDevice::FileModificationTime));
    }
    StorageSettingsScreen *screen = openMeasured(h);
    QVERIFY(screen);
    // The coroutine runs at once up to the point where it waits for the sheet, which is why the
    // sheet can be answered on the next line. The task is kept so the test can tell when the
    // choice has been carried out.
    auto running = screen->chooseKeepMedia();
    QVERIFY(pick(u"keep-media-sheet"_s, u"keep-media-"_s + choice));
    QTRY_VERIFY(running.isReady());
    QCOMPARE(h.device->keepMedia(), choice);
    QTRY_COMPARE(h.valueOf(screen, u"storage-keep-media"_s), label);
    QCOMPARE(h.store->mediaIndex().isLocal(media(u"old"_s)), !oldGone);
    QVERIFY(h.store->mediaIndex().isLocal(media(u"recent"_s)));
    // After "month" the 600 bytes of the recent file remain; after "forever" both files do, 500 +
    // 600 = 1100.
    QTRY_COMPARE(*screen->cacheBytes(), oldGone ? qint64(600) : qint64(1100));
}

void TestSettingsStorage::autoDownloadPerNetwork()
{
    SettingsHarness h;
    QVERIFY(h.start());
    StorageSettingsScreen *storage = openMeasured(h);
    QVERIFY(storage);
    // Nothing differs from the defaults yet, so there is nothing to put back.
    QCOMPARE(h.find<QWidget>(u"storage-reset-auto-download"_s)->isEnabled(), false);
    QVERIFY(h.find<QWidget>(u"storage-network-wifi"_s)->accessibleName().startsWith(u"Wi-Fi, In use"_s));

    // Mobile: video with its default cap, photos without one.
    h.tap(storage, "storage-network-mobile");
    auto *mobile = qobject_cast<NetworkDownloadScreen *>(h.navigator->top());
    QVERIFY(mobile);
    // The harness answers with this text when a row does not exist, which sets a missing row apart
    // from a row with an empty value.
    QCOMPARE(h.valueOf(mobile, u"auto-download-cap-photos"_s), u"<no row>"_s);
    QCOMPARE(h.switchOn(u"auto-download-video"_s), std::optional(false));
    h.device->setAutoDownloadRule(u"mobile"_s, u"video"_s, true);
    // The row appears once the rule is on. Its cap is 10485760 bytes, 10 * 1024 * 1024, and the
    // text is formatted by the same function the app uses.
    QTRY_COMPARE(h.valueOf(h.navigator->top(), u"auto-download-cap-video"_s),
                 MediaTypes::formatBytes(10485760));
    // The cap sheet stores the chosen size.
    auto running = qobject_cast<NetworkDownloadScreen *>(h.navigator->top())->chooseCap(u"video"_s);
    // The row names carry the size in bytes: 52428800 is 50 * 1024 * 1024, and that same number
    // must arrive in the device settings.
    QVERIFY(pick(u"cap-sheet"_s, u"cap-52428800"_s));
    QTRY_VERIFY(running.isReady());
    QCOMPARE(h.device->autoDownloadCap(u"mobile"_s, u"video"_s), std::optional<qint64>(52428800));
    h.navigator->pop();

    // Wi-Fi video off: its cap row goes and the defaults can be put back.
    h.tap(h.navigator->top(), "storage-network-wifi");
    QTRY_VERIFY(h.find(u"auto-download-cap-video"_s));
    h.tap(h.navigator->top(), "auto-download-video");
    QTRY_VERIFY(!h.find(u"auto-download-cap-video"_s));
    QVERIFY(!h.device->autoDownloadRule(u"wifi"_s, u"video"_s));
    h.navigator->pop();
    QTRY_VERIFY(h.find<QWidget>(u"storage-reset-auto-download"_s)->isEnabled());
    h.tap(h.navigator->top(), "storage-reset-auto-download");
    QTRY_COMPARE(h.snackText(), u"Auto-download is back to the defaults."_s);
    QVERIFY(h.device->autoDownloadRule(u"wifi"_s, u"video"_s));
    // The mobile video rule and its cap were changed earlier as well, so this holds only if the
    // reset covers both networks.
    QVERIFY(!h.device->autoDownloadCustomised());

    // Summaries.
    QCOMPARE(DeviceStorage(h.device.get()).summary(u"wifi"_s), u"Everything"_s);
    QCOMPARE(DeviceStorage(h.device.get()).summary(u"mobile"_s), u"Photos"_s);
    // Photos are what mobile loads by default; with each kind switched off the summary has to
    // change to its own sentence instead of an empty list.
    for (const QString &kind : {u"photos"_s, u"video"_s, u"files"_s})
        h.device->setAutoDownloadRule(u"mobile"_s, kind, false);
    QCOMPARE(DeviceStorage(h.device.get()).summary(u"mobile"_s), u"Nothing loads by itself"_s);
}

void TestSettingsStorage::screenshots()
{
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        for (const QSize size : {QSize(420, 1500), QSize(900, 1500)}) {
            // Qt Test calls init() once per test function, not once per loop round, so the folder
            // is emptied by hand for each of the four combinations.
            init();
            const QString suffix = QStringLiteral("%1-%2").arg(dark ? "dark" : "light").arg(size.width());
            SettingsHarness h;
            QVERIFY(h.start({"u1"}, size));
            addChat(h, u"c1"_s, u"Weekend hiking club 🥾 — planning, photos and routes for everyone"_s);
            addChat(h, u"c2"_s, u"Ann Lee 🌿"_s);
            keep(h, u"m1"_s, u"c1"_s, 48 * 1024 * 1024);
            keep(h, u"m2"_s, u"c2"_s, 3 * 1024 * 1024);
            keep(h, u"m3"_s, QString(), 700 * 1024);
            // 700 MiB down and 50 MiB up, so the traffic row shows real amounts and its "Reset".
            h.device->recordTraffic(734003200, 52428800);
            h.device->setAutoDownloadRule(u"mobile"_s, u"photos"_s, false);
            QVERIFY(openMeasured(h));
            QVERIFY(saveScreenShot(h.window.get(), "settings-storage-" + suffix));
            // What each chat keeps, then what loads by itself on Wi-Fi.
            for (const QString chat : {"storage-chat-c1", "storage-chat-c2"})
                QVERIFY2(showsChild(h.window.get(), chat), qPrintable(chat));
            h.tap(h.navigator->top(), "storage-network-wifi");
            QVERIFY(saveScreenShot(h.window.get(), "settings-storage-wifi-" + suffix));
            QVERIFY(showsChild(h.window.get(), "auto-download-video"));
        }
    }
    // The theme is shared by the whole process, so it is set back to light for whatever runs next.
    AppTheme::instance().apply(Brightness::Light);
}

QTEST_MAIN(TestSettingsStorage)
#include "tst_settings_storage.moc"
