// Putting files into the drive from its screen, against the fake server: the
// folder walk, the upload entries of both layouts with the storage-full
// refusal, new folders, the remembered chat-folder views, the upload panel
// with its model and the one-line summary; rendered for a person to look at.
#include "ScreenShot.h"
#include "drive/DriveHarness.h"
#include "features/attach/FilePicking.h"
#include "features/drive/ChatFilterChips.h"
#include "features/drive/DriveSidebar.h"
#include "features/drive/DriveUploadControls.h"
#include "features/drive/DriveUploadsLine.h"
#include "features/drive/UploadQueueDelegate.h"
#include "features/drive/UploadQueuePanel.h"
#include "features/home/HomeDrawer.h"
#include "models/UploadQueueModel.h"
#include "services/drive/DriveFolderWalk.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QThreadPool>
#include <QtTest/QAbstractItemModelTester>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

namespace {

// The segments of each walked entry by its file name.
QMap<QString, QStringList> segmentsByName(const QList<DriveUploadQueue::File> &files)
{
    // The key is the bare file name, so two files of the same name in different folders would fall
    // into one entry; a test that uses this needs distinct names. Comparing maps also leaves the
    // order of the walk out of the check.
    QMap<QString, QStringList> out;
    for (const DriveUploadQueue::File &f : files)
        out.insert(QFileInfo(f.path).fileName(), f.segments);
    return out;
}

// Reads the rows through index() and data() as a view would, in row order, so comparing the result
// checks which uploads are shown and in what order.
QStringList visiblePaths(UploadQueueModel *model)
{
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row)
        out.append(model->index(row).data(UploadQueueModel::PathRole).toString());
    return out;
}

// Looks only at the menu's own actions, not into sub-menus, and matches the object name rather
// than the label, so a change of wording does not matter. Without a match the result is null,
// which a caller that triggers the action at once must rule out.
QAction *menuAction(QMenu *menu, const QString &name)
{
    for (QAction *a : menu->actions()) {
        if (a->objectName() == name)
            return a;
    }
    return nullptr;
}

// Asks the queue itself, not the panel's model. The path it holds is the one shown to the user: a
// bare name for a single file, "Photos/a.jpg" for a file from an uploaded folder.
QStringList pathsIn(DriveUploadQueue *queue)
{
    QStringList out;
    for (const auto &u : queue->items())
        out.append(u->path);
    return out;
}

} // namespace

// Most tests build their own DriveHarness, open a screen on it and drive that screen by clicks,
// signals or direct calls, then compare the upload queue and the fake server's contents. The
// screen is a raw pointer which the test deletes while the harness is still alive. What outlives a
// test is static: the two pickers, the refused-folder hook, the retry delay and the theme, so each
// test must leave these in a state the next one can start from.
class TestDriveUploads : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so the one-millisecond delay
    // is in place whichever test is run on its own.
    void init() { MediaUploader::setRetryDelay(std::chrono::milliseconds(1)); }
    void cleanup()
    {
        // The pickers are static, and the lambdas the tests install capture local variables by
        // reference. They have to go before the next test, and cleanup() also runs when a check
        // has ended a test early.
        FilePicking::setPicker({});
        DriveUploadControls::setFolderPicker({});
    }

    // ---- the folder walk ------------------------------------------------------------------

    void folderWalkKeepsFilesWithTheirFoldersAndNeverFollowsLinks()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(u"Photos"_s);
        // One call makes the root, 2024 and empty. The innermost folder stays without files for
        // the check at the end.
        QDir().mkpath(root + u"/2024/empty"_s);
        QDir().mkpath(dir.filePath(u"elsewhere"_s));
        for (const QString &file :
             {root + u"/a.jpg"_s, root + u"/2024/b.jpg"_s, dir.filePath(u"elsewhere/c.jpg"_s)}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        // Links inside the tree, to a file and to a folder outside it: neither is uploaded.
        QVERIFY(QFile::link(dir.filePath(u"elsewhere/c.jpg"_s), root + u"/link.jpg"_s));
        QVERIFY(QFile::link(dir.filePath(u"elsewhere"_s), root + u"/2024/linked"_s));

        // The trailing slash is deliberate: the first segment must still come out as "Photos" and
        // not as an empty name.
        const auto files = DriveFolderWalk::entries(root + u"/"_s);
        QVERIFY(files);
        // The segments run from the chosen folder down to the file's own folder, without the file
        // name. The maps are compared whole, so link.jpg, or a c.jpg reached through the linked
        // folder, would fail the test as an extra key.
        const QMap<QString, QStringList> expected{{u"a.jpg"_s, {u"Photos"_s}},
                                                  {u"b.jpg"_s, {u"Photos"_s, u"2024"_s}}};
        QCOMPARE(segmentsByName(*files), expected);
        QCOMPARE(DriveFolderWalk::folderName(u"/home/ann/Photos//"_s), u"Photos"_s);
        // A folder with nothing but empty folders yields nothing; a missing one fails.
        QCOMPARE(DriveFolderWalk::entries(root + u"/2024/empty"_s)->size(), 0);
        // The result tells two cases apart: a folder without files is a value holding an empty
        // list, while a folder that cannot be read is no value at all.
        QVERIFY(!DriveFolderWalk::entries(dir.filePath(u"gone"_s)));
    }

    // A sub-folder that cannot be read abandons the whole folder upload:
    // nothing is queued, not even the files read before it, and nothing is
    // said. The folder's permissions make it unreadable; the superuser reads
    // it anyway, so there the walk is told to meet the same refusal.
    void folderWalkGivesUpOnAnUnreadableFolder()
    {
        DriveHarness h;
        QVERIFY(h.start());
        h.file(u"Docs/a.txt"_s, "a");
        h.file(u"Docs/locked/b.txt"_s, "b");
        h.file(u"Docs/locked/deeper/c.txt"_s, "c");
        const QString root = h.dir.filePath(u"Docs"_s);
        const QString locked = root + u"/locked"_s;
        // Counting all three files first shows that the tree is readable as built, so the refusal
        // below can only come from locking the folder.
        QCOMPARE(DriveFolderWalk::entries(root)->size(), 3);
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
        // Runs on every way out, also when a failing check returns early. The hook is static and
        // would reach into later tests, and a folder without permissions could keep the temporary
        // directory from being removed.
        const auto restore = qScopeGuard([&] {
            DriveFolderWalk::setRefusedFolders({});
            QFile::setPermissions(locked,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        // Listing an unreadable folder gives an empty list. If b.txt and deeper still show up, the
        // permissions are not enforced for this user, and the hook has to stand in for them.
        if (!QDir(locked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
            DriveFolderWalk::setRefusedFolders([locked](const QString &folder) { return folder == locked; });
        QVERIFY(!DriveFolderWalk::entries(root));
        // A refused chosen folder itself is the same.
        QVERIFY(!DriveFolderWalk::entries(locked));

        // Counts the calls so that the test can wait until the chooser has really been asked.
        // Without that, an empty queue could just mean that nothing had started yet.
        int asked = 0;
        DriveUploadControls::setFolderPicker([&](QWidget *) -> QCoro::Task<QString> {
            ++asked;
            co_return root;
        });
        CloudStorageScreen *screen = screenAt(h, DriveSection::All, 1000, 760);
        QTRY_VERIFY(screen->usage().has_value());
        emit screen->sidebar()->uploadFolderPicked();
        QTRY_COMPARE(asked, 1);
        // The walk runs on the pool; its answer comes back as an event.
        QThreadPool::globalInstance()->waitForDone();
        // The second pass picks up whatever the handlers run by the first one have posted in turn.
        // The checks below expect nothing to have happened, so they only mean something once the
        // events are drained.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(h.queue()->items().isEmpty());
        QCOMPARE(DriveHarness::snackOf(screen), QString());
        QVERIFY(!QApplication::activeModalWidget());
        delete screen;
    }

    // ---- the upload entries -----------------------------------------------------------------

    void fullStorageRefusesUploadsButNotNewFolders()
    {
        DriveHarness h;
        QVERIFY(h.start());
        h.drive->limit = 0; // nothing used, nothing allowed: exactly full
        // Shared by both pickers: if it is still false at the end, each upload was refused before
        // a chooser opened, not after the user had already picked something.
        bool picked = false;
        FilePicking::setPicker([&](FilePicking::Request) -> QCoro::Task<QStringList> {
            picked = true;
            co_return QStringList{};
        });
        DriveUploadControls::setFolderPicker([&](QWidget *) -> QCoro::Task<QString> {
            picked = true;
            co_return QString();
        });
        CloudStorageScreen *screen = screenAt(h, DriveSection::All, 1000, 760);
        QTRY_VERIFY(screen->usage().has_value());
        DriveUploadControls *controls = screen->uploadControls();
        // The coroutines are wrapped in functions because calling one starts it. This way each
        // begins in its own turn of the loop, and only one refusal dialog is open at a time.
        const QList<std::function<QCoro::Task<>()>> refused{[&] { return controls->uploadFiles(false); },
                                                            [&] { return controls->uploadFiles(true); },
                                                            [&] { return controls->uploadFolder(); }};
        for (const auto &run : refused) {
            // The coroutine is started without waiting for it, since it stays suspended until the
            // dialog is answered, and the test itself has to do that.
            runDetached(run(), u"test"_s, u"upload"_s);
            QDialog *dialog = h.waitForDialog(u"storage-full-dialog"_s);
            QVERIFY(dialog);
            QCOMPARE(dialog->findChild<QLabel *>(u"storage-full-text"_s)->text(),
                     u"You're using 0 B of 0 B. Delete files you no longer need. Files people send you don't "
                     "count."_s);
            QVERIFY(!dialog->findChild<QPushButton *>(u"storage-full-manage"_s));
            dialog->reject();
            // A timeout of 0 only looks and does not wait. The old dialog must be gone before the
            // next turn, or the next search could find it and pass without a new refusal.
            QTRY_VERIFY(!h.waitForDialog(u"storage-full-dialog"_s, 0));
        }
        QVERIFY(!picked);
        QVERIFY(h.queue()->items().isEmpty());
        // A folder takes no storage, so with the same full account the name dialog opens instead
        // of the refusal.
        runDetached(controls->newFolder(), u"test"_s, u"new folder"_s);
        auto *names = h.waitForDialog<NameDialog>(u"name-dialog"_s);
        QVERIFY(names);
        QCOMPARE(names->field()->text(), u"Untitled folder"_s);
        names->reject();
        delete screen;
    }

    // The refusal needs known figures. The usage request hangs, so usage() stays empty, and
    // although the limit of 0 would refuse the upload once known, the file is queued.
    void uploadsBeforeAnyUsageAreNotRefused()
    {
        DriveHarness h;
        QVERIFY(h.start());
        h.drive->limit = 0;
        h.server.setRouteFault("GET", u"/api/v1/storage/usage"_s, FakeFault::hang());
        const QString path = h.file(u"early.txt"_s, "early");
        FilePicking::setPicker([&](FilePicking::Request) -> QCoro::Task<QStringList> { co_return {path}; });
        CloudStorageScreen *screen = screenAt(h, DriveSection::All, 1000, 760);
        QVERIFY(!screen->usage());
        runDetached(screen->uploadControls()->uploadFiles(), u"test"_s, u"upload"_s);
        QTRY_COMPARE(pathsIn(h.queue()), QStringList{u"early.txt"_s});
        delete screen;
    }

    // The target is an optional folder id, where no value means the top of the drive. A section
    // such as Starred is not a folder, so uploads started there have no target and land at the
    // top.
    void filesGoToTheFolderShownElseToTheTop()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString projects = h.drive->addFolder(u"u1"_s, u"Projects"_s);
        // The picker captures this list by reference, so assigning to it later changes what the
        // next chooser returns, down to the empty list that stands for a cancelled one.
        QStringList pick{h.file(u"one.txt"_s, "1"), h.file(u"two.txt"_s, "22")};
        FilePicking::Request asked;
        FilePicking::setPicker([&](FilePicking::Request r) -> QCoro::Task<QStringList> {
            asked = r;
            co_return pick;
        });
        CloudStorageScreen *screen = screenAt(h, DriveSection::All, 1000, 760);
        DrivePlace inside;
        inside.folderId = projects;
        screen->setPlace(inside);
        QVERIFY(DriveHarness::loaded(screen->browser()));
        QCOMPARE(screen->uploadTarget(), std::optional(projects));
        // Wide: the sidebar's menu; photos-only comes only from the narrow sheet.
        screen->sidebar()->uploadButton()->click();
        QTRY_VERIFY(screen->sidebar()->uploadMenu()->isVisible());
        // The button toggles: a second click closes the open menu. The action is then triggered
        // directly, which works while the menu is hidden.
        screen->sidebar()->uploadButton()->click();
        QTRY_VERIFY(!screen->sidebar()->uploadMenu()->isVisible());
        menuAction(screen->sidebar()->uploadMenu(), u"drive-upload-files"_s)->trigger();
        QVERIFY(h.queueIdle());
        QTRY_COMPARE(h.statuses(), (QStringList{"done", "done"}));
        QVERIFY(!asked.gallery);
        QCOMPARE(h.namesIn(projects), (QStringList{"one.txt", "two.txt"}));
        // The finished run reloads what is shown.
        QTRY_COMPARE(screen->browser()->filter()->rowCount(), 2);

        // From Starred the files go to the top, and Starred is loaded again.
        DrivePlace starred;
        starred.section = DriveSection::Starred;
        screen->setPlace(starred);
        QVERIFY(DriveHarness::loaded(screen->browser()));
        QVERIFY(!screen->uploadTarget());
        // Taken after Starred has loaded, so that a higher count later can only come from a
        // request made after this point, the reload that follows the upload.
        const int loads = h.server.requestCount("GET", u"/api/v1/drive/items"_s);
        pick = {h.file(u"three.txt"_s, "333")};
        emit screen->sidebar()->uploadFilesPicked();
        QVERIFY(h.queueIdle());
        QTRY_VERIFY(h.namesIn(std::nullopt).contains(u"three.txt"_s));
        QTRY_VERIFY(h.server.requestCount("GET", u"/api/v1/drive/items"_s) > loads);
        // A cancelled chooser queues nothing.
        pick = {};
        // Earlier uploads may still be listed in the queue, so the check is that its size stays
        // the same, not that it is empty.
        const int before = int(h.queue()->items().size());
        runDetached(screen->uploadControls()->uploadFiles(), u"test"_s, u"upload"_s);
        QCoreApplication::processEvents();
        QCOMPARE(int(h.queue()->items().size()), before);
        delete screen;
    }

    // Runs the whole path: chooser, walk, queue, then the folders and files on the fake server.
    // The walk yields only files, and folders are made from their segments, which is why the empty
    // folder never reaches the server.
    void folderUploadRecreatesTheTreeInTheTarget()
    {
        DriveHarness h;
        QVERIFY(h.start());
        h.file(u"Photos/a.jpg"_s, "a-bytes");
        h.file(u"Photos/2024/b.jpg"_s, "b-bytes");
        QDir().mkpath(h.dir.filePath(u"Photos/2024/empty"_s));
        // Captured by reference and still empty on the first run, which is how a cancelled folder
        // chooser answers. The second run returns the real folder.
        QString chosen;
        int asked = 0;
        DriveUploadControls::setFolderPicker([&](QWidget *) -> QCoro::Task<QString> {
            ++asked;
            co_return chosen;
        });
        CloudStorageScreen *screen = screenAt(h, DriveSection::All, 1000, 760);
        QTRY_VERIFY(screen->usage().has_value());
        // Cancelled: nothing.
        emit screen->sidebar()->uploadFolderPicked();
        QTRY_COMPARE(asked, 1);
        QCoreApplication::processEvents();
        QVERIFY(h.queue()->items().isEmpty());
        chosen = h.dir.filePath(u"Photos"_s);
        emit screen->sidebar()->uploadFolderPicked();
        // The walk runs on the thread pool, so the files appear in the queue some time after the
        // signal and the test has to wait for them.
        QTRY_COMPARE(h.queue()->items().size(), 2);
        // The order is fixed too: files of a sub-folder are queued before the files lying beside
        // that sub-folder.
        QCOMPARE(pathsIn(h.queue()), (QStringList{u"Photos/2024/b.jpg"_s, u"Photos/a.jpg"_s}));
        QVERIFY(h.queueIdle());
        QCOMPARE(h.statuses(), (QStringList{"done", "done"}));
        const QString photos = h.idOf(u"Photos"_s);
        QCOMPARE(h.namesIn(photos), (QStringList{"2024", "a.jpg"}));
        QCOMPARE(h.namesIn(h.idOf(u"2024"_s)), QStringList{"b.jpg"});
        QVERIFY(h.idOf(u"empty"_s).isEmpty());
        delete screen;
    }

    // A new folder goes into the folder shown. From a section that cannot hold one, here Trash, it
    // goes to the top, and the screen moves to All so that the new folder is in view.
    void newFolderInTheFolderShownOrAtTheTopFromElsewhere()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString projects = h.drive->addFolder(u"u1"_s, u"Projects"_s);
        CloudStorageScreen *screen = screenAt(h, DriveSection::All, 1000, 760);
        DrivePlace inside;
        inside.folderId = projects;
        screen->setPlace(inside);
        QVERIFY(DriveHarness::loaded(screen->browser()));
        const auto create = [&](const QString &name) {
            screen->sidebar()->newFolderButton()->click();
            // The guarded pointer turns null if the dialog deletes itself after submitting, where
            // a raw one would dangle. The wait below therefore accepts either a deleted or a
            // hidden dialog. A failing check in here only leaves the lambda, not the test.
            QPointer<NameDialog> dialog = h.waitForDialog<NameDialog>(u"name-dialog"_s);
            QVERIFY(dialog);
            dialog->field()->setText(name);
            dialog->submitName();
            QTRY_VERIFY(!dialog || !dialog->isVisible());
        };
        create(u"Drafts 📝"_s);
        QCOMPARE(h.namesIn(projects), QStringList{u"Drafts 📝"_s});
        QTRY_COMPARE(screen->browser()->filter()->rowCount(), 1);
        DrivePlace trash;
        trash.section = DriveSection::Trash;
        screen->setPlace(trash);
        create(u"Archive"_s);
        QVERIFY(h.namesIn(std::nullopt).contains(u"Archive"_s));
        // The dialog hides before its answer reaches the screen.
        QTRY_COMPARE(screen->place().section, DriveSection::All);
        QVERIFY(!screen->place().folderId);
        delete screen;
    }

    void narrowSheetAndButtonFollowWhereUploadsGo()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString path = h.file(u"clip.mp4"_s, "video");
        // Gives the list a row to select for the part below about hiding the button.
        h.drive->addFile(u"u1"_s, u"notes.txt"_s, u"text/plain"_s, 10);
        FilePicking::Request asked;
        FilePicking::setPicker([&](FilePicking::Request r) -> QCoro::Task<QStringList> {
            asked = r;
            co_return {path};
        });
        CloudStorageScreen *screen = screenAt(h, DriveSection::All, 600, 760);
        QVERIFY(DriveHarness::loaded(screen->browser()));
        QToolButton *fab = screen->uploadFab();
        QTRY_VERIFY(fab->isVisible());
        QCOMPARE(fab->toolTip(), u"Upload"_s);
        fab->click();
        QDialog *sheet = h.waitForDialog(u"drive-upload-sheet"_s);
        QVERIFY(sheet);
        sheet->findChild<QPushButton *>(u"upload-sheet-gallery"_s)->click();
        QTRY_COMPARE(pathsIn(h.queue()), QStringList{u"clip.mp4"_s});
        QVERIFY(asked.gallery);
        // Closing the sheet without a row does nothing.
        fab->click();
        sheet = h.waitForDialog(u"drive-upload-sheet"_s);
        QVERIFY(sheet);
        sheet->reject();
        QTRY_VERIFY(!h.waitForDialog(u"drive-upload-sheet"_s, 0));
        // Waits the full 100 ms on purpose: a name dialog opened late by the closed sheet would be
        // missed by a check that only looks once.
        QVERIFY(!h.waitForDialog(u"name-dialog"_s, 100));
        // Hidden while rows are selected, also after the current section is
        // picked again: the place is the same, so the selection stays.
        DriveListModel *rows = screen->browser()->model();
        rows->toggle(DriveHarness::shownKeys(screen->browser()).last());
        QTRY_VERIFY(fab->isHidden());
        emit screen->sectionChips()->sectionPicked(DriveSection::All);
        // Picking All again while All is shown must not count as a change of place. Otherwise the
        // selection would be cleared and the button would come back.
        QCOMPARE(rows->selectedRows().size(), 1);
        QVERIFY(fab->isHidden());
        QVERIFY(screen->browser()->clearSelection());
        QTRY_VERIFY(fab->isVisible());
        // Not inside a chat folder, another section, or wide.
        DrivePlace sent;
        sent.chatFolder = ChatFolder::Sent;
        screen->setPlace(sent);
        // Checked without waiting, because the button has to follow inside setPlace() itself.
        // After the resize below a wait is needed, as the new layout may arrive with later events.
        QVERIFY(fab->isHidden());
        screen->setPlace(DrivePlace{});
        QVERIFY(fab->isVisible());
        screen->resize(900, 760);
        QTRY_VERIFY(fab->isHidden());
        delete screen;
    }

    // ---- chat folders ----------------------------------------------------------------------

    void chatFoldersRememberTheirFilterAndSort()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // Size and date run against each other: big.mp4 is 50 bytes and older, small.mp4 is 5
        // bytes and newer. Newest puts small.mp4 first, so big.mp4 on top under Largest shows that
        // the sort really took effect.
        h.drive->addChatFile(u"u1"_s, u"sent"_s,
                             h.drive->mediaRecord(u"s1"_s, u"video/mp4"_s, 50, u"big.mp4"_s), u"c1"_s,
                             u"Team"_s, u"Ann"_s, u"2026-12-01T10:00:00Z"_s);
        h.drive->addChatFile(u"u1"_s, u"sent"_s,
                             h.drive->mediaRecord(u"s2"_s, u"video/mp4"_s, 5, u"small.mp4"_s), u"c1"_s,
                             u"Team"_s, u"Ann"_s, u"2026-12-02T10:00:00Z"_s);
        CloudStorageScreen *screen = screenAt(h, DriveSection::All, 1000, 760);
        // Set only so that there is a category to lose when the chat folder opens.
        screen->setCategory(UsageCategory::Photos);
        QVERIFY(DriveHarness::loaded(screen->browser()));
        const auto open = [&](ChatFolder folder) {
            screen->goBack(); // leaving a chat folder goes to the top first
            screen->setPlace(DrivePlace{});
            QVERIFY(DriveHarness::loaded(screen->browser()));
            screen->openChatFolder(folder);
            QVERIFY(DriveHarness::loaded(screen->browser()));
        };
        screen->openChatFolder(ChatFolder::Sent);
        QVERIFY(DriveHarness::loaded(screen->browser()));
        // Opening a chat folder drops the category filter.
        QVERIFY(!screen->place().category);
        QTRY_VERIFY(screen->findChild<ChatFilterChips *>());
        QVERIFY(screen->chatSortButton()->isVisible());
        QCOMPARE(screen->chatSortButton()->objectName(), u"chat-sort"_s);
        QTRY_VERIFY(screen->findChild<ChatFilterChips *>()->chip(ChatFileFilter::All)->isChecked());

        // A filter is answered by the server and must raise this count, while a sort works on the
        // rows already held and must leave it alone.
        int requests = h.server.requestCount("GET", u"/api/v1/drive/chat-files"_s);
        screen->findChild<ChatFilterChips *>()->chip(ChatFileFilter::Videos)->click();
        QTRY_COMPARE(screen->place().filter, ChatFileFilter::Videos);
        QVERIFY(DriveHarness::loaded(screen->browser()));
        QVERIFY(h.server.requestCount("GET", u"/api/v1/drive/chat-files"_s) > requests);
        // A new sort re-sorts the rows held: no request.
        requests = h.server.requestCount("GET", u"/api/v1/drive/chat-files"_s);
        // Passing no filter keeps the current one: after both sort changes Sent still comes back
        // with Videos below.
        screen->setChatView(ChatFolder::Sent, std::nullopt, ChatFileSort::Largest);
        QCOMPARE(DriveHarness::shownKeys(screen->browser()).size(), 2);
        const QModelIndex first = screen->browser()->filter()->index(0, 0);
        QCOMPARE(DriveListModel::rowOf(first)->name, u"big.mp4"_s);
        screen->setChatView(ChatFolder::Sent, std::nullopt, ChatFileSort::Smallest);
        QCOMPARE(DriveListModel::rowOf(screen->browser()->filter()->index(0, 0))->name, u"small.mp4"_s);
        QCOMPARE(h.server.requestCount("GET", u"/api/v1/drive/chat-files"_s), requests);

        // Each chat folder has its own view. Received opens with the defaults, All and Newest,
        // although Sent was just changed, and Sent then returns with Videos and Smallest.
        open(ChatFolder::Received);
        QCOMPARE(screen->place().filter, ChatFileFilter::All);
        QCOMPARE(screen->browser()->filter()->chatSort(), ChatFileSort::Newest);
        open(ChatFolder::Sent);
        QCOMPARE(screen->place().filter, ChatFileFilter::Videos);
        QCOMPARE(screen->browser()->filter()->chatSort(), ChatFileSort::Smallest);
        QTRY_VERIFY(screen->findChild<ChatFilterChips *>() &&
                    screen->findChild<ChatFilterChips *>()->chip(ChatFileFilter::Videos)->isChecked());
        delete screen;

        // A new screen starts afresh.
        screen = screenAt(h, DriveSection::All, 1000, 760);
        // The choices live in the screen object, so they end with it: the same account on a new
        // screen gets the default view again.
        QCOMPARE(screen->chatView(ChatFolder::Sent), ChatViewChoices::View{});
        delete screen;
    }

    // ---- the panel and the line ------------------------------------------------------------

    void panelRowsFollowTheQueueWithoutResets()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // The request that creates the drive item never gets an answer, so the uploads stay
        // unfinished and the rows hold still while they are checked.
        h.server.setRouteFault("POST", u"/api/v1/drive/items"_s, FakeFault::hang());
        QWidget host;
        host.resize(800, 600);
        auto *panel = new UploadQueuePanel(h.queue(), &host);
        host.show();
        UploadQueueModel *model = panel->model();
        // Checks the model's consistency on each change it signals and reports a breach as a test
        // failure. Together with the reset spy it demands correct row inserts and removals, which
        // let a view keep its scroll position and selection.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QVERIFY(panel->isHidden());
        h.queue()->add({{h.file(u"a.txt"_s, "a"), {}},
                        {h.file(u"b.txt"_s, "b"), {}},
                        {h.file(u"Trip 🏔️/c.txt"_s, "c"), {u"Trip 🏔️"_s}}},
                       std::nullopt);
        QVERIFY(h.server.waitForRequests("POST", u"/api/v1/drive/items"_s));
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->header()->text(), u"Uploading 3 files"_s);
        QVERIFY(panel->closeButton()->isHidden());
        QCOMPARE(visiblePaths(model), (QStringList{"a.txt", "b.txt", "Trip 🏔️/c.txt"}));
        // Progress covers only the transfer of the bytes. The first file has reached 1.0 while its
        // drive item is still being created, so full progress does not mean done.
        QCOMPARE(model->index(0).data(UploadQueueModel::ProgressRole).toDouble(), 1.0);
        // Cancelling a waiting one takes its row out; the rest keep their order.
        panel->press(1, int(UploadQueueDelegate::Hit::Cancel));
        QCOMPARE(visiblePaths(model), (QStringList{"a.txt", "Trip 🏔️/c.txt"}));
        QCOMPARE(panel->header()->text(), u"Uploading 2 files"_s);
        // Cancelling the rest leaves nothing to show.
        panel->press(1, int(UploadQueueDelegate::Hit::Cancel));
        panel->press(0, int(UploadQueueDelegate::Hit::Cancel));
        QVERIFY(panel->isHidden());
        QCOMPARE(resets.count(), 0);
        // At most 360 x 280, 16 px in from the right, the given gap from the bottom.
        h.queue()->add({{h.file(u"d.txt"_s, "d"), {}}}, std::nullopt);
        panel->setBottomGap(88);
        QVERIFY(panel->isVisible());
        // One row gives a height of 48 + 2 + 56 = 106, under the cap of 280. In the 800 x 600 host
        // the left edge is 800 - 16 - 360 = 424 and the top is 600 - 88 - 106 = 406, which ends
        // the panel at 512, 88 above the bottom.
        QCOMPARE(panel->geometry(), QRect(800 - 16 - 360, 600 - 88 - (48 + 2 + 56), 360, 48 + 2 + 56));
    }

    void finishedFailedRetriedAndCleared()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // Only the next request is refused. As fails.txt is added first and ends with the error
        // while fine.txt succeeds, the queue is shown to create items in order, and the retry
        // later meets no refusal.
        h.drive->refuseNext(u"POST /api/v1/drive/items"_s, 500, u"server_error"_s, u"Try later."_s);
        QWidget host;
        host.resize(800, 600);
        auto *panel = new UploadQueuePanel(h.queue(), &host);
        host.show();
        UploadQueueModel *model = panel->model();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        h.queue()->add({{h.file(u"fails.txt"_s, "f"), {}}, {h.file(u"fine.txt"_s, "g"), {}}}, std::nullopt);
        QVERIFY(h.queueIdle());
        QCOMPARE(h.statuses(), (QStringList{"error:Try later.", "done"}));
        QCOMPARE(panel->header()->text(), u"Uploads finished"_s);
        QVERIFY(panel->closeButton()->isVisible());
        QCOMPARE(panel->closeButton()->toolTip(), u"Close uploads"_s);
        const QRect row = panel->list()->visualRect(model->index(0));
        // The buttons are painted by the delegate and are not widgets, so the test asks for their
        // rectangles. Painting and hit testing must agree on these, or a click would land on the
        // wrong action. The failed row has two, Retry first; the finished one has none.
        const auto buttons = UploadQueueDelegate::buttons(row, model->index(0));
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(UploadQueueDelegate::hitAt(row, model->index(0), buttons.first().second.center()),
                 UploadQueueDelegate::Hit::Retry);
        QCOMPARE(UploadQueueDelegate::buttonLabel(UploadQueueDelegate::Hit::Remove, u"fails.txt"_s),
                 u"Remove fails.txt"_s);
        QVERIFY(UploadQueueDelegate::buttons(row, model->index(1)).isEmpty());
        // Retry by a click on the painted button: the row keeps its place.
        QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, buttons.first().second.center());
        QVERIFY(h.queueIdle());
        QCOMPARE(h.statuses(), (QStringList{"done", "done"}));
        QCOMPARE(visiblePaths(model), (QStringList{"fails.txt", "fine.txt"}));
        // "Close uploads" keeps an upload added meanwhile.
        h.server.setRouteFault("POST", u"/api/v1/drive/items"_s, FakeFault::hang());
        h.queue()->add({{h.file(u"new.txt"_s, "n"), {}}}, std::nullopt);
        QCOMPARE(visiblePaths(model), QStringList{"new.txt"}); // adding drops the finished ones
        h.queue()->clear();
        QCOMPARE(visiblePaths(model), QStringList{"new.txt"});
    }

    // The progress is the share of the whole queue from 0 to 1, shown as a rounded percentage:
    // 0.375 gives 37.5 and so 38%, and 0.999 gives 100% although something is still running. With
    // no uploads the text is empty.
    void summaryLineTexts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << 0.0 << QString();
        QTest::newRow("one") << 1 << 0.0 << u"Uploading 1 file · 0%"_s;
        QTest::newRow("half rounds up") << 2 << 0.375 << u"Uploading 2 files · 38%"_s;
        QTest::newRow("all but done") << 3 << 0.999 << u"Uploading 3 files · 100%"_s;
    }
    void summaryLineTexts()
    {
        QFETCH(int, count);
        QFETCH(double, progress);
        QFETCH(QString, text);
        QCOMPARE(DriveUploadsLine::summary(count, progress), text);
    }

    void summaryLineFollowsTheQueueAndTheAccount()
    {
        DriveHarness h;
        QVERIFY(h.start());
        h.server.setRouteFault("POST", u"/api/v1/drive/items"_s, FakeFault::hang());
        QWidget host;
        // The host owns the line and deletes it at the end of the test; the reference only makes
        // the checks easier to read.
        auto *lineWidget = new DriveUploadsLine(h.service(), &host);
        DriveUploadsLine &line = *lineWidget;
        host.show();
        QVERIFY(line.isHidden());
        h.queue()->add({{h.file(u"a.txt"_s, "a"), {}}, {h.file(u"b.txt"_s, "b"), {}}}, std::nullopt);
        QVERIFY(h.server.waitForRequests("POST", u"/api/v1/drive/items"_s));
        // The first is through the transfer (progress 1), the second waits.
        QTRY_COMPARE(line.text(), u"Uploading 2 files · 50%"_s);
        QVERIFY(line.isVisible());
        // Both uploads are still hanging, so the line does not hide because the work ended: it
        // must react to the store being reset.
        h.store->reset();
        QTRY_VERIFY(line.isHidden());
    }

    // ---- rendered ----------------------------------------------------------------------------

    void uploadsRendered_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("width");
        // Makes four rows, from light-1200 to dark-600: each theme once in the wide layout and
        // once in the narrow one.
        for (const bool dark : {false, true}) {
            for (const int width : {1200, 600})
                QTest::addRow("%s-%d", dark ? "dark" : "light", width) << dark << width;
        }
    }
    void uploadsRendered()
    {
        QFETCH(bool, dark);
        QFETCH(int, width);
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        DriveHarness h;
        QVERIFY(h.start(width, 760));
        const QString tone = dark ? u"dark"_s : u"light"_s;
        // Long names and emoji are used here and below so that the pictures show how text is
        // shortened and which fonts step in.
        h.drive->addFile(u"u1"_s, u"Quarterly report — final version with every appendix (2).pdf"_s,
                         u"application/pdf"_s, 9 * 1024 * 1024);
        h.drive->addFolder(u"u1"_s, u"Trip to the mountains 🏔️"_s);
        // Set before anything is queued, so it meets broken.txt, the first file added, and
        // done.txt goes through.
        h.drive->refuseNext(u"POST /api/v1/drive/items"_s, 500, u"server_error"_s,
                            u"The server could not store this file right now."_s);
        CloudStorageScreen *screen = screenAt(h, DriveSection::All, width, 760);
        QVERIFY(DriveHarness::loaded(screen->browser()));
        h.queue()->add({{h.file(u"broken.txt"_s, "x"), {}}, {h.file(u"done.txt"_s, "y"), {}}}, std::nullopt);
        QVERIFY(h.queueIdle());
        // Only set once the first run is idle, as it would have held up that run too. From here on
        // the new uploads stay in progress, which keeps the panel open for the picture.
        h.server.setRouteFault("POST", u"/api/v1/drive/items"_s, FakeFault::hang());
        h.queue()->add(
            {{h.file(u"Holiday 🌴/the very long name of a photo from the beach at sunset.jpg"_s, "z"),
              {u"Holiday 🌴"_s}},
             {h.file(u"notes.txt"_s, "n"), {}}},
            std::nullopt);
        QVERIFY(h.server.waitForRequests("POST", u"/api/v1/drive/items"_s));
        QTRY_VERIFY(screen->uploadPanel()->isVisible());
        // The test fails only if the picture cannot be saved; how it looks is for a person to
        // judge. Theme and width are in the name, as in drive-uploads-dark-600, so the four runs
        // do not overwrite each other.
        QVERIFY(saveScreenShot(screen, u"drive-uploads-%1-%2"_s.arg(tone).arg(width)));
        screen->openChatFolder(ChatFolder::Received);
        QVERIFY(DriveHarness::loaded(screen->browser()));
        QTRY_VERIFY(screen->findChild<ChatFilterChips *>());
        QVERIFY(saveScreenShot(screen, u"drive-chat-folder-%1-%2"_s.arg(tone).arg(width)));
        delete screen;
        // The theme belongs to a single shared object, so it is put back to light for whatever
        // runs afterwards.
        AppTheme::instance().apply(Brightness::Light);
    }
};

// Supplies a main() with a QApplication, which the widgets need. The class with Q_OBJECT is
// defined in a .cpp file, so its generated moc code has to be included after it.
QTEST_MAIN(TestDriveUploads)
#include "tst_drive_uploads.moc"
